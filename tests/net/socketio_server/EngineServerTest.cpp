// Our Socket.IO server driven with raw HTTP requests and raw WebSocket frames
// (Beast's client side), in conformance (echo) mode.
#include <future>

#include <gtest/gtest.h>

#include "net/socketio/Server.h"
#include "server/echo/Echo.h"
#include "ServerWire.h"

namespace {

class EchoServer : public ::testing::Test {
 protected:
  void SetUp() override {
    auto o = skarv::echo::EchoOptions(0);
    o.address = "127.0.0.1";
    server_ = std::make_unique<net::socketio::Server>(o);
    skarv::echo::InstallEcho(*server_);
    std::string err;
    ASSERT_TRUE(server_->Start(&err)) << err;
    port_ = server_->Port();
  }
  void TearDown() override { server_.reset(); }
  std::unique_ptr<net::socketio::Server> server_;
  std::uint16_t port_ = 0;
};

}  // namespace

TEST_F(EchoServer, RefusesBadHandshakesWith400) {
  struct Case {
    bhttp::verb method;
    std::string target;
    int code;
  };
  const Case cases[] = {
      {bhttp::verb::get, "/socket.io/?transport=polling", 5},
      {bhttp::verb::get, "/socket.io/?EIO=3&transport=polling", 5},
      {bhttp::verb::get, "/socket.io/?EIO=4", 0},
      {bhttp::verb::get, "/socket.io/?EIO=4&transport=carrier-pigeon", 0},
      {bhttp::verb::put, Q(), 2},
      {bhttp::verb::delete_, Q(), 2},
      {bhttp::verb::post, Q(), 2},                        // a handshake must be a GET
      {bhttp::verb::get, Q("&sid=nope"), 1},              // unknown session
      {bhttp::verb::post, Q("&sid=nope"), 1},
      {bhttp::verb::get, "/socket.io/?EIO=4&transport=websocket", 3},  // WebSocket without an upgrade
  };
  std::mutex mu;
  std::vector<std::string> lines;  // every level: handshake refusals are logged as information
  net::SetLogSink([&](net::LogLevel, std::string_view, std::string_view msg) {
    std::lock_guard lock(mu);
    lines.emplace_back(msg);
  });
  for (const auto& c : cases) {
    auto r = Http(port_, c.method, c.target, c.method == bhttp::verb::post ? "40" : "");
    EXPECT_EQ(r.status, 400) << c.target;
    auto j = Json::parse(r.body, nullptr, false);
    EXPECT_EQ(j.value("code", -1), c.code) << c.target << " " << r.body;
    std::lock_guard lock(mu);
    ASSERT_EQ(lines.size(), 1u) << c.target;
    EXPECT_NE(lines[0].find(c.target + " from 127.0.0.1: " + j.value("message", "?")), std::string::npos) << lines[0];
    lines.clear();
  }
  net::SetLogSink({});
}

TEST_F(EchoServer, PollingSessionCarriesEventsAcksAndHeartbeats) {
  auto open = Http(port_, bhttp::verb::get, Q());
  auto handshake = Json::parse(open.body.substr(1));
  EXPECT_EQ(handshake["upgrades"], Json::array({"websocket"}));
  EXPECT_EQ(handshake["pingInterval"], 300);
  EXPECT_EQ(handshake["pingTimeout"], 200);
  EXPECT_EQ(handshake["maxPayload"], 1000000);
  const std::string sid = handshake["sid"];

  EXPECT_EQ(Http(port_, bhttp::verb::post, Q("&sid=" + sid), "40").body, "ok");
  const std::string connect = PollFor(port_, sid, "40");
  auto sioSid = Json::parse(connect.substr(2), nullptr, false);
  ASSERT_TRUE(sioSid.is_object()) << connect;
  EXPECT_NE(sioSid["sid"].get<std::string>(), sid);  // not the Engine.IO id
  EXPECT_EQ(PollFor(port_, sid, "42"), R"(42["auth",{}])");

  // Two packets in one POST, joined by the record separator.
  EXPECT_EQ(Http(port_, bhttp::verb::post, Q("&sid=" + sid), "42[\"message\",{\"k\":[1,2]}]\x1e" "4217[\"message-with-ack\",\"é\"]").body, "ok");
  EXPECT_EQ(PollFor(port_, sid, "42[\"message-back\""), R"(42["message-back",{"k":[1,2]}])");
  EXPECT_EQ(PollFor(port_, sid, "43"), R"(4317["é"])");
  // The server pings every 300 ms; answered pings keep the session alive.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(PollFor(port_, sid, "2"), "2");
    EXPECT_EQ(Http(port_, bhttp::verb::post, Q("&sid=" + sid), "3").body, "ok");
  }
  EXPECT_EQ(Http(port_, bhttp::verb::post, Q("&sid=" + sid), "42[\"message\",2]").body, "ok");
  EXPECT_EQ(PollFor(port_, sid, "42"), R"(42["message-back",2])");
}

TEST_F(EchoServer, SecondWaitingGetEndsTheSession) {
  const std::string sid = Open(port_);
  Http(port_, bhttp::verb::post, Q("&sid=" + sid), "40");
  PollFor(port_, sid, "42[\"auth\"");
  auto first = std::async(std::launch::async, [&] { return Http(port_, bhttp::verb::get, Q("&sid=" + sid)); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  auto second = Http(port_, bhttp::verb::get, Q("&sid=" + sid));
  EXPECT_EQ(second.status, 400);
  EXPECT_EQ(first.get().body, "1");  // the waiting GET gets the close packet
  EXPECT_EQ(Http(port_, bhttp::verb::get, Q("&sid=" + sid)).status, 400);
}

TEST_F(EchoServer, UpgradeByProbeThenPollingIdRefused) {
  const std::string sid = Open(port_);
  Http(port_, bhttp::verb::post, Q("&sid=" + sid), "40");
  PollFor(port_, sid, "42[\"auth\"");
  auto waiting = std::async(std::launch::async, [&] { return Http(port_, bhttp::verb::get, Q("&sid=" + sid)); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));

  Ws ws(port_, "&sid=" + sid);
  ws.Send("2probe");
  EXPECT_EQ(ws.Next(false), "3probe");
  const HttpReply w = waiting.get();
  // The waiting GET is released with a noop (maybe after a ping that was due).
  EXPECT_EQ(Packets(w.body).back(), "6") << w.body;
  ws.Send("5");
  ws.Send(R"(42["message","over ws"])");
  EXPECT_EQ(ws.Next(), R"(42["message-back","over ws"])");
  // Binary over the WebSocket: text part, then the raw attachment.
  ws.Send(R"(451-["message",{"_placeholder":true,"num":0}])");
  ws.SendBinary(std::string("\x00\xff", 2));
  EXPECT_EQ(ws.Next(), R"(451-["message-back",{"_placeholder":true,"num":0}])");
  beast::flat_buffer buf;
  ws.Stream().read(buf);
  EXPECT_FALSE(ws.Stream().got_text());
  EXPECT_EQ(beast::buffers_to_string(buf.data()), std::string("\x00\xff", 2));

  EXPECT_EQ(Http(port_, bhttp::verb::get, Q("&sid=" + sid)).status, 400);
  EXPECT_EQ(Http(port_, bhttp::verb::post, Q("&sid=" + sid), "42[\"message\",1]").status, 400);
  // A second WebSocket for the upgraded session completes its handshake and is
  // closed at once; the first one carries on.
  Ws second(port_, "&sid=" + sid);
  EXPECT_EQ(second.Next(), "<closed>");
  ws.Send(R"(42["message","still upgraded"])");
  EXPECT_EQ(ws.Next(), R"(42["message-back","still upgraded"])");
}

TEST_F(EchoServer, SecondWebSocketDuringTheProbeIsClosedAfterItsHandshake) {
  const std::string sid = Open(port_);
  Ws probe(port_, "&sid=" + sid);
  Ws second(port_, "&sid=" + sid);
  EXPECT_EQ(second.Next(), "<closed>");
  probe.Send("2probe");
  EXPECT_EQ(probe.Next(false), "3probe");
  probe.Send("5");
  probe.Send("40");
  EXPECT_EQ(probe.Next().substr(0, 3), "40{");
}

TEST_F(EchoServer, ClosePacketOnAPostReleasesTheWaitingGetWithANoop) {
  const std::string sid = Open(port_);
  Http(port_, bhttp::verb::post, Q("&sid=" + sid), "40");
  PollFor(port_, sid, "42[\"auth\"");
  auto waiting = std::async(std::launch::async, [&] { return Http(port_, bhttp::verb::get, Q("&sid=" + sid)); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(Http(port_, bhttp::verb::post, Q("&sid=" + sid), "1").body, "ok");
  const HttpReply w = waiting.get();
  EXPECT_EQ(w.status, 200);
  EXPECT_EQ(w.body, "6");
  EXPECT_EQ(Http(port_, bhttp::verb::get, Q("&sid=" + sid)).status, 400);
  EXPECT_EQ(Http(port_, bhttp::verb::post, Q("&sid=" + sid), "40").status, 400);
}

TEST_F(EchoServer, ConnectTimeoutSendsTheClosePacketOverPolling) {
  const std::string sid = Open(port_);
  // No CONNECT: within about a second the waiting GET receives the close packet.
  std::string got;
  for (int i = 0; i < 10 && got.find('1') == std::string::npos; ++i) {
    auto r = Http(port_, bhttp::verb::get, Q("&sid=" + sid));
    for (const auto& p : Packets(r.body)) {
      if (p == "2") Http(port_, bhttp::verb::post, Q("&sid=" + sid), "3");
      if (p == "1") got = p;
    }
  }
  EXPECT_EQ(got, "1");
  EXPECT_EQ(Http(port_, bhttp::verb::get, Q("&sid=" + sid)).status, 400);
}

TEST_F(EchoServer, DirectWebSocketSessionAndForcedClose) {
  Ws ws(port_, "");
  const std::string open = ws.Next();
  ASSERT_EQ(open[0], '0');
  EXPECT_EQ(Json::parse(open.substr(1))["upgrades"], Json::array());
  ws.Send("40/custom,{\"token\":\"t\"}");
  EXPECT_EQ(ws.Next().substr(0, 10), "40/custom,");
  EXPECT_EQ(ws.Next(), R"(42/custom,["auth",{"token":"t"}])");
  ws.Send("40/nowhere,");
  EXPECT_EQ(ws.Next(), R"(44/nowhere,{"message":"Invalid namespace"})");
  ws.Send("40[1,2]");  // not a handshake object
  EXPECT_EQ(ws.Next(), R"(44{"message":"Invalid handshake"})");
  ws.Send(R"(42/custom,["close-me"])");
  EXPECT_EQ(ws.Next(), "41/custom,");
  EXPECT_EQ(ws.Next(), "1");
  EXPECT_EQ(ws.Next(), "<closed>");
}

TEST_F(EchoServer, ClientThatStopsAnsweringPingsIsDropped) {
  Ws ws(port_, "");
  ws.Next();
  ws.Send("40");
  ws.Next();
  // Do not answer: after pingInterval + pingTimeout the server closes.
  std::string last;
  for (int i = 0; i < 10 && last != "<closed>"; ++i) last = ws.Next(false);
  EXPECT_EQ(last, "<closed>");
}

TEST_F(EchoServer, BadInputClosesOnlyThatConnectionWithOneLogLine) {
  LogLines log;
  const std::string big = "42[\"message\",\"" + std::string(1000001, 'x') + "\"]";
  const std::pair<std::string, std::string> cases[] = {
      {"42[\"message\"", "malformed"},        // truncated JSON
      {"9", "malformed"},                     // unknown Engine.IO type
      {"48[]", "malformed"},                  // unknown Socket.IO type
      {"42[\"connect\"]", "malformed"},       // reserved event name
      {"2", "heartbeat"},                     // a client must not ping
      {big, "too big"},                       // above maxPayload
      {"42/custom,[\"message\"]", "before its CONNECT"},
  };
  Ws bystander(port_, "");
  bystander.Next();
  bystander.Send("40");
  bystander.Next();
  bystander.Next();
  for (const auto& [input, reason] : cases) {
    Ws ws(port_, "");
    ws.Next();
    ws.Send("40");
    ws.Next();
    ws.Next();
    log.Take();
    ws.Send(input);
    EXPECT_EQ(ws.Next(), "<closed>") << input.substr(0, 40);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    auto lines = log.Take();
    ASSERT_EQ(lines.size(), 1u) << input.substr(0, 40);
    EXPECT_NE(lines[0].find(reason), std::string::npos) << lines[0];
    // Everyone else is still served.
    bystander.Send(R"(42["message","still here"])");
    EXPECT_EQ(bystander.Next(), R"(42["message-back","still here"])");
  }
  // Polling: a POST above maxPayload answers 413 and ends that session.
  const std::string sid = Open(port_);
  EXPECT_EQ(Http(port_, bhttp::verb::post, Q("&sid=" + sid), big).status, 413);
  EXPECT_EQ(Http(port_, bhttp::verb::get, Q("&sid=" + sid)).status, 400);
}

TEST(SocketIoServerApi, NamespaceRoomsExceptAndDisconnectHandlers) {
  // Declared before the server: its handlers use them until it is gone.
  std::promise<std::string> gone;
  bool reported = false;  // only touched on the server strand
  net::socketio::ServerOptions o;
  o.address = "127.0.0.1";
  net::socketio::Server server(o);
  auto& ns = server.Of("/game");
  ns.SetAuthorizer([](const Json& auth, const std::string&) -> std::optional<std::string> {
    if (auth.value("key", "") != "k") return "Not authorized";
    return std::nullopt;
  });
  ns.OnConnection([&ns, &gone, &reported](const net::socketio::SocketPtr& s) {
    s->On("join", [](const net::socketio::SocketPtr& self, const Json& args, const net::socketio::Ack& ack) {
      self->Join(args[0].get<std::string>());
      ack(Json::array({self->Id()}));
    });
    // Everyone in room "r" except the named socket, sent by the namespace.
    s->On("shout", [&ns](const net::socketio::SocketPtr&, const Json& args, const net::socketio::Ack&) {
      ns.To("r").Except(args[0].get<std::string>()).Emit("shouted", args[1]);
    });
    s->OnDisconnect([&gone, &reported](const net::socketio::SocketPtr&, const std::string& reason) {
      if (!reported) {
        reported = true;
        gone.set_value(reason);
      }
    });
  });
  ASSERT_TRUE(server.Start());
  const auto port = server.Port();

  auto join = [&](Ws& ws) {
    ws.Next();
    ws.Send(R"(40/game,{"key":"k"})");
    ws.Next();
    ws.Send(R"(42/game,1["join","r"])");
    const std::string ack = ws.Next();  // 43/game,1["<id>"]
    return Json::parse(ack.substr(ack.find('[')))[0].get<std::string>();
  };
  Ws refused(port, "");
  refused.Next();
  refused.Send(R"(40/game,{"key":"wrong"})");
  EXPECT_EQ(refused.Next(), R"(44/game,{"message":"Not authorized"})");

  Ws a(port, ""), b(port, ""), c(port, "");
  const std::string ida = join(a);
  join(b);
  const std::string idc = join(c);
  a.Send(R"(42/game,["shout",")" + idc + R"(",{"n":1}])");
  EXPECT_EQ(a.Next(), R"(42/game,["shouted",{"n":1}])");
  EXPECT_EQ(b.Next(), R"(42/game,["shouted",{"n":1}])");
  // c was excluded: the next thing it sees is the one after.
  c.Send(R"(42/game,["shout",")" + ida + R"(",2])");
  EXPECT_EQ(c.Next(), R"(42/game,["shouted",2])");
  EXPECT_EQ(b.Next(), R"(42/game,["shouted",2])");
  a.Send("41/game,");
  EXPECT_EQ(gone.get_future().get(), "client namespace disconnect");
}

TEST(SocketIoServerApi, PollingOnlyServerOffersAndAcceptsNoUpgrade) {
  net::socketio::ServerOptions o;
  o.address = "127.0.0.1";
  o.allowUpgrades = false;
  net::socketio::Server server(o);
  server.Root();
  ASSERT_TRUE(server.Start());
  auto open = Http(server.Port(), bhttp::verb::get, Q());
  auto handshake = Json::parse(open.body.substr(1));
  EXPECT_EQ(handshake["upgrades"], Json::array());
  EXPECT_THROW(Ws(server.Port(), "&sid=" + handshake["sid"].get<std::string>()), boost::system::system_error);
  EXPECT_EQ(Http(server.Port(), bhttp::verb::post, Q("&sid=" + handshake["sid"].get<std::string>()), "40").body, "ok");
}

namespace {

// Pongs are owed to the peer like any other frame: one that pings and never reads
// is dropped once its send queue is full, with one log line, and nobody else notices.
TEST(SocketIoServerLimits, PeerThatPingsAndNeverReadsIsDroppedWithOneLogLine) {
  LogLines log;
  net::socketio::ServerOptions o;
  o.address = "127.0.0.1";
  o.threads = 2;
  net::socketio::Server server(o);
  server.Root().OnConnection([](const net::socketio::SocketPtr& s) {
    s->On("message", [](const net::socketio::SocketPtr& self, const Json& args, const net::socketio::Ack&) {
      self->EmitArgs("message-back", args);
    });
  });
  ASSERT_TRUE(server.Start());
  auto bystander = JoinRoot(server.Port());
  auto flooder = JoinRoot(server.Port());
  ASSERT_TRUE(bystander && flooder);
  const websocket::ping_data payload(std::string(125, 'p'));
  beast::error_code ec;
  std::size_t sent = 0;
  for (; sent < 2'000'000 && !ec; ++sent) flooder->Stream().ping(payload, ec);
  EXPECT_TRUE(ec) << "still accepted after " << sent << " pings";
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto lines = log.Take();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("too slow"), std::string::npos) << lines[0];
  bystander->Send(R"(42["message","still here"])");
  EXPECT_EQ(bystander->Next(), R"(42["message-back","still here"])");
}

}  // namespace

namespace {

// One address holds at most maxConnectionsPerAddress Engine.IO connections, polling
// or WebSocket; more handshakes are refused with 403, one that ends frees its place.
TEST(SocketIoServerLimits, ConnectionsPerAddressAreCapped) {
  LogLines log;
  net::socketio::ServerOptions o;
  o.address = "127.0.0.1";
  o.maxConnectionsPerAddress = 2;
  net::socketio::Server server(o);
  server.Root();
  ASSERT_TRUE(server.Start());
  const auto port = server.Port();
  auto ws = JoinRoot(port);
  ASSERT_TRUE(ws);
  const std::string sid = Open(port);
  auto refused = Http(port, bhttp::verb::get, Q());
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(Json::parse(refused.body, nullptr, false).value("code", -1), 4) << refused.body;
  EXPECT_THROW(Ws(port, ""), boost::system::system_error);
  // Requests of the open sessions go on, the upgrade of the polling one included.
  EXPECT_EQ(Http(port, bhttp::verb::post, Q("&sid=" + sid), "40").body, "ok");
  Ws upgrade(port, "&sid=" + sid);
  upgrade.Send("2probe");
  EXPECT_EQ(upgrade.Next(false), "3probe");
  bool logged = false;
  for (const auto& l : log.Take()) logged |= l.find("refused a handshake from 127.0.0.1") != std::string::npos;
  EXPECT_TRUE(logged);
  ws->Send("1");  // the WebSocket session ends: its place comes back
  EXPECT_EQ(ws->Next(), "<closed>");
  bool again = false;
  for (int i = 0; i < 200 && !again; ++i) {
    again = Http(port, bhttp::verb::get, Q()).status == 200;
    if (!again) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(again);
}

}  // namespace
