#pragma once
// Surface description for the lit shader: base colour (alpha < 1 or `transparent`
// blends), an optional pattern drawn in world space so speed reads at a glance on
// any size of geometry (grid lines, checker), an optional picture, and emission.
#include <memory>
#include <string>

#include "engine/core/Math.h"
#include "engine/render/Texture.h"

namespace engine::render {

enum class Pattern { None = 0, Grid = 1, Checker = 2 };

struct Material {
  std::string name;
  Vec4 color{1, 1, 1, 1};
  Vec3 emission{0};        // added after lighting, not fogged away entirely
  Pattern pattern = Pattern::None;
  Vec4 patternColor{0, 0, 0, 1};  // line / second tile colour
  float patternScale = 1;         // world units per tile or grid cell
  std::shared_ptr<Texture> texture;  // multiplied with colour, mapped by the mesh uv
  Vec2 tiling{1, 1};
  bool transparent = false;  // also implied by color.a < 1
  bool unlit = false;
  bool doubleSided = false;
  float glossiness = 0.25f;  // 0 matte .. 1 shiny

  bool IsTransparent() const { return transparent || color.a < 0.999f; }

  static std::shared_ptr<Material> Colored(const Vec4& color, std::string name = "color");
  static std::shared_ptr<Material> Grid(const Vec4& base, const Vec4& lines, float cell = 1);
  static std::shared_ptr<Material> Checker(const Vec4& a, const Vec4& b, float tile = 1);
};

// Colour from "#RRGGBB" / "#RRGGBBAA" (also without the "#"); false when malformed.
bool ParseHexColor(std::string_view text, Vec4& out);

}  // namespace engine::render
