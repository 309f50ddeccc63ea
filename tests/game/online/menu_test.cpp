// The menu-side pieces: the map choice asking for the map's server, the per-map
// online counters with their group totals, the server list panel, and the save-data
// record the clients send.
#include "OnlineFixture.h"

#include "engine/platform/PrefStore.h"
#include "game/config/UpdateControlManager.h"
#include "game/core/GameState.h"
#include "game/online/InfoServer.h"
#include "game/online/OnlineLink.h"
#include "game/profile/CachedPrefs.h"
#include "game/profile/Prefs.h"
#include "game/profile/SaveData.h"

using namespace game;
using engine::GameObject;
using engine::SceneManager;

namespace {

// An empty component whose sole use is to give the mainmenu scene something to pass to loadGame as
// its owner.
class Owner : public engine::Component {};

// Two scenes are registered by name with tiny builders, so a test reads the outcome of a map
// choice from the active scene's name, while the text shown to the player lands in box.
class MenuTest : public OnlineTest {
 protected:
  void SetUp() override {
    OnlineTest::SetUp();
    MapScene m;
    m.serverMapName = "Surf-Deep";
    m.listingMapName = "Deep";
    GameState::i()->ActiveMapScene = m;
    SceneManager::RegisterBuilder("game2", [](engine::Scene&) { GameObject::Create("Level"); });
    // The builder runs on every mainmenu load and overwrites owner, so a test that returns to the
    // menu passes the new scene's component and not one from the scene it left.
    SceneManager::RegisterBuilder("mainmenu", [this](engine::Scene&) {
      owner = GameObject::Create("MainMenu")->AddComponent<Owner>();
    });
    SceneManager::LoadScene("mainmenu");
    // Tests dereference owner straight after SetUp, so the scene has to be built by the end of
    // this frame.
    engine::Runtime::Get().Frame(0.02f);
    MenuLoadGame::infoBox = [this](const std::string& t) { box = t; };
  }
  // infoBox is static and its lambda captures this fixture. It has to be cleared before the
  // fixture dies, or a later call would write into a destroyed box.
  void TearDown() override {
    MenuLoadGame::infoBox = {};
    OnlineTest::TearDown();
  }
  // Without an active scene this gives an empty string, so a comparison fails normally instead of
  // dereferencing null.
  std::string Scene() {
    auto* s = SceneManager::GetActiveScene();
    return s ? s->name() : "";
  }
  engine::Ref<Owner> owner;
  std::string box;
};

TEST_F(MenuTest, MapChoiceAsksForTheServerWhenCountsAreKnown) {
  Peer peer;
  FakeInfoService info(peer);
  ConfigApiSettings s;
  s.infoBase = info.Base();
  ConfigApi::Configure(s);
  // No counts: the level loads at once with the last known server, no query.
  GameState::ServerURL = "ws://last";
  MenuLoadGame::loadGame(*owner);
  engine::Runtime::Get().Frame(0.02f);
  EXPECT_EQ(Scene(), "game2");
  EXPECT_EQ(info.Count("/map/Surf-Deep"), 0);
  EXPECT_EQ(GameState::ServerURL, "ws://last");

  // Counts known, every server full: stays in the menu.
  SceneManager::LoadScene("mainmenu");
  engine::Runtime::Get().Frame(0.02f);
  // A filled count table is what makes loadGame ask the service. The first call above had none and
  // went straight to the level.
  GameState::dictMapOnline = {{"Surf-Deep", 3}};
  info.Set("map", Json{{"mapinfos", Json::array()}});
  MenuLoadGame::loadGame(*owner);
  // Checked before any pumping: the waiting text has to be set inside loadGame itself, not when
  // the answer arrives.
  EXPECT_EQ(box, "looking for best server please wait");
  // box still holds the waiting text here, so matching on the new prefix cannot succeed before the
  // answer is handled.
  ASSERT_TRUE(Pump([&] { return box.rfind("All servers", 0) == 0; }));
  EXPECT_EQ(box, "All servers full for Surf-Deep");
  // Time for a scene load to show itself, since the next check is that none happens.
  Advance(0.2f);
  EXPECT_EQ(Scene(), "mainmenu");

  // Two servers: the first is used.
  info.Set("map", Json{{"mapinfos", Json::array({Json{{"map", "Surf-Deep"}, {"ipport", "10.0.0.1:8888"}, {"server", "First"}},
                                                 Json{{"map", "Surf-Deep"}, {"ipport", "10.0.0.2:8888"}, {"server", "Second"}}})}});
  MenuLoadGame::loadGame(*owner);
  ASSERT_TRUE(Pump([&] { return Scene() == "game2"; }));
  EXPECT_EQ(box, "Connecting to First Surf-Deep");
  EXPECT_EQ(GameState::ServerURL, "ws://10.0.0.1:8888/socket.io/?EIO=4&transport=websocket");
  EXPECT_EQ(GameState::ServerName, "First");
}

TEST_F(MenuTest, OnlineCountersKeepTheirLastCountAtZero) {
  auto panel = [](const char* map) {
    auto* go = GameObject::Create(std::string("pnl-") + map);
    auto* p = go->AddComponent<PnlOnlineSay>();
    MapScene m;
    // This name is the key under which the panel's count is looked up in dictMapOnline.
    m.serverMapName = map;
    p->mapScene = m;
    p->text = go->AddComponent<TextLabel>();
    return p;
  };
  auto* content = GameObject::Create("SurfMaps");
  auto* a = panel("Surf-Deep");
  auto* b = panel("Surf-Canyon");
  // The group counter is given content, not the panels, so both must hang below it to be part of
  // its sum.
  a->transform()->SetParent(content->transform());
  b->transform()->SetParent(content->transform());
  auto* mgr = GameObject::Create("OnlineSay")->AddComponent<OnlineSayManager>();
  mgr->txtTotal = GameObject::Create("total")->AddComponent<TextLabel>();
  auto* group = GameObject::Create("group")->AddComponent<ContentOnlineCounter>();
  group->content = content;
  group->text = GameObject::Create("groupText")->AddComponent<TextLabel>();
  engine::Runtime::Get().Frame(0.02f);  // Start: panels collected and hidden
  EXPECT_FALSE(a->gameObject()->activeSelf());

  GameState::totalOnline = 9;
  // 4 + 5 equals totalOnline, so the overall label and the group label both have to read 9.
  GameState::dictMapOnline = {{"Surf-Deep", 4}, {"Surf-Canyon", 5}};
  mgr->ReloadPanels();
  EXPECT_EQ(mgr->txtTotal->text, "9 GAMERS ONLINE");
  EXPECT_EQ(a->text->text, "4 Players");
  EXPECT_TRUE(a->gameObject()->activeSelf());
  EXPECT_EQ(group->text->text, "9 GAMERS ONLINE");

  GameState::dictMapOnline = {{"Surf-Deep", 0}};  // Canyon absent, Deep at zero
  mgr->ReloadPanels();
  EXPECT_EQ(a->text->text, "4 Players") << "a count of 0 leaves the panel as it was";
  EXPECT_EQ(a->onlineCounter, 4);
  EXPECT_TRUE(a->gameObject()->activeSelf());
  EXPECT_FALSE(b->gameObject()->activeSelf()) << "an absent map hides its panel";
  // Canyon's panel is hidden but its 5 still counts, and Deep kept its 4, hence 9 again.
  EXPECT_EQ(group->text->text, "9 GAMERS ONLINE") << "the group still counts the old numbers";
  // Emptying hides Deep too and puts dashes in the total, although totalOnline is still 9.
  mgr->EmptyPanels();
  EXPECT_EQ(mgr->txtTotal->text, "---");
  EXPECT_FALSE(a->gameObject()->activeSelf());
}

TEST_F(MenuTest, ServerListRebuildsWithoutDuplicates) {
  auto* panel = GameObject::Create("ServerPanel");
  auto* mgr = GameObject::Create("ServerList")->AddComponent<ServerListPanelManager>();
  mgr->panel = panel;
  GameState::GameServers = {{"A", "ws://a", "", 1}, {"B", "ws://b", "", 2}};
  engine::Runtime::Get().Frame(0.02f);  // Start builds once
  // A second build over the one from Start. If the old buttons stayed, four would be found below
  // instead of two.
  mgr->ReloadServerButtons();
  engine::Runtime::Get().Frame(0.02f);
  // These pointers are good only until the next rebuild, which is why the checks after the event
  // call Buttons() again.
  auto buttons = mgr->Buttons();
  ASSERT_EQ(buttons.size(), 2u);
  EXPECT_EQ(buttons[0]->gameObject()->name, "btnServer-A");
  GameState::ServerURL = "ws://b";
  mgr->AktifServerButonAktiflestir();
  EXPECT_EQ(buttons[1]->color, mgr->activeColor);
  EXPECT_NE(buttons[0]->color, mgr->activeColor);
  // A fresh server list rebuilds the panel through the fetcher's event.
  GameState::GameServers = {{"C", "ws://c", "", 0}};
  WebReklamId::OnServersUpdated.Invoke();
  engine::Runtime::Get().Frame(0.02f);
  ASSERT_EQ(mgr->Buttons().size(), 1u);
  EXPECT_EQ(mgr->Buttons()[0]->serverUrl, "ws://c");
}

TEST_F(MenuTest, PersistentConfigurationObjectsOutliveSceneChanges) {
  Peer peer;
  FakeInfoService info(peer);
  info.Set("config", Json{{"maxplayer", 11}, {"failtime", 6}});
  info.Set("servers", Json{{"servers", Json::array({Json{{"name", "P"}, {"url", "ws://p"}, {"online", 0}}})}});
  info.Set("update", Json{{"android_version", "0.0.1"}});
  info.Set("infototal", Json{{"roomlimit", 11}, {"totaluser", 2}, {"mapstotal", Json::array()}});
  ConfigApiSettings s;
  // Both base addresses point at the same fake, so configuration, server list, update check and
  // totals are all recorded in one place.
  s.configService = s.infoBase = info.Base();
  ConfigApi::Configure(s);
  // A static flag outlives a single test, so it is reset to make the update request counted below
  // independent of what ran before.
  UpdateControlManager::updateChecked = false;
  AddPersistentOnlineObjects();
  AddPersistentOnlineObjects();  // once only
  // The scene changes right after the objects are added, so they have to survive the change to
  // finish their requests.
  SceneManager::LoadScene("game2");
  ASSERT_TRUE(Pump([&] { return WebReklamId::i() && WebReklamId::i()->ready && WebReklamId::i()->ready2 &&
                                GameState::totalOnline == 2 && GameState::Json.has_value(); }));
  EXPECT_EQ(Scene(), "game2");
  EXPECT_EQ(GameState::maxplayer, 11);
  EXPECT_EQ(GameState::ServerName, "P");
  EXPECT_EQ(engine::FindObjectsOfType<WebReklamId>().size(), 1u);
  EXPECT_EQ(info.Count("/skarv-update.json"), 1);
  // 5.2 s covers one 5 s repeat: one request at the start plus one after it makes two. The Pump
  // then allows for the request's travel time.
  Advance(5.2f, 0.1f);
  EXPECT_TRUE(Pump([&] { return info.Count("/infototal") >= 2; })) << "online totals every 5 s";
}

TEST_F(MenuTest, SaveDataRecordCarriesTheStoredProgress) {
  Prefs::Setcoin(1200);
  Prefs::Settoplam_sure(500);
  CachedPrefs::SetString(PString::inventory, "48,52");
  Prefs::SetBoostCaseGiven(true);
  CachedPrefs::Store().SetString("DailyRewards", "{\"day\":3}");
  // The key is computed by currentWinPrefname(), so the test asks for it both here and when
  // reading the record.
  CachedPrefs::Store().SetInt(SaveData::currentWinPrefname(), 2);
  Json d = SaveData::GetPrefJsonDict();
  for (const char* k : {"deviceid", "nick", "coin", "inventory", "kayittarihi", "ServerNick", "toplam_puan",
                        "toplam_oyun", "toplam_sure", "os", "installerName", "sid", "FirstCase", "rewardClaimDate",
                        "SelectedFlag", "SelectedAvatar", "guid", "userpin", "DailyRewards",
                        "DailyRewardLastClaimDate", "BoostCaseGiven", "refcode_bonuses", "refcode_bonuses_processed",
                        "rank_id", "u_key"})
    EXPECT_TRUE(d.contains(k)) << k;
  EXPECT_FALSE(d.contains("version")) << "the sender adds it";
  EXPECT_EQ(d["coin"], 1200);
  EXPECT_EQ(d["toplam_sure"], 500);
  EXPECT_EQ(d["inventory"], "48,52");
  // Flags travel as the words "True" and "False", not as JSON booleans.
  EXPECT_EQ(d["FirstCase"], "False");
  EXPECT_EQ(d["BoostCaseGiven"], "True");
  // An unset value is sent as null with its key present, which the loop above has already
  // required.
  EXPECT_TRUE(d["rewardClaimDate"].is_null()) << "never claimed";
  EXPECT_TRUE(d["refcode_bonuses"].is_null());
  EXPECT_EQ(d["SelectedAvatar"], -1);
  // The stored JSON text stays one string and is not turned into a nested object.
  EXPECT_EQ(d["DailyRewards"], "{\"day\":3}");
  EXPECT_EQ(d[SaveData::currentWinPrefname()], 2);
  EXPECT_EQ(d["ServerNick"], d["nick"]) << "nick creates the default, which ServerNick then reads";
  EXPECT_EQ(SaveData::GetDayNo(1701648000), 0);
  // Day 0 starts at 1701648000. Ten days and 5 s later is 864005 s, and 864005 / 86400 gives 10
  // with the rest dropped.
  EXPECT_EQ(SaveData::GetDayNo(1701648000 + 86400 * 10 + 5), 10);
  // One stored date fills two keys of the record, so rewardClaimDate changes from null to the same
  // text.
  Prefs::SetDailyRewardLastClaimDate("01.02.2026");
  d = SaveData::GetPrefJsonDict();
  EXPECT_EQ(d["rewardClaimDate"], "01.02.2026");
  EXPECT_EQ(d["DailyRewardLastClaimDate"], "01.02.2026");
}

}  // namespace
