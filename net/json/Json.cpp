/*
 * Wraps nlohmann's parser and printer so that bad input comes back as a value rather than an
 * exception. Text headed for the parser is first scanned for surrogate escapes without a partner;
 * when one is found, a private copy is repaired and parsed in place of the caller's text. The
 * typed getters share one lookup that yields null for a non-object or a missing key, and they turn
 * both into nullopt.
 */
#include "net/json/Json.h"

#include <cmath>

namespace net::json {

namespace {

int Hex4(std::string_view s, std::size_t at) {
  if (at + 4 > s.size()) return -1;
  int v = 0;
  for (std::size_t k = at; k < at + 4; ++k) {
    const char c = s[k];
    v <<= 4;
    if (c >= '0' && c <= '9') v |= c - '0';
    else if (c >= 'a' && c <= 'f') v |= c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v |= c - 'A' + 10;
    else return -1;
  }
  return v;
}

// Calls onLone(position of the backslash) for every lone surrogate escape. Valid JSON
// has backslashes only inside strings, each starting an escape, so pairing them
// from the left finds every escape without tracking strings.
template <class F>
std::size_t ForEachLoneSurrogate(std::string_view s, F&& onLone) {
  std::size_t n = 0;
  for (std::size_t i = s.find('\\'); i != std::string_view::npos && i + 1 < s.size(); i = s.find('\\', i)) {
    if (s[i + 1] != 'u') {
      i += 2;
      continue;
    }
    const int v = Hex4(s, i + 2);
    if (v < 0xD800 || v > 0xDFFF) {  // also a malformed escape (-1): the parser reports it
      i += 2;
      continue;
    }
    if (v <= 0xDBFF && i + 7 < s.size() && s[i + 6] == '\\' && s[i + 7] == 'u') {
      const int low = Hex4(s, i + 8);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        i += 12;
        continue;
      }
    }
    // The callback may rewrite the text under the scan because its replacement has the same
    // length, so the view and the index stay valid.
    onLone(i);
    ++n;
    i += 6;
  }
  return n;
}

}  // namespace

std::size_t ReplaceLoneSurrogates(std::string& text) noexcept {
  return ForEachLoneSurrogate(text, [&text](std::size_t at) { text.replace(at + 2, 4, "fffd"); });
}

bool HasLoneSurrogates(std::string_view text) noexcept {
  return ForEachLoneSurrogate(text, [](std::size_t) {}) > 0;
}

std::optional<Value> Parse(std::string_view text, std::string* error) noexcept {
  try {
    // Lives outside the branch because text may point into it until parsing is done.
    std::string fixed;
    if (HasLoneSurrogates(text)) {
      fixed.assign(text);
      ReplaceLoneSurrogates(fixed);
      text = fixed;
    }
    Value v = Value::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/true);
    return v;
  } catch (const std::exception& e) {
    if (error) *error = e.what();
  } catch (...) {
    if (error) *error = "invalid JSON";
  }
  return std::nullopt;
}

std::string Dump(const Value& value) noexcept {
  try {
    return value.dump(-1, ' ', false, Value::error_handler_t::replace);
  } catch (...) {
    return "null";
  }
}

namespace {
const Value* Find(const Value& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}
}  // namespace

std::optional<std::string> GetString(const Value& object, std::string_view key) noexcept {
  const Value* v = Find(object, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::optional<double> GetNumber(const Value& object, std::string_view key) noexcept {
  const Value* v = Find(object, key);
  if (!v || !v->is_number()) return std::nullopt;
  return v->get<double>();
}

std::optional<long long> GetInt(const Value& object, std::string_view key) noexcept {
  auto d = GetNumber(object, key);
  // The bound lies just under 2^63 (about 9.22e18), so the cast cannot overflow. Going through
  // double, integers beyond 2^53 may come back rounded.
  if (!d || !std::isfinite(*d) || std::fabs(*d) > 9.2e18) return std::nullopt;
  return static_cast<long long>(std::trunc(*d));
}

std::optional<bool> GetBool(const Value& object, std::string_view key) noexcept {
  const Value* v = Find(object, key);
  if (!v || !v->is_boolean()) return std::nullopt;
  return v->get<bool>();
}

}  // namespace net::json
