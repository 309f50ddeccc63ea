/*
 * Converts floats to scaled integers and back, and packs two truncated coordinates into one 64-bit
 * integer.
 */
#include "game/core/ExtensionMath.h"

#include <cmath>

namespace game {

// Drops the digits after the third decimal, toward zero: -1.2349 gives about -1.234.
float ExtensionMath::Truncate(float value) {
  return float(std::trunc(double(value) * 1000.0) / 1000.0);
}
int32_t ExtensionMath::ToIntPow3(float value) { return ToInt(double(value) * 1000.0); }
float ExtensionMath::ToFloatPow3(int32_t value) { return float(value) / 1000.0f; }
int32_t ExtensionMath::ToIntPow5(float value) { return ToInt(double(value) * 100000.0); }
float ExtensionMath::ToFloatPow5(int32_t value) { return float(value) / 100000.0f; }

// x takes the low 32 bits, y the high ones. Going through uint32_t keeps a negative x from
// sign-extending over y: (-1, 2) packs to 0x00000002FFFFFFFF.
int64_t ExtensionMath::ToVector2Int(engine::Vec2 v) {
  uint32_t lo = uint32_t(ToInt(v.x));
  uint32_t hi = uint32_t(ToInt(v.y));
  return int64_t((uint64_t(hi) << 32) | lo);
}
int64_t ExtensionMath::ToVector2Int(engine::Vec3 v) { return ToVector2Int(engine::Vec2(v.x, v.y)); }

engine::Vec2 ExtensionMath::ToVector2(int64_t n) {
  auto u = uint64_t(n);
  return {float(int32_t(uint32_t(u & 0xffffffffu))), float(int32_t(uint32_t(u >> 32)))};
}

}  // namespace game
