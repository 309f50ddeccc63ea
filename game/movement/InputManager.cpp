/*
 * Turns touches, bound keys and on-screen buttons into the one InputData record that movement
 * reads, then derives a direction from its flags. InputManager::Update runs once per rendered
 * frame; during a replay it skips the devices and only stamps the record and works out the
 * direction. Beside it, ControlTypesManager shows the HUD controls of the chosen scheme,
 * ButonManager keeps the tap axis and the level buttons, and JoystickImg mirrors the analog values
 * on the knob.
 */
#include "game/movement/InputManager.h"

#include <algorithm>
#include <cmath>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/core/Time.h"
#include "engine/input/Input.h"
#include "game/core/ControlTypes.h"
#include "game/core/GameState.h"
#include "game/movement/KeyBindings.h"
#include "game/movement/RigidbodyFirstPersonController.h"

namespace game {

using engine::Input;
using engine::KeyCode;
using engine::Vec2;

// The fallback also keeps a reported dpi of 0 from dividing by zero. 1920 x 1080 at 96 dpi gives
// about 22.9; at dpi 0 it gives 2203 / 150, about 14.7.
float InputManager::ScreenInch(int width, int height, float dpi) {
  if (dpi > 1000 || dpi < 25) dpi = 150;
  return std::sqrt(float(width) * float(width) + float(height) * float(height)) / dpi;
}

void InputManager::Awake() {
  SetInstance(this);
  KeyBindings::Reload();
}

void InputManager::Start() {
  screenInch = ScreenInch(engine::Screen::width, engine::Screen::height, engine::Screen::dpi);
}

// The latch is set before the event goes out, so a handler that leads back here cannot raise it
// twice.
void InputManager::RaiseFirstInput() {
  if (firstInput) return;
  firstInput = true;
  OnFirstInput.Invoke();
}

bool InputManager::JumpButton() {
  if (replaying) return replayJumpButton;
  return Input::GetButton("Jump") || Input::GetPadButton(0, engine::PadButton::South);
}

void InputManager::Update() {
  if (!replaying) SampleDevices();
  // MovePhysicsStep compares this stamp with the last one it used, so that several fixed steps in
  // one frame give a single air push.
  input.inputLastFrame = int(engine::Time::frameCount);
  // Jump and run alone do not capture the pointer. Escape is tested afterwards, so in a frame with
  // both the pointer ends up free.
  if (input.fwd || input.left || input.right || input.bck || input.up || input.down) {
    engine::Cursor::SetLockState(engine::CursorLockMode::Locked);
    engine::Cursor::SetVisible(false);
    RaiseFirstInput();
  }
  if (!replaying && Input::GetKeyDown(KeyCode::Escape)) {
    engine::Cursor::SetLockState(engine::CursorLockMode::None);
    engine::Cursor::SetVisible(true);
  }

  // direction
  engine::Vec3 dir(0);
  // Opposite flags cancel to 0, and the sum is not normalised: forward plus right has length 1.41.
  if (input.left) dir += engine::Vec3(-1, 0, 0);
  if (input.right) dir += engine::Vec3(1, 0, 0);
  if (input.up) dir += engine::Vec3(0, 1, 0);
  if (input.down) dir += engine::Vec3(0, -1, 0);
  if (input.fwd) dir += engine::Vec3(0, 0, 1);
  if (input.bck) dir += engine::Vec3(0, 0, -1);
  input.direction = dir;
}

void InputManager::SampleDevices() {
  // At least 1, because both sizes are divisors below.
  const int w = std::max(1, engine::Screen::width);
  const int h = std::max(1, engine::Screen::height);
  // 1. touches
  t_delta_r = Vec2(0);
  t_delta_l = Vec2(0);
  bool stickReset = false;
  const auto& touches = Input::touches();
  for (const auto& t : touches) {
    // The right half looks around, the left half is the stick. On each side only the finger that
    // moved furthest this frame counts, so two fingers do not add up.
    if (t.position.x > float(w / 2)) {
      if (glm::length(t.deltaPosition) > glm::length(t_delta_r)) t_delta_r = t.deltaPosition;
    } else {
      // A finger landing or lifting on the left re-centres the stick, so the next drag is measured
      // from where it starts.
      if (t.phase == engine::TouchPhase::Began || t.phase == engine::TouchPhase::Ended ||
          t.phase == engine::TouchPhase::Canceled) {
        t_delta_l_sum = Vec2(0);
        engine::Log::Info("phase: " + std::string(engine::TouchPhaseName(t.phase)));
        stickReset = true;
      }
      if (glm::length(t.deltaPosition) > glm::length(t_delta_l)) t_delta_l = t.deltaPosition;
    }
  }
  t_delta_l_sum += t_delta_l;
  // The stick follows the summed drag, so a finger held still keeps its deflection. With
  // screenInch 6 and a width of 2400, a drag of 80 px gives 6 * (80 / 2400) * 3 = 0.6.
  input.analog_x = std::clamp(screenInch * (t_delta_l_sum.x / float(w)) * 3, -1.0f, 1.0f);
  input.analog_y = std::clamp(screenInch * (t_delta_l_sum.y / float(h)) * 3, -1.0f, 1.0f);
  // The dead zone is on y only; small sideways values pass through.
  if (std::abs(input.analog_y) < 0.25f) input.analog_y = 0;
  if (stickReset || touches.empty()) input.analog_x = input.analog_y = 0;
  // Look uses this frame's movement alone and drops to 0 when the finger rests. 120 px under the
  // same numbers gives 0.05 * 6 * 20 / 3 = 2.
  input.look_x = (t_delta_r.x / float(w)) * screenInch * 20 / 3;
  input.look_y = (t_delta_r.y / float(h)) * screenInch * 20 / 3;

  // 2. keyboard, through the player's bindings
  struct KeyFlag {
    KeyAction action;
    bool InputData::*flag;
  };
  static const KeyFlag keys[] = {
      {KeyAction::Left, &InputData::left}, {KeyAction::Right, &InputData::right}, {KeyAction::Forward, &InputData::fwd},
      {KeyAction::Back, &InputData::bck},  {KeyAction::Up, &InputData::up},       {KeyAction::Down, &InputData::down},
      {KeyAction::Jump, &InputData::jump}, {KeyAction::Run, &InputData::run},
  };
  // Flags change only on key edges, so a flag set by an on-screen button survives while its key is
  // untouched. After ResetInput a key still held stays off until it is pressed again.
  for (auto& k : keys) {
    const KeyCode key = KeyBindings::Get(k.action);
    if (Input::GetKeyDown(key)) input.*k.flag = true;
    if (Input::GetKeyUp(key)) input.*k.flag = false;
  }
}

// The run button also walks forward, and releasing it clears both flags. An unknown name changes
// nothing.
void InputManager::SetFlag(const std::string& dir, bool on) {
  if (dir == "left") input.left = on;
  else if (dir == "right") input.right = on;
  else if (dir == "fwd") input.fwd = on;
  else if (dir == "bck") input.bck = on;
  else if (dir == "down") input.down = on;
  else if (dir == "up") input.up = on;
  else if (dir == "jump") input.jump = on;
  else if (dir == "run") input.run = input.fwd = on;
}

// Raised here directly because Update does not count jump as a first input.
void InputManager::PointerDown(const std::string& dir) {
  SetFlag(dir, true);
  RaiseFirstInput();
}
void InputManager::PointerUp(const std::string& dir) { SetFlag(dir, false); }

// Update goes on sampling into the record; only readers that go through GetInputData get the empty
// one.
void InputManager::DisableControls() {
  controlEnabled = false;
  input.ResetInput();
}

// ---- ControlTypesManager ----

namespace {
void Show(const engine::Ref<engine::GameObject>& g, bool on) {
  if (auto* o = g.get()) o->SetActive(on);
}
}  // namespace

// Clearing schemeShown_ keeps Update from bringing the controls back. The tap axis is reset too,
// since a hidden button may never report its release.
void ControlTypesManager::DisableAll() {
  schemeShown_ = false;
  for (auto* g : {&joystick_leftWheel, &joystick_leftWheel_autowalk, &joystick_dpad, &joystick_jump,
                  &joystick_jump_pnl, &joystick_180, &tap_left, &tap_right, &tap_leftHalf, &tap_rightHalf})
    Show(*g, false);
  if (auto* b = ButonManager::i()) b->ResetTapController();
}

bool ControlTypesManager::OnScreenControlsWanted() {
  return RigidbodyFirstPersonController::mobilePlatform || Input::touchInUse();
}

void ControlTypesManager::Reload() {
  // Must come before schemeShown_ is set, as DisableAll clears it.
  DisableAll();
  const auto type = ControlTypes(GameState::ControlTypeCache);
  if (type == ControlTypes::Standart || type == ControlTypes::Autowalk || type == ControlTypes::Analog)
    GameState::TapMode = false;
  schemeShown_ = true;
  Apply();
}

void ControlTypesManager::Update() {
  // Acts only when the wish differs from what was last applied, so the objects are not switched
  // every frame.
  if (schemeShown_ && OnScreenControlsWanted() != applied_) Apply();
}

void ControlTypesManager::Apply() {
  applied_ = OnScreenControlsWanted();
  const bool on = applied_;
  // Hides everything the switch can show, so each case only names what it turns on, and an
  // unlisted scheme shows nothing.
  for (auto* g : {&joystick_leftWheel, &joystick_dpad, &joystick_jump, &joystick_jump_pnl, &tap_left, &tap_right})
    Show(*g, false);
  switch (ControlTypes(GameState::ControlTypeCache)) {
    case ControlTypes::Tap:
      Show(tap_left, on);
      Show(tap_right, on);
      break;
    case ControlTypes::Standart:
      Show(joystick_jump, on);
      Show(joystick_jump_pnl, on);
      Show(joystick_dpad, on);
      break;
    case ControlTypes::Autowalk:
      Show(joystick_jump, on);
      Show(joystick_jump_pnl, on);
      break;
    case ControlTypes::Analog:
      Show(joystick_jump, on);
      Show(joystick_jump_pnl, on);
      Show(joystick_leftWheel, on);
      break;
    default:
      break;
  }
}

// ---- ButonManager ----

void ButonManager::UpdateTap() { tapX = b_tabright ? 1.0f : (b_tableft ? -1.0f : 0.0f); }
// The axis is rebuilt from both held flags: right wins while both are down, and letting go of
// right falls back to -1 if left is still held.
void ButonManager::OnTabControllerLeft(bool held) {
  b_tableft = held;
  UpdateTap();
}
void ButonManager::OnTabControllerRight(bool held) {
  b_tabright = held;
  UpdateTap();
}
// Writes the axis past the held flags; the next left or right tab event overwrites it.
void ButonManager::OnTapController(float f) {
  engine::Log::Infof("OnTapController ff {}", f);
  tapX = f;
}
void ButonManager::ResetTapController() {
  b_tableft = b_tabright = false;
  tapX = 0;
}
void ButonManager::DisableTapMode() { GameState::TapMode = false; }

// The flags are set before StartGame so that they already hold when the run starts.
// OnRewardedButton leaves b_levelTamamlandi as it is.
void ButonManager::OnTryAgain() {
  GameState::scoreBoardRewarded = false;
  GameState::b_levelTamamlandi = false;
  if (auto* gm = GameState::GameManager.get()) gm->StartGame();
}

void ButonManager::OnRewardedButton() {
  GameState::scoreBoardRewarded = true;
  if (auto* gm = GameState::GameManager.get()) gm->StartGame();
}

void ButonManager::OnMainMenu() {
  // The hook runs before the scene change is scheduled, while the level is still there.
  if (onLeaveLevel) onLeaveLevel();
  hedefSahne = GameState::MainMenuSceneName;
  engine::Log::Info("Loading menu, please wait.");
  // The load is deferred past this call, and LoadTarget takes its scene name from hedefSahne.
  Invoke(&ButonManager::LoadTarget, 0.01f);
}

void ButonManager::LoadTarget() {
  if (!engine::SceneManager::LoadScene(hedefSahne)) engine::Log::Error("ButonManager: cannot load " + hedefSahne);
}

void ButonManager::Update() {
  // Escape on a phone acts as leaving the level; desktops use Escape to free the pointer.
}

}  // namespace game

#include "game/core/TextLabel.h"

namespace game {

void JoystickImg::Update() {
  auto* im = InputManager::i();
  auto* k = knob.get();
  if (!im || !k) return;
  // HUD y grows downward, the stick's upward.
  float y = horizontalOnly ? 0.0f : -100 * im->input.analog_y;
  // Computed from the rest position each frame, so nothing accumulates: a stick at (0.5, 0.5) puts
  // the knob 50 right and 50 up.
  k->position = rest + engine::Vec2(100 * im->input.analog_x, y);
}

}  // namespace game
