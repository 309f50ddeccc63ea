#include "game/core/TimeTexts.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "game/core/ExtensionMath.h"

namespace game {

namespace {
constexpr int64_t kMsPerDay = 86400000;

// Milliseconds of a float taken as a decimal of 7 significant digits, rounded
// half away from zero, in exact integer arithmetic.
int64_t MillisecondsOf(float seconds) {
  if (!std::isfinite(seconds) || seconds == 0) return 0;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6e", double(seconds));
  // buf = "[-]d.dddddde[+-]XX"
  const char* p = buf;
  bool neg = *p == '-';
  if (neg) ++p;
  int64_t digits = 0;
  for (; *p && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') digits = digits * 10 + (*p - '0');
  int exp = (*p == 'e') ? std::atoi(p + 1) : 0;
  // value = digits * 10^(exp - 6); milliseconds = digits * 10^(exp - 3)
  int shift = exp - 3;
  int64_t ms;
  if (shift >= 0) {
    if (shift > 9) return neg ? -kMsPerDay * 100000 : kMsPerDay * 100000;  // far beyond any run
    ms = digits;
    for (int k = 0; k < shift; ++k) ms *= 10;
  } else {
    if (-shift > 8) return 0;
    int64_t div = 1;
    for (int k = 0; k < -shift; ++k) div *= 10;
    ms = digits / div;
    if ((digits % div) * 2 >= div) ++ms;
  }
  return neg ? -ms : ms;
}

std::string D2(int64_t v) { return v < 0 ? fmt::format("-{:02d}", -v) : fmt::format("{:02d}", v); }
std::string D3(int64_t v) { return v < 0 ? fmt::format("-{:03d}", -v) : fmt::format("{:03d}", v); }
}  // namespace

std::string RenderTimeMS(float seconds) {
  int64_t ms = MillisecondsOf(seconds);
  // Components of the duration carry its sign, as a signed duration's parts do.
  int64_t milli = ms % 1000;
  int64_t secs = (ms / 1000) % 60;
  int64_t mins = (ms / 60000) % 60;
  int64_t hours = (ms / 3600000) % 24;
  // The form follows the rounded duration, so a time that rounds up to an hour
  // shows as one hour rather than as "00:00.000".
  if (ms < 3600000)
    return fmt::format("{}:{}.{}", D2(mins), D2(secs), D3(milli));
  return fmt::format("{}:{}:{}.{}", D2(hours), D2(mins), D2(secs), D3(milli));
}

std::string RenderTime(int seconds) {
  if (seconds < 3600) return fmt::format("{}:{}", D2(seconds / 60), D2(seconds % 60));
  int64_t s = seconds;
  return fmt::format("{}:{}:{}", D2((s / 3600) % 24), D2((s / 60) % 60), D2(s % 60));
}

int32_t GameUtils::unixTime() {
  using namespace std::chrono;
  double secs = duration<double>(system_clock::now().time_since_epoch()).count();
  return ToInt(secs);
}

std::string GameUtils::KalanSureText(double kalanSure) {
  if (!(kalanSure > 0)) return "00:00:00";
  auto total = int64_t(std::min(kalanSure, 1e15));
  return fmt::format("{:02d}:{:02d}:{:02d}", (total / 3600) % 24, (total / 60) % 60, total % 60);
}

}  // namespace game
