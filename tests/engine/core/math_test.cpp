/*
 * Pins down the conventions other code relies on: rotation directions and order, angle ranges,
 * number conversion and random ranges. The tests share no state; each compares results with
 * hand-worked values or with a second way of computing them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/core/Math.h"
#include "engine/core/Random.h"

using namespace engine;
using namespace engine::math;

static void ExpectVec(const Vec3& a, const Vec3& b, float eps = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

TEST(WorldConventions, YawPitchRollDirections) {
  ExpectVec(Euler(0, 90, 0) * Vec3(0, 0, 1), {1, 0, 0});  // +yaw turns +Z toward +X
  ExpectVec(Euler(30, 0, 0) * Vec3(0, 0, 1), {0, -0.5f, 0.8660254f});  // +pitch looks down
  ExpectVec(Euler(0, 0, 90) * Vec3(1, 0, 0), {0, 1, 0});
  Quat yaw = Euler(0, 90, 0);
  EXPECT_NEAR(yaw.x, 0, 1e-6);
  // A quaternion holds half the angle, so a turn of 90 degrees gives the sine and cosine of 45.
  EXPECT_NEAR(yaw.y, std::sin(kPi / 4), 1e-6);
  EXPECT_NEAR(yaw.w, std::cos(kPi / 4), 1e-6);
  // Z, then X, then Y: roll first, yaw last.
  Quat q = Euler(20, 40, 60);
  // The rightmost factor acts on the vector first.
  Quat manual = AngleAxis(40, {0, 1, 0}) * AngleAxis(20, {1, 0, 0}) * AngleAxis(60, {0, 0, 1});
  ExpectVec(q * Vec3(1, 2, 3), manual * Vec3(1, 2, 3));
}

TEST(WorldConventions, EulerReadBackInZeroTo360) {
  const Vec3 cases[] = {{0, 0, 0}, {350, 0, 0}, {10, 200, 0}, {45, 90, 30}, {300, 359, 1}, {89, 10, 0}};
  for (const Vec3& e : cases) {
    Vec3 back = ToEuler(Euler(e));
    for (int k = 0; k < 3; ++k) {
      EXPECT_GE(back[k], 0.0f);
      EXPECT_LT(back[k], 360.0f);
    }
    // Different angle triples can describe one rotation, so the rotated vectors are compared and
    // not the angles.
    ExpectVec(Euler(back) * Vec3(1, 2, 3), Euler(e) * Vec3(1, 2, 3), 1e-3f);
  }
  ExpectVec(ToEuler(Euler(-10, 0, 0)), {350, 0, 0}, 1e-3f);
}

TEST(WorldConventions, VectorAndRotationHelpers) {
  // A zero vector has no direction; the result must be 0 and not NaN.
  EXPECT_FLOAT_EQ(Angle(Vec3(0), Vec3(1, 0, 0)), 0.0f);
  EXPECT_NEAR(Angle(Vec3(1, 0, 0), Vec3(0, 0, 1)), 90.0f, 1e-4);
  ExpectVec(LookRotation({1, 0, 0}) * Vec3(0, 0, 1), {1, 0, 0});
  // Looking straight up is the special case where forward runs parallel to the world's up axis.
  ExpectVec(LookRotation({0, 1, 0}) * Vec3(0, 0, 1), {0, 1, 0});
  Quat half = Lerp(Identity(), Euler(0, 90, 0), 0.5f);
  ExpectVec(half * Vec3(0, 0, 1), Euler(0, 45, 0) * Vec3(0, 0, 1), 1e-3f);
}

TEST(FloatToInt, TruncatesAndSaturates) {
  struct Case {
    double in;
    int32_t out;
  } cases[] = {
      {1.9, 1},
      {-1.9, -1},
      {0.0, 0},
      {2147483647.0, 2147483647},
      {3e9, 2147483647},
      {-3e9, std::numeric_limits<int32_t>::min()},
      {std::nan(""), 0},
      {std::numeric_limits<double>::infinity(), std::numeric_limits<int32_t>::min()},
      {-std::numeric_limits<double>::infinity(), std::numeric_limits<int32_t>::min()},
  };
  // Out-of-range finite values saturate on their own side, but positive infinity gives the
  // minimum, unlike 3e9.
  for (auto& c : cases) EXPECT_EQ(FloatToInt(c.in), c.out) << c.in;
}

TEST(Random, RangeConventionsAndSeeding) {
  Rng a(7), b(7);
  bool sawHigh = false;
  for (int i = 0; i < 2000; ++i) {
    int v = a.Range(0, 3);
    EXPECT_EQ(v, b.Range(0, 3));
    EXPECT_GE(v, 0);
    EXPECT_LT(v, 3) << "upper bound excluded";
    float f = a.Range(1.0f, 2.0f);
    // The result is dropped, but the draw keeps b in step with a for the next comparison.
    b.Range(1.0f, 2.0f);
    EXPECT_GE(f, 1.0f);
    EXPECT_LE(f, 2.0f);
    sawHigh |= v == 2;
  }
  EXPECT_TRUE(sawHigh);
  // An empty range returns its lower bound.
  EXPECT_EQ(a.Range(5, 5), 5);
  EXPECT_FLOAT_EQ(a.Range(3.0f, 3.0f), 3.0f);
}
