/*
 * Paints a slanted view from above of a game map into an RGBA picture. Collect walks the object
 * tree and turns the drawn objects into world-space corner points, and gathers the start and
 * finish positions. MapOverview fits those points to the picture, then paints a shadow, a dark
 * silhouette and a top face per shape, with the markers last. Outlines are convex hulls of
 * projected corners, which is the form InConvex needs when fill tests its samples.
 */
#include "tools/artgen/MapOverview.h"

#include <algorithm>
#include <cmath>

#include "tools/artgen/Raster.h"

namespace artgen {

namespace {

// Defaults to the identity, which the tree walk starts from. A * B applies B first, so the
// product's translation is A applied to B's, with A's own offset included.
struct Mat {
  // Rows of a 3x3 rotation-scale and a translation.
  Vec3 r[3]{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  Vec3 t{0};
  Vec3 Apply(Vec3 p) const { return Vec3(glm::dot(r[0], p), glm::dot(r[1], p), glm::dot(r[2], p)) + t; }
  Mat operator*(const Mat& o) const {
    Mat m;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) m.r[i][j] = r[i][0] * o.r[0][j] + r[i][1] * o.r[1][j] + r[i][2] * o.r[2][j];
    m.t = Apply(o.t);
    return m;
  }
};

// Position, then rotation applied Z, then X, then Y (degrees; yaw turns +Z toward +X), then scale.
Mat Local(const game::ObjectDef& o) {
  const float d = 3.14159265f / 180;
  const float cx = std::cos(o.rotation.x * d), sx = std::sin(o.rotation.x * d);
  const float cy = std::cos(o.rotation.y * d), sy = std::sin(o.rotation.y * d);
  const float cz = std::cos(o.rotation.z * d), sz = std::sin(o.rotation.z * d);
  Mat X, Y, Z, S;
  X.r[1] = {0, cx, -sx}, X.r[2] = {0, sx, cx};
  Y.r[0] = {cy, 0, sy}, Y.r[2] = {-sy, 0, cy};
  Z.r[0] = {cz, -sz, 0}, Z.r[1] = {sz, cz, 0};
  S.r[0] = {o.scale.x, 0, 0}, S.r[1] = {0, o.scale.y, 0}, S.r[2] = {0, 0, o.scale.z};
  // Reads from the right: scale, then Z, X and Y. None of the four factors has a translation, so
  // setting t afterwards loses nothing.
  Mat m = Y * X * Z * S;
  m.t = o.position;
  return m;
}

struct Shape {
  std::vector<Vec3> points;  // world corners
  float top = 0, bottom = 0;
  Vec2 centre{0};  // world x, z
  Vec4 color{1};
};

// Monotone chain: sorts the points, builds the lower side from left to right, then the upper side
// on the way back. A turn of zero or less drops the middle point, so duplicates and points along
// an edge go too, and input on one line leaves just two.
std::vector<Vec2> Hull(std::vector<Vec2> p) {
  std::sort(p.begin(), p.end(), [](Vec2 a, Vec2 b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
  if (p.size() < 3) return p;
  auto cross = [](Vec2 o, Vec2 a, Vec2 b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); };
  std::vector<Vec2> h(2 * p.size());
  size_t k = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    while (k >= 2 && cross(h[k - 2], h[k - 1], p[i]) <= 0) --k;
    h[k++] = p[i];
  }
  // t keeps the finished lower side from being popped. The way back ends on the starting point
  // again, so the last entry is cut: a unit square fills 5 places and returns 4.
  for (size_t i = p.size() - 1, t = k + 1; i > 0; --i) {
    while (k >= t && cross(h[k - 2], h[k - 1], p[i - 1]) <= 0) --k;
    h[k++] = p[i - 1];
  }
  h.resize(k - 1);
  return h;
}

// Depth first, with parent as the world transform so far. An inactive object drops its whole
// subtree, while an invisible, trigger or zemin one loses just its own shape: its children are
// still visited and its spawn or finish position still counts.
void Collect(const std::vector<game::ObjectDef>& defs, const Mat& parent, std::vector<Shape>& out,
             std::vector<Vec3>& starts, std::vector<Vec3>& finishes) {
  for (const auto& o : defs) {
    if (!o.active) continue;
    const Mat m = parent * Local(o);
    if (o.tag == "spawn") starts.push_back(m.t);
    for (const auto& c : o.components)
      if (c.type == "LevelSonu") finishes.push_back(m.t);
    std::vector<Vec3> local;
    if (o.shape == "box" || o.shape == "wedge" || o.shape == "ramp") {
      const Vec3 h = o.size * 0.5f;
      // The three low bits of k choose the sign on each axis: k = 5 gives +x, -y, +z. Wedges and
      // ramps get the same eight corners and so are drawn as full boxes.
      for (int k = 0; k < 8; ++k) local.emplace_back(k & 1 ? h.x : -h.x, k & 2 ? h.y : -h.y, k & 4 ? h.z : -h.z);
    } else if (o.shape == "cylinder") {
      for (int k = 0; k < 16; ++k) {
        const float a = float(k) / 16 * 6.2831853f;
        for (float y : {-o.height * 0.5f, o.height * 0.5f})
          local.emplace_back(std::cos(a) * o.radius, y, std::sin(a) * o.radius);
      }
    } else if (o.shape == "convex") {
      local = o.points;
    }
    // The kill floor and invisible or trigger volumes are not part of the picture.
    if (!local.empty() && o.visible && !o.trigger && o.tag != "zemin") {
      Shape s;
      s.top = -1e9f;
      s.bottom = 1e9f;
      for (const Vec3& p : local) {
        const Vec3 w = m.Apply(p);
        s.points.push_back(w);
        s.top = std::max(s.top, w.y);
        s.bottom = std::min(s.bottom, w.y);
        s.centre += Vec2(w.x, w.z);
      }
      s.centre /= float(s.points.size());
      s.color = o.color;
      out.push_back(std::move(s));
    }
    Collect(o.children, m, out, starts, finishes);
  }
}

// Inside means on the same side of each edge. A point on an edge's line gives 0 and decides
// nothing, so the border counts as inside.
bool InConvex(const std::vector<Vec2>& h, Vec2 p) {
  // The hull runs counter-clockwise in world x/z; pictures flip one axis, so test either winding.
  int sign = 0;
  for (size_t i = 0; i < h.size(); ++i) {
    const Vec2 a = h[i], b = h[(i + 1) % h.size()];
    const float c = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
    const int s = c > 0 ? 1 : c < 0 ? -1 : 0;
    if (s == 0) continue;
    if (sign == 0) sign = s;
    else if (s != sign) return false;
  }
  return true;
}

}  // namespace

engine::Picture MapOverview(const game::MapDef& map, int W, int H) {
  std::vector<Shape> shapes;
  std::vector<Vec3> starts, finishes;
  Collect(map.objects, Mat{}, shapes, starts, finishes);
  Vec2 lo(1e9f), hi(-1e9f);
  float low = 1e9f, high = -1e9f;
  for (const Shape& s : shapes) {
    for (const Vec3& p : s.points) lo = glm::min(lo, Vec2(p.x, p.z)), hi = glm::max(hi, Vec2(p.x, p.z));
    low = std::min(low, s.top);
    high = std::max(high, s.top);
  }
  if (shapes.empty()) lo = Vec2(-10), hi = Vec2(10), low = 0, high = 1;
  // Seen from above and behind at a slant: the long side runs across the picture,
  // depth shortens to 0.45 and height lifts by 0.9.
  // A long, narrow course is turned to run along the picture's diagonal.
  const bool turn = (hi.y - lo.y) > (hi.x - lo.x);
  const float span = std::max(hi.x - lo.x, hi.y - lo.y), width = std::min(hi.x - lo.x, hi.y - lo.y);
  // A course 100 long and 30 wide is below the limit of 35 and turns by 0.5, about 29 degrees; at
  // 40 wide it stays straight.
  const float slant = width < span * 0.35f ? 0.5f : 0.0f;  // radians
  const float cs = std::cos(slant), sn = std::sin(slant);
  auto flat = [turn, cs, sn](Vec2 p) {
    const Vec2 q = turn ? Vec2(p.y, -p.x) : p;
    return Vec2(q.x * cs - q.y * sn, q.x * sn + q.y * cs);
  };
  auto view = [&](Vec3 w) {
    const Vec2 f = flat(Vec2(w.x, w.z));
    // Picture y grows downward, hence the minus: before scaling, a point 10 farther away moves up
    // by 4.5 and one 10 higher by 9.
    return Vec2(f.x, -(f.y * 0.45f + w.y * 0.9f));
  };
  Vec2 mn(1e9f), mx(-1e9f);
  for (const Shape& s : shapes)
    for (const Vec3& p : s.points) mn = glm::min(mn, view(p)), mx = glm::max(mx, view(p));
  if (shapes.empty()) mn = Vec2(-10), mx = Vec2(10);
  const float margin = 18;
  // The tighter axis decides, so nothing is stretched: 400 pixels for an extent of 100 allow (400
  // - 36) / 100 = 3.64. The floor of 1 avoids dividing by zero on a flat extent. W and H must be
  // above 36 for a positive scale.
  const float scale = std::min((float(W) - 2 * margin) / std::max(1.0f, mx.x - mn.x),
                               (float(H) - 2 * margin) / std::max(1.0f, mx.y - mn.y));
  const Vec2 centre = (mn + mx) * 0.5f;
  auto toPic = [&](Vec3 w) {
    const Vec2 v = view(w);
    return Vec2(float(W) * 0.5f + (v.x - centre.x) * scale, float(H) * 0.5f + (v.y - centre.y) * scale);
  };

  // Background: a dark plate with a faint grid.
  std::vector<Vec4> px(size_t(W) * size_t(H));
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const float t = float(y) / float(H);
      Vec4 c = Mix(Rgb(0x1b2336), Rgb(0x0d111c), t);
      if (x % 24 == 0 || y % 24 == 0) c = Lighter(c, 0.05f);
      px[size_t(y) * size_t(W) + size_t(x)] = c;
    }
  auto blend = [&](int x, int y, Vec4 c, float cover) {
    if (x < 0 || y < 0 || x >= W || y >= H || cover <= 0) return;
    Vec4& d = px[size_t(y) * size_t(W) + size_t(x)];
    const float al = c.a * cover;
    d = Vec4(Vec3(c) * al + Vec3(d) * (1 - al), 1);
  };
  auto fill = [&](const std::vector<Vec2>& poly, Vec4 color, Vec2 shift) {
    Vec2 pmn(1e9f), pmx(-1e9f);
    for (Vec2 p : poly) pmn = glm::min(pmn, p + shift), pmx = glm::max(pmx, p + shift);
    const int x0 = std::max(0, int(std::floor(pmn.x))), x1 = std::min(W - 1, int(std::ceil(pmx.x)));
    const int y0 = std::max(0, int(std::floor(pmn.y))), y1 = std::min(H - 1, int(std::ceil(pmx.y)));
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) {
        // Nine samples per pixel smooth the edges: 3 hits give a cover of 1/3. The samples move
        // back by shift, so the polygon itself needn't be copied.
        int in = 0;
        for (int sy = 0; sy < 3; ++sy)
          for (int sx = 0; sx < 3; ++sx)
            in += InConvex(poly, Vec2(float(x) + (float(sx) + 0.5f) / 3, float(y) + (float(sy) + 0.5f) / 3) - shift);
        blend(x, y, color, float(in) / 9);
      }
  };
  // Far and low first, so nearer and higher pieces cover them.
  std::sort(shapes.begin(), shapes.end(), [&](const Shape& p, const Shape& q) {
    const float dp = flat(p.centre).y, dq = flat(q.centre).y;
    if (std::abs(dp - dq) > 0.5f) return dp > dq;
    return p.top < q.top;
  });
  for (const Shape& s : shapes) {
    // t is 0 for the lowest top and 1 for the highest, or 1 when they are level. The shade shifts
    // by at most 0.2 either way, as (1 - 0.5) * 0.4.
    const float t = high > low ? (s.top - low) / (high - low) : 1;
    Vec4 c = Vec4(Vec3(s.color), 1);
    c = t > 0.5f ? Lighter(c, (t - 0.5f) * 0.4f) : Darker(c, (0.5f - t) * 0.4f);
    std::vector<Vec2> all, topFace;
    // Corners this close to the top form the top face: 0.2 for a shape 10 high. A tilted box may
    // have just an edge up there, and then only the side colour shows.
    const float eps = std::max(0.05f, (s.top - s.bottom) * 0.02f);
    for (const Vec3& p : s.points) {
      all.push_back(toPic(p));
      if (p.y >= s.top - eps) topFace.push_back(toPic(p));
    }
    all = Hull(all);
    topFace = Hull(topFace);
    if (all.size() < 3) continue;
    std::vector<Vec2> shadow;
    // The corners drop to the shape's own bottom, not to a common floor. The shadow is painted
    // first, so the body covers it except where it sticks out.
    for (const Vec3& p : s.points) shadow.push_back(toPic(Vec3(p.x, s.bottom, p.z)));
    fill(Hull(shadow), Vec4(0, 0, 0, 0.35f), Vec2(4, 5));
    fill(all, Darker(c, 0.45f), Vec2(0));  // the sides
    if (topFace.size() >= 3) fill(topFace, c, Vec2(0));
  }
  // The 20 corners come in angle order and are convex already, so no Hull is needed. Marking after
  // the shapes keeps the dots from being covered.
  auto marker = [&](Vec3 w, Vec4 color) {
    const Vec2 p = toPic(w);
    std::vector<Vec2> ring, dot;
    for (int k = 0; k < 20; ++k) {
      const float ang = float(k) / 20 * 6.2831853f;
      ring.push_back(p + Vec2(std::cos(ang), std::sin(ang)) * 9.0f);
      dot.push_back(p + Vec2(std::cos(ang), std::sin(ang)) * 6.0f);
    }
    fill(ring, Vec4(0, 0, 0, 0.8f), Vec2(0));
    fill(dot, color, Vec2(0));
  };
  for (const Vec3& s : starts) marker(s, Rgb(0x59e073));
  for (const Vec3& f : finishes) marker(f, Rgb(0xffcc40));

  engine::Picture pic{W, H, 4, std::vector<uint8_t>(size_t(W) * size_t(H) * 4)};
  // Clamping first keeps the cast in range, and adding 0.5 rounds: 0.5 * 255 + 0.5 = 128.
  for (size_t i = 0; i < px.size(); ++i)
    for (int k = 0; k < 4; ++k) pic.pixels[i * 4 + size_t(k)] = uint8_t(std::clamp(px[i][k], 0.0f, 1.0f) * 255 + 0.5f);
  return pic;
}

}  // namespace artgen
