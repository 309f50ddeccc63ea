#pragma once
// JSON values for plain records, generic maps and lists. Parsing and printing never
// throw: outside input gets an error text instead.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace net::json {

using Value = nlohmann::ordered_json;

// Parses one JSON document (lone surrogates read as U+FFFD); on failure returns nullopt and, when given, fills error.
std::optional<Value> Parse(std::string_view text, std::string* error = nullptr) noexcept;

// JavaScript strings may hold a lone UTF-16 surrogate, which JSON.stringify writes as
// an escape ("\ud800"); the parser refuses those, as they stand for no character.
// Rewrites, in place, each \u escape of a surrogate that is not half of a pair as
// \ufffd (the replacement character; same length). Returns how many were rewritten.
std::size_t ReplaceLoneSurrogates(std::string& text) noexcept;
bool HasLoneSurrogates(std::string_view text) noexcept;

// Compact text. Invalid UTF-8 in strings is replaced rather than thrown on.
std::string Dump(const Value& value) noexcept;

// Typed reads that report a wrong type or a missing key instead of throwing.
// Numbers are read as double; integers are truncated toward zero.
std::optional<std::string> GetString(const Value& object, std::string_view key) noexcept;
std::optional<double> GetNumber(const Value& object, std::string_view key) noexcept;
std::optional<long long> GetInt(const Value& object, std::string_view key) noexcept;
std::optional<bool> GetBool(const Value& object, std::string_view key) noexcept;

}  // namespace net::json
