/*
 * Feeds synthetic device events into the static Input state and checks what the polling calls read
 * afterwards. Most tests queue events, call Input::Update() to turn them into one frame's state,
 * and then read keys, axes, touches or text, so the order of queue, update and read matters
 * throughout. Input and Cursor hold process-wide state, which is why the fixture resets them
 * around each test. One test goes through Runtime::Frame instead, to check that the installed hook
 * polls and updates on its own.
 */
#include <gtest/gtest.h>

#include <functional>

#include "engine/core/Runtime.h"
#include "engine/input/Input.h"

using namespace engine;

namespace {
struct InputTest : ::testing::Test {
  void SetUp() override {
    Input::Reset();
    Cursor::SetLockState(CursorLockMode::None);
    // A width of 1000 puts the split between the left and right halves at x = 500, which the click
    // test probes with 500 and 501.
    Screen::width = 1000;
    Screen::height = 600;
  }
  void TearDown() override { Input::Reset(); Cursor::SetLockState(CursorLockMode::None); }
};
}  // namespace

// Key edges across frames: each row is what the device queued before a frame and
// what GetKey / GetKeyDown / GetKeyUp read in that frame.
TEST_F(InputTest, KeyEdgesFollowFrames) {
  struct Row { std::vector<bool> queued; bool held, down, up; };
  const Row rows[] = {
    {{}, false, false, false},
    {{true}, true, true, false},
    {{}, true, false, false},
    {{true}, true, false, false},          // repeat press while held: no new edge
    {{false}, false, false, true},
    {{}, false, false, false},
    {{true, false}, true, true, true},     // tap inside one frame is still seen
    {{}, false, false, false},
  };
  int frame = 0;
  for (const auto& r : rows) {
    // The events of a row all land in the same Update, in order: true is a press, false a release.
    // Rows build on each other, since the held state carries over from one frame to the next.
    for (bool d : r.queued) Input::QueueKey(KeyCode::Space, d);
    Input::Update();
    EXPECT_EQ(Input::GetKey(KeyCode::Space), r.held) << "frame " << frame;
    EXPECT_EQ(Input::GetKeyDown(KeyCode::Space), r.down) << "frame " << frame;
    EXPECT_EQ(Input::GetKeyUp(KeyCode::Space), r.up) << "frame " << frame;
    ++frame;
  }
}

TEST_F(InputTest, QueuedEventsWaitForTheFrame) {
  Input::QueueKey(KeyCode::W, true);
  // Queuing alone changes nothing that can be read; the key still has its state from before the
  // Update.
  EXPECT_FALSE(Input::GetKey(KeyCode::W));
  Input::QueueMouseMotion({3, 4});
  Input::QueueText("ab");
  Input::Update();
  EXPECT_TRUE(Input::GetKey(KeyCode::W));
  EXPECT_EQ(Input::mouseDelta(), Vec2(3, 4));
  EXPECT_EQ(Input::inputString(), "ab");
  // An Update with nothing queued clears the motion and the text, so both are per-frame values and
  // a reader that skips a frame loses them.
  Input::Update();
  EXPECT_EQ(Input::mouseDelta(), Vec2(0));
  EXPECT_EQ(Input::inputString(), "");
}

TEST_F(InputTest, TouchLifecycleWithMovementPerFrame) {
  Input::QueueTouchDown(7, {100, 100});
  Input::Update();
  ASSERT_EQ(Input::touchCount(), 1);
  EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Began);
  EXPECT_EQ(Input::GetTouch(0).fingerId, 7);

  Input::QueueTouchMove(7, {110, 95});
  // Two moves in one frame add up to one delta: (100, 100) to (120, 90) gives (20, -10), not the
  // last hop of (10, -5). rawPosition stays where the finger went down.
  Input::QueueTouchMove(7, {120, 90});
  Input::Update();
  EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Moved);
  EXPECT_EQ(Input::GetTouch(0).deltaPosition, Vec2(20, -10));
  EXPECT_EQ(Input::GetTouch(0).rawPosition, Vec2(100, 100));

  Input::Update();
  EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Stationary);
  EXPECT_EQ(Input::GetTouch(0).deltaPosition, Vec2(0));

  Input::QueueTouchDown(8, {900, 300});
  // A finger that ends keeps its slot for the frame that reports the end, so two touches are
  // listed here. The following Update drops it, and finger 8 shifts from index 1 to index 0; code
  // must follow a touch by fingerId, not by index.
  Input::QueueTouchUp(7, {125, 90}, /*cancelled=*/true);
  Input::Update();
  ASSERT_EQ(Input::touchCount(), 2);
  EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Canceled);
  EXPECT_EQ(Input::GetTouch(1).phase, TouchPhase::Began);

  Input::Update();
  ASSERT_EQ(Input::touchCount(), 1);
  EXPECT_EQ(Input::GetTouch(0).fingerId, 8);
  EXPECT_EQ(Input::GetTouch(5).fingerId, 0);  // out of range reads a zero touch
  Input::QueueTouchMove(99, {1, 1});          // unknown finger: ignored
  Input::Update();
  EXPECT_EQ(Input::touchCount(), 1);
}

TEST_F(InputTest, LockedMouseMotionIsARightHalfDrag) {
  Input::mouseAsTouch = true;
  Cursor::SetLockState(CursorLockMode::Locked);
  // With the cursor locked, raw motion becomes the deltaPosition of a touch with kLookTouchId,
  // placed beyond x = 500 so that it counts as a right-half drag.
  Input::QueueMouseMotion({5, -2});
  Input::Update();
  ASSERT_EQ(Input::touchCount(), 1);
  Touch t = Input::GetTouch(0);
  EXPECT_EQ(t.fingerId, Input::kLookTouchId);
  EXPECT_GT(t.position.x, Screen::width / 2);
  EXPECT_EQ(t.deltaPosition, Vec2(5, -2));

  // The look touch stays down while the mouse rests, so a pause reads as Stationary rather than as
  // a release and a new touch.
  Input::Update();
  EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Stationary);
  EXPECT_EQ(Input::GetTouch(0).deltaPosition, Vec2(0));

  // A left click while locked is not a stick touch.
  Input::QueueMouseButton(0, true);
  Input::Update();
  EXPECT_EQ(Input::touchCount(), 1);

  // Unlocking ends the look touch in the usual two steps: one frame reports Ended, and the next
  // Update removes it.
  Cursor::SetLockState(CursorLockMode::None);
  Input::QueueMouseButton(0, false);
  Input::Update();
  EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Ended);
  Input::Update();
  EXPECT_EQ(Input::touchCount(), 0);
}

TEST_F(InputTest, FreePointerClickOnLeftHalfIsATouch) {
  Input::mouseAsTouch = true;
  struct Case { float x; bool touch; };
  // The middle column (x == width / 2) belongs to the left half.
  for (Case c : {Case{100, true}, Case{500, true}, Case{501, false}, Case{900, false}}) {
    // Each case needs a fresh press; without the reset the button would still be held from the
    // case before.
    Input::Reset();
    // Set again after each Reset, so the test does not depend on what Reset does to the flag.
    Input::mouseAsTouch = true;
    // The pointer is placed before the button goes down, so the press is judged at the new x.
    Input::QueueMouseMove({c.x, 200});
    Input::QueueMouseButton(0, true);
    Input::Update();
    EXPECT_EQ(Input::touchCount(), c.touch ? 1 : 0) << c.x;
  }
  // Follow, then release.
  Input::Reset();
  Input::mouseAsTouch = true;
  Input::QueueMouseMove({100, 200});
  Input::QueueMouseButton(0, true);
  Input::Update();
  // The click touch follows the pointer's absolute position: (130, 260) minus (100, 200) is (30,
  // 60).
  Input::QueueMouseMove({130, 260});
  Input::Update();
  EXPECT_EQ(Input::GetTouch(0).fingerId, Input::kClickTouchId);
  EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Moved);
  EXPECT_EQ(Input::GetTouch(0).deltaPosition, Vec2(30, 60));
  Input::QueueMouseButton(0, false);
  Input::Update();
  EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Ended);
  Input::Update();
  EXPECT_EQ(Input::touchCount(), 0);
}

TEST_F(InputTest, NamedAxesAndButtons) {
  Input::QueueKey(KeyCode::D, true);
  Input::QueueKey(KeyCode::S, true);
  Input::QueueKey(KeyCode::UpArrow, true);  // up and down cancel
  // The mouse axes read a tenth of the motion: 20 becomes 2.0 and -10 becomes -1.0.
  Input::QueueMouseMotion({20, -10});
  Input::Update();
  EXPECT_EQ(Input::GetAxis("Horizontal"), 1);
  EXPECT_EQ(Input::GetAxis("Vertical"), 0);
  EXPECT_FLOAT_EQ(Input::GetAxis("Mouse X"), 2.0f);
  EXPECT_FLOAT_EQ(Input::GetAxis("Mouse Y"), -1.0f);
  EXPECT_EQ(Input::GetAxis("No Such Axis"), 0);

  // Pad: left stick within the dead zone reads 0; button 0 of the first pad is Jump.
  Input::QueuePadConnected(0, true);
  // -0.1 is swallowed by the dead zone, while 0.6 comes back as exactly 0.6: values outside the
  // zone are not rescaled from its edge.
  Input::QueuePadAxis(0, PadAxis::LeftX, -0.1f);
  Input::QueuePadAxis(0, PadAxis::LeftY, 0.6f);
  Input::QueuePadButton(0, PadButton::South, true);
  // The keys are let go in the same frame, so the axes read next come from the stick alone.
  Input::QueueKey(KeyCode::D, false);
  Input::QueueKey(KeyCode::S, false);
  Input::QueueKey(KeyCode::UpArrow, false);
  Input::Update();
  EXPECT_EQ(Input::GetAxis("Horizontal"), 0);
  EXPECT_FLOAT_EQ(Input::GetAxis("Vertical"), 0.6f);
  EXPECT_TRUE(Input::GetButton("Jump"));
  EXPECT_TRUE(Input::GetButtonDown("Jump"));
  EXPECT_TRUE(Input::GetPadButton(0, PadButton::South));
  Input::Update();
  EXPECT_TRUE(Input::GetButton("Jump"));
  EXPECT_FALSE(Input::GetButtonDown("Jump"));
  // NaN must never reach a reader, because it would spread through any movement computed from the
  // axis; it reads as 0.
  Input::QueuePadAxis(0, PadAxis::RightX, std::numeric_limits<float>::quiet_NaN());
  Input::QueuePadAxis(7, PadAxis::RightX, 1);  // no such pad: ignored
  Input::Update();
  EXPECT_EQ(Input::GetPadAxis(0, PadAxis::RightX), 0);
}

TEST_F(InputTest, KeyNamesRoundTrip) {
  // Each code from 1 up to Count needs a name of its own: if two keys shared one, KeyFromName
  // could return only one of them and the other would fail here.
  for (int i = 1; i < int(KeyCode::Count); ++i)
    EXPECT_EQ(KeyFromName(KeyName(KeyCode(i))), KeyCode(i)) << KeyName(KeyCode(i));
  EXPECT_EQ(KeyFromName("Left Shift"), KeyCode::LeftShift);
  EXPECT_EQ(KeyFromName("nope"), KeyCode::None);
}

TEST_F(InputTest, InstalledHookPollsThenUpdatesEachFrame) {
  int polls = 0;
  Input::Install([&] {
    ++polls;
    // Pressed on the first poll and released on later ones. The down edge is visible right after
    // the first Frame, which shows that the poller runs before the Update of the same frame.
    Input::QueueKey(KeyCode::Space, polls == 1);
  });
  Runtime::Get().Frame(0.016f);
  EXPECT_TRUE(Input::GetKeyDown(KeyCode::Space));
  Runtime::Get().Frame(0.016f);
  EXPECT_TRUE(Input::GetKeyUp(KeyCode::Space));
  EXPECT_EQ(polls, 2);
  Input::Install();  // a later Install (the widget layer's) keeps the poller
  Runtime::Get().Frame(0.016f);
  EXPECT_EQ(polls, 3);
  // Removing the poller stops the polling, and it is also needed because the lambda refers to the
  // local polls, which ends with this test.
  Input::SetPoller(nullptr);
  Runtime::Get().Frame(0.016f);
  EXPECT_EQ(polls, 3);
}

TEST_F(InputTest, CursorChangesReachTheDevice) {
  std::vector<std::pair<CursorLockMode, bool>> seen;
  Cursor::onChanged = [&](CursorLockMode m, bool v) { seen.emplace_back(m, v); };
  Cursor::SetLockState(CursorLockMode::Locked);
  Cursor::SetVisible(false);
  Cursor::SetVisible(false);  // no change, no call
  // Detached before the last SetVisible call, and before the local seen that the lambda refers to
  // goes away.
  Cursor::onChanged = nullptr;
  ASSERT_EQ(seen.size(), 2u);
  // A callback carries the whole cursor state, so hiding the cursor also reports that it is still
  // locked.
  EXPECT_EQ(seen[1], std::make_pair(CursorLockMode::Locked, false));
  // The fixture itself sets only the lock state, so visibility is put back here.
  Cursor::SetVisible(true);
}

TEST_F(InputTest, ReleaseAllLiftsEverythingHeld) {
  Input::QueueKey(KeyCode::W, true);
  Input::QueueMouseButton(0, true);
  Input::QueuePadConnected(0, true);
  Input::QueuePadButton(0, PadButton::South, true);
  Input::QueueTouchDown(2, {10, 10});
  Input::Update();
  // The release is queued like any other event and acts at the next Update. Keys get a normal up
  // edge, but a touch ends as Canceled, so that it is not taken for a deliberate lift.
  Input::QueueReleaseAll();
  Input::Update();
  EXPECT_TRUE(Input::GetKeyUp(KeyCode::W));
  EXPECT_FALSE(Input::GetKey(KeyCode::W));
  EXPECT_FALSE(Input::GetMouseButton(0));
  EXPECT_FALSE(Input::GetButton("Jump"));
  ASSERT_EQ(Input::touchCount(), 1);
  EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Canceled);
  Input::QueueReleaseAll();  // nothing held: nothing happens
  Input::Update();
  EXPECT_FALSE(Input::anyKeyDown());
  EXPECT_EQ(Input::touchCount(), 0);
}

// Whether the player plays by touch: a finger from the device says yes; a key, a
// mouse button, a moving mouse or a pad button says no. The desktop's mouse
// emulation of touches says nothing.
TEST_F(InputTest, TouchInUseFollowsTheLastDeviceUsed) {
  struct Step { std::function<void()> queue; bool inUse; };
  const Step steps[] = {
      {[] {}, false},
      {[] { Input::QueueTouchDown(3, {100, 100}); }, true},
      {[] { Input::QueueTouchUp(3, {100, 100}); }, true},  // lifting the finger changes nothing
      {[] { Input::QueueKey(KeyCode::W, true); }, false},
      {[] {
         Input::QueueKey(KeyCode::W, false);
         Input::QueueMouseMove({50, 50});
         Input::QueueTouchDown(4, {50, 50});  // the last one in the frame counts
       },
       true},
      {[] { Input::QueueMouseMove({50, 50}); }, true},  // pointer placed where it was: no movement
      {[] { Input::QueueMouseMotion({0, 0}); }, true},
      {[] { Input::QueueMouseMotion({2, 0}); }, false},
      {[] { Input::QueueTouchDown(5, {50, 50}); }, true},
      {[] { Input::QueueMouseButton(1, true); }, false},
      {[] { Input::QueueTouchDown(6, {50, 50}); }, true},
      {[] { Input::QueuePadConnected(0, true); Input::QueuePadButton(0, PadButton::South, true); }, false},
  };
  // There is no reset between steps, so each one starts from the state the last left: the pointer
  // put at (50, 50) in the fifth step is what makes the sixth step's move no movement.
  for (size_t k = 0; k < std::size(steps); ++k) {
    steps[k].queue();
    Input::Update();
    EXPECT_EQ(Input::touchInUse(), steps[k].inUse) << "step " << k;
  }
  Input::Reset();
  Input::mouseAsTouch = true;
  // The pointer is placed in a frame of its own, on the left half, so the click that follows is
  // what creates the emulated touch.
  Input::QueueMouseMove({100, 200});
  Input::Update();
  Input::QueueMouseButton(0, true);
  Input::Update();
  ASSERT_EQ(Input::touchCount(), 1);
  EXPECT_FALSE(Input::touchInUse()) << "a click made into a touch is still the mouse";
}
