#pragma once
// The low quality levels' sky, worked out on the CPU: a dome of directions around
// the camera whose colours (gradient, sunset band, sun disc and glow, clouds or
// nebula, fog, exposure) are computed per vertex once whenever the look changes,
// and the stars as points. On a software rasteriser the per-pixel sky cost as
// much as all the map's geometry; the dome needs no per-pixel work at all.
#include <cstdint>
#include <vector>

#include "engine/core/Math.h"
#include "engine/render/RenderSettings.h"

namespace engine::render {

// Everything the dome's colours depend on; a new bake is due when it changes.
struct SkyLook {
  SkyKind kind = SkyKind::Gradient;
  Vec3 top{0}, horizon{0}, bottom{0};
  Vec3 toSun{0, 1, 0};  // unit
  Vec3 sunColor{0};
  float sunSize = 0;
  float clouds = 0;
  Vec3 cloudColor{0};
  float stars = 0;
  float exposure = 1;
  bool detail = false;  // clouds, nebula and stars
  bool fog = false;
  Vec3 fogColor{0};

  static SkyLook Of(const SkyMaterial& sky, Vec3 toSun, bool detail, bool fog, Vec3 fogColor);
  bool operator==(const SkyLook&) const = default;
};

// The tiling value noise of the clouds (256 x 256, red the clouds, green their
// shading, 8 noise units to a tile) with its box-filtered smaller sizes, so a
// vertex can read it at the size of the area it stands for.
class SkyNoise {
 public:
  static constexpr int kSize = 256, kPeriod = 8;
  SkyNoise();
  const std::vector<uint8_t>& texels() const { return levels_[0]; }  // RG pairs, rows from the top
  // Red and green (0..1) at noise coordinates (u, v) in noise units, averaged over
  // about `footprint` noise units.
  Vec2 Sample(float u, float v, float footprint) const;

 private:
  std::vector<std::vector<uint8_t>> levels_;
};

struct SkyVertex {
  Vec3 dir;     // unit direction from the camera
  Vec3 colour;  // what the sky shows there
};

struct SkyDomeMesh {
  std::vector<SkyVertex> vertices;
  std::vector<uint16_t> indices;  // triangles
  std::vector<SkyVertex> sun;     // the sun's disc and tight glow, added on top
  std::vector<uint16_t> sunIndices;
  std::vector<SkyVertex> stars;   // points, added on top of the dome
};

// The sky's colour in a direction with no stars, as the low levels' per-pixel sky
// computes it; `spread` is the angle (radians) the value stands for, which
// softens the clouds where a vertex covers much of them.
Vec3 SkyColour(const SkyLook& look, const SkyNoise& noise, Vec3 dir, float spread);
// The same without the sun's disc and tight glow (`withSunCore` false), and those
// alone as they show through clouds and fog: the two add up to SkyColour.
Vec3 SkyColour(const SkyLook& look, const SkyNoise& noise, Vec3 dir, float spread, bool withSunCore);
Vec3 SunLight(const SkyLook& look, const SkyNoise& noise, Vec3 dir);

// The dome: rings of constant height, closest at the horizon, 64 to a ring; the
// sun's patch: rings around the sun (so the disc is round and the glow smooth)
// out to where the glow has faded.
SkyDomeMesh BuildSkyDome(const SkyLook& look, const SkyNoise& noise);

}  // namespace engine::render
