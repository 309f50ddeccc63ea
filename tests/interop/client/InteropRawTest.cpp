// Our client's wire behaviour, checked by a bare protocol server that records
// every rule the client breaks (raw-server.js).
#include <gtest/gtest.h>

#include "tests/interop/client/ClientHarness.h"
#include "tests/interop/client/NodePeer.h"

namespace {

using namespace std::chrono_literals;
using net::socketio::Client;
using net::socketio::ClientOptions;
using net::socketio::ErrorCode;
using net::socketio::Value;
using skarv::test::MainQueue;
using skarv::test::NodePeer;
using skarv::test::Probe;

// Checks the packets the client puts on the wire, using a server that keeps a list of broken rules
// instead of a full Socket.IO peer. A test starts the server with switches for the behaviour it
// wants, drives a client through q as the other interop tests do, and then calls Report() to fetch
// the server's record as an ordinary event. Report() works only on an open connection and with a
// probe attached to "report". An empty "violations" array is the main result, and the counters
// beside it show that the traffic really took place.
class RawServer : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!NodePeer::Available(&why)) GTEST_SKIP() << why;
  }
  std::unique_ptr<NodePeer> Start(std::vector<std::string> args) {
    auto s = std::make_unique<NodePeer>(NodePeer::ScriptPath("raw-server.js"), std::move(args));
    EXPECT_GT(s->Start(), 0) << "raw server did not start";
    return s;
  }
  ClientOptions Options() {
    ClientOptions o;
    o.executor = q.Executor();
    o.reconnectionDelay = 100ms;
    o.reconnectionDelayMax = 400ms;
    return o;
  }
  // Asks the server for its record of the session(s).
  Value Report(Client& c, Probe& probe) {
    // Waits for a report newer than those already recorded, so a repeated call can't return an old
    // one. On a timeout the result is a default Value, which avoids calling back() on an empty
    // vector.
    const size_t before = probe.Count("report");
    c.Emit("report", Value::object());
    EXPECT_TRUE(q.WaitFor([&] { return probe.Count("report") > before; }));
    return probe.Count("report") > before ? probe.Named("report").back().Arg() : Value();
  }
  MainQueue q;
};

TEST_F(RawServer, UpgradeWaitsForPollingToDrainAndSendsNothingBeforeTheUpgradePacket) {
  auto server = Start({});
  Probe probe;
  Client c(server->Url(), Options());
  probe.Attach(c, {"report"});
  // A burst at connect keeps POSTs in flight while the probe goes on.
  c.OnConnect([&] {
    ++probe.connects;
    for (int i = 0; i < 30; ++i) c.Emit("burst", {{"i", i}, {"pad", std::string(200, 'p')}});
  });
  ASSERT_TRUE(q.WaitFor([&] { return probe.connects == 1 && c.Transport() == "websocket"; }));
  // Sent once the websocket is in use, so the record covers traffic on both sides of the switch.
  for (int i = 0; i < 5; ++i) c.Emit("after", {{"i", i}});
  const Value r = Report(c, probe);
  EXPECT_EQ(r["violations"], Value::array());
  EXPECT_EQ(r["events"]["burst"], 30);
  EXPECT_EQ(r["events"]["after"], 5);
  // One handshake shows that the upgrade kept the session instead of opening a second one.
  EXPECT_EQ(r["handshakes"], 1);
}

TEST_F(RawServer, PollingPostsAreSplitBelowMaxPayload) {
  auto server = Start({"--no-upgrade", "--max-payload", "2000"});
  Probe probe;
  Client c(server->Url(), Options());
  probe.Attach(c, {"report"});
  for (int i = 0; i < 12; ++i) c.Emit("big", {{"pad", std::string(700, 'b')}});  // buffered until the connect
  ASSERT_TRUE(q.WaitFor([&] { return probe.connects == 1; }));
  const Value r = Report(c, probe);
  EXPECT_EQ(r["violations"], Value::array());
  EXPECT_EQ(r["events"]["big"], 12);
  EXPECT_LE(r["maxPost"].get<int>(), 2000);
  // Twelve packets carry 700 bytes of padding each. Two fit in a 2000-byte POST, three would need
  // over 2100, so at least 12 / 2 = 6 POSTs are needed.
  EXPECT_GE(r["posts"].get<int>(), 6);
  EXPECT_EQ(c.Transport(), "polling");
}

TEST_F(RawServer, MalformedPacketsDropTheConnectionThenItComesBack) {
  // In "42", 4 marks a message and 2 an event. The entries are broken JSON, an unknown outer type,
  // an event with no name, a reserved name, an unknown inner type, an ack without an id and a
  // number as event name.
  const char* garbage[] = {"42{bad json", "9", "42[]", "42[\"connect\"]", "4X", "43", "42[1]"};
  for (const char* g : garbage) {
    SCOPED_TRACE(g);
    auto server = Start({"--after-connect", g});
    Probe probe;
    Client c(server->Url(), Options());
    probe.Attach(c, {"report"});
    ASSERT_TRUE(q.WaitFor([&] { return probe.connects == 2; })) << ::testing::PrintToString(probe.log);
    ASSERT_FALSE(probe.errors.empty());
    EXPECT_EQ(probe.errors[0].code, ErrorCode::Protocol);
    EXPECT_TRUE(probe.Logged("disconnect:parse error"));
    const Value r = Report(c, probe);
    EXPECT_EQ(r["violations"], Value::array());
    // One handshake for the dropped session and one for its replacement; more would mean the new
    // session was lost as well.
    EXPECT_EQ(r["handshakes"], 2);
  }
}

TEST_F(RawServer, ACloseFromTheServerIsALostConnectionOnEitherTransport) {
  for (const bool polling : {false, true}) {
    SCOPED_TRACE(polling ? "polling" : "websocket");
    // A lone "1" is the Engine.IO close packet.
    std::vector<std::string> args = {"--after-connect", "1"};
    if (polling) args.push_back("--no-upgrade");
    auto server = Start(args);
    Probe probe;
    ClientOptions o = Options();
    Client c(server->Url(), o);
    probe.Attach(c, {"report"});
    ASSERT_TRUE(q.WaitFor([&] { return probe.connects == 2; })) << ::testing::PrintToString(probe.log);
    EXPECT_TRUE(probe.Logged("disconnect:transport close")) << ::testing::PrintToString(probe.log);
    // An orderly close is reported only as a disconnect, whereas a malformed packet also raises an
    // error.
    EXPECT_TRUE(probe.errors.empty());
    const Value r = Report(c, probe);
    EXPECT_EQ(r["violations"], Value::array());
  }
}

}  // namespace
