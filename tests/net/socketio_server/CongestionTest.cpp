// Our client on our server while the server reads nothing: a fire-and-forget event
// is dropped while earlier ones still wait for the socket; everything else arrives.
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "HoldingServer.h"
#include "net/socketio/Client.h"

namespace {

using namespace std::chrono_literals;
using Json = net::socketio::Value;

template <class F>
bool WaitFor(F&& done) {
  const auto guard = std::chrono::steady_clock::now() + 20s;
  while (!done() && std::chrono::steady_clock::now() < guard) std::this_thread::sleep_for(5ms);
  return done();
}

TEST(Congestion, VolatileEventIsDroppedWhileEarlierOnesWaitAndTheRestArrives) {
  HoldingServer server;
  net::socketio::Client client("http://127.0.0.1:" + std::to_string(server.Port()), {});
  ASSERT_TRUE(WaitFor([&] { return client.IsOpen() && client.Transport() == "websocket"; }));
  client.Emit("hold", Json::object());
  ASSERT_TRUE(WaitFor([&] { return server.holding.load(); }));
  // 25 MB: more than the kernel takes for a socket nobody reads.
  constexpr int kBig = 400;
  const std::string pad(64000, 'b');
  for (int i = 0; i < kBig; ++i) client.Emit("big", Json{{"i", i}, {"pad", pad}});
  client.EmitVolatile("v", Json::object());
  client.Emit("end", Json::object());
  server.Release();
  ASSERT_TRUE(WaitFor([&] { return server.ends.load() == 1; }));
  EXPECT_EQ(server.big.load(), kBig);
  EXPECT_EQ(server.volatileSeen.load(), 0);
  // Once the socket has caught up, a volatile event goes out again.
  client.EmitVolatile("v", Json::object());
  client.Emit("end", Json::object());
  ASSERT_TRUE(WaitFor([&] { return server.ends.load() == 2; }));
  EXPECT_EQ(server.volatileSeen.load(), 1);
}

}  // namespace
