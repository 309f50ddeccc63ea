/*
 * Holds settings as text in one process-wide map, each value paired with the name of its source.
 * LoadFile, Override and Set fill the map; the typed getters go through Get and parse the text
 * again on each call, returning the caller's fallback when it does not fit. The map has no lock,
 * so writes must not overlap with other use.
 */
#include "engine/platform/Settings.h"

#include <charconv>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "engine/core/Log.h"

namespace engine {
namespace {
struct Entry {
  std::string value;
  // More than a label: LoadFile compares it with "command line" to decide whether the file may
  // replace the value.
  std::string source;
};
// std::less<> lets find take a string_view without building a std::string.
std::map<std::string, Entry, std::less<>>& Values() {
  static std::map<std::string, Entry, std::less<>> v;
  return v;
}
}  // namespace

bool Settings::LoadFile(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return true;
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  // The last argument turns exceptions off, so bad JSON, including an empty file, comes back as a
  // discarded value.
  auto doc = nlohmann::ordered_json::parse(ss.str(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    Log::Errorf("Settings file {} is not a JSON object; ignoring it", file.string());
    return false;
  }
  for (auto& [k, v] : doc.items()) {
    std::string text;
    if (v.is_string())
      text = v.get<std::string>();
    else if (v.is_number_integer() || v.is_number_unsigned() || v.is_number_float() || v.is_boolean())
      text = v.dump();
    else {
      Log::Warningf("Settings file {}: key '{}' is not a plain value; skipped", file.string(), k);
      continue;
    }
    auto& e = Values()[k];
    // Makes the order of loading and overriding irrelevant for flags. A value from Set has no such
    // protection and is replaced by a later load.
    if (e.source == "command line") continue;  // flags win over the file
    e = {std::move(text), "file"};
  }
  return true;
}

bool Settings::Override(std::string_view a) {
  // Splits at the first '=', so "url=a=b" sets url to "a=b" and "url=" sets it to empty text.
  auto eq = a.find('=');
  if (eq == std::string_view::npos || eq == 0) {
    Log::Error("--set expects key=value");
    return false;
  }
  Values()[std::string(a.substr(0, eq))] = {std::string(a.substr(eq + 1)), "command line"};
  return true;
}

void Settings::Set(const std::string& key, std::string value) { Values()[key] = {std::move(value), "code"}; }
void Settings::Clear() { Values().clear(); }

bool Settings::Has(std::string_view key) { return Values().find(key) != Values().end(); }

std::optional<std::string> Settings::Get(std::string_view key) {
  auto it = Values().find(key);
  if (it == Values().end()) return std::nullopt;
  return it->second.value;
}

std::string Settings::GetString(std::string_view key, std::string_view fallback) {
  auto v = Get(key);
  return v ? *v : std::string(fallback);
}

int Settings::GetInt(std::string_view key, int fallback) {
  auto v = Get(key);
  if (!v) return fallback;
  int out = 0;
  auto [p, ec] = std::from_chars(v->data(), v->data() + v->size(), out);
  // The whole text must be used: "12x" parses as 12 but stops early, so it gets the fallback, as
  // do empty text and numbers too large for int.
  if (ec != std::errc() || p != v->data() + v->size()) {
    Log::Warningf("Setting '{}' is not a whole number; using {}", key, fallback);
    return fallback;
  }
  return out;
}

bool Settings::GetBool(std::string_view key, bool fallback) {
  auto v = Get(key);
  if (!v) return fallback;
  if (*v == "true" || *v == "1" || *v == "True" || *v == "yes") return true;
  if (*v == "false" || *v == "0" || *v == "False" || *v == "no") return false;
  Log::Warningf("Setting '{}' is not true/false; using {}", key, fallback ? "true" : "false");
  return fallback;
}

std::map<std::string, std::string> Settings::Sources() {
  std::map<std::string, std::string> out;
  for (auto& [k, e] : Values()) out[k] = e.source;
  return out;
}

}  // namespace engine
