// The game-server client against a recording server on loopback: joining, the
// repeating tasks, reconnection, the watchdog, full rooms, race mode, finished runs,
// and the guards of every handler.
#include "OnlineFixture.h"

#include <set>

#include "game/core/GameState.h"
#include "game/level/TimeManager.h"
#include "game/profile/Prefs.h"

using namespace game;
using engine::GameObject;
using engine::SceneManager;

namespace {

// A mode manager that only counts falls.
class FallCounter : public engine::Component, public IGameManager {
 public:
  // Raised by Olay_OyuncuDustu alone. The other callbacks are empty, so a change here means that
  // the level was told of a fall.
  int falls = 0;
  void Olay_CarpismaSkorKutusu(engine::Component*, void*) override {}
  void Olay_CarpismaZiplamaKutusu(engine::Component*, void*) override {}
  void Olay_LevelTamamlandi(engine::Component*, void*) override {}
  void Olay_OyuncuDustu(engine::Component*, void*) override { ++falls; }
  void baslangicAyarlama() override {}
  void SkyBoxAyarla() override {}
  void StartGame() override {}
};

// Each load of game2 builds a new client, a player body and the sender that watches it, all
// pointed at the recording server. mainmenu exists so that a client that gives up has a scene to
// return to.
class NetworkTest : public OnlineTest {
 protected:
  // The map and server address are set before any level is loaded, because the client picks up its
  // room and URL when the level starts.
  void SetUp() override {
    OnlineTest::SetUp();
    MapScene m;
    m.oyunMode = OyunMode::Surf;
    m.serverMapName = "Surf-Deep";
    m.listingMapName = "Deep";
    GameState::i()->ActiveMapScene = m;
    GameState::ServerURL = server.Url();
    SceneManager::RegisterBuilder("game2", [this](engine::Scene&) {
      GameObject::Create("Network")->AddComponent<Network>();
      auto* p = GameObject::Create("Player");
      // Kept so that a test can move the body the sender reads its positions from.
      player = p->transform();
      GameObject::Create("Sender")->AddComponent<NetworkTransformUpdate>()->player = p->transform();
    });
    SceneManager::RegisterBuilder("mainmenu", [](engine::Scene&) { GameObject::Create("Menu"); });
  }
  // Two frames let the new scene build and its components start. The result is the current client,
  // which callers check for null before relying on it.
  Network* LoadLevel() {
    SceneManager::LoadScene("game2");
    engine::Runtime::Get().Frame(0.02f);
    engine::Runtime::Get().Frame(0.02f);
    return Network::i();
  }
  // Waits for both sides: the server has recorded the join and the client has handled the reply.
  // The server's count alone could be reached while joinedRoom is still empty.
  Network* Joined() {
    Network* n = LoadLevel();
    // EXPECT and not ASSERT, since gtest's ASSERT macros return without a value and so need a void
    // function.
    EXPECT_NE(n, nullptr);
    EXPECT_TRUE(Pump([&] { return server.Count("joinroom") >= 1 && !n->joinedRoom.empty(); }))
        << "joined: " << peer.Call(Json{{"cmd", "events"}}).dump() << " room " << n->joinedRoom;
    return n;
  }
  std::string ActiveScene() {
    auto* s = SceneManager::GetActiveScene();
    return s ? s->name() : "";
  }

  // Declared before server, which is built from it. Members are constructed in this order and
  // destroyed in reverse, so the peer outlives the fake server that uses it.
  Peer peer;
  FakeGameServer server{peer, 0};
  engine::Ref<engine::Transform> player;
};

TEST_F(NetworkTest, JoinsTheMapRoomAndAnnouncesThePlayer) {
  // Signing in comes first because the save record goes out just for a signed-in player; the next
  // test covers the refusal.
  engine::SignIn::Authenticate([](bool, const std::string&) {});
  // Stored before the level loads, so that the very first join can carry it.
  CachedPrefs::Store().SetString("meta", "tok1");
  Network* n = Joined();
  auto join = server.Payloads("joinroom").at(0);
  EXPECT_EQ(join["room"], "Surf-Deep");
  EXPECT_EQ(join["m"], "tok1") << "stored meta echoed";
  for (const char* k : {"room", "v", "c", "m", "guid", "guidsub"}) EXPECT_TRUE(join.contains(k)) << k;
  EXPECT_EQ(n->joinedRoom, "Surf-Deep");
  EXPECT_EQ(n->thisPlayerIds.size(), 1u);
  // Forced move right at "connectToRoom", save data after 0.1 s, player info after 1 s.
  ASSERT_TRUE(Pump([&] { return server.Count("playerinfo") == 1; }, 5, 0.05f));
  EXPECT_GE(server.Count("move"), 1);
  ASSERT_TRUE(Pump([&] { return server.Count("savedata") == 1 && server.Count("onlinecheck") >= 1; }));
  auto save = server.Payloads("savedata").at(0);
  EXPECT_TRUE(save.contains("version") && save.contains("deviceid") && save.contains("rank_id"));
  auto info = server.Payloads("playerinfo").at(0);
  for (const char* k : {"nick", "rank_str", "cape_str", "playereffect_str", "rank_id", "score", "userid", "guid",
                        "guidsub", "flag_id", "avatar_id", "inv_value", "glove_id", "knife_id", "u_key", "u_publicid",
                        "platform", "appversion"})
    EXPECT_TRUE(info.contains(k)) << k;
  // rfind with start position 0 can match just at the beginning, so this is a prefix test.
  EXPECT_EQ(info["cape_str"].get<std::string>().rfind("cape-", 0), 0u);
  // A "meta" push is stored for the next level, also across restarts.
  server.Emit("meta", Json{{"meta", "tok2"}});
  ASSERT_TRUE(Pump([&] { return n->meta == "tok2"; }));
  // Reads the preference store and not the client's field, as it is the stored copy that a new
  // client starts from.
  EXPECT_EQ(CachedPrefs::Store().GetString("meta"), "tok2");
}

TEST_F(NetworkTest, NoSaveDataWithoutSignIn) {
  engine::SignIn::SignOut();
  engine::LogCapture log;
  Joined();
  // Serves as a clock: the first onlinecheck is due 0.15 s after connecting and the save data at
  // 0.1 s, so once it is here the moment for saving has passed.
  ASSERT_TRUE(Pump([&] { return server.Count("onlinecheck") >= 1; }));
  Advance(0.3f);
  EXPECT_EQ(server.Count("savedata"), 0);
  // The log line shows that the send was reached and declined, not merely that it had yet to
  // happen.
  EXPECT_TRUE(log.Contains("save gonderilmedi"));
}

TEST_F(NetworkTest, ReconnectionRejoinsWithoutDuplicatingRepeatingTasks) {
  Network* n = Joined();
  server.Restart();
  ASSERT_TRUE(Pump([&] { return server.Count("joinroom") == 2; }, 10)) << "the client reconnects on its own";
  EXPECT_EQ(n->thisPlayerIds.size(), 2u) << "a new id per connection";
  // Counted after the rejoin, so the limits below apply to the second connection's tasks.
  const int before = server.Count("onlinecheck"), beforeInfo = server.Count("updateinfo");
  utc += 0;  // the fake clock stands still; keep the watchdog quiet with server time
  for (int i = 0; i < 30; ++i) {
    // With lastServerTime equal to the fixed clock the watchdog sees a difference of 0. Otherwise
    // it could reconnect during these 30 s, which would restart the timers and spoil the counts.
    n->lastServerTime = utc;
    Advance(1.0f);
  }
  ASSERT_TRUE(Pump([&] { return server.Count("onlinecheck") - before >= 2; }));
  Advance(0.5f);
  // 30 s after a (re)connect: onlinecheck at 0.15, 15.15, 30.15 and updateinfo at 15, 30.
  EXPECT_LE(server.Count("onlinecheck") - before, 3) << "one repeating task, not two";
  // Due at 15 s and 30 s, so two at most. A task left over from the first connection would push
  // the number above that.
  EXPECT_LE(server.Count("updateinfo") - beforeInfo, 2);
  // The original connection and the one after the restart; a third would mean that the watchdog
  // had stepped in.
  EXPECT_EQ(server.Count("connection"), 2);
}

TEST_F(NetworkTest, WatchdogRestartsASilentConnectionAfterFailtime) {
  engine::LogCapture log;
  Network* n = Joined();
  // Server time keeps the connection alive.
  utc += 5;
  // This message resets the watchdog's reference to the present utc, which is 5 s after the start.
  server.Emit("servertime", Json{{"time", 1234.5}});
  ASSERT_TRUE(Pump([&] { return GameState::ServerTime == 1234.5; }));
  // Advance moves engine time, which drives the check, but not utc, which the check measures. The
  // two can therefore be set independently.
  Advance(2.1f);
  EXPECT_TRUE(Network::connectionChecked);
  EXPECT_EQ(server.Count("connection"), 1);
  // Then silence: 7 s of UTC time pass without "servertime".
  utc += 7;
  // utc is now 12 s past the start and the last "servertime" came at 5 s, so the logged difference
  // is 12 - 5 = 7.
  Advance(2.1f);
  EXPECT_TRUE(log.Contains("ConnectionCheck FAIL - diff: 7 reconnecting...")) << "first check after failtime";
  EXPECT_FALSE(Network::connectionChecked);
  // The count reaches 2 because the join from the first connection is still recorded.
  ASSERT_TRUE(Pump([&] { return server.Count("joinroom") == 2; })) << "a fresh connection joins the same room";
  EXPECT_EQ(server.Count("connection"), 2);
  EXPECT_EQ(server.Payloads("joinroom").at(1)["room"], "Surf-Deep");
  // The watchdog replaces the connection and not the component, so n is still the live client and
  // holds a new Manager.
  EXPECT_NE(n->Manager.get(), nullptr);
}

TEST_F(NetworkTest, FullRoomTriesTheNextServerWhileRetriesRemain) {
  // A second recorder with its own URL, so it is clear which server each join reached.
  FakeGameServer next{peer, 1};
  FakeInfoService info{peer};
  // The service offers just this second server, so a retry can lead nowhere else.
  info.Set("map", Json{{"mapinfos", Json::array({Json{{"map", "Surf-Deep"}, {"ipport", next.Ipport()},
                                                      {"server", "Next"}, {"user", 3}}})}});
  ConfigApiSettings s;
  s.infoBase = info.Base();
  ConfigApi::Configure(s);
  // Must be set before the level loads, since the refusal is the answer to the first join.
  server.SetFull("ROOM_FULL");
  engine::LogCapture log;
  LoadLevel();
  ASSERT_TRUE(Pump([&] { return next.Count("joinroom") == 1; }, 10)) << "level reloaded against the next server";
  EXPECT_TRUE(log.Contains("OnDC ROOM_FULL: sonraki serveri dene"));
  // The retry counter is static. It has to survive the level reload, or each new client would
  // start from zero and the limit would never be reached.
  EXPECT_EQ(Network::BosOdaDenemeSay, 1);
  EXPECT_EQ(GameState::ServerURL, next.Url());
  EXPECT_EQ(GameState::ServerName, "Next");
  // The retry asks for the map by its server name, and this is the first request the service sees.
  auto req = info.Requests().at(0);
  EXPECT_EQ(req["path"], "/map/Surf-Deep");
  bool versionHeader = false;
  // Headers arrive as name and value pairs. The result is or-ed together, so a match at any
  // position counts.
  for (auto& h : req["headers"]) versionHeader |= h[0] == "x-app-version" && h[1] == engine::Application::Version();
  EXPECT_TRUE(versionHeader);
  // The return to the menu comes about 3 s after a refusal, so 3.5 s is enough for a timer that
  // outlived the reload to show itself.
  Advance(3.5f);
  EXPECT_EQ(ActiveScene(), "game2") << "the pending return died with the old level";
}

TEST_F(NetworkTest, FullRoomWithoutRetriesAndOtherMessagesReturnToTheMenu) {
  // With no retries left, ROOM_FULL has to take the same path as a message that never allows a
  // retry.
  for (const char* msg : {"ROOM_FULL", "KICKED"}) {
    SCOPED_TRACE(msg);
    // Set again on each pass and already at the limit, so the client must not look for another
    // server.
    Network::BosOdaDenemeSay = Network::BosOdaDenemeMax;
    server.SetFull(msg);
    engine::LogCapture log;
    Network* n = LoadLevel();
    ASSERT_TRUE(Pump([&] { return n->Manager.get() == nullptr; })) << "connection closed";
    EXPECT_TRUE(log.Contains("OnDC full disi mesaj dc olunuyor"));
    EXPECT_FALSE(log.Contains("sonraki serveri dene"));
    // 2.8 s is still in the level, and 0.4 s more makes 3.2 s and the menu. The pair of checks
    // brackets a delay of about 3 s.
    Advance(2.8f);
    EXPECT_EQ(ActiveScene(), "game2");
    Advance(0.4f);
    EXPECT_EQ(ActiveScene(), "mainmenu");
    // Going back to the menu leaves the counter alone; it is neither raised past the limit nor
    // reset.
    EXPECT_EQ(Network::BosOdaDenemeSay, Network::BosOdaDenemeMax);
  }
}

TEST_F(NetworkTest, RaceModeSendsNothing) {
  engine::SignIn::Authenticate([](bool, const std::string&) {});
  // Set before the level loads, because the client and the position sender both decide at their
  // start whether to run.
  GameState::raceMode = true;
  engine::LogCapture log;
  Network* n = LoadLevel();
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->Manager.get(), nullptr);
  // Called directly with no Manager present, so each of these sends has to return before it
  // touches the connection.
  n->SendPlayerInfo();
  n->SendLevelComplete("nick", 10, 12);
  n->Move(player.get());
  Advance(3);
  EXPECT_TRUE(log.Contains("Race mode network iptal"));
  EXPECT_TRUE(log.Contains("Race mode NetworkTransformUpdate iptal"));
  EXPECT_TRUE(log.Contains("raceMode aktif, score gonderme yok"));
  EXPECT_EQ(server.Count("connection"), 0);
  // emitted is the client's own tally, so this also rules out a send that was attempted but never
  // reached a server.
  EXPECT_TRUE(n->emitted.empty());
}

TEST_F(NetworkTest, FinishSendsLevelCompleteNewScoreAndKing) {
  Network* n = Joined();
  // Stands in for the level's statistics: ten samples in each array, so that their passage into
  // "newscore" can be checked by size.
  NetworkHooks::runStats = [] {
    NewScoreStats s;
    s.speed_array.assign(10, 5.5f);
    s.look_array.assign(10, 1.0f);
    s.max_speed = 17;
    return s;
  };
  std::string uploaded;
  // Catches the name given to the demo upload, to be compared with the token sent in "newscore".
  NetworkHooks::uploadDemo = [&](float, float wait, const std::string& name) {
    uploaded = name;
    EXPECT_EQ(wait, 3);
  };
  TimeManager::hudTimeFloat = 65.3f;
  TimeManager::hudTime = "01:05.300";
  Advance(1.1f);  // away from the start of the clock
  n->SendLevelComplete("ABCDEFGHIJKLMNOPQRST", 420, 65.3f);
  // No time passes between the two calls, so the second falls inside the 1 s guard and must send
  // nothing.
  n->SendLevelComplete("ABCDEFGHIJKLMNOPQRST", 420, 65.3f);  // series guard
  // The other two payloads are read below without a further wait, so "chatking" must not go out
  // ahead of them.
  ASSERT_TRUE(Pump([&] { return server.Count("chatking") == 1; }));
  auto lc = server.Payloads("levelcomplete").at(0);
  // The 20 letters are cut to 15, A to O, and then the clock text from hudTime is added in
  // brackets.
  EXPECT_EQ(lc["nick"], "ABCDEFGHIJKLMNO [01:05.300]");
  EXPECT_EQ(lc["score"], 420);
  // 65.3f is not exactly 65.3 once widened to double, hence the tolerance.
  EXPECT_NEAR(lc["time"].get<double>(), 65.3, 1e-4);
  auto ns = server.Payloads("newscore").at(0);
  for (const char* k : {"nick", "score", "time", "str_time", "str_nick", "flag", "guid", "rank", "sid", "m",
                        "installerName", "speed_array", "look_array", "max_speed", "BunnyArtisHizi", "max_carpan",
                        "max_carpan1", "max_carpan2", "max_yfactor", "total_force", "total_speed", "total_frame",
                        "total_carpan", "total_frame_carpan", "analog_bunny_mult", "total_score_collision",
                        "timescale", "gravity", "jumpforce", "controltype", "controltype_str", "demoRandom"})
    EXPECT_TRUE(ns.contains(k)) << k;
  const std::string token = ns["demoRandom"];
  EXPECT_EQ(token.size(), 16u);
  // npos means that no character lies outside lowercase letters and digits.
  EXPECT_EQ(token.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789"), std::string::npos);
  EXPECT_EQ(token, uploaded) << "the demo goes up under the same name";
  EXPECT_EQ(ns["speed_array"].size(), 10u);
  // The king message uses the cut nick without the time.
  EXPECT_EQ(server.Payloads("chatking").at(0)["newking"], "ABCDEFGHIJKLMNO");
  EXPECT_EQ(server.Count("levelcomplete"), 1) << "two finishes within 1 s send once";
  // Below one rounded second the nick goes out unchanged.
  TimeManager::hudTimeFloat = 0.4f;
  // Moves past the 1 s guard; otherwise this finish would be dropped like the second one above.
  Advance(1.1f);
  // 0.4 s rounds to 0, so neither the cut nor the bracketed time is applied and all 20 letters go
  // out.
  n->SendLevelComplete("ABCDEFGHIJKLMNOPQRST", 1, 0.4f);
  ASSERT_TRUE(Pump([&] { return server.Count("chatking") == 2; }));
  EXPECT_EQ(server.Payloads("levelcomplete").at(1)["nick"], "ABCDEFGHIJKLMNOPQRST");
}

TEST_F(NetworkTest, PositionsGoOutOnlyWhenTheBodyMoved) {
  Network* n = Joined();
  // Lets the forced move after joining go out first, so the count taken next is a steady baseline.
  Advance(1.0f);
  const int standing = n->emitted["move"];
  Advance(1.0f);
  EXPECT_EQ(n->emitted["move"], standing) << "a standing player sends nothing";
  for (int i = 0; i < 10; ++i) {
    // x differs at every step, so each of the ten 0.1 s slots has a change to report.
    player->SetPosition(engine::Vec3(float(i), 1, 2));
    Advance(0.1f);
  }
  // Ten sends are expected in this second. One either way is allowed, because the sender's timer
  // need not line up with the steps.
  EXPECT_GE(n->emitted["move"] - standing, 9);
  EXPECT_LE(n->emitted["move"] - standing, 11) << "at most ten a second";
  // emitted rises as soon as the client sends, while the server records later, so the payload is
  // read after a wait.
  ASSERT_TRUE(Pump([&] { return server.Payloads("move").size() >= size_t(standing + 9); }));
  auto last = server.Payloads("move").back();
  for (const char* k : {"x", "y", "z", "lx", "ly", "lz", "ry", "rw", "pr"}) EXPECT_TRUE(last.contains(k)) << k;
  EXPECT_EQ(last["pr"], "-");
}

// Each handler with a payload it cannot read: it logs and stops, nothing else breaks.
TEST_F(NetworkTest, MalformedPayloadStopsOnlyThatHandler) {
  GameState::ServerURL = "ws://127.0.0.1:1/socket.io/?EIO=4&transport=websocket";  // no server: handlers fed directly
  Network* n = LoadLevel();
  ASSERT_NE(n, nullptr);
  // No server is there to assign an id, so it is set by hand; a later check shows that the bad
  // "register" leaves it alone.
  n->thisPlayerId = "me";
  // Two remote players to begin with, so that the broken list at the end has one to keep and one
  // to remove.
  n->Dispatch("playersinfo", Json{{"res", {{"p1", {{"nick", "one"}}}, {"p2", {{"nick", "two"}}}}}});
  ASSERT_EQ(n->players.size(), 2u);
  // The order matters in two places: "dc" closes the connection, and the broken "playersinfo"
  // comes last so that its effect on p1 and p2 can be examined afterwards.
  const std::vector<std::pair<std::string, Json>> bad = {
      {"register", Json{{"id", 5}}},
      {"connectToRoom", Json::array()},
      {"meta", Json{{"meta", nullptr}}},
      {"meta2", Json("x")},
      {"servertime", Json{{"time", "soon"}}},
      {"playersPos", Json{{"res", {{"p1", "garbage"}}}}},
      {"leaveroom", Json{{"id", Json::array()}}},
      {"levelcomplete", Json{{"res", {{"nick", "x"}}}}},
      {"scores", Json{{"scores", "none"}}},
      {"ranking", Json{{"room", "r"}, {"besttime", 1}}},
      {"info", Json{{"msg", "m"}}},
      {"trap", Json{{"trapIdx", "one"}}},
      {"chatinfo", Json()},
      {"chatmessage", Json{{"msg", "hi"}}},
      {"chatking", Json{{"newking", 3}}},
      {"notification", Json{{"noti", true}}},
      {"sendfriendrequest_reply", Json{{"status", "ok"}}},
      {"friendrequestaccepted", Json{{"from", "a"}}},
      {"dc", Json{{"msg", 1}}},
      {"playersinfo", Json{{"res", {{"p1", {{"nick", "one"}}}, {"p3", {{"nick", 7}}}}}}},
  };
  int guardLines = 0;
  for (auto& [event, payload] : bad) {
    // Without the pause the batch could be dropped by the rate limit before it is read, and no
    // error would be logged.
    if (event == "playersPos") Advance(0.1f);  // past the incoming rate limit
    // A new capture for each event, so a line logged by an earlier handler cannot satisfy the
    // check.
    engine::LogCapture log;
    n->Dispatch(event, payload);
    EXPECT_TRUE(log.Contains("Network " + event + " handler error")) << event;
    guardLines++;
  }
  EXPECT_EQ(guardLines, int(bad.size()));
  EXPECT_EQ(n->thisPlayerId, "me") << "state before the error stays";
  // The last player list stopped at p3, yet the stale p2 went and no event was raised.
  EXPECT_EQ(n->players.count("p2"), 0u);
  // p1 is in the last list with a readable nick, so it stays even though the same list fails at
  // p3.
  EXPECT_EQ(n->players.count("p1"), 1u);
  // Huge and deep payloads are read without harm.
  Advance(0.1f);
  Json big = Json::object();
  // Indexing a missing key creates it, so "res" comes into being on the first pass. Each entry has
  // x but neither y nor z.
  for (int i = 0; i < 300; ++i) big["res"]["id" + std::to_string(i)] = Json{{"x", i}, {"pr", "-"}};
  n->Dispatch("playersPos", big);
  // p1 is already there and 300 new ids arrive. Objects are created until the limit is reached and
  // the rest are ignored.
  EXPECT_EQ(n->players.size(), Network::kMaxRemotePlayers) << "a flood of ids is bounded";
  n->Dispatch("meta", Json{{"meta", std::string(100000, 'm')}});
  EXPECT_TRUE(n->meta.empty()) << "an oversized token is not kept";
  // Over the wire the client survives the same garbage ("dc" above closed it).
  GameState::ServerURL = server.Url();
  // The level is still loaded, so the start sequence is run again by hand to connect the same
  // client to the real recorder.
  n->StartSequence();
  ASSERT_TRUE(Pump([&] { return n->IsOpen(); }));
  server.Emit("playersPos", Json("junk"));
  // Sent after the junk on the same connection, so its arrival proves that the client went on
  // reading.
  server.Emit("servertime", Json{{"time", 99.0}});
  EXPECT_TRUE(Pump([&] { return GameState::ServerTime == 99.0; }));
}

TEST_F(NetworkTest, PlayerMergeAndPositionUpdates) {
  Network* n = LoadLevel();
  n->thisPlayerId = "me";
  // Holds the ids of all connections so far; "old" plays the one from before a reconnection.
  n->thisPlayerIds = {"old", "me"};
  int raised = 0;
  auto sub = Network::OnPlayersInfoUpdated.Subscribe([&] { ++raised; });
  n->Dispatch("playersinfo",
              Json{{"res",
                    {{"me", {{"nick", "self"}}},
                     {"x", {{"nick", "short id"}}},
                     {"aa", {{"nick", "Ann"}, {"rank_id", 3}, {"cape_str", "cape-7"}, {"playereffect_str", "playereffect-2"}}},
                     {"bb", {{"nick", "Bob"}}}}}});
  // One event for the whole list, not one for each player.
  EXPECT_EQ(raised, 1);
  // The room list keeps all four entries, including the player and the one-character id, while
  // objects in the level are made for "aa" and "bb" alone.
  EXPECT_EQ(Network::AllPlayers.size(), 4u);
  EXPECT_EQ(n->players.size(), 2u) << "own id and one-character ids get no object";
  NetworkPlayer* ann = n->players["aa"].get();
  ASSERT_NE(ann, nullptr);
  EXPECT_EQ(ann->nick, "Ann");
  EXPECT_EQ(ann->rankPicture, 3);
  // The number after "cape-" is wrapped by the material count, so a large cape number still gives
  // a valid index.
  EXPECT_EQ(ann->capeMaterial, 7 % NetworkPlayer::defaultCapeMaterialCount);
  EXPECT_EQ(ann->transform()->position(), engine::Vec3(10000)) << "out of sight until it moves";
  auto bob = std::find_if(Network::AllPlayers.begin(), Network::AllPlayers.end(),
                          [](const RoomPlayer& p) { return p.nick == "Bob"; });
  ASSERT_NE(bob, Network::AllPlayers.end());
  // Bob's entry has nothing but a nick, so the absent ids must read as -1 and not as 0, which
  // could be taken for a real choice.
  EXPECT_EQ(bob->avatar_id, -1);
  EXPECT_EQ(bob->knife_id, -1);

  // Positions: a new id is created at the origin; an earlier own id is removed.
  Advance(0.1f);
  // Plants an object under the earlier id, as if the player's own former connection had been drawn
  // as someone else.
  n->players["old"] = NetworkPlayer::Create(engine::Vec3(0), engine::math::Identity());
  n->Dispatch("playersPos", Json{{"res",
                                  {{"aa", {{"x", 1}, {"y", 2}, {"z", 3}, {"ry", 0}, {"rw", 1}, {"pr", "-"}}},
                                   {"cc", {{"x", 4}, {"y", 0}, {"z", 0}, {"pr", "-"}}},
                                   {"old", {{"x", 9}}},
                                   {"me", {{"x", 9}}}}}});
  EXPECT_EQ(n->players.count("old"), 0u);
  EXPECT_EQ(n->players.count("me"), 0u);
  // "cc" came without a rotation and is still created.
  ASSERT_EQ(n->players.count("cc"), 1u);
  EXPECT_EQ(n->players["cc"]->transform()->position(), engine::Vec3(4, 0, 0)) << "a new one starts at its target";
  EXPECT_EQ(ann->targetPos, engine::Vec3(1, 2, 3));
  // 0.03 s later the next batch is dropped.
  Advance(0.03f, 0.03f);
  // Accepting this batch would move the target to x = 50, so the unchanged target shows that it
  // was dropped whole.
  n->Dispatch("playersPos", Json{{"res", {{"aa", {{"x", 50}}}}}});
  EXPECT_EQ(ann->targetPos, engine::Vec3(1, 2, 3));
  // A player missing from the next list disappears.
  Advance(0.1f);
  n->Dispatch("playersinfo", Json{{"res", {{"aa", {{"nick", "Ann"}}}}}});
  // "cc" is not in this list and goes; "aa" remains, for the next event to remove.
  EXPECT_EQ(n->players.size(), 1u);
  n->Dispatch("leaveroom", Json{{"id", "aa"}});
  EXPECT_TRUE(n->players.empty());
}

TEST_F(NetworkTest, ScoresRankingAndFriendEvents) {
  Network* n = LoadLevel();
  // Four entries but one key: the string and the entry without guidsub are skipped, and the two
  // for g1 share a slot.
  n->Dispatch("scores", Json{{"scores", Json::array({Json{{"guidsub", "g1"}, {"timef", 12.5}}, Json("bad"),
                                                      Json{{"guidsub", "g1"}, {"timef", 11.0}},
                                                      Json{{"nick", "no guid"}}})},
                             {"limit", 10},
                             {"count", 3.9},
                             {"worstTime", 40.5}});
  EXPECT_TRUE(Network::scoresChanged);
  // The count field is used and not the length of the list: 3.9 is cut to 3, while the array holds
  // four entries.
  EXPECT_EQ(n->scoresCount, 3);
  EXPECT_EQ(n->scoresDict.size(), 1u);
  EXPECT_FLOAT_EQ(n->scoresDict["g1"], 11.0f) << "a later entry overwrites";
  std::string best;
  NetworkHooks::setRanking = [&](const std::string& b, const std::string& rank) { best = b + "#" + rank; };
  n->Dispatch("ranking", Json{{"room", "Surf-Deep"}, {"besttime", "00:11.000"}, {"rank", 2}, {"count", 3}});
  EXPECT_EQ(best, "00:11.000#2");
  // The client's own public id. An accepted request is announced when its "to" matches, so the
  // first of the two below is ignored.
  CachedPrefs::SetString(PString::u_publicid, "mine");
  int accepted = 0;
  auto sub = Network::OnFriendRequestAccepted.Subscribe([&](std::string, std::string) { ++accepted; });
  n->Dispatch("friendrequestaccepted", Json{{"from", "a"}, {"to", "someone-else"}});
  n->Dispatch("friendrequestaccepted", Json{{"from", "a"}, {"to", "mine"}});
  EXPECT_EQ(accepted, 1);
  std::vector<std::string> chat;
  NetworkHooks::addChat = [&](const std::string& k, const std::string& t, const std::string& nk, const std::string&) {
    chat.push_back(k + ":" + t + ":" + nk);
  };
  n->Dispatch("chatmessage", Json{{"msg", std::string(100, 'm')}, {"nick", "0123456789ABCDEFGH"}, {"numb", "4"}});
  n->Dispatch("chatking", Json{{"newking", "0123456789ABCDEFGH"}});
  ASSERT_EQ(chat.size(), 2u);
  // The text is cut from 100 to 80 characters and the 18-character nick to 15.
  EXPECT_EQ(chat[0], "msg:" + std::string(80, 'm') + ":0123456789ABCDE");
  // For a new king the cut nick is passed as the text and the nick argument stays empty.
  EXPECT_EQ(chat[1], "king:0123456789ABCDE:");

  // Chat input: an empty field sends nothing; a line goes out with the cut nick.
  n->ChatInputFocus();
  // With nothing typed the send is skipped and the field stays open, whereas a real line clears
  // and closes it.
  n->ChatInputSend();
  EXPECT_EQ(n->emitted["chatmessage"], 0);
  EXPECT_TRUE(n->chatInputActive);
  n->chatInput = "hello";
  n->ChatInputSend();
  EXPECT_EQ(n->emitted["chatmessage"], 1);
  EXPECT_TRUE(n->chatInput.empty());
  EXPECT_FALSE(n->chatInputActive);

  // The demo recorder hears every "meta2" value.
  std::vector<std::string> meta2;
  auto m2 = Network::OnMeta2Set.Subscribe([&](std::string v) { meta2.push_back(v); });
  n->Dispatch("meta2", Json{{"meta2", "x"}});
  n->Dispatch("meta2", Json{{"meta2", "v"}});
  // Both values arrive in the order sent; the event is raised for each message, not just the
  // first.
  EXPECT_EQ(meta2, (std::vector<std::string>{"x", "v"}));

  // Another player's finish ends the local run as a fall where the level asks for it.
  auto* fc = GameObject::Create("Mode")->AddComponent<FallCounter>();
  GameState::GameManager = fc;
  // The finish event carries "Me [00:10.000]", so the name has to be compared without the
  // bracketed time to recognise the player's own run.
  Prefs::SetServerNick("Me");
  GameState::DieOnLevelComplete = true;
  n->Dispatch("levelcomplete", Json{{"res", {{"nick", "Me [00:10.000]"}, {"time", 10.0}, {"score", 5}}}});
  EXPECT_EQ(fc->falls, 0) << "not for the player's own finish";
  // A different nick with the flag set: the one case of the three that counts as a fall.
  n->Dispatch("levelcomplete", Json{{"res", {{"nick", "Other [00:09.000]"}, {"time", 9.0}, {"score", 5}}}});
  EXPECT_EQ(fc->falls, 1);
  GameState::DieOnLevelComplete = false;
  n->Dispatch("levelcomplete", Json{{"res", {{"nick", "Third"}, {"time", 9.0}, {"score", 5}}}});
  // Another player's finish again, but with the flag off, so the count stays at 1.
  EXPECT_EQ(fc->falls, 1);
}

}  // namespace
