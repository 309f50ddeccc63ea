#pragma once
// Scene-wide look (ambient, fog, sky) and the named quality levels.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Math.h"

namespace engine::render {

enum class SkyKind { Gradient = 0, Sunset = 1, Night = 2, Clouds = 3, Space = 4 };

// A procedural sky: a three-colour gradient with optional sun disc, cloud layer and
// stars. Presets() are the skies a map can pick at random.
struct SkyMaterial {
  std::string name = "Day";
  SkyKind kind = SkyKind::Gradient;
  Vec3 top{0.20f, 0.42f, 0.78f};
  Vec3 horizon{0.70f, 0.82f, 0.95f};
  Vec3 bottom{0.32f, 0.34f, 0.38f};
  float sunSize = 0.035f;    // radians of the disc; 0 hides it
  Vec3 sunColor{1.0f, 0.95f, 0.85f};
  float clouds = 0;          // 0..1 coverage
  Vec3 cloudColor{1, 1, 1};
  float stars = 0;           // 0..1 density
  float exposure = 1;
  float ambientIntensity = 1;  // how bright the scene's ambient light is under this sky

  static std::vector<std::shared_ptr<SkyMaterial>> Presets();  // Day, Sunset, Night, Overcast, Dawn, Nebula
  static std::shared_ptr<SkyMaterial> Preset(std::string_view name);  // nullptr when unknown
};

enum class FogMode { Linear = 1, Exponential = 2, ExponentialSquared = 3 };

struct RenderSettings {
  static inline Vec3 ambientLight{0.42f, 0.45f, 0.52f};
  static inline bool fog = false;
  static inline FogMode fogMode = FogMode::ExponentialSquared;
  static inline Vec3 fogColor{0.62f, 0.70f, 0.80f};
  static inline float fogDensity = 0.01f;
  static inline float fogStartDistance = 0;
  static inline float fogEndDistance = 300;
  static inline std::shared_ptr<SkyMaterial> skybox;  // null: the default "Day" sky
  static inline float reflectionIntensity = 1;  // kept for map data; not used by this renderer

  // Fog factor (1 = no fog, 0 = all fog) at a distance, as the shader computes it.
  static float FogFactor(float distance);
  static void Reset();
};

// What each named level switches. "Fastest" .. "Fantastic" in that order (0..5).
struct QualityLevel {
  std::string name;
  int antiAliasing = 0;       // MSAA samples: 0, 2, 4, 8
  bool shadows = false;       // shadow map allowed
  int shadowResolution = 1024;
  float shadowDistance = 60;
  int shadowFilter = 0;       // 0 one tap (hard), 1 four filtered taps, 2 nine (softest)
  bool skyDetail = false;     // clouds and stars
  float lodBias = 1;
  // Software-rasteriser friendly shading: lighting per vertex, no specular or
  // shadows, patterns and clouds from mip-mapped textures, a simpler sky.
  bool cheapShading = false;
  float renderScale = 1;      // the 3D view's resolution against the window's (0.25..1)
};

class QualitySettings {
 public:
  static const std::vector<QualityLevel>& levels();
  static std::vector<std::string> names();
  static int GetQualityLevel();
  static void SetQualityLevel(int index, bool applyExpensiveChanges = true);  // clamped
  static bool SetQualityLevel(std::string_view name);  // false when unknown
  static const QualityLevel& current();

  // The player's shadow setting; false turns shadows off whatever the level says.
  static inline bool shadowsEnabled = true;
  // Overrides of the level's anti-aliasing (-1: use the level's).
  static inline int antiAliasingOverride = -1;
  static int antiAliasing();
  // The player's anti-aliasing choice in samples (0, 2, 4, 8; others go to the nearest
  // of those); -1 goes back to the level's own value.
  static void SetAntiAliasing(int samples);
  static bool shadows();
  // The player's render scale (0.25..1; others are clamped), or -1 for the level's.
  static void SetRenderScale(float scale);
  static float renderScale();

 private:
  static inline float renderScaleOverride_ = -1;
};

}  // namespace engine::render
