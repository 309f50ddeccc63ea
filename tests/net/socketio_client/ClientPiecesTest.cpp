// The client's pure pieces: reconnection schedule, handshake parsing, cookies, and
// addresses it must refuse. The protocol itself is proven against the official
// server in tests/interop/client.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <boost/asio.hpp>

#include "net/socketio/Client.h"
#include "net/socketio/ClientEngine.h"

namespace {

using namespace std::chrono_literals;
using net::socketio::ReconnectDelay;

// Jitter comes before the cap. Attempt 3 with r 0.8 has base 8000 and dev 3200; digit 8 is even,
// so 4800 stays under the cap. With r 0.95 digit 9 is odd, and 8000 + 3800 is cut to 5000. Attempt
// 1000 shows that a base far beyond 64-bit integers still ends at the cap.
TEST(ReconnectDelay, FollowsTheOfficialSchedule) {
  struct Case {
    int attempt;
    double r;
    long long expected;
  };
  // base = 1000*2^n; dev = floor(r*0.5*base); floor(10r) even -> base-dev, odd -> base+dev; cap 5000.
  const Case cases[] = {
      {0, 0.0, 1000},   {0, 0.05, 975},   {0, 0.15, 1075},  {0, 0.99, 1495},  {0, 0.8, 600},
      {1, 0.0, 2000},   {1, 0.35, 2350},  {1, 0.45, 1550},  {1, 0.25, 1750},  {2, 0.0, 4000},
      {2, 0.15, 4300},  {2, 0.6, 2800},   {3, 0.0, 5000},   {3, 0.8, 4800},   {3, 0.95, 5000},
      {10, 0.5, 5000},  {1000, 0.3, 5000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "attempt " << c.attempt << " r " << c.r);
    EXPECT_EQ(ReconnectDelay(c.attempt, c.r, 1000ms, 5000ms, 0.5).count(), c.expected);
  }
  // A factor of 0 makes dev 0, so r no longer matters: 1000 * 2^2 = 4000.
  EXPECT_EQ(ReconnectDelay(2, 0.7, 1000ms, 5000ms, 0.0).count(), 4000);  // no randomisation
}

TEST(Handshake, ReadsTheOpenPacketAndRefusesIncompleteOnes) {
  net::socketio::detail::Handshake h;
  // An empty return means success, with the fields written to h; a refusal returns a non-empty
  // text.
  EXPECT_EQ(net::socketio::detail::ParseHandshake(
                R"({"sid":"abc","upgrades":["websocket"],"pingInterval":300,"pingTimeout":200,"maxPayload":1000})", h),
            "");
  EXPECT_EQ(h.sid, "abc");
  EXPECT_EQ(h.upgrades, std::vector<std::string>{"websocket"});
  EXPECT_EQ(h.pingInterval, 300);
  EXPECT_EQ(h.pingTimeout, 200);
  EXPECT_EQ(h.maxPayload, 1000u);
  // Valid JSON is refused too when sid is missing or empty, or when a ping time is missing, zero
  // or a string.
  const char* bad[] = {
      "", "[]", "not json", R"({"upgrades":[],"pingInterval":1,"pingTimeout":1})",
      R"({"sid":"","pingInterval":1,"pingTimeout":1})", R"({"sid":"a","pingInterval":"1","pingTimeout":1})",
      R"({"sid":"a","pingInterval":0,"pingTimeout":1})", R"({"sid":"a","pingInterval":1})",
  };
  for (const char* text : bad) {
    net::socketio::detail::Handshake x;
    EXPECT_NE(net::socketio::detail::ParseHandshake(text, x), "") << text;
  }
}

TEST(CookieJar, KeepsNameValuePairsAndDropsExpiredOnes) {
  net::socketio::detail::CookieJar jar;
  jar.Store("io=abc; Path=/; HttpOnly; SameSite=Lax");
  jar.Store("lb=node2");
  // A pair without a name and a text without "=" leave the jar as it was.
  jar.Store("=nameless");
  jar.Store("garbage");
  EXPECT_EQ(jar.Header(), "io=abc; lb=node2");
  // The same name replaces the stored value, and Max-Age=0 removes the cookie, so only lb=node3 is
  // left.
  jar.Store("lb=node3; Path=/");
  jar.Store("io=; Max-Age=0");
  EXPECT_EQ(jar.Header(), "lb=node3");
}

TEST(ClientAddress, UnusableAddressesReportBadUrlAndTryNothing) {
  const char* urls[] = {"https://example.org", "ftp://host:1", "http://", "http://host:port", "http://user@host:1",
                        "host:3000"};
  for (const char* url : urls) {
    SCOPED_TRACE(url);
    // Declared before the client, so they outlive it: its handler writes them from the network
    // thread.
    std::atomic<int> errors{0};
    std::atomic<int> code{0};
    net::socketio::ClientOptions o;  // inline executor: handlers run on the network thread
    // Connecting waits for Connect(), so the handler is in place before the error can be reported.
    o.autoConnect = false;
    net::socketio::Client c(url, o);
    c.OnError([&](const net::socketio::Error& e) {
      // Stored before the count goes up: once the loop below sees errors change, code is already
      // set.
      code = static_cast<int>(e.code);
      ++errors;
    });
    c.Connect();
    for (int i = 0; i < 2000 && errors == 0; ++i) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(errors.load(), 1);
    EXPECT_EQ(code.load(), static_cast<int>(net::socketio::ErrorCode::BadUrl));
    EXPECT_FALSE(c.IsOpen());
  }
}

TEST(ClientOpen, ASilentServerFailsTheOpenAfterTheTimeOutOnTheClock) {
  // Accepts the connection and never answers the handshake.
  boost::asio::io_context io;
  // Port 0 lets the system pick a free one, read back below.
  boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  const auto port = acceptor.local_endpoint().port();
  // Lives outside the thread so the accepted connection stays open; closing it would fail the open
  // before the timeout.
  boost::asio::ip::tcp::socket held(io);
  std::thread server([&] {
    boost::system::error_code ec;
    acceptor.accept(held, ec);
  });

  std::atomic<std::int64_t> now{5'000'000};
  std::atomic<int> errors{0};
  std::string message;
  std::mutex mu;
  net::socketio::ClientOptions o;
  // The client's time stands still until the test moves it.
  o.clock = [&] { return now.load(); };
  o.reconnection = false;
  // No Connect() call here: the client starts by itself, and server.join() relies on that.
  net::socketio::Client c("http://127.0.0.1:" + std::to_string(port), o);
  c.OnError([&](const net::socketio::Error& e) {
    // The string is shared between threads and, unlike the counters, needs a lock.
    std::lock_guard lock(mu);
    message = e.message;
    ++errors;
  });
  server.join();  // connected; the handshake now waits
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(errors.load(), 0);  // 20 s have not passed on the clock
  // One millisecond past the 20 s limit; the wait below is nominally 5 s of real time, too short
  // for a real 20 s timeout.
  now += 20'001;
  for (int i = 0; i < 5000 && errors == 0; ++i) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(errors.load(), 1);
  std::lock_guard lock(mu);
  EXPECT_EQ(message, "connect failed: timeout");
}

}  // namespace
