// The service stack over loopback, driven by our own Socket.IO and HTTP clients.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>

#include "net/socketio/Client.h"
#include "server/core/Text.h"
#include "server/domain/FileStore.h"
#include "server/stack/Stack.h"
#include "server/stack/Worker.h"
#include "HttpProbe.h"

using namespace server;
using Json = nlohmann::ordered_json;
using server::test::HttpAnswer;
using server::test::HttpCall;

namespace {

// WaitFor and the polling loops return as soon as their condition holds, so a passing test rarely
// spends this long; only a missing event or value uses up the whole wait.
constexpr auto kWait = std::chrono::seconds(10);  // a guard against hanging, not a performance bound

// A Socket.IO client that files every event it receives for the test to wait on.
class Probe {
 public:
  // Reconnection is off so that a dropped connection stays dropped. Connects and disconnects are
  // filed in the same map as server events, under bracketed names.
  explicit Probe(std::uint16_t port) {
    net::socketio::ClientOptions o;
    o.reconnection = false;
    client_ = std::make_unique<net::socketio::Client>("http://127.0.0.1:" + std::to_string(port), o);
    client_->OnConnect([this] { Note("(connect)", Json::object()); });
    client_->OnDisconnect([this](const std::string&) { Note("(disconnect)", Json::object()); });
  }
  // Events must be listened for before they can arrive.
  Probe& Listen(std::initializer_list<const char*> events) {
    // Each handler owns a std::string copy of its event name, because it runs long after this loop
    // and the initializer list are gone. An event not listed here is never filed, so waiting for
    // it runs into the timeout.
    for (const char* e : events)
      client_->On(e, [this, name = std::string(e)](const net::socketio::Event& ev) { Note(name, ev.Arg()); });
    return *this;
  }
  void Emit(const std::string& event, Json arg) { client_->Emit(event, std::move(arg)); }
  // The first event of that name (after `skip` earlier ones) that satisfies `pred`.
  Json WaitFor(const std::string& event, std::function<bool(const Json&)> pred = {}) {
    // Events are not consumed: each call searches the stored list from its start. A second call
    // without a predicate therefore returns the same first event at once; to get a later one, pass
    // a predicate that the earlier ones fail.
    std::unique_lock lock(mu_);
    Json found;
    // The condition is checked before the first sleep, so an event that arrived before the call
    // counts too. The predicate runs with mu_ held and must not call Count or WaitFor on the same
    // Probe, which would lock mu_ again.
    const bool ok = cv_.wait_for(lock, kWait, [&] {
      for (const auto& j : got_[event])
        if (!pred || pred(j)) {
          found = j;
          return true;
        }
      return false;
    });
    // A timeout marks the test as failed but does not end it; the caller goes on with a null Json.
    EXPECT_TRUE(ok) << "no \"" << event << "\" arrived";
    return found;
  }
  std::string Id() const { return client_->Id(); }
  void Close() { client_->Close(); }
  std::size_t Count(const std::string& event) {
    std::lock_guard lock(mu_);
    return got_[event].size();
  }

 private:
  void Note(const std::string& name, const Json& arg) {
    {
      // The inner block releases the lock before the notify, so a woken waiter can take mu_
      // without first blocking on this thread.
      std::lock_guard lock(mu_);
      got_[name].push_back(arg);
    }
    cv_.notify_all();
  }
  // Guards got_, which the client's handlers fill while the test reads it.
  std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, std::vector<Json>> got_;
  // Declared last so that it is destroyed first: the mutex, the condition variable and the map
  // that its handlers use through Note still exist while the client shuts down.
  std::unique_ptr<net::socketio::Client> client_;
};

// With no key the u_key field is left out altogether, not sent empty. MenuKey saves that way to
// obtain a key, and later saves for the same guid pass that key to act as the same account.
Json SaveRecord(const std::string& guid, const std::string& key = {}) {
  Json r{{"guid", guid}, {"deviceid", "dev"}, {"toplam_sure", 10}, {"ServerNick", "Flow"}, {"version", "1.0"}};
  if (!key.empty()) r["u_key"] = key;
  return r;
}

// Runs a whole Stack in the test process on a data folder of its own. Tests reach it only through
// the ports it reports, and restart it by stopping stack_ and calling Start with BaseSettings
// again, which points at the same folder.
class FlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The path is only chosen here, not created. The random suffix keeps test processes that run
    // side by side apart.
    dir_ = std::filesystem::temp_directory_path() / ("skarv-flow-" + RandomText(8));
    stack_ = Start(BaseSettings());
    ASSERT_TRUE(stack_);
  }
  void TearDown() override {
    // The stacks stop before the folder is removed, since extra ones share it with stack_. The
    // error_code form of remove_all keeps a failed cleanup from throwing out of the test.
    for (auto& s : extra_) s->Stop();
    if (stack_) stack_->Stop();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  Settings BaseSettings() {
    Settings s;
    s.dataDir = dir_.string();
    // Port 0 lets the system pick a free port, so tests must ask the stack for the real number.
    // The capacity of 2 lets two clients fill a room and a third be refused.
    s.gamePort = s.friendsPort = s.httpPort = s.metricsPort = 0;
    s.roomCapacity = 2;
    return s;
  }
  std::unique_ptr<Stack> Start(Settings s) {
    auto st = std::make_unique<Stack>(s);
    std::string err;
    // The failure text is recorded here, but the test is stopped by the caller: a stack that is
    // not running comes back as null, hence the ASSERT_TRUE after the calls.
    EXPECT_TRUE(st->Start(&err)) << err;
    return st->Running() ? std::move(st) : nullptr;
  }
  HttpAnswer Get(const std::string& path) { return HttpCall(stack_->HttpPort(), "GET", path); }
  // Signs in through the menu and returns the account key.
  std::string MenuKey(const std::string& guid, Json* answer = nullptr) {
    // This connection lives only for the call. The account outlasts it in the store, which is why
    // the returned key works on other connections and services.
    Probe menu(stack_->GamePort());
    menu.Listen({"register", "savedata", "serverfriends", "adsupdate"});
    menu.Emit("joinroom", Json{{"room", "menu"}, {"v", "1.0"}, {"c", 3}});
    menu.Emit("savedata", SaveRecord(guid));
    const Json a = menu.WaitFor("savedata");
    // Callers that also need the public id take the whole answer; the return value is just the
    // key.
    if (answer) *answer = a;
    EXPECT_EQ(menu.WaitFor("serverfriends")["server_ipport"], "127.0.0.1:" + std::to_string(stack_->FriendsPort()));
    // Falls back to an empty string when the answer has no key, so a caller can test for that with
    // empty().
    return a["result"].value("u_key", "");
  }

  std::filesystem::path dir_;
  std::unique_ptr<Stack> stack_;
  std::vector<std::unique_ptr<Stack>> extra_;
};

}  // namespace

TEST_F(FlowTest, TwoPlayersInARoomSeeEachOtherAndTheThirdIsTurnedAway) {
  Probe a(stack_->GamePort()), b(stack_->GamePort());
  for (Probe* p : {&a, &b}) p->Listen({"register", "connectToRoom", "playersinfo", "playersPos", "leaveroom", "servertime", "scores"});
  // Each join is awaited before the next step, so both places are taken before the third client
  // tries. It also means both sockets have their ids when Id() is read below.
  a.Emit("joinroom", Json{{"room", "Surf-Deep"}, {"v", "1.0"}});
  a.WaitFor("connectToRoom");
  b.Emit("joinroom", Json{{"room", "Surf-Deep"}, {"v", "1.0"}});
  b.WaitFor("connectToRoom");
  EXPECT_EQ(a.WaitFor("register")["id"], a.Id());
  b.WaitFor("scores");
  a.Emit("playerinfo", Json{{"nick", "Alpha"}, {"rank_id", 2}});
  b.Emit("playerinfo", Json{{"nick", "Bravo"}});
  a.Emit("move", Json{{"x", 1.0}, {"y", 2.0}, {"z", 3.0}, {"lx", 0}, {"ly", 0}, {"lz", 0}, {"ry", 0}, {"rw", 1}, {"pr", "-"}});
  const std::string idA = a.Id(), idB = b.Id();
  // Player lists may arrive before both profiles are in, so the predicate waits for one that holds
  // both ids and the nick. The contains test comes before at, which throws on a missing key.
  const Json info = b.WaitFor("playersinfo", [&](const Json& j) {
    const Json& res = j.at("res");
    return res.contains(idA) && res.at(idA).value("nick", "") == "Alpha" && res.contains(idB);
  });
  EXPECT_EQ(info["res"][idA]["rank_id"], 2);
  const Json pos = b.WaitFor("playersPos", [&](const Json& j) { return j.at("res").contains(idA); });
  EXPECT_EQ(pos["res"][idA]["z"], 3.0);
  a.WaitFor("playersinfo", [&](const Json& j) {
    return j.at("res").contains(idB) && j.at("res").at(idB).value("nick", "") == "Bravo";
  });
  b.WaitFor("servertime");

  Probe c(stack_->GamePort());
  c.Listen({"dc", "connectToRoom"});
  c.Emit("joinroom", Json{{"room", "Surf-Deep"}});
  // The refusal is awaited first; only then does a zero count of connectToRoom say anything, since
  // earlier the answer might still be on its way.
  EXPECT_EQ(c.WaitFor("dc")["msg"], "ROOM_FULL");
  EXPECT_EQ(c.Count("connectToRoom"), 0u);
}

TEST_F(FlowTest, MenuFriendsScoresAndDemoEndToEnd) {
  Json answer;
  const std::string key = MenuKey("FLOWGUIDAAAAAAAAAAAAAA==", &answer);
  ASSERT_FALSE(key.empty());
  // Boards name a player by the first 12 characters of the guid, here "FLOWGUIDAAAA".
  const std::string guidsub = std::string("FLOWGUIDAAAAAAAAAAAAAA==").substr(0, 12);

  Probe friends(stack_->FriendsPort());
  friends.Listen({"savedata", "friendlist", "servertime"});
  friends.Emit("savedata", SaveRecord("FLOWGUIDAAAAAAAAAAAAAA==", key));
  EXPECT_EQ(friends.WaitFor("savedata")["result"]["u_publicid"], answer["result"]["u_publicid"]);
  EXPECT_TRUE(friends.WaitFor("friendlist")["friends"].is_array());

  Probe game(stack_->GamePort());
  game.Listen({"connectToRoom", "scores", "ranking"});
  game.Emit("joinroom", Json{{"room", "Surf-Deep"}});
  game.WaitFor("connectToRoom");
  game.Emit("savedata", SaveRecord("FLOWGUIDAAAAAAAAAAAAAA==", key));
  // Ties the score to its recording: the same value goes out with newscore and again as a form
  // field of the upload, and the upload is expected to show up on that score's row.
  const std::string token = "flowtoken0000001";
  game.Emit("newscore", Json{{"time", 42.25}, {"str_nick", "Flow"}, {"flag", "no"}, {"rank", "Silver I"}, {"demoRandom", token}});
  // Joining a room already brings a board, so the predicate passes over those without the new
  // score. The time of 42.25 seconds is then expected as "00:42.250".
  const Json board = game.WaitFor("scores", [](const Json& j) { return j.value("count", 0) == 1; });
  EXPECT_EQ(board["scores"][0]["time"], "00:42.250");
  EXPECT_EQ(board["scores"][0]["guidsub"], guidsub);
  EXPECT_EQ(game.WaitFor("ranking")["rank"], 1);

  const std::string gz = Gzip(Json{{"nick", "Flow"}, {"frames", Json::array()}}.dump());
  const auto [form, type] = server::test::Multipart({{"demoRandom", token}, {"roomGuid", "Surf-Deep~x"}}, "demoData", gz);
  const auto res = HttpCall(stack_->HttpPort(), "POST", "/demoupload", form, type);
  ASSERT_TRUE(res.ok()) << res.status << " " << res.body;
  const std::string file = Json::parse(res.body)["fileName"];
  const auto dl = Get("/demos/" + file);
  ASSERT_TRUE(dl.ok()) << dl.status << " " << dl.body;
  // The download must equal the uploaded gzip bytes, so the demo is served still compressed.
  EXPECT_EQ(dl.body, gz);
  // %2F is an encoded slash, so the name decodes to "../skarv.db", a path outside the demos
  // folder, and must be answered as not found.
  EXPECT_EQ(Get("/demos/..%2Fskarv.db").status, 404);
  // The next board carries the demo.
  game.Emit("newscore", Json{{"time", 50.0}, {"str_nick", "Flow"}, {"demoRandom", "flowtoken0000002"}});
  // The slower 50.0 run serves to bring out a fresh board. Earlier boards are still in the Probe's
  // list, so the predicate looks for one whose first row has a demoFile.
  EXPECT_EQ(game.WaitFor("scores", [](const Json& j) {
    return !j.at("scores").empty() && j.at("scores").at(0).contains("demoFile");
  })["scores"][0]["demoFile"], file);
}

// The value of one series in a Prometheus text page; -1 when absent.
double Series(const std::string& page, const std::string& series) {
  // The leading newline and trailing space make the match cover a whole series name with its
  // labels, not part of a longer one. The number starts after both: for "skarv_up", 8 characters
  // long, that is at + 10. A series on the very first line of the page would not be found.
  const auto at = page.find("\n" + series + " ");
  if (at == std::string::npos) return -1;
  return std::stod(page.substr(at + series.size() + 2));
}

TEST_F(FlowTest, HealthAndMetricsOnTheirOwnLoopbackListener) {
  const std::uint16_t port = stack_->MetricsPort();
  ASSERT_NE(port, 0);
  const HttpAnswer health = HttpCall(port, "GET", "/health");
  ASSERT_EQ(health.status, 200);
  EXPECT_EQ(Json::parse(health.body),
            (Json{{"status", "ok"}, {"store", "ok"}, {"services", {{"game", true}, {"friends", true}, {"http", true}}}}));
  // Never on the public HTTP services.
  EXPECT_EQ(Get("/metrics").status, 404);
  // "[1]" is valid JSON but not an object. This 400 and the 404 above are made on purpose: the
  // response and refusal counters checked below need them.
  EXPECT_EQ(HttpCall(stack_->HttpPort(), "POST", "/ghostupload", "[1]", "application/json").status, 400);

  Probe menu(stack_->GamePort());
  menu.Listen({"connectToRoom"});
  menu.Emit("joinroom", Json{{"room", "menu"}});
  menu.WaitFor("connectToRoom");
  std::string page;
  const auto guard = std::chrono::steady_clock::now() + kWait;
  // The room gauge may lag behind the join, so the page is fetched again until it shows one room
  // or the guard time passes. The checks below all read that last page.
  do {
    page = HttpCall(port, "GET", "/metrics").body;
  } while (Series(page, "skarv_rooms{service=\"game\"}") != 1 && std::chrono::steady_clock::now() < guard);
  EXPECT_EQ(Series(page, "skarv_up"), 1);
  EXPECT_EQ(Series(page, "skarv_connections{service=\"game\"}"), 1);
  EXPECT_EQ(Series(page, "skarv_rooms{service=\"game\"}"), 1);
  EXPECT_EQ(Series(page, "skarv_connections{service=\"friends\"}"), 0);
  EXPECT_GE(Series(page, "skarv_events_received_total{service=\"game\"}"), 1);
  EXPECT_GE(Series(page, "skarv_http_responses_total{code=\"404\"}"), 1);
  EXPECT_GE(Series(page, "skarv_http_responses_total{code=\"400\"}"), 1);
  EXPECT_GE(Series(page, "skarv_refusals_total{reason=\"body-is-not-a-json-object\"}"), 1);
  EXPECT_GT(Series(page, "skarv_store_seconds_count"), 0);
  // Prometheus histogram buckets are cumulative, so the +Inf bucket must equal the total count.
  EXPECT_EQ(Series(page, "skarv_store_seconds_bucket{le=\"+Inf\"}"), Series(page, "skarv_store_seconds_count"));
  EXPECT_NE(page.find("# TYPE skarv_refusals_total counter\n"), std::string::npos);
}

TEST_F(FlowTest, InformationServiceAnswers) {
  const Json servers = Json::parse(Get("/servers").body);
  ASSERT_EQ(servers["servers"].size(), 1u);
  EXPECT_EQ(servers["servers"][0]["url"], "ws://127.0.0.1:" + std::to_string(stack_->GamePort()) + "/socket.io/?EIO=4&transport=websocket");
  EXPECT_EQ(Json::parse(Get("/map/Surf-Deep").body)["mapinfos"][0]["server"], "Local");
  const std::string date = Get("/date").body;
  EXPECT_EQ(date, UtcDateText(SystemClock().NowMs()));
  const Json config = Json::parse(Get("/skarv-config.json").body);
  for (const char* k : {"maxplayer", "failtime", "bos_oda_deneme_max", "enableGhostRecordings", "ids", "JumpForceKolaylastirPuan"})
    EXPECT_TRUE(config.contains(k)) << k;
  // The settings served over HTTP must also exist as a file in the data folder.
  EXPECT_TRUE(std::filesystem::exists(dir_ / "skarv-config.json"));
  EXPECT_EQ(Json::parse(Get("/skarv-update.json").body)["android_version"], SKARV_GAME_VERSION)
      << "the game's own version: no update is offered to it";
  // The limit reported is the roomCapacity from BaseSettings.
  EXPECT_EQ(Json::parse(Get("/infototal").body)["roomlimit"], 2);
  // The numeric _id from the code lookup is fed back into the room lookup, which must lead to the
  // same room.
  const Json code = Json::parse(Get("/code/Local/Surf-Deep").body);
  const Json room = Json::parse(Get("/room/" + std::to_string(code["doc"]["_id"].get<long long>())).body);
  EXPECT_EQ(room["doc"]["room"], "Surf-Deep");
  EXPECT_EQ(Json::parse(Get("/room/1").body)["error"], "room-not-found");
  EXPECT_EQ(Json::parse(Get("/ghostcount/Surf-Deep").body)["ghostCount"], 0);
  EXPECT_TRUE(Get("/claim/?2026-12-23").ok());
}

TEST_F(FlowTest, StatsListenerTakesTheStartupStatisticWithItsToken) {
  const std::string token = stack_->Effective().statsToken;
  ASSERT_EQ(token.size(), 32u);
  const std::string stat = R"({"testdata":100,"message":"logz io game started!","statname":"game-started"})";
  // The port is read from stack_ at each call, not when the lambda is made, so it still reaches
  // the service after the restart below.
  auto put = [&](const std::string& t, const std::string& body) {
    return HttpCall(stack_->HttpPort(), "PUT", "/stats?token=" + t + "&type=stats", body, "application/json");
  };
  EXPECT_EQ(put("wrong", stat).status, 401);
  EXPECT_EQ(HttpCall(stack_->HttpPort(), "POST", "/stats?token=" + token + "&type=stats", stat).status, 405)
      << "PUT only";
  auto ok = put(token, stat);
  ASSERT_TRUE(ok.ok()) << ok.body;
  EXPECT_EQ(Json::parse(ok.body)["count"], 1);
  EXPECT_EQ(Json::parse(put(token, stat).body)["count"], 2);
  // Refused requests must not count: with the wrong token, the POST and this 5000-byte body all
  // turned down, the next accepted one after the restart is number 3.
  EXPECT_EQ(put(token, std::string(5000, ' ')).status, 413);
  // The count survives a restart, and the token made on first start is kept.
  stack_->Stop();
  stack_ = Start(BaseSettings());
  ASSERT_TRUE(stack_);
  EXPECT_EQ(stack_->Effective().statsToken, token);
  EXPECT_EQ(Json::parse(put(token, stat).body)["count"], 3);
}

TEST_F(FlowTest, TwoGameServersBehindOneInfoServiceRouteAroundAFullRoom) {
  // The second stack keeps the data folder of the first and runs only a game service. Sharing that
  // store is what lets the first stack's information service list both servers.
  Settings second = BaseSettings();
  second.runHttp = second.runFriends = false;
  second.serverName = "Second";
  extra_.push_back(Start(second));
  ASSERT_TRUE(extra_.back());
  const std::uint16_t portB = extra_.back()->GamePort();

  // Fill the first server's room (capacity 2) and see the lookup move on.
  Probe a1(stack_->GamePort()), a2(stack_->GamePort());
  for (Probe* p : {&a1, &a2}) {
    p->Listen({"connectToRoom"});
    p->Emit("joinroom", Json{{"room", "Surf-Deep"}});
    p->WaitFor("connectToRoom");
  }
  Json infos;
  // The lookup may take a moment to notice the full room, so it is polled up to 200 times at 50
  // ms, about 10 seconds, until a single server is left.
  for (int i = 0; i < 200; ++i) {
    infos = Json::parse(Get("/map/Surf-Deep").body)["mapinfos"];
    if (infos.size() == 1) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_EQ(infos[0]["server"], "Second");
  EXPECT_EQ(infos[0]["ipport"], "127.0.0.1:" + std::to_string(portB));

  // A player turned away by the full room joins where the lookup points.
  Probe late(stack_->GamePort());
  late.Listen({"dc"});
  late.Emit("joinroom", Json{{"room", "Surf-Deep"}});
  EXPECT_EQ(late.WaitFor("dc")["msg"], "ROOM_FULL");
  Probe moved(portB);
  moved.Listen({"connectToRoom"});
  moved.Emit("joinroom", Json{{"room", "Surf-Deep"}});
  EXPECT_EQ(moved.WaitFor("connectToRoom")["room"], "Surf-Deep");
}

TEST_F(FlowTest, RestartKeepsAccountsAndScores) {
  const std::string key = MenuKey("FLOWGUIDBBBBBBBBBBBBBB==");
  {
    // The inner scope closes this client before the stack is stopped.
    Probe game(stack_->GamePort());
    game.Listen({"connectToRoom", "scores"});
    game.Emit("joinroom", Json{{"room", "Surf-Deep"}});
    game.Emit("savedata", SaveRecord("FLOWGUIDBBBBBBBBBBBBBB==", key));
    game.Emit("newscore", Json{{"time", 12.5}, {"str_nick", "Flow"}, {"demoRandom", "restarttoken0001"}});
    // Waiting for the board with the score shows that it was handled before the restart; stopping
    // right after Emit could lose it.
    game.WaitFor("scores", [](const Json& j) { return j.value("count", 0) == 1; });
  }
  stack_->Stop();
  stack_ = Start(BaseSettings());
  ASSERT_TRUE(stack_);
  Probe game(stack_->GamePort());
  game.Listen({"scores"});
  game.Emit("joinroom", Json{{"room", "Surf-Deep"}});
  // No score is sent in this run, so the 12.5 on the board that comes with the join can only have
  // come from the data folder.
  EXPECT_EQ(game.WaitFor("scores")["scores"][0]["timef"], 12.5);
  Probe menu(stack_->GamePort());
  menu.Listen({"savedata"});
  menu.Emit("joinroom", Json{{"room", "menu"}});
  menu.Emit("savedata", SaveRecord("FLOWGUIDBBBBBBBBBBBBBB==", key));
  EXPECT_EQ(menu.WaitFor("savedata")["result"]["u_key"], key);
}

TEST_F(FlowTest, FriendRequestInARoomReachesTheFriendsServerAndPresenceFollows) {
  Json ansA, ansB;
  const std::string keyA = MenuKey("FLOWGUIDCCCCCCCCCCCCCC==", &ansA), keyB = MenuKey("FLOWGUIDDDDDDDDDDDDDDD==", &ansB);
  const std::string pubA = ansA["result"]["u_publicid"], pubB = ansB["result"]["u_publicid"];

  Probe fa(stack_->FriendsPort()), fb(stack_->FriendsPort());
  for (Probe* p : {&fa, &fb})
    p->Listen({"savedata", "friendlist", "user_connected", "user_disconnected", "sendfriendrequest_reply",
               "playerinfo_updated"});
  // Both friends connections are signed in, with their first lists received, before any request is
  // made, so the later pushes have someone to reach.
  fa.Emit("savedata", SaveRecord("FLOWGUIDCCCCCCCCCCCCCC==", keyA));
  fb.Emit("savedata", SaveRecord("FLOWGUIDDDDDDDDDDDDDDD==", keyB));
  fa.WaitFor("friendlist");
  fb.WaitFor("friendlist");

  // A asks B in a room; the request's sender is A's account whatever the payload says.
  Probe ga(stack_->GamePort()), gb(stack_->GamePort());
  ga.Listen({"connectToRoom", "sendfriendrequest_reply", "chatinfo"});
  gb.Listen({"connectToRoom", "friendrequestsent"});
  ga.Emit("joinroom", Json{{"room", "Surf-Deep"}});
  gb.Emit("joinroom", Json{{"room", "Surf-Deep"}});
  ga.Emit("savedata", SaveRecord("FLOWGUIDCCCCCCCCCCCCCC==", keyA));
  gb.Emit("savedata", SaveRecord("FLOWGUIDDDDDDDDDDDDDDD==", keyB));
  ga.WaitFor("connectToRoom");
  gb.WaitFor("connectToRoom");
  ga.Emit("sendfriendrequest", Json{{"u_publicid", pubB}, {"from", "someone-else"}});
  EXPECT_EQ(ga.WaitFor("sendfriendrequest_reply")["status"], "ok");
  EXPECT_EQ(gb.WaitFor("friendrequestsent"), (Json{{"from", pubA}, {"to", pubB}}));
  // The friends server pushes the new lists at once.
  fb.WaitFor("friendlist", [&](const Json& j) { return j.at("receivedRequests") == Json::array({pubA}); });

  fb.Emit("acceptfriendrequest", Json{{"u_publicid", pubA}});
  // Lists from before the acceptance are still stored, so the predicate waits for the one that
  // names B as a friend.
  fa.WaitFor("friendlist", [&](const Json& j) { return j.at("friends") == Json::array({pubB}); });

  // B's new profile in the room: the room's chat hears of B, A's friends screen of the profile.
  gb.Emit("playerinfo", Json{{"nick", "Bee"}, {"rank_id", 2}});
  EXPECT_EQ(ga.WaitFor("chatinfo"), (Json{{"info", "Bee joined the room"}}));
  // The first chatinfo stays in the list, so the wait for this line has to match on its text.
  stack_->PushChatInfo("Maintenance at noon");  // the operator's "chat" line
  ga.WaitFor("chatinfo", [](const Json& j) { return j.value("info", "") == "Maintenance at noon"; });
  const Json updated = fa.WaitFor("playerinfo_updated");
  EXPECT_EQ(updated["u_publicid"], pubB);
  EXPECT_EQ(updated["nick"], "Bee");

  {
    Probe fb2(stack_->FriendsPort());  // a second device of B
    fb2.Listen({"friendlist"});
    fb2.Emit("savedata", SaveRecord("FLOWGUIDDDDDDDDDDDDDDD==", keyB));
    fb2.WaitFor("friendlist");
  }
  // A round trip of A's after the second device left: B is still there on its first.
  fa.Listen({"onlineusers"});
  // The inner braces make a JSON array with one id.
  fa.Emit("getonlineinfos", Json{{"u_publicids", {pubB}}});
  fa.WaitFor("onlineusers");
  EXPECT_EQ(fa.Count("user_disconnected"), 0u);
  fb.Close();
  // The first device was the last connection B had, so only now is A told that B has gone.
  EXPECT_EQ(fa.WaitFor("user_disconnected"), (Json{{"u_pubid", pubB}}));
}

TEST(Worker, TicksThroughAnEndlessStreamOfWork) {
  // Every task posts the next, so the queue is never empty: the tick must still come.
  std::atomic<int> ticks{0};
  std::atomic<bool> more{true};
  Worker worker([&] { ++ticks; }, std::chrono::milliseconds(1));
  // The task captures itself by reference in order to post itself again. It is declared after the
  // worker and so destroyed before it, which is why Stop must be called before the scope ends.
  std::function<void()> task = [&] {
    if (more) worker.Post(task);
  };
  worker.Post(task);
  const auto guard = std::chrono::steady_clock::now() + kWait;
  while (ticks < 3 && std::chrono::steady_clock::now() < guard) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Ends the chain, so that a task still running posts no successor while the worker stops.
  more = false;
  worker.Stop();
  EXPECT_GE(ticks.load(), 3);
}
