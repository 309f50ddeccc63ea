// Demos end to end over the real local services: one headless client finishes a
// map, its demo is uploaded and tied to its score; a second client in the room sees
// the demo button on that row, downloads the demo and replays it through the same
// positions that were recorded.
#include "../online/OnlineFixture.h"

#include <fstream>
#include <sstream>

#include "engine/core/GameObject.h"
#include "engine/core/Transform.h"
#include "engine/resources/Resources.h"
#include "game/app/HeadlessDemo.h"
#include "game/core/ExtensionMath.h"
#include "game/demos/DemoLoadSave.h"
#include "game/demos/DemoPlayer.h"
#include "game/demos/ScoreBoard.h"
#include "game/online/HeadlessOnline.h"
#include "game/profile/CachedPrefs.h"

using namespace game;

namespace {

// A short straight run: walking forward hits the finish wall in about two seconds.
const char* kSprint = R"({"format":"skarv-map","version":1,"mode":"Speedrun",
  "manager":{"type":"GamaManagerSpeedrun","baslangic":"spawn"},"physics":{},"fall":{"ResetY":-10},
  "objects":[{"name":"spawn","tag":"spawn","position":[0,1.2,0]},
    {"name":"pad","shape":"box","position":[0,0,5],"size":[10,1,30]},
    {"name":"finish","shape":"box","position":[0,2,12],"size":[10,4,1],"components":[{"type":"LevelSonu"}]}]})";

// What the second client does once it is in the room: shows the board, presses the
// first player's demo button and keeps what the replay shows.
struct Watcher : engine::Component {
  static inline std::string wantNick;
  static inline bool pressed = false, rowWasOwn = true, ended = false;
  static inline std::vector<DemoFrame> shown;
  static inline engine::Vec3 endPosition{0};
  engine::Subscription frames, end;
  void Start() override {
    frames = DemoPlayer::OnDemoFrameChanged.Subscribe([](const DemoFrame& f) { shown.push_back(f); });
    end = DemoPlayer::OnDemoEnded.Subscribe([] {
      ended = true;
      if (auto* p = DemoPlayer::i()) endPosition = p->player.get()->position();
    });
  }
  void LateUpdate() override {
    auto* n = Network::i();
    auto* board = ScoreBoardManager::i();
    if (pressed || !n || !n->scorestFetched || !board) return;
    if (!board->showing) board->Show(0);
    for (auto* row : GameScoreBoard::i()->Rows())
      if (row->scoreData.nick == wantNick && row->btnDemo.get()->gameObject()->activeSelf()) {
        rowWasOwn = ScoreBoxItem::playerScoreLine.get() == row;
        pressed = true;
        row->btnDemo.get()->Click();
      }
  }
};

engine::Routine FetchMissing(bool* called, bool* done) {
  co_await DemoLoadSave::DownloadJsonGz("nosuchdemo.json.gz", [called](std::shared_ptr<DemoData>) { *called = true; });
  *done = true;
}

class DemoOnlineTest : public OnlineTest {};

TEST_F(DemoOnlineTest, AFinishedRunsDemoIsUploadedAndAnotherPlayerReplaysItFromTheBoard) {
  Peer peer("stack", (dir.path / "stack").string());
  if (peer.hello.contains("error")) GTEST_SKIP() << peer.hello.dump();
  engine::Resources::SetContentRoot(SKARV_CONTENT_DIR);
  UseStack(peer);
  const std::string map = (dir.path / "Sprint.json").string();
  std::ofstream(map) << kSprint;
  const std::string script = (dir.path / "walk.json").string();
  std::ofstream(script) << R"([{"t":1.5,"key":"w","down":true}])";

  // Alice finishes and stays in the room until her demo is stored.
  DemoCapture capture;
  OnlineHeadlessOptions a;
  a.run.map = map;
  a.run.inputFile = script;
  a.run.seconds = 9;
  a.run.stopAtRunEnd = false;
  a.run.report = true;
  a.nick = "Alice";
  std::ostringstream out, err;
  ASSERT_EQ(RunHeadlessOnline(a, out, err), 0) << err.str();
  ASSERT_NE(out.str().find("\"finished\":true"), std::string::npos) << out.str();
  ASSERT_NE(capture.record, nullptr);
  const DemoData recorded = *capture.record;
  ASSERT_GT(recorded.frames.size(), 60u);
  EXPECT_GT(recorded.finishTime, 1.0f) << "the upload step writes the finish time";
  EXPECT_FALSE(ScoreBoxItem::playerDemoFile.empty()) << "her own row got the stored name";
  EXPECT_NE(ScoreBoxItem::playerDemoFile.find(".json.gz"), std::string::npos) << ScoreBoxItem::playerDemoFile;

  // Bob, another install, joins the same room later.
  ScoreBoxItem::playerDemoFile.clear();
  Network::scoresChanged = false;
  Network::scoresData2 = Json();
  CachedPrefs::SetString(PString::Guid, "Qm9iQm9iQm9iQm9iQm9iQg==");
  Watcher::wantNick = "Alice";
  static engine::Subscription probe;
  probe = engine::SceneManager::sceneLoaded().Subscribe([](engine::Scene& sc, engine::LoadSceneMode) {
    if (sc.name() == GameState::GameSceneName) engine::GameObject::Create("Watcher")->AddComponent<Watcher>();
  });
  OnlineHeadlessOptions b;
  b.run.map = map;
  b.run.seconds = 5 + recorded.frames.back().t;
  b.run.stopAtRunEnd = false;
  b.run.report = false;
  b.nick = "Bob";
  ASSERT_EQ(RunHeadlessOnline(b, out, err), 0) << err.str();
  probe.Reset();
  ASSERT_TRUE(Watcher::pressed) << "Bob's board showed Alice's row with a demo button";
  EXPECT_FALSE(Watcher::rowWasOwn);
  ASSERT_TRUE(Watcher::ended) << Watcher::shown.size() << " frames replayed";

  // The replay went through the recorded samples in order and ended on the last.
  ASSERT_FALSE(Watcher::shown.empty());
  size_t at = 0;
  for (const DemoFrame& f : Watcher::shown) {
    while (at < recorded.frames.size() && !(recorded.frames[at] == f)) ++at;
    ASSERT_LT(at, recorded.frames.size()) << "a replayed sample that was never recorded (t " << f.t << ")";
  }
  EXPECT_EQ(Watcher::shown.back(), recorded.frames.back());
  EXPECT_GE(Watcher::shown.size(), recorded.frames.size() * 9 / 10);
  const DemoFrame& last = recorded.frames.back();
  EXPECT_NEAR(Watcher::endPosition.x, ExtensionMath::ToFloatPow5(last.x), 1e-4);
  EXPECT_NEAR(Watcher::endPosition.z, ExtensionMath::ToFloatPow5(last.z), 1e-4);

  // A demo the store does not hold: one error line, no callback.
  engine::Runtime::Get().Reset();
  auto* owner = engine::GameObject::Create("downloads")->AddComponent<Watcher>();
  engine::LogCapture log;
  bool called = false, done = false;
  owner->StartRoutine(FetchMissing(&called, &done));
  ASSERT_TRUE(Pump([&] { return done; }, 10));
  EXPECT_FALSE(called);
  size_t errors = 0;
  for (auto& l : log.Lines()) errors += l.level == engine::LogLevel::Error;
  EXPECT_EQ(errors, 1u);
}

}  // namespace
