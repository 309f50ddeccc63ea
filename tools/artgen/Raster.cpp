/*
 * Rasterises 2D shapes into a float RGBA buffer and converts it to an 8-bit picture. A shape is a
 * function that tells whether a point lies inside, so combining or shifting shapes only wraps
 * functions, and no pixel is touched until Fill walks the canvas. Each Fill composites over the
 * buffer, which makes call order the layer order. ToPicture reads the result without changing it.
 */
#include "tools/artgen/Raster.h"

#include <algorithm>
#include <cmath>

namespace artgen {

Canvas::Canvas(int w, int h) : w_(w), h_(h), px_(size_t(w) * size_t(h), Vec4(0)) {}

void Canvas::Clear(Vec4 c) { std::fill(px_.begin(), px_.end(), c); }

void Canvas::Fill(const Inside& inside, Vec4 color) {
  Fill(inside, [color](float, float) { return color; });
}

// Tests 16 points per pixel for smooth edges but asks the shader for one colour, at the pixel
// centre. Eight hits with a shader alpha of 0.5 give a = 0.25.
void Canvas::Fill(const Inside& inside, const Shader& shader) {
  constexpr int kS = 4;
  for (int y = 0; y < h_; ++y)
    for (int x = 0; x < w_; ++x) {
      int hits = 0;
      for (int sy = 0; sy < kS; ++sy)
        for (int sx = 0; sx < kS; ++sx)
          hits += inside(float(x) + (float(sx) + 0.5f) / kS, float(y) + (float(sy) + 0.5f) / kS);
      if (!hits) continue;
      float cover = float(hits) / float(kS * kS);
      Vec4 src = shader(float(x) + 0.5f, float(y) + 0.5f);
      float a = src.a * cover;
      Vec4& dst = px_[size_t(y) * size_t(w_) + size_t(x)];
      float outA = a + dst.a * (1 - a);
      if (outA <= 0) continue;
      // Colours are stored unpremultiplied, hence the division by outA; the test above keeps it
      // from dividing by zero.
      Vec3 rgb = (Vec3(src) * a + Vec3(dst) * dst.a * (1 - a)) / outA;
      dst = Vec4(rgb, outA);
    }
}

void Canvas::Shade(const std::function<Vec4(Vec4, float, float)>& f) {
  for (int y = 0; y < h_; ++y)
    for (int x = 0; x < w_; ++x) {
      Vec4& p = px_[size_t(y) * size_t(w_) + size_t(x)];
      p = f(p, float(x) + 0.5f, float(y) + 0.5f);
    }
}

engine::Picture Canvas::ToPicture() const {
  engine::Picture p;
  p.width = w_;
  p.height = h_;
  p.channels = 4;
  p.pixels.resize(px_.size() * 4);
  for (size_t i = 0; i < px_.size(); ++i)
    for (int k = 0; k < 4; ++k)
      p.pixels[i * 4 + size_t(k)] = uint8_t(std::lround(std::clamp(px_[i][k], 0.0f, 1.0f) * 255.0f));
  return p;
}

Inside Circle(Vec2 c, float r) {
  return [=](float x, float y) { return (x - c.x) * (x - c.x) + (y - c.y) * (y - c.y) <= r * r; };
}

Inside Ring(Vec2 c, float r0, float r1) {
  return [=](float x, float y) {
    float d = (x - c.x) * (x - c.x) + (y - c.y) * (y - c.y);
    return d >= r0 * r0 && d <= r1 * r1;
  };
}

Inside RoundRect(float x0, float y0, float x1, float y1, float r) {
  return [=](float x, float y) {
    if (x < x0 || x > x1 || y < y0 || y > y1) return false;
    // Finds the nearest point of the rectangle shrunk by r. r must not exceed half the shorter
    // side, or clamp gets crossed limits.
    float cx = std::clamp(x, x0 + r, x1 - r), cy = std::clamp(y, y0 + r, y1 - r);
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
  };
}

Inside Polygon(std::vector<Vec2> pts) {
  float minx = 1e9f, miny = 1e9f, maxx = -1e9f, maxy = -1e9f;
  for (auto& p : pts) {
    minx = std::min(minx, p.x);
    maxx = std::max(maxx, p.x);
    miny = std::min(miny, p.y);
    maxy = std::max(maxy, p.y);
  }
  return [pts = std::move(pts), minx, miny, maxx, maxy](float x, float y) {
    // Also rejects every point for an empty list, whose bounds stay inverted, before size() - 1
    // can wrap.
    if (x < minx || x > maxx || y < miny || y > maxy) return false;
    bool in = false;
    for (size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
      const Vec2 &a = pts[i], &b = pts[j];
      // Even-odd crossing test, so concave outlines work. The strict comparison on one side skips
      // horizontal edges, which avoids a zero divisor, and counts a shared corner once.
      if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) in = !in;
    }
    return in;
  };
}

Inside Star(Vec2 c, int n, float outer, float inner, float rot) {
  std::vector<Vec2> pts;
  for (int i = 0; i < n * 2; ++i) {
    float a = (rot + 180.0f * float(i) / float(n)) * engine::kDeg2Rad;
    float r = (i % 2) ? inner : outer;
    pts.push_back({c.x + std::cos(a) * r, c.y + std::sin(a) * r});
  }
  return Polygon(std::move(pts));
}

Inside Union(Inside a, Inside b) {
  return [=](float x, float y) { return a(x, y) || b(x, y); };
}
Inside Minus(Inside a, Inside b) {
  return [=](float x, float y) { return a(x, y) && !b(x, y); };
}
Inside Intersect(Inside a, Inside b) {
  return [=](float x, float y) { return a(x, y) && b(x, y); };
}

Inside Thick(Vec2 a, Vec2 b, float w) {
  Vec2 d = b - a;
  float len = std::sqrt(d.x * d.x + d.y * d.y);
  // Coinciding ends have no direction, so the result is an empty shape.
  if (len <= 0) return [](float, float) { return false; };
  Vec2 n(-d.y / len * w * 0.5f, d.x / len * w * 0.5f);
  return Polygon({a + n, b + n, b - n, a - n});
}

Inside Shifted(Inside s, Vec2 by) {
  // Moving a shape by an offset means testing the point moved back by it.
  return [=](float x, float y) { return s(x - by.x, y - by.y); };
}

Vec4 Rgb(uint32_t hex, float alpha) {
  return Vec4(float((hex >> 16) & 255) / 255.0f, float((hex >> 8) & 255) / 255.0f, float(hex & 255) / 255.0f, alpha);
}
Vec4 Mix(Vec4 a, Vec4 b, float t) { return a + (b - a) * t; }
Vec4 Lighter(Vec4 c, float t) { return Vec4(Vec3(c) + (Vec3(1) - Vec3(c)) * t, c.a); }
Vec4 Darker(Vec4 c, float t) { return Vec4(Vec3(c) * (1 - t), c.a); }

}  // namespace artgen
