// The menu-server client: it waits for the server list to name a menu server, sits
// in the room "menu", sends the record and keeps the account the answer brings; an
// open game room then scores the player's finishes.
#include "OnlineFixture.h"

#include "engine/platform/PrefStore.h"
#include "game/core/GameState.h"
#include "game/level/TimeManager.h"
#include "game/online/OnlineLink.h"
#include "game/profile/CachedPrefs.h"
#include "game/profile/Prefs.h"
#include "game/social/NetworkMainMenu.h"

using namespace game;
using engine::GameObject;

namespace {

class NetworkMainMenuTest : public OnlineTest {
 protected:
  void SetUp() override {
    OnlineTest::SetUp();
    NetworkMainMenu::ResetForTests();
    engine::SignIn::Authenticate([](bool, const std::string&) {});
  }
  void TearDown() override {
    NetworkMainMenu::ResetForTests();
    OnlineTest::TearDown();
  }
  // The client on an object of the persistent scene, as the game creates it.
  NetworkMainMenu* AddMenuClient() {
    auto* go = GameObject::Create("OnlineConfig");
    auto* m = go->AddComponent<NetworkMainMenu>();
    engine::DontDestroyOnLoad(go);
    return m;
  }
  static std::string Url(int port) {
    return "ws://127.0.0.1:" + std::to_string(port) + "/socket.io/?EIO=4&transport=websocket";
  }
};

// The room is joined before the menu answered (the account is new): its finish is
// refused with "please login". The menu's exchange stores the key, the room hears
// the record again, and the next finish is on the board.
TEST_F(NetworkMainMenuTest, MenuExchangeStoresTheKeyAndTheRoomScoresTheFinish) {
  Peer peer("stack", (dir.path / "stack").string());
  if (peer.hello.contains("error")) GTEST_SKIP() << peer.hello.dump();
  const int game = peer.Port("game");
  ASSERT_GT(game, 0);
  Network::UtcNow = {};
  LinkOnlineToLevel();
  Prefs::SetServerNick("Runner");
  MapScene m;
  m.oyunMode = OyunMode::Surf;
  m.serverMapName = "Surf-Deep";
  m.listingMapName = "Deep";
  GameState::i()->ActiveMapScene = m;
  GameState::ServerURL = Url(game);
  GameState::ServerName = "Local";

  engine::Ref<Network> room;
  engine::SceneManager::RegisterBuilder("game2", [&](engine::Scene&) {
    room = GameObject::Create("Net")->AddComponent<Network>();
  });
  engine::SceneManager::LoadScene("game2");
  ASSERT_TRUE(Pump([&] { return room && room->joinedRoom == "Surf-Deep" && room->emitted["savedata"] == 1; }, 10));
  std::string info;
  int rankings = 0;
  NetworkHooks::infoGoster = [&](const std::string& t, double, bool) { info = t; };
  NetworkHooks::updateRankingBox = [&](int, int, const std::string&) { ++rankings; };
  TimeManager::hudTimeFloat = 40.5f;
  TimeManager::hudTime = "00:40.500";
  room->SendLevelComplete("Runner", 100, 40.5f);
  ASSERT_TRUE(Pump([&] { return !info.empty(); }, 10));
  EXPECT_EQ(info, "Please login to Google Play Game Services") << "no account yet";
  EXPECT_EQ(rankings, 0);

  // The server list names the menu server; the client connects a second later.
  NetworkMainMenu* menu = AddMenuClient();
  Advance(1.5f, 0.1f);
  EXPECT_FALSE(menu->Manager) << "no menu server chosen yet";
  WebReklamId::menuRandomSocketServerFetched = true;
  ASSERT_TRUE(Pump([&] { return NetworkMainMenu::gotSaveData && room->emitted["savedata"] == 2; }, 10));
  const std::string key = CachedPrefs::GetString(PString::u_key, "");
  EXPECT_FALSE(key.empty());
  EXPECT_FALSE(CachedPrefs::GetString(PString::u_publicid, "").empty());
  EXPECT_FALSE(CachedPrefs::GetString(PString::userid, "").empty());
  EXPECT_EQ(menu->address, "http://127.0.0.1:" + std::to_string(game) + "/socket.io/");
  EXPECT_EQ(menu->emitted["joinroom"], 2) << "on connect and again on \"register\"";
  EXPECT_FALSE(menu->thisPlayerId.empty());
  ASSERT_TRUE(Pump([&] {
    return NetworkMainMenu::SocketConnStatus == ConnectionStatus::Success && menu->emitted["playerinfo"] == 1 &&
           menu->emitted["onlinecheckmenu"] >= 1;
  }, 10));

  info.clear();
  Network::last_SendLevelComplete = 0;
  room->SendLevelComplete("Runner", 100, 40.5f);
  ASSERT_TRUE(Pump([&] { return rankings > 0 || !info.empty(); }, 10));
  EXPECT_EQ(info, "") << "not asked to sign in";
  EXPECT_GT(rankings, 0);
  ASSERT_TRUE(Pump([&] { return room->scoresDict.count(Prefs::GuidSub()) == 1; }, 10)) << Network::scoresData2.dump();
  EXPECT_NEAR(room->scoresDict[Prefs::GuidSub()], 40.5, 0.01);

  // The next start presents the stored key and keeps it.
  engine::Destroy(menu->gameObject());
  NetworkMainMenu::gotSaveData = false;
  menu = AddMenuClient();
  ASSERT_TRUE(Pump([&] { return NetworkMainMenu::gotSaveData; }, 10));
  EXPECT_EQ(CachedPrefs::GetString(PString::u_key, ""), key);
}

// Against a recording server: what goes out, and what the menu's own events do.
TEST_F(NetworkMainMenuTest, SendsTheMenuEventsAndHandlesTheAnswers) {
  Peer peer;
  FakeGameServer server(peer, 0);
  WebReklamId::menuRandomSocketServerFetched = true;

  // No address: a warning and no connection.
  GameState::ServerURL = "";
  {
    engine::LogCapture log;
    NetworkMainMenu* m = AddMenuClient();
    Advance(1.5f, 0.1f);
    EXPECT_FALSE(m->Manager);
    EXPECT_EQ(m->txtNetworkInfo, "--");
    EXPECT_TRUE(log.Contains("GameState.ServerURL.Length < 0 baglanilmayacak"));
    engine::Destroy(m->gameObject());
  }
  Advance(0.1f);

  GameState::ServerURL = server.Url();
  GameState::ServerName = "Fake";
  NetworkMainMenu* menu = AddMenuClient();
  ASSERT_TRUE(Pump([&] { return server.Count("savedata") == 1 && server.Count("onlinecheckmenu") >= 1 &&
                                server.Count("playerinfo") == 1; }, 10));
  auto joins = server.Payloads("joinroom");
  ASSERT_EQ(joins.size(), 2u);
  EXPECT_EQ(joins[0], (Json{{"room", "menu"}, {"v", engine::Application::Version()}, {"c", 3}}));
  EXPECT_EQ(server.Payloads("savedata")[0]["version"], engine::Application::Version());
  EXPECT_EQ(server.Payloads("onlinecheckmenu")[0], (Json{{"userid", ""}, {"url", server.Url()}}));
  EXPECT_EQ(server.Payloads("playerinfo")[0]["avatar_id"], -1);

  std::string info;
  NetworkMainMenu::Hooks::infoGoster = [&](const std::string& t, double, bool) { info = t; };
  int noFriends = 0;
  auto sub = NetworkMainMenu::OnNoServerFriends.Subscribe([&] { ++noFriends; });
  server.Emit("info", Json{{"msg", "please login"}, {"time", 5}, {"hide", true}});
  server.Emit("serverfriends", Json{{"server_ipport", "10.0.0.2:9000"}});
  server.Emit("noserverfriends", Json::object());
  server.Emit("servertime", Json{{"time", 1234.5}});
  server.Emit("adsupdate", Json{{"andinters", "a"}, {"andreward", "b"}});
  ASSERT_TRUE(Pump([&] { return NetworkMainMenu::SocketConnStatus == ConnectionStatus::Success; }, 10));
  EXPECT_EQ(info, "Please login to Google Play Game Services");
  EXPECT_EQ(GameState::FriendsServerURL, "ws://10.0.0.2:9000/socket.io/?EIO=4&transport=websocket");
  EXPECT_EQ(noFriends, 1);
  EXPECT_DOUBLE_EQ(GameState::ServerTime, 1234.5);
  EXPECT_EQ(menu->txtNetworkInfo, "Fake au");

  // A bad payload ends its handler only.
  {
    engine::LogCapture log;
    menu->Dispatch("serverfriends", Json{{"server_ipport", 5}});
    EXPECT_TRUE(log.Contains("Exception in an event handler!"));
    EXPECT_EQ(GameState::FriendsServerURL, "ws://10.0.0.2:9000/socket.io/?EIO=4&transport=websocket");
  }
  // A socket error keeps its first line as the status text.
  int errs = 0;
  auto errSub = NetworkMainMenu::OnErr.Subscribe([&] { ++errs; });
  menu->OnSocketError(2, "refused\nat line two");
  EXPECT_EQ(NetworkMainMenu::SocketConnStatus, ConnectionStatus::Fail);
  EXPECT_EQ(NetworkMainMenu::SocketErrorMessage, "refused");
  EXPECT_EQ(errs, 1);

  // "dc" closes the connection; the client stays.
  server.Emit("dc", Json{{"msg", "bye"}});
  ASSERT_TRUE(Pump([&] { return !menu->Manager; }, 10));
  EXPECT_EQ(NetworkMainMenu::i(), menu);
}

}  // namespace
