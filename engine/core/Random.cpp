/*
 * Seeds the shared generator from std::random_device and draws points inside a unit ball or disc
 * by rejection.
 */
#include "engine/core/Random.h"

#include <cmath>

namespace engine {

Rng& Random::Global() {
  static Rng r(std::random_device{}());
  return r;
}

// Points of the cube outside the ball are redrawn, which keeps the density uniform; about 52%
// pass.
Vec3 Rng::insideUnitSphere() {
  for (;;) {
    Vec3 v(Range(-1.0f, 1.0f), Range(-1.0f, 1.0f), Range(-1.0f, 1.0f));
    if (math::SqrMagnitude(v) <= 1.0f) return v;
  }
}

Vec2 Rng::insideUnitCircle() {
  for (;;) {
    Vec2 v(Range(-1.0f, 1.0f), Range(-1.0f, 1.0f));
    if (v.x * v.x + v.y * v.y <= 1.0f) return v;
  }
}

}  // namespace engine
