#pragma once
// Guarded reads of outside JSON: every payload is an object whose members are
// checked for type and size before use. Nothing here throws.
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace server {

using Json = nlohmann::ordered_json;

// A string member no longer than maxBytes, or nullopt (missing, wrong type, too long).
inline std::optional<std::string> ReadStr(const Json& o, std::string_view key, std::size_t maxBytes) {
  if (!o.is_object()) return std::nullopt;
  auto it = o.find(key);
  if (it == o.end() || !it->is_string()) return std::nullopt;
  const auto& s = it->get_ref<const std::string&>();
  if (s.size() > maxBytes) return std::nullopt;
  return s;
}

// A string member, or `fallback` when missing; nullopt only for a wrong type or size.
inline std::optional<std::string> ReadStrOr(const Json& o, std::string_view key, std::size_t maxBytes,
                                            std::string fallback = {}) {
  if (!o.is_object()) return std::nullopt;
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return fallback;
  return ReadStr(o, key, maxBytes);
}

// A finite number member, or nullopt.
inline std::optional<double> ReadNum(const Json& o, std::string_view key) {
  if (!o.is_object()) return std::nullopt;
  auto it = o.find(key);
  if (it == o.end() || !it->is_number()) return std::nullopt;
  const double d = it->get<double>();
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

inline std::optional<std::int64_t> ReadInt(const Json& o, std::string_view key, std::int64_t lo, std::int64_t hi) {
  auto d = ReadNum(o, key);
  if (!d || *d < double(lo) || *d > double(hi)) return std::nullopt;
  return std::int64_t(*d);  // truncation toward zero
}

inline Json ParseOrNull(std::string_view text) {
  return Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
}

inline std::string DumpSafe(const Json& j) {
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace server
