// A player in an online room over the real local services: an avatar or flag chosen
// in the level reaches the others, and a trap is seen to fire exactly once by every
// player in the room, the one who sprang it included (the room relays a trap to the
// others only, so the sender fires it itself).
#include "../support/LevelFixture.h"

#include <atomic>
#include <thread>

#include "../online/OnlineFixture.h"
#include "engine/physics/Collider.h"
#include "game/level/Elements.h"
#include "game/online/Network.h"
#include "game/profile/Identity.h"
#include "game/online/OnlineLink.h"
#include "net/socketio/Client.h"

using namespace game;

namespace {

class TrapRoomTest : public LevelTest {};

template <class T>
T* Element(const char* name) {
  auto* g = engine::GameObject::Find(name);
  return g ? g->GetComponent<T>() : nullptr;
}

TEST_F(TrapRoomTest, ChoicesInALevelReachTheRoomAndEveryPlayerSeesATrapFireOnce) {
  engine::Application::SetPersistentDataPath(dir.path / "data");
  Peer peer("stack", (dir.path / "stack").string());
  if (peer.hello.contains("error")) GTEST_SKIP() << peer.hello.dump();
  const std::string gameUrl = "http://127.0.0.1:" + std::to_string(peer.Port("game"));
  GameState::ServerURL = "ws://127.0.0.1:" + std::to_string(peer.Port("game")) + "/socket.io/?EIO=4&transport=websocket";
  Network::ResetForTests();
  LinkOnlineToLevel();
  EnableOnlineInLevelShell();
  engine::SignIn::Authenticate([](bool, const std::string&) {});

  // The other player, in the same room, on a connection of its own.
  net::socketio::Client other(gameUrl);
  std::atomic<int> otherSaw{0};
  std::atomic<bool> otherJoined{false};
  other.On("trap", [&](const net::socketio::Event&) { ++otherSaw; });
  other.On("connectToRoom", [&](const net::socketio::Event&) { otherJoined = true; });
  other.OnConnect([&] {
    other.Emit("joinroom", Json{{"room", "Test-T"}, {"v", "1"}, {"c", 0}, {"m", ""}, {"guid", "g-other"},
                                {"guidsub", "g-other"}});
  });

  Load(OyunMode::Parkour, R"(
    "manager": { "type": "GamaManagerParkour", "baslangicParkour": "spawn" },
    "objects": [ { "name": "spawn", "position": [0, 1.3, 0] },
                 { "name": "pad", "shape": "box", "size": [10, 1, 10] },
                 { "name": "trap", "shape": "box", "position": [0, 5, 20], "size": [2, 1, 2],
                   "components": [{ "type": "Trap", "offset": [0, -3, 0] }] },
                 { "name": "plate", "shape": "box", "position": [0, 1, 14], "size": [4, 2, 1], "trigger": true,
                   "components": [{ "type": "TrapTrigger", "trap": "trap" }] } ])");
  auto pump = [](const std::function<bool()>& cond) {
    for (int k = 0; k < 1500 && !cond(); ++k) {
      Frames(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return cond();
  };
  ASSERT_TRUE(pump([] { return Network::i() && !Network::i()->joinedRoom.empty(); }));
  ASSERT_TRUE(pump([&] { return otherJoined.load(); }));
  auto* trigger = Element<TrapTrigger>("plate");
  auto* trap = Element<Trap>("trap");
  ASSERT_TRUE(trigger && trap);

  // An avatar and a flag chosen in the level reach the room's player list.
  std::mutex infoMu;
  std::string lastInfo;
  other.On("playersinfo", [&](const net::socketio::Event& e) {
    std::lock_guard lock(infoMu);
    lastInfo = net::json::Dump(e.Arg());
  });
  Identity::On_AvatarSelectItemClicked(7);
  Identity::On_FlagClicked("flags_46");
  EXPECT_TRUE(pump([&] {
    std::lock_guard lock(infoMu);
    return lastInfo.find("\"avatar_id\":7") != std::string::npos && lastInfo.find("flags_46") != std::string::npos;
  })) << lastInfo;

  // This player springs it: it fires here at once, and the other player hears of it once.
  trigger->OnTriggerEnter(*ctl()->gameObject()->GetComponent<engine::Collider>());
  EXPECT_EQ(trap->plays, 1);
  ASSERT_TRUE(pump([&] { return otherSaw.load() >= 1; }));
  Frames(50);
  EXPECT_EQ(trap->plays, 1) << "the room does not echo it back";
  EXPECT_EQ(otherSaw.load(), 1);

  // The other player springs it: it fires here once; the sender is not sent its own.
  other.Emit("trap", Json{{"nick", "Other"}, {"trapIdx", 0}});
  ASSERT_TRUE(pump([&] { return trap->plays >= 2; }));
  Frames(50);
  EXPECT_EQ(trap->plays, 2);
  EXPECT_EQ(otherSaw.load(), 1);
  other.Close();
}

}  // namespace
