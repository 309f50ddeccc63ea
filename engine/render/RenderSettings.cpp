/*
 * Holds the sky presets, the fog formula and the quality levels with the player's overrides. All
 * state is static and shared by the whole process. The getters of QualitySettings combine the
 * current level with the overrides on each call, so a change shows at the next read without an
 * apply step.
 */
#include "engine/render/RenderSettings.h"

#include <algorithm>
#include <cmath>

namespace engine::render {

std::vector<std::shared_ptr<SkyMaterial>> SkyMaterial::Presets() {
  std::vector<std::shared_ptr<SkyMaterial>> out;
  auto add = [&](SkyMaterial s) { out.push_back(std::make_shared<SkyMaterial>(std::move(s))); };
  // Must stay the first entry: the renderer takes Presets()[0] when no skybox is set. Each sky
  // starts from the struct's defaults, so a field left out here has the value of the Day sky's
  // struct.
  SkyMaterial day;
  day.clouds = 0.35f;
  day.kind = SkyKind::Clouds;
  add(day);
  SkyMaterial sunset;
  sunset.name = "Sunset";
  sunset.kind = SkyKind::Sunset;
  sunset.top = {0.16f, 0.18f, 0.42f};
  sunset.horizon = {1.0f, 0.55f, 0.28f};
  sunset.bottom = {0.22f, 0.14f, 0.16f};
  sunset.sunSize = 0.06f;
  sunset.sunColor = {1.0f, 0.75f, 0.45f};
  sunset.clouds = 0.25f;
  sunset.cloudColor = {1.0f, 0.72f, 0.62f};
  sunset.ambientIntensity = 0.8f;
  add(sunset);
  SkyMaterial night;
  night.name = "Night";
  night.kind = SkyKind::Night;
  night.top = {0.01f, 0.02f, 0.06f};
  night.horizon = {0.07f, 0.10f, 0.20f};
  night.bottom = {0.02f, 0.02f, 0.04f};
  night.sunSize = 0.025f;
  night.sunColor = {0.85f, 0.9f, 1.0f};
  night.stars = 0.8f;
  night.ambientIntensity = 0.45f;
  add(night);
  SkyMaterial overcast;
  overcast.name = "Overcast";
  overcast.kind = SkyKind::Clouds;
  overcast.top = {0.45f, 0.50f, 0.56f};
  overcast.horizon = {0.72f, 0.75f, 0.78f};
  overcast.bottom = {0.35f, 0.36f, 0.38f};
  overcast.sunSize = 0;
  overcast.clouds = 0.85f;
  overcast.cloudColor = {0.85f, 0.86f, 0.88f};
  overcast.ambientIntensity = 0.85f;
  add(overcast);
  SkyMaterial dawn;
  dawn.name = "Dawn";
  dawn.kind = SkyKind::Sunset;
  dawn.top = {0.32f, 0.45f, 0.75f};
  dawn.horizon = {0.98f, 0.78f, 0.70f};
  dawn.bottom = {0.30f, 0.28f, 0.32f};
  dawn.sunSize = 0.045f;
  dawn.clouds = 0.15f;
  dawn.ambientIntensity = 0.8f;
  add(dawn);
  SkyMaterial nebula;
  nebula.name = "Nebula";
  nebula.kind = SkyKind::Space;
  nebula.top = {0.05f, 0.01f, 0.12f};
  nebula.horizon = {0.35f, 0.08f, 0.38f};
  nebula.bottom = {0.02f, 0.01f, 0.05f};
  nebula.sunSize = 0.0f;
  nebula.stars = 1.0f;
  nebula.clouds = 0.5f;
  nebula.cloudColor = {0.55f, 0.25f, 0.85f};
  nebula.ambientIntensity = 0.55f;
  add(nebula);
  return out;
}

// Builds the whole set for each call, so the caller gets a material of its own and may change it
// without affecting later lookups. Names must match exactly, including case.
std::shared_ptr<SkyMaterial> SkyMaterial::Preset(std::string_view name) {
  for (auto& s : Presets())
    if (s->name == name) return s;
  return nullptr;
}

float RenderSettings::FogFactor(float d) {
  if (!fog) return 1;
  float f = 1;
  switch (fogMode) {
    case FogMode::Linear: {
      // The lower limit avoids dividing by zero when end is not beyond start; the fog then becomes
      // a sharp step at the end distance. With 0 and 300, a distance of 75 gives 225 / 300 = 0.75.
      float span = std::max(1e-4f, fogEndDistance - fogStartDistance);
      f = (fogEndDistance - d) / span;
      break;
    }
    case FogMode::Exponential: f = std::exp(-fogDensity * d); break;
    // Density 0.01 gives exp(-1) = 0.37 at 100 units and exp(-4) = 0.02 at 200.
    case FogMode::ExponentialSquared: f = std::exp(-(fogDensity * d) * (fogDensity * d)); break;
  }
  // Linear fog leaves the range on both sides: above 1 before the start, below 0 past the end.
  return std::clamp(f, 0.0f, 1.0f);
}

// These values repeat the initialisers in the header; change both together, or a reset will differ
// from a fresh start.
void RenderSettings::Reset() {
  ambientLight = {0.42f, 0.45f, 0.52f};
  fog = false;
  fogMode = FogMode::ExponentialSquared;
  fogColor = {0.62f, 0.70f, 0.80f};
  fogDensity = 0.01f;
  fogStartDistance = 0;
  fogEndDistance = 300;
  skybox.reset();
  reflectionIntensity = 1;
}

namespace {
int gLevel = 3;
}

// Rows follow the field order of QualityLevel. Those that stop early keep cheapShading false and
// renderScale 1.
const std::vector<QualityLevel>& QualitySettings::levels() {
  // MSAA is what costs most on a software rasteriser, so only the two top levels
  // use it; the player's anti-aliasing choice can still turn it on at any level.
  static const std::vector<QualityLevel> l = {
    {"Fastest", 0, false, 512, 40, 0, false, 0.3f, true, 0.5f},
    {"Fast", 0, false, 1024, 50, 0, true, 0.5f, true, 1.0f},
    {"Simple", 0, true, 1024, 50, 0, true, 0.7f},
    {"Good", 0, true, 1024, 60, 1, true, 1.0f},
    {"Beautiful", 2, true, 2048, 90, 1, true, 1.5f},
    {"Fantastic", 4, true, 4096, 120, 2, true, 2.0f},
  };
  return l;
}

std::vector<std::string> QualitySettings::names() {
  std::vector<std::string> n;
  for (auto& l : levels()) n.push_back(l.name);
  return n;
}

int QualitySettings::GetQualityLevel() { return gLevel; }
void QualitySettings::SetQualityLevel(int index, bool) {
  // The clamp keeps gLevel a valid index, which current() relies on: -1 becomes 0 and 9 becomes 5.
  gLevel = std::clamp(index, 0, int(levels().size()) - 1);
}
bool QualitySettings::SetQualityLevel(std::string_view name) {
  for (size_t i = 0; i < levels().size(); ++i)
    if (levels()[i].name == name) {
      gLevel = int(i);
      return true;
    }
  return false;
}
const QualityLevel& QualitySettings::current() { return levels()[size_t(gLevel)]; }
// An override of 0 is a real choice (off), so only negative values fall through to the level.
int QualitySettings::antiAliasing() { return antiAliasingOverride >= 0 ? antiAliasingOverride : current().antiAliasing; }
void QualitySettings::SetAntiAliasing(int samples) {
  if (samples < 0) {
    antiAliasingOverride = -1;
    return;
  }
  // Rounds up to a supported count: 3 becomes 4, 5 and more become 8, while 1 means off.
  antiAliasingOverride = samples <= 1 ? 0 : samples <= 2 ? 2 : samples <= 4 ? 4 : 8;
}
// Both must agree, so the player can turn shadows off but cannot force them on at a level without
// them.
bool QualitySettings::shadows() { return shadowsEnabled && current().shadows; }

}  // namespace engine::render

namespace engine::render {
void QualitySettings::SetRenderScale(float scale) {
  // Written as a negated test so that NaN also goes back to the level's scale; 0.1 is raised to
  // 0.25.
  renderScaleOverride_ = !(scale > 0) ? -1.0f : std::clamp(scale, 0.25f, 1.0f);
}
float QualitySettings::renderScale() {
  return renderScaleOverride_ > 0 ? renderScaleOverride_ : std::clamp(current().renderScale, 0.25f, 1.0f);
}
}  // namespace engine::render
