// The headless multi-client mode against the real local services: the map's server
// comes from the information service, the room is joined, and another player in the
// room shows up in the report with its nick and last position.
#include "OnlineFixture.h"

#include <atomic>
#include <sstream>

#include "engine/resources/Resources.h"
#include "game/online/HeadlessOnline.h"
#include "net/socketio/Client.h"

using namespace game;

namespace {

class HeadlessOnlineTest : public OnlineTest {};

TEST_F(HeadlessOnlineTest, JoinsTheMapRoomAndReportsTheOtherPlayer) {
  Peer peer("stack", (dir.path / "stack").string());
  if (peer.hello.contains("error")) GTEST_SKIP() << peer.hello.dump();
  engine::Resources::SetContentRoot(SKARV_CONTENT_DIR);
  Network::UtcNow = {};
  Network::tuneClient = {};
  ConfigApiSettings s;
  s.infoBase = "http://127.0.0.1:" + std::to_string(peer.Port("http"));
  ConfigApi::Configure(s);
  GameState::ServerURL = "ws://127.0.0.1:1/socket.io/?EIO=4&transport=websocket";  // must be replaced

  // Another player walking in the room, from its own connection.
  net::socketio::Client other("http://127.0.0.1:" + std::to_string(peer.Port("game")));
  std::atomic<bool> stop{false};
  other.OnConnect([&] {
    other.Emit("joinroom", Json{{"room", "Surf-Deep"}, {"v", "1"}, {"c", 0}, {"m", ""}, {"guid", "g-other"},
                                {"guidsub", "g-other"}});
    other.Emit("playerinfo", Json{{"nick", "Walker"}, {"rank_str", ""}, {"rank_id", 0}, {"cape_str", "cape-0"},
                                  {"playereffect_str", "playereffect-0"}});
  });
  std::thread walker([&] {
    for (int i = 0; !stop; ++i) {
      other.Emit("move", Json{{"x", 3 + 0.01 * i}, {"y", 1}, {"z", 4}, {"lx", 3}, {"ly", 1}, {"lz", 4}, {"ry", 0},
                              {"rw", 1}, {"pr", "-"}});
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });

  OnlineHeadlessOptions o;
  o.run.map = "Surf-Deep";
  o.run.seconds = 4;
  o.run.stopAtRunEnd = false;
  o.nick = "Headless";
  std::ostringstream out, err;
  const int code = RunHeadlessOnline(o, out, err);
  stop = true;
  walker.join();
  ASSERT_EQ(code, 0) << err.str();
  auto report = Json::parse(out.str(), nullptr, false);
  ASSERT_TRUE(report.is_object()) << out.str();
  const Json& online = report["online"];
  EXPECT_EQ(online["room"], "Surf-Deep");
  EXPECT_EQ(online["serverChoice"], "info service");
  EXPECT_NE(GameState::ServerURL.find(std::to_string(peer.Port("game"))), std::string::npos);
  ASSERT_EQ(online["players"].size(), 1u) << online.dump();
  EXPECT_EQ(online["players"][0]["nick"], "Walker");
  EXPECT_NEAR(online["players"][0]["position"][2].get<double>(), 4, 0.5);
  EXPECT_GT(online["received"].get<int>(), 10);
}

}  // namespace
