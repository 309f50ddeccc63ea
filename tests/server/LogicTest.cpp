// The room, menu and friends rules through a recording transport (no sockets).
#include "Fixture.h"
#include "server/services/FriendsLogic.h"
#include "server/services/GameLogic.h"

using namespace server;
using namespace server::test;

namespace {

// One delivery to one connection; a message to a room of three is stored as three of these.
struct Sent {
  std::string conn, event;
  Json arg;
};

// Stores what the logic sends instead of sending it. Room and global sends are fanned out through
// Emit, so Got answers per connection however the message was addressed.
class FakeOutbox final : public Outbox {
 public:
  void Emit(const std::string& conn, std::string_view event, const Json& arg) override {
    sent.push_back({conn, std::string(event), arg});
  }
  // `except` is a connection id to pass over, normally the sender's. A room nobody joined is
  // created empty by the lookup, so the message reaches no one.
  void EmitRoom(const std::string& room, std::string_view event, const Json& arg, const std::string& except) override {
    for (const auto& c : rooms[room])
      if (c != except) Emit(c, event, arg);
  }
  // `all` is not kept by Join or Leave: the fixture's Connect has to add each id, otherwise global
  // messages miss it.
  void EmitAll(std::string_view event, const Json& arg) override {
    for (const auto& c : all) Emit(c, event, arg);
  }
  void Join(const std::string& conn, const std::string& room) override { rooms[room].insert(conn); }
  void Leave(const std::string& conn, const std::string& room) override { rooms[room].erase(conn); }
  // Only notes the request. The id stays in its rooms and the logic is not told, so a test that
  // wants the connection gone calls OnDisconnect itself.
  void Disconnect(const std::string& conn) override { closed.insert(conn); }

  // Events of one name received by one connection, oldest first.
  std::vector<Json> Got(const std::string& conn, const std::string& event) const {
    std::vector<Json> out;
    for (const auto& s : sent)
      if (s.conn == conn && s.event == event) out.push_back(s.arg);
    return out;
  }
  // Forgets the messages only; room membership, `all` and `closed` carry on, so a test can clear
  // in the middle of a scene.
  void Clear() { sent.clear(); }

  std::vector<Sent> sent;
  std::map<std::string, std::set<std::string>> rooms;
  std::set<std::string> all, closed;
};

// Derives the record from the guid, so the same guid describes the same player on the same device
// each time. "GUIDAAAAAAAAAAAA" gives the device "dev-GUIDAAAAAAAAAAAA" and the nick "NickGU";
// other guids starting with "GU" share that nick. Without a key the u_key member is left out
// rather than sent empty.
Json SaveRecord(const std::string& guid, const std::string& key = {}) {
  Json r{{"guid", guid}, {"deviceid", "dev-" + guid}, {"toplam_sure", 10}, {"ServerNick", "Nick" + guid.substr(0, 2)},
         {"version", "1.0"}};
  if (!key.empty()) r["u_key"] = key;
  return r;
}

}  // namespace

// Runs the game logic and the friends logic over one shared set of stores, each with an outbox of
// its own: out_ for the game side, fout_ for the friends side. What one logic changes in the
// stores the other can see, while their messages stay apart.
class LogicTest : public StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    // A skip in the base SetUp returns from that function only, so without this check the lines
    // below would go on to use db_.
    if (IsSkipped()) return;
    // Two places are enough to fill a room with few connections; tests that put more players into
    // one room must allow for it.
    settings_.roomCapacity = 2;
    settings_.friendsIpport = "127.0.0.1:8889";
    // The stores come first: Friends needs the accounts, and Dom() dereferences all four pointers
    // for the two logic objects.
    accounts_ = std::make_unique<Accounts>(*db_, clock_);
    scores_ = std::make_unique<Scores>(*db_, clock_, 10);
    friends_ = std::make_unique<Friends>(*db_, *accounts_, clock_);
    registry_ = std::make_unique<Registry>(*db_, clock_);
    game_ = std::make_unique<GameLogic>(settings_, Dom(), clock_, out_);
    fr_ = std::make_unique<FriendsLogic>(settings_, Dom(), clock_, fout_);
  }
  Domain Dom() { return Domain{*accounts_, *scores_, *friends_, *registry_}; }

  // The id is entered in `all` before the logic hears of it, so a global message sent during
  // OnConnect would reach the newcomer too.
  void Connect(const std::string& id) {
    out_.all.insert(id);
    game_->OnConnect(id, "127.0.0.1");
  }
  // Connects through the menu once (account and key), then joins `room` signed in.
  std::string SignedIn(const std::string& id, const std::string& guid, const std::string& room) {
    // The first sign-in carries no key and must go through the menu, because only there does
    // savedata get an answer. The key from that answer then proves the account on the second
    // connection, which may be in a game room.
    Connect("menu-" + id);
    game_->OnEvent("menu-" + id, "joinroom", Json{{"room", "menu"}});
    game_->OnEvent("menu-" + id, "savedata", SaveRecord(guid));
    // Got returns a temporary vector, so the answer is copied out of it. The menu must have
    // answered by now, since back() needs a non-empty list.
    const Json answer = out_.Got("menu-" + id, "savedata").back();
    // The menu connection leaves before the real one arrives, so only `id` stays online for this
    // player. Its messages remain recorded under "menu-" + id, where later tests look up the key.
    game_->OnDisconnect("menu-" + id);
    out_.all.erase("menu-" + id);
    Connect(id);
    game_->OnEvent(id, "joinroom", Json{{"room", room}});
    game_->OnEvent(id, "savedata", SaveRecord(guid, answer["result"]["u_key"]));
    return answer["result"]["u_publicid"];
  }
  // Moves the clock first so that Tick already sees the new time. It drives the game logic only;
  // friends tests call fr_->Tick themselves.
  void Step(std::int64_t ms) {
    clock_.AdvanceMs(ms);
    game_->Tick();
  }

  // Members are destroyed in reverse order, so both logic objects go before the stores, outboxes
  // and settings they were built from. Keep new stores above them.
  Settings settings_;
  FakeOutbox out_, fout_;
  std::unique_ptr<Accounts> accounts_;
  std::unique_ptr<Scores> scores_;
  std::unique_ptr<Friends> friends_;
  std::unique_ptr<Registry> registry_;
  std::unique_ptr<GameLogic> game_;
  std::unique_ptr<FriendsLogic> fr_;
};

// Follows two players through joining, profile, movement and leaving, with b as the observer. Only
// a has an account, so its public id can be told apart from a forged one.
TEST_P(LogicTest, TwoPlayersSeeEachOtherAndPublicFieldsOnly) {
  const std::string pubA = SignedIn("a", "GUIDAAAAAAAAAAAA", "Surf-Deep");
  Connect("b");
  EXPECT_EQ(out_.Got("b", "register").at(0), (Json{{"id", "b"}}));
  game_->OnEvent("b", "joinroom", Json{{"room", "Surf-Deep"}, {"v", "1.0"}});
  EXPECT_EQ(out_.Got("b", "connectToRoom").at(0), (Json{{"room", "Surf-Deep"}}));
  EXPECT_EQ(out_.Got("b", "meta2").at(0), (Json{{"meta2", "v"}}));
  EXPECT_EQ(out_.Got("b", "scores").at(0)["limit"], 10);
  // Mixes fields the room may see with private ones and a false u_publicid; the checks below sort
  // out which of them come through.
  game_->OnEvent("a", "playerinfo", Json{{"nick", "Alpha"}, {"guid", "GUIDAAAAAAAAAAAA"}, {"u_key", "secret"},
                                         {"userid", "someone"}, {"u_publicid", "forged"}, {"rank_id", 3}});
  // Clearing before the step leaves only what the tick sends, so at(0) is the collected
  // playersinfo and not an earlier message.
  out_.Clear();
  Step(100);
  const Json info = out_.Got("b", "playersinfo").at(0)["res"];
  ASSERT_TRUE(info.contains("a") && info.contains("b"));
  EXPECT_EQ(info["a"]["nick"], "Alpha");
  EXPECT_EQ(info["a"]["rank_id"], 3);
  EXPECT_EQ(info["a"]["u_publicid"], pubA);  // the account's id, not the payload's
  for (const char* secret : {"guid", "u_key", "userid"}) EXPECT_FALSE(info["a"].contains(secret)) << secret;

  game_->OnEvent("a", "move", Json{{"x", 1.5}, {"y", 2}, {"z", 3}, {"ry", 0.1}, {"rw", 0.9}, {"pr", "-"}, {"bad", "x"}});
  // A NaN and a text are both refused as coordinates, yet b still gets an entry, an empty object.
  // From a's move above only the unknown member "bad" is lost.
  game_->OnEvent("b", "move", Json{{"x", std::nan("")}, {"y", "text"}});
  out_.Clear();
  Step(100);
  const Json pos = out_.Got("b", "playersPos").at(0)["res"];
  EXPECT_EQ(pos["a"], (Json{{"x", 1.5}, {"y", 2.0}, {"z", 3.0}, {"ry", 0.1}, {"rw", 0.9}, {"pr", "-"}}));
  EXPECT_EQ(pos["b"], Json::object());  // bad members dropped, never relayed
  out_.Clear();
  Step(100);
  EXPECT_TRUE(out_.Got("b", "playersPos").empty());  // nothing moved

  // The leave message goes out at once, with no tick in between.
  game_->OnDisconnect("a");
  EXPECT_EQ(out_.Got("b", "leaveroom").at(0), (Json{{"id", "a"}}));
}

// Three connections make two users: menu-a and a share one account and count once, while b, having
// none, counts on its own. The map list shows a and b in Surf-Deep and has no entry for the menu.
TEST_P(LogicTest, HeartBeatCountsAPlayerWithMenuAndRoomConnectionsOnce) {
  Connect("menu-a");
  game_->OnEvent("menu-a", "joinroom", Json{{"room", "menu"}});
  game_->OnEvent("menu-a", "savedata", SaveRecord("GUIDAAAAAAAAAAAA"));
  const std::string key = out_.Got("menu-a", "savedata").back()["result"]["u_key"];
  Connect("a");
  game_->OnEvent("a", "joinroom", Json{{"room", "Surf-Deep"}});
  game_->OnEvent("a", "savedata", SaveRecord("GUIDAAAAAAAAAAAA", key));
  Connect("b");  // not signed in
  game_->OnEvent("b", "joinroom", Json{{"room", "Surf-Deep"}});
  // The registry is read after a full heartbeat interval, when the tick has had its turn to write
  // the counts.
  Step(GameLogic::kHeartbeatMs);
  const Json t = registry_->InfoTotal(16);
  EXPECT_EQ(t["totaluser"], 2);
  EXPECT_EQ(t["mapstotal"], (Json::array({Json{{"map", "Surf-Deep"}, {"online", 2}}})));
}

// With room for two, a and b get in and c is told ROOM_FULL, closed and never sent connectToRoom.
// The count stays at 2, so a refused player takes no place.
TEST_P(LogicTest, RoomFullAtCapacity) {
  for (const char* id : {"a", "b", "c"}) {
    Connect(id);
    game_->OnEvent(id, "joinroom", Json{{"room", "Surf-Deep"}});
  }
  EXPECT_EQ(out_.Got("c", "dc").at(0), (Json{{"msg", "ROOM_FULL"}}));
  EXPECT_TRUE(out_.Got("c", "connectToRoom").empty());
  EXPECT_TRUE(out_.closed.count("c"));
  EXPECT_EQ(game_->RoomCounts()["Surf-Deep"], 2);
  game_->OnDisconnect("a");  // a place frees up
  // After a leaves, the count drops from 2 to 1 and d fits in again.
  Connect("d");
  game_->OnEvent("d", "joinroom", Json{{"room", "Surf-Deep"}});
  EXPECT_FALSE(out_.Got("d", "connectToRoom").empty());
  Connect("e");
  // This is a different room from the full one, so capacity is not the reason: a name with path
  // characters is turned down by itself.
  game_->OnEvent("e", "joinroom", Json{{"room", "../../etc"}});
  EXPECT_TRUE(out_.Got("e", "connectToRoom").empty());
}

// The clock stands still unless moved, which makes the rate limit exact. b is the receiver for
// every kind of relayed message.
TEST_P(LogicTest, RelaysReachOthersAndChatIsRateLimited) {
  Connect("a");
  Connect("b");
  for (const char* id : {"a", "b"}) game_->OnEvent(id, "joinroom", Json{{"room", "Surf-Deep"}});
  game_->OnEvent("a", "playerinfo", Json{{"nick", "Alpha-the-quick-and-long"}});
  // A line names its sender by the nick the room lists for it, whatever it claims.
  for (int i = 0; i < 10; ++i) game_->OnEvent("a", "chatmessage", Json{{"msg", "hi " + std::to_string(i)}, {"nick", "Bravo"}});
  const auto chat = out_.Got("b", "chatmessage");
  ASSERT_EQ(chat.size(), 3u);  // burst of 3, then one a second
  EXPECT_EQ(chat[0]["msg"], "hi 0");
  EXPECT_EQ(chat[0]["nick"], "Alpha-the-quick");  // cut to the client's 15
  EXPECT_TRUE(chat[0]["numb"].is_string());
  EXPECT_TRUE(out_.Got("a", "chatmessage").empty());  // not echoed to the sender
  // One second earns back one line, just enough for the next message. Its 300 characters arrive as
  // 80, and the claimed nick is again replaced by the listed one.
  clock_.AdvanceMs(1000);
  game_->OnEvent("a", "chatmessage", Json{{"msg", std::string(300, 'x')}, {"nick", std::string(40, 'n')}});
  const Json last = out_.Got("b", "chatmessage").back();
  EXPECT_EQ(last["msg"].get<std::string>().size(), 80u);
  EXPECT_EQ(last["nick"], "Alpha-the-quick");

  // The second trap has a text where a number belongs and is dropped whole; comparing the complete
  // list below would show it if it were relayed.
  game_->OnEvent("a", "trap", Json{{"nick", "ab"}, {"trapIdx", 4}});
  game_->OnEvent("a", "trap", Json{{"nick", "ab"}, {"trapIdx", "four"}});
  game_->OnEvent("a", "levelcomplete", Json{{"nick", "ab [00:30.000]"}, {"score", 12}, {"time", 30.0}});
  game_->OnEvent("a", "chatking", Json{{"newking", "ab"}});
  EXPECT_EQ(out_.Got("b", "trap"), (std::vector<Json>{Json{{"trapIdx", 4}, {"nick", "ab"}}}));
  EXPECT_EQ(out_.Got("b", "levelcomplete").at(0)["res"], (Json{{"nick", "ab [00:30.000]"}, {"time", 30.0}, {"score", 12.0}}));
  EXPECT_EQ(out_.Got("b", "chatking").at(0), (Json{{"newking", "ab"}}));
  game_->OnEvent("a", "chatmessage", Json::array({1, 2}));  // not an object: dropped, nothing breaks
}

// b watches from the room without an account, and a posts with one. The board goes to the room,
// the ranking only to the player who posted.
TEST_P(LogicTest, ScoresGoToTheRoomRankingToTheSender) {
  SignedIn("a", "GUIDAAAAAAAAAAAA", "Surf-Deep");
  Connect("b");
  game_->OnEvent("b", "joinroom", Json{{"room", "Surf-Deep"}});
  // A run without an account is answered with a login hint. Its 10.0 seconds would beat a's 31.5,
  // so the count of 1 further down also shows that it was not stored.
  game_->OnEvent("b", "newscore", Json{{"time", 10.0}, {"str_nick", "anon"}, {"demoRandom", "aaaaaaaaaaaaaaaa"}});
  EXPECT_EQ(out_.Got("b", "info").at(0), (Json{{"msg", "please login"}, {"time", 5}, {"hide", true}}));
  out_.Clear();
  // A payload naming another player's guidsub cannot post for it.
  game_->OnEvent("a", "newscore", Json{{"time", 31.5}, {"str_nick", "Alpha"}, {"flag", "tr"}, {"rank", "Silver I"},
                                       {"guidsub", "someoneelse0"}, {"demoRandom", "bbbbbbbbbbbbbbbb"}});
  const Json board = out_.Got("b", "scores").at(0);
  ASSERT_EQ(board["count"], 1);
  // The entry carries the shortened guid of a's own account instead of the "someoneelse0" in the
  // payload, and 31.5 seconds is shown as "00:31.500".
  EXPECT_EQ(board["scores"][0]["guidsub"], "GUIDAAAAAAAA");
  EXPECT_EQ(board["scores"][0]["time"], "00:31.500");
  EXPECT_EQ(out_.Got("a", "ranking").at(0),
            (Json{{"room", "Surf-Deep"}, {"besttime", "00:31.500"}, {"rank", 1}, {"count", 1}}));
  EXPECT_TRUE(out_.Got("b", "ranking").empty());
}

// The same account signs in from the menu and then from a game room. The menu gets the key and the
// address of the friends server; the game room gets neither message, so a client has to pick up
// its key in the menu first.
TEST_P(LogicTest, MenuAnswersSaveDataGameRoomsDoNot) {
  Connect("m");
  game_->OnEvent("m", "joinroom", Json{{"room", "menu"}, {"v", "1.0"}, {"c", 3}});
  EXPECT_FALSE(out_.Got("m", "adsupdate").empty());
  game_->OnEvent("m", "savedata", SaveRecord("GUIDMMMMMMMMMMMM"));
  const Json ans = out_.Got("m", "savedata").at(0);
  EXPECT_TRUE(ans["result"]["u_key"].is_string());
  EXPECT_EQ(out_.Got("m", "serverfriends").at(0), (Json{{"server_ipport", "127.0.0.1:8889"}}));

  Connect("g");
  game_->OnEvent("g", "joinroom", Json{{"room", "Surf-Deep"}});
  game_->OnEvent("g", "savedata", SaveRecord("GUIDMMMMMMMMMMMM", ans["result"]["u_key"]));
  EXPECT_TRUE(out_.Got("g", "savedata").empty());
  EXPECT_TRUE(out_.Got("g", "serverfriends").empty());
}

// In both events the payload names a's device while the connection belongs to b, and the outcome
// follows the connection.
TEST_P(LogicTest, RefcodeAndDeletionActForTheConnectionsAccount) {
  const std::string pubA = SignedIn("a", "GUIDAAAAAAAAAAAA", "menu");
  const std::string pubB = SignedIn("b", "GUIDBBBBBBBBBBBB", "menu");
  const std::string codeA = accounts_->AnswerFor(accounts_->ByPublicId(pubA)->userid)["result"]["refcode"];
  game_->OnEvent("b", "refcode", Json{{"deviceid", "dev-GUIDAAAAAAAAAAAA"}, {"refcode", codeA}});
  EXPECT_EQ(out_.Got("b", "refcoderesponse").at(0), (Json{{"result", "refcode_success"}}));
  // Redeeming also sends b a new savedata, hence back(): the earlier one is the answer to its
  // sign-in.
  EXPECT_EQ(out_.Got("b", "savedata").back()["refcode_result"], true);

  const std::string userB = accounts_->ByPublicId(pubB)->userid;
  // b asks to erase a's data: refused, a stays.
  game_->OnEvent("b", "deleterequest", Json{{"userid", accounts_->ByPublicId(pubA)->userid}, {"deviceid", "dev-GUIDAAAAAAAAAAAA"}});
  EXPECT_EQ(out_.Got("b", "deleterequestinfo").back()["ack_request"], false);
  EXPECT_TRUE(accounts_->ByPublicId(pubA));
  // With its own user id and device b's request is accepted. count_scores is 0 because b never
  // posted a run, and the account can no longer be found afterwards.
  game_->OnEvent("b", "deleterequest", Json{{"userid", userB}, {"deviceid", "dev-GUIDBBBBBBBBBBBB"}});
  EXPECT_EQ(out_.Got("b", "deleterequestinfo").back(), (Json{{"ack_request", true}, {"count_scores", 0}}));
  EXPECT_FALSE(accounts_->ByUserId(userB));
}

// Redeeming a code succeeds at once, but the referrer's bonus list stays empty until the redeemer
// posts a run; then it holds the redeemer's public id.
TEST_P(LogicTest, AReferralBonusWaitsForTheRedeemersFirstRun) {
  const std::string userA = accounts_->ByPublicId(SignedIn("a", "GUIDAAAAAAAAAAAA", "menu"))->userid;
  const std::string pubB = SignedIn("b", "GUIDBBBBBBBBBBBB", "Surf-Deep");
  // Reads the account anew on each call, so the two checks compare the state before and after the
  // run.
  const auto bonuses = [&] { return accounts_->AnswerFor(userA)["result"]["refcode_bonuses"]; };
  game_->OnEvent("b", "refcode", Json{{"refcode", accounts_->AnswerFor(userA)["result"]["refcode"]}});
  EXPECT_EQ(out_.Got("b", "refcoderesponse").at(0), (Json{{"result", "refcode_success"}}));
  EXPECT_EQ(bonuses(), "");
  game_->OnEvent("b", "newscore", Json{{"time", 30.0}, {"str_nick", "Bravo"}});
  EXPECT_EQ(bonuses(), pubB);
}

// Covers a request and its acceptance between two players in one room, then a request from a
// connection without an account.
TEST_P(LogicTest, FriendRequestsInRoomsComeFromTheConnectionsAccount) {
  const std::string pubA = SignedIn("a", "GUIDAAAAAAAAAAAA", "Surf-Deep");
  const std::string pubB = SignedIn("b", "GUIDBBBBBBBBBBBB", "Surf-Deep");
  std::vector<std::string> changed;
  // `changed` is a local captured by reference, so the callback must not run after the test body
  // has ended.
  game_->onFriendsChanged = [&](const std::vector<std::string>& p) { changed = p; };
  game_->OnEvent("a", "sendfriendrequest", Json{{"u_publicid", pubB}, {"from", "forged"}});
  EXPECT_EQ(out_.Got("a", "sendfriendrequest_reply").at(0)["status"], "ok");
  // The "forged" sender is replaced by a's public id. The callback names both sides, since the
  // lists of both have changed.
  EXPECT_EQ(out_.Got("b", "friendrequestsent").at(0), (Json{{"from", pubA}, {"to", pubB}}));
  EXPECT_EQ(changed, (std::vector<std::string>{pubA, pubB}));
  // Only the receiving side can accept, so the two are not friends until b answers.
  game_->OnEvent("a", "acceptfriendrequest", Json{{"u_publicid", pubB}});  // a cannot accept its own request
  EXPECT_FALSE(friends_->AreFriends(pubA, pubB));
  game_->OnEvent("b", "acceptfriendrequest", Json{{"u_publicid", pubA}});
  EXPECT_TRUE(friends_->AreFriends(pubA, pubB));
  EXPECT_EQ(out_.Got("a", "friendrequestaccepted").at(0), (Json{{"from", pubB}, {"to", pubA}}));

  // This connection never sent savedata, so there is no account to act for and the reply is
  // "fail".
  Connect("anon");
  game_->OnEvent("anon", "joinroom", Json{{"room", "Surf-Deep"}});
  game_->OnEvent("anon", "sendfriendrequest", Json{{"u_publicid", pubB}});
  EXPECT_EQ(out_.Got("anon", "sendfriendrequest_reply").at(0)["status"], "fail");
}

// Plays both servers at once: ga and gb are the players' game connections, fa and fb the same
// accounts on the friends server. Sign-in there uses the key the menu issued.
TEST_P(LogicTest, FriendsServerListsAndPresence) {
  const std::string pubA = SignedIn("ga", "GUIDAAAAAAAAAAAA", "Surf-Deep");
  const std::string pubB = SignedIn("gb", "GUIDBBBBBBBBBBBB", "menu");
  // The keys the menu handed out.
  const std::string keyA = out_.Got("menu-ga", "savedata").back()["result"]["u_key"];
  const std::string keyB = out_.Got("menu-gb", "savedata").back()["result"]["u_key"];

  fr_->OnConnect("fa", "");
  fr_->OnEvent("fa", "getplayerinfos", Json{{"u_publicids", {pubB}}});  // not bound yet: nothing
  EXPECT_TRUE(fout_.Got("fa", "playerinfos").empty());
  fr_->OnEvent("fa", "savedata", SaveRecord("GUIDAAAAAAAAAAAA", keyA));
  EXPECT_TRUE(fout_.Got("fa", "savedata").at(0).contains("result"));
  EXPECT_EQ(fout_.Got("fa", "friendlist").at(0), (FriendList{}.ToJson()));

  fr_->OnEvent("fa", "sendfriendrequest", Json{{"u_publicid", pubB}});
  EXPECT_EQ(fout_.Got("fa", "sendfriendrequest_reply").at(0)["status"], "ok");
  fr_->OnConnect("fb", "");
  fr_->OnEvent("fb", "savedata", SaveRecord("GUIDBBBBBBBBBBBB", keyB));
  // The request was made while b was not connected here, so b learns of it from the list it gets
  // on signing in.
  EXPECT_EQ(fout_.Got("fb", "friendlist").back()["receivedRequests"], Json::array({pubA}));
  fr_->OnEvent("fb", "acceptfriendrequest", Json{{"u_publicid", pubA}});
  // fa receives a fresh list when b accepts, without asking for one.
  EXPECT_EQ(fout_.Got("fa", "friendlist").back()["friends"], Json::array({pubB}));

  // The room reported is the one gb joined through the game logic, so presence crosses from one
  // server to the other.
  fr_->OnEvent("fa", "getonlineinfos", Json{{"u_publicids", {pubB}}});
  const Json online = fout_.Got("fa", "onlineusers").at(0);
  ASSERT_EQ(online.size(), 1u);
  EXPECT_EQ(online[0]["room"], "menu");
  EXPECT_EQ(online[0]["server"], "127.0.0.1:8888");

  // Both accounts have the nick "NickGU", so the lower-case search matches regardless of case, and
  // the searcher itself is left out of the result.
  fr_->OnEvent("fa", "searchplayers", Json{{"search", "nickgu"}});
  EXPECT_EQ(fout_.Got("fa", "searchplayersresult").at(0)["res"], Json::array({Json{{"_id", pubB}}}));
  // An id without an account is simply missing from the answer; it does not spoil the rest.
  fr_->OnEvent("fa", "getplayerinfos", Json{{"u_publicids", {pubB, "unknown"}}});
  const Json infos = fout_.Got("fa", "playerinfos").at(0);
  EXPECT_TRUE(infos.contains(pubB));
  EXPECT_FALSE(infos.contains("unknown"));

  fr_->OnDisconnect("fb");
  EXPECT_EQ(fout_.Got("fa", "user_disconnected").at(0), (Json{{"u_pubid", pubB}}));
  fr_->OnConnect("fb2", "");
  fr_->OnEvent("fb2", "savedata", SaveRecord("GUIDBBBBBBBBBBBB", keyB));
  EXPECT_EQ(fout_.Got("fa", "user_connected").at(0), (Json{{"u_pubid", pubB}}));
  // fb2 falls silent; fa keeps checking in.
  for (int i = 0; i < 5; ++i) {
    clock_.AdvanceMs(15000);
    fr_->OnEvent("fa", "onlinecheckmenu", Json{{"userid", ""}, {"url", ""}});
    fr_->Tick();
  }
  EXPECT_EQ(fout_.Got("fa", "user_timeout").at(0), (Json{{"u_pubid", pubB}}));
  EXPECT_TRUE(fout_.closed.count("fb2"));
  EXPECT_FALSE(fout_.closed.count("fa"));
  EXPECT_FALSE(fout_.Got("fa", "servertime").empty());
}

// a listens in the room and m in the menu. The counts of chatinfo messages add up over the test:
// one join and one leave for b, nothing for c, then two for d.
TEST_P(LogicTest, RoomChatAnnouncesJoinsAndLeaves) {
  Connect("a");
  Connect("b");
  Connect("m");
  for (const char* id : {"a", "b"}) game_->OnEvent(id, "joinroom", Json{{"room", "Surf-Deep"}});
  game_->OnEvent("m", "joinroom", Json{{"room", "menu"}});
  game_->OnEvent("b", "playerinfo", Json{{"nick", "Bravo"}});
  game_->OnEvent("b", "playerinfo", Json{{"nick", "Bravo"}});  // a second one is no news
  EXPECT_EQ(out_.Got("a", "chatinfo"), (std::vector<Json>{Json{{"info", "Bravo joined the room"}}}));
  EXPECT_TRUE(out_.Got("b", "chatinfo").empty()) << "not told of itself";
  game_->OnEvent("m", "playerinfo", Json{{"nick", "Menu"}});
  EXPECT_TRUE(out_.Got("m", "chatinfo").empty()) << "the menu has no chat";
  game_->OnDisconnect("b");
  EXPECT_EQ(out_.Got("a", "chatinfo").back(), (Json{{"info", "Bravo left the room"}}));
  // A nick-less player comes and goes unannounced; a rejoin flood is told once.
  Connect("c");
  game_->OnEvent("c", "joinroom", Json{{"room", "Surf-Deep"}});
  game_->OnEvent("c", "playerinfo", Json{{"nick", ""}});
  game_->OnDisconnect("c");
  EXPECT_EQ(out_.Got("a", "chatinfo").size(), 2u);
  Connect("d");
  // The rounds go Surf-Deep, menu, Surf-Deep, one second apart. The first gives a join and the
  // second a leave; the third join comes too soon after the first and is kept quiet, so a's total
  // goes from 2 to 4.
  for (int i = 0; i < 3; ++i) {
    clock_.AdvanceMs(1000);
    game_->OnEvent("d", "joinroom", Json{{"room", i % 2 ? "menu" : "Surf-Deep"}});
    game_->OnEvent("d", "playerinfo", Json{{"nick", "Delta"}});
  }
  EXPECT_EQ(out_.Got("a", "chatinfo").size(), 4u) << "one join and one leave within the gap";
  // A server notice reaches players in game rooms but not the menu, which has no chat.
  game_->PushChatInfo("Server restarts in 5 minutes");
  EXPECT_EQ(out_.Got("a", "chatinfo").back(), (Json{{"info", "Server restarts in 5 minutes"}}));
  EXPECT_TRUE(out_.Got("m", "chatinfo").empty());
}

// A profile changed on a game server reaches the account's friends and request
// partners on the friends server, once per change, and nobody else.
TEST_P(LogicTest, ProfileChangesReachFriendsAsPlayerinfoUpdated) {
  // Three roles: a changes its profile, b is its friend, and c is a stranger until it sends a
  // request later on.
  const std::string pubA = SignedIn("ga", "GUIDAAAAAAAAAAAA", "Surf-Deep");
  const std::string pubB = SignedIn("gb", "GUIDBBBBBBBBBBBB", "menu");
  const std::string pubC = SignedIn("gc", "GUIDCCCCCCCCCCCC", "menu");
  const std::string keyB = out_.Got("menu-gb", "savedata").back()["result"]["u_key"];
  const std::string keyC = out_.Got("menu-gc", "savedata").back()["result"]["u_key"];
  fr_ = std::make_unique<FriendsLogic>(settings_, Dom(), clock_, fout_);  // starts after the accounts exist
  ASSERT_TRUE(accounts_->ByPublicId(pubB));
  // The friendship is made directly in the store, before fb and fc connect, so no friends message
  // is mixed into what follows.
  friends_->SendRequest(*accounts_->ByPublicId(pubA), pubB);
  friends_->Accept(*accounts_->ByPublicId(pubB), pubA);
  fr_->OnConnect("fb", "");
  fr_->OnEvent("fb", "savedata", SaveRecord("GUIDBBBBBBBBBBBB", keyB));
  fr_->OnConnect("fc", "");
  fr_->OnEvent("fc", "savedata", SaveRecord("GUIDCCCCCCCCCCCC", keyC));
  // Each round moves a full poll interval, so the tick is due to look for changes. Both
  // connections check in first, otherwise the many rounds could time them out.
  auto tick = [&] {
    clock_.AdvanceMs(FriendsLogic::kProfilePollMs);
    fr_->OnEvent("fb", "onlinecheckmenu", Json::object());
    fr_->OnEvent("fc", "onlinecheckmenu", Json::object());
    fr_->Tick();
  };
  tick();
  EXPECT_TRUE(fout_.Got("fb", "playerinfo_updated").empty()) << "nothing changed since the start";

  game_->OnEvent("ga", "playerinfo", Json{{"nick", "Alpha"}, {"rank_id", 4}, {"avatar_id", 2}});
  tick();
  auto got = fout_.Got("fb", "playerinfo_updated");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]["u_publicid"], pubA);
  EXPECT_EQ(got[0]["nick"], "Alpha");
  EXPECT_EQ(got[0]["rank_id"], 4);
  EXPECT_FALSE(got[0].contains("u_key"));
  EXPECT_TRUE(fout_.Got("fc", "playerinfo_updated").empty()) << "not a friend";
  // Four more polls without a new change must not repeat the message.
  for (int i = 0; i < 4; ++i) tick();
  EXPECT_EQ(fout_.Got("fb", "playerinfo_updated").size(), 1u) << "once per change";

  // The same profile again is no change; a new one is, also for a pending request.
  clock_.AdvanceMs(1000);
  game_->OnEvent("ga", "playerinfo", Json{{"nick", "Alpha"}, {"rank_id", 4}, {"avatar_id", 2}});
  tick();
  EXPECT_EQ(fout_.Got("fb", "playerinfo_updated").size(), 1u);
  // c only asks and a never accepts, yet the pending request is enough for c to hear of the change
  // from rank 4 to 5. b now has two updates and c its first.
  friends_->SendRequest(*accounts_->ByPublicId(pubC), pubA);
  clock_.AdvanceMs(1000);
  game_->OnEvent("ga", "playerinfo", Json{{"nick", "Alpha"}, {"rank_id", 5}});
  tick();
  EXPECT_EQ(fout_.Got("fb", "playerinfo_updated").size(), 2u);
  ASSERT_EQ(fout_.Got("fc", "playerinfo_updated").size(), 1u);
  EXPECT_EQ(fout_.Got("fc", "playerinfo_updated")[0]["rank_id"], 5);
}

// The tests above are TEST_P, which gtest runs only for an instantiated suite, so a renamed
// fixture must be renamed here too.
SKARV_STORE_SUITE(LogicTest);
