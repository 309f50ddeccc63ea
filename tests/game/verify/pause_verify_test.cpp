// A run with a pause in it, played again from its recorded input stream, gives the
// same time: the pause holds the run (timer, body, movement) and its frames are no
// part of the stream.
#include "../menus/MenuFixture.h"

#include "game/demos/DemoInputs.h"
#include "game/demos/DemoRecorder.h"
#include "game/menus/SettingsScreens.h"
#include "game/verify/Resimulate.h"

using namespace game;
using engine::KeyCode;

namespace {

// A pad with the finish wall ahead of the start.
const char* kSprint = R"("mode":"Speedrun",
  "manager":{"type":"GamaManagerSpeedrun","baslangic":"spawn"},"physics":{},"fall":{"ResetY":-10},
  "objects":[{"name":"spawn","tag":"spawn","position":[0,1.2,0]},
    {"name":"pad","shape":"box","position":[0,0,8],"size":[10,1,20]},
    {"name":"finish","shape":"box","position":[0,2,17],"size":[10,4,1],"components":[{"type":"LevelSonu"}]}])";

}  // namespace

TEST_F(MainMenuTest, APausedRunPlayedAgainGivesTheSameTime) {
  Load(OyunMode::Speedrun, kSprint, "Sprint");
  Frames(30);
  ASSERT_TRUE(OptionsIngameManager::i());
  ASSERT_TRUE(GameState::gameStarted);
  engine::Input::QueueKey(KeyCode::W, true);
  Frames(40);  // running at full speed
  Press(KeyCode::Escape);
  ASSERT_TRUE(GameState::Paused);
  Frames(150);  // three seconds on the pause screen
  Press(KeyCode::Escape);
  ASSERT_FALSE(GameState::Paused);
  engine::Input::QueueKey(KeyCode::W, false);  // the pause let go of the keys: press W again
  Frames(1);
  engine::Input::QueueKey(KeyCode::W, true);
  for (int k = 0; k < 400 && !GameState::b_levelTamamlandi; ++k) Frames(1);
  engine::Input::QueueKey(KeyCode::W, false);
  ASSERT_TRUE(GameState::b_levelTamamlandi) << "the run reaches the finish";
  const float posted = TimeManager::hudTimeFloat;
  EXPECT_LT(posted, 5.0f) << "the pause is not in the run's time";
  Frames(5);

  auto* rec = DemoRecorder::i();
  ASSERT_TRUE(rec && rec->demoData && !rec->demoData->inputs.empty());
  const DemoData demo = *rec->demoData;  // the replays below load the map again in this runtime
  DemoInputs in;
  std::string error;
  ASSERT_TRUE(ParseDemoInputs(demo.inputs, in, error)) << error;
  const ResimOutcome r = ResimulateRun((dir.path / "Sprint.json").string(), in, VerifyLimits{});
  ASSERT_TRUE(r.ok) << r.why;
  EXPECT_TRUE(r.finished);
  EXPECT_NEAR(r.time, posted, 0.0201f) << "the replay gives the posted time";
  const Verdict v = VerifyDemoRun((dir.path / "Sprint.json").string(), posted, demo, VerifyLimits{});
  EXPECT_EQ(v.verify, "verified") << v.message << " " << v.time << " vs " << posted;
}
