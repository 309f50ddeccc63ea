#pragma once
// Fixed-point conversions of the ghost (x 1000) and demo (x 100000) formats.
// Scaling is done in double; every float-to-int goes through math::FloatToInt
// (truncation toward zero, saturating, NaN -> 0, +inf -> INT_MIN).
#include <cstdint>

#include "engine/core/Math.h"

namespace game {

struct ExtensionMath {
  static float Truncate(float value);
  static int32_t ToIntPow3(float value);
  static float ToFloatPow3(int32_t value);
  static int32_t ToIntPow5(float value);
  static float ToFloatPow5(int32_t value);
  static int64_t ToVector2Int(engine::Vec2 v);
  static int64_t ToVector2Int(engine::Vec3 v);  // z ignored
  static engine::Vec2 ToVector2(int64_t n);
};

// The one float-to-int conversion of the game.
inline int32_t ToInt(double v) { return engine::math::FloatToInt(v); }

}  // namespace game
