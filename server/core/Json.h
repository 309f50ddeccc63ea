#pragma once
// Guarded reads of outside JSON: every payload is an object whose members are
// checked for type and size before use. Nothing here throws.
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Outside JSON nests no deeper than this: the cap the Socket.IO side applies, so
// nothing the services accept or store can take a recursive reader (dump, copy,
// compare) past its stack.
inline constexpr int kMaxJsonDepth = 100;

struct JsonLimits {
  int maxDepth = kMaxJsonDepth;
  std::size_t maxValues = std::numeric_limits<std::size_t>::max();  // every scalar, array and object counts
};

enum class JsonFault { None, NotJson, TooDeep, TooManyValues, WrongShape };
const char* ToString(JsonFault f);

// Parses within `limits`. The parse stops at the first value past a limit, so a
// hostile text costs no more memory than the limits allow. Null (with `fault`
// saying why) when the text is not JSON or breaks a limit.
Json ParseBounded(std::string_view text, const JsonLimits& limits = {}, JsonFault* fault = nullptr);

// Stored text and other JSON of our own making: parsed under the nesting cap (a
// document stored before the cap existed reads as null, never as a crash).
inline Json ParseOrNull(std::string_view text) { return ParseBounded(text); }

// Walks JSON without building it (SAX): counts nesting and values, and checks that
// the top level is an object whose member `arrayKey` is an array. Works on any
// input iterator of chars, so a stream (a gzip member) is checked as it is read.
class JsonShapeCheck {
 public:
  JsonShapeCheck(const JsonLimits& limits, std::string_view arrayKey) : limits_(limits), arrayKey_(arrayKey) {}

  template <class It>
  JsonFault Run(It first, It last) {
    const bool ok = Json::sax_parse(first, last, this);
    if (fault_ != JsonFault::None) return fault_;
    if (!ok) return JsonFault::NotJson;
    return topIsObject_ && found_ ? JsonFault::None : JsonFault::WrongShape;
  }
  JsonFault Run(std::string_view text) { return Run(text.begin(), text.end()); }

  // SAX events (nlohmann's interface).
  bool null() { return Value(false); }
  bool boolean(bool) { return Value(false); }
  bool number_integer(Json::number_integer_t) { return Value(false); }
  bool number_unsigned(Json::number_unsigned_t) { return Value(false); }
  bool number_float(Json::number_float_t, const Json::string_t&) { return Value(false); }
  bool string(Json::string_t&) { return Value(false); }
  bool binary(Json::binary_t&) { return Value(false); }
  bool start_object(std::size_t) {
    if (depth_ == 0 && values_ == 0) topIsObject_ = true;
    return Value(false) && Enter();
  }
  bool start_array(std::size_t) { return Value(true) && Enter(); }
  bool end_object() { return --depth_, true; }
  bool end_array() { return --depth_, true; }
  bool key(Json::string_t& k) {
    wanted_ = depth_ == 1 && k == arrayKey_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const Json::exception&) { return false; }

 private:
  bool Value(bool isArray) {
    if (++values_ > limits_.maxValues) {
      fault_ = JsonFault::TooManyValues;
      return false;
    }
    if (depth_ == 1 && wanted_) {
      found_ = isArray;  // the last of repeated keys decides, as a reader sees it
      wanted_ = false;
    }
    return true;
  }
  bool Enter() {
    if (++depth_ > limits_.maxDepth) {
      fault_ = JsonFault::TooDeep;
      return false;
    }
    return true;
  }

  JsonLimits limits_;
  std::string arrayKey_;
  int depth_ = 0;
  std::size_t values_ = 0;
  bool topIsObject_ = false, found_ = false, wanted_ = false;
  JsonFault fault_ = JsonFault::None;
};

inline std::string DumpSafe(const Json& j) {
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace server
