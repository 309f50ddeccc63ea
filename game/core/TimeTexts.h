#pragma once
// Time texts of the game: run times with milliseconds, play times, remaining times,
// and the Unix clock in whole UTC seconds.
#include <cstdint>
#include <string>

namespace game {

// "mm:ss.fff" below an hour, "hh:mm:ss.fff" from an hour (hours within a day),
// the hour decided on the rounded duration.
// The float is taken as a decimal of at most 7 significant digits and rounded to
// the nearest millisecond, halves away from zero.
std::string RenderTimeMS(float seconds);
// "mm:ss" (seconds / 60, seconds mod 60) below an hour, "hh:mm:ss" from an hour.
std::string RenderTime(int seconds);

struct GameUtils {
  // Whole seconds since 1970-01-01 UTC, truncated to a signed 32-bit value.
  static int32_t unixTime();
  // "hh:mm:ss" of a remaining time; 0 or less gives "00:00:00"; hours within a day.
  static std::string KalanSureText(double kalanSure);
};

}  // namespace game
