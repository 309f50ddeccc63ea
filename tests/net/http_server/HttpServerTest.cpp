/*
 * Tests the HTTP server from the socket up: raw request bytes go out through Conn and the parsed
 * answers come back. The HttpServer fixture builds a small file tree, registers its routes, mounts
 * a Socket.IO server on the same port and then starts both. Other tests call the route matcher,
 * the multipart parser and the log limiter directly, without a network. LogLines takes over the
 * global log sink for its lifetime, so tests can check which refusals are reported and how often.
 */
#include <sys/socket.h>
#include <sys/time.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <gtest/gtest.h>

#include "net/http/Multipart.h"
#include "net/http/Router.h"
#include "net/http/Server.h"
#include "net/json/NetLog.h"
#include "net/socketio/Server.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;
using namespace net::http;
namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

// Sends raw bytes on one connection and reads what comes back until the server
// closes it or `responses` answers are complete.
class Conn {
 public:
  explicit Conn(std::uint16_t port) : sock_(ioc_) {
    sock_.connect({asio::ip::make_address("127.0.0.1"), port});
    timeval tv{5, 0};
    ::setsockopt(sock_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  void Send(const std::string& raw) { asio::write(sock_, asio::buffer(raw)); }
  // Reads one response; status -1 when the connection is gone.
  std::pair<int, std::string> Read() {
    bhttp::response<bhttp::string_body> res;
    beast::error_code ec;
    // The buffer is a member because one read may pull in part of the next pipelined answer, which
    // the following Read then needs.
    bhttp::read(sock_, buf_, res, ec);
    if (ec) return {-1, ec.message()};
    return {static_cast<int>(res.result_int()), res.body()};
  }
  bool ClosedByPeer() {
    char c;
    beast::error_code ec;
    // Reads from the socket directly and not from buf_, so outstanding answers have to be read
    // first; an arriving byte counts as not closed. A reset is accepted too, as a peer that closes
    // with unread input may send one.
    sock_.read_some(asio::buffer(&c, 1), ec);
    return ec == asio::error::eof || ec == asio::error::connection_reset;
  }

 private:
  asio::io_context ioc_;
  tcp::socket sock_;
  beast::flat_buffer buf_;
};

// With close set to false the connection stays open for further requests, which pipelining and the
// connection limit tests depend on.
std::string Get(const std::string& target, bool close = true) {
  return "GET " + target + " HTTP/1.1\r\nHost: x\r\n" + (close ? "Connection: close\r\n" : "") + "\r\n";
}

std::string Post(const std::string& target, const std::string& contentType, const std::string& body) {
  return "POST " + target + " HTTP/1.1\r\nHost: x\r\nContent-Type: " + contentType +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Captures log lines (warnings and above) while it lives.
struct LogLines {
  std::mutex mu;
  std::vector<std::string> lines;
  LogLines() {
    // The sink is global and holds this object's address, so the destructor must replace it. The
    // lock lets a server thread log while the test thread calls Take.
    net::SetLogSink([this](net::LogLevel level, std::string_view, std::string_view msg) {
      if (level < net::LogLevel::Warning) return;
      std::lock_guard lock(mu);
      lines.emplace_back(msg);
    });
  }
  ~LogLines() { net::SetLogSink({}); }
  std::vector<std::string> Take() {
    std::lock_guard lock(mu);
    // Moving the vector out leaves it empty, so each Take returns just the lines logged since the
    // one before.
    return std::move(lines);
  }
};

class HttpServer : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs that run at the same time out of each other's tree.
    root_ = fs::temp_directory_path() / ("skarv-http-test-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "demos" / "sub");
    std::ofstream(root_ / "demos" / "a.json") << R"({"ok":true})";
    std::ofstream(root_ / "demos" / "sub" / "b.txt") << "bee";
    std::ofstream(root_ / "secret.txt") << "outside";
    // Sits below the served folder but points outside it, so comparing path text alone would let
    // it through.
    fs::create_symlink(root_ / "secret.txt", root_ / "demos" / "link.txt");

    ServerOptions o;
    o.address = "127.0.0.1";
    // The size tests are built around these two limits: 5000-byte and 5120-byte bodies exceed
    // 4096, a 3000-byte header exceeds 2048, and the valid upload stays well below.
    o.maxBodyBytes = 4096;
    o.maxHeaderBytes = 2048;
    server_ = std::make_unique<Server>(o);
    server_->Get("/code/{server}/{room}", [](const Request& r) {
      return Response::Json({{"server", r.params.at("server")}, {"room", r.params.at("room")}, {"q", r.query}});
    });
    server_->Get("/date", [](const Request&) { return Response::Text("23.12.2026"); });
    server_->Post("/date", [](const Request& r) { return Response::Text("posted " + r.body); });
    // A local copy that the handler captures by value, so the route depends on neither this scope
    // nor the fixture.
    const fs::path demos = root_ / "demos";
    server_->Get("/demos/{file*}", [demos](const Request& r) { return Response::File(demos, r.params.at("file")); });
    server_->Post("/upload", [](const Request& r) {
      std::string err;
      auto form = ParseMultipart(r, &err);
      if (!form) return Response::Error(400, err);
      const MultipartPart* file = form->Find("demoData");
      const MultipartPart* token = form->Find("demoRandom");
      if (!file || !token) return Response::Error(400, "missing field");
      return Response::Json({{"token", token->data}, {"size", file->data.size()}, {"name", file->filename.value_or("")}});
    });
    server_->Get("/refuse", [](const Request&) {
      return Response::Json({{"status", "fail"}, {"message", "not a gzip stream of at most 64 MiB"}}, 400);
    });
    server_->Get("/throws", [](const Request&) -> Response { throw std::runtime_error("boom"); });
    server_->RouteAsync("GET", "/later", [](Request, Responder res) {
      // The handler returns at once and the answer follows 20 ms later from another thread; the
      // Responder is copied into that thread and so outlives the call.
      std::thread([res] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        res(Response::Text("later"));
      }).detach();
    });
    // Mounted before the server starts, so its path is in place when the first connection arrives.
    // The port is read after Start, when the server is listening.
    io_ = std::make_unique<net::socketio::Server>(*server_, net::socketio::ServerOptions{});
    io_->Of("/");
    std::string err;
    ASSERT_TRUE(server_->Start(&err)) << err;
    ASSERT_TRUE(io_->Start());
    port_ = server_->Port();
  }
  void TearDown() override {
    // The Socket.IO server was built on a reference to the HTTP server, so it has to go first.
    io_.reset();
    server_.reset();
    fs::remove_all(root_);
  }
  std::pair<int, std::string> Once(const std::string& raw) {
    // A fresh connection for each request keeps cases apart: one that the server closes after an
    // error cannot affect the next.
    Conn c(port_);
    c.Send(raw);
    return c.Read();
  }

  fs::path root_;
  std::unique_ptr<Server> server_;
  std::unique_ptr<net::socketio::Server> io_;
  std::uint16_t port_ = 0;
};

}  // namespace

TEST(HttpRouting, PatternsCaptureDecodedSegments) {
  std::map<std::string, std::string> p;
  EXPECT_TRUE(RoutePattern("/code/{a}/{b}").Match("/code/eu%201/room%2F7", p));
  EXPECT_EQ(p["a"], "eu 1");
  EXPECT_EQ(p["b"], "room/7");  // an encoded slash stays inside its segment
  // A starred name takes the rest of the path, slashes included, where a plain one takes a single
  // segment.
  EXPECT_TRUE(RoutePattern("/demos/{f*}").Match("/demos/x/y.gz", p));
  EXPECT_EQ(p["f"], "x/y.gz");
  // In order: a segment too few, one too many, an empty segment, a starred name with nothing to
  // take, a literal that is just a prefix, and a broken percent escape.
  const std::pair<const char*, const char*> misses[] = {
      {"/code/{a}/{b}", "/code/x"}, {"/code/{a}/{b}", "/code/x/y/z"}, {"/code/{a}", "/code/"},
      {"/demos/{f*}", "/demos"},    {"/date", "/dates"},               {"/code/{a}", "/code/%zz"},
  };
  for (auto [pattern, path] : misses) EXPECT_FALSE(RoutePattern(pattern).Match(path, p)) << pattern << " " << path;
}

TEST(HttpMultipart, ParsesTextAndFileFields) {
  // The trailing s makes a std::string that keeps the NUL in the file content. That content also
  // holds "\r\n--X", the beginning of the boundary "--XyZ", and the filename has a semicolon
  // inside its quotes, where it must not separate parameters.
  const std::string body =
      "preamble\r\n--XyZ\r\nContent-Disposition: form-data; name=\"demoRandom\"\r\n\r\ntok en\r\n"
      "--XyZ\r\nContent-Disposition: form-data; name=\"demoData\"; filename=\"d;1.gz\"\r\n"
      "Content-Type: application/octet-stream\r\n\r\n\x1f\x8b\r\n--X\0bin\r\n--XyZ--\r\n"s;
  const std::string& withNul = body;
  auto boundary = MultipartBoundary("multipart/form-data; boundary=\"XyZ\"");
  ASSERT_TRUE(boundary);
  std::string err;
  auto form = ParseMultipart(withNul, *boundary, &err);
  ASSERT_TRUE(form) << err;
  ASSERT_EQ(form->parts.size(), 2u);
  EXPECT_EQ(form->Find("demoRandom")->data, "tok en");
  EXPECT_FALSE(form->Find("demoRandom")->filename);
  EXPECT_EQ(form->Find("demoData")->filename.value_or(""), "d;1.gz");
  EXPECT_EQ(form->Find("demoData")->contentType, "application/octet-stream");
  EXPECT_EQ(form->Find("demoData")->data, "\x1f\x8b\r\n--X\0bin"s);  // stops at the real boundary only

  EXPECT_FALSE(MultipartBoundary("application/json"));
  EXPECT_FALSE(MultipartBoundary("multipart/form-data"));
  // In order: no closing boundary, a disposition other than form-data, no disposition at all, part
  // headers without their blank line, and a body with no boundary.
  const char* bad[] = {
      "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nno end",
      "--XyZ\r\nContent-Disposition: attachment; name=\"a\"\r\n\r\nx\r\n--XyZ--",
      "--XyZ\r\nContent-Type: text/plain\r\n\r\nx\r\n--XyZ--",
      "--XyZ\r\nContent-Disposition: form-data; name=\"a\"",
      "nothing here",
  };
  for (const char* b : bad) EXPECT_FALSE(ParseMultipart(b, "XyZ", &err)) << b;
}

TEST_F(HttpServer, RoutesAnswerJsonTextAndErrors) {
  auto [s1, b1] = Once(Get("/code/eu1/r%207?x=1&y=a+b"));
  EXPECT_EQ(s1, 200);
  // Percent escapes are decoded in the path and '+' becomes a space in the query, so r%207 reads
  // "r 7" and a+b reads "a b".
  EXPECT_EQ(nlohmann::ordered_json::parse(b1), (nlohmann::ordered_json{{"server", "eu1"}, {"room", "r 7"}, {"q", {{"x", "1"}, {"y", "a b"}}}}));
  EXPECT_EQ(Once(Get("/date")), std::make_pair(200, std::string("23.12.2026")));
  EXPECT_EQ(Once(Post("/date", "text/plain", "hi")), std::make_pair(200, std::string("posted hi")));
  EXPECT_EQ(Once(Get("/nope")).first, 404);
  // The path is known but not for PUT, so the answer is 405 and not the 404 of an unknown path.
  EXPECT_EQ(Once("PUT /date HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n").first, 405);
  // An exception in a handler becomes an answer; the requests after it show that the server goes
  // on working.
  EXPECT_EQ(Once(Get("/throws")).first, 500);
  EXPECT_EQ(Once(Get("/later")), std::make_pair(200, std::string("later")));
  EXPECT_EQ(Once("GARBAGE\r\n\r\n").first, 400);
}

TEST_F(HttpServer, FilesComeOnlyFromBelowTheRoot) {
  EXPECT_EQ(Once(Get("/demos/a.json")), std::make_pair(200, std::string(R"({"ok":true})")));
  EXPECT_EQ(Once(Get("/demos/sub/b.txt")), std::make_pair(200, std::string("bee")));
  // Covers parent steps written plainly, percent-encoded, with an encoded slash and with
  // backslashes, then a symlink, an absolute path, a directory, a missing file and an embedded
  // NUL. All give the same 404, so the status does not tell an outside file from a missing one.
  for (const char* escape : {"/demos/../secret.txt", "/demos/%2e%2e/secret.txt", "/demos/sub/..%2F..%2Fsecret.txt",
                             "/demos/link.txt", "/demos/%2Fetc%2Fpasswd", "/demos/sub", "/demos/missing.gz",
                             "/demos/a.json%00.txt", "/demos/sub/..\\..\\secret.txt"}) {
    auto [status, body] = Once(Get(escape));
    EXPECT_EQ(status, 404) << escape;
    EXPECT_EQ(body.find("outside"), std::string::npos) << escape;
  }
}

TEST_F(HttpServer, MultipartUploadAndSizeLimits) {
  const std::string body =
      "--b0\r\nContent-Disposition: form-data; name=\"demoRandom\"\r\n\r\nt1\r\n"
      "--b0\r\nContent-Disposition: form-data; name=\"demoData\"; filename=\"x.gz\"\r\n\r\n" +
      std::string(1000, '\x01') + "\r\n--b0--\r\n";
  auto [status, answer] = Once(Post("/upload", "multipart/form-data; boundary=b0", body));
  EXPECT_EQ(status, 200);
  EXPECT_EQ(nlohmann::ordered_json::parse(answer), (nlohmann::ordered_json{{"token", "t1"}, {"size", 1000}, {"name", "x.gz"}}));
  // This content type names no boundary, so ParseMultipart fails and the route itself answers 400.
  EXPECT_EQ(Once(Post("/upload", "text/plain", "x")).first, 400);

  // Above maxBodyBytes: by Content-Length, and by a chunked body that grows too big.
  EXPECT_EQ(Once(Post("/date", "text/plain", std::string(5000, 'a'))).first, 413);
  std::string chunked = "POST /date HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
  // 400 is hexadecimal for 1024. Four chunks reach exactly 4096 and the fifth passes the limit,
  // and with no Content-Length the server can notice this only while reading.
  for (int i = 0; i < 5; ++i) chunked += "400\r\n" + std::string(1024, 'c') + "\r\n";
  chunked += "0\r\n\r\n";
  EXPECT_EQ(Once(chunked).first, 413);
  // A head above maxHeaderBytes.
  EXPECT_EQ(Once("GET /date HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(3000, 'h') + "\r\n\r\n").first, 431);
}

TEST_F(HttpServer, KeepAliveServesSeveralRequestsOnOneConnection) {
  Conn c(port_);
  // Both requests leave in one write, so the server must keep the surplus bytes of its first read
  // for the second request.
  c.Send(Get("/date", false) + Get("/code/a/b", false));  // pipelined
  EXPECT_EQ(c.Read().first, 200);
  EXPECT_EQ(c.Read().first, 200);
  c.Send(Get("/demos/a.json", true));
  EXPECT_EQ(c.Read().first, 200);
  EXPECT_TRUE(c.ClosedByPeer());
}

TEST_F(HttpServer, SocketIoSharesThePort) {
  // The answer starts with type digit 0, the Engine.IO open packet. Leaving out the transport
  // below is refused by the mount, while /date still reaches the ordinary routes.
  auto [status, body] = Once(Get("/socket.io/?EIO=4&transport=polling"));
  EXPECT_EQ(status, 200);
  EXPECT_EQ(body.substr(0, 8), "0{\"sid\":");
  EXPECT_EQ(Once(Get("/socket.io/?EIO=4")).first, 400);
  EXPECT_EQ(Once(Get("/date")).first, 200);
}

TEST_F(HttpServer, StopEndsIdleConnections) {
  Conn idle(port_);
  idle.Send(Get("/date", false));
  EXPECT_EQ(idle.Read().first, 200);
  // Ended before the HTTP server stops, in the same order as TearDown, which then finds this
  // pointer already empty.
  io_.reset();
  server_->Stop();
  EXPECT_TRUE(idle.ClosedByPeer());
  EXPECT_FALSE(server_->Running());
}

TEST(NetLogLimiter, HoldsBackAFloodAndSaysHowManyWereHeld) {
  LogLines log;
  std::int64_t now = 0;
  // Up to three lines at once, and one more for each 1000 units of the injected clock, so the test
  // sets the time itself and needs no waiting.
  net::LogLimiter limiter(3, 1000, [&now] { return now; });
  auto burst = [&](int n) {
    int written = 0;
    // Adds up the results of Log, so a burst returns how many of its lines were written.
    for (int i = 0; i < n; ++i) written += limiter.Log(net::LogLevel::Warning, "t", "refused " + std::to_string(i));
    return written;
  };
  EXPECT_EQ(burst(10), 3);  // the burst, then nothing
  now = 999;
  // Nothing is earned yet at 999, but refused attempts must not restart the wait: one unit later a
  // line is due.
  EXPECT_EQ(burst(5), 0);
  now = 1000;  // one line's worth came back
  EXPECT_EQ(burst(5), 1);
  now = 1'000'000;  // a long quiet spell refills no more than the burst
  EXPECT_EQ(burst(10), 3);
  const auto lines = log.Take();
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "refused 0");
  EXPECT_EQ(lines[3], "refused 0 (12 similar lines not logged before this one)");
  EXPECT_EQ(lines[4], "refused 0 (4 similar lines not logged before this one)");
  // Control characters become '?' and the text is cut to ten characters before the dots. The
  // literal is split after \x01 because the 'c' would otherwise be read as part of the escape.
  EXPECT_EQ(net::LogSafe("a\nb\x01" "c" + std::string(200, 'x'), 10), "a?b?cxxxxx...");
}

TEST_F(HttpServer, RefusalsAreLoggedOnceEachWithTheirReason) {
  // Created after SetUp, so lines logged while the server starts are not counted.
  LogLines log;
  struct Case {
    std::string request;
    int status;
    const char* inLine;  // besides the status and the address
  };
  // Clients get the same 404 for a missing file and for the link out of the root; the log is where
  // the two can be told apart.
  const Case cases[] = {
      {Get("/nope"), 404, "GET /nope from 127.0.0.1: 404 no route"},
      {Get("/demos/missing.gz"), 404, "no such file"},
      {Get("/demos/link.txt"), 404, "file outside the root"},
      {Post("/date", "text/plain", std::string(5000, 'a')), 413, "above the limit of 4096"},
      {"GET /date HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(3000, 'h') + "\r\n\r\n", 431, "header too large"},
      {"GARBAGE\r\n\r\n", 400, "malformed request head"},
      {Post("/upload", "text/plain", "x"), 400, "POST /upload"},  // a route's own refusal
      {Get("/refuse"), 400, "400 not a gzip stream"},               // ... told in its JSON answer
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Once(c.request).first, c.status) << c.inLine;
    const auto lines = log.Take();
    // Exactly one line per refusal, and it has to be written by the time the client has its
    // answer, because Take runs straight after the read.
    ASSERT_EQ(lines.size(), 1u) << c.inLine;
    EXPECT_NE(lines[0].find(std::to_string(c.status)), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("127.0.0.1"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(c.inLine), std::string::npos) << lines[0];
  }
  // The Socket.IO mount's answers are its own to log.
  EXPECT_EQ(Once(Get("/socket.io/?EIO=4")).first, 400);
  EXPECT_TRUE(log.Take().empty());
  // A flood on one connection writes a bounded number of lines.
  Conn c(port_);
  std::string flood;
  for (int i = 0; i < 300; ++i) flood += Get("/nope", false);
  // The 300 requests keep the connection open and the last one closes it. Every one of them is
  // still answered in order; the limit applies to the log lines, not to the answers.
  c.Send(flood + Get("/date"));
  for (int i = 0; i < 300; ++i) ASSERT_EQ(c.Read().first, 404);
  EXPECT_EQ(c.Read().first, 200);
  EXPECT_LT(log.Take().size(), 100u);
}

// One address holds at most maxConnectionsPerAddress sockets, a WebSocket taken over
// by the Socket.IO server included; a closed one frees its place.
TEST(HttpServerLimits, ConnectionsPerAddressAreCapped) {
  // Declared first and so destroyed last, which keeps the sink valid while the servers below shut
  // down.
  LogLines log;
  ServerOptions o;
  o.address = "127.0.0.1";
  o.maxConnectionsPerAddress = 2;
  Server server(o);
  server.Get("/date", [](const Request&) { return Response::Text("23.12.2026"); });
  // Declared after the HTTP server it is mounted on, so it is destroyed before it.
  net::socketio::Server io(server, net::socketio::ServerOptions{});
  io.Of("/");
  ASSERT_TRUE(server.Start());
  ASSERT_TRUE(io.Start());
  const auto port = server.Port();
  auto served = [port](Conn& c) {
    // Asks for keep-alive, so a served connection goes on holding its place for as long as the
    // Conn exists.
    c.Send(Get("/date", false));
    return c.Read().first == 200;
  };
  auto ws = std::make_unique<Conn>(port);
  ws->Send("GET /socket.io/?EIO=4&transport=websocket HTTP/1.1\r\nHost: x\r\nConnection: Upgrade\r\n"
           "Upgrade: websocket\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
  // Status 101 confirms the upgrade, so from here on this socket belongs to the Socket.IO server
  // and takes the first of the two places.
  EXPECT_EQ(ws->Read().first, 101);
  Conn kept(port);
  EXPECT_TRUE(served(kept));
  Conn third(port);
  // The connect itself succeeds, because the system completes it before the server decides; the
  // refusal shows as a close without any answer.
  EXPECT_TRUE(third.ClosedByPeer());
  bool logged = false;
  for (const auto& l : log.Take()) logged |= l.find("refused a connection from 127.0.0.1") != std::string::npos;
  EXPECT_TRUE(logged);
  ws.reset();  // the WebSocket's place comes back once the server sees it closed
  bool again = false;
  // The server notices the closed WebSocket at a time of its own, so the test retries up to 200
  // times with 10 ms pauses. Each refused Conn is destroyed before the next try.
  for (int i = 0; i < 200 && !again; ++i) {
    Conn next(port);
    again = served(next);
    if (!again) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(again);
  // The older connection must still work after the refusals and the freed place.
  EXPECT_TRUE(served(kept));
}
