/*
 * Turns a content name into a file under the content root and reads it whole as bytes, text, JSON
 * or a picture. Each loader goes through Find, which refuses names that lead outside the root and
 * tries the extensions in order, then through ReadFile, and only then converts the bytes. Failures
 * come back as nullopt, with their warnings passed through ReportOnce. The root override and the
 * set of reported names are shared state behind one mutex.
 */
#include "engine/resources/Resources.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <system_error>

#include "engine/core/Log.h"

#ifndef SKARV_CONTENT_DIR
#define SKARV_CONTENT_DIR "content"
#endif

namespace fs = std::filesystem;

namespace engine {
namespace {

constexpr uintmax_t kMaxFileBytes = 256u << 20;  // larger is a broken file, not content

struct ResourceState {
  std::mutex mu;
  fs::path rootOverride;
  std::set<std::string, std::less<>> reported;  // names already logged
};

// Built on first use, so it also works for calls made during static initialisation.
ResourceState& State() {
  static ResourceState s;
  return s;
}

// Logs text the first time a problem with this name is seen.
void ReportOnce(std::string_view name, const std::string& text) {
  {
    // The inner scope drops the lock before logging. The key is the name alone, so a second,
    // different problem with the same name stays silent until SetContentRoot clears the set.
    auto& s = State();
    std::lock_guard lock(s.mu);
    if (!s.reported.emplace(name).second) return;
  }
  Log::Warning(text);
}

// Checks the text of the name only and does not touch the disk; links are left to Under. Whole
// parts are compared, so "a..b" passes while "a/../b" is refused, even though it would end up
// inside.
bool StaysInside(std::string_view name) {
  if (name.empty() || name.find('\0') != std::string_view::npos) return false;
  fs::path p{std::string(name)};
  // Joining a root with an absolute path drops the root, so such names must stop here.
  if (p.is_absolute() || p.has_root_name() || p.has_root_directory()) return false;
  for (const auto& part : p)
    if (part == "..") return false;
  return true;
}

bool Under(const fs::path& file, const fs::path& root) {
  std::error_code ec;
  fs::path f = fs::canonical(file, ec);
  if (ec) return false;
  fs::path r = fs::canonical(root, ec);
  if (ec) return false;
  auto [rEnd, fIt] = std::mismatch(r.begin(), r.end(), f.begin(), f.end());
  return rEnd == r.end();
}

std::optional<std::vector<uint8_t>> ReadFile(std::string_view name, const fs::path& file) {
  std::error_code ec;
  uintmax_t size = fs::file_size(file, ec);
  if (ec || size > kMaxFileBytes) {
    ReportOnce(name, fmt::format("Resources: cannot read \"{}\" ({}): {}", name, file.string(),
                                 ec ? ec.message() : "file too large"));
    return std::nullopt;
  }
  std::ifstream in(file, std::ios::binary);
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  // A file that shrank after its size was taken gives a short read, which fails here; an empty
  // file reads zero bytes and yields an empty vector.
  if (!in || !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
    ReportOnce(name, fmt::format("Resources: cannot read \"{}\" ({})", name, file.string()));
    return std::nullopt;
  }
  return bytes;
}

}  // namespace

// Takes the state mutex, which is not recursive, so never call this while holding it. The override
// is returned as a copy.
fs::path Resources::ContentRoot() {
  {
    auto& s = State();
    std::lock_guard lock(s.mu);
    if (!s.rootOverride.empty()) return s.rootOverride;
  }
  // A variable that is set but empty counts as unset.
  if (const char* env = std::getenv("SKARV_CONTENT"); env && *env) return fs::path(env);
  return fs::path(SKARV_CONTENT_DIR);
}

void Resources::SetContentRoot(const fs::path& dir) {
  auto& s = State();
  std::lock_guard lock(s.mu);
  s.rootOverride = dir;
  s.reported.clear();  // a new root: names get their one line again
}

std::optional<fs::path> Resources::Find(std::string_view name,
                                        std::initializer_list<std::string_view> extensions) {
  // Read once, so every candidate is tried against the same root even if another thread changes it
  // meanwhile.
  const fs::path root = ContentRoot();
  if (!StaysInside(name)) {
    ReportOnce(name, fmt::format("Resources: refused \"{}\": names stay inside the content folder", name));
    return std::nullopt;
  }
  std::vector<std::string> candidates{std::string(name)};
  for (auto ext : extensions) candidates.push_back(std::string(name) + std::string(ext));
  for (const auto& c : candidates) {
    const fs::path file = root / c;
    std::error_code ec;
    // Directories are passed over too: if "nicknames" is a folder, the search goes on to
    // nicknames.txt.
    if (!fs::is_regular_file(file, ec)) continue;
    // An escaping link ends the search; later extensions are not tried.
    if (!Under(file, root)) {
      ReportOnce(name, fmt::format("Resources: refused \"{}\": it links outside the content folder", name));
      return std::nullopt;
    }
    return file;
  }
  ReportOnce(name, fmt::format("Resources: missing \"{}\" (looked in {})", name, root.string()));
  return std::nullopt;
}

std::optional<std::vector<uint8_t>> Resources::LoadBytes(std::string_view name) {
  auto file = Find(name, {".bytes", ".bin"});
  if (!file) return std::nullopt;
  return ReadFile(name, *file);
}

std::optional<std::string> Resources::LoadText(std::string_view name) {
  auto file = Find(name, {".txt", ".json", ".xml"});
  if (!file) return std::nullopt;
  auto bytes = ReadFile(name, *file);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

std::optional<nlohmann::ordered_json> Resources::LoadJson(std::string_view name) {
  auto file = Find(name, {".json"});
  if (!file) return std::nullopt;
  auto bytes = ReadFile(name, *file);
  if (!bytes) return std::nullopt;
  try {
    // ordered_json keeps object keys in the order of the file.
    return nlohmann::ordered_json::parse(bytes->begin(), bytes->end());
  } catch (const nlohmann::ordered_json::exception& e) {
    ReportOnce(name, fmt::format("Resources: \"{}\" is not valid JSON: {}", name, e.what()));
    return std::nullopt;
  }
}

std::optional<Picture> Resources::LoadPicture(std::string_view name) {
  auto file = Find(name, {".png"});
  if (!file) return std::nullopt;
  auto bytes = ReadFile(name, *file);
  if (!bytes) return std::nullopt;
  std::string error;
  auto picture = DecodePicture(*bytes, &error);
  if (!picture) ReportOnce(name, fmt::format("Resources: \"{}\" is not a readable PNG: {}", name, error));
  return picture;
}

}  // namespace engine
