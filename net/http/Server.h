#pragma once
// Small HTTP/1.1 server on Boost.Beast for our services.
//
//   net::http::Server server({.port = 8080});
//   server.Get("/map/{name}", [](const Request& r) { return Response::Json({{"map", r.params.at("name")}}); });
//   server.Get("/demos/{file*}", [root](const Request& r) { return Response::File(root, r.params.at("file")); });
//   server.Start();
//
// Threading: the server owns one io_context run by `threads` threads. Each
// connection is served on its own strand, so a connection's requests are handled in
// order; handlers of different connections may run at the same time on different
// threads (with the default of one thread they never do). A synchronous handler
// blocks its thread while it runs. An asynchronous handler gets a Responder it may
// call later from any thread, exactly once; dropping it unanswered sends a 500.
//
// Limits: a request head above maxHeaderBytes gets 431, a body above the limit of
// its route (maxBodyBytes, or the mount's own) gets 413; both close the connection.
// A remote address holds at most maxConnectionsPerAddress connections. Every refusal
// (an answer of 400 or above from the server or a route, a connection over the cap)
// gets a log line with its reason, rate-limited (net::LogLimiter) so a flood cannot
// fill the disk; answers of a mount are left to the mount.
// Keep-alive follows the request. Stop() (or the destructor) closes the listener,
// stops the threads and drops every open connection.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <nlohmann/json.hpp>

namespace net::http {

struct Request {
  std::string method;   // as sent: "GET", "POST", ...
  std::string target;   // raw request target, query included
  std::string path;     // percent-decoded path, no query
  std::map<std::string, std::string> query;   // decoded; the last of repeated keys wins
  std::map<std::string, std::string> params;  // captures of the matched route
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string remoteAddress;
  bool keepAlive = true;
  // Keeps the connection counted against its address's cap while it is open; an
  // upgrade handler holds it for as long as it keeps the socket.
  std::shared_ptr<const void> connectionSlot;

  // Case-insensitive header lookup; empty when absent.
  std::string Header(std::string_view name) const;
  std::optional<std::string> Query(std::string_view key) const;
};

struct Response {
  int status = 200;
  std::string contentType = "text/plain; charset=utf-8";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  // Why a request was refused (status 400 and above), for the server's log line;
  // never sent. Error() sets it to its message.
  std::string reason;

  static Response Text(std::string body, int status = 200);
  static Response Json(const nlohmann::ordered_json& value, int status = 200);
  // {"error": message} with the given status.
  static Response Error(int status, std::string_view message);
  // The file at `relative` below `root`. Anything that would leave the root (dot-dot
  // segments, absolute paths, symlinks pointing outside) or is not a regular file
  // answers 404; the filesystem outside the root is never read.
  static Response File(const std::filesystem::path& root, std::string_view relative);
};

// Answers an asynchronous request once, from any thread.
class Responder {
 public:
  Responder() = default;
  void operator()(Response response) const;
  explicit operator bool() const { return static_cast<bool>(state_); }

  struct State;
  explicit Responder(std::shared_ptr<State> s) : state_(std::move(s)) {}

 private:
  std::shared_ptr<State> state_;
};

using Handler = std::function<Response(const Request&)>;
using AsyncHandler = std::function<void(Request, Responder)>;
// Takes over a connection that asked for a WebSocket upgrade. `leftover` holds
// bytes already read past the request head. The socket's handlers may run on any
// executor the taker binds them to.
using UpgradeHandler = std::function<void(Request, boost::asio::ip::tcp::socket, std::string leftover)>;

struct ServerOptions {
  std::string address = "0.0.0.0";
  std::uint16_t port = 0;  // 0 picks a free port (see Port())
  unsigned threads = 1;
  std::size_t maxBodyBytes = 8u << 20;
  std::size_t maxHeaderBytes = 16u << 10;
  std::chrono::milliseconds idleTimeout{30000};
  // Called with the status of every answer sent (any thread); for metrics.
  std::function<void(int status)> onAnswer;
  // Open connections one remote address may hold (kept-alive and upgraded ones
  // included); a connection beyond it is closed at once. 0: no cap.
  std::size_t maxConnectionsPerAddress = 0;
};

// Percent-decoding ('+' is a space only when plusIsSpace); nullopt on a bad escape.
std::optional<std::string> PercentDecode(std::string_view in, bool plusIsSpace = false);
std::map<std::string, std::string> ParseQuery(std::string_view query);

class Server {
 public:
  explicit Server(ServerOptions options = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Routes, matched in the order added. A pattern is a path whose segments are
  // literals, "{name}" (one segment) or, last, "{name*}" (the rest of the path).
  // A path that matches with another method answers 405; no match answers 404.
  void Route(std::string method, std::string pattern, Handler handler);
  void RouteAsync(std::string method, std::string pattern, AsyncHandler handler);
  void Get(std::string pattern, Handler h) { Route("GET", std::move(pattern), std::move(h)); }
  void Post(std::string pattern, Handler h) { Route("POST", std::move(pattern), std::move(h)); }
  void Put(std::string pattern, Handler h) { Route("PUT", std::move(pattern), std::move(h)); }

  // Every request whose path starts with `prefix` (any method) goes to `handler`;
  // WebSocket upgrade requests under it go to `upgrade`. The mount has its own body
  // limit. Used by the Socket.IO server to share the port.
  void Mount(std::string prefix, AsyncHandler handler, UpgradeHandler upgrade, std::size_t maxBodyBytes);

  // Binds, listens and starts the threads. False with an error text when the
  // address cannot be bound.
  bool Start(std::string* error = nullptr);
  void Stop();
  bool Running() const;
  std::uint16_t Port() const;
  boost::asio::io_context& Context();
  unsigned Threads() const;  // how many threads run Context()

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace net::http
