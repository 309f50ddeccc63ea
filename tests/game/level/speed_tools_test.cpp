// The after-run speed plot and the strafe trainer: the trainer's per-jump figures
// over a table of scripted air strafes (hand-computed, then through the real
// controller), and the speed trace a run leaves for the scoreboard's plot, with the
// best run's kept behind it.
#include "../support/LevelFixture.h"

#include "engine/core/Contact.h"
#include "engine/platform/PrefStore.h"
#include "game/demos/ScoreBoard.h"
#include "game/level/Elements.h"
#include "game/level/RunTrace.h"
#include "game/level/Splits.h"
#include "game/movement/InputManager.h"
#include "game/movement/StrafeMeter.h"
#include "game/scenes/HudWidgets.h"
#include "game/ui/Theme.h"

using namespace game;
using engine::KeyCode;

namespace {

// A wide open pad to jump about on, the finish far away.
const char* kOpenMap = R"(
  "manager": { "type": "GamaManagerSpeedrun", "baslangic": "spawn" },
  "physics": {}, "fall": { "ResetY": -5 },
  "objects": [
    { "name": "spawn", "tag": "spawn", "position": [0, 1.3, 0] },
    { "name": "pad", "shape": "box", "position": [0, 0, 0], "size": [200, 1, 200], "components": [{ "type": "ScoreCollision" }] },
    { "name": "goal", "shape": "box", "position": [400, 0, 400], "size": [4, 1, 4], "components": [{ "type": "LevelSonu" }] },
    { "name": "floor", "tag": "zemin", "shape": "box", "position": [0, -20, 0], "size": [900, 1, 900] }
  ])";

// A stretch of frames (0.02 s each) with one strafe key and one turn per frame.
struct Stretch {
  int frames;
  float strafe;  // +1 A, -1 D, 0 none
  float turn;    // degrees per frame, positive right
};

}  // namespace

TEST(StrafeMeterTest, FiguresPerJumpOverATableOfAirStrafes) {
  struct Case {
    const char* what;
    std::vector<Stretch> air;
    float sync;  // hand-computed share of the air time in sync
  } cases[] = {
      {"D held, turning right all the way", {{25, -1, 2}}, 1.0f},
      {"D held, turning left", {{25, -1, -2}}, 0.0f},
      {"D held, the view still", {{25, -1, 0}}, 0.0f},
      {"A held, turning left", {{25, +1, -0.5f}}, 1.0f},
      {"no key, turning", {{25, 0, 3}}, 0.0f},
      {"turning for 12 of 25 frames", {{12, -1, 2}, {13, -1, 0}}, 12.0f / 25},
      {"A then D, each with its own turn", {{10, +1, -3}, {15, -1, 3}}, 1.0f},
      {"A then D, the turn lagging behind the keys", {{10, +1, -3}, {5, -1, -3}, {10, -1, 3}}, 20.0f / 25},
  };
  for (const auto& c : cases) {
    StrafeMeter m;
    EXPECT_FALSE(m.Step({true, 300, 0, 0, 0.02f, true})) << c.what;  // the jump
    float air = 0;
    for (const auto& s : c.air)
      for (int k = 0; k < s.frames; ++k) {
        EXPECT_FALSE(m.Step({false, 300 + air * 100, s.strafe, s.turn, 0.02f})) << c.what;
        air += 0.02f;
      }
    ASSERT_TRUE(m.Step({true, 342, -1, 2, 0.02f})) << c.what;
    EXPECT_EQ(m.last.number, 1) << c.what;
    EXPECT_FLOAT_EQ(m.last.takeoffSpeed, 300) << c.what;
    EXPECT_FLOAT_EQ(m.last.gain, 42) << c.what;
    EXPECT_NEAR(m.last.airTime, 0.5f, 1e-4f) << c.what;
    EXPECT_NEAR(m.last.sync, c.sync, 1e-4f) << c.what;
  }
  // Air time without a jump (a fall from the spawn or a ledge) and a hop shorter
  // than a jump count nothing; a loss shows as a loss.
  StrafeMeter m;
  for (int k = 0; k < 10; ++k) m.Step({false, 500, 0, 0, 0.02f});
  EXPECT_FALSE(m.Step({true, 200, 0, 0, 0.02f})) << "a fall is no jump";
  m.Step({true, 200, 0, 0, 0.02f, true});
  m.Step({false, 200, -1, 1, 0.02f});
  m.Step({false, 200, -1, 1, 0.02f});
  EXPECT_FALSE(m.Step({true, 200, 0, 0, 0.02f})) << "0.04 s in the air is a bump";
  m.Step({true, 200, 0, 0, 0.02f, true});
  for (int k = 0; k < 10; ++k) m.Step({false, 320, -1, 1, 0.02f});
  ASSERT_TRUE(m.Step({true, 290, 0, 0, 0.02f}));
  EXPECT_EQ(m.jumps, 1);
  EXPECT_FLOAT_EQ(m.last.gain, -30);
  EXPECT_FLOAT_EQ(m.last.sync, 1);
}

class SpeedToolsTest : public LevelTest {
 protected:
  void TearDown() override {
    for (KeyCode k : {KeyCode::W, KeyCode::D, KeyCode::Space}) engine::Input::QueueKey(k, false);
    LevelTest::TearDown();
  }
  static std::string Text(const char* name) {
    auto* g = engine::GameObject::Find(name);
    return g && g->activeSelf() ? g->GetComponent<TextLabel>()->text : "";
  }
};

// One jump per turn rate with W and D held: the trainer's figures are the
// controller's own speeds at take-off and landing and the share of the air frames
// whose turn went the way D pushes (right).
TEST_F(SpeedToolsTest, TheTrainerMeasuresScriptedAirStrafesThroughTheController) {
  Load(OyunMode::Speedrun, kOpenMap);
  auto* hud = engine::FindObjectOfType<HudStrafe>();
  ASSERT_NE(hud, nullptr);
  Frames(20);
  EXPECT_EQ(Text("txtKeys"), "") << "off by default";
  SetStrafeTrainerOn(true);
  struct {
    float px;  // mouse motion per frame
    float sync;
  } rates[] = {{8, 1}, {-8, 0}, {0, 0}, {3, 1}};
  for (const auto& r : rates) {
    GameState::GameManager.get()->StartGame();
    Frames(30);
    engine::Input::QueueKey(KeyCode::W, true);
    engine::Input::QueueKey(KeyCode::D, true);
    for (int k = 0; k < 10; ++k) {
      if (r.px != 0) engine::Input::QueueMouseMotion(engine::Vec2(r.px, 0));
      Frames(1);
    }
    EXPECT_NE(Text("txtKeys").find("<color=#FFCC40>W</color>"), std::string::npos) << Text("txtKeys");
    engine::Input::QueueKey(KeyCode::Space, true);
    float takeoff = -1, landing = -1;
    int airFrames = 0, turnedRight = 0;
    float lastYaw = ctl()->transform()->eulerAngles().y;
    for (int k = 0; k < 200 && landing < 0; ++k) {
      if (r.px != 0) engine::Input::QueueMouseMotion(engine::Vec2(r.px, 0));
      Frames(1);
      if (k == 0) engine::Input::QueueKey(KeyCode::Space, false);
      float turn = ctl()->transform()->eulerAngles().y - lastYaw;
      lastYaw = ctl()->transform()->eulerAngles().y;
      if (turn < -180) turn += 360;
      if (!ctl()->m_IsGrounded) {
        if (takeoff < 0) takeoff = ctl()->speed;
        ++airFrames;
        turnedRight += turn > 0;
      } else if (takeoff >= 0) {
        landing = ctl()->speed;
      }
    }
    engine::Input::QueueKey(KeyCode::W, false);
    engine::Input::QueueKey(KeyCode::D, false);
    ASSERT_GT(landing, 0) << "the jump lands (" << r.px << ")";
    ASSERT_GT(airFrames, 10);
    const JumpFigures& j = hud->meter.last;
    EXPECT_EQ(j.number, 1) << "a new run counts from 1";
    EXPECT_FLOAT_EQ(j.takeoffSpeed, takeoff) << r.px;
    EXPECT_FLOAT_EQ(j.gain, landing - takeoff) << r.px;
    EXPECT_NEAR(j.airTime, float(airFrames) * 0.02f, 1e-3f) << r.px;
    EXPECT_NEAR(j.sync, float(turnedRight) / float(airFrames), 1e-4f) << r.px;
    EXPECT_NEAR(j.sync, r.sync, 1e-4f) << r.px;
    const std::string shown = Text("txtStrafe");
    EXPECT_NE(shown.find("SYNC " + std::to_string(int(std::lround(r.sync * 100))) + "%"), std::string::npos) << shown;
    Frames(30);
  }
  SetStrafeTrainerOn(false);
  Frames(1);
  EXPECT_EQ(Text("txtKeys"), "");
  EXPECT_EQ(Text("txtStrafe"), "");
}

// A run leaves its speed every 0.1 s and its jumps; the first finish is the best
// run, kept in the store and drawn faintly behind the next run, with the splits
// across the plot and the jumps along its foot.
TEST_F(SpeedToolsTest, TheBoardPlotsTheRunsSpeedAgainstTheBestRun) {
  Load(OyunMode::Speedrun, kFlatMap);
  auto* trace = RunTrace::i();
  auto* board = ScoreBoardManager::i();
  ASSERT_TRUE(trace && board);
  auto* player = ctl()->gameObject();
  auto run = [&](float seconds, int jumps) {
    GameState::GameManager.get()->StartGame();
    Frames(2);
    for (int k = 0; k < jumps; ++k) ctl()->JumpEvent.Invoke(ctl());
    engine::GameObject::Find("pad")->GetComponent<ScoreCollision>()->OnCollisionEnter(With(player));
    while (TimeManager::hudTimeFloat < seconds) Frames(1);
    engine::GameObject::Find("a")->GetComponent<ScoreCollision>()->OnCollisionEnter(With(player));
    Frames(5);
    engine::GameObject::Find("goal")->GetComponent<LevelSonu>()->OnCollisionEnter(With(player));
    Frames(2);
  };
  run(2.0f, 3);
  const float first = TimeManager::hudTimeFloat;
  EXPECT_NEAR(trace->run.Duration(), first, 0.1f);
  EXPECT_EQ(trace->run.jumps.size(), 3u);
  EXPECT_EQ(trace->best.speed, trace->run.speed) << "the first finish is the best run";
  const SpeedTrace stored = PbSpeed::For("T");
  ASSERT_EQ(stored.speed.size(), trace->run.speed.size());
  EXPECT_NEAR(stored.step, 0.1f, 1e-6f);

  run(3.0f, 2);
  EXPECT_EQ(PbSpeed::For("T").speed, stored.speed) << "a slower run keeps the best run's speeds";
  board->ShowSpeed(true);
  auto* graph = board->speedGraph.get();
  ASSERT_TRUE(graph && board->speedView.get()->activeInHierarchy());
  EXPECT_FALSE(board->rowsList.get()->activeSelf());
  ASSERT_EQ(graph->series.size(), 2u) << "the best run behind, this run in front";
  EXPECT_EQ(graph->series[0].color, theme::kPlotFaint);
  EXPECT_EQ(graph->series[1].color, theme::kAccent);
  EXPECT_EQ(graph->series[1].points.size(), trace->run.speed.size());
  EXPECT_NEAR(graph->xRange.y, trace->run.Duration(), 1e-4f);
  int splits = 0, jumps = 0;
  for (const auto& m : graph->markers) {
    splits += m.color == engine::Vec4(theme::kGold.r, theme::kGold.g, theme::kGold.b, 0.8f);
    jumps += m.to < 0.5f;
  }
  EXPECT_EQ(splits, 2) << "platform a and the finish";
  EXPECT_EQ(jumps, 2);
  EXPECT_EQ(board->speedEnd->text, RenderTimeMS(graph->xRange.y));
  board->ShowSplits(true);
  EXPECT_FALSE(board->speedView.get()->activeSelf()) << "one view at a time";
  board->ShowSplits(false);
  EXPECT_TRUE(board->rowsList.get()->activeSelf());
}

TEST_F(SpeedToolsTest, StoredBestSpeedsAreBoundedAndCheckedWhenRead) {
  SpeedTrace t;
  t.step = 0.1f;
  t.speed.assign(6000, 250);  // ten minutes
  t.speed[3000] = 900;
  PbSpeed::Store("Long", t);
  const SpeedTrace back = PbSpeed::For("Long");
  EXPECT_LE(back.speed.size(), PbSpeed::kMaxSamples);
  EXPECT_NEAR(back.Duration(), t.Duration(), 0.5f) << "thinned, the step grows with it";
  for (int k = 0; k < int(PbSpeed::kMaxMaps) + 3; ++k) PbSpeed::Store("m" + std::to_string(k), t);
  EXPECT_EQ(PbSpeed::All().size(), PbSpeed::kMaxMaps);
  EXPECT_TRUE(PbSpeed::For("Long").speed.empty()) << "the map improved longest ago goes";
  EXPECT_LE(store->GetString(PbSpeed::kPrefKey).size(), PbSpeed::kMaxTextBytes);
  for (const char* bad : {"[1,2]", "{\"X\":{\"step\":0,\"speed\":[1,2]}}", "{\"X\":{\"step\":100,\"speed\":[1,-5]}}",
                          "{\"X\":{\"step\":100,\"speed\":\"fast\"}}", "not json"}) {
    store->SetString(PbSpeed::kPrefKey, bad);
    EXPECT_TRUE(PbSpeed::For("X").speed.empty()) << bad;
  }
}
