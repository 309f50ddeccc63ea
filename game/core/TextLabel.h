#pragma once
// A HUD text the game writes and the front-end draws (headless: text only).
// Position and size are in HUD units of a 1280x720 canvas, origin top left.
#include <functional>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/core/Object.h"

namespace game {

class TextLabel : public engine::Component {
 public:
  // Labels made since the HUD last looked (the HUD drains it each frame).
  static inline std::vector<engine::Ref<TextLabel>> created;
  void Awake() override { created.emplace_back(this); }
  std::string text;
  engine::Vec2 position{0};
  float size = 24;
  engine::Vec4 color{1, 1, 1, 1};
  void SetText(std::string t) { text = std::move(t); }

  // Layout. `position` is measured (y down) from `anchor`, a point of the canvas
  // in 0..1 from its top left, to the label's own point of the same fractions,
  // so a label anchored at the top centre stays centred in any window shape.
  enum class Align { Left, Center, Right };
  engine::Vec2 anchor{0, 0};
  Align align = Align::Left;
  float width = 0;     // text area width; 0: from the label to the canvas edge
  bool wrap = false;   // wrap at the width instead of running on
  bool plate = false;  // a HUD figure: outlined text on the theme's soft plate
  // Shown around the text (a caption, a unit) without being part of it.
  std::string prefix, suffix;
};

// A HUD button: drawn by the front-end, pressed by the mouse or a script.
class HudButton : public engine::Component {
 public:
  static inline std::vector<engine::Ref<HudButton>> created;
  void Awake() override { created.emplace_back(this); }
  std::string caption;
  engine::Vec2 position{0};   // top-left corner, measured (y down) from `anchor`
  engine::Vec2 anchor{0, 0};  // a point of the canvas in 0..1 from its top left
  engine::Vec2 extent{160, 40};
  std::function<void()> onClick;
  std::function<void(bool)> onHold;  // pressed (true) and released (false)
  void Click() {
    if (onClick) onClick();
  }
};

}  // namespace game
