#pragma once
// JSON values for plain records, generic maps and lists. Parsing and printing never
// throw: outside input gets an error text instead.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace net::json {

using Value = nlohmann::ordered_json;

// Parses one JSON document; on failure returns nullopt and, when given, fills error.
std::optional<Value> Parse(std::string_view text, std::string* error = nullptr) noexcept;

// Compact text. Invalid UTF-8 in strings is replaced rather than thrown on.
std::string Dump(const Value& value) noexcept;

// Typed reads that report a wrong type or a missing key instead of throwing.
// Numbers are read as double; integers are truncated toward zero.
std::optional<std::string> GetString(const Value& object, std::string_view key) noexcept;
std::optional<double> GetNumber(const Value& object, std::string_view key) noexcept;
std::optional<long long> GetInt(const Value& object, std::string_view key) noexcept;
std::optional<bool> GetBool(const Value& object, std::string_view key) noexcept;

}  // namespace net::json
