#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "engine/render/SkyDome.h"

using namespace engine;
using namespace engine::render;

namespace {

const SkyNoise& Noise() {
  static SkyNoise n;
  return n;
}

// What the drawn dome shows in a direction: the colour interpolated across the
// triangle the view ray passes through (none when the dome has a hole there).
std::optional<Vec3> Hit(const std::vector<SkyVertex>& verts, const std::vector<uint16_t>& idx, Vec3 d) {
  for (size_t i = 0; i + 2 < idx.size(); i += 3) {
    const SkyVertex &a = verts[idx[i]], &b = verts[idx[i + 1]], &c = verts[idx[i + 2]];
    // Ray from the centre against the flat triangle (Moller-Trumbore).
    Vec3 e1 = b.dir - a.dir, e2 = c.dir - a.dir, p = glm::cross(d, e2);
    float det = glm::dot(e1, p);
    if (std::abs(det) < 1e-9f) continue;
    Vec3 t = -a.dir;
    float u = glm::dot(t, p) / det;
    Vec3 q = glm::cross(t, e1);
    float v = glm::dot(d, q) / det, dist = glm::dot(e2, q) / det;
    if (u < -1e-5f || v < -1e-5f || u + v > 1 + 1e-5f || dist <= 0) continue;
    return a.colour * (1 - u - v) + b.colour * u + c.colour * v;
  }
  return std::nullopt;
}
// The dome plus the sun's patch added on top where it reaches.
std::optional<Vec3> Drawn(const SkyDomeMesh& m, Vec3 d) {
  auto dome = Hit(m.vertices, m.indices, d);
  if (!dome) return dome;
  return *dome + Hit(m.sun, m.sunIndices, d).value_or(Vec3(0));
}

Vec3 Direction(int k, int n) {  // spread evenly over the sphere (golden spiral)
  float y = 1 - 2 * (float(k) + 0.5f) / float(n), r = std::sqrt(1 - y * y), phi = 2.39996323f * float(k);
  return {r * std::cos(phi), y, r * std::sin(phi)};
}

}  // namespace

// Drawn with no per-pixel work, the dome must still show what the per-pixel sky
// computed: gradient, sunset band, sun disc and glow and fog, in every direction
// (a hole or a wrong triangle shows up as a direction far off or not covered).
TEST(SkyDome, ShowsThePerPixelSkyInEveryDirection) {
  for (const char* preset : {"Day", "Sunset", "Night", "Dawn"})
    for (bool fog : {false, true}) {
      SCOPED_TRACE(std::string(preset) + (fog ? " with fog" : ""));
      SkyLook look = SkyLook::Of(*SkyMaterial::Preset(preset), Vec3(0.3f, 0.5f, -0.8f), false, fog, Vec3(0.5f, 0.6f, 0.7f));
      SkyDomeMesh m = BuildSkyDome(look, Noise());
      int off = 0;
      constexpr int kDirections = 600;
      for (int k = 0; k < kDirections; ++k) {
        Vec3 d = Direction(k, kDirections);
        auto got = Drawn(m, d);
        ASSERT_TRUE(got.has_value()) << "no triangle toward " << d.x << " " << d.y << " " << d.z;
        float err = glm::length(*got - SkyColour(look, Noise(), d, 0));
        EXPECT_LT(err, 0.12f) << "toward " << d.x << " " << d.y << " " << d.z;
        if (err > 0.03f) ++off;
      }
      EXPECT_LT(off, kDirections / 20) << "more than a few directions visibly off";
      // The disc itself: bright at the sun, the plain sky a disc's width beyond it.
      if (look.sunSize > 0) {
        Vec3 atSun = *Drawn(m, look.toSun);
        EXPECT_NEAR(atSun.r, SkyColour(look, Noise(), look.toSun, 0).r, 0.05f);
        EXPECT_GT(atSun.r, 1.2f);
      }
    }
}

TEST(SkyDome, StarsOnlyWithDetailAboveTheHorizonAndAsDenseAsAsked) {
  SkyMaterial night = *SkyMaterial::Preset("Night");
  EXPECT_TRUE(BuildSkyDome(SkyLook::Of(night, Vec3(0, 1, 0), false, false, Vec3(0)), Noise()).stars.empty());
  auto dense = BuildSkyDome(SkyLook::Of(night, Vec3(0, 1, 0), true, false, Vec3(0)), Noise()).stars;
  night.stars *= 0.5f;
  auto sparse = BuildSkyDome(SkyLook::Of(night, Vec3(0, 1, 0), true, false, Vec3(0)), Noise()).stars;
  ASSERT_GT(dense.size(), 1000u);
  EXPECT_NEAR(double(sparse.size()) / double(dense.size()), 0.5, 0.1);
  for (const auto& s : dense) {
    EXPECT_GT(s.dir.y, 0);
    EXPECT_NEAR(glm::length(s.dir), 1, 1e-4);
  }
  // The same stars every time: the sky does not change between runs.
  auto again = BuildSkyDome(SkyLook::Of(*SkyMaterial::Preset("Night"), Vec3(0, 1, 0), true, false, Vec3(0)), Noise()).stars;
  ASSERT_EQ(again.size(), dense.size());
  EXPECT_EQ(again.front().dir, dense.front().dir);
}

// Clouds smaller than the dome's cells are averaged over the cell instead of
// sampled at its corner: the Day sky keeps some cloud on the dome.
TEST(SkyDome, CloudsSurviveOnTheDome) {
  SkyLook look = SkyLook::Of(*SkyMaterial::Preset("Day"), Vec3(0.3f, 0.6f, 0.7f), true, false, Vec3(0));
  SkyLook clear = look;
  clear.clouds = 0;
  SkyDomeMesh m = BuildSkyDome(look, Noise());
  int cloudy = 0;
  for (const auto& v : m.vertices)
    if (glm::length(v.colour - SkyColour(clear, Noise(), v.dir, 0)) > 0.05f) ++cloudy;
  EXPECT_GT(cloudy, int(m.vertices.size()) / 50);
}
