/*
 * Checks how Registry turns server heart-beats into map routing, player totals, a server list and
 * lasting room codes. Each test reports invented servers through Heartbeat and then compares the
 * JSON answers with counts worked out by hand. A server stays listed only while its heart-beats
 * are recent, so expiry is tested by moving the fixture's clock rather than by waiting. Room codes
 * live in the store, which is why they are read back through a second Registry after Reopen.
 */
#include "Fixture.h"
#include "server/domain/Registry.h"

using namespace server;
using namespace server::test;

class RegistryTest : public StoreFixture {};

TEST_P(RegistryTest, MapRoutesLeastLoadedFirstAndLeavesFullOut) {
  Registry r(*db_, clock_);
  r.Heartbeat({"A", "127.0.0.1:8888", 2, {{"Surf-Deep", 1}, {"menu", 3}}, "1"});
  r.Heartbeat({"B", "127.0.0.1:8890", 2, {{"Surf-Deep", 1}}, "1"});
  r.Heartbeat({"C", "127.0.0.1:8892", 2, {{"Surf-Deep", 2}}, "1"});  // full for that map
  const Json m = r.MapInfo("Surf-Deep")["mapinfos"];
  ASSERT_EQ(m.size(), 2u);
  // A and B each have one player in Surf-Deep, so the map alone cannot order them; B leads because
  // its whole load is 1 against A's 1 + 3 = 4.
  EXPECT_EQ(m[0], (Json{{"map", "Surf-Deep"}, {"ipport", "127.0.0.1:8890"}, {"server", "B"}, {"user", 1}}));
  EXPECT_EQ(m[1]["server"], "A");
  EXPECT_EQ(r.MapInfo("Other")["mapinfos"].size(), 3u);  // any live server can open a room

  const Json t = r.InfoTotal(16);
  // These heart-beats name no players, so connections are added up: A 4, B 1, C 2.
  EXPECT_EQ(t["totaluser"], 7);
  EXPECT_EQ(t["roomlimit"], 16);
  // The menu's 3 connections count in totaluser but are not listed as a map, which leaves 1 + 1 +
  // 2 = 4.
  EXPECT_EQ(t["mapstotal"], (Json::array({Json{{"map", "Surf-Deep"}, {"online", 4}}})));

  const Json s = r.Servers()["servers"];
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0]["url"], "ws://127.0.0.1:8888/socket.io/?EIO=4&transport=websocket");
  EXPECT_EQ(s[0]["online"], 4);

  clock_.AdvanceMs((Registry::kAliveSec + 1) * 1000);  // no heart-beat: gone
  r.Heartbeat({"B", "127.0.0.1:8890", 2, {}, "1"});
  EXPECT_EQ(r.Servers()["servers"].size(), 1u);
  r.Remove("B");
  EXPECT_TRUE(r.MapInfo("Surf-Deep")["mapinfos"].empty());
}

TEST_P(RegistryTest, TotalCountsPlayersOnceAcrossConnectionsAndServers) {
  Registry r(*db_, clock_);
  // p1 has a menu and a room connection on A and a room connection on B; p2 is in
  // A's menu; one player in B's room is not signed in.
  r.Heartbeat({"A", "127.0.0.1:8888", 16, {{"menu", 2}, {"Surf-Deep", 1}}, "1", {"p1", "p2"}});
  r.Heartbeat({"B", "127.0.0.1:8890", 16, {{"Surf-Deep", 2}}, "1", {"conn:x", "p1"}});
  // A server that does not name its players counts its connections.
  r.Heartbeat({"C", "127.0.0.1:8892", 16, {{"Surf-Canyon", 2}}, "1", {}});
  const Json t = r.InfoTotal(16);
  // Named players are merged across servers first: p1, p2 and conn:x make 3, although A and B
  // report 5 connections. C adds its 2 unnamed ones.
  EXPECT_EQ(t["totaluser"], 3 + 2);
  // Per-map figures still count connections, so p1 is in both A's 1 and B's 2.
  EXPECT_EQ(t["mapstotal"], (Json::array({Json{{"map", "Surf-Canyon"}, {"online", 2}},
                                          Json{{"map", "Surf-Deep"}, {"online", 3}}})));
}

TEST_P(RegistryTest, RoomCodesAreStableAndUnknownOnesNamedWithHyphens) {
  Registry r(*db_, clock_);
  r.Heartbeat({"A", "127.0.0.1:8888", 16, {}, "1"});
  const Json c1 = r.CodeAnswer("A", "Surf-Deep", "1.2.3.4");
  ASSERT_EQ(c1["error"], "");
  const std::int64_t code = c1["doc"]["_id"];
  EXPECT_GE(code, 100000);
  EXPECT_EQ(r.CodeAnswer("A", "Surf-Deep", "")["doc"]["_id"], code);
  EXPECT_NE(r.CodeAnswer("A", "Other", "")["doc"]["_id"], code);

  const Json room = r.RoomAnswer(std::to_string(code), "");
  EXPECT_EQ(room["error"], "");
  EXPECT_EQ(room["code"], code);
  EXPECT_EQ(room["doc"]["room"], "Surf-Deep");
  EXPECT_EQ(room["doc"]["server"], "A");
  EXPECT_EQ(room["doc"]["ipport"], "127.0.0.1:8888");

  // 999 lies below the lowest code, and the twenty-digit text does not fit in 64 bits; it must
  // come back as not found instead of wrapping or throwing.
  for (const char* bad : {"999", "abc", "", "12 34", "99999999999999999999"})
    EXPECT_EQ(r.RoomAnswer(bad, "")["error"], "room-not-found") << bad;
  EXPECT_EQ(r.CodeAnswer("Nope", "Surf-Deep", "")["error"], "unknown-server");
  Reopen();  // codes survive a restart
  Registry again(*db_, clock_);
  EXPECT_EQ(again.RoomAnswer(std::to_string(code), "")["doc"]["room"], "Surf-Deep");
}

SKARV_STORE_SUITE(RegistryTest);
