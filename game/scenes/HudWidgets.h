#pragma once
// Shows the game's HUD texts and buttons (TextLabel, HudButton, wherever they
// live) as widgets of one 1280x720 canvas: a proxy widget per label follows its
// text, anchor, position and visibility each frame; proxy buttons press the
// HudButtons. Labels marked as HUD figures are built by the theme (outline and
// plate); the canvas also carries the theme's crosshair.
#include <string>
#include <unordered_map>

#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/core/Object.h"
#include "game/movement/StrafeMeter.h"

namespace game {

class TextLabel;
class HudButton;

class HudWidgets : public engine::Component {
 public:
  void Awake() override;
  void LateUpdate() override;
  size_t proxyCount() const { return proxies_.size(); }

 private:
  struct Proxy {
    engine::Ref<engine::Component> source;
    engine::Ref<engine::GameObject> widget;
    engine::Ref<engine::Component> text;  // the proxy's ui::Text (labels)
    TextLabel* label = nullptr;           // valid while source is
    std::string shown;                    // the label text the proxy shows (before prefix and suffix)
  };
  std::unordered_map<uint64_t, Proxy> proxies_;
  bool scanned_ = false;
  void Bind(TextLabel* l);
  void Bind(HudButton* b);
};

// Keeps a HUD label on the player's currency balance (written only when it changes).
class HudCoins : public engine::Component {
 public:
  engine::Ref<TextLabel> label;
  void Update() override;

 private:
  long long shown_ = -1;
};

// The live split under the timer: at each split of the run its name, the run time
// there and the difference to the best run's split (green ahead, red behind), shown
// for a few seconds (RunSplits).
class HudSplits : public engine::Component {
 public:
  static constexpr float kShowSeconds = 3;
  engine::Ref<TextLabel> label;
  void Update() override;

 private:
  int shownSplit_ = -2;
  float shownAt_ = -1;
};

}  // namespace game

namespace game {

// The strafe trainer (a setting, off by default): after each jump the speed gained
// or lost and the sync share, and the movement keys held now (W A S D and jump, as
// bound), lit while held. Its figures come from the controller's movement state.
class HudStrafe : public engine::Component {
 public:
  engine::Ref<TextLabel> jumpLabel, keysLabel;
  StrafeMeter meter;
  void Update() override;

 private:
  engine::Subscription jumpSub_;
  bool jumped_ = false;
  int shownKeys_ = -1;
  int shownJump_ = 0;
  float lastYaw_ = 0, lastRunTime_ = 0;
  bool haveYaw_ = false;
};

}  // namespace game
