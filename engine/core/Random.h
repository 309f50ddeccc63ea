#pragma once
// Seeded random numbers. Range(int a, int b) returns a..b-1 (a when b <= a);
// float ranges include both ends.
#include <cstdint>
#include <random>

#include "engine/core/Math.h"

namespace engine {

class Rng {
 public:
  explicit Rng(uint32_t seed = 5489u) : gen_(seed) {}
  void Seed(uint32_t seed) { gen_.seed(seed); }
  int Range(int a, int b) {
    if (b <= a) return a;
    return std::uniform_int_distribution<int>(a, b - 1)(gen_);
  }
  float Range(float a, float b) {
    if (b < a) std::swap(a, b);
    // Inclusive of both ends: draw from [0, 1] on a 24-bit grid.
    float t = float(gen_() >> 8) / float((1u << 24) - 1);
    return a + (b - a) * t;
  }
  float value() { return Range(0.0f, 1.0f); }
  Vec3 insideUnitSphere();
  Vec2 insideUnitCircle();
  uint32_t NextU32() { return gen_(); }

 private:
  std::mt19937 gen_;
};

// Process-wide generator (main thread).
struct Random {
  static Rng& Global();
  static void InitState(uint32_t seed) { Global().Seed(seed); }
  static int Range(int a, int b) { return Global().Range(a, b); }
  static float Range(float a, float b) { return Global().Range(a, b); }
  static float value() { return Global().value(); }
  static Vec3 insideUnitSphere() { return Global().insideUnitSphere(); }
  static Vec2 insideUnitCircle() { return Global().insideUnitCircle(); }
};

}  // namespace engine
