// The menu against services: the map choice asking for a server once online counts
// are known, and the start-up statistic reaching the local services' log listener.
#include <filesystem>
#include <fstream>

#include "../online/OnlineFixture.h"
#include "engine/input/Input.h"
#include "engine/platform/Settings.h"
#include "engine/ui/UI.h"
#include "game/level/MapSceneList.h"
#include "game/menus/MainMenuScript.h"
#include "game/menus/MenuScenes.h"
#include "game/menus/Usage.h"
#include "game/config/UpdateControlManager.h"

using namespace game;
using engine::GameObject;
using engine::SceneManager;

namespace {

// Fixture for the menu with services behind it: the UI is laid out at 1280x720, the menu scenes
// are real and the level scene is a stub. The helpers look at the live scene, so a test loads one
// and advances some frames before it clicks.
class MenuOnlineTest : public OnlineTest {
 protected:
  void SetUp() override {
    OnlineTest::SetUp();
    engine::Screen::width = 1280;
    engine::Screen::height = 720;
    engine::ui::UI::Install();
    RegisterMenuScenes();
    MenuScenes::ResetForTests();
    MenuScenes::online = false;
    // The stub holds a single object, so an active scene named game2 proves that the menu let the
    // player in without a real level having to run.
    SceneManager::RegisterBuilder("game2", [](engine::Scene&) { GameObject::Create("Level"); });
  }
  void TearDown() override {
    // One test stores a listener address and a wrong token here, and both are static state that
    // would outlive it; the same goes for the sent flag below.
    engine::Settings::Clear();
    Logz::startedSent = false;
    OnlineTest::TearDown();
  }
  static std::string Active() {
    auto* s = SceneManager::GetActiveScene();
    return s ? s->name() : "";
  }
  // Hits the centre of the named object's rectangle and sends the click only if the selectable
  // found there belongs to that object. A missing object, or another widget lying on top, gives
  // false, so a true result means a player could have clicked it too.
  static bool Click(const std::string& name) {
    auto* g = GameObject::Find(name);
    auto* rt = g ? g->GetComponent<engine::ui::RectTransform>() : nullptr;
    if (!rt) return false;
    const engine::Vec2 at = rt->ScreenRect().center();
    auto* sel = engine::ui::UI::SelectableAt(at);
    return sel && sel->gameObject() == g && engine::ui::UI::SimulateClick(at);
  }
  // Empty when there is no menu or no label, which lets a Pump condition poll it while scenes
  // change.
  std::string InfoText() {
    auto* m = MainMenuScript::i();
    return m && m->txtInfo ? m->txtInfo->text : "";
  }
};

TEST_F(MenuOnlineTest, MapClickAsksForTheMapsServerOnceCountsAreKnown) {
  Peer peer;
  FakeInfoService info(peer);
  ConfigApiSettings s;
  s.infoBase = info.Base();
  ConfigApi::Configure(s);
  ASSERT_NE(MapSceneList::i()->FindSceneByServerMapName("Surf-Deep"), nullptr);
  // A known count is what sends the click to the service; with this table empty, as in the offline
  // test of menus_test.cpp, the map starts without asking.
  GameState::dictMapOnline = {{"Surf-Deep", 3}};
  info.Set("map", Json{{"mapinfos", Json::array()}});
  SceneManager::LoadScene("mainmenu");
  Advance(0.1f, 0.02f);
  ASSERT_TRUE(Click("btnSurf"));
  Advance(0.04f, 0.02f);

  // Every server full: the menu says so and stays, and the player may pick again.
  std::vector<std::string> shown;
  // The waiting text is looked for in the log, because the label already holds the final answer
  // when Pump returns.
  const int sink = engine::Log::AddSink([&](const engine::LogLine& l) { shown.push_back(l.text); });
  ASSERT_TRUE(Click("tile-Surf-Deep"));
  // rfind with position 0 can only match at the start, so this is a prefix test.
  ASSERT_TRUE(Pump([&] { return InfoText().rfind("All servers", 0) == 0; }));
  EXPECT_EQ(InfoText(), "All servers full for Surf-Deep");
  EXPECT_NE(std::find(shown.begin(), shown.end(), "looking for best server please wait"), shown.end());
  engine::Log::RemoveSink(sink);
  // Keeps the menu running a little longer, so that a scene change arriving late would be noticed.
  Advance(0.2f);
  EXPECT_EQ(Active(), "mainmenu");

  // Two servers: the first answer is the one joined.
  info.Set("map", Json{{"mapinfos", Json::array({Json{{"map", "Surf-Deep"}, {"ipport", "10.0.0.1:8888"}, {"server", "First"}},
                                                 Json{{"map", "Surf-Deep"}, {"ipport", "10.0.0.2:8888"}, {"server", "Second"}}})}});
  // The same tile is clicked again, which works only if the refusal has released the menu's click
  // guard.
  ASSERT_TRUE(Click("tile-Surf-Deep"));
  ASSERT_TRUE(Pump([&] { return Active() == "game2"; }));
  // One request for each of the two clicks: the refused one and the joined one.
  EXPECT_EQ(info.Count("/map/Surf-Deep"), 2);
  EXPECT_EQ(GameState::ServerURL, "ws://10.0.0.1:8888/socket.io/?EIO=4&transport=websocket");
  EXPECT_EQ(GameState::ServerName, "First");
  EXPECT_EQ(GameState::i()->ActiveMapScene->serverMapName, "Surf-Deep");
}

TEST_F(MenuOnlineTest, MapClickWithAnUnreachableServiceStaysInTheMenu) {
  ConfigApiSettings s;
  s.infoBase = "http://127.0.0.1:9";  // nothing listens there
  ConfigApi::Configure(s);
  GameState::dictMapOnline = {{"Surf-Deep", 3}};
  SceneManager::LoadScene("mainmenu");
  Advance(0.1f, 0.02f);
  ASSERT_TRUE(Click("btnSurf"));
  Advance(0.04f, 0.02f);
  ASSERT_TRUE(Click("tile-Surf-Deep"));
  ASSERT_TRUE(Pump([&] { return InfoText().rfind("Server issue", 0) == 0; }));
  EXPECT_EQ(Active(), "mainmenu");
  EXPECT_FALSE(MainMenuScript::i()->mapClickedCheck) << "the player can try again";
}

TEST_F(MenuOnlineTest, StartupStatisticReachesTheLocalServicesOncePerRun) {
  const auto stackDir = dir.path / "data" / "services";
  Peer peer("stack", stackDir.string());
  if (peer.hello.contains("error")) GTEST_SKIP() << peer.hello.dump();
  engine::Settings::Set("services.logz", "http://127.0.0.1:" + std::to_string(peer.Port("http")) + "/stats");
  // Reads the file afresh on each call. Parsing is told not to throw, so a file that is missing or
  // half written counts as 0 and Pump simply tries again.
  auto count = [&] {
    std::ifstream in(stackDir / "stats.json");
    Json j = Json::parse(in, nullptr, false);
    return j.is_object() ? j.value("stats/game-started", 0) : 0;
  };
  std::vector<std::string> lines;
  const int sink = engine::Log::AddSink([&](const engine::LogLine& l) { lines.push_back(l.text); });
  // The token comes from the local services' file in the data folder; it is never logged.
  auto* a = GameObject::Create("Usage")->AddComponent<Logz>();
  // Adding the component is enough to send the statistic; the test makes no call of its own here.
  ASSERT_TRUE(Pump([&] { return count() == 1; })) << "the statistic is counted by the listener";
  auto* b = GameObject::Create("Usage2")->AddComponent<Logz>();
  // Gives a second statistic time to arrive before the count is checked; without the wait, a
  // duplicate could go unseen.
  Advance(0.5f);
  EXPECT_EQ(count(), 1) << "once per run of the program";
  // The listener's count can change before the game has handled the reply, so the log line is
  // waited for as well.
  ASSERT_TRUE(Pump([&] {
    for (auto& l : lines)
      if (l.find("game-started OK - stat sent!") != std::string::npos) return true;
    return false;
  }));
  std::ifstream tokenFile(stackDir / "stats-token");
  std::string token;
  std::getline(tokenFile, token);
  // The length must hold before the search below means anything: find reports a match in every
  // line for a token without characters.
  ASSERT_EQ(token.size(), 32u);
  for (auto& l : lines) EXPECT_EQ(l.find(token), std::string::npos) << l;

  // A wrong token: the listener refuses and the game logs the failure.
  engine::Settings::Set("services.logzToken", "wrongwrongwrongwrongwrongwrongwr");
  // Sent by hand, since the automatic start-up statistic is already used up for this run. The
  // wrong token has 32 characters like the real one, so its content is what gets it refused.
  a->SendStat(R"({"statname": "game-started"})");
  ASSERT_TRUE(Pump([&] {
    for (auto& l : lines)
      if (l.find("game-started ERROR send http stats error...") != std::string::npos) return true;
    return false;
  }));
  EXPECT_EQ(count(), 1);
  engine::Log::RemoveSink(sink);
  (void)b;
}

}  // namespace

namespace {

// The menu is loaded online against canned documents, then the version comparison is called
// directly for a newer and an equal version.
TEST_F(MenuOnlineTest, UpdatePanelShowsANewerVersionAndNotTheGamesOwn) {
  Peer peer;
  FakeInfoService info(peer);
  ConfigApiSettings s;
  s.configService = s.infoBase = info.Base();
  ConfigApi::Configure(s);
  info.Set("config", Json{{"maxplayer", 11}});
  info.Set("servers", Json{{"servers", Json::array()}});
  info.Set("infototal", Json{{"roomlimit", 11}, {"totaluser", 0}, {"mapstotal", Json::array()}});
  info.Set("update", Json{{"android_version", "9.0.0"}, {"android_message", "New maps are out"}, {"android_url", ""}});
  // Cleared before the menu loads, so a check made earlier in the same process does not stand in
  // for this one.
  UpdateControlManager::updateChecked = false;
  MenuScenes::online = true;
  SceneManager::LoadScene("mainmenu");
  auto text = [](const char* name) {
    for (auto* t : engine::FindObjectsOfType<engine::ui::Text>(true))
      if (t->gameObject()->name == name) return t->text;
    return std::string();
  };
  ASSERT_TRUE(Pump([&] {
    auto* p = GameObject::Find("pnlUpdate");
    return p && p->activeInHierarchy();
  })) << "a newer version shows the panel";
  Advance(0.1f, 0.02f);
  EXPECT_EQ(text("txtUpdateMessage"), "New maps are out");
  EXPECT_EQ(text("txtUpdateVersion"), "9.0.0");
  ASSERT_TRUE(Click("btnUpdateLater"));
  EXPECT_EQ(GameObject::Find("pnlUpdate"), nullptr);
  // A positive result means the document is newer than the running version, as 9.0.0 is against
  // 0.1.0; equal versions give 0.
  EXPECT_GT(UpdateControlManager::ApplyUpdateDocument(R"({"android_version":"9.0.0"})", "0.1.0"), 0);
  EXPECT_EQ(UpdateControlManager::ApplyUpdateDocument(R"({"android_version":"0.1.0"})", "0.1.0"), 0)
      << "the services' default document names the game's own version: no panel";
  MenuScenes::online = false;
}

}  // namespace
