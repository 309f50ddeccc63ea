// Generated pictures: rank badges, flags, avatars, item silhouettes, cases, wheel.
#include <algorithm>
#include <cmath>

#include "tools/artgen/ArtGen.h"
#include "tools/artgen/Raster.h"

namespace artgen {
namespace {

using engine::kDeg2Rad;
using engine::kPi;

// Vertical metal gradient with a soft diagonal sheen.
Shader Metal(Vec4 light, Vec4 dark, float h) {
  return [=](float x, float y) {
    // t runs over canvas y, not over the shape's own height, so callers pass the canvas size as h
    // and all parts of one picture share one light. On a 128 canvas a part spanning y 52 to 104
    // uses only t from about 0.41 to 0.81.
    float t = std::clamp(y / h, 0.0f, 1.0f);
    Vec4 c = Mix(light, dark, t);
    // A Gaussian bump across the line x + 0.6y = 0.55h, adding at most 0.25 toward white. With h =
    // 128 the bright line crosses the top edge at x = 70.4 and has moved left to x = 32 at y = 64.
    float sheen = std::exp(-std::pow((x + y * 0.6f - h * 0.55f) / (h * 0.12f), 2.0f)) * 0.25f;
    return Lighter(c, sheen);
  };
}

// Moves each point along its line from c by the factor s. The shield corner {30, 16} scaled by
// 0.88 about {64, 62} lands near {34.1, 21.5}, which is what leaves a dark rim around the badge's
// inner plate.
std::vector<Vec2> Scaled(const std::vector<Vec2>& pts, Vec2 c, float s) {
  std::vector<Vec2> out;
  for (auto p : pts) out.push_back(c + (p - c) * s);
  return out;
}

// Works on its own copy, so the caller's outline is untouched. Because y grows downward, a
// positive angle turns clockwise on screen: -35 degrees about {64, 64} lifts a tip at {120, 64} to
// about {109.9, 31.9}.
std::vector<Vec2> Rotated(std::vector<Vec2> pts, Vec2 c, float deg) {
  float a = deg * kDeg2Rad, ca = std::cos(a), sa = std::sin(a);
  for (auto& p : pts) {
    Vec2 d = p - c;
    p = c + Vec2(d.x * ca - d.y * sa, d.x * sa + d.y * ca);
  }
  return pts;
}

// Paints a shape with a drop shadow and a thin darker outline.
void Emblem(Canvas& cv, const Inside& s, Vec4 color, Vec4 shadow, float off = 2.0f) {
  // The shadow has to go first, since Fill composites over what is already there and the reverse
  // order would darken the shape itself.
  cv.Fill(Shifted(s, {0, off}), shadow);
  cv.Fill(s, color);
}

// A V that points down: the middle sits depth below the ends, and thick is measured vertically.
// The whole mark therefore spans depth + thick, 22 pixels for the 14 and 8 used on the badges.
Inside Chevron(float cx, float y, float halfW, float depth, float thick) {
  return Polygon({{cx - halfW, y}, {cx, y + depth}, {cx + halfW, y}, {cx + halfW, y + thick}, {cx, y + depth + thick},
                  {cx - halfW, y + thick}});
}

// Recipe for one badge: three 0xRRGGBB colours, how many chevrons and small stars to stack, and
// which optional layers to paint.
struct Tier {
  uint32_t light, dark, emblem;
  int chevrons, stars;
  bool wings, laurel, rays, bigStar;
};

// The row number is the rank index that RankPicture looks up, so inserting or moving a row changes
// the badge of every rank after it.
const Tier kTiers[kRankCount] = {
  {0x9AA3AD, 0x4A525C, 0xE8ECEF, 0, 0, false, false, false, false},   // 0 no rank
  {0xE4E9EE, 0x7D8894, 0xFFFFFF, 1, 0, false, false, false, false},   // Silver I
  {0xE4E9EE, 0x7D8894, 0xFFFFFF, 2, 0, false, false, false, false},
  {0xE4E9EE, 0x7D8894, 0xFFFFFF, 3, 0, false, false, false, false},
  {0xE4E9EE, 0x7D8894, 0xFFFFFF, 4, 0, false, false, false, false},   // Silver IV
  {0xE4E9EE, 0x6F7A86, 0xFFFFFF, 1, 1, false, false, false, false},   // Silver Skarver
  {0xE4E9EE, 0x6F7A86, 0xFFE9A8, 2, 1, false, true, false, false},    // Silver Skarver Master
  {0xFFE08A, 0xB07A12, 0xFFFFFF, 1, 0, false, false, false, false},   // Gold Skarver I
  {0xFFE08A, 0xB07A12, 0xFFFFFF, 2, 0, false, false, false, false},
  {0xFFE08A, 0xB07A12, 0xFFFFFF, 3, 0, false, false, false, false},
  {0xFFE08A, 0xA06A08, 0xFFFFFF, 2, 1, false, true, false, false},    // Gold Skarver Master
  {0x8FD0FF, 0x1F5FA8, 0xFFFFFF, 0, 1, false, false, false, false},   // Master Skarver 1
  {0x8FD0FF, 0x1F5FA8, 0xFFFFFF, 0, 2, false, false, false, false},
  {0x8FD0FF, 0x1A4E8E, 0xFFE08A, 0, 3, false, true, false, false},    // Elite
  {0xCDB0FF, 0x5A2EA6, 0xFFE08A, 2, 0, false, true, false, true},     // Distinguished
  {0xFFB08A, 0xB2341A, 0xFFF1C2, 0, 1, true, false, false, true},     // Legendary Skarver
  {0xFFB08A, 0xA02A14, 0xFFF1C2, 0, 2, true, false, false, true},
  {0xFF8FA3, 0x8E1032, 0xFFE08A, 1, 1, true, true, false, true},      // Supreme
  {0x5A5A72, 0x16161F, 0xFFD34D, 0, 3, true, true, true, true},       // The Skarvane
};

}  // namespace

// Paints back to front: rays, wings, shield, laurel, chevrons, big star, small stars. Each Fill
// covers the earlier ones, so the order of the blocks decides what is hidden. An index outside the
// table is clamped to its first or last row.
engine::Picture RankPicture(int index) {
  index = std::clamp(index, 0, kRankCount - 1);
  const Tier& t = kTiers[index];
  Canvas cv(128, 128);
  Vec2 c(64, 62);
  Vec4 light = Rgb(t.light), dark = Rgb(t.dark), em = Rgb(t.emblem), shadow = Rgb(0x000000, 0.35f);
  if (t.rays)
    for (int i = 0; i < 16; ++i) {
      float a = float(i) * 22.5f * kDeg2Rad;
      Vec2 d(std::cos(a), std::sin(a)), n(-d.y, d.x);
      // Each ray widens from 6 pixels at the centre to 18 at radius 62. Sixteen of them are about
      // 24 pixels apart at that radius, so gaps stay visible between them, and the shield later
      // hides the spot where they meet.
      cv.Fill(Polygon({c + n * 3.0f, c + d * 62.0f + n * 9.0f, c + d * 62.0f - n * 9.0f, c - n * 3.0f}),
              Rgb(0xFFD34D, 0.55f));
    }
  if (t.wings)
    for (float side : {-1.0f, 1.0f})
      for (int f = 0; f < 3; ++f) {
        // Lower feathers are shorter, 40, 32 and 24 pixels, and blend further toward the dark
        // colour. Their roots at 64 ± 26 to 28 lie inside the shield's sides at x 30 and 98, so
        // the shield painted later hides the joints.
        float y = 34.0f + float(f) * 14.0f, len = 40.0f - float(f) * 8.0f;
        std::vector<Vec2> feather = {{64 + side * 28, y}, {64 + side * (28 + len), y - 10 + float(f) * 3},
                                     {64 + side * (26 + len * 0.8f), y + 12}, {64 + side * 26, y + 16}};
        cv.Fill(Polygon(feather), Mix(em, dark, 0.25f + 0.15f * float(f)));
      }
  std::vector<Vec2> shield = {{30, 16}, {64, 8}, {98, 16}, {98, 66}, {64, 118}, {30, 66}};
  // Row 0 gets a ring with a bar instead of a shield and leaves early, before the shield layers
  // and emblem layout.
  if (index == 0) {
    cv.Fill(Ring(c, 34, 44), Mix(light, dark, 0.4f));
    cv.Fill(RoundRect(44, 57, 84, 67, 5), em);
    return cv.ToPicture();
  }
  cv.Fill(Shifted(Polygon(shield), {0, 3}), shadow);
  // The full-size dark shield is seen only as a rim, because the next fill covers all but its
  // outer 12 percent with the metal plate.
  cv.Fill(Polygon(shield), dark);
  cv.Fill(Polygon(Scaled(shield, c, 0.88f)), Metal(light, Mix(light, dark, 0.65f), 128));
  if (t.laurel)
    for (float side : {-1.0f, 1.0f})
      for (int k = 0; k < 6; ++k) {
        // The angle runs from 200 down to 90 degrees, from the lower flank up to the top. sin is
        // subtracted because y grows downward. For k = 5 both sides land on {64, 34}, so the two
        // branches close at the top.
        float a = (200.0f - float(k) * 22.0f) * kDeg2Rad;
        Vec2 p(64 + side * std::cos(a) * 36.0f, 70 - std::sin(a) * 36.0f);
        cv.Fill(Circle(p, 5.0f), Rgb(0x3E8E41));
        cv.Fill(Circle(p + Vec2(-side * 1.5f, -1.5f), 2.5f), Rgb(0x7CC47F));
      }
  // Small stars sit above the chevrons at y 36, so the chevron stack starts lower when there are
  // any.
  float top = t.stars ? 58.0f : 40.0f;
  float spacing = 14.0f;
  // Distance from the first chevron to the last. A taller stack gets less of the 44 pixel slack
  // above it: one chevron starts at 40 + 44 * 0.35 = 55.4, four start at 40 + 2 * 0.35 = 40.7 and
  // end near y 105.
  float total = float(t.chevrons - 1) * spacing;
  if (t.bigStar && !t.chevrons) top = 0;
  for (int k = 0; k < t.chevrons; ++k) {
    float y = (t.bigStar ? 70.0f : top + (44.0f - total) * 0.35f) + float(k) * spacing;
    Emblem(cv, Chevron(64, y, 26, 14, 8), em, shadow);
  }
  if (t.bigStar) {
    // The big star moves up from 58 to 46 when chevrons need the space from y 70 down.
    Emblem(cv, Star({64, t.chevrons ? 46.0f : 58.0f}, 5, 24, 10), em, shadow);
  }
  if (t.stars) {
    // The small stars take whatever place is left: under the big star, above the chevrons, or
    // alone in the middle. Alone they shrink as their number grows, radius 12.5 for one and 9.5
    // for three, so that the row stays within the shield.
    float y = t.bigStar ? 94.0f : (t.chevrons ? 36.0f : 56.0f);
    float r = t.bigStar ? 7.0f : (t.chevrons ? 9.0f : 14.0f - float(t.stars) * 1.5f);
    float step = r * 2.4f;
    for (int k = 0; k < t.stars; ++k) {
      // Centres the row on x = 64. Three lone stars have radius 9.5 and step 22.8, giving x =
      // 41.2, 64 and 86.8.
      float x = 64 + (float(k) - float(t.stars - 1) * 0.5f) * step;
      Emblem(cv, Star({x, y}, 5, r, r * 0.42f), em, shadow, 1.5f);
    }
  }
  return cv.ToPicture();
}

// ---------------------------------------------------------------- flags

namespace {
const uint32_t kFlagColors[] = {0xC8102E, 0xFFFFFF, 0x0033A0, 0x009A44, 0xFFCD00, 0x000000,
                                0xFF8200, 0x75AADB, 0x6D2E46, 0x00843D, 0xE4002B, 0x002868};
// Draws colours without repeats by trying again until the index is not in used. The list must
// outlive the calls for one flag, and must hold fewer than all 12 colours on entry, or the loop
// cannot end.
Vec4 FlagColor(Rng& r, std::vector<int>& used) {
  for (;;) {
    int i = r.Int(0, int(std::size(kFlagColors)) - 1);
    if (std::find(used.begin(), used.end(), i) != used.end()) continue;
    used.push_back(i);
    return Rgb(kFlagColors[i]);
  }
}
}  // namespace

// The index alone decides the flag: it seeds the colour draws, and its remainder by 12 picks the
// layout. Indices 5 and 17 thus share a layout but draw colours from different seeds.
engine::Picture FlagPicture(int index) {
  Rng r(uint64_t(index) + 1000);
  const float W = 96, H = 64;
  Canvas cv(96, 64);
  std::vector<int> used;
  // Three separate initialisers, so the draws happen in the order a, b, c. Reordering them, or
  // drawing from r before this line, would recolour the existing flags.
  Vec4 a = FlagColor(r, used), b = FlagColor(r, used), c = FlagColor(r, used);
  auto rect = [](float x0, float y0, float x1, float y1) { return RoundRect(x0, y0, x1, y1, 0); };
  // Remainder 11 has no case of its own and falls to the quartered default, as does a negative
  // remainder from a negative index.
  int pattern = index % 12;
  switch (pattern) {
    case 0:  // horizontal triband
      cv.Fill(rect(0, 0, W, H / 3), a), cv.Fill(rect(0, H / 3, W, 2 * H / 3), b), cv.Fill(rect(0, 2 * H / 3, W, H), c);
      break;
    case 1:  // vertical triband
      cv.Fill(rect(0, 0, W / 3, H), a), cv.Fill(rect(W / 3, 0, 2 * W / 3, H), b), cv.Fill(rect(2 * W / 3, 0, W, H), c);
      break;
    case 2:  // bicolour with a disc
      cv.Fill(rect(0, 0, W, H / 2), a), cv.Fill(rect(0, H / 2, W, H), b), cv.Fill(Circle({W / 2, H / 2}, 14), c);
      break;
    case 3:  // nordic cross
      cv.Fill(rect(0, 0, W, H), a);
      // Both wide bars go down before the narrow ones. Painting one finished bar after the other
      // would let the second bar's b edge cut through the c core of the first.
      cv.Fill(rect(26, 0, 40, H), b), cv.Fill(rect(0, 25, W, 39), b);
      cv.Fill(rect(30, 0, 36, H), c), cv.Fill(rect(0, 29, W, 35), c);
      break;
    case 4:  // saltire
      cv.Fill(rect(0, 0, W, H), a);
      cv.Fill(Thick({0, 0}, {W, H}, 12), b), cv.Fill(Thick({W, 0}, {0, H}, 12), b);
      break;
    case 5: {  // stripes with a canton of stars
      // Always an odd number of stripes, so the first and the last both have colour a.
      int n = 5 + 2 * r.Int(0, 3);
      for (int k = 0; k < n; ++k) cv.Fill(rect(0, H * float(k) / float(n), W, H * float(k + 1) / float(n)), k % 2 ? b : a);
      cv.Fill(rect(0, 0, 40, H * 4 / 7.0f), c);
      for (int k = 0; k < 6; ++k)
        cv.Fill(Star({8.0f + float(k % 3) * 12.0f, 9.0f + float(k / 3) * 16.0f}, 5, 4.5f, 1.9f), Rgb(0xFFFFFF));
      break;
    }
    case 6:  // hoist triangle
      cv.Fill(rect(0, 0, W, H / 2), a), cv.Fill(rect(0, H / 2, W, H), b);
      cv.Fill(Polygon({{0, 0}, {40, H / 2}, {0, H}}), c);
      cv.Fill(Star({13, H / 2}, 5, 7, 3), Rgb(0xFFFFFF));
      break;
    case 7:  // diagonal split
      cv.Fill(Polygon({{0, 0}, {W, 0}, {0, H}}), a), cv.Fill(Polygon({{W, 0}, {W, H}, {0, H}}), b);
      // The band runs 4 pixels past both corners, since Thick ends are cut square and would
      // otherwise leave the corners uncovered.
      cv.Fill(Thick({W + 4, -4}, {-4, H + 4}, 10), c);
      break;
    case 8:  // crescent and star
      cv.Fill(rect(0, 0, W, H), a);
      // The cut-out circle reaches x = 56 while the outer one ends at 54, so the crescent is open
      // on the right and 8 pixels thick on the left.
      cv.Fill(Minus(Circle({38, 32}, 16), Circle({43, 32}, 13)), Rgb(0xFFFFFF));
      // With the start angle at -72 degrees and points 72 degrees apart, one point lies at 0 and
      // faces right, away from the crescent.
      cv.Fill(Star({60, 32}, 5, 7, 2.8f, -90 + 18), Rgb(0xFFFFFF));
      break;
    case 9:  // centred cross (square-ish)
      cv.Fill(rect(0, 0, W, H), a);
      cv.Fill(rect(W / 2 - 7, 10, W / 2 + 7, H - 10), b), cv.Fill(rect(W / 2 - 24, H / 2 - 7, W / 2 + 24, H / 2 + 7), b);
      break;
    case 10:  // band with a big star
      cv.Fill(rect(0, 0, W, H), a);
      cv.Fill(rect(0, H / 2 - 12, W, H / 2 + 12), b);
      // The star's radius of 15 exceeds the band's half height of 12, so its tips stand out over
      // the field.
      cv.Fill(Star({W / 2, H / 2}, 5, 15, 6), c);
      break;
    default:  // quartered
      cv.Fill(rect(0, 0, W / 2, H / 2), a), cv.Fill(rect(W / 2, 0, W, H / 2), b);
      cv.Fill(rect(0, H / 2, W / 2, H), b), cv.Fill(rect(W / 2, H / 2, W, H), a);
      cv.Fill(Circle({W / 2, H / 2}, 10), c);
      break;
  }
  // Cloth shading and a thin frame.
  cv.Shade([&](Vec4 p, float x, float y) {
    float wave = 1.0f + 0.07f * std::sin(x * 0.11f + y * 0.04f) - 0.04f * (y / H);
    // Alpha is forced to 1 to close seams between bands. Where a triband edge falls at y = 21.33,
    // coverages of 1/4 and 3/4 composite to only 0.8125 alpha. Brightness may pass 1 here;
    // ToPicture clamps it.
    Vec4 o(Vec3(p) * wave, 1);
    // Coordinates are pixel centres, so x < 1 matches only column 0, at 0.5, and the frame is one
    // pixel wide.
    if (x < 1 || y < 1 || x > W - 1 || y > H - 1) o = Darker(o, 0.35f);
    return o;
  });
  return cv.ToPicture();
}

engine::Picture EmptyFlagPicture() {
  Canvas cv(96, 64);
  cv.Fill(RoundRect(1, 1, 95, 63, 6), Rgb(0x3A3F47, 0.55f));
  // Cutting the smaller rectangle out of the larger leaves a border 3 pixels wide, and the
  // translucent plate below shows through the hole.
  cv.Fill(Minus(RoundRect(1, 1, 95, 63, 6), RoundRect(4, 4, 92, 60, 4)), Rgb(0x8A929C, 0.8f));
  cv.Fill(Thick({34, 22}, {62, 42}, 5), Rgb(0x8A929C));
  cv.Fill(Thick({62, 22}, {34, 42}, 5), Rgb(0x8A929C));
  return cv.ToPicture();
}

// ---------------------------------------------------------------- avatars

namespace {
// Takes hue in turns, so callers may add offsets freely: only the fraction counts, but h must not
// be negative. Hue 1.2 becomes 0.2 * 6 = 1.2, sector 1 with f = 0.2; with s 0.65 and v 0.95 that
// gives about {0.83, 0.95, 0.33}.
Vec4 Hsv(float h, float s, float v) {
  h = std::fmod(h, 1.0f) * 6;
  int i = int(h);
  float f = h - float(i), p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
  Vec3 c = i == 0 ? Vec3(v, t, p) : i == 1 ? Vec3(q, v, p) : i == 2 ? Vec3(p, v, t) : i == 3 ? Vec3(p, q, v)
         : i == 4 ? Vec3(t, p, v) : Vec3(v, p, q);
  return Vec4(c, 1);
}
}  // namespace

engine::Picture AvatarPicture(int index) {
  Canvas cv(128, 128);
  // Zero and below get the neutral head and shoulders. The shoulders are a circle centred near the
  // bottom edge, intersected with the plate so they do not spill over its rounded corners.
  if (index <= 0) {
    cv.Fill(RoundRect(0, 0, 128, 128, 24), Metal(Rgb(0x59626E), Rgb(0x2E343C), 128));
    cv.Fill(Circle({64, 50}, 22), Rgb(0xC9D1D9));
    cv.Fill(Intersect(Circle({64, 124}, 44), RoundRect(0, 0, 128, 128, 24)), Rgb(0xC9D1D9));
    return cv.ToPicture();
  }
  Rng r(uint64_t(index) * 7919);
  // Stepping the hue by the golden ratio's fraction keeps neighbouring indices far apart in
  // colour: index 1 gives 0.618 and index 2 gives 0.236. The background takes the opposite hue,
  // darker and less saturated.
  float hue = float(index) * 0.61803398f;
  Vec4 fg = Hsv(hue, 0.65f, 0.95f), bg = Hsv(hue + 0.5f, 0.35f, 0.28f);
  cv.Fill(RoundRect(0, 0, 128, 128, 24), Metal(Lighter(bg, 0.15f), Darker(bg, 0.2f), 128));
  bool cells[5][5] = {};
  int on = 0;
  // Redraws the whole pattern until at least 7 of the 15 independent cells are set, so that no
  // avatar is nearly empty. The generator keeps advancing, so each try differs from the last.
  while (on < 7) {
    on = 0;
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 3; ++x) {
        // Only columns 0 to 2 are drawn at random; 4 - x mirrors them, and column 2 maps to
        // itself. on counts the drawn half only.
        cells[y][x] = cells[y][4 - x] = r.Float() < 0.5f;
        on += cells[y][x];
      }
  }
  // The 90 pixel grid is centred, so it starts at 19, and each tile is 14 pixels wide after the
  // gap on both sides. The 4 pixels between tiles also leave room for the shadow, which drops by
  // 2.
  const float cell = 18, gap = 2, x0 = (128 - 5 * cell) / 2;
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x)
      if (cells[y][x]) {
        float px = x0 + float(x) * cell, py = x0 + float(y) * cell;
        cv.Fill(RoundRect(px + gap, py + gap + 2, px + cell - gap, py + cell - gap + 2, 4), Rgb(0x000000, 0.3f));
        cv.Fill(RoundRect(px + gap, py + gap, px + cell - gap, py + cell - gap, 4),
                Metal(Lighter(fg, 0.25f), Darker(fg, 0.15f), 128));
      }
  return cv.ToPicture();
}

// ---------------------------------------------------------------- items

namespace {

// a is the light end of the metal gradient, and also the glow colour of the knife; b is the dark
// end.
struct Skin { uint32_t a, b; };
const Skin kSkins[kKnifeSkins] = {
  {0xE8EDF2, 0x8893A0},  // steel
  {0xFF6A3D, 0x8E1A0E},  // crimson
  {0x5CE1E6, 0x1E5F99},  // frost
  {0xFFD34D, 0xA8641A},  // gold
  {0xB388FF, 0x3C1E8A},  // amethyst
};

// Soft halo whose alpha falls with the square of the distance to the edge: 0.45 at the centre,
// about 0.11 halfway, 0 at radius 60. It is painted first so that the item covers it.
void Glow(Canvas& cv, Vec4 color) {
  cv.Fill(Circle({64, 64}, 60), [=](float x, float y) {
    float d = std::sqrt((x - 64) * (x - 64) + (y - 64) * (y - 64)) / 60.0f;
    return Vec4(Vec3(color), 0.45f * (1 - d) * (1 - d));
  });
}

// Takes an outline laid out horizontally and tilts it about the canvas centre. The shadow offset
// and the gradient are applied after the turn, so light and shadow keep their direction whatever
// the angle.
void Silhouette(Canvas& cv, const std::vector<Vec2>& local, Vec4 top, Vec4 bottom, float angle = -35) {
  auto pts = Rotated(local, {64, 64}, angle);
  cv.Fill(Shifted(Polygon(pts), {2, 3}), Rgb(0x000000, 0.35f));
  cv.Fill(Polygon(pts), Metal(top, bottom, 128));
}


}  // namespace

// The index counts through all models in one skin, then starts again with the next skin, and
// repeats after models times skins. Cases fill blade and handle for the shared painting below, and
// paint directly what must lie beneath them.
engine::Picture KnifePicture(int index) {
  index = std::max(0, index);
  int model = index % kKnifeModels, skin = (index / kKnifeModels) % kKnifeSkins;
  Vec4 a = Rgb(kSkins[skin].a), b = Rgb(kSkins[skin].b);
  Vec4 handleTop = Rgb(0x4A3B32), handleBottom = Rgb(0x1E1813);
  Canvas cv(128, 128);
  Glow(cv, a);
  std::vector<Vec2> blade, handle;
  switch (model) {
    case 0:  // bayonet
      blade = {{52, 58}, {112, 60}, {120, 64}, {112, 68}, {52, 70}};
      handle = {{14, 59}, {46, 58}, {46, 70}, {14, 69}};
      // The guard goes down before handle and blade, which are painted after the switch.
      Silhouette(cv, {{44, 50}, {52, 50}, {52, 78}, {44, 78}}, Rgb(0x9AA3AD), Rgb(0x4A525C));
      break;
    case 1: {  // karambit: a claw
      // Outer edge: an arc of radius 44 about {70, 86}, from 200 down to 50 degrees.
      for (int k = 0; k <= 12; ++k) {
        float t = float(k) / 12.0f, ang = (200 - t * 150) * kDeg2Rad;
        blade.push_back({70 + std::cos(ang) * 44, 86 - std::sin(ang) * 44});
      }
      // The way back runs from k = 12 to 0 so that the outline closes without crossing itself. Its
      // radius is 42 at both ends and 28 in the middle, which makes the claw 2 pixels thick at the
      // tips and 16 at its widest.
      for (int k = 12; k >= 0; --k) {
        float t = float(k) / 12.0f, ang = (200 - t * 150) * kDeg2Rad, rr = 44 - 14 * std::sin(t * kPi) - 2;
        blade.push_back({70 + std::cos(ang) * rr, 86 - std::sin(ang) * rr});
      }
      handle = {{18, 84}, {40, 76}, {44, 90}, {22, 98}};
      cv.Fill(Ring({24, 98}, 6, 10), Metal(a, b, 128));
      break;
    }
    case 2:  // butterfly: blade with two split handles
      blade = {{58, 60}, {114, 61}, {120, 64}, {112, 68}, {58, 68}};
      handle = {{12, 56}, {56, 58}, {56, 63}, {12, 62}};
      Silhouette(cv, {{12, 66}, {56, 65}, {56, 70}, {12, 72}}, handleTop, handleBottom);
      break;
    case 3:  // flip: wide drop point
      blade = {{56, 56}, {98, 54}, {118, 62}, {104, 72}, {56, 72}};
      handle = {{16, 58}, {56, 57}, {56, 71}, {16, 72}, {12, 65}};
      break;
    case 4: {  // huntsman: clip point with serrations on the spine
      blade = {{54, 58}, {70, 58}};
      // Each step adds a peak at y 55 and a valley back at 58, six pixels apart, so five teeth run
      // from x 70 to 99 before the outline goes on to the tip.
      for (int k = 0; k < 5; ++k) {
        blade.push_back({72.0f + float(k) * 6, 55});
        blade.push_back({75.0f + float(k) * 6, 58});
      }
      blade.insert(blade.end(), {{104, 58}, {122, 64}, {108, 71}, {54, 72}});
      handle = {{14, 60}, {48, 58}, {48, 72}, {14, 70}};
      Silhouette(cv, {{46, 50}, {54, 50}, {54, 80}, {46, 80}}, Rgb(0x9AA3AD), Rgb(0x4A525C));
      break;
    }
    case 5:  // falchion: curved sabre
      blade = {{54, 58}, {90, 56}, {116, 48}, {120, 54}, {104, 68}, {54, 72}};
      handle = {{16, 58}, {48, 60}, {48, 70}, {16, 70}};
      break;
    case 6:  // gut hook
      blade = {{54, 58}, {80, 58}, {84, 53}, {92, 53}, {96, 58}, {108, 58}, {122, 64}, {108, 72}, {54, 72}};
      handle = {{14, 59}, {50, 58}, {50, 72}, {14, 71}};
      break;
    default: {  // spinner: three lobes and a hub
      Vec2 c(64, 64);
      for (int k = 0; k < 3; ++k) {
        // Lobes sit at -90, 30 and 150 degrees, so the first points straight up.
        float ang = (float(k) * 120 - 90) * kDeg2Rad;
        Vec2 p = c + Vec2(std::cos(ang), std::sin(ang)) * 30.0f;
        cv.Fill(Shifted(Circle(p, 20), {2, 3}), Rgb(0x000000, 0.3f));
        cv.Fill(Thick(c, p, 22), Metal(a, b, 128));
        cv.Fill(Circle(p, 20), Metal(a, b, 128));
        cv.Fill(Circle(p, 9), Rgb(0x20242A));
      }
      cv.Fill(Circle(c, 16), Metal(Rgb(0xE8EDF2), Rgb(0x6B7785), 128));
      cv.Fill(Circle(c, 7), Rgb(0x20242A));
      // Must return here: blade and handle are empty for this model, and the highlight below reads
      // blade.front().
      return cv.ToPicture();
    }
  }
  Silhouette(cv, handle, handleTop, handleBottom);
  Silhouette(cv, blade, a, b);
  // Edge highlight along the blade.
  auto edge = Rotated({{blade.front().x + 4, 66}, {blade[blade.size() / 2].x, 66}}, {64, 64}, -35);
  // The highlight repeats Silhouette's default turn of -35 degrees about {64, 64}; if that angle
  // changes, this one has to follow or the line leaves the blade.
  cv.Fill(Thick(edge[0], edge[1], 1.5f), Rgb(0xFFFFFF, 0.55f));
  return cv.ToPicture();
}

engine::Picture GlovePicture(int index) {
  Rng r(uint64_t(index) + 77);
  float hue = float(index) * 0.137f + 0.05f;
  Vec4 main = Hsv(hue, 0.55f, 0.85f), dark = Hsv(hue, 0.6f, 0.35f), accent = Hsv(hue + 0.45f, 0.7f, 0.95f);
  Canvas cv(128, 128);
  Glow(cv, main);
  // Each part casts its own shadow when it is painted, so a later part also shades the ones
  // already there.
  auto fill = [&](const Inside& s) {
    cv.Fill(Shifted(s, {2, 3}), Rgb(0x000000, 0.3f));
    cv.Fill(s, Metal(Lighter(main, 0.2f), dark, 128));
  };
  fill(RoundRect(36, 52, 92, 104, 14));                  // palm
  for (int k = 0; k < 4; ++k) {                           // fingers
    // Fingers are 11 wide with 2.5 between them, and the middle two start 8 pixels higher. They
    // end at y 62, below the palm's top at 52, so no gap shows; the corner radius of 5.5 makes the
    // tips half circles.
    float x = 38.0f + float(k) * 13.5f, top = 20.0f + (k == 1 || k == 2 ? 0.0f : 8.0f);
    fill(RoundRect(x, top, x + 11, 62, 5.5f));
  }
  fill(Polygon(Rotated({{20, 64}, {34, 62}, {38, 84}, {26, 88}}, {34, 80}, -20)));  // thumb
  cv.Fill(RoundRect(34, 98, 94, 118, 6), Metal(accent, Darker(accent, 0.4f), 128));  // cuff
  // The only random choice for a glove; colours come straight from the index.
  if (r.Float() < 0.5f) cv.Fill(RoundRect(44, 70, 84, 76, 3), Rgb(0xFFFFFF, 0.6f));  // knuckle strap
  else cv.Fill(Star({64, 78}, 5, 10, 4), accent);
  return cv.ToPicture();
}

engine::Picture CapePicture(int index) {
  float hue = float(index) * 0.173f + 0.6f;
  Vec4 main = Hsv(hue, 0.7f, 0.8f), lining = Hsv(hue + 0.5f, 0.5f, 0.9f);
  Canvas cv(128, 128);
  Glow(cv, main);
  std::vector<Vec2> cape = {{50, 16}, {78, 16}, {96, 40}};
  // The hem runs right to left, from x 110 to 18, to carry on around the outline from the right
  // shoulder to the left one. Adding the index to the phase gives each cape its own folds, within
  // 5 pixels of y 112.
  for (int k = 0; k <= 10; ++k) {
    float x = 110 - float(k) * 9.2f;
    cape.push_back({x, 112 + std::sin(float(k) * 1.3f + float(index)) * 5});
  }
  cape.push_back({32, 40});
  cv.Fill(Shifted(Polygon(cape), {2, 3}), Rgb(0x000000, 0.3f));
  cv.Fill(Polygon(cape), Metal(Lighter(main, 0.15f), Darker(main, 0.45f), 128));
  cv.Fill(Polygon({{50, 16}, {78, 16}, {70, 30}, {58, 30}}), lining);
  cv.Fill(Circle({64, 20}, 5), Rgb(0xFFD34D));
  // Remainder 1 gets a star, 2 a ring, and the others stay plain.
  if (index % 3 == 1) cv.Fill(Star({64, 70}, 5, 16, 7), Rgb(0xFFFFFF, 0.8f));
  if (index % 3 == 2) cv.Fill(Minus(Circle({64, 70}, 16), Circle({64, 70}, 10)), lining);
  return cv.ToPicture();
}

engine::Picture EffectPicture(int index) {
  // Negative indices become 0 and large ones wrap, so the switch sees a value below kEffectCount.
  index = std::max(0, index) % kEffectCount;
  Vec4 col = Hsv(float(index) * 0.125f, 0.6f, 1.0f);
  Canvas cv(128, 128);
  Glow(cv, col);
  Rng r(uint64_t(index) + 5);
  switch (index) {
    case 0:  // sparkles
      for (int k = 0; k < 7; ++k)
        cv.Fill(Star({20 + r.Float() * 88, 20 + r.Float() * 88}, 4, 6 + r.Float() * 10, 2), Lighter(col, 0.5f));
      break;
    case 1:  // rings
      // Rings span radii 14 to 19, 30 to 35 and 46 to 51, each 30 percent closer to white than the
      // one inside it.
      for (int k = 0; k < 3; ++k) cv.Fill(Ring({64, 64}, 14.0f + float(k) * 16, 19.0f + float(k) * 16), Mix(col, Rgb(0xFFFFFF), 0.3f * float(k)));
      break;
    case 2:  // flame
      // The triangle's base is almost as wide as the circle at that height, so the union reads as
      // one smooth drop. The yellow core repeats the shape at a smaller size.
      cv.Fill(Union(Circle({64, 80}, 28), Polygon({{38, 72}, {64, 10}, {90, 72}})), Rgb(0xFF6A1A));
      cv.Fill(Union(Circle({64, 88}, 16), Polygon({{49, 84}, {64, 44}, {79, 84}})), Rgb(0xFFD34D));
      break;
    case 3:  // lightning
      cv.Fill(Polygon({{72, 8}, {36, 70}, {60, 70}, {50, 120}, {92, 52}, {66, 52}, {82, 8}}), Rgb(0xFFE45C));
      break;
    case 4:  // snowflake
      // Each stroke passes through the centre, so three of them at 0, 60 and 120 degrees make six
      // arms.
      for (int k = 0; k < 3; ++k) {
        float a = float(k) * 60 * kDeg2Rad;
        Vec2 d(std::cos(a) * 46, std::sin(a) * 46);
        cv.Fill(Thick(Vec2(64) - d, Vec2(64) + d, 7), Rgb(0xDDF6FF));
      }
      cv.Fill(Circle({64, 64}, 10), Rgb(0xFFFFFF));
      break;
    case 5:  // bubbles
      for (int k = 0; k < 6; ++k) {
        Vec2 p(24 + r.Float() * 80, 24 + r.Float() * 80);
        float rr = 8 + r.Float() * 12;
        cv.Fill(Ring(p, rr - 3, rr), Lighter(col, 0.4f));
        cv.Fill(Circle(p + Vec2(-rr * 0.35f, -rr * 0.35f), rr * 0.22f), Rgb(0xFFFFFF, 0.8f));
      }
      break;
    case 6:  // hearts
      for (int k = 0; k < 3; ++k) {
        float s = 1.0f - float(k) * 0.25f;
        Vec2 o(30.0f + float(k) * 30, 40.0f + float(k % 2) * 30);
        // Two circles and a triangle form the heart. Every offset and radius is multiplied by s,
        // so the parts still meet at scales 1, 0.75 and 0.5.
        cv.Fill(Union(Union(Circle(o + Vec2(-9, 0) * s, 10 * s), Circle(o + Vec2(9, 0) * s, 10 * s)),
                      Polygon({o + Vec2(-19, 4) * s, o + Vec2(19, 4) * s, o + Vec2(0, 26) * s})),
                Rgb(0xFF4F7B));
      }
      break;
    default:  // orbiting dots
      for (int k = 0; k < 8; ++k) {
        float a = float(k) * 45 * kDeg2Rad;
        // Dot radius grows from 4 to 11 around the circle, which suggests motion.
        cv.Fill(Circle({64 + std::cos(a) * 40, 64 + std::sin(a) * 40}, 4.0f + float(k)), Lighter(col, 0.2f));
      }
      break;
  }
  return cv.ToPicture();
}

engine::Picture RaceAnimPicture(int index) {
  index = std::max(0, index) % kRaceAnimCount;
  Vec4 gold = Rgb(0xFFD34D), goldD = Rgb(0xA8641A);
  Canvas cv(128, 128);
  Glow(cv, Hsv(float(index) * 0.17f + 0.1f, 0.6f, 1));
  switch (index) {
    case 0:  // trophy
      // Bowl and base are joined before filling, so a single gradient runs across both.
      cv.Fill(Union(Polygon({{36, 20}, {92, 20}, {84, 60}, {44, 60}}), Circle({64, 56}, 20)), Metal(gold, goldD, 128));
      cv.Fill(Ring({34, 38}, 8, 13), gold), cv.Fill(Ring({94, 38}, 8, 13), gold);
      cv.Fill(RoundRect(58, 74, 70, 94, 2), goldD), cv.Fill(RoundRect(42, 94, 86, 108, 4), Metal(gold, goldD, 128));
      break;
    case 1:  // podium
      // The three blocks share the floor at y 110 and touch at x 44 and 84; only their tops
      // differ, at 50, 70 and 82.
      cv.Fill(RoundRect(44, 50, 84, 110, 3), Metal(gold, goldD, 128));
      cv.Fill(RoundRect(14, 70, 44, 110, 3), Metal(Rgb(0xE4E9EE), Rgb(0x7D8894), 128));
      cv.Fill(RoundRect(84, 82, 114, 110, 3), Metal(Rgb(0xE9A46A), Rgb(0x8A4B1E), 128));
      cv.Fill(Star({64, 32}, 5, 14, 6), gold);
      break;
    case 2:  // chequered flag
      cv.Fill(RoundRect(24, 14, 30, 118, 2), Rgb(0xC9D1D9));
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
          cv.Fill(RoundRect(30.0f + float(x) * 12, 18.0f + float(y) * 12, 42.0f + float(x) * 12, 30.0f + float(y) * 12, 0),
                  (x + y) % 2 ? Rgb(0x111111) : Rgb(0xFFFFFF));
      break;
    case 3:  // crown
      cv.Fill(Polygon({{20, 96}, {24, 40}, {46, 66}, {64, 30}, {82, 66}, {104, 40}, {108, 96}}), Metal(gold, goldD, 128));
      // The jewels sit on the crown's tips, {24, 40}, {64, 30} and {104, 40}, so both lists of
      // points must change together.
      for (float x : {24.0f, 64.0f, 104.0f}) cv.Fill(Circle({x, x == 64 ? 30.0f : 40.0f}, 7), Rgb(0xFF4F7B));
      break;
    case 4:  // fireworks
      for (int k = 0; k < 12; ++k) {
        float a = float(k) * 30 * kDeg2Rad;
        Vec2 d(std::cos(a), std::sin(a));
        cv.Fill(Thick(Vec2(64) + d * 14.0f, Vec2(64) + d * 50.0f, 5), k % 2 ? Rgb(0xFF6A3D) : Rgb(0x5CE1E6));
      }
      break;
    default:  // medal
      cv.Fill(Polygon({{44, 8}, {60, 8}, {72, 56}, {56, 56}}), Rgb(0x2F6FE0));
      cv.Fill(Polygon({{84, 8}, {68, 8}, {56, 56}, {72, 56}}), Rgb(0xE0392F));
      // The disc starts at y 48 and so covers the ribbon ends, which cross at y 56.
      cv.Fill(Circle({64, 80}, 32), Metal(gold, goldD, 128));
      cv.Fill(Star({64, 80}, 5, 18, 8), Lighter(gold, 0.5f));
      break;
  }
  return cv.ToPicture();
}

engine::Picture CasePicture(int index) {
  index = std::max(0, index) % kCaseCount;
  const uint32_t body[kCaseCount] = {0x3E8EDE, 0x8E44AD, 0xE67E22, 0x27AE60, 0xC0392B, 0x2C3E50};
  Vec4 c = Rgb(body[index]);
  Canvas cv(160, 160);
  // The glow fades linearly to nothing at radius 74, the same radius as the circle, so no edge is
  // visible.
  cv.Fill(Circle({80, 84}, 74), [&](float x, float y) {
    float d = std::sqrt((x - 80) * (x - 80) + (y - 84) * (y - 84)) / 74;
    return Vec4(Vec3(Lighter(c, 0.4f)), 0.5f * (1 - d));
  });
  cv.Fill(RoundRect(24, 62, 140, 138, 10), Rgb(0x000000, 0.35f));
  cv.Fill(RoundRect(20, 58, 140, 134, 10), Metal(Lighter(c, 0.2f), Darker(c, 0.45f), 160));
  // The lid overlaps the top of the body, and the straps and the lock then span both, so these
  // parts must be painted in this order.
  cv.Fill(RoundRect(16, 40, 144, 66, 8), Metal(Lighter(c, 0.35f), Darker(c, 0.25f), 160));  // lid
  for (float x : {40.0f, 120.0f}) cv.Fill(RoundRect(x - 6, 40, x + 6, 134, 2), Rgb(0xFFD34D, 0.9f));  // straps
  cv.Fill(RoundRect(66, 56, 94, 84, 6), Metal(Rgb(0xFFE08A), Rgb(0xA8641A), 160));             // lock
  cv.Fill(Circle({80, 68}, 4), Rgb(0x3B2A10));
  cv.Fill(Star({80, 108}, 5, 14, 6), Rgb(0xFFFFFF, 0.85f));
  if (index % 2) cv.Fill(Star({130, 30}, 4, 10, 3), Rgb(0xFFFFFF));
  return cv.ToPicture();
}

engine::Picture WheelPicture() {
  const uint32_t seg[8] = {0xF25F5C, 0xFFE066, 0x70C1B3, 0x247BA0, 0xF25F5C, 0xFFE066, 0x70C1B3, 0x8E6CFF};
  Canvas cv(512, 512);
  Vec2 c(256, 256);
  cv.Fill(Circle(c + Vec2(0, 6), 250), Rgb(0x000000, 0.35f));
  cv.Fill(Circle(c, 250), Metal(Rgb(0xFFE08A), Rgb(0x9A6B12), 512));
  for (int k = 0; k < 8; ++k) {
    // Segment 0 is centred on the top: it spans -112.5 to -67.5 degrees. Later segments follow
    // clockwise, so segment 2 is centred on the right.
    float a0 = (float(k) * 45 - 90 - 22.5f) * kDeg2Rad, a1 = a0 + 45 * kDeg2Rad;
    std::vector<Vec2> wedge = {c};
    // Twelve short chords stand in for the arc. The wedges stop at radius 222 and leave the gold
    // disc visible as a rim out to 250.
    for (int s = 0; s <= 12; ++s) {
      float a = a0 + (a1 - a0) * float(s) / 12;
      wedge.push_back(c + Vec2(std::cos(a), std::sin(a)) * 222.0f);
    }
    Vec4 col = Rgb(seg[k]);
    cv.Fill(Polygon(wedge), [&](float x, float y) {
      float d = std::sqrt((x - 256) * (x - 256) + (y - 256) * (y - 256)) / 222;
      return Mix(Lighter(col, 0.15f), Darker(col, 0.2f), d);
    });
    float am = (a0 + a1) * 0.5f;
    Vec2 p = c + Vec2(std::cos(am), std::sin(am)) * 150.0f;
    cv.Fill(Circle(p + Vec2(0, 3), 26), Rgb(0x000000, 0.25f));
    cv.Fill(Circle(p, 26), Metal(Rgb(0xFFE08A), Rgb(0xA8641A), 512));
    cv.Fill(Star(p, 5, 14, 6), Rgb(0xFFF6D5));
    Vec2 e = c + Vec2(std::cos(a0), std::sin(a0)) * 222.0f;
    cv.Fill(Thick(c, e, 5), Rgb(0xFFFFFF, 0.9f));
  }
  for (int k = 0; k < 24; ++k) {
    float a = float(k) * 15 * kDeg2Rad;
    // Radius 236 is the middle of the rim, so the 24 bulbs sit on the gold and clear of the
    // wedges.
    cv.Fill(Circle(c + Vec2(std::cos(a), std::sin(a)) * 236.0f, 6), k % 2 ? Rgb(0xFFFFFF) : Rgb(0xFFF3B0));
  }
  // The hub comes last to cover the point where wedges and spokes meet.
  cv.Fill(Circle(c, 40), Metal(Rgb(0xFFFFFF), Rgb(0xB8C2CC), 512));
  cv.Fill(Circle(c, 18), Rgb(0xF25F5C));
  return cv.ToPicture();
}

engine::Picture WheelPointerPicture() {
  Canvas cv(64, 80);
  // The tip at y 76 plus the shadow's 3 pixels still fits the canvas height of 80.
  cv.Fill(Shifted(Polygon({{8, 8}, {56, 8}, {32, 76}}), {0, 3}), Rgb(0x000000, 0.35f));
  cv.Fill(Polygon({{8, 8}, {56, 8}, {32, 76}}), Metal(Rgb(0xFF8A80), Rgb(0xB71C1C), 80));
  cv.Fill(Circle({32, 22}, 8), Rgb(0xFFFFFF));
  return cv.ToPicture();
}

engine::Picture CoinPicture() {
  Canvas cv(64, 64);
  cv.Fill(Circle({32, 34}, 29), Rgb(0x000000, 0.3f));
  cv.Fill(Circle({32, 32}, 29), Metal(Rgb(0xFFE08A), Rgb(0xA8641A), 64));
  cv.Fill(Ring({32, 32}, 21, 24), Rgb(0xFFF3B0, 0.9f));
  cv.Fill(Star({32, 32}, 5, 13, 5.5f), Rgb(0xFFF6D5));
  return cv.ToPicture();
}

engine::Picture StarPicture(bool active) {
  Canvas cv(64, 64);
  // Both states use the same outline and shadow, so swapping the two pictures changes only the
  // colour.
  auto star = Star({32, 34}, 5, 29, 12);
  cv.Fill(Shifted(star, {0, 2}), Rgb(0x000000, 0.3f));
  if (active) cv.Fill(star, Metal(Rgb(0xFFE45C), Rgb(0xE08A00), 64));
  else cv.Fill(star, Metal(Rgb(0x7A828C), Rgb(0x3A4048), 64));
  return cv.ToPicture();
}

}  // namespace artgen
