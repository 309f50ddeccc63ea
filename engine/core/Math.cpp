/*
 * Implements the vector, quaternion and scalar helpers on top of glm. Degenerate input is mostly
 * caught by small thresholds that return identity, zero or the target instead of dividing by
 * nearly nothing. Rotations are built from AngleAxis or from an orthonormal basis, and blends are
 * renormalised so rounding does not build up. Angles cross the interface in degrees and become
 * radians only around the trigonometric calls.
 */
#include "engine/core/Math.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace engine::math {

Quat AngleAxis(float degrees, const Vec3& axis) {
  Vec3 n = Normalized(axis);
  if (SqrMagnitude(n) == 0) return Identity();
  // Quaternions hold half the angle: 90 degrees about +Y gives h = 45 degrees and (w, x, y, z) of
  // about (0.707, 0, 0.707, 0).
  float h = degrees * kDeg2Rad * 0.5f;
  float s = std::sin(h);
  return Quat(std::cos(h), n.x * s, n.y * s, n.z * s);
}

Quat Euler(float x, float y, float z) {
  Quat qx = AngleAxis(x, {1, 0, 0});
  Quat qy = AngleAxis(y, {0, 1, 0});
  Quat qz = AngleAxis(z, {0, 0, 1});
  // The rightmost factor acts on a vector first, which gives the order Z, X, Y.
  return qy * qx * qz;
}

namespace {
float Wrap360(float deg) {
  float r = std::fmod(deg, 360.0f);
  if (r < 0) r += 360.0f;
  // A tiny negative remainder plus 360 can round to exactly 360, which must become 0 to stay
  // inside the half-open range.
  if (r >= 360.0f) r -= 360.0f;
  return r;
}
}  // namespace

Vec3 ToEuler(const Quat& qIn) {
  Quat q = Normalize(qIn);
  // Rotation matrix R = Ry * Rx * Rz; R[2][1] (row 1, col 2 in glm's column-major) = -sin(x).
  glm::mat3 m = glm::mat3_cast(q);
  // glm: m[col][row]
  float sx = -m[2][1];
  // Rounding can push the value just past 1, where asin would return NaN.
  sx = std::clamp(sx, -1.0f, 1.0f);
  float x, y, z;
  if (std::fabs(sx) < 0.9999f) {
    x = std::asin(sx);
    y = std::atan2(m[2][0], m[2][2]);
    z = std::atan2(m[0][1], m[1][1]);
  } else {
    // Gimbal lock: put all of the remaining turn into y.
    x = sx > 0 ? kPi / 2 : -kPi / 2;
    y = std::atan2(-m[0][2], m[0][0]);
    z = 0;
  }
  return {Wrap360(x * kRad2Deg), Wrap360(y * kRad2Deg), Wrap360(z * kRad2Deg)};
}

Quat LookRotation(const Vec3& forward, const Vec3& up) {
  Vec3 f = Normalized(forward);
  if (SqrMagnitude(f) == 0) return Identity();
  Vec3 r = Cross(up, f);
  if (SqrMagnitude(r) < 1e-12f) {
    // forward parallel to up: any perpendicular right will do.
    r = Cross(std::fabs(f.z) < 0.9f ? Vec3(0, 0, 1) : Vec3(1, 0, 0), f);
  }
  r = glm::normalize(r);
  // Needs no normalising, since f and r are perpendicular unit vectors.
  Vec3 u = Cross(f, r);
  glm::mat3 m(r, u, f);  // columns: images of X, Y, Z
  return Normalize(glm::quat_cast(m));
}

Quat FromToRotation(const Vec3& from, const Vec3& to) {
  Vec3 a = Normalized(from), b = Normalized(to);
  if (SqrMagnitude(a) == 0 || SqrMagnitude(b) == 0) return Identity();
  float d = Dot(a, b);
  if (d > 0.999999f) return Identity();
  if (d < -0.999999f) {
    // Opposite vectors have a vanishing cross product, so a half turn about any perpendicular axis
    // is used. Y replaces X when a lies along X.
    Vec3 axis = Cross(Vec3(1, 0, 0), a);
    if (SqrMagnitude(axis) < 1e-6f) axis = Cross(Vec3(0, 1, 0), a);
    return AngleAxis(180.0f, axis);
  }
  Vec3 c = Cross(a, b);
  // With w = 1 + cos and xyz = sin times the axis, normalising yields the half-angle form without
  // trigonometry. From +X to +Y, (1, 0, 0, 1) becomes about (0.707, 0, 0, 0.707), 90 degrees about
  // Z.
  return Normalize(Quat(1 + d, c.x, c.y, c.z));
}

Quat Normalize(const Quat& q) {
  float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  if (len < 1e-12f) return Identity();
  return Quat(q.w / len, q.x / len, q.y / len, q.z / len);
}

Quat Inverse(const Quat& q) { return glm::inverse(q); }

Quat Lerp(const Quat& a, const Quat& b, float t) {
  t = Clamp01(t);
  float dot = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  // q and -q are the same rotation; flipping the sign makes the blend take the shorter way.
  Quat bb = dot < 0 ? -b : b;
  Quat r(a.w + (bb.w - a.w) * t, a.x + (bb.x - a.x) * t, a.y + (bb.y - a.y) * t, a.z + (bb.z - a.z) * t);
  return Normalize(r);
}

Quat Slerp(const Quat& a, const Quat& b, float t) {
  t = Clamp01(t);
  return Normalize(glm::slerp(a, b, t));
}

float Angle(const Quat& a, const Quat& b) {
  // The absolute value treats q and -q as equal, so the result stays within 0 to 180 degrees.
  float d = std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w);
  d = std::min(d, 1.0f);
  return d > 0.9999999f ? 0.0f : 2.0f * std::acos(d) * kRad2Deg;
}

Quat RotateTowards(const Quat& from, const Quat& to, float maxDegrees) {
  float angle = Angle(from, to);
  if (angle == 0) return to;
  // Turns the step into a fraction: 30 degrees allowed out of 90 gives t = 1/3. The zero angle was
  // returned above, so the division is defined.
  return Slerp(from, to, std::min(1.0f, maxDegrees / angle));
}

float Magnitude(const Vec3& v) { return std::sqrt(Dot(v, v)); }
float SqrMagnitude(const Vec3& v) { return Dot(v, v); }
Vec3 Normalized(const Vec3& v) {
  float m = Magnitude(v);
  return m > 1e-5f ? v / m : Vec3(0);
}

float Angle(const Vec3& a, const Vec3& b) {
  float denom = std::sqrt(SqrMagnitude(a) * SqrMagnitude(b));
  if (denom < 1e-15f) return 0;
  float c = std::clamp(Dot(a, b) / denom, -1.0f, 1.0f);
  return std::acos(c) * kRad2Deg;
}

float SignedAngle(const Vec3& from, const Vec3& to, const Vec3& axis) {
  float a = Angle(from, to);
  // Sign(0) is 1, so parallel or opposite vectors give +0 or +180.
  float s = Sign(Dot(axis, Cross(from, to)));
  return a * s;
}

Vec3 ProjectOnPlane(const Vec3& v, const Vec3& normal) { return v - Project(v, normal); }
Vec3 Project(const Vec3& v, const Vec3& n) {
  float sq = Dot(n, n);
  if (sq < 1e-15f) return Vec3(0);
  // Dividing by the squared length lets n have any length: (3, 4, 0) onto (2, 0, 0) is n * 6/4 =
  // (3, 0, 0).
  return n * (Dot(v, n) / sq);
}
Vec3 ClampMagnitude(const Vec3& v, float maxLength) {
  float sq = SqrMagnitude(v);
  if (sq > maxLength * maxLength) return Normalized(v) * maxLength;
  return v;
}
Vec3 MoveTowards(const Vec3& c, const Vec3& t, float maxDelta) {
  Vec3 d = t - c;
  float m = Magnitude(d);
  // Returns the target itself when it is within reach, so repeated steps land exactly and do not
  // overshoot.
  if (m <= maxDelta || m == 0) return t;
  return c + d / m * maxDelta;
}
Vec3 Lerp(const Vec3& a, const Vec3& b, float t) { return a + (b - a) * Clamp01(t); }
Vec3 Cross(const Vec3& a, const Vec3& b) { return glm::cross(a, b); }
float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float Distance(const Vec3& a, const Vec3& b) { return Magnitude(a - b); }

float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
float Clamp01(float v) { return Clamp(v, 0, 1); }
float Lerp(float a, float b, float t) { return a + (b - a) * Clamp01(t); }
float LerpUnclamped(float a, float b, float t) { return a + (b - a) * t; }
float InverseLerp(float a, float b, float v) { return a == b ? 0 : Clamp01((v - a) / (b - a)); }
float MoveTowards(float c, float t, float maxDelta) {
  if (std::fabs(t - c) <= maxDelta) return t;
  return c + Sign(t - c) * maxDelta;
}
// floor makes negative input wrap upward: -30 with length 360 gives 330. The clamp absorbs
// rounding at the ends.
float Repeat(float t, float length) { return Clamp(t - std::floor(t / length) * length, 0, length); }
float DeltaAngle(float current, float target) {
  float d = Repeat(target - current, 360.0f);
  // Picks the shorter way round: from 10 to 350 is 340, which becomes -20.
  if (d > 180.0f) d -= 360.0f;
  return d;
}
float LerpAngle(float a, float b, float t) { return a + DeltaAngle(a, b) * Clamp01(t); }
float SmoothDamp(float current, float target, float& velocity, float smoothTime, float dt, float maxSpeed) {
  // Keeps omega finite when the caller passes a zero or negative smooth time.
  smoothTime = std::max(0.0001f, smoothTime);
  float omega = 2.0f / smoothTime;
  float x = omega * dt;
  // A polynomial approximation of exp(-x), the decay of a critically damped spring. The caller
  // must keep velocity between calls, as it carries the spring's state.
  float e = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
  float change = current - target;
  float original = target;
  float maxChange = maxSpeed * smoothTime;
  // Limiting the distance the spring sees is what enforces maxSpeed.
  change = Clamp(change, -maxChange, maxChange);
  target = current - change;
  float temp = (velocity + omega * change) * dt;
  velocity = (velocity - omega * temp) * e;
  float out = target + (change + temp) * e;
  // True when the step has passed the real target, so the result is put back on it.
  if ((original - current > 0) == (out > original)) {
    out = original;
    velocity = (out - original) / dt;
  }
  return out;
}
bool Approximately(float a, float b) {
  // The tolerance is relative for large values, about 0.001 at 1000, with a fixed floor near
  // 9.5e-7 around zero.
  return std::fabs(b - a) < std::max(1e-6f * std::max(std::fabs(a), std::fabs(b)), 1.1920929e-7f * 8);
}
float Sign(float v) { return v >= 0 ? 1.0f : -1.0f; }

int32_t FloatToInt(double v) {
  if (std::isnan(v)) return 0;
  // Has to precede the range checks, because infinity would otherwise saturate to the maximum like
  // large finite values.
  if (v == std::numeric_limits<double>::infinity()) return std::numeric_limits<int32_t>::min();
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);  // truncates toward zero
}

}  // namespace engine::math
