/*
 * Counts statistics by type and name, and keeps the counts in a JSON file that is loaded at
 * construction and rewritten after each accepted one. Record refuses on token, size, type and body
 * before it takes the lock, then changes the map and saves under it, so the file follows the order
 * of the changes. StatsToken supplies the token, from the setting or from a file in the data
 * folder.
 */
#include "server/domain/StatsLog.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "engine/core/Log.h"
#include "server/core/Text.h"

namespace server {

namespace fs = std::filesystem;

namespace {

// Slash is not among the allowed characters, so a "type/statname" key can be split in just one
// way.
bool SafeName(std::string_view s) {
  if (s.empty() || s.size() > 64) return false;
  for (char c : s)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.')) return false;
  return true;
}

// Compares without stopping at the first difference.
bool SameToken(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Collects the differing bits of all characters; one mismatch anywhere leaves it non-zero.
  unsigned diff = 0;
  for (std::size_t k = 0; k < a.size(); ++k) diff |= unsigned(a[k] ^ b[k]);
  return diff == 0;
}

}  // namespace

StatsLog::StatsLog(fs::path file, std::string token) : file_(std::move(file)), token_(std::move(token)) {
  std::ifstream in(file_);
  if (!in) return;
  std::stringstream text;
  text << in.rdbuf();
  Json doc = ParseBounded(text.str(), JsonLimits{2, kMaxNames + 1});
  // After unreadable content the counts are empty, and the next accepted statistic overwrites the
  // file.
  if (!doc.is_object()) {
    engine::Log::Warningf("stats: {} is not a JSON object; starting from zero", file_.string());
    return;
  }
  for (auto& [k, v] : doc.items())
    if (v.is_number_integer() && counts_.size() < kMaxNames) counts_[k] = v.get<std::int64_t>();
}

ApiAnswer StatsLog::Record(std::string_view token, std::string_view type, const std::string& body) {
  // The empty test must stay: an empty configured token would otherwise equal an empty token sent
  // by the caller.
  if (token_.empty() || !SameToken(token, token_)) return {401, Json{{"status", "fail"}, {"message", "bad token"}}};
  if (body.size() > kMaxBody) return {413, Json{{"status", "fail"}, {"message", "statistic too large"}}};
  if (!SafeName(type)) return {400, Json{{"status", "fail"}, {"message", "bad type"}}};
  Json doc = ParseBounded(body, JsonLimits{8, 64});
  if (!doc.is_object()) return {400, Json{{"status", "fail"}, {"message", "not a JSON object"}}};
  auto it = doc.find("statname");
  if (it == doc.end() || !it->is_string() || !SafeName(it->get_ref<const std::string&>()))
    return {400, Json{{"status", "fail"}, {"message", "bad statname"}}};
  const std::string key = std::string(type) + "/" + it->get<std::string>();
  std::lock_guard lock(mu_);
  auto c = counts_.find(key);
  if (c == counts_.end()) {
    // The cap applies to new keys alone; known ones go on counting when the map is full.
    if (counts_.size() >= kMaxNames) return {400, Json{{"status", "fail"}, {"message", "too many stat names"}}};
    c = counts_.emplace(key, 0).first;
  }
  ++c->second;
  Save();
  return {200, Json{{"status", "ok"}, {"count", c->second}}};
}

std::int64_t StatsLog::Count(const std::string& type, const std::string& statname) const {
  std::lock_guard lock(mu_);
  auto it = counts_.find(type + "/" + statname);
  return it == counts_.end() ? 0 : it->second;
}

void StatsLog::Save() {
  Json doc = Json::object();
  for (auto& [k, v] : counts_) doc[k] = v;
  std::error_code ec;
  fs::create_directories(file_.parent_path(), ec);
  // Written beside the real file and then renamed over it, so a write that reports failure returns
  // early and leaves the previous file in place. The counts in memory stay, and the next save
  // writes them all again.
  const fs::path tmp = file_.string() + ".tmp";
  {
    // The inner block closes the stream, which flushes it, before the rename.
    std::ofstream out(tmp, std::ios::trunc);
    out << doc.dump(2) << "\n";
    if (!out) {
      engine::Log::Errorf("stats: cannot write {}", tmp.string());
      return;
    }
  }
  fs::rename(tmp, file_, ec);
  if (ec) engine::Log::Errorf("stats: cannot replace {}: {}", file_.string(), ec.message());
}

std::string StatsToken(const fs::path& dataDir, const std::string& setting) {
  if (!setting.empty()) return setting;
  const fs::path file = dataDir / "stats-token";
  {
    std::ifstream in(file);
    std::string t;
    // Anything but a first line of exactly 32 characters counts as no token, and a new one
    // replaces it.
    if (in && std::getline(in, t) && t.size() == 32) return t;
  }
  std::string t = RandomText(32, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
  std::error_code ec;
  fs::create_directories(dataDir, ec);
  {
    std::ofstream out(file, std::ios::trunc);
    out << t << "\n";
    // The new token is still returned when it could not be written, so it holds for this run, but
    // the next start will not find it.
    if (!out) engine::Log::Errorf("stats: cannot write the token file {}", file.string());
  }
  ::chmod(file.c_str(), 0600);
  engine::Log::Infof("stats: a token for the log listener was made in {}", file.string());
  return t;
}

}  // namespace server
