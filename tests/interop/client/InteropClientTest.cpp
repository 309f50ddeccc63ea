// Our Socket.IO client against the official Node server (socket.io 4.8).
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/socketio/Client.h"
#include "tests/interop/client/ClientHarness.h"
#include "tests/interop/client/NodePeer.h"

namespace {

using net::socketio::Client;
using net::socketio::ClientOptions;
using net::socketio::Error;
using net::socketio::ErrorCode;
using net::socketio::Event;
using net::socketio::Value;
using namespace std::chrono_literals;
using skarv::test::MainQueue;
using skarv::test::Probe;

// Each test starts its own Node peer process, builds a client that talks to it over real sockets,
// and checks what the client reports. Callbacks go through the executor into q and run on the test
// thread only while a WaitFor or Settle call drains it, so a test has to drain before it reads the
// probe. The probe is declared before the client in each test, and q belongs to the fixture, so
// both outlive the client whose handlers point at them.
class InteropClient : public ::testing::Test {
 protected:
  // Skipping here keeps the test body from running, so a machine without Node or the installed
  // packages shows a reason instead of a failure.
  void SetUp() override {
    std::string why;
    if (!skarv::test::NodePeer::Available(&why)) GTEST_SKIP() << why;
  }
  std::unique_ptr<skarv::test::NodePeer> StartServer(std::vector<std::string> args = {}) {
    auto s = std::make_unique<skarv::test::NodePeer>(skarv::test::NodePeer::ScriptPath("peer-server.js"), std::move(args));
    // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
    // returns a value. The peer is handed back even when its port is 0, and the test then fails in
    // its own waits.
    EXPECT_GT(s->Start(), 0) << "peer server did not start";
    return s;
  }
  ClientOptions Options() {
    ClientOptions o;
    // The executor keeps a pointer to q, so a client made from these options must not outlive the
    // fixture.
    o.executor = q.Executor();
    o.reconnectionDelay = 100ms;  // keeps reconnect tests short; the schedule's shape is unit-tested
    o.reconnectionDelayMax = 400ms;
    return o;
  }
  MainQueue q;
};

TEST_F(InteropClient, ConnectsByPollingUpgradesAndSendsWhatWasEmittedBeforeTheConnect) {
  auto server = StartServer();
  Probe probe;
  Client c(server->Url(), Options());
  probe.Attach(c, {"echo-back", "you"});
  // Before the namespace is confirmed: the plain emit waits, the volatile one is dropped.
  c.Emit("echo", {{"n", "buffered"}});
  c.EmitVolatile("echo", {{"n", "volatile"}});
  ASSERT_TRUE(q.WaitFor([&] { return probe.connects == 1; })) << ::testing::PrintToString(probe.log);
  EXPECT_TRUE(c.IsOpen());
  EXPECT_FALSE(c.Id().empty());
  // The connection is confirmed before the upgrade has finished, so the test waits for the switch;
  // otherwise whoami could still be answered with "polling".
  ASSERT_TRUE(q.WaitFor([&] { return c.Transport() == "websocket"; }));
  c.Emit("whoami", Value::object());
  c.EmitVolatile("echo", {{"n", "after"}});
  // Two echoes, not three: had the early volatile emit been delivered, its echo would sit between
  // the others and "after" would not be at index 1.
  ASSERT_TRUE(q.WaitFor([&] { return probe.Count("you") == 1 && probe.Count("echo-back") == 2; }));
  EXPECT_EQ(probe.Named("you")[0].Arg()["transport"], "websocket");
  EXPECT_EQ(probe.Named("echo-back")[0].Arg()["n"], "buffered");
  EXPECT_EQ(probe.Named("echo-back")[1].Arg()["n"], "after");
  EXPECT_FALSE(q.offThread);

  c.Close();
  // Close() is reported through the queue like the rest, so the log shows it only after draining.
  ASSERT_TRUE(q.WaitFor([&] { return probe.Logged("disconnect:"); }));
  EXPECT_EQ(probe.log.back(), "disconnect:io client disconnect");
  EXPECT_FALSE(c.IsOpen());
  // As long as the largest reconnection delay set in Options(), so a wrongly scheduled attempt
  // would have had time to begin.
  q.Settle(400ms);
  EXPECT_EQ(probe.connects, 1);  // no reconnection after a client-side close
}

TEST_F(InteropClient, SeveralHandlersPerEventRunInOrderAndCanBeRemoved) {
  auto server = StartServer();
  Probe probe;
  Client c(server->Url(), Options());
  probe.Attach(c, {});
  std::vector<std::string> order;
  c.On("echo-back", [&](const Event& e) { order.push_back("first:" + e.Arg()["n"].get<std::string>()); });
  // On() returns a handle for this one registration; Off(second) below removes it and leaves the
  // first handler in place.
  const auto second = c.On("echo-back", [&](const Event& e) { order.push_back("second:" + e.Arg()["n"].get<std::string>()); });
  c.Emit("echo", {{"n", "a"}});
  ASSERT_TRUE(q.WaitFor([&] { return order.size() == 2; }));
  c.Off(second);
  c.Emit("echo", {{"n", "b"}});
  ASSERT_TRUE(q.WaitFor([&] { return order.size() == 3; }));
  // Off() with a name drops the handlers still registered for that event, here the first one.
  c.Off("echo-back");
  c.Emit("echo", {{"n", "c"}});
  // A fence for the silent "c": its echo would come back before the answer to whoami, so a handler
  // that was still registered would put "first:c" ahead of "you" and break the final comparison.
  c.Emit("whoami", Value::object());
  c.On("you", [&](const Event&) { order.push_back("you"); });
  ASSERT_TRUE(q.WaitFor([&] { return order.size() == 4; }));
  EXPECT_EQ(order, (std::vector<std::string>{"first:a", "second:a", "first:b", "you"}));
}

TEST_F(InteropClient, EventsBothWaysKeepNestedJsonUnicodeAndLargePayloads) {
  std::string large(600 * 1024, 'x');
  // Puts a changing letter at each 97th byte, so a lost or swapped piece of the text shows up in
  // the comparison. Index 0 gets 'a', 97 gets 't' (97 % 26 = 19) and 194 gets 'm' (194 % 26 = 12).
  for (size_t i = 0; i < large.size(); i += 97) large[i] = static_cast<char>('a' + i % 26);
  // 9007199254740991 is 2^53 - 1, the end of the range where a JavaScript number holds each
  // integer exactly, and the fractions are exact in binary, so plain equality works after the
  // round trip.
  const Value payloads[] = {
      Value::parse(R"({"a":{"b":[1,2.5,{"c":[true,false,null]}],"d":""},"e":-0.125,"big":9007199254740991})"),
      Value{{"text", "Grüße, 日本語, emoji 😀, quotes \" and \\ and \n newline, \u0001 control"}},
      Value{{"blob", large}},
      Value::array({1, "two", Value::object()}),
  };
  for (const bool pollingOnly : {false, true}) {
    SCOPED_TRACE(pollingOnly ? "polling only" : "websocket");
    auto server = StartServer(pollingOnly ? std::vector<std::string>{"--polling-only"} : std::vector<std::string>{});
    Probe probe;
    Client c(server->Url(), Options());
    probe.Attach(c, {"echo-back"});
    ASSERT_TRUE(q.WaitFor([&] { return probe.connects == 1; }));
    if (!pollingOnly) {
      // Without this wait the payloads could leave by polling and the websocket round would prove
      // nothing about websocket frames.
      ASSERT_TRUE(q.WaitFor([&] { return c.Transport() == "websocket"; }));
    }
    for (const Value& p : payloads) c.Emit("echo", p);
    c.EmitArgs("echo", Value::array({"several", 2, Value{{"three", 3}}}));
    // Four payloads plus the one EmitArgs call make five echoes.
    ASSERT_TRUE(q.WaitFor([&] { return probe.Count("echo-back") == std::size(payloads) + 1; }));
    auto got = probe.Named("echo-back");
    for (size_t i = 0; i < std::size(payloads); ++i) {
      // Emit sends its value as one argument even when that value is an array, as the last payload
      // is. EmitArgs spreads the array instead, which is why its echo is compared with the whole
      // args below.
      ASSERT_EQ(got[i].args.size(), 1u);
      EXPECT_EQ(got[i].Arg(), payloads[i]) << "payload " << i;
    }
    EXPECT_EQ(got.back().args, Value::array({"several", 2, Value{{"three", 3}}}));
    EXPECT_EQ(c.Transport(), pollingOnly ? "polling" : "websocket");
  }
}

// The official server passes on what JavaScript holds: lone surrogates arrive as
// escapes, read as U+FFFD, and the connection stays up.
TEST_F(InteropClient, LoneSurrogatesFromTheServerReadAsTheReplacementCharacter) {
  auto server = StartServer();
  Probe probe;
  Client c(server->Url(), Options());
  probe.Attach(c, {"lone-back", "echo-back"});
  ASSERT_TRUE(q.WaitFor([&] { return probe.connects == 1; }));
  c.Emit("lone", Value::object());
  c.Emit("echo", "after");
  // The echo was emitted after "lone", so once it is back the earlier answer must have been
  // handled too, and the count below needs no wait of its own.
  ASSERT_TRUE(q.WaitFor([&] { return probe.Count("echo-back") == 1; }));
  ASSERT_EQ(probe.Count("lone-back"), 1u);
  // EF BF BD is U+FFFD in UTF-8, and F0 9F 98 80 is one character made from a valid surrogate
  // pair, which must not be replaced. The literal is split before "b" because b is a hex digit and
  // would otherwise be read as part of the \xBD escape.
  EXPECT_EQ(probe.Named("lone-back")[0].args,
            Value::array({"a\xEF\xBF\xBD" "b", Value{{"k", "\xEF\xBF\xBD"}, {"pair", "\xF0\x9F\x98\x80"}}}));
  EXPECT_EQ(probe.connects, 1);
  EXPECT_TRUE(c.IsOpen());
}

TEST_F(InteropClient, AcknowledgementsBothWays) {
  auto server = StartServer();
  Probe probe;
  Client c(server->Url(), Options());
  probe.Attach(c, {"server-got"});
  std::vector<Value> acks;
  c.On("server-ask", [&](const Event& e) {
    EXPECT_TRUE(e.WantsAck());
    // The array holds the arguments of the reply, so the server's callback receives two: "reply"
    // and the value it asked with.
    e.Ack(Value::array({"reply", e.Arg()}));
    e.Ack(Value::array({"second ack is ignored"}));
  });
  // Asked before the connect: the ack id travels with the buffered packet.
  c.EmitWithAck("ack-me", {{"k", 1}}, [&](const Value& args) { acks.push_back(args); });
  ASSERT_TRUE(q.WaitFor([&] { return probe.connects == 1 && acks.size() == 1; }));
  EXPECT_EQ(acks[0], Value::array({Value{{"k", 1}}}));
  c.EmitArgs("ack-me", Value::array({"x", Value::array({1, 2})}), [&](const Value& args) { acks.push_back(args); });
  c.Emit("ask-me", {{"q", "ü"}});
  ASSERT_TRUE(q.WaitFor([&] { return acks.size() == 2 && probe.Count("server-got") == 1; }));
  EXPECT_EQ(acks[1], Value::array({"x", Value::array({1, 2})}));
  EXPECT_EQ(probe.Named("server-got")[0].args, Value::array({"reply", Value{{"q", "ü"}}}));
  // Leaves time for a second reply to reach the server and be reported back; the count has to stay
  // at 1.
  q.Settle(200ms);
  EXPECT_EQ(probe.Count("server-got"), 1u);
}

TEST_F(InteropClient, BinaryAttachmentsBothWays) {
  for (const bool pollingOnly : {false, true}) {
    SCOPED_TRACE(pollingOnly ? "polling only" : "websocket");
    auto server = StartServer(pollingOnly ? std::vector<std::string>{"--polling-only"} : std::vector<std::string>{});
    Probe probe;
    Client c(server->Url(), Options());
    probe.Attach(c, {"bin-back", "bin-info"});
    ASSERT_TRUE(q.WaitFor([&] { return probe.connects == 1; }));
    std::vector<std::uint8_t> bytes(3000);
    // Since 7 and 256 share no factor, the low byte of i * 7 takes all 256 values before
    // repeating, so 3000 bytes cover each byte value. For example, i = 37 gives 259, stored as 3.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
    const Value blob = Value::binary(bytes);
    // 0x1e is also the separator between packets in a polling payload, so it has to survive there
    // as data. The blob sits inside an object to show that nested binary is found and put back in
    // place.
    const Value nested = {{"file", Value::binary({0x00, 0xff, 0x1e})}, {"name", "a.bin"}};
    c.EmitArgs("bin", Value::array({blob, "text", nested}));
    std::vector<Value> acks;
    c.EmitArgs("ack-me", Value::array({Value::binary({1, 2, 3})}), [&](const Value& a) { acks.push_back(a); });
    ASSERT_TRUE(q.WaitFor([&] { return probe.Count("bin-back") == 1 && probe.Count("bin-info") == 1 && acks.size() == 1; }));
    const Event back = probe.Named("bin-back")[0];
    ASSERT_EQ(back.args.size(), 3u);
    EXPECT_EQ(back.args[0], blob);
    EXPECT_EQ(back.args[1], "text");
    EXPECT_EQ(back.args[2], nested);
    // One number per argument sent: 3000 is the size of the blob, while the text and the object
    // are expected as -1.
    EXPECT_EQ(probe.Named("bin-info")[0].Arg(), Value::array({3000, -1, -1}));
    EXPECT_EQ(acks[0], Value::array({Value::binary({1, 2, 3})}));
  }
}

TEST_F(InteropClient, NamespaceWithAuthAndItsRefusal) {
  auto server = StartServer();
  {
    Probe probe;
    ClientOptions o = Options();
    o.auth = {{"token", "good"}, {"who", "ü"}};
    // Here the namespace comes from the path of the URL; the second half sets it through the nsp
    // option instead.
    Client c(server->Url("/custom"), o);
    probe.Attach(c, {"auth", "echo-back"});
    ASSERT_TRUE(q.WaitFor([&] { return probe.Count("auth") == 1; })) << ::testing::PrintToString(probe.log);
    EXPECT_EQ(probe.Named("auth")[0].Arg(), o.auth);
    c.Emit("echo", {{"on", "custom"}});
    ASSERT_TRUE(q.WaitFor([&] { return probe.Count("echo-back") == 1; }));
  }
  {
    Probe probe;
    ClientOptions o = Options();
    o.nsp = "/custom";
    o.auth = {{"token", "bad"}};
    Client c(server->Url(), o);
    probe.Attach(c, {});
    ASSERT_TRUE(q.WaitFor([&] { return !probe.errors.empty(); }));
    EXPECT_EQ(probe.errors[0].code, ErrorCode::ConnectError);
    EXPECT_EQ(probe.errors[0].message, "bad token");
    EXPECT_EQ(probe.errors[0].data, Value({{"reason", "auth"}}));
    // Longer than the 400 ms delay cap, so a retry after the refusal would show up as a second
    // error.
    q.Settle(500ms);
    EXPECT_EQ(probe.errors.size(), 1u) << "no reconnection after CONNECT_ERROR";
    EXPECT_EQ(probe.connects, 0);
    EXPECT_FALSE(c.IsOpen());
  }
}

TEST_F(InteropClient, ServerSideDisconnectEndsWithoutReconnecting) {
  auto server = StartServer();
  Probe probe;
  Client c(server->Url(), Options());
  probe.Attach(c, {});
  ASSERT_TRUE(q.WaitFor([&] { return probe.connects == 1; }));
  c.Emit("kick", Value::object());
  ASSERT_TRUE(q.WaitFor([&] { return probe.Logged("disconnect:"); }));
  EXPECT_EQ(probe.log.back(), "disconnect:io server disconnect");
  // A kick by the server is final, unlike a lost connection; 500 ms would be enough for a
  // reconnect with these delays.
  q.Settle(500ms);
  EXPECT_EQ(probe.connects, 1);
  EXPECT_FALSE(c.IsOpen());
}

// A silent server: our client must notice the missing pings and connect again.
TEST_F(InteropClient, MissingPingsCountAsALostConnection) {
  struct Case {
    const char* what;
    std::function<void(Client&)> silence;
    const char* reason;  // nullptr: the server may notice first and close
  };
  const Case cases[] = {
      {"server stops sending", [](Client& c) { c.Emit("freeze", Value::object()); }, "disconnect:ping timeout"},
      {"client loses every packet", [](Client& c) { c.SetFaults({0ms, 1.0, 0.0}); }, nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Short heartbeat values: silence counts as a loss after about 200 + 200 = 400 ms, which keeps
    // both cases quick.
    auto server = StartServer({"--ping-interval", "200", "--ping-timeout", "200"});
    Probe probe;
    Client c(server->Url(), Options());
    probe.Attach(c, {"you"});
    // Has to take the place of the handler set by Attach, so it repeats the counting and logging.
    // If both ran, a single connection would count as two and the wait for connects == 2 would be
    // wrong.
    c.OnConnect([&] {
      ++probe.connects;
      probe.log.push_back("connect");
      c.Emit("whoami", Value::object());  // identity re-established on every connect
    });
    ASSERT_TRUE(q.WaitFor([&] { return probe.Count("you") == 1; }));
    k.silence(c);
    ASSERT_TRUE(q.WaitFor([&] { return probe.Logged("disconnect:"); })) << ::testing::PrintToString(probe.log);
    if (k.reason) {
      // log[0] is the first "connect", so index 1 is the first thing reported after the silence
      // began.
      EXPECT_EQ(probe.log[1], k.reason);
    }
    // Clears the faults before waiting, since a client that still lost each packet could not
    // complete a new handshake.
    c.SetFaults({});
    ASSERT_TRUE(q.WaitFor([&] { return probe.connects == 2 && probe.Count("you") == 2; }))
        << ::testing::PrintToString(probe.log);
    // The same server process has stayed up, so its count includes the lost connection and the new
    // one.
    EXPECT_EQ(probe.Named("you")[1].Arg()["count"], 2);
  }
}

TEST_F(InteropClient, FaultSwitchesLoseOrDelayTrafficInOrder) {
  auto server = StartServer();
  Probe probe;
  Client c(server->Url(), Options());
  probe.Attach(c, {"echo-back"});
  ASSERT_TRUE(q.WaitFor([&] { return probe.connects == 1; }));
  // With a loss rate of 1.0 the five emits must vanish rather than arrive late: exactly ten echoes
  // are awaited and the first must carry n = 0.
  c.SetFaults({0ms, 0.0, 1.0});
  for (int i = 0; i < 5; ++i) c.Emit("echo", {{"n", "lost"}});
  c.SetFaults({30ms, 0.0, 0.0});
  for (int i = 0; i < 10; ++i) c.Emit("echo", {{"n", i}});
  ASSERT_TRUE(q.WaitFor([&] { return probe.Count("echo-back") == 10; }));
  for (int i = 0; i < 10; ++i) EXPECT_EQ(probe.events[static_cast<size_t>(i)].Arg()["n"], i);
  EXPECT_TRUE(c.IsOpen());
}

TEST_F(InteropClient, HeartbeatIsCheckedAgainstTheClock) {
  // A long ping cycle, but the clock jumps past it (as after a suspended process).
  auto server = StartServer();
  // Atomic because the client may read the clock from a thread other than the one that moves it,
  // and declared before the client because the clock lambda refers to it.
  std::atomic<std::int64_t> now{1'000'000};
  ClientOptions o = Options();
  o.clock = [&] { return now.load(); };
  Probe probe;
  Client c(server->Url(), o);
  probe.Attach(c, {});
  ASSERT_TRUE(q.WaitFor([&] { return probe.connects == 1; }));
  // Ping interval plus ping timeout plus 1 ms: the clock goes from 1,000,000 to 1,045,001, just
  // past the deadline. It then stands still, so the second connection doesn't time out in turn.
  now += 25000 + 20000 + 1;
  ASSERT_TRUE(q.WaitFor([&] { return probe.Logged("disconnect:"); }));
  EXPECT_EQ(probe.log[1], "disconnect:ping timeout");
  ASSERT_TRUE(q.WaitFor([&] { return probe.connects == 2; }));
}

TEST_F(InteropClient, ServerRestartReconnectsWithBackoffAndRerunsTheConnectHandler) {
  auto server = StartServer();
  // Kept so the second server can listen where the client will look; the client was given its URL
  // once and retries that address.
  const int port = server->Port();
  Probe probe;
  Client c(server->Url(), Options());
  probe.Attach(c, {"you"});
  c.OnConnect([&] {
    ++probe.connects;
    probe.log.push_back("connect");
    c.Emit("whoami", Value::object());
  });
  ASSERT_TRUE(q.WaitFor([&] { return probe.Count("you") == 1; }));
  // Kills the process outright and reaps it, so the client gets no goodbye from Socket.IO and must
  // treat this as a lost connection.
  server->Stop();
  ASSERT_TRUE(q.WaitFor([&] { return probe.Logged("disconnect:"); }));
  EXPECT_FALSE(c.IsOpen());
  // While the server is away the attempts fail and are reported, then it returns.
  ASSERT_TRUE(q.WaitFor([&] { return probe.errors.size() >= 2; })) << ::testing::PrintToString(probe.log);
  for (const Error& e : probe.errors) EXPECT_EQ(e.code, ErrorCode::ConnectFailed);
  skarv::test::NodePeer again(skarv::test::NodePeer::ScriptPath("peer-server.js"), {});
  // Start() returns 0 on failure, so the comparison also catches a peer that could not take the
  // old port.
  ASSERT_EQ(again.Start(port), port);
  ASSERT_TRUE(q.WaitFor([&] { return probe.connects == 2 && probe.Count("you") == 2; }))
      << ::testing::PrintToString(probe.log);
  EXPECT_EQ(probe.Named("you")[1].Arg()["count"], 1);  // a fresh server saw one connection: ours, again
  EXPECT_TRUE(c.IsOpen());
}

TEST_F(InteropClient, DestroyingTheClientRunsNoMoreHandlers) {
  auto server = StartServer();
  Probe probe;
  {
    Client c(server->Url(), Options());
    probe.Attach(c, {"echo-back"});
    ASSERT_TRUE(q.WaitFor([&] { return probe.connects == 1; }));
    // Nothing drains between this emit and the end of the block, so the echo handler could only
    // run from the Settle below, after the client is gone.
    c.Emit("echo", 1);
    std::this_thread::sleep_for(100ms);  // the answer is likely queued, not yet drained
  }
  const size_t before = probe.log.size();
  // Runs whatever the client left in the queue; those entries must do nothing now that it is
  // destroyed.
  q.Settle(200ms);
  EXPECT_EQ(probe.log.size(), before);
  EXPECT_EQ(probe.Count("echo-back"), 0u);
}

}  // namespace
