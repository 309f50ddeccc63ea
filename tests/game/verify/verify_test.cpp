// A run's recorded input stream played again: honest runs give their time bit for
// bit (any frame rate, a run after a try-again), a posted time faster than the
// inputs give is rejected, and hostile streams are refused with a reason.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "../support/PrefFixture.h"
#include "game/app/Headless.h"
#include "game/demos/DemoInputs.h"
#include "game/demos/DemoRecorder.h"
#include "game/level/GameManager.h"
#include "game/level/TimeManager.h"
#include "game/profile/Prefs.h"
#include "game/verify/Resimulate.h"

using namespace game;

namespace {

// A pad with a pit behind the start and the finish wall ahead.
const char* kSprint = R"({"format":"skarv-map","version":1,"mode":"Speedrun",
  "manager":{"type":"GamaManagerSpeedrun","baslangic":"spawn"},"physics":{},"fall":{"ResetY":-10},
  "objects":[{"name":"spawn","tag":"spawn","position":[0,1.2,0]},
    {"name":"pad","shape":"box","position":[0,0,8],"size":[10,1,20]},
    {"name":"finish","shape":"box","position":[0,2,17],"size":[10,4,1],"components":[{"type":"LevelSonu"}]}]})";

// Holds a copy of the demo, not a pointer, so a run's record stays valid after the recorder moves
// on to the next run.
struct RunRecord {
  DemoData demo;
  float time = 0;
  bool finished = false;
};

class VerifyTest : public PrefTest {
 protected:
  // Every run's record and time, as the run manager hands it over at the run's end.
  std::vector<RunRecord> Play(HeadlessOptions o) {
    std::vector<RunRecord> runs;
    // The address of the demo copied last. It is only compared, never followed: a second notice of
    // the same run's end carries the same address and is skipped.
    const DemoData* last = nullptr;
    auto sub = GameManager::OnOyuncuDustu.Subscribe([&] {
      auto* rec = DemoRecorder::i();
      if (!rec || !rec->demoData || rec->demoData.get() == last) return;  // a run's end is told once per listener
      last = rec->demoData.get();
      // Time and finish flag are read inside the callback because they are static game state that
      // the next run overwrites.
      runs.push_back({*rec->demoData, TimeManager::hudTimeFloat, GameState::b_levelTamamlandi});
    });
    o.report = false;
    std::ostringstream out, err;
    EXPECT_EQ(RunHeadlessMap(o, out, err), 0) << err.str();
    return runs;
  }
  // Writes the map into the test's folder and returns its path, which the runner and the verifier
  // both take in place of a catalogue name.
  std::string Map() {
    const std::string map = (dir.path / "Sprint.json").string();
    std::ofstream(map) << kSprint;
    return map;
  }
  // Wraps the events, the inside of a JSON array, into an input file. The file name is fixed, so a
  // second call in one test replaces the first script.
  std::string Script(const std::string& events) {
    const std::string file = (dir.path / "in.json").string();
    std::ofstream(file) << R"({"format":"skarv-input","version":1,"events":[)" << events << "]}";
    return file;
  }
};

TEST_F(VerifyTest, HonestRunsGiveTheirTimeBitForBitAtAnyFrameRate) {
  // Walking, hopping and turning the view on a catalogue map and on a map file.
  const std::string script = Script(R"({"t":0.3,"key":"w","down":true},{"t":1,"key":"space","down":true},
      {"t":1.2,"turn":-20,"over":0.4},{"t":1.8,"turn":20,"over":0.4},{"t":2.5,"key":"space","down":false})");
  // The three rates give the simulation different frame lengths to split up, and the recorded
  // stream must reproduce the run for each.
  for (float dt : {1.0f / 60, 1.0f / 144, 1.0f / 30}) {
    SCOPED_TRACE(dt);
    HeadlessOptions o;
    o.map = Map();
    o.inputFile = script;
    o.frameDt = dt;
    o.seconds = 20;
    auto runs = Play(o);
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_TRUE(runs[0].finished);
    ASSERT_FALSE(runs[0].demo.inputs.empty()) << "the record carries its input stream";
    DemoInputs in;
    std::string error;
    ASSERT_TRUE(ParseDemoInputs(runs[0].demo.inputs, in, error)) << error;
    const ResimOutcome r = ResimulateRun(o.map, in, VerifyLimits{});
    ASSERT_TRUE(r.ok) << r.why;
    EXPECT_TRUE(r.finished);
    // Exact equality is meant. VerifyDemoRun accepts a time within one fixed step, so it alone
    // would let a small drift in the replay pass.
    EXPECT_EQ(r.time, runs[0].time) << "the same run, bit for bit";
    const Verdict v = VerifyDemoRun(o.map, runs[0].time, runs[0].demo, VerifyLimits{});
    EXPECT_EQ(v.verify, "verified") << v.message;
  }
  // The bot's run of a shipped map: a minute of hops, turns and jump pads.
  HeadlessOptions o;
  o.map = "Speedrun-Launch";
  o.bot = true;
  o.seconds = 90;
  auto runs = Play(o);
  ASSERT_EQ(runs.size(), 1u);
  ASSERT_TRUE(runs[0].finished);
  const Verdict v = VerifyDemoRun(o.map, runs[0].time, runs[0].demo, VerifyLimits{});
  EXPECT_EQ(v.verify, "verified") << v.message;
  EXPECT_EQ(v.time, runs[0].time);
}

TEST_F(VerifyTest, ARunAfterATryAgainStartsFromItsOwnStart) {
  // The first run walks back into the pit; the next one, started by try-again,
  // walks to the finish.
  HeadlessOptions o;
  o.map = Map();
  // The pad reaches from z -2 to 18 and the spawn is at 0, so holding S walks off the near edge,
  // and falling below y -10 ends the run. W from 6 s then carries the second run to the finish
  // wall, whose face is at z 16.5.
  o.inputFile = Script(R"({"t":0,"key":"s","down":true},{"t":4,"key":"s","down":false},
      {"t":6,"key":"w","down":true},{"t":6.5,"key":"space","down":true})");
  o.seconds = 20;
  // Without this the session would end with the fall and there would be no second run to check.
  o.stopAtRunEnd = false;
  auto runs = Play(o);
  ASSERT_GE(runs.size(), 2u);
  EXPECT_FALSE(runs[0].finished);
  ASSERT_TRUE(runs[1].finished);
  // The second run's demo is checked alone, so its stream must carry its own starting state and
  // nothing from the fall before it.
  const Verdict v = VerifyDemoRun(o.map, runs[1].time, runs[1].demo, VerifyLimits{});
  EXPECT_EQ(v.verify, "verified") << v.message;
  EXPECT_EQ(v.time, runs[1].time);
}

TEST_F(VerifyTest, ASensitivityChangeDuringTheRunIsPartOfTheStream) {
  HeadlessOptions o;
  o.map = Map();
  o.inputFile = Script(R"({"t":0.2,"key":"w","down":true},{"t":1.5,"turn":-30,"over":0.5})");
  o.seconds = 20;
  int frame = 0;
  // The hook for holding input back serves as a counter of calls here. It returns false so the
  // script keeps playing, and the equality test makes the change happen just once, on the 60th
  // call.
  o.holdInput = [&] {
    if (++frame == 60) Prefs::SetSensivity(2.5f);  // the in-level options, half way
    return false;
  };
  auto runs = Play(o);
  ASSERT_EQ(runs.size(), 1u);
  ASSERT_TRUE(runs[0].finished);
  DemoInputs in;
  std::string error;
  ASSERT_TRUE(ParseDemoInputs(runs[0].demo.inputs, in, error)) << error;
  // One entry, for the change alone: the sensitivity the run began with is kept apart, in the sens
  // field.
  ASSERT_EQ(in.sensAt.size(), 1u);
  EXPECT_EQ(in.sensAt[0].value, 2.5f);
  const Verdict v = VerifyDemoRun(o.map, runs[0].time, runs[0].demo, VerifyLimits{});
  EXPECT_EQ(v.verify, "verified") << v.message;
  EXPECT_EQ(v.time, runs[0].time);
}

TEST_F(VerifyTest, AFasterPostedTimeAndHostileStreamsAreRejectedWithAReason) {
  HeadlessOptions o;
  o.map = Map();
  o.inputFile = Script(R"({"t":0.2,"key":"w","down":true})");
  o.seconds = 20;
  auto runs = Play(o);
  ASSERT_EQ(runs.size(), 1u);
  ASSERT_TRUE(runs[0].finished);
  // The honest demo and its time are the base for all that follows, so a refusal below comes from
  // the one thing that was changed.
  const DemoData honest = runs[0].demo;
  const float time = runs[0].time;
  DemoInputs base;
  std::string error;
  ASSERT_TRUE(ParseDemoInputs(honest.inputs, base, error)) << error;

  // Within one fixed step of the simulated finish is the same run; beyond it is not.
  EXPECT_EQ(VerifyDemoRun(o.map, time + 0.015, honest, {}).verify, "verified");
  // Half a second is far more than one fixed step. The message is checked as well, so that a
  // refusal for some other reason does not pass.
  const Verdict faster = VerifyDemoRun(o.map, time - 0.5, honest, {});
  EXPECT_EQ(faster.verify, "rejected");
  EXPECT_NE(faster.message.find("not in the posted"), std::string::npos) << faster.message;

  using Edit = std::function<void(DemoInputs&, VerifyLimits&)>;
  // Each case makes one kind of edit to an honest stream or its limits and names words the refusal
  // must contain, so a stream refused by the wrong check fails the test. In "too long", 7000
  // frames of a third of a second cover about 2333 s. Keep a new case to a single fault, or
  // another check may answer first.
  const struct {
    const char* name;
    Edit edit;
    const char* why;
  } cases[] = {
      {"timer started late", [](DemoInputs& in, VerifyLimits&) { in.start.timerStart += 0.5f; }, "timer"},
      {"start at the finish", [](DemoInputs& in, VerifyLimits&) { in.start.pos[2] = 15; }, "start"},
      {"start moving", [](DemoInputs& in, VerifyLimits&) { in.start.vel[2] = 40; }, "rest"},
      {"start clocks", [](DemoInputs& in, VerifyLimits&) { in.start.accumulator = 5; }, "clocks"},
      {"higher jumps", [](DemoInputs& in, VerifyLimits&) { in.jumpForce = 2; }, "jump multiplier"},
      {"analog hop", [](DemoInputs& in, VerifyLimits&) { in.analogBunny = 9; }, "analog"},
      {"sensitivity", [](DemoInputs& in, VerifyLimits&) { in.sens = 1e6f; }, "sensitivity"},
      {"control scheme", [](DemoInputs& in, VerifyLimits&) { in.control = 99; }, "control scheme"},
      {"long frame", [](DemoInputs& in, VerifyLimits&) { in.frames[3].dt = 5; }, "duration"},
      {"huge look", [](DemoInputs& in, VerifyLimits&) { in.frames[3].in.look_x = 1e9f; }, "out of range"},
      {"stick past its end", [](DemoInputs& in, VerifyLimits&) { in.frames[3].in.analog_y = 3; }, "out of range"},
      {"fast forward", [](DemoInputs& in, VerifyLimits&) { in.scale = {{2, 4}}; }, "time scale"},
      {"scale order", [](DemoInputs& in, VerifyLimits&) { in.scale = {{5, 1}, {2, 1}}; }, "time scale"},
      {"trap index", [](DemoInputs& in, VerifyLimits&) { in.traps = {{1, 5000}}; }, "trap"},
      {"sensitivity change", [](DemoInputs& in, VerifyLimits&) { in.sensAt = {{4, 500}}; }, "sensitivity change"},
      {"trap past the end", [](DemoInputs& in, VerifyLimits&) { in.traps = {{int32_t(in.frames.size()), 1}}; }, "trap"},
      {"no frames", [](DemoInputs& in, VerifyLimits&) { in.frames.clear(); }, "no frames"},
      {"too long", [](DemoInputs& in, VerifyLimits&) { in.frames.resize(7000, {1.0f / 3, {}}); }, "covers more"},
      {"cut short", [](DemoInputs& in, VerifyLimits&) { in.frames.resize(in.frames.size() / 2); }, "do not reach"},
      {"no forward", [](DemoInputs& in, VerifyLimits&) { for (auto& f : in.frames) f.in.keys = 0; }, "do not reach"},
      {"CPU allowance", [](DemoInputs& in, VerifyLimits& lim) {
         // With no CPU time allowed, the stream is also made four times as long by repeating its
         // last frame, so that the replay has enough work to run into the limit.
         lim.cpuSeconds = 0;
         in.frames.resize(in.frames.size() * 4, in.frames.back());
       }, "CPU"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Stream and limits are taken afresh for each case, so edits do not add up from one case to
    // the next.
    DemoInputs in = base;
    VerifyLimits lim;
    c.edit(in, lim);
    DemoData demo = honest;
    // The edited stream is encoded again and so takes the same way through the parser as a posted
    // one, while the posted time stays the honest one.
    demo.inputs = EncodeDemoInputs(in);
    const Verdict v = VerifyDemoRun(o.map, time, demo, lim);
    EXPECT_EQ(v.verify, "rejected") << v.message;
    EXPECT_NE(v.message.find(c.why), std::string::npos) << v.message;
  }
  DemoData broken = honest;
  // This is readable JSON whose frames are not frame data. A stream that is there but cannot be
  // used is rejected, while a missing stream or an unknown map gives "none", which is no judgement
  // on the run.
  broken.inputs = R"({"v":1,"frames":"x"})";
  EXPECT_EQ(VerifyDemoRun(o.map, time, broken, {}).verify, "rejected");
  DemoData none = honest;
  none.inputs.clear();
  EXPECT_EQ(VerifyDemoRun(o.map, time, none, {}).verify, "none") << "older clients' runs stay unmarked";
  EXPECT_EQ(VerifyDemoRun("Speedrun-NoSuchMap", time, honest, {}).verify, "none") << "a map it cannot load";
  // Nothing of the refused streams stays behind: the honest one still checks out.
  EXPECT_EQ(VerifyDemoRun(o.map, time, honest, {}).verify, "verified");
}

}  // namespace
