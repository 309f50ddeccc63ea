#pragma once
// HTTP client on libcurl's multi interface with one network thread of its own.
//
// Each call returns a `Pending` handle (IsDone()/Result(), so routines can co_await
// it) and optionally takes a completion callback; both are completed through the
// executor given at construction (the game passes its main-thread dispatcher).
// Success means a completed exchange with a 2xx status; anything else carries an
// error text. Nothing throws out of this class.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "net/json/NetLog.h"

namespace net::http {
// The client's Request/Response differ from the server's; their own inline
// namespace keeps both usable in one binary (a program may link client and server).
inline namespace client {

using Headers = std::vector<std::pair<std::string, std::string>>;

enum class Method { Get, Post, Put };

// One part of a multipart/form-data body: a text field, or a file field when
// `filename` is set (the value then holds the file's bytes).
struct FormField {
  std::string name;
  std::string value;
  std::string filename;
  std::string contentType;  // file fields; default application/octet-stream

  static FormField Text(std::string name, std::string value) { return {std::move(name), std::move(value), {}, {}}; }
  static FormField File(std::string name, std::string filename, std::string bytes,
                        std::string contentType = "application/octet-stream") {
    return {std::move(name), std::move(bytes), std::move(filename), std::move(contentType)};
  }
};

struct Request {
  Method method = Method::Get;
  std::string url;
  Headers headers;
  std::string body;             // raw body (POST/PUT) when `form` is empty
  std::vector<FormField> form;  // multipart/form-data when not empty
  std::chrono::milliseconds timeout{30000};  // whole exchange; 0 = no limit
};

struct Response {
  bool ok = false;      // completed exchange with a 2xx status
  long status = 0;      // 0 when no HTTP answer arrived
  std::string body;     // raw bytes as received
  Headers headers;      // response headers, names in lower case
  std::string error;    // empty when ok

  const std::string& Text() const { return body; }
  std::span<const std::uint8_t> Bytes() const {
    return {reinterpret_cast<const std::uint8_t*>(body.data()), body.size()};
  }
  // First header of that name (case-insensitive), or empty.
  std::string Header(std::string_view name) const;
};

using Callback = std::function<void(const Response&)>;

// A request's completion. Cheap to copy; all copies share the state.
class Pending {
 public:
  Pending() = default;
  bool IsDone() const;
  // Valid once IsDone(); an empty handle reports an error.
  const Response& Result() const;

  struct State;
  explicit Pending(std::shared_ptr<State> s) : state_(std::move(s)) {}

 private:
  std::shared_ptr<State> state_;
};

struct ClientOptions {
  Executor executor;  // where completions run; empty = on the network thread
  std::string userAgent = "skarv/1";
  std::size_t maxBodyBytes = 64u << 20;  // larger answers fail with an error
  long connectTimeoutMs = 10000;
  bool verifyTls = true;
};

class Client {
 public:
  explicit Client(ClientOptions options = {});
  // Bounded shutdown: waits at most `Shutdown`'s grace (1 s by default) for transfers
  // in flight, then aborts them. Aborted requests finish with an error and run no callback.
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  Pending Send(Request request, Callback done = {});

  Pending Get(std::string url, Headers headers = {}, Callback done = {});
  Pending PostJson(std::string url, std::string jsonBody, Headers headers = {}, Callback done = {});
  Pending PostForm(std::string url, std::vector<FormField> fields, Headers headers = {}, Callback done = {});
  Pending Put(std::string url, std::string body, Headers headers = {}, Callback done = {});

  void Shutdown(std::chrono::milliseconds grace = std::chrono::milliseconds(1000)) noexcept;

  std::size_t InFlight() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace client
}  // namespace net::http
