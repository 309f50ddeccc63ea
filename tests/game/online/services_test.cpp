// Two clients in one room of the real local service stack (run in the peer process):
// each sees the other's positions, and a finish brings scores and a ranking back.
#include "OnlineFixture.h"

#include "game/core/GameState.h"
#include "game/level/TimeManager.h"
#include "game/profile/CachedPrefs.h"
#include "game/profile/Prefs.h"
#include "game/profile/SaveData.h"
#include "net/socketio/Client.h"

using namespace game;
using engine::GameObject;

namespace {

class ServicesTest : public OnlineTest {
 protected:
  // Sends the device's record on a fresh connection (after joining `room`, when given)
  // and returns the "savedata" answer.
  Json SendRecord(int port, const std::string& room) {
    net::socketio::ClientOptions o;
    o.executor = [](std::function<void()> w) { engine::MainThreadDispatcher::Get().Post(std::move(w)); };
    net::socketio::Client c("http://127.0.0.1:" + std::to_string(port), o);
    Json answer;
    c.On("savedata", [&](const net::socketio::Event& e) { answer = e.Arg(0); });
    Json record = SaveData::GetPrefJsonDict();
    record["version"] = engine::Application::Version();
    if (!room.empty()) c.Emit("joinroom", Json{{"room", room}, {"v", record["version"]}, {"c", 3}});
    c.Emit("savedata", record);
    EXPECT_TRUE(Pump([&] { return answer.is_object(); }, 10)) << "an answer to the record on port " << port;
    return answer;
  }
};

// The key the menu hands out is stored by the client and carried by every later
// record: the menu keeps it, the friends server and the game rooms accept it.
TEST_F(ServicesTest, AccountKeyRoundTrip) {
  Peer peer("stack", (dir.path / "stack").string());
  if (peer.hello.contains("error")) GTEST_SKIP() << peer.hello.dump();
  const int game = peer.Port("game"), friends = peer.Port("friends");
  ASSERT_GT(game, 0);
  ASSERT_GT(friends, 0);
  Network::UtcNow = {};
  engine::SignIn::Authenticate([](bool, const std::string&) {});

  const Json first = SendRecord(game, "menu");
  ASSERT_TRUE(first.contains("result")) << first.dump();
  SaveData::SaveDataRestoreDict(first, {});
  const std::string key = CachedPrefs::GetString(PString::u_key, "");
  const std::string pub = CachedPrefs::GetString(PString::u_publicid, "");
  ASSERT_FALSE(key.empty());
  EXPECT_FALSE(CachedPrefs::GetString(PString::userid, "").empty());

  // The next menu visit presents the key: the same account, the same key.
  const Json second = SendRecord(game, "menu");
  ASSERT_TRUE(second.contains("result")) << second.dump();
  EXPECT_EQ(second["result"].value("u_key", ""), key) << "a presented key is kept, not replaced";
  EXPECT_EQ(second["result"].value("u_publicid", ""), pub);
  SaveData::SaveDataRestoreDict(second, {});

  const Json fr = SendRecord(friends, "");
  ASSERT_TRUE(fr.contains("result")) << "the friends server accepts the record: " << fr.dump();
  EXPECT_EQ(fr["result"].value("u_publicid", ""), pub);

  // A game room: the record alone binds the account, before any "playerinfo" went out.
  MapScene m;
  m.oyunMode = OyunMode::Surf;
  m.serverMapName = "Surf-Deep";
  m.listingMapName = "Deep";
  GameState::i()->ActiveMapScene = m;
  GameState::ServerURL = "ws://127.0.0.1:" + std::to_string(game) + "/socket.io/?EIO=4&transport=websocket";
  engine::Ref<Network> a;
  engine::SceneManager::RegisterBuilder("game2", [&](engine::Scene&) {
    a = GameObject::Create("Net")->AddComponent<Network>();
  });
  engine::SceneManager::LoadScene("game2");
  ASSERT_TRUE(Pump([&] { return a && a->joinedRoom == "Surf-Deep" && a->emitted["savedata"] == 1; }, 10));
  ASSERT_EQ(a->emitted["playerinfo"], 0);
  int rankings = 0;
  std::string info;
  NetworkHooks::updateRankingBox = [&](int, int, const std::string&) { ++rankings; };
  NetworkHooks::infoGoster = [&](const std::string& t, double, bool) { info = t; };
  TimeManager::hudTimeFloat = 40.5f;
  TimeManager::hudTime = "00:40.500";
  a->SendLevelComplete("Runner", 100, 40.5f);
  ASSERT_TRUE(Pump([&] { return rankings > 0 || !info.empty(); }, 10));
  EXPECT_GT(rankings, 0) << "scored for the account";
  EXPECT_EQ(info, "") << "not asked to sign in";
}

TEST_F(ServicesTest, TwoClientsSeeEachOtherAndAFinishIsScored) {
  Peer peer("stack", (dir.path / "stack").string());
  if (peer.hello.contains("error")) GTEST_SKIP() << peer.hello.dump();
  const int game = peer.Port("game");
  ASSERT_GT(game, 0);
  Network::UtcNow = {};  // the real server sends server time
  engine::SignIn::Authenticate([](bool, const std::string&) {});
  MapScene m;
  m.oyunMode = OyunMode::Surf;
  m.serverMapName = "Surf-Deep";
  m.listingMapName = "Deep";
  GameState::i()->ActiveMapScene = m;
  GameState::ServerURL = "ws://127.0.0.1:" + std::to_string(game) + "/socket.io/?EIO=4&transport=websocket";
  {
    // The account comes from the menu room, as the main menu's client gets it.
    net::socketio::ClientOptions o;
    o.executor = [](std::function<void()> w) { engine::MainThreadDispatcher::Get().Post(std::move(w)); };
    net::socketio::Client menu("http://127.0.0.1:" + std::to_string(game), o);
    Json answer;
    menu.On("savedata", [&](const net::socketio::Event& e) { answer = e.Arg(0); });
    Json record = SaveData::GetPrefJsonDict();
    record["version"] = engine::Application::Version();
    menu.Emit("joinroom", Json{{"room", "menu"}, {"v", record["version"]}, {"c", 0}, {"m", ""},
                               {"guid", Prefs::Guid()}, {"guidsub", Prefs::GuidSub()}});
    menu.Emit("savedata", record);
    ASSERT_TRUE(Pump([&] { return answer.is_object(); }, 10)) << "menu answered the record";
    SaveData::SaveDataRestoreDict(answer, {});
    ASSERT_FALSE(CachedPrefs::GetString(PString::u_key, "").empty());
  }
  engine::Ref<Network> a, b;
  engine::Ref<engine::Transform> ta, tb;
  engine::SceneManager::RegisterBuilder("game2", [&](engine::Scene&) {
    a = GameObject::Create("NetA")->AddComponent<Network>();
    b = GameObject::Create("NetB")->AddComponent<Network>();
    ta = GameObject::Create("BodyA")->transform();
    tb = GameObject::Create("BodyB")->transform();
  });
  engine::SceneManager::LoadScene("game2");
  ASSERT_TRUE(Pump([&] { return a && b && a->joinedRoom == "Surf-Deep" && b->joinedRoom == "Surf-Deep"; }, 10));
  ASSERT_NE(a->thisPlayerId, b->thisPlayerId);
  // Both walk; each must end up with the other as a remote player near its body.
  float x = 0;
  auto walk = [&] {
    x += 0.2f;
    ta->SetPosition(engine::Vec3(x, 1, 0));
    tb->SetPosition(engine::Vec3(-x, 2, 5));
    a->Move(ta.get());
    b->Move(tb.get());
  };
  auto seen = [](Network* n, const std::string& id) -> NetworkPlayer* {
    auto it = n->players.find(id);
    return it == n->players.end() ? nullptr : it->second.get();
  };
  ASSERT_TRUE(Pump([&] {
    walk();
    return seen(a.get(), b->thisPlayerId) && seen(b.get(), a->thisPlayerId);
  }, 10, 0.1f));
  ASSERT_TRUE(Pump([&] {
    walk();
    auto* pb = seen(a.get(), b->thisPlayerId);
    auto* pa = seen(b.get(), a->thisPlayerId);
    return pb && pa && engine::math::Distance(pb->transform()->position(), tb->position()) < 1.5f &&
           engine::math::Distance(pa->transform()->position(), ta->position()) < 1.5f;
  }, 10, 0.1f)) << "the remote bodies glide after their targets";
  EXPECT_EQ(a->players.count(a->thisPlayerId), 0u) << "never itself";

  // A finish: the server answers with the board and the place.
  int rankings = 0;
  NetworkHooks::updateRankingBox = [&](int, int, const std::string&) { ++rankings; };
  TimeManager::hudTimeFloat = 42.5f;
  TimeManager::hudTime = "00:42.500";
  Advance(1.2f);  // player info (with the account key) has gone out
  a->SendLevelComplete("Runner", 300, 42.5f);
  ASSERT_TRUE(Pump([&] { return a->scorestFetched && rankings > 0; }, 10)) << "scores and ranking come back";
  EXPECT_TRUE(Network::scoresData2.is_array());
}

}  // namespace
