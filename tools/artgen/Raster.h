#pragma once
// A tiny anti-aliased rasteriser for generated pictures: shapes are point tests in
// picture units (0..w, 0..h, y down), each pixel takes 4×4 samples, colours blend
// "over" in straight alpha. Deterministic: no platform randomness, no threads.
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/core/Math.h"
#include "engine/resources/Resources.h"

namespace artgen {

using engine::Vec2;
using engine::Vec3;
using engine::Vec4;

struct Rng {
  uint64_t s;
  explicit Rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
  uint64_t Next() {
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  float Float() { return float(Next() >> 40) / float(1 << 24); }  // [0, 1)
  int Int(int lo, int hi) { return lo + int(Next() % uint64_t(hi - lo + 1)); }  // inclusive
};

using Inside = std::function<bool(float x, float y)>;
using Shader = std::function<Vec4(float x, float y)>;

class Canvas {
 public:
  Canvas(int w, int h);
  int width() const { return w_; }
  int height() const { return h_; }
  void Clear(Vec4 c);
  // Paints where `inside` holds, with a constant colour or a per-pixel one.
  void Fill(const Inside& inside, Vec4 color);
  void Fill(const Inside& inside, const Shader& shader);
  // Whole-picture effects.
  void Shade(const std::function<Vec4(Vec4 px, float x, float y)>& f);
  engine::Picture ToPicture() const;

 private:
  int w_, h_;
  std::vector<Vec4> px_;
};

// Shapes (picture units).
Inside Circle(Vec2 c, float r);
Inside Ring(Vec2 c, float r0, float r1);
Inside RoundRect(float x0, float y0, float x1, float y1, float radius);
Inside Polygon(std::vector<Vec2> pts);  // even-odd
Inside Star(Vec2 c, int points, float outer, float inner, float rotationDeg = -90);
Inside Union(Inside a, Inside b);
Inside Minus(Inside a, Inside b);
Inside Intersect(Inside a, Inside b);
Inside Thick(Vec2 a, Vec2 b, float width);  // a stroke with square ends
// Offsets a shape (drop shadows).
Inside Shifted(Inside s, Vec2 by);

Vec4 Rgb(uint32_t hex, float alpha = 1);
Vec4 Mix(Vec4 a, Vec4 b, float t);
Vec4 Lighter(Vec4 c, float amount);  // toward white
Vec4 Darker(Vec4 c, float amount);   // toward black

}  // namespace artgen
