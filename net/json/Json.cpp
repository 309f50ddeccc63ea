#include "net/json/Json.h"

#include <cmath>

namespace net::json {

std::optional<Value> Parse(std::string_view text, std::string* error) noexcept {
  try {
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
  if (!d || !std::isfinite(*d) || std::fabs(*d) > 9.2e18) return std::nullopt;
  return static_cast<long long>(std::trunc(*d));
}

std::optional<bool> GetBool(const Value& object, std::string_view key) noexcept {
  const Value* v = Find(object, key);
  if (!v || !v->is_boolean()) return std::nullopt;
  return v->get<bool>();
}

}  // namespace net::json
