#pragma once
// Operator and developer settings: a JSON file of flat keys ("settings.json" in the
// data folder, or --config FILE) with command-line overrides (--set key=value).
// Settings hold service addresses, ports and secrets; values are never logged.
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace engine {

class Settings {
 public:
  // Reads the file; a missing file is fine, a broken one logs one line and is ignored
  // (left untouched on disk). Returns false when the file exists but is unusable.
  static bool LoadFile(const std::filesystem::path& file);
  // "key=value"; false (and nothing set) when there is no '='.
  static bool Override(std::string_view assignment);
  static void Set(const std::string& key, std::string value);
  static void Clear();

  static bool Has(std::string_view key);
  static std::optional<std::string> Get(std::string_view key);
  static std::string GetString(std::string_view key, std::string_view fallback = {});
  static int GetInt(std::string_view key, int fallback);
  static bool GetBool(std::string_view key, bool fallback);

  // The keys and where each came from ("file" or "command line"), for --help-style
  // listings; the values stay out of it.
  static std::map<std::string, std::string> Sources();
};

}  // namespace engine
