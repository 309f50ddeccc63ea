/*
 * Moves demos between memory and disk. The ending of the file name picks the form, the form picks
 * the codec, and two byte-level helpers do the file access. Loading goes name, bytes, decode, and
 * saving goes name, encode, write, so a wrong ending stops either before the disk is touched.
 * Failures come back as false with an error text.
 */
#include "game/demos/DemoFiles.h"

#include <cstdio>
#include <fstream>

#include "game/demos/DemoBinary.h"
#include "game/demos/DemoGzip.h"
#include "game/demos/DemoJson.h"

namespace game {

namespace fs = std::filesystem;

// Matches case-sensitively: "run.json.gz" gives JsonGz, while "run.gz" and "run.JSON" give
// nullopt.
std::optional<DemoForm> DemoFormFor(const fs::path& path) {
  const std::string n = path.filename().string();
  if (n.ends_with(".json.gz")) return DemoForm::JsonGz;
  if (n.ends_with(".json")) return DemoForm::Json;
  if (n.ends_with(".bf")) return DemoForm::Binary;
  return std::nullopt;
}

const char* DemoFormExtension(DemoForm f) {
  switch (f) {
    case DemoForm::Json: return ".json";
    case DemoForm::JsonGz: return ".json.gz";
    case DemoForm::Binary: return ".bf";
  }
  return "";
}

std::string EncodeDemo(const DemoData& d, DemoForm form) {
  switch (form) {
    case DemoForm::Json: return DemoJson(d);
    case DemoForm::JsonGz: {
      // The local writer goes through a UTF-8 text writer, which starts with a BOM.
      std::string text = "\xEF\xBB\xBF";
      // WriteDemoJson appends, so the mark stays in front.
      WriteDemoJson(d, text);
      return GzipCompress(text);
    }
    case DemoForm::Binary: return WriteDemoBinary(d);
  }
  return {};
}

bool DecodeDemo(std::string_view bytes, DemoForm form, DemoData& out, std::string& error) {
  switch (form) {
    case DemoForm::Json: return ParseDemoJson(bytes, out, error, true);
    case DemoForm::JsonGz: return DecodeGzipDemo(bytes, out, error, true);
    case DemoForm::Binary: return ReadDemoBinary(bytes, out, error);
  }
  return false;
}

bool DecodeGzipDemo(std::string_view gz, DemoData& out, std::string& error, bool allowBom, size_t* textBytes) {
  std::string text;
  if (!GzipDecompress(gz, text, error)) {
    out = DemoData{};
    return false;
  }
  // Set before parsing, so the size is known even when the JSON is then refused; a failed gunzip
  // leaves it untouched.
  if (textBytes) *textBytes = text.size();
  return ParseDemoJson(text, out, error, allowBom);
}

bool ReadFileBytes(const fs::path& path, std::string& out, std::string& error, size_t maxBytes) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) {
    error = path.string() + ": no such file";
    return false;
  }
  const auto size = fs::file_size(path, ec);
  if (ec) {
    error = path.string() + ": " + ec.message();
    return false;
  }
  // Checked before the buffer is sized, so an oversized file costs no memory.
  if (size > maxBytes) {
    error = path.string() + ": larger than " + std::to_string(maxBytes >> 20) + " MiB";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  out.resize(size_t(size));
  // A file that shrank since file_size makes the read come up short and fail here.
  if (!in || !in.read(out.data(), std::streamsize(size))) {
    error = path.string() + ": cannot be read";
    return false;
  }
  return true;
}

bool WriteFileBytes(const fs::path& path, std::string_view bytes, std::string& error) {
  std::error_code ec;
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
  // The temporary sits beside the target, so the rename stays within one directory.
  fs::path tmp = path;
  tmp += ".part";
  {
    // The inner block closes the stream before the rename, which Windows can refuse for an open
    // file; the flush brings out write errors while they can still be reported.
    std::ofstream o(tmp, std::ios::binary | std::ios::trunc);
    if (!o || !o.write(bytes.data(), std::streamsize(bytes.size())) || !o.flush()) {
      error = path.string() + ": cannot be written";
      o.close();
      fs::remove(tmp, ec);
      return false;
    }
  }
  // Replaces an existing target in one step, so a failure before this leaves the old file as it
  // was.
  fs::rename(tmp, path, ec);
  if (ec) {
    error = path.string() + ": " + ec.message();
    fs::remove(tmp, ec);
    return false;
  }
  return true;
}

bool LoadDemoFile(const fs::path& path, DemoData& out, std::string& error) {
  auto form = DemoFormFor(path);
  if (!form) {
    error = path.string() + ": not a demo file name (.json, .json.gz or .bf)";
    return false;
  }
  std::string bytes;
  if (!ReadFileBytes(path, bytes, error)) return false;
  if (!DecodeDemo(bytes, *form, out, error)) {
    error = path.string() + ": " + error;
    return false;
  }
  return true;
}

bool SaveDemoFile(const fs::path& path, const DemoData& d, std::string& error) {
  auto form = DemoFormFor(path);
  if (!form) {
    error = path.string() + ": not a demo file name (.json, .json.gz or .bf)";
    return false;
  }
  return WriteFileBytes(path, EncodeDemo(d, *form), error);
}

}  // namespace game
