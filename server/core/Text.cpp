/*
 * Formats run times and UTC dates, draws random text, hashes and compares strings, and checks or
 * cuts names. The three date functions share DayOf, and RandomHex and RandomText both end in
 * RandomBelow. The functions keep no state between calls apart from a random device per thread.
 */
#include "server/core/Text.h"

#include <openssl/evp.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fmt/format.h>
#include <random>

namespace server {

std::string RenderTimeMS(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
  // The game goes through a 7-significant-digit decimal, then rounds that decimal to
  // the millisecond (halves away from zero); done on the digits so it is exact.
  char buf[48];
  // For example 83.4565 has the whole part 83 and the fraction 4565: the first three digits give
  // 83456, the fourth rounds it up to 83457, and the result is "01:23.457".
  std::snprintf(buf, sizeof buf, "%.7g", seconds);
  long long totalMs = 0;
  const std::string_view t(buf);
  // %.7g switches to an exponent below 0.0001 and from 10,000,000 up, a form the digit loops below
  // cannot read.
  if (t.find_first_of("eE") != std::string_view::npos) {
    totalMs = std::llround(std::strtod(buf, nullptr) * 1000.0);
  } else {
    const auto dot = t.find('.');
    const std::string_view whole = t.substr(0, dot), frac = dot == t.npos ? std::string_view() : t.substr(dot + 1);
    for (char c : whole) totalMs = totalMs * 10 + (c - '0');
    // Missing digits count as zero, so "1.5" becomes 1500.
    for (std::size_t i = 0; i < 3; ++i) totalMs = totalMs * 10 + (i < frac.size() ? frac[i] - '0' : 0);
    if (frac.size() > 3 && frac[3] >= '5') ++totalMs;
  }
  const long long ms = totalMs % 1000;
  const long long totalSec = totalMs / 1000;
  const long long sec = totalSec % 60;
  const long long min = (totalSec / 60) % 60;
  const long long hours = totalSec / 3600;
  if (hours == 0) return fmt::format("{:02}:{:02}.{:03}", min, sec, ms);
  // Whole days are dropped: 90000 seconds, or 25 hours, reads "01:00:00.000".
  return fmt::format("{:02}:{:02}:{:02}.{:03}", hours % 24, min, sec, ms);
}

namespace {
std::chrono::year_month_day DayOf(std::int64_t unixMs) {
  using namespace std::chrono;
  // floor, unlike a plain cast, puts times before 1970 on their own day: -1 ms is 1969-12-31.
  const sys_days d = floor<days>(sys_time<milliseconds>(milliseconds(unixMs)));
  return year_month_day(d);
}
}  // namespace

std::string UtcDayKey(std::int64_t unixMs) {
  const auto d = DayOf(unixMs);
  return fmt::format("{:04}{:02}{:02}", int(d.year()), unsigned(d.month()), unsigned(d.day()));
}

std::string UtcDateText(std::int64_t unixMs) {
  const auto d = DayOf(unixMs);
  return fmt::format("{:02}.{:02}.{:04}", unsigned(d.day()), unsigned(d.month()), int(d.year()));
}

std::string UtcIsoText(std::int64_t unixMs) {
  const auto d = DayOf(unixMs);
  std::int64_t s = unixMs / 1000 % 86400;
  if (s < 0) s += 86400;
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", int(d.year()), unsigned(d.month()), unsigned(d.day()),
                     s / 3600, s / 60 % 60, s % 60);
}

std::uint32_t RandomBelow(std::uint32_t bound) {
  static thread_local std::random_device rd;
  // Also keeps a bound of 0 from wrapping to the largest value in bound - 1.
  if (bound <= 1) return 0;
  std::uniform_int_distribution<std::uint32_t> dist(0, bound - 1);
  return dist(rd);
}

// `alphabet` must not be empty, and since single bytes are picked it should hold only ASCII.
std::string RandomText(std::size_t length, std::string_view alphabet) {
  std::string out;
  out.reserve(length);
  for (std::size_t i = 0; i < length; ++i) out.push_back(alphabet[RandomBelow(std::uint32_t(alphabet.size()))]);
  return out;
}

// Two digits per byte, so 12 gives 24 characters.
std::string RandomHex(std::size_t bytes) { return RandomText(bytes * 2, "0123456789abcdef"); }

std::string Sha256Hex(std::string_view data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < len; ++i) {
    out.push_back(hex[md[i] >> 4]);
    out.push_back(hex[md[i] & 15]);
  }
  return out;
}

// Runs over the longer length and gathers differences in `diff` instead of returning at the first
// one, so the time does not tell where the texts part. Unequal lengths set `diff` from the start.
bool SafeEquals(std::string_view a, std::string_view b) {
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  const std::size_t n = std::max(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char x = i < a.size() ? a[i] : 0, y = i < b.size() ? b[i] : 0;
    diff |= x ^ y;
  }
  return diff == 0;
}

// An empty text passes; callers that need content must check for it.
bool IsLowerAlnum(std::string_view s) {
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

bool IsRoomName(std::string_view s) {
  if (s.empty() || s.size() > 64) return false;
  for (char c : s) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
                    c == '_' || c == '.' || c == '+' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::string CutUtf8(std::string_view s, std::size_t maxChars) {
  std::size_t chars = 0, i = 0;
  while (i < s.size() && chars < maxChars) {
    const unsigned char c = s[i];
    // The lead byte's high bits give the sequence length; a stray continuation byte counts as one
    // character.
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    // A sequence cut short at the end of the text is left out.
    if (i + len > s.size()) break;
    i += len;
    ++chars;
  }
  return std::string(s.substr(0, i));
}

}  // namespace server
