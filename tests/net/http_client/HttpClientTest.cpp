/*
 * Runs the HTTP client against a real loopback server and checks what arrives on either side. A
 * request returns a Pending handle at once; its completion is posted to the executor, here a
 * Queue, and the handle becomes done when the test thread drains that queue. Await does this
 * draining, so a test that skips it can look at the state between arrival and completion. The
 * Queue and the server must outlive the Client that uses them, which the declaration order in the
 * tests ensures.
 */
#include "net/http/Client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "engine/core/Routine.h"
#include "tests/net/http_client/TestHttpServer.h"
#if SKARV_WITH_HTTP_SERVER
#include "tests/net/http_client/UploadServer.h"
#endif

// The game's routines co_await request handles directly.
static_assert(engine::AsyncResult<net::http::Pending>);

namespace {

using net::http::Client;
using net::http::ClientOptions;
using net::http::FormField;
using net::http::Pending;
using net::http::Response;

// Stands in for the main-thread dispatcher: completions wait here until drained.
struct Queue {
  std::mutex mu;
  std::deque<std::function<void()>> items;
  // The returned function holds a pointer to this Queue, so the Queue has to stay in place for as
  // long as a client may still post. Posting is locked because completions come from the network
  // thread.
  net::Executor Executor() {
    return [this](std::function<void()> f) {
      std::lock_guard lock(mu);
      items.push_back(std::move(f));
    };
  }
  size_t Drain() {
    // The items are swapped out under the lock and run after it is released, so a callback may
    // start another request or post again without deadlocking. Whatever is posted meanwhile waits
    // for the next Drain.
    std::deque<std::function<void()>> run;
    {
      std::lock_guard lock(mu);
      run.swap(items);
    }
    for (auto& f : run) f();
    return run.size();
  }
  size_t Size() {
    std::lock_guard lock(mu);
    return items.size();
  }
};

// Drains until the handle completes (a generous safety limit, not a timing check).
Response Await(Queue& q, const Pending& p) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Completions run on this thread, inside Drain, and the loop sleeps only when nothing was
  // queued. On giving up it returns what the unfinished handle reports, so the caller's own checks
  // fail instead of the test hanging.
  while (!p.IsDone() && std::chrono::steady_clock::now() < giveUp) {
    if (!q.Drain()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Returned by value; callers that bind it to a const reference keep the temporary alive to the
  // end of their scope.
  return p.Result();
}

nlohmann::ordered_json Echo(const Response& r) { return nlohmann::ordered_json::parse(r.body); }

class HttpClientTest : public ::testing::Test {
 protected:
  skarv::test::TestHttpServer server;
  Queue queue;
  // Declared last and so destroyed first, while the queue its executor points to and the server it
  // talks to still exist.
  Client client{ClientOptions{queue.Executor()}};
};

TEST_F(HttpClientTest, GetSendsHeadersAndReturnsStatusBodyAndResponseHeaders) {
  auto p = client.Get(server.Url("/echo"), {{"X-Token", "abc"}});
  const Response& r = Await(queue, p);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.status, 200);
  EXPECT_TRUE(r.error.empty());
  EXPECT_EQ(r.Header("Content-Type"), "application/json");
  auto j = Echo(r);
  EXPECT_EQ(j["method"], "GET");
  EXPECT_EQ(j["headers"]["x-token"], "abc");
}

// curl drops a header written "Name:", so an empty value needs its own form; a name or
// value with a line break would smuggle a header of its own and is left out.
TEST_F(HttpClientTest, EmptyValuedHeadersArriveAndBrokenOnesAreDropped) {
  auto p = client.Get(server.Url("/echo"), {{"x-app-version", "1.2"},
                                            {"x-app-installerName", ""},
                                            {"X-Bad", "a\r\nX-Injected: 1"},
                                            {"X-Bad:Name", "v"},
                                            {"x-app-platform", "Linux"}});
  const Response& r = Await(queue, p);
  ASSERT_TRUE(r.ok) << r.error;
  const auto h = Echo(r)["headers"];
  EXPECT_EQ(h["x-app-version"], "1.2");
  // Checked before the read below, because operator[] on a const JSON object requires that the key
  // exists.
  ASSERT_TRUE(h.contains("x-app-installername")) << h.dump();
  EXPECT_EQ(h["x-app-installername"], "");
  EXPECT_EQ(h["x-app-platform"], "Linux");
  EXPECT_FALSE(h.contains("x-bad"));
  EXPECT_FALSE(h.contains("x-injected"));
  EXPECT_FALSE(h.contains("x-bad:name"));
}

TEST_F(HttpClientTest, PostJsonAndPutCarryTheirBodiesAndTypes) {
  const std::string body = R"({"a":[1,2,{"b":"ü"}]})";
  const Response& post = Await(queue, client.PostJson(server.Url("/echo"), body));
  ASSERT_TRUE(post.ok) << post.error;
  auto j = Echo(post);
  EXPECT_EQ(j["method"], "POST");
  EXPECT_EQ(j["body_text"], body);
  EXPECT_EQ(j["headers"]["content-type"], "application/json");
  // curl can add "Expect: 100-continue" to a request with a body by itself; this pins that none
  // goes out here.
  EXPECT_FALSE(j["headers"].contains("expect"));

  const Response& put = Await(queue, client.Put(server.Url("/echo"), "raw", {{"Content-Type", "text/plain"}}));
  ASSERT_TRUE(put.ok) << put.error;
  auto k = Echo(put);
  EXPECT_EQ(k["method"], "PUT");
  EXPECT_EQ(k["body_text"], "raw");
  EXPECT_EQ(k["headers"]["content-type"], "text/plain");
}

TEST_F(HttpClientTest, MultipartCarriesTextFieldsAndBinaryFile) {
  // The explicit length of 8 keeps the leading NUL from ending the string. The tail "\r\n--x"
  // looks like the start of a boundary line, which a careless writer or reader could mistake for
  // one.
  std::string file("\x00\x01\xff\r\n--x", 8);
  auto p = client.PostForm(server.Url("/echo"),
                           {FormField::Text("map", "kutu"), FormField::File("file", "run.json.gz", file, "application/gzip")});
  const Response& r = Await(queue, p);
  ASSERT_TRUE(r.ok) << r.error;
  auto j = Echo(r);
  const std::string type = j["headers"]["content-type"];
  ASSERT_EQ(type.rfind("multipart/form-data; boundary=", 0), 0u) << type;
  const std::string boundary = type.substr(type.find('=') + 1);
  // The echo is lossy for non-UTF-8 bytes, so look for the structure and the ASCII tail.
  const std::string bodyText = j["body_text"];
  EXPECT_NE(bodyText.find("--" + boundary), std::string::npos);
  EXPECT_NE(bodyText.find("name=\"map\"\r\n\r\nkutu\r\n"), std::string::npos);
  EXPECT_NE(bodyText.find("name=\"file\"; filename=\"run.json.gz\""), std::string::npos);
  EXPECT_NE(bodyText.find("Content-Type: application/gzip"), std::string::npos);
  // The file's last bytes are followed directly by the closing boundary, so nothing was appended
  // to the content.
  EXPECT_NE(bodyText.find("\r\n--x\r\n--" + boundary + "--"), std::string::npos);
}

#if SKARV_WITH_HTTP_SERVER
// The other side of the boundary: our own server's multipart parser reads what the
// client sends (the demo upload form), byte for byte.
TEST(HttpClientWithOurServer, MultipartFormParsesOnOurServer) {
  auto server = skarv::test::UploadServer::Start();
  ASSERT_GT(server->Port(), 0);
  Queue queue;
  Client client(ClientOptions{queue.Executor()});
  std::string demo;
  // 31 is odd, so i * 31 runs through all 256 byte values in every 256 steps; NUL, CR, LF and high
  // bytes all occur many times in the upload.
  for (int i = 0; i < 70000; ++i) demo.push_back(static_cast<char>((i * 31) % 256));
  unsigned long sum = 0;
  // Summed as unsigned char to match the server's sum; a signed char would count the byte 200 as
  // -56.
  for (unsigned char c : demo) sum += c;
  const std::string url = "http://127.0.0.1:" + std::to_string(server->Port()) + "/upload";
  const Response r = Await(queue, client.PostForm(url, {FormField::Text("demoRandom", "r4nd ü"),
                                                       FormField::File("demoData", "run.json.gz", demo, "application/gzip")}));
  ASSERT_TRUE(r.ok) << r.error << " " << r.body;
  auto j = nlohmann::ordered_json::parse(r.body);
  EXPECT_EQ(j["fields"]["demoRandom"], "r4nd ü");
  EXPECT_EQ(j["files"]["demoData"]["filename"], "run.json.gz");
  EXPECT_EQ(j["files"]["demoData"]["type"], "application/gzip");
  EXPECT_EQ(j["files"]["demoData"]["size"], demo.size());
  EXPECT_EQ(j["files"]["demoData"]["sum"], sum);
}
#endif

TEST_F(HttpClientTest, BinaryBodyArrivesByteExact) {
  const Response& r = Await(queue, client.Get(server.Url("/bytes")));
  ASSERT_TRUE(r.ok) << r.error;
  // An assertion, not an expectation, because the loop below indexes 256 bytes.
  ASSERT_EQ(r.Bytes().size(), 256u);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(r.Bytes()[i], i);
}

TEST_F(HttpClientTest, FailuresCarryAnErrorText) {
  struct Case {
    const char* what;
    std::string url;
    long status;
    std::string errorPart;
  };
  // A port nobody listens on: bind one, then close it.
  unsigned short deadPort;
  {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor a(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    deadPort = a.local_endpoint().port();
  }
  // Status 0 stands for an exchange that produced no HTTP answer. Where errorPart is empty, some
  // error text is required but its wording is left open, since it may come from the network
  // library.
  const Case cases[] = {
      {"not found", server.Url("/status/404"), 404, "HTTP 404"},
      {"server error", server.Url("/status/503"), 503, "HTTP 503"},
      {"teapot", server.Url("/status/418"), 418, "HTTP 418"},
      {"refused", "http://127.0.0.1:" + std::to_string(deadPort) + "/", 0, ""},
      {"unsupported scheme", "file:///etc/passwd", 0, ""},
      {"garbage URL", "::not a url::", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Response& r = Await(queue, client.Get(c.url));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.status, c.status);
    EXPECT_FALSE(r.error.empty());
    if (!c.errorPart.empty()) {
      EXPECT_NE(r.error.find(c.errorPart), std::string::npos) << r.error;
    }
  }
  const Response& nf = Await(queue, client.Get(server.Url("/status/404")));
  EXPECT_EQ(nf.body, "status 404");  // the body of an error answer is still there
}

TEST_F(HttpClientTest, PerRequestTimeoutEndsTheExchange) {
  net::http::Request req;
  req.url = server.Url("/slow");
  // The route holds its answer until Release, so the 150 ms limit is what ends this exchange.
  req.timeout = std::chrono::milliseconds(150);
  const Response& r = Await(queue, client.Send(req));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.error.find("timed out"), std::string::npos) << r.error;
  server.Release();
}

TEST(HttpClientLimits, OversizedAnswerFails) {
  skarv::test::TestHttpServer server;
  Queue queue;
  ClientOptions o{queue.Executor()};
  o.maxBodyBytes = 1000;
  Client client(o);
  // The limit is inclusive: exactly 1000 bytes pass, while 5000 fail.
  EXPECT_TRUE(Await(queue, client.Get(server.Url("/big/1000"))).ok);
  const Response& r = Await(queue, client.Get(server.Url("/big/5000")));
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("larger than 1000"), std::string::npos) << r.error;
}

TEST_F(HttpClientTest, CompletionWaitsForTheExecutorAndRunsTheCallbackThere) {
  std::vector<std::string> order;
  auto p = client.Get(server.Url("/bytes"), {}, [&](const Response& r) {
    order.push_back(r.ok ? "callback ok" : "callback failed");
  });
  // The network thread hands the completion over; the handle stays pending until drained.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Watches the size without draining, since Await would run the completion and hide the pending
  // state checked next.
  while (queue.Size() == 0 && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_EQ(queue.Size(), 1u);
  EXPECT_FALSE(p.IsDone());
  EXPECT_TRUE(order.empty());
  queue.Drain();
  EXPECT_TRUE(p.IsDone());
  EXPECT_EQ(order, std::vector<std::string>{"callback ok"});
  EXPECT_EQ(client.InFlight(), 0u);
}

TEST(HttpClientShutdown, AbortsTransfersInFlightWithoutRunningTheirCallbacks) {
  skarv::test::TestHttpServer server;
  Queue queue;
  // Lives outside the block so that the handle can still be read after its Client is gone.
  Pending p;
  bool called = false;
  {
    Client client(ClientOptions{queue.Executor()});
    p = client.Get(server.Url("/slow"), {}, [&](const Response&) { called = true; });
    client.Shutdown(std::chrono::milliseconds(50));
    EXPECT_EQ(client.InFlight(), 0u);
    // A request made after Shutdown still gets a handle that completes, with a failure, so code
    // waiting on it does not hang.
    auto late = client.Get(server.Url("/bytes"));
    queue.Drain();
    EXPECT_TRUE(late.IsDone());
    EXPECT_FALSE(late.Result().ok);
  }
  // Runs what is still queued after the Client's destruction; such a completion may settle the
  // handle but must not call back.
  queue.Drain();
  ASSERT_TRUE(p.IsDone());
  EXPECT_FALSE(p.Result().ok);
  EXPECT_NE(p.Result().error.find("shut down"), std::string::npos);
  EXPECT_FALSE(called);
  server.Release();
}

TEST(HttpClientPending, EmptyHandleReportsAnError) {
  Pending p;
  EXPECT_FALSE(p.IsDone());
  EXPECT_FALSE(p.Result().ok);
  EXPECT_FALSE(p.Result().error.empty());
}

}  // namespace
