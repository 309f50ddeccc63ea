#pragma once
// Samples touches, keys and on-screen buttons once per rendered frame into the
// InputData record the controller reads; the control schemes' HUD and the tap
// buttons live beside it.
#include <functional>
#include <string>

#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/core/Instance.h"
#include "engine/core/Math.h"
#include "engine/core/Object.h"
#include "game/movement/InputData.h"

namespace game {

class InputManager : public engine::Component, public engine::Instance<InputManager> {
 public:
  InputData input;
  InputData emptyInput;  // returned while controls are disabled; never written
  engine::Event<> OnFirstInput;
  bool controlEnabled = true;
  bool firstInput = false;
  float screenInch = 0;
  engine::Vec2 t_delta_r{0}, t_delta_l{0}, t_delta_l_sum{0};

  void Awake() override;
  void Start() override;
  void OnDestroy() override { ClearInstance(this); }
  void Update() override;

  InputData GetInputData() const { return controlEnabled ? input : emptyInput; }
  void PointerDown(const std::string& dir);
  void PointerUp(const std::string& dir);
  void DisableControls();
  void ResetInputData() { input.ResetInput(); }

  // While a recorded run is simulated again the devices are not read: the record is
  // set before each frame and the jump button comes from the recording.
  static inline bool replaying = false;
  static inline bool replayJumpButton = false;
  // The "Jump" button or the first pad's south button (a jump besides the record's).
  static bool JumpButton();

  // sqrt(w^2 + h^2) / dpi; dpi 150 when the reported one is above 1000 or below 25.
  static float ScreenInch(int width, int height, float dpi);

 private:
  void RaiseFirstInput();
  void SampleDevices();
  void SetFlag(const std::string& dir, bool on);
};

// The on-screen controls of each scheme.
class ControlTypesManager : public engine::Component, public engine::Instance<ControlTypesManager> {
 public:
  engine::Ref<engine::GameObject> joystick_leftWheel, joystick_leftWheel_autowalk, joystick_dpad, joystick_jump,
      joystick_jump_pnl, joystick_180, tap_left, tap_right, tap_leftHalf, tap_rightHalf;

  void Awake() override { SetInstance(this); }
  void OnDestroy() override { ClearInstance(this); }
  void Update() override;
  // Shows the chosen scheme's on-screen controls (while they are wanted, below).
  void Reload();
  void DisableAll();
  // On-screen controls are for touch: always on a phone, on the desktop only while
  // the player plays by touch (they come and go as the player changes hands).
  static bool OnScreenControlsWanted();

 private:
  void Apply();
  bool schemeShown_ = false, applied_ = false;
};

class ButonManager : public engine::Component, public engine::Instance<ButonManager> {
 public:
  float tapX = 0;
  bool b_tableft = false;
  bool b_tabright = false;
  std::string hedefSahne;

  void Awake() override { SetInstance(this); }
  void OnDestroy() override { ClearInstance(this); }
  void Update() override;

  static float GetTapX() {
    auto* b = i();
    return b ? b->tapX : 0.0f;
  }
  void OnTabControllerLeft(bool held);
  void OnTabControllerRight(bool held);
  void OnTapController(float f);
  void ResetTapController();
  void DisableTapMode();
  void OnTryAgain();
  void OnRewardedButton();
  void OnMainMenu();
  // The level shell hooks its exit report and score-board hiding here.
  std::function<void()> onLeaveLevel;

 private:
  void LoadTarget();
  void UpdateTap();
};

}  // namespace game

namespace game {

// The knob of the analog wheel: its rest position plus 100 x the stick, in HUD
// units (y held at 0 when horizontal-only), from the live record.
class JoystickImg : public engine::Component {
 public:
  engine::Ref<class TextLabel> knob;
  engine::Vec2 rest{0};
  bool horizontalOnly = false;
  void Update() override;
};

}  // namespace game
