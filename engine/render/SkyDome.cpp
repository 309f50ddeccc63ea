#include "engine/render/SkyDome.h"

#include <algorithm>
#include <cmath>

namespace engine::render {

namespace {

float Smoothstep(float e0, float e1, float x) {
  float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}
Vec3 Mix(Vec3 a, Vec3 b, float t) { return a + (b - a) * t; }

// A small deterministic generator, so the stars stand in the same places every run.
struct Rng {
  uint32_t s;
  float Next() {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return float(s >> 8) / float(1 << 24);
  }
};

}  // namespace

SkyLook SkyLook::Of(const SkyMaterial& sky, Vec3 toSun, bool detail, bool fog, Vec3 fogColor) {
  SkyLook l;
  l.kind = sky.kind;
  l.top = sky.top;
  l.horizon = sky.horizon;
  l.bottom = sky.bottom;
  l.toSun = math::Normalized(toSun);
  l.sunColor = sky.sunColor;
  l.sunSize = sky.sunSize;
  l.clouds = sky.clouds;
  l.cloudColor = sky.cloudColor;
  l.stars = sky.stars;
  l.exposure = sky.exposure;
  l.detail = detail;
  l.fog = fog;
  l.fogColor = fog ? fogColor : Vec3(0);
  return l;
}

// Tiling value noise summed over five octaves, as the full sky computes it per pixel.
SkyNoise::SkyNoise() {
  auto lattice = [](int x, int y, int period) {
    x = ((x % period) + period) % period;
    y = ((y % period) + period) % period;
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + uint32_t(period) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return float((h ^ (h >> 16)) & 0xffffu) / 65535.0f;
  };
  auto noise = [&](float u, float v, int period) {
    int i = int(std::floor(u)), j = int(std::floor(v));
    float fu = u - float(i), fv = v - float(j);
    fu = fu * fu * (3 - 2 * fu);
    fv = fv * fv * (3 - 2 * fv);
    float a = lattice(i, j, period), b = lattice(i + 1, j, period);
    float c = lattice(i, j + 1, period), d = lattice(i + 1, j + 1, period);
    return (a + (b - a) * fu) * (1 - fv) + (c + (d - c) * fu) * fv;
  };
  auto fbm = [&](float u, float v, int period) {
    float sum = 0, amp = 0.5f;
    for (int o = 0; o < 5; ++o, amp *= 0.5f, period *= 2) {
      float s = float(1 << o);
      sum += amp * noise(u * s, v * s, period);
    }
    return sum;
  };
  std::vector<uint8_t> px(size_t(kSize) * kSize * 2);
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      float u = float(x) / kSize * kPeriod, v = float(y) / kSize * kPeriod;
      size_t i = (size_t(y) * kSize + size_t(x)) * 2;
      px[i] = uint8_t(std::lround(std::clamp(fbm(u, v, kPeriod), 0.0f, 1.0f) * 255));
      px[i + 1] = uint8_t(std::lround(std::clamp(fbm(u * 2 + 4, v * 2 + 4, kPeriod * 2), 0.0f, 1.0f) * 255));
    }
  levels_.push_back(std::move(px));
  for (int size = kSize / 2; size >= 1; size /= 2) {
    const auto& up = levels_.back();
    const int upSize = size * 2;
    std::vector<uint8_t> down(size_t(size) * size * 2);
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x)
        for (int c = 0; c < 2; ++c) {
          auto at = [&](int xx, int yy) { return int(up[(size_t(yy) * upSize + size_t(xx)) * 2 + size_t(c)]); };
          int sum = at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) + at(2 * x + 1, 2 * y + 1);
          down[(size_t(y) * size + size_t(x)) * 2 + size_t(c)] = uint8_t((sum + 2) / 4);
        }
    levels_.push_back(std::move(down));
  }
}

Vec2 SkyNoise::Sample(float u, float v, float footprint) const {
  // Texels of the largest size per noise unit: kSize / kPeriod.
  const float texels = std::max(footprint, 0.0f) * float(kSize) / float(kPeriod);
  const int level = std::clamp(int(std::floor(std::log2(std::max(texels, 1.0f)))), 0, int(levels_.size()) - 1);
  const int size = kSize >> level;
  const auto& t = levels_[size_t(level)];
  const float x = u / float(kPeriod) * float(size) - 0.5f, y = v / float(kPeriod) * float(size) - 0.5f;
  const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
  const float fx = x - float(x0), fy = y - float(y0);
  auto at = [&](int xx, int yy, int c) {
    xx = ((xx % size) + size) % size;
    yy = ((yy % size) + size) % size;
    return float(t[(size_t(yy) * size + size_t(xx)) * 2 + size_t(c)]) / 255.0f;
  };
  Vec2 out;
  for (int c = 0; c < 2; ++c) {
    float a = at(x0, y0, c), b = at(x0 + 1, y0, c), d = at(x0, y0 + 1, c), e = at(x0 + 1, y0 + 1, c);
    out[c] = (a + (b - a) * fx) * (1 - fy) + (d + (e - d) * fx) * fy;
  }
  return out;
}

namespace {
// The sun's disc and its tight glow at angle cosine `cs`; the wide glow is part of the sky.
float SunCore(const SkyLook& l, float cs) {
  float disc = Smoothstep(std::cos(l.sunSize), std::cos(l.sunSize * 0.8f), cs);
  float g = std::max(cs, 0.0f), g2 = g * g, g6 = g2 * g2 * g2, g12 = g6 * g6, g24 = g12 * g12, g48 = g24 * g24;
  return disc * 1.6f + g48 * 0.45f;
}
// How much of the sky shows through the clouds in a direction (1: clear).
float CloudGap(const SkyLook& l, const SkyNoise& noise, Vec3 d) {
  if (!l.detail || l.clouds <= 0 || l.kind == SkyKind::Space) return 1;
  const float lift = std::max(d.y, 0.0f) + 0.12f;
  Vec2 nt = noise.Sample(d.x / lift * 0.9f, d.z / lift * 0.9f, 0);
  return 1 - 0.88f * Smoothstep(1 - l.clouds - 0.15f, 1 - l.clouds + 0.35f, nt.x) * Smoothstep(0, 0.18f, d.y);
}
float FogKeep(const SkyLook& l, float y) { return l.fog ? Smoothstep(-0.05f, 0.28f, y) : 1.0f; }
}  // namespace

Vec3 SkyColour(const SkyLook& l, const SkyNoise& noise, Vec3 d, float spread) {
  return SkyColour(l, noise, d, spread, true);
}

Vec3 SunLight(const SkyLook& l, const SkyNoise& noise, Vec3 d) {
  if (l.sunSize <= 0) return Vec3(0);
  return l.sunColor * (SunCore(l, glm::dot(d, l.toSun)) * CloudGap(l, noise, d) * FogKeep(l, d.y) * l.exposure);
}

Vec3 SkyColour(const SkyLook& l, const SkyNoise& noise, Vec3 d, float spread, bool withSunCore) {
  const float y = d.y;
  Vec3 col = y > 0 ? Mix(l.horizon, l.top, std::sqrt(y) * (1.1f - 0.1f * y))
                   : Mix(l.horizon, l.bottom, Smoothstep(0, 0.25f, -y));
  if (l.kind == SkyKind::Sunset) {
    Vec2 h = glm::normalize(Vec2(d.x + 1e-5f, d.z)), s = glm::normalize(Vec2(l.toSun.x + 1e-5f, l.toSun.z));
    float toward = std::max(glm::dot(h, s), 0.0f);
    col += l.sunColor * (0.35f * toward * toward * toward * (1 - Smoothstep(0, 0.45f, std::abs(y))));
  }
  if (l.detail && l.kind == SkyKind::Space) {  // nebula veils
    float n = noise.Sample(d.x * 2.5f + d.y * 1.7f, d.z * 2.5f + d.y * 1.7f, spread * 3.0f).x;
    col += l.cloudColor * (Smoothstep(0.45f, 0.9f, n) * 0.6f);
  }
  if (l.sunSize > 0) {
    float cs = glm::dot(d, l.toSun);
    float g = std::max(cs, 0.0f), g2 = g * g, g6 = g2 * g2 * g2;
    col += l.sunColor * ((withSunCore ? SunCore(l, cs) : 0.0f) + g6 * 0.12f);
  }
  if (l.detail && l.clouds > 0 && l.kind != SkyKind::Space) {
    const float lift = std::max(y, 0.0f) + 0.12f;
    // How far the cloud coordinates move across `spread`: fast near the horizon.
    const float rate = 0.9f * (1 / lift + std::sqrt(d.x * d.x + d.z * d.z) / (lift * lift));
    // Coverage averaged over the area the vertex stands for (3 x 3 samples), so
    // clouds smaller than the dome's cells soften instead of vanishing.
    const float reach = spread * rate, u0 = d.x / lift * 0.9f, v0 = d.z / lift * 0.9f;
    float c = 0, shade = 0;
    for (int i = -1; i <= 1; ++i)
      for (int j = -1; j <= 1; ++j) {
        Vec2 nt = noise.Sample(u0 + float(i) * reach / 3, v0 + float(j) * reach / 3, reach / 3);
        c += Smoothstep(1 - l.clouds - 0.15f, 1 - l.clouds + 0.35f, nt.x) / 9;
        shade += nt.y / 9;
      }
    c *= Smoothstep(0, 0.18f, y);
    col = Mix(col, l.cloudColor * (0.82f + 0.18f * shade), c * 0.88f);
  }
  if (l.fog) col = Mix(l.fogColor, col, Smoothstep(-0.05f, 0.28f, y));
  return col * l.exposure;
}

SkyDomeMesh BuildSkyDome(const SkyLook& l, const SkyNoise& noise) {
  constexpr int kSegments = 64, kSunSegments = 32;
  constexpr float kPi = 3.14159265f;
  SkyDomeMesh m;
  // Rings of a sphere around `pole` at the given angles from it (the pole's own
  // vertex first; the last ring closes on the opposite pole when `closed`).
  auto rings = [](std::vector<SkyVertex>& verts, std::vector<uint16_t>& idx, Vec3 pole, const std::vector<float>& angles,
                  int segments, bool closed, auto colour) {
    const Vec3 u = math::Normalized(glm::cross(pole, std::abs(pole.y) < 0.9f ? Vec3(0, 1, 0) : Vec3(1, 0, 0)));
    const Vec3 v = glm::cross(pole, u);
    const uint16_t first = uint16_t(verts.size());
    verts.push_back({pole, colour(pole, angles.front())});
    for (size_t r = 0; r < angles.size(); ++r) {
      const float t = angles[r], st = std::sin(t), ct = std::cos(t);
      const float along = (r + 1 < angles.size() ? angles[r + 1] : kPi) - t;
      const float spread = std::max(along, st * 2 * kPi / float(segments));
      for (int s = 0; s < segments; ++s) {
        const float phi = 2 * kPi * float(s) / float(segments);
        const Vec3 dir = math::Normalized(pole * ct + (u * std::cos(phi) + v * std::sin(phi)) * st);
        verts.push_back({dir, colour(dir, spread)});
      }
    }
    auto ring = [&](size_t r, int s) { return uint16_t(first + 1 + r * size_t(segments) + size_t(s % segments)); };
    for (int s = 0; s < segments; ++s) idx.insert(idx.end(), {first, ring(0, s), ring(0, s + 1)});
    for (size_t r = 0; r + 1 < angles.size(); ++r)
      for (int s = 0; s < segments; ++s)
        idx.insert(idx.end(), {ring(r, s), ring(r + 1, s), ring(r + 1, s + 1), ring(r, s), ring(r + 1, s + 1), ring(r, s + 1)});
    if (closed) {
      const uint16_t last = uint16_t(verts.size());
      verts.push_back({-pole, colour(-pole, angles.back())});
      for (int s = 0; s < segments; ++s) idx.insert(idx.end(), {ring(angles.size() - 1, s + 1), ring(angles.size() - 1, s), last});
    }
  };
  // The dome: rings of constant height, close together at the horizon where the
  // gradient and the clouds change fastest.
  const float heights[] = {-1.2f, -0.9f, -0.6f, -0.4f, -0.25f, -0.15f, -0.08f, -0.04f, -0.015f, 0.0f, 0.01f, 0.025f,
                           0.05f, 0.08f, 0.12f, 0.17f, 0.23f, 0.3f, 0.38f, 0.47f, 0.57f, 0.68f, 0.8f, 0.93f, 1.07f, 1.22f,
                           1.38f};
  std::vector<float> fromTop;
  for (auto it = std::rbegin(heights); it != std::rend(heights); ++it) fromTop.push_back(kPi / 2 - *it);
  rings(m.vertices, m.indices, Vec3(0, 1, 0), fromTop, kSegments, true,
        [&](Vec3 d, float spread) { return SkyColour(l, noise, d, spread, false); });
  // The sun's disc and tight glow, added on top: rings around the sun, its two
  // edges first, out to where the glow has faded.
  if (l.sunSize > 0) {
    std::vector<float> around;
    float a = l.sunSize;
    around.push_back(a * 0.8f);
    around.push_back(a);
    while (a < 0.42f) around.push_back(a = std::min(a * 1.3f, a + 0.05f));
    rings(m.sun, m.sunIndices, l.toSun, around, kSunSegments, false,
          [&](Vec3 d, float) { return SunLight(l, noise, d); });
    for (auto& v : m.sun)  // the outer ring adds nothing, so the patch has no edge
      if (glm::dot(v.dir, l.toSun) <= std::cos(around.back()) + 1e-4f) v.colour = Vec3(0);
  }

  if (l.detail && l.stars > 0) {
    // As many as the per-pixel sky lights: 0.4 % of the cells 1/260 rad wide that
    // the upper half of the sphere passes through, at the stars' density.
    const int count = int(std::lround(637000.0f * 0.004f * std::min(l.stars, 1.0f)));
    Rng rng{0x9e3779b9u};
    for (int k = 0; k < count; ++k) {
      const float y = rng.Next(), phi = 2 * kPi * rng.Next(), bright = 0.5f + 0.5f * rng.Next();
      const float r = std::sqrt(std::max(0.0f, 1 - y * y));
      const Vec3 dir(r * std::cos(phi), y, r * std::sin(phi));
      // Added to what the sky shows there: dimmed near the horizon, under clouds and in fog.
      float k2 = bright * Smoothstep(0, 0.2f, y) * l.exposure;
      if (l.clouds > 0 && l.kind != SkyKind::Space) {
        const float lift = y + 0.12f;
        Vec2 nt = noise.Sample(dir.x / lift * 0.9f, dir.z / lift * 0.9f, 0);
        k2 *= 1 - 0.88f * Smoothstep(1 - l.clouds - 0.15f, 1 - l.clouds + 0.35f, nt.x) * Smoothstep(0, 0.18f, y);
      }
      if (l.fog) k2 *= Smoothstep(-0.05f, 0.28f, y);
      if (k2 > 0.01f) m.stars.push_back({dir, Vec3(k2)});
    }
  }
  return m;
}

}  // namespace engine::render
