#pragma once
// Time texts, random ids and small text checks shared by the services.
#include <cstdint>
#include <string>
#include <string_view>

namespace server {

// Run time the way the game renders it: "mm:ss.fff" below an hour,
// "hh:mm:ss.fff" from an hour (hours within a day).
std::string RenderTimeMS(double seconds);

// UTC day key "yyyyMMdd" of a Unix time in milliseconds; scoreboards are per day.
std::string UtcDayKey(std::int64_t unixMs);
// "dd.MM.yyyy" in UTC, the date endpoint's text.
std::string UtcDateText(std::int64_t unixMs);
// "yyyy-MM-ddTHH:mm:ssZ", for "dt" members.
std::string UtcIsoText(std::int64_t unixMs);

// Random text from `alphabet`, drawn from the system's random source.
std::string RandomText(std::size_t length, std::string_view alphabet = "abcdefghijklmnopqrstuvwxyz0123456789");
std::string RandomHex(std::size_t bytes);
std::uint32_t RandomBelow(std::uint32_t bound);

// Lower-case hex SHA-256; account keys are stored only as hashes.
std::string Sha256Hex(std::string_view data);
// Constant-time comparison of two texts of any length.
bool SafeEquals(std::string_view a, std::string_view b);

// True when every character is in [a-z0-9].
bool IsLowerAlnum(std::string_view s);
// Room and map names: 1..64 of [A-Za-z0-9 _.+-].
bool IsRoomName(std::string_view s);
// Cuts a UTF-8 text to at most `maxChars` code points without splitting one.
std::string CutUtf8(std::string_view s, std::size_t maxChars);

}  // namespace server
