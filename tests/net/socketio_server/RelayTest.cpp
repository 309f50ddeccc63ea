// The pass-through relay path (Socket::OnRelay, RawEvent, Broadcast::Relay) seen
// from raw peers: what arrives must be byte for byte what was sent, whichever way
// the event came in.
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ServerWire.h"
#include "net/socketio/Server.h"

namespace {

using net::socketio::RawEvent;
using net::socketio::SocketPtr;

// Every socket joins "r". "move" and "swap-a" are relayed to the rest of the room;
// "swap-b" ends with the ordinary handler, which answers the sender with "plain".
class RelayServer : public ::testing::Test {
 protected:
  void SetUp() override {
    net::socketio::ServerOptions o;
    o.address = "127.0.0.1";
    server_ = std::make_unique<net::socketio::Server>(o);
    server_->Root().OnConnection([this](const SocketPtr& s) {
      s->Join("r");
      auto relay = [this](const SocketPtr& from, const RawEvent& ev, const net::socketio::Ack& ack) {
        ++relayed_;
        if (recordText_) {
          // Not for events with binary attachments: their RawEvent has no text.
          std::lock_guard lock(mu_);
          seen_.push_back(ev.Name() + " " + std::string(ev.Text()));
        }
        from->To("r").Relay(ev);
        if (ack) ack(Json::array({"ok", ev.Args().size()}));
      };
      auto plain = [this](const SocketPtr& from, Json&, const net::socketio::Ack&) {
        ++plain_;
        from->Emit("plain", 1);
      };
      s->OnRelay("move", relay);
      s->On("swap-a", plain);
      s->OnRelay("swap-a", relay);
      s->OnRelay("swap-b", relay);
      s->On("swap-b", plain);
      s->OnRelay("disconnect", relay);  // reserved: refused
    });
    std::string err;
    ASSERT_TRUE(server_->Start(&err)) << err;
    port_ = server_->Port();
  }
  void TearDown() override { server_.reset(); }

  std::unique_ptr<Ws> Join() {
    auto ws = std::make_unique<Ws>(port_, "");
    EXPECT_EQ(ws->Next().substr(0, 1), "0");
    ws->Send("40");
    EXPECT_EQ(ws->Next().substr(0, 3), "40{");
    return ws;
  }
  std::string JoinPolling() {
    const std::string sid = Open(port_);
    EXPECT_EQ(Http(port_, bhttp::verb::post, Q("&sid=" + sid), "40").status, 200);
    EXPECT_EQ(PollFor(port_, sid, "40").substr(0, 3), "40{");
    return sid;
  }
  // The sender got nothing before its own "plain" answer: it was not relayed to itself.
  static void ExpectOnlyPlainNext(Ws& ws) {
    ws.Send(R"(42["swap-b"])");
    EXPECT_EQ(ws.Next(), R"(42["plain",1])");
  }

  LogLines log_;  // first: the sink outlives the server
  std::unique_ptr<net::socketio::Server> server_;
  std::uint16_t port_ = 0;
  std::atomic<int> relayed_{0}, plain_{0};
  std::atomic<bool> recordText_{false};
  std::mutex mu_;
  std::vector<std::string> seen_;  // Name() and Text() of each relayed event
};

// Canonical JSON (sorted keys, no spaces) so a path that re-encodes must give the
// same bytes back too.
const std::string kNested =
    R"(["move",{"a":[1,{"b":"\u00fcn\u00ef \u20ac"}],"n":null,"u":"√ü—é😀\"q\"\\"},[[[]]],-0.5,"x"])";

TEST_F(RelayServer, EventReachesTheRestOfTheRoomUnchangedOverWebSocketAndPolling) {
  // nlohmann writes \u escapes back as UTF-8, so build the canonical text once.
  const std::string body = Json::parse(kNested).dump();
  auto a = Join();
  auto b = Join();
  const std::string c = JoinPolling();
  recordText_ = true;

  a->Send("42" + body);  // WebSocket in: the fast path
  EXPECT_EQ(b->Next(), "42" + body);
  EXPECT_EQ(PollFor(port_, c, "42"), "42" + body);
  ExpectOnlyPlainNext(*a);

  // Polling in.
  EXPECT_EQ(Http(port_, bhttp::verb::post, Q("&sid=" + c), "42" + body).status, 200);
  EXPECT_EQ(a->Next(), "42" + body);
  EXPECT_EQ(b->Next(), "42" + body);
  EXPECT_EQ(relayed_, 2);
  std::lock_guard lock(mu_);
  EXPECT_EQ(seen_, std::vector<std::string>(2, "move " + body));
}

TEST_F(RelayServer, AckIdsBinaryAndOddSpacingFallBackToTheDecoder) {
  struct Case {
    const char* what;
    std::vector<std::string> text;   // frames sent (a leading '\x01' marks a binary frame)
    std::vector<std::string> atB;    // frames the other member gets
    std::string ackAtA;              // empty: no acknowledgement expected
  };
  const Case cases[] = {
      {"ack id", {R"(4217["move",{"k":"é"}])"}, {R"(42["move",{"k":"é"}])"}, R"(4317["ok",1])"},
      {"binary attachment",
       {R"(451-["move",{"_placeholder":true,"num":0},"z"])", std::string("\x01\x00\xff\x02", 4)},
       {R"(451-["move",{"_placeholder":true,"num":0},"z"])", std::string("\x00\xff\x02", 3)},
       ""},
      {"spaces", {R"(42[ "move" , 1 ])"}, {R"(42["move",1])"}, ""},
  };
  auto a = Join();
  auto b = Join();
  for (const auto& c : cases) {
    for (const auto& f : c.text) {
      if (!f.empty() && f[0] == '\x01') {
        a->SendBinary(f.substr(1));
      } else {
        a->Send(f);
      }
    }
    for (const auto& f : c.atB) EXPECT_EQ(b->Next(), f) << c.what;
    if (!c.ackAtA.empty()) {
      EXPECT_EQ(a->Next(), c.ackAtA) << c.what;
    }
    ExpectOnlyPlainNext(*a);
  }
  EXPECT_EQ(relayed_, 3);
}

TEST_F(RelayServer, OnAndOnRelayReplaceEachOtherAndReservedNamesAreRefused) {
  auto a = Join();
  auto b = Join();
  a->Send(R"(42["swap-a",[1]])");  // the later OnRelay won
  EXPECT_EQ(b->Next(), R"(42["swap-a",[1]])");
  ExpectOnlyPlainNext(*a);  // the later On won for swap-b
  EXPECT_EQ(relayed_, 1);
  EXPECT_EQ(plain_, 1);

  bool refusedLogged = false;
  for (const auto& l : log_.Take()) refusedLogged |= l.find("reserved event name \"disconnect\"") != std::string::npos;
  EXPECT_TRUE(refusedLogged);
  // A client may not send a reserved name: no relay, the connection is closed.
  a->Send(R"(42["disconnect",1])");
  EXPECT_EQ(a->Next(), "<closed>");
  ExpectOnlyPlainNext(*b);
  EXPECT_EQ(relayed_, 1);
}

// A lone surrogate (as JavaScript writes it) is no fault: whichever way the event
// comes in, the others get U+FFFD in its place and the sender stays connected.
TEST_F(RelayServer, LoneSurrogateIsRelayedAsTheReplacementCharacter) {
  auto a = Join();
  auto b = Join();
  const std::string c = JoinPolling();
  a->Send(R"(42["move",{"nick":"x\ud800y"}])");  // the pass-through path
  ASSERT_EQ(b->Next(), R"(42["move",{"nick":"x\ufffdy"}])");
  EXPECT_EQ(PollFor(port_, c, "42"), R"(42["move",{"nick":"x\ufffdy"}])");
  a->Send(R"(4217["move","\udfff"])");  // with an ack id: the decoder's path
  EXPECT_EQ(b->Next(), "42[\"move\",\"\xEF\xBF\xBD\"]");
  EXPECT_EQ(a->Next(), R"(4317["ok",1])");
  EXPECT_EQ(PollFor(port_, c, "42"), "42[\"move\",\"\xEF\xBF\xBD\"]");
  EXPECT_EQ(Http(port_, bhttp::verb::post, Q("&sid=" + c), R"(42["move","\ud800"])").status, 200);
  EXPECT_EQ(a->Next(), "42[\"move\",\"\xEF\xBF\xBD\"]");
  EXPECT_EQ(b->Next(), "42[\"move\",\"\xEF\xBF\xBD\"]");
  ExpectOnlyPlainNext(*a);
  ExpectOnlyPlainNext(*b);
  EXPECT_EQ(relayed_, 3);
}

TEST_F(RelayServer, MalformedRelayEventClosesOnlyItsOwnConnection) {
  const std::string deep = R"(42["move",)" + std::string(150, '[') + std::string(150, ']') + "]";
  const std::string bad[] = {
      R"(42["move",{]])",
      R"(42["move",1)",
      R"(42["move"],1])",
      deep,
  };
  auto a = Join();
  auto b = Join();
  for (const auto& text : bad) {
    auto x = Join();
    x->Send(text);
    EXPECT_EQ(x->Next(), "<closed>") << text;
    a->Send(R"(42["move","still"])");
    EXPECT_EQ(b->Next(), R"(42["move","still"])") << text;
  }
  EXPECT_EQ(relayed_, 4);
}

// Several threads: relays from peers on different lanes, peers coming and going
// (some dropping their socket without a word) and the server stopped under traffic.
// Each steady peer must get every other steady peer's events, each sender's in order.
TEST(RelayServerThreads, EverySendersEventsArriveInOrderWhilePeersComeAndGo) {
  LogLines log;
  net::socketio::ServerOptions o;
  o.address = "127.0.0.1";
  o.threads = 4;
  auto server = std::make_unique<net::socketio::Server>(o);
  server->Root().OnConnection([](const SocketPtr& s) {
    s->Join("r");
    s->OnRelay("move", [](const SocketPtr& from, const RawEvent& ev, const net::socketio::Ack&) { from->To("r").Relay(ev); });
  });
  ASSERT_TRUE(server->Start());
  const std::uint16_t port = server->Port();
  auto join = [port] { return JoinRoot(port); };
  constexpr int kSteady = 6, kEach = 300;
  std::vector<std::unique_ptr<Ws>> steady;
  for (int i = 0; i < kSteady; ++i) {
    steady.push_back(join());
    ASSERT_TRUE(steady.back());
  }
  std::atomic<bool> stopChurn{false};
  std::thread churn([&] {
    for (int round = 0; !stopChurn; ++round) {
      try {
        auto c = join();
        if (!c) continue;
        c->Send(R"(42["move",{"from":-1}])");
        if (round % 2) c->Stream().next_layer().close();  // gone without a close frame
      } catch (const std::exception&) {
        // the server is stopping
      }
    }
  });
  std::vector<std::thread> senders;
  for (int i = 0; i < kSteady; ++i) {
    senders.emplace_back([&, i] {
      for (int k = 0; k < kEach; ++k) steady[i]->Send(R"(42["move",{"from":)" + std::to_string(i) + R"(,"n":)" + std::to_string(k) + "}]");
    });
  }
  for (auto& t : senders) t.join();
  std::vector<std::thread> readers;
  std::vector<std::string> faults(kSteady);
  for (int i = 0; i < kSteady; ++i) {
    readers.emplace_back([&, i] {
      std::vector<int> next(kSteady, 0);
      int got = 0;
      while (got < (kSteady - 1) * kEach) {
        const std::string m = steady[i]->Next();
        const auto j = Json::parse(m.size() > 2 ? m.substr(2) : "", nullptr, false);
        if (!j.is_array() || j.size() != 2 || !j[1].is_object() || !j[1].contains("from")) {
          faults[i] = "unexpected: " + m;
          return;
        }
        const int from = j[1]["from"].get<int>();
        if (from < 0) continue;  // a passing peer
        const int n = j[1]["n"].get<int>();
        if (from == i || n != next[from]) {
          faults[i] = "out of order: " + m;
          return;
        }
        ++next[from];
        ++got;
      }
    });
  }
  for (auto& t : readers) t.join();
  for (int i = 0; i < kSteady; ++i) EXPECT_EQ(faults[i], "") << "peer " << i;
  // Stopped while the churn goes on; then every steady peer sees its connection end.
  server.reset();
  stopChurn = true;
  churn.join();
  for (auto& ws : steady) {
    std::string m;
    do m = ws->Next(); while (m != "<closed>" && m != "<timeout>");
    EXPECT_EQ(m, "<closed>");
  }
}

}  // namespace

namespace {

// A member that stops reading is dropped once more than its share waits for it,
// with one log line, while the rest of the room gets every event in order: small
// ones many to a read, big ones spread over several reads.
TEST(RelayServerLimits, MemberThatStopsReadingIsDroppedAndTheRoomGoesOn) {
  LogLines log;
  net::socketio::ServerOptions o;
  o.address = "127.0.0.1";
  o.maxPayload = 64 * 1024;
  o.maxQueuedBytes = 0;  // the least it may be: two messages of maxPayload (and some)
  net::socketio::Server server(o);
  server.Root().OnConnection([](const SocketPtr& s) {
    s->Join("r");
    s->OnRelay("move", [](const SocketPtr& from, const RawEvent& ev, const net::socketio::Ack&) { from->To("r").Relay(ev); });
  });
  ASSERT_TRUE(server.Start());
  auto sender = JoinRoot(server.Port());
  auto reader = JoinRoot(server.Port());
  auto stalled = JoinRoot(server.Port());
  ASSERT_TRUE(sender && reader && stalled);
  // 24 MB in all: more than the kernel buffers a peer that reads nothing.
  constexpr int kEvents = 3000;
  auto padding = [](int n) { return std::string(n % 5 == 0 ? 40000 : n % 7 * 100, 'p'); };
  std::string fault;
  std::atomic<int> got{0};
  std::thread readAll([&] {
    for (int n = 0; n < kEvents; ++n, ++got) {
      const std::string m = reader->Next();
      if (m != R"(42["move",{"n":)" + std::to_string(n) + R"(,"p":")" + padding(n) + "\"}]") {
        fault = "event " + std::to_string(n) + ": " + m.substr(0, 60);
        got = kEvents;
        return;
      }
    }
  });
  for (int n = 0; n < kEvents; ++n) {
    // The sender keeps to the pace of a reader that reads (as players' clients do);
    // the stalled one falls further behind with every event.
    while (n - got.load() > 8) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    sender->Send(R"(42["move",{"n":)" + std::to_string(n) + R"(,"p":")" + padding(n) + "\"}]");
  }
  readAll.join();
  EXPECT_EQ(fault, "");
  const auto lines = log.Take();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("too slow"), std::string::npos) << lines[0];
}

}  // namespace
