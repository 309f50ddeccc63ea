#pragma once
// The timed score booster (the platform score multiplier GameState::ActiveBoost),
// the booster-case widget (cases earned by run time) and the menu's booster header.
#include <string>

#include "engine/core/Component.h"
#include "game/ui/Lang.h"
#include "engine/core/Event.h"
#include "engine/core/GameObject.h"
#include "engine/core/Instance.h"
#include "engine/ui/Widgets.h"

namespace game {

// "mm:ss" within the hour (600 s → "10:00").
std::string BoosterDurationText(int64_t seconds);

class BoosterManager : public engine::Component, public engine::Instance<BoosterManager> {
 public:
  engine::Ref<engine::GameObject> boosterButton, boosterWindow, container;
  engine::Ref<engine::ui::Text> txtHeader, txtFactor, txtDuration, txtRemaining, txtRemainingInfo;

  void Awake() override { SetInstance(this); }
  void Start() override;
  void OnDestroy() override { ClearInstance(this); }

  void ApplySettings();
  void BoosterCheck();
  void On_BoosterButton();

  // The multiplier in force now, written to GameState::ActiveBoost; returns the
  // seconds left (negative once the booster has run out).
  static int64_t UpdateActiveBoost();

 private:
  engine::Subscription configSub_;
};

// Keeps GameState::ActiveBoost current in every scene (the persistent scene has one).
class BoosterClock : public engine::Component {
 public:
  void Start() override { InvokeRepeating(&BoosterClock::Tick, 0, 1); }
  void Tick() { BoosterManager::UpdateActiveBoost(); }
};

class BoostCaseManager : public engine::Component, public engine::Instance<BoostCaseManager> {
 public:
  static constexpr int BoostCaseTimerTarget = 3600;
  engine::Ref<engine::ui::Text> txtCount;
  engine::Ref<engine::ui::RectTransform> progressBar;  // its horizontal scale shows progress
  int timer = 0, count = 0;

  void Awake() override { SetInstance(this); }
  void Start() override;
  void OnDestroy() override { ClearInstance(this); }
  void BoostCaseGuiUpdate();
  void BoostCaseUpdate();  // one tick of a second

 private:
  engine::Routine GiveStartingCase();
};

// The booster's box (header, factor, duration, button, time left) under `parent`.
BoosterManager* BuildBoosterBox(engine::Transform* parent, engine::Vec2 anchor, engine::Vec2 position, float width);
// The same on the map scoreboard of the level being loaded, in its right column
// (with the board's header), when the level has a board.
void AddBoosterToScoreBoard();

// The main menu's booster header.
class MainMenuBoosterText : public engine::Component {
 public:
  engine::Ref<engine::ui::Text> text;
  void Update() override {
    if (auto* t = text.get(); t && t->text != lang::T("Activate your booster")) t->text = lang::T("Activate your booster");
  }
};

}  // namespace game
