/*
 * Checks the parts of rendering that need no window: mesh geometry, camera projection, fog,
 * quality levels, colour parsing and sky presets. Most tests walk a small table of inputs and
 * expected results. Screen, fog and quality settings are static, so the tests set the values they
 * rely on, and the camera and fog tests reset their state when done.
 */
#include <gtest/gtest.h>

#include <functional>

#include "engine/core/Runtime.h"
#include "engine/core/Transform.h"
#include "engine/input/Input.h"
#include "engine/render/Components.h"
#include "engine/render/RenderSettings.h"

using namespace engine;
using namespace engine::render;

// Every built-in shape: winding agrees with the stored normals (the renderer's one
// front-face rule relies on it), normals point outward, and the bounds are the
// documented sizes.
TEST(Mesh, BuiltInShapesAreConsistent) {
  // closed marks shapes that enclose a volume. The plane and quad have no inside, so the outward
  // check is skipped for them.
  struct Case { const char* name; std::function<std::shared_ptr<Mesh>()> make; Vec3 min, max; bool closed; };
  const Case cases[] = {
    {"box", [] { return Mesh::Box(); }, Vec3(-0.5f), Vec3(0.5f), true},
    {"box 2x1x4", [] { return Mesh::Box({2, 1, 4}); }, {-1, -0.5f, -2}, {1, 0.5f, 2}, true},
    {"wedge", [] { return Mesh::Wedge(); }, Vec3(-0.5f), Vec3(0.5f), true},
    {"cylinder", [] { return Mesh::Cylinder(16); }, {-0.5f, -1, -0.5f}, {0.5f, 1, 0.5f}, true},
    {"sphere", [] { return Mesh::Sphere(16, 12); }, Vec3(-0.5f), Vec3(0.5f), true},
    {"capsule", [] { return Mesh::Capsule(16); }, {-0.5f, -1, -0.5f}, {0.5f, 1, 0.5f}, true},
    {"plane", [] { return Mesh::Plane(10, 4); }, {-5, 0, -5}, {5, 0, 5}, false},
    {"quad", [] { return Mesh::Quad(); }, {-0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = c.make();
    ASSERT_FALSE(m->indices.empty());
    ASSERT_EQ(m->indices.size() % 3, 0u);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(m->boundsMin[k], c.min[k], 0.02f);
      EXPECT_NEAR(m->boundsMax[k], c.max[k], 0.02f);
    }
    Vec3 centre = (m->boundsMin + m->boundsMax) * 0.5f;
    int bad = 0;
    for (size_t i = 0; i < m->indices.size(); i += 3) {
      const auto& a = m->vertices[m->indices[i]];
      const auto& b = m->vertices[m->indices[i + 1]];
      const auto& d = m->vertices[m->indices[i + 2]];
      // The cross product follows the triangle's vertex order: (0,0,0), (1,0,0), (0,1,0) gives +Z.
      // It must point the same way as the summed vertex normals. A triangle without area gives
      // zero and counts as bad too.
      Vec3 n = glm::cross(b.position - a.position, d.position - a.position);
      Vec3 avgN = a.normal + b.normal + d.normal;
      if (glm::dot(n, avgN) <= 0) ++bad;
      Vec3 mid = (a.position + b.position + d.position) / 3.0f;
      // A normal points outward if it leads away from the centre of the bounds. The small
      // tolerance is needed for faces such as the wedge's slope, which passes through that centre
      // and gives a product of about 0.
      if (c.closed && glm::dot(mid - centre, avgN) < -1e-4f) ++bad;
    }
    EXPECT_EQ(bad, 0);
  }
  // The wedge's slope rises toward +Z.
  auto w = Mesh::Wedge();
  // A surface rising toward +Z has a normal that leans up and back toward -Z. At 45 degrees that
  // is about (0, 0.71, -0.71), which passes both 0.5 limits.
  bool slope = false;
  for (auto& v : w->vertices)
    if (v.normal.y > 0.5f && v.normal.z < -0.5f) slope = true;
  EXPECT_TRUE(slope);
}

TEST(Camera, LeftHandedProjectionPutsRightAndUpWhereTheyBelong) {
  Runtime::Get().Reset();
  Screen::width = 800;
  Screen::height = 600;
  GameObject* go = GameObject::Create("cam");
  go->transform()->SetPosition({0, 1, -10});
  auto* cam = go->AddComponent<Camera>();
  // The camera stands at z = -10 facing +Z, so this point lands in the middle of the 800 by 600
  // screen, and its z is the distance ahead, 10.
  Vec3 ahead = cam->WorldToScreenPoint({0, 1, 0});
  EXPECT_NEAR(ahead.x, 400, 0.5f);
  EXPECT_NEAR(ahead.y, 300, 0.5f);
  EXPECT_NEAR(ahead.z, 10, 1e-3f);
  Vec3 right = cam->WorldToScreenPoint({2, 1, 0});
  Vec3 up = cam->WorldToScreenPoint({0, 3, 0});
  EXPECT_GT(right.x, 400);
  EXPECT_GT(up.y, 300);
  EXPECT_LT(cam->WorldToScreenPoint({0, 1, -20}).z, 0);  // behind

  // Yaw 90 looks along +X: +Z is then on the left of the screen.
  go->transform()->SetEulerAngles({0, 90, 0});
  // Seen from the camera, this point is 10 ahead along +X and 2 to the side along +Z.
  EXPECT_LT(cam->WorldToScreenPoint({10, 1, -8}).x, 400);

  go->transform()->SetEulerAngles({0, 0, 0});
  Ray r = cam->ScreenPointToRay({400, 300});
  EXPECT_NEAR(r.direction.z, 1, 1e-4f);
  // Round trip: the pixel that (2, 1, 0) projected to is turned back into a ray, which must point
  // at the same world position. Measuring from the ray's own origin keeps the check independent of
  // where along the line the ray starts.
  Ray r2 = cam->ScreenPointToRay(Vec2(right));
  Vec3 toRight = math::Normalized(Vec3(2, 1, 0) - r2.origin);
  EXPECT_NEAR(glm::dot(r2.direction, toRight), 1, 1e-3f);
  Runtime::Get().Reset();
}

TEST(RenderSettings, FogFactorByMode) {
  RenderSettings::Reset();
  EXPECT_EQ(RenderSettings::FogFactor(1000), 1);  // fog off
  RenderSettings::fog = true;
  struct Case { FogMode mode; float d; float want; };
  RenderSettings::fogStartDistance = 10;
  RenderSettings::fogEndDistance = 110;
  RenderSettings::fogDensity = 0.05f;
  // Linear at 60 gives (110 - 60) / (110 - 10) = 0.5; distances before the start or past the end
  // are held at 1 and 0. For both exponential modes 0.05 * 20 = 1, and squaring 1 changes nothing,
  // so they share exp(-1).
  const Case cases[] = {
    {FogMode::Linear, 0, 1}, {FogMode::Linear, 60, 0.5f}, {FogMode::Linear, 500, 0},
    {FogMode::Exponential, 20, std::exp(-1.0f)}, {FogMode::ExponentialSquared, 20, std::exp(-1.0f)},
    {FogMode::ExponentialSquared, 0, 1},
  };
  for (auto c : cases) {
    RenderSettings::fogMode = c.mode;
    EXPECT_NEAR(RenderSettings::FogFactor(c.d), c.want, 1e-4f) << int(c.mode) << " at " << c.d;
  }
  RenderSettings::Reset();
}

TEST(Quality, NamedLevelsInOrderAndShadowSwitch) {
  auto n = QualitySettings::names();
  EXPECT_EQ(n, (std::vector<std::string>{"Fastest", "Fast", "Simple", "Good", "Beautiful", "Fantastic"}));
  EXPECT_TRUE(QualitySettings::SetQualityLevel("Fantastic"));
  EXPECT_EQ(QualitySettings::GetQualityLevel(), 5);
  EXPECT_TRUE(QualitySettings::shadows());
  // Shadows need both this switch and a level that has them: Fantastic loses them when the switch
  // is off, and Fastest has none even with it on.
  QualitySettings::shadowsEnabled = false;
  EXPECT_FALSE(QualitySettings::shadows());
  QualitySettings::shadowsEnabled = true;
  // An unknown name is refused and the current level stays.
  EXPECT_FALSE(QualitySettings::SetQualityLevel("Ultra"));
  EXPECT_EQ(QualitySettings::GetQualityLevel(), 5);
  QualitySettings::SetQualityLevel(99);
  EXPECT_EQ(QualitySettings::GetQualityLevel(), 5);
  // A negative index lands on the first level, just as 99 above leaves the last one selected.
  QualitySettings::SetQualityLevel(-3);
  EXPECT_EQ(QualitySettings::current().name, "Fastest");
  EXPECT_FALSE(QualitySettings::shadows());
  QualitySettings::SetQualityLevel("Beautiful");
  EXPECT_EQ(QualitySettings::antiAliasing(), 2);
  struct Aa { int asked, got; };
  // Requests settle on a supported count: 1 becomes 0, 3 goes up to 4, and 64 is held at 8.
  for (Aa c : {Aa{0, 0}, Aa{1, 0}, Aa{3, 4}, Aa{8, 8}, Aa{64, 8}}) {
    QualitySettings::SetAntiAliasing(c.asked);
    EXPECT_EQ(QualitySettings::antiAliasing(), c.got) << c.asked;
  }
  // A negative value drops the explicit choice, so the 2 that belongs to "Beautiful" shows again.
  QualitySettings::SetAntiAliasing(-1);
  EXPECT_EQ(QualitySettings::antiAliasing(), 2);
  QualitySettings::SetQualityLevel("Good");
}

TEST(Material, HexColours) {
  struct Case { const char* text; bool ok; Vec4 want; };
  // The leading # is optional. Six digits imply alpha 1, eight carry their own: 80 is 128, hence
  // 128 / 255. Lengths of three or seven digits and non-hex letters are refused.
  const Case cases[] = {
    {"#FF0000", true, {1, 0, 0, 1}}, {"00ff0080", true, {0, 1, 0, 128 / 255.0f}}, {"#abc", false, {}},
    {"#GG0000", false, {}}, {"", false, {}}, {"#FF00000", false, {}},
  };
  for (auto& c : cases) {
    // Starts at 7, outside the range of a colour channel, so a component the parser fails to write
    // is noticed.
    Vec4 v(7);
    EXPECT_EQ(ParseHexColor(c.text, v), c.ok) << c.text;
    if (c.ok) {
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(v[k], c.want[k], 1e-3f) << c.text;
    }
  }
}

TEST(SkyPresets, DistinctNamedSkies) {
  auto p = SkyMaterial::Presets();
  ASSERT_GE(p.size(), 5u);
  for (size_t i = 0; i < p.size(); ++i) {
    // Each listed name must lead back to a preset of that name, and no two presets may share a top
    // colour. An unknown name gives null, so callers have to check before using the result.
    EXPECT_EQ(SkyMaterial::Preset(p[i]->name)->name, p[i]->name);
    for (size_t j = i + 1; j < p.size(); ++j) EXPECT_NE(p[i]->top, p[j]->top) << p[i]->name << " " << p[j]->name;
  }
  EXPECT_EQ(SkyMaterial::Preset("nope"), nullptr);
}
