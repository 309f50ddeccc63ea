// The input record from touches, keys and on-screen buttons, through the engine's
// input queue and the frame loop.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/GameObject.h"
#include "engine/core/Runtime.h"
#include "engine/core/Time.h"
#include "engine/input/Input.h"
#include "game/core/ControlTypes.h"
#include "game/core/GameState.h"
#include "game/movement/InputManager.h"
#include "game/movement/RigidbodyFirstPersonController.h"

using namespace game;
using engine::Input;
using engine::Vec2;

// Each test gets a cleared runtime and input queue, a 1280 by 720 screen at 96 dpi and a new
// InputManager. Tests queue input, step the runtime with Frame, then read im->input. The screen
// values are set before the component is created, because the expected values below are worked out
// from them.
class InputManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Runtime::Get().Reset();
    Input::Reset();
    Input::Install();
    engine::Screen::width = 1280;
    engine::Screen::height = 720;
    engine::Screen::dpi = 96;
    im = engine::GameObject::Create("im")->AddComponent<InputManager>();
    firsts = 0;
    sub = im->OnFirstInput.Subscribe([this] { ++firsts; });
    // Counting has already started, so a first input raised by an idle frame would show up as a
    // wrong count in the tests.
    Frame();
  }
  void TearDown() override { engine::Runtime::Get().Reset(); }
  void Frame() { engine::Runtime::Get().Frame(1.0f / 60); }
  InputManager* im = nullptr;
  int firsts = 0;
  engine::Subscription sub;
};

// The diagonal is about 1468.6 pixels, so 96 dpi gives about 15.3 inches. Both 2000 and 10 are
// replaced by 150 dpi, which gives about 9.8 inches.
TEST_F(InputManagerTest, ScreenInchUsesDpiWithFallbacks) {
  EXPECT_NEAR(InputManager::ScreenInch(1280, 720, 96), std::sqrt(1280.f * 1280 + 720.f * 720) / 96, 1e-4);
  EXPECT_NEAR(InputManager::ScreenInch(1280, 720, 2000), std::sqrt(1280.f * 1280 + 720.f * 720) / 150, 1e-4);
  EXPECT_NEAR(InputManager::ScreenInch(1280, 720, 10), std::sqrt(1280.f * 1280 + 720.f * 720) / 150, 1e-4);
}

TEST_F(InputManagerTest, RightHalfLooksLeftHalfSteersMiddleColumnIsLeft) {
  const float inch = im->screenInch;
  Input::QueueTouchDown(1, Vec2(900, 300));
  // Finger 2 starts at 632 and later moves 8 pixels to 640, exactly half of 1280, to pin down
  // which side owns the boundary.
  Input::QueueTouchDown(2, Vec2(632, 300));
  Frame();
  EXPECT_EQ(im->input.analog_x, 0) << "a left touch beginning resets the stick";
  Input::QueueTouchMove(1, Vec2(900 + 64, 300));
  Input::QueueTouchMove(2, Vec2(640, 300 + 12));  // ends on the middle column: still the left half
  Frame();

  // Movement is taken as a share of the screen and scaled by its size in inches: 64 / 1280 x 15.3
  // x 20 / 3 is about 5.1 for the look, and 8 / 1280 x 15.3 x 3 is about 0.29 for the stick.
  EXPECT_NEAR(im->input.look_x, 64.0f / 1280 * inch * 20 / 3, 1e-4);
  EXPECT_NEAR(im->input.analog_x, inch * (8.0f / 1280) * 3, 1e-4);
  EXPECT_NEAR(im->input.analog_y, inch * (12.0f / 720) * 3, 1e-4);
  Input::QueueTouchMove(2, Vec2(640, 300 + 12 + 2));  // the stick keeps what it gathered
  Frame();
  EXPECT_NEAR(im->input.analog_y, inch * (14.0f / 720) * 3, 1e-4);
  EXPECT_EQ(im->input.look_x, 0) << "no movement on the right this frame";
  Input::QueueTouchUp(1, Vec2(964, 300));
  Input::QueueTouchUp(2, Vec2(640, 314));
  // The first frame takes in the lifts; the second runs with no touches left, which is the state
  // the zero is checked in.
  Frame();
  Frame();
  EXPECT_EQ(im->input.analog_x, 0) << "no touches: the stick reads zero";
  EXPECT_EQ(firsts, 0) << "touch look alone is not movement";
}

TEST_F(InputManagerTest, KeysSetFlagsAndOnlyMovementRaisesFirstInputOnce) {
  Input::QueueKey(engine::KeyCode::Space, true);
  Frame();
  EXPECT_TRUE(im->input.jump);
  EXPECT_EQ(firsts, 0) << "jump alone is not a first input";
  // W gives z = 1 and A gives x = -1, so the direction is not normalized. Space is still held,
  // since no release was queued.
  Input::QueueKey(engine::KeyCode::W, true);
  Input::QueueKey(engine::KeyCode::A, true);
  Frame();
  EXPECT_TRUE(im->input.fwd);
  EXPECT_EQ(im->input.direction, engine::Vec3(-1, 0, 1));
  EXPECT_EQ(firsts, 1);
  EXPECT_EQ(engine::Cursor::lockState(), engine::CursorLockMode::Locked);
  Frame();
  EXPECT_EQ(firsts, 1) << "once per run";
  EXPECT_EQ(im->input.inputLastFrame, int(engine::Time::frameCount));
  // W is still down here, so the false fwd below comes from GetInputData and not from a key
  // release.
  im->DisableControls();
  InputData d = im->GetInputData();
  EXPECT_FALSE(d.fwd);
  EXPECT_EQ(d.inputLastFrame, 0) << "disabled controls read an all-zero record";
  // The manager's own record goes on following the keys while controls are disabled, so a key
  // released meanwhile does not stay set.
  Input::QueueKey(engine::KeyCode::W, false);
  Frame();
  EXPECT_FALSE(im->input.fwd);
}

TEST_F(InputManagerTest, OnScreenButtonsAndTapZones) {
  im->PointerDown("jump");
  EXPECT_EQ(firsts, 1) << "any on-screen button raises the first input";
  im->PointerDown("run");
  EXPECT_TRUE(im->input.run && im->input.fwd);
  // The run button sets forward as well as run, so its release has to clear both.
  im->PointerUp("run");
  EXPECT_FALSE(im->input.run || im->input.fwd);
  auto* b = engine::GameObject::Create("b")->AddComponent<ButonManager>();
  b->OnTabControllerLeft(true);
  EXPECT_EQ(ButonManager::GetTapX(), -1);
  b->OnTabControllerRight(true);
  EXPECT_EQ(ButonManager::GetTapX(), 1) << "both held: right wins";
  // The two zones are remembered separately: with left still held, releasing right falls back to
  // -1 and not to 0.
  b->OnTabControllerRight(false);
  EXPECT_EQ(ButonManager::GetTapX(), -1);
  b->ResetTapController();
  EXPECT_EQ(ButonManager::GetTapX(), 0);
}

// The scheme's on-screen controls on the desktop: hidden while the player uses
// keys and mouse, shown once a finger touches the screen, gone again at the next
// key; always shown on a phone; never while the scheme is switched off.
TEST_F(InputManagerTest, OnScreenControlsShowOnlyWhileTouchIsInUse) {
  auto* go = engine::GameObject::Create("schemes");
  auto* c = go->AddComponent<ControlTypesManager>();
  auto* dpad = engine::GameObject::Create("dpad");
  auto* jump = engine::GameObject::Create("jump");
  c->joystick_dpad = dpad;
  c->joystick_jump = jump;
  // The scheme and the platform flag are static and outlive the fixture, so both are put back at
  // the end. EXPECT lets the test run on to that point even after a failed check.
  const int32_t saved = GameState::ControlTypeCache;
  GameState::ControlTypeCache = int(ControlTypes::Standart);
  c->Reload();
  Frame();
  EXPECT_FALSE(dpad->activeSelf() || jump->activeSelf());
  Input::QueueTouchDown(7, {100, 100});
  Frame();
  EXPECT_TRUE(dpad->activeSelf() && jump->activeSelf());
  // Finger 7 was never lifted, so it is the newer key press that hides the controls, not the lack
  // of a touch.
  Input::QueueKey(engine::KeyCode::W, true);
  Frame();
  EXPECT_FALSE(dpad->activeSelf() || jump->activeSelf());
  RigidbodyFirstPersonController::mobilePlatform = true;
  Frame();
  EXPECT_TRUE(dpad->activeSelf() && jump->activeSelf());
  c->DisableAll();
  // The phone flag and a new touch both ask for the controls now, and DisableAll still has to win.
  Input::QueueTouchDown(8, {100, 100});
  Frame();
  EXPECT_FALSE(dpad->activeSelf() || jump->activeSelf()) << "switched off (a run ended) stays off";
  RigidbodyFirstPersonController::mobilePlatform = false;
  GameState::ControlTypeCache = saved;
}
