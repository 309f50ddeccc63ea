/*
 * Thins long sample series and draws them with vertical markers as ImGui lines. AddSeries stores
 * the reduced points in axis units and Draw maps them to pixels on each call, so the rect may
 * change freely. The slices are cut with the xRange in force at AddSeries, so set the range first.
 */
#include "engine/ui/LineGraph.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "engine/core/Transform.h"
#include "engine/input/Input.h"

namespace engine::ui {

namespace {
// Adding 0.5 rounds to the nearest step: 0.5 gives 127.5 + 0.5 = 128.
ImU32 Col(const Vec4& c) {
  auto b = [](float v) { return int(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
  return IM_COL32(b(c.r), b(c.g), b(c.b), b(c.a));
}
// The nearest canvas at or above the component decides; without one, widths are taken as pixels.
float ScaleOf(const Component* c) {
  for (Transform* t = c->transform(); t; t = t->parent())
    if (auto* cv = t->gameObject()->GetComponent<Canvas>()) return cv->scaleFactor();
  return 1.0f;
}
}  // namespace

std::vector<Vec2> LineGraph::Reduce(const std::vector<Vec2>& samples, Vec2 xRange, size_t maxPoints) {
  if (samples.size() <= maxPoints || maxPoints < 4) return samples;
  // Two points go to the ends and up to two to each slice: 1024 gives 511 slices, and 2 + 511 * 2
  // = 1024.
  const size_t slices = (maxPoints - 2) / 2;
  const float x0 = xRange.x, span = std::max(1e-6f, xRange.y - xRange.x);
  std::vector<Vec2> out;
  out.reserve(maxPoints);
  out.push_back(samples.front());
  size_t i = 1;
  const size_t last = samples.size() - 1;
  for (size_t s = 0; s < slices && i < last; ++s) {
    const float end = x0 + span * float(s + 1) / float(slices);
    size_t lo = i, hi = i;
    size_t j = i;
    // The last slice takes all that remains, including samples beyond the range and those lost to
    // float rounding of its end.
    for (; j < last && (samples[j].x < end || s + 1 == slices); ++j) {
      if (samples[j].y < samples[lo].y) lo = j;
      if (samples[j].y > samples[hi].y) hi = j;
    }
    if (j == i) continue;  // an empty slice
    // The smaller index goes first to keep x rising; a flat slice has lo == hi and adds one point.
    out.push_back(samples[std::min(lo, hi)]);
    if (lo != hi) out.push_back(samples[std::max(lo, hi)]);
    i = j;
  }
  out.push_back(samples.back());
  return out;
}

size_t LineGraph::AddSeries(const std::vector<Vec2>& samples, Vec4 color, float width) {
  series.push_back({Reduce(samples, xRange, kMaxDrawn), color, width});
  return series.size() - 1;
}

void LineGraph::Draw(ImDrawList& dl, const Rect& r, const Vec4& tint) {
  const float H = float(Screen::height);
  const float sx = r.width / std::max(1e-6f, xRange.y - xRange.x);
  const float sy = r.height / std::max(1e-6f, yRange.y - yRange.x);
  // Rects count y up from the bottom, ImGui down from the top: with H = 1080, y = 100 and height =
  // 200, top is 780 and bottom 980.
  const float top = H - (r.y + r.height), bottom = H - r.y;
  auto px = [&](float x) { return r.x + (x - xRange.x) * sx; };
  // y is clamped, so a value out of range runs along the edge; x is not, and the clip rect cuts
  // it.
  auto py = [&](float y) { return bottom - (std::clamp(y, yRange.x, yRange.y) - yRange.x) * sy; };
  const float scale = ScaleOf(this);
  dl.PushClipRect(ImVec2(r.x, top), ImVec2(r.x + r.width, bottom), true);
  for (const Marker& m : markers) {
    const Vec4 c = m.color * color * tint;
    if (c.a <= 0.001f || m.x < xRange.x || m.x > xRange.y) continue;
    const float x = px(m.x);
    dl.AddLine(ImVec2(x, bottom - r.height * m.to), ImVec2(x, bottom - r.height * m.from), Col(c),
               std::max(1.0f, m.width * scale));
  }
  for (const Series& s : series) {
    const Vec4 c = s.color * color * tint;
    if (c.a <= 0.001f || s.points.size() < 2) continue;
    // Holds x, y pairs, because AddPolyline reads the buffer as an ImVec2 array.
    scratch_.resize(s.points.size() * 2);
    for (size_t k = 0; k < s.points.size(); ++k) {
      scratch_[2 * k] = px(s.points[k].x);
      scratch_[2 * k + 1] = py(s.points[k].y);
    }
    dl.AddPolyline(reinterpret_cast<const ImVec2*>(scratch_.data()), int(s.points.size()), Col(c), ImDrawFlags_None,
                   std::max(1.0f, s.width * scale));
  }
  dl.PopClipRect();
}

}  // namespace engine::ui
