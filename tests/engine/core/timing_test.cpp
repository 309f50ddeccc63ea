/*
 * Tests everything that waits for time: delayed and repeating invokes, the fixed-step accumulator,
 * and routines with their awaitable conditions. Frames feeds in known deltas, so due times can be
 * worked out by hand, and components log what ran. A call fires in the first frame whose time
 * reaches its due time. Invokes and routines belong to a component and must end with it.
 */
#include <gtest/gtest.h>

#include "Probe.h"
#include "engine/core/Dispatcher.h"

using namespace engine;

namespace {

class Ticker : public Component {
 public:
  std::vector<float> fired;  // game time of each call
  std::vector<float> repeats;
  void Once() { fired.push_back(Time::time); }
  void Again() { repeats.push_back(Time::time); }
  void AddWhileRunning() { Invoke(&Ticker::Once, 0); }
};

class Timing : public EngineTest {
 protected:
  Ticker* t = nullptr;
  void SetUp() override {
    // The base must run first, because its Reset would remove a ticker created earlier.
    EngineTest::SetUp();
    t = GameObject::Create("ticker")->AddComponent<Ticker>();
  }
};

}  // namespace

TEST_F(Timing, InvokeAndRepeatAtTimeScaleOne) {
  t->Invoke(&Ticker::Once, 0.1f);
  t->InvokeRepeating(&Ticker::Again, 0.05f, 0.1f);
  EXPECT_TRUE(t->IsInvoking(&Ticker::Once));
  Frames(4, 0.02f);  // t = 0.08
  EXPECT_TRUE(t->fired.empty());
  // The repeat due at 0.05 fires in the frame that reaches 0.06.
  EXPECT_EQ(t->repeats.size(), 1u);
  Frames(1, 0.02f);  // t = 0.10
  // The sum of five 0.02 steps must count as reaching 0.1, not slip a frame through rounding.
  ASSERT_EQ(t->fired.size(), 1u);
  EXPECT_NEAR(t->fired[0], 0.10f, 1e-5);
  EXPECT_FALSE(t->IsInvoking(&Ticker::Once));
  EXPECT_TRUE(t->IsInvoking(&Ticker::Again));
  Frames(10, 0.02f);  // t = 0.30: repeats at 0.05, 0.15, 0.25
  EXPECT_EQ(t->repeats.size(), 3u);
  t->CancelInvoke(&Ticker::Again);
  // Without an argument the query covers all methods of the component.
  EXPECT_FALSE(t->IsInvoking());
  Frames(20, 0.02f);
  EXPECT_EQ(t->repeats.size(), 3u);
}

TEST_F(Timing, NothingDueAtTimeScaleZeroButRealtimeAdvances) {
  Time::timeScale = 0;
  t->Invoke(&Ticker::Once, 0.1f);
  t->InvokeRepeating(&Ticker::Again, 0.0f, 0.1f);
  Frames(50, 0.02f);
  EXPECT_TRUE(t->fired.empty());
  EXPECT_EQ(t->repeats.size(), 1u) << "a zero first delay is due at once, then time stands still";
  EXPECT_FLOAT_EQ(Time::time, 0.0f);
  EXPECT_NEAR(Time::realtimeSinceStartup, 1.0f, 1e-4);
  Time::timeScale = 1;
  // Five frames at scale 1 add the 0.1 s of game time the invoke was waiting for; the 50 stopped
  // frames counted for nothing.
  Frames(5, 0.02f);
  EXPECT_EQ(t->fired.size(), 1u);
}

TEST_F(Timing, InvokeAddedDuringWalkWaitsAndDiesWithOwner) {
  t->Invoke(&Ticker::AddWhileRunning, 0);
  Frames(1);
  EXPECT_TRUE(t->fired.empty()) << "added during the walk: runs on the next one";
  Frames(1);
  EXPECT_EQ(t->fired.size(), 1u);
  t->InvokeRepeating(&Ticker::Again, 0, 0.02f);
  Destroy(t->gameObject());
  Frames(3);  // no call into a dead component
}

TEST(FixedSteps, AccumulatorCountsAndClamps) {
  struct Case {
    std::vector<double> dts;
    std::vector<int> steps;
  };
  // The remainder carries over between deltas of one case. With 1/60 the first frame is short of
  // 0.02, the second reaches 0.033 and steps once, and the rest leaves enough for one step per
  // frame: 5 steps in 0.1 s. A delta of 5.0 would ask for 250 steps and is held to the limit of 8.
  const Case cases[] = {
      {{0.02, 0.02, 0.02}, {1, 1, 1}},
      {{0.01, 0.01, 0.01, 0.01}, {0, 1, 0, 1}},
      {{0.05, 0.05}, {2, 3}},  // 0.05 -> 2 (0.01 left), 0.06 -> 3
      {{1.0 / 60, 1.0 / 60, 1.0 / 60, 1.0 / 60, 1.0 / 60, 1.0 / 60}, {0, 1, 1, 1, 1, 1}},
      {{5.0}, {8}},  // huge delta: bounded
      {{0.0, -1.0}, {0, 0}},
  };
  for (const auto& c : cases) {
    double acc = 0;
    for (size_t i = 0; i < c.dts.size(); ++i)
      EXPECT_EQ(Runtime::FixedStepsFor(acc, c.dts[i], 0.02, 8), c.steps[i]) << "dt index " << i;
  }
  double acc = 0;
  int total = 0;
  for (int i = 0; i < 50; ++i) total += Runtime::FixedStepsFor(acc, 0.02, 0.02, 8);
  EXPECT_EQ(total, 50) << "no step lost to rounding";
}

namespace {
class Runner : public Component {
 public:
  std::vector<std::string> log;
  bool flag = false;
  bool destroyedFrame = false;
  Routine Child() {
    log.push_back("child start");
    co_await NextFrame{};
    log.push_back("child end");
  }
  // Passes through the kinds of wait in turn, logging after each, so the log shows the frame in
  // which each one resumed.
  Routine Steps() {
    log.push_back("begin");
    co_await Seconds{0.1f};
    // Hundredths of a second, rounded, keep float noise out of the text: 0.1 becomes "10".
    log.push_back("after 0.1 at " + std::to_string(int(Time::time * 100 + 0.5f)));
    co_await Until{[this] { return flag; }};
    log.push_back("flag");
    co_await Child();
    log.push_back("after child");
    co_await FixedStep{};
    log.push_back(Time::inFixedTimeStep ? "in fixed" : "not fixed");
    co_await EndOfFrame{};
    log.push_back("end of frame");
  }
  // Counts before it waits, so the total is one for the start plus one per resumed frame. The
  // counter must outlive the routine.
  Routine Forever(int* counter) {
    for (;;) {
      ++*counter;
      co_await NextFrame{};
    }
  }
};

// Copies share one result slot, so a value stored through one copy is seen by the copy inside the
// routine. Result may be read only once IsDone is true.
struct FakeAsync {
  std::shared_ptr<std::optional<int>> v = std::make_shared<std::optional<int>>();
  bool IsDone() const { return v->has_value(); }
  int Result() const { return **v; }
};
}  // namespace

TEST_F(EngineTest, RoutineWaitsInOrder) {
  auto* r = GameObject::Create("r")->AddComponent<Runner>();
  r->StartRoutine(r->Steps());
  EXPECT_EQ(r->log, (std::vector<std::string>{"begin"})) << "runs to its first wait at once";
  Frames(5, 0.02f);
  EXPECT_EQ(r->log.back(), "after 0.1 at 10");
  Frames(3);
  EXPECT_EQ(r->log.size(), 2u);
  r->flag = true;
  Frames(1);
  EXPECT_EQ(r->log.back(), "child start");
  Frames(1);
  // The parent resumes in the same frame in which its child ends, with no extra frame between
  // them.
  EXPECT_EQ(r->log[4], "child end");
  EXPECT_EQ(r->log[5], "after child");
  Frames(1);
  EXPECT_EQ(r->log[6], "in fixed");
  EXPECT_EQ(r->log[7], "end of frame");
}

TEST_F(EngineTest, RoutinesEndWithTheirOwner) {
  auto* go = GameObject::Create("r");
  auto* r = go->AddComponent<Runner>();
  int n = 0;
  r->StartRoutine(r->Forever(&n));
  Frames(3);
  EXPECT_EQ(n, 4);
  go->SetActive(false);  // deactivation stops routines
  Frames(3);
  EXPECT_EQ(n, 4);
  go->SetActive(true);
  auto id = r->StartRoutine(r->Forever(&n));
  Frames(1);
  // The new routine adds one at its start and one in the frame, 4 to 6. A revived old routine
  // would have added more.
  EXPECT_EQ(n, 6);
  r->StopRoutine(id);
  Frames(1);
  EXPECT_EQ(n, 6);
  r->StartRoutine(r->Forever(&n));  // 7
  Destroy(go);
  Frames(3);
  EXPECT_EQ(n, 8) << "resumed once more in the frame of the Destroy call, then never";
}

TEST_F(EngineTest, RoutineAwaitsAsyncResultPostedFromAnotherThread) {
  struct Waiter : Component {
    int got = -1;
    Routine Go(FakeAsync a) { got = co_await Await(a); }
  };
  auto* w = GameObject::Create("w")->AddComponent<Waiter>();
  FakeAsync a;
  w->StartRoutine(w->Go(a));
  Frames(2);
  EXPECT_EQ(w->got, -1);
  // The thread only posts; the value is written on the main thread during the drain, so the
  // routine never reads it while it is being written.
  std::thread th([a] { MainThreadDispatcher::Get().Post([a] { *a.v = 42; }); });
  th.join();
  Frames(1);  // drained in step 1, resumed in step 3 of the same frame
  EXPECT_EQ(w->got, 42);
}
