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

class ServicesTest : public OnlineTest {};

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
    const Json& r = answer.contains("result") ? answer["result"] : answer;
    CachedPrefs::SetString(PString::u_key, r.value("u_key", ""));
    CachedPrefs::SetString(PString::u_publicid, r.value("u_publicid", ""));
    CachedPrefs::SetString(PString::userid, r.value("userid", ""));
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
