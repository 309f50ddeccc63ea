// Friends, the room's chat and referral and deletion, over the real local services
// with several game clients, each in its own process (own store, device and account).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "../online/OnlineFixture.h"
#include "net/socketio/Client.h"

namespace {

// One headless game client (social_test_client): one JSON command a line, one answer.
class Client {
 public:
  Client(const std::string& dir) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      const std::string bin = std::string(SKARV_TEST_BIN_DIR) + "/tests/game/social/social_test_client";
      execl(bin.c_str(), bin.c_str(), dir.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to_ = fdopen(in[1], "w");
    from_ = fdopen(out[0], "r");
    ReadLine();
  }
  ~Client() {
    fputs("{\"cmd\":\"quit\"}\n", to_);
    fclose(to_);
    fclose(from_);
    int st = 0;
    waitpid(pid_, &st, 0);
  }
  Json Call(Json cmd) {
    const std::string line = cmd.dump() + "\n";
    fputs(line.c_str(), to_);
    fflush(to_);
    return ReadLine();
  }
  Json State() { return Call(Json{{"cmd", "state"}}); }
  // Polls the client's state until `cond` holds (or 15 s pass); returns the last state.
  Json WaitFor(const std::function<bool(const Json&)>& cond, double seconds = 15) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    Json s = State();
    while (!cond(s) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      s = State();
    }
    return s;
  }
  std::string id;

 private:
  Json ReadLine() {
    std::string line;
    int c;
    while ((c = fgetc(from_)) != EOF && c != '\n') line.push_back(char(c));
    return Json::parse(line, nullptr, false);
  }
  pid_t pid_ = -1;
  FILE* to_ = nullptr;
  FILE* from_ = nullptr;
};

bool Contains(const Json& list, const std::string& v) {
  if (!list.is_array()) return false;
  for (auto& e : list)
    if (e == v) return true;
  return false;
}

bool HasList(const Json& s, const char* list, const std::string& id) {
  return s.contains("friendlist") && Contains(s["friendlist"][list], id);
}

std::string Url(int port) { return "ws://127.0.0.1:" + std::to_string(port) + "/socket.io/?EIO=4&transport=websocket"; }

class SocialFlowTest : public ::testing::Test {
 protected:
  TempFolder dir;
  // Starts a client's menu connection and waits for its account and friend list.
  int http = 0;
  void SignIn(Client& c, const std::string& nick, int gamePort, bool deleteScreen = false) {
    c.Call(Json{{"cmd", "start"}, {"nick", nick}, {"menu", Url(gamePort)}, {"deletescreen", deleteScreen},
                {"http", "http://127.0.0.1:" + std::to_string(http)}});
    Json s = c.WaitFor([](const Json& j) {
      return j["friendsOpen"] == true && j.contains("friendlist") && !j["u_publicid"].get<std::string>().empty();
    });
    ASSERT_TRUE(s.contains("friendlist")) << s.dump();
    c.id = s["u_publicid"];
  }
};

// A finds B by nick and by public id and sends a request; B accepts; both see each
// other as friends and online, and A sees the map B is in. A joins B's room from that
// record, C by the room code B's room shows, and a chat line reaches everyone there.
TEST_F(SocialFlowTest, FindRequestAcceptSeeOnlineJoinAndChat) {
  Peer peer("stack", (dir.path / "stack").string());
  if (peer.hello.contains("error")) GTEST_SKIP() << peer.hello.dump();
  const int game = peer.Port("game");
  http = peer.Port("http");
  Client a((dir.path / "a").string()), b((dir.path / "b").string()), c((dir.path / "c").string());
  SignIn(a, "Annika", game);
  SignIn(b, "Bjornstad", game);
  SignIn(c, "Cecilie", game);
  ASSERT_FALSE(a.id.empty());
  ASSERT_NE(a.id, b.id);

  a.Call(Json{{"cmd", "search"}, {"text", "jorns"}});
  Json s = a.WaitFor([&](const Json& j) { return Contains(j["search"], b.id); });
  EXPECT_TRUE(Contains(s["search"], b.id)) << s.dump();
  EXPECT_FALSE(Contains(s["search"], a.id)) << "never oneself";
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // friend actions and searches: 1/s
  a.Call(Json{{"cmd", "search"}, {"text", b.id}});
  s = a.WaitFor([&](const Json& j) { return Contains(j["search"], b.id); });
  EXPECT_EQ(s["search"], Json::array({b.id})) << "the exact public id";

  a.Call(Json{{"cmd", "request"}, {"id", b.id}});
  s = a.WaitFor([&](const Json& j) { return HasList(j, "sentRequests", b.id) && !j["replies"].empty(); });
  EXPECT_TRUE(HasList(s, "sentRequests", b.id)) << s.dump();
  ASSERT_FALSE(s["replies"].empty());
  EXPECT_EQ(s["replies"][0][0], "ok");
  s = b.WaitFor([&](const Json& j) { return HasList(j, "receivedRequests", a.id); });
  ASSERT_TRUE(HasList(s, "receivedRequests", a.id)) << s.dump();

  b.Call(Json{{"cmd", "accept"}, {"id", a.id}});
  s = b.WaitFor([&](const Json& j) { return HasList(j, "friends", a.id); });
  EXPECT_TRUE(HasList(s, "friends", a.id)) << s.dump();
  EXPECT_FALSE(HasList(s, "receivedRequests", a.id));
  s = a.WaitFor([&](const Json& j) { return HasList(j, "friends", b.id); });
  EXPECT_TRUE(HasList(s, "friends", b.id)) << s.dump();
  EXPECT_FALSE(HasList(s, "sentRequests", b.id));

  // Both online, in the menu.
  a.Call(Json{{"cmd", "online"}, {"ids", {b.id}}});
  s = a.WaitFor([&](const Json& j) { return j["online"].contains(b.id); });
  ASSERT_TRUE(s["online"].contains(b.id)) << s.dump();
  b.Call(Json{{"cmd", "online"}, {"ids", {a.id}}});
  s = b.WaitFor([&](const Json& j) { return j["online"].contains(a.id); });
  ASSERT_TRUE(s["online"].contains(a.id)) << s.dump();
  // C is no friend of A: A learns nothing of where C is.
  a.Call(Json{{"cmd", "online"}, {"ids", {c.id}}});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(a.State()["online"].contains(c.id));

  // B goes into a map room; A sees which.
  b.Call(Json{{"cmd", "room"}, {"map", "Surf-Deep"}, {"url", Url(game)}});
  ASSERT_EQ(b.WaitFor([](const Json& j) { return j["room"] == "Surf-Deep"; })["room"], "Surf-Deep");
  s = a.WaitFor([&](const Json& j) {
    a.Call(Json{{"cmd", "online"}, {"ids", {b.id}}});
    return j["online"].contains(b.id) && j["online"][b.id]["room"] == "Surf-Deep";
  });
  ASSERT_EQ(s["online"][b.id]["room"], "Surf-Deep") << s.dump();
  const std::string server = s["online"][b.id]["server"];
  EXPECT_EQ(server, "127.0.0.1:" + std::to_string(game));

  // A joins B's room from the record, C by the same address; a line reaches both others.
  a.Call(Json{{"cmd", "room"}, {"map", "Surf-Deep"}, {"url", "ws://" + server + "/socket.io/?EIO=4&transport=websocket"}});
  // C comes in by the code B's room shows.
  const Json withCode = b.WaitFor([](const Json& j) { return j["roomcode"] != "---"; });
  const std::string code = withCode["roomcode"];
  ASSERT_NE(code, "---") << withCode.dump();
  EXPECT_EQ(code.size(), 6u);
  c.Call(Json{{"cmd", "joincode"}, {"code", code}});
  // Everyone listed with a nick: the room has each one's "playerinfo".
  auto allIn = [](const Json& j) {
    if (j["room"] != "Surf-Deep" || j["players"].size() != 3) return false;
    for (auto& p : j["players"])
      if (p["nick"] == "" || p["u_publicid"] == "") return false;
    return true;
  };
  for (Client* x : {&a, &b, &c}) ASSERT_TRUE(allIn(x->WaitFor(allIn))) << x->State().dump();
  a.Call(Json{{"cmd", "chat"}, {"text", "hello room"}});
  auto heard = [](const Json& j) {
    for (auto& l : j["chat"])
      if (l[0] == "msg" && l[1] == "hello room") return true;
    return false;
  };
  for (Client* x : {&b, &c}) {
    s = x->WaitFor(heard);
    ASSERT_TRUE(heard(s)) << s.dump();
    for (auto& l : s["chat"]) {
      if (l[0] == "msg") {
        EXPECT_EQ(l[2], "Annika") << s.dump();
      }
    }
  }
}

// A bare Socket.IO connection of the test itself: what a hostile or stale client sends.
class RawSocket {
 public:
  explicit RawSocket(int port) {
    net::socketio::ClientOptions o;
    o.reconnection = false;
    client_ = std::make_unique<net::socketio::Client>("http://127.0.0.1:" + std::to_string(port), std::move(o));
    client_->OnConnect([this] {
      std::lock_guard l(mu_);
      open_ = true;
    });
    for (const char* e : {"savedata", "friendlist", "refcoderesponse", "deleterequestinfo", "playersinfo",
                          "chatmessage", "sendfriendrequest_reply", "searchplayersresult", "playerinfos",
                          "playersPos", "chatinfo", "friendrequestsent", "leaveroom", "scores", "onlineusers"})
      client_->On(e, [this, e](const net::socketio::Event& ev) {
        std::lock_guard l(mu_);
        events_.push_back({e, ev.Arg(0)});
      });
  }
  void Emit(const std::string& e, Json a) { client_->Emit(e, std::move(a)); }
  // The first received `event` (waits up to 10 s); null when none came.
  Json First(const std::string& event, double seconds = 10) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      {
        std::lock_guard l(mu_);
        for (auto& [n, v] : events_)
          if (n == event) return v;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return nullptr;
  }
  std::vector<Json> All(const std::string& event) {
    std::lock_guard l(mu_);
    std::vector<Json> out;
    for (auto& [n, v] : events_)
      if (n == event) out.push_back(v);
    return out;
  }

 private:
  std::mutex mu_;
  bool open_ = false;
  std::vector<std::pair<std::string, Json>> events_;
  std::unique_ptr<net::socketio::Client> client_;
};

// A enters B's referral code (a second try is refused), plays a run, and B is credited
// once. Then A deletes its account behind the PIN-checked screen: the server erases it,
// A's device is wiped, B's friend list loses A, and A's old key opens nothing.
TEST_F(SocialFlowTest, ReferralCreditedOnceAndDeletionErasesTheAccount) {
  Peer peer("stack", (dir.path / "stack").string());
  if (peer.hello.contains("error")) GTEST_SKIP() << peer.hello.dump();
  const int game = peer.Port("game"), friends = peer.Port("friends");
  Client a((dir.path / "a").string()), b((dir.path / "b").string());
  SignIn(a, "Annika", game, /*deleteScreen=*/true);
  SignIn(b, "Bjornstad", game);
  const std::string bCode = b.State()["refcode"];
  ASSERT_FALSE(bCode.empty());

  a.Call(Json{{"cmd", "refcode"}, {"code", bCode}});
  Json s = a.WaitFor([](const Json& j) { return !j["refcoderesponse"].empty(); });
  ASSERT_EQ(s["refcoderesponse"], Json::array({"refcode_success"})) << s.dump();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  a.Call(Json{{"cmd", "refcode"}, {"code", bCode}});
  s = a.WaitFor([](const Json& j) { return j["refcoderesponse"].size() == 2; });
  EXPECT_EQ(s["refcoderesponse"][1], "invalid_refcode") << "one redemption";

  // Friends, so the deletion has a list to change.
  a.Call(Json{{"cmd", "request"}, {"id", b.id}});
  ASSERT_TRUE(HasList(b.WaitFor([&](const Json& j) { return HasList(j, "receivedRequests", a.id); }),
                      "receivedRequests", a.id));
  b.Call(Json{{"cmd", "accept"}, {"id", a.id}});
  ASSERT_TRUE(HasList(b.WaitFor([&](const Json& j) { return HasList(j, "friends", a.id); }), "friends", a.id));

  // The bonus waits for A's first run; B's next record exchange credits it, once.
  a.Call(Json{{"cmd", "room"}, {"map", "Surf-Deep"}, {"url", Url(game)}});
  ASSERT_EQ(a.WaitFor([](const Json& j) { return j["room"] == "Surf-Deep"; })["room"], "Surf-Deep");
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  a.Call(Json{{"cmd", "finish"}, {"time", 40.5}});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  b.Call(Json{{"cmd", "resave"}});
  s = b.WaitFor([](const Json& j) { return j["coin"] == 50000; });
  EXPECT_EQ(s["coin"], 50000) << s.dump();
  for (int k = 0; k < 2; ++k) {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    b.Call(Json{{"cmd", "resave"}});
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_EQ(b.State()["coin"], 50000) << "credited once";

  // Deletion.
  const Json before = a.State();
  const std::string guid = before["guid"], key = before["u_key"];
  ASSERT_FALSE(key.empty());
  a.Call(Json{{"cmd", "deleteaccount"}});
  s = a.WaitFor([](const Json& j) { return !j["deleteinfo"].empty(); });
  ASSERT_FALSE(s["deleteinfo"].empty()) << s.dump();
  EXPECT_EQ(s["deleteinfo"][0][0], true) << s.dump();
  EXPECT_EQ(s["deleteinfo"][0][1], 1) << "A's one score";
  EXPECT_EQ(s["storedKeys"], false) << "the device is wiped";
  s = b.WaitFor([&](const Json& j) { return !HasList(j, "friends", a.id); });
  EXPECT_FALSE(HasList(s, "friends", a.id)) << s.dump();

  // The deleted pair opens nothing of the old account on either server: the guid is
  // unknown again, so it can only start a new, empty account.
  const std::string oldUserid = before["userid"];
  for (int port : {friends, game}) {
    RawSocket raw(port);
    if (port == game) raw.Emit("joinroom", Json{{"room", "menu"}, {"v", "1"}, {"c", 3}});
    raw.Emit("savedata", Json{{"guid", guid}, {"u_key", key}, {"toplam_sure", 1}});
    const Json answer = raw.First("savedata");
    ASSERT_TRUE(answer.is_object()) << port;
    if (answer.contains("result")) {
      EXPECT_NE(answer["result"].value("userid", ""), oldUserid) << answer.dump();
      EXPECT_NE(answer["result"].value("u_publicid", ""), a.id) << answer.dump();
      EXPECT_NE(answer["result"].value("u_key", ""), key) << answer.dump();
    }
    const Json list = raw.First("friendlist", port == friends ? 5 : 0.3);
    if (list.is_object()) {
      EXPECT_TRUE(list["friends"].empty()) << list.dump();
    }
  }
}

// Every text anywhere in a JSON value, keys included.
void Texts(const Json& v, std::vector<std::string>& out) {
  if (v.is_string()) out.push_back(v.get<std::string>());
  if (v.is_object())
    for (auto& [k, x] : v.items()) {
      out.push_back(k);
      Texts(x, out);
    }
  if (v.is_array())
    for (auto& x : v) Texts(x, out);
}

// Hostile clients: a bare connection that proved no account cannot request, accept or
// delete for anyone; a wrong key opens no account; and what a room broadcasts never
// carries another player's guid, key or user id.
TEST_F(SocialFlowTest, HostileClientsActForNobodyAndLearnNoSecrets) {
  Peer peer("stack", (dir.path / "stack").string());
  if (peer.hello.contains("error")) GTEST_SKIP() << peer.hello.dump();
  const int game = peer.Port("game"), friends = peer.Port("friends");
  Client a((dir.path / "a").string()), b((dir.path / "b").string());
  SignIn(a, "Annika", game);
  SignIn(b, "Bjornstad", game);
  a.Call(Json{{"cmd", "request"}, {"id", b.id}});
  ASSERT_TRUE(HasList(b.WaitFor([&](const Json& j) { return HasList(j, "receivedRequests", a.id); }),
                      "receivedRequests", a.id));
  const Json sa = a.State(), sb = b.State();

  // Unproven: acting on A's and B's lists by naming them changes nothing.
  RawSocket anon(friends);
  anon.Emit("acceptfriendrequest", Json{{"u_publicid", a.id}});
  anon.Emit("sendfriendrequest", Json{{"u_publicid", b.id}});
  anon.Emit("deletefriend", Json{{"u_publicid", b.id}, {"deleteType", "receivedRequests"}});
  // A wrong key for B's guid: answered without an account, and nothing is bound.
  RawSocket thief(friends);
  thief.Emit("savedata", Json{{"guid", sb["guid"]}, {"u_key", "x" + sb["u_key"].get<std::string>()}});
  const Json refused = thief.First("savedata");
  EXPECT_FALSE(refused.contains("result")) << refused.dump();
  thief.Emit("acceptfriendrequest", Json{{"u_publicid", a.id}});
  thief.Emit("getonlineinfos", Json{{"u_publicids", {a.id, b.id}}});
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_TRUE(thief.All("friendlist").empty());
  EXPECT_TRUE(thief.All("onlineusers").empty());
  Json s = b.State();
  EXPECT_TRUE(HasList(s, "receivedRequests", a.id)) << s.dump();
  EXPECT_FALSE(HasList(s, "friends", a.id));

  // In a room with both, a bare listener hears positions, lists and chat but no secret.
  for (Client* x : {&a, &b}) x->Call(Json{{"cmd", "room"}, {"map", "Surf-Deep"}, {"url", Url(game)}});
  RawSocket ear(game);
  ear.Emit("joinroom", Json{{"room", "Surf-Deep"}});
  auto named = [](const Json& j) {
    int n = 0;
    for (auto& p : j["players"]) n += p["nick"] != "";
    return n >= 2;
  };
  ASSERT_TRUE(named(a.WaitFor(named)));
  a.Call(Json{{"cmd", "chat"}, {"text", std::string(300, 'z')}});
  ASSERT_TRUE(ear.First("chatmessage").is_object());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::vector<std::string> heard;
  for (const char* e : {"playersinfo", "playersPos", "chatmessage", "chatinfo", "leaveroom", "scores"})
    for (auto& v : ear.All(e)) Texts(v, heard);
  ASSERT_FALSE(heard.empty());
  for (const Json* st : {&sa, &sb})
    for (const char* secret : {"guid", "u_key", "userid"}) {
      const std::string value = (*st)[secret];
      ASSERT_FALSE(value.empty());
      EXPECT_EQ(std::count(heard.begin(), heard.end(), value), 0) << secret;
      EXPECT_EQ(std::count(heard.begin(), heard.end(), std::string(secret)), 0) << secret << " as a key";
    }
  for (auto& m : ear.All("chatmessage")) EXPECT_LE(m["msg"].get<std::string>().size(), 80u) << "cut to 80";
}

}  // namespace
