#pragma once
// A line graph drawn in its rect: series of (x, y) points over fixed axis ranges,
// each with its own colour and width, and vertical markers across the whole height.
// A long series is reduced once when it is set (the lowest and highest point of
// each slice of the x range, at most kMaxDrawn points), so a graph of many
// thousand samples draws as cheaply as one of a few hundred.
#include <vector>

#include "engine/ui/Widgets.h"

namespace engine::ui {

class LineGraph : public Graphic {
 public:
  static constexpr size_t kMaxDrawn = 1024;  // points drawn per series

  struct Series {
    std::vector<Vec2> points;  // as drawn: reduced, in axis units, x rising
    Vec4 color{1, 1, 1, 1};
    float width = 2;  // canvas units
  };
  struct Marker {
    float x = 0;
    Vec4 color{1, 1, 1, 0.5f};
    float width = 1;
    float from = 0, to = 1;  // the part of the height it spans, from the bottom
  };

  Vec2 xRange{0, 1}, yRange{0, 1};
  std::vector<Series> series;
  std::vector<Marker> markers;

  // Adds a series from samples in x order; returns its index.
  size_t AddSeries(const std::vector<Vec2>& samples, Vec4 color, float width);
  void Clear() {
    series.clear();
    markers.clear();
  }
  // The samples that stand for `samples` when drawn (first, last, and the lowest and
  // highest of each slice of the x range, in x order).
  static std::vector<Vec2> Reduce(const std::vector<Vec2>& samples, Vec2 xRange, size_t maxPoints);

  void Draw(ImDrawList& list, const Rect& screen, const Vec4& tint) override;

 private:
  std::vector<float> scratch_;  // screen points of one series while drawing
};

}  // namespace engine::ui
