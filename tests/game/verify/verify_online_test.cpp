// Verified runs over the real local services: an honest client's run is played
// again by the services and marked verified on the board; a modified client whose
// recorded inputs give a slower run than the time it posted is rejected, told so in
// the game, and taken off the board.
#include "../online/OnlineFixture.h"

#include <chrono>
#include <sstream>
#include <thread>

#include "engine/core/GameObject.h"
#include "engine/resources/Resources.h"
#include "engine/ui/Widgets.h"
#include "game/demos/DemoInputs.h"
#include "game/demos/DemoRecorder.h"
#include "game/demos/DemoUploader.h"
#include "game/demos/ScoreBoard.h"
#include "game/online/HeadlessOnline.h"
#include "game/profile/CachedPrefs.h"

using namespace game;

namespace {

// The modified client: once the finished run's record holds its inputs (and before
// the upload), a second and a half of standing still goes in front of them.
struct SlowDownInputs : engine::Component {
  static inline bool done = false;
  void LateUpdate() override {
    auto* rec = DemoRecorder::i();
    if (done || !rec || !rec->demoData || rec->demoData->inputs.empty()) return;
    DemoInputs in;
    std::string error;
    if (!ParseDemoInputs(rec->demoData->inputs, in, error)) return;
    in.frames.insert(in.frames.begin(), 90, InputFrame{1.0f / 60, {}});
    rec->demoData->inputs = EncodeDemoInputs(in);
    done = true;
  }
};

// Game time here runs far ahead of the wall clock; it is held to some sixteen times
// real time, so the room's account binding, the posted time and the upload's few
// seconds of waiting keep the order they have for a real client.
struct Pace : engine::Component {
  void LateUpdate() override { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }
};

const Json* RowOf(const std::string& nick) {
  for (const auto& e : Network::scoresData2)
    if (e.is_object() && e.value("nick", "").starts_with(nick)) return &e;
  return nullptr;
}

class VerifyOnlineTest : public OnlineTest {
 protected:
  // One player's bot run of the map in a room of the local services, kept going
  // after the finish until the services' verdict is in and the room's board shows it.
  DemoVerdict Play(const std::string& nick, std::function<bool()> boardShows) {
    DemoVerdict verdict;
    auto sub = DemoUploader::OnVerdict.Subscribe([&](const DemoVerdict& v) { verdict = v; });
    const auto wall0 = std::chrono::steady_clock::now();
    OnlineHeadlessOptions o;
    o.run.map = "Speedrun-Launch";
    o.run.bot = true;
    o.run.seconds = 1e6;
    o.run.stopAtRunEnd = true;
    o.run.report = false;
    o.realtime = false;
    o.nick = nick;
    // The bot starts once the room's board is in (the upload step needs it).
    o.run.holdInput = [] { return !(Network::i() && Network::i()->scorestFetched); };
    auto pace = engine::SceneManager::sceneLoaded().Subscribe([](engine::Scene& sc, engine::LoadSceneMode) {
      if (sc.name() == GameState::GameSceneName) engine::GameObject::Create("Pace")->AddComponent<Pace>();
    });
    o.run.afterRunEnd = [] { return true; };
    o.run.stopNow = [&] {
      const bool late = std::chrono::steady_clock::now() - wall0 > std::chrono::seconds(60);
      return late || (!verdict.verify.empty() && boardShows());
    };
    std::ostringstream out, err;
    EXPECT_EQ(RunHeadlessOnline(o, out, err), 0) << err.str();
    return verdict;
  }
};

TEST_F(VerifyOnlineTest, AnHonestRunIsVerifiedAndAFasterPostedTimeThanItsInputsGiveIsRejected) {
  Peer peer("stack", (dir.path / "stack").string());
  if (peer.hello.contains("error")) GTEST_SKIP() << peer.hello.dump();
  engine::Resources::SetContentRoot(SKARV_CONTENT_DIR);
  UseStack(peer);
  DemoUploader::verdictPolls = 1'000'000;  // game time runs far ahead of the wall clock here

  const DemoVerdict honest = Play("Alice", [] {
    const Json* row = RowOf("Alice");
    return row && row->value("verified", false);
  });
  EXPECT_EQ(honest.verify, "verified") << honest.message;
  const Json* alice = RowOf("Alice");
  ASSERT_NE(alice, nullptr) << Network::scoresData2.dump();
  EXPECT_EQ((*alice)["verified"], true) << "the room's board marks her run";
  EXPECT_TRUE(alice->contains("demoFile"));

  // Bob's client stretches its inputs after posting its time.
  CachedPrefs::SetString(PString::Guid, "Qm9iQm9iQm9iQm9iQm9iQg==");
  Network::scoresData2 = Json();
  static engine::Subscription probe;
  probe = engine::SceneManager::sceneLoaded().Subscribe([](engine::Scene& sc, engine::LoadSceneMode) {
    if (sc.name() == GameState::GameSceneName) engine::GameObject::Create("SlowDown")->AddComponent<SlowDownInputs>();
  });
  std::string shown;
  bool shownActive = false;
  const DemoVerdict cheat = Play("Bob", [&] {
    // What the info panel showed while it was up (it hides itself after a while).
    if (auto* m = ScoreBoardManager::i())
      if (auto* g = m->goInfo.get(); g && g->activeSelf() && !shownActive) {
        shownActive = true;
        if (auto* t = m->txtInfo.get()) shown = t->text;
      }
    return RowOf("Alice") && !RowOf("Bob");
  });
  probe.Reset();
  ASSERT_TRUE(SlowDownInputs::done);
  EXPECT_EQ(cheat.verify, "rejected") << cheat.message;
  EXPECT_NE(cheat.message.find("not in the posted"), std::string::npos) << cheat.message;
  EXPECT_NE(shown.find("Run rejected and taken off the board"), std::string::npos) << shown;
  EXPECT_TRUE(shownActive) << "the game shows the verdict";
  EXPECT_EQ(RowOf("Bob"), nullptr) << Network::scoresData2.dump();
  ASSERT_NE(RowOf("Alice"), nullptr);
  EXPECT_EQ((*RowOf("Alice"))["verified"], true);
}

}  // namespace
