/*
 * Makes ready-to-use materials and reads hex colours. Grid and Checker start from Colored, so
 * fields they do not set keep the struct's defaults.
 */
#include "engine/render/Material.h"

#include <cctype>

namespace engine::render {

std::shared_ptr<Material> Material::Colored(const Vec4& color, std::string name) {
  auto m = std::make_shared<Material>();
  m->name = std::move(name);
  m->color = color;
  return m;
}

std::shared_ptr<Material> Material::Grid(const Vec4& base, const Vec4& lines, float cell) {
  auto m = Colored(base, "grid");
  m->pattern = Pattern::Grid;
  m->patternColor = lines;
  // Zero, negative and NaN sizes all fail this test and become 1.
  m->patternScale = cell > 0 ? cell : 1;
  return m;
}

std::shared_ptr<Material> Material::Checker(const Vec4& a, const Vec4& b, float tile) {
  auto m = Colored(a, "checker");
  m->pattern = Pattern::Checker;
  m->patternColor = b;
  m->patternScale = tile > 0 ? tile : 1;
  return m;
}

bool ParseHexColor(std::string_view t, Vec4& out) {
  if (!t.empty() && t[0] == '#') t.remove_prefix(1);
  if (t.size() != 6 && t.size() != 8) return false;
  // Alpha starts at 1, so six digits give an opaque colour.
  float c[4] = {1, 1, 1, 1};
  for (size_t i = 0; i < t.size() / 2; ++i) {
    int v = 0;
    for (size_t j = 0; j < 2; ++j) {
      char ch = char(std::tolower(static_cast<unsigned char>(t[i * 2 + j])));
      int d = (ch >= '0' && ch <= '9') ? ch - '0' : (ch >= 'a' && ch <= 'f') ? ch - 'a' + 10 : -1;
      if (d < 0) return false;
      // "80" gives 8 * 16 + 0 = 128, stored below as about 0.502.
      v = v * 16 + d;
    }
    c[i] = float(v) / 255.0f;
  }
  // Written after every digit has parsed, so a failure leaves the caller's colour as it was.
  out = Vec4(c[0], c[1], c[2], c[3]);
  return true;
}

}  // namespace engine::render
