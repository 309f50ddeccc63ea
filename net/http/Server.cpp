/*
 * Accepts TCP connections, reads HTTP requests from them and writes back the answers of registered
 * handlers. Accept hands each socket under the address cap to a Session, which loops from
 * ReadHeader through OnHeader and OnBody to Dispatch and Send, then back to ReadHeader on
 * keep-alive. An upgrade request leaves this loop: its socket goes to the mount's handler for
 * good. Asynchronous handlers return through Responder, which moves the answer back to the
 * session's strand. Sessions hold the shared Impl only weakly between requests, so routes and
 * mounts must be registered before Start, and Stop ends the sessions before it joins the threads.
 */
#include "net/http/Server.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>
#include <thread>
#include <unordered_map>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include "net/http/Router.h"
#include "net/json/NetLog.h"

namespace net::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr std::string_view kLog = "http-server";

// The size check must come first, because this form of std::equal reads as many characters from b
// as a has. The casts keep negative char values out of std::tolower, where they are undefined.
bool IEquals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Returns -1 for a character that is no hex digit; PercentDecode tests for a negative value.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Goes by the last extension only, in lower case: "match.json.gz" yields ".gz" and so
// application/gzip, and "A.HTML" counts as ".html". An unlisted or absent extension falls back to
// a plain byte stream.
std::string ContentTypeFor(const std::filesystem::path& p) {
  std::string ext = p.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (ext == ".json") return "application/json";
  if (ext == ".html" || ext == ".htm") return "text/html; charset=utf-8";
  if (ext == ".txt") return "text/plain; charset=utf-8";
  if (ext == ".js") return "text/javascript";
  if (ext == ".css") return "text/css";
  if (ext == ".png") return "image/png";
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  if (ext == ".gz") return "application/gzip";
  return "application/octet-stream";
}

}  // namespace

// ---------------------------------------------------------------- Request / Response

std::string Request::Header(std::string_view name) const {
  // A linear scan in the order received, so the first of several headers with the same name wins.
  for (const auto& [k, v] : headers) {
    if (IEquals(k, name)) return v;
  }
  return {};
}

std::optional<std::string> Request::Query(std::string_view key) const {
  auto it = query.find(std::string(key));
  // Keeps an absent key (nullopt) apart from a key given without a value, which ParseQuery stores
  // as an empty string.
  if (it == query.end()) return std::nullopt;
  return it->second;
}

Response Response::Text(std::string body, int status) {
  Response r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

Response Response::Json(const nlohmann::ordered_json& value, int status) {
  Response r;
  r.status = status;
  r.contentType = "application/json";
  // The replace handler substitutes invalid UTF-8 in strings; the default one would throw here, in
  // the middle of building an answer. The -1 gives compact output on one line.
  r.body = value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  return r;
}

Response Response::Error(int status, std::string_view message) {
  Response r = Json(nlohmann::ordered_json{{"error", std::string(message)}}, status);
  r.reason = std::string(message);
  return r;
}

Response Response::File(const std::filesystem::path& root, std::string_view relative) {
  namespace fs = std::filesystem;
  // The client learns only "not found"; the log line learns why.
  auto notFound = [](const char* why) {
    // Error() has set the reason to its message, so the specific cause must overwrite it
    // afterwards. The body stays "not found" for each of these cases.
    Response r = Error(404, "not found");
    r.reason = why;
    return r;
  };
  // Checked on the whole string before it is split: a backslash is a separator on Windows, and a
  // NUL would cut the name short in system calls.
  if (relative.empty() || relative.find('\0') != std::string_view::npos ||
      relative.find('\\') != std::string_view::npos || relative.front() == '/') {
    return notFound("file path not allowed");
  }
  fs::path rel;
  // SplitPath drops a leading slash, so one is added first: "a/b" becomes "/a/b" and gives "a" and
  // "b". The returned views point into this string, which therefore has to outlive the loop.
  const std::string rooted = "/" + std::string(relative);
  for (std::string_view seg : SplitPath(rooted)) {
    // Empty segments are refused too, so "a//b" and a trailing slash as in "a/" answer 404.
    if (seg.empty() || seg == "." || seg == "..") return notFound("file path not allowed");
    rel /= fs::path(std::string(seg));
  }
  std::error_code ec;
  // Both paths must be canonical for the comparison below; a root that is itself reached through a
  // symlink would otherwise never match the resolved file.
  const fs::path base = fs::canonical(root, ec);
  if (ec) return notFound("file root missing");
  const fs::path full = fs::canonical(base / rel, ec);
  if (ec) return notFound("no such file");
  // The resolved file must still lie below the root (symlinks are resolved above).
  auto [rootEnd, fullIt] = std::mismatch(base.begin(), base.end(), full.begin(), full.end());
  if (rootEnd != base.end()) return notFound("file outside the root");
  if (!fs::is_regular_file(full, ec)) return notFound("not a regular file");
  std::ifstream in(full, std::ios::binary);
  if (!in) return notFound("file not readable");
  std::ostringstream ss;
  // Reads the whole file into memory, so an answer costs as much memory as the file is large.
  ss << in.rdbuf();
  Response r;
  r.status = 200;
  r.contentType = ContentTypeFor(full);
  r.body = std::move(ss).str();
  return r;
}

// Works in one pass, so decoded output is not decoded again: "%2541" gives "%41". Decoded bytes
// are not checked and may be NUL or "/".
std::optional<std::string> PercentDecode(std::string_view in, bool plusIsSpace) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    const char c = in[i];
    if (c == '%') {
      // An escape needs two characters after the percent sign. In "a%4" the sign is at 1 and 1 + 2
      // reaches the size 3, so it fails; in "%2F" 0 + 2 is below 3 and the result is 2 * 16 + 15 =
      // 47, a slash.
      if (i + 2 >= in.size()) return std::nullopt;
      const int hi = HexValue(in[i + 1]);
      const int lo = HexValue(in[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else if (c == '+' && plusIsSpace) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

// Cuts one pair off the front per round. "a=1&b&a=2" gives a = "2" and b = "": the later a
// overwrites the first, and b has no equals sign.
std::map<std::string, std::string> ParseQuery(std::string_view q) {
  std::map<std::string, std::string> out;
  while (!q.empty()) {
    const std::size_t amp = q.find('&');
    const std::string_view pair = q.substr(0, amp);
    q = amp == std::string_view::npos ? std::string_view{} : q.substr(amp + 1);
    if (pair.empty()) continue;
    const std::size_t eq = pair.find('=');
    // Splitting comes before decoding, so an encoded "&" or "=" stays part of its key or value.
    // The cut is at the first equals sign, so "a=b=c" gives the value "b=c".
    auto k = PercentDecode(pair.substr(0, eq), true);
    auto v = PercentDecode(eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1), true);
    // A pair with a bad escape is left out on its own; the rest of the query still counts.
    if (k && v) out[*k] = *v;
  }
  return out;
}

// ---------------------------------------------------------------- server internals

struct RouteEntry {
  // One of the two handlers is set, by Route or by RouteAsync; Dispatch tests asyncHandler first
  // to tell which.
  std::string method;
  RoutePattern pattern;
  Handler handler;
  AsyncHandler asyncHandler;
};

// Sessions keep a raw pointer to an entry while they read a request, so the vector of mounts must
// not grow once the server runs.
struct MountEntry {
  std::string prefix;
  AsyncHandler handler;
  UpgradeHandler upgrade;
  std::size_t maxBody;
};

namespace {
class Session;

// Open connections per remote address. Shared with every connection's slot, so a
// slot may outlive the server (an upgraded socket closing late).
struct AddressCounts {
  std::mutex mu;
  std::unordered_map<std::string, std::size_t> open;

  // A slot for one more connection from `address`, or null when it has `cap` already.
  static std::shared_ptr<const void> Take(const std::shared_ptr<AddressCounts>& self, const std::string& address,
                                          std::size_t cap, std::size_t* openNow) {
    {
      std::lock_guard lock(self->mu);
      // Reports the count before this connection. With a cap of 2 and two open connections, the
      // third finds n = 2, gets null, and openNow says 2 for the log line.
      std::size_t& n = self->open[address];
      *openNow = n;
      if (cap > 0 && n >= cap) return nullptr;
      ++n;
    }
    // Gives the place back in its destructor, so the count drops when the last holder lets go,
    // whether that is a Session or whoever took over an upgraded socket. Copying is disabled
    // because a copy would decrement twice.
    struct Slot {
      Slot(std::shared_ptr<AddressCounts> c, std::string a) : counts(std::move(c)), address(std::move(a)) {}
      Slot(const Slot&) = delete;
      Slot& operator=(const Slot&) = delete;
      std::shared_ptr<AddressCounts> counts;
      std::string address;
      ~Slot() {
        std::lock_guard lock(counts->mu);
        auto it = counts->open.find(address);
        // Removing the entry at zero keeps the map from growing with each address ever seen.
        if (it != counts->open.end() && --it->second == 0) counts->open.erase(it);
      }
    };
    // The conversion to shared_ptr<const void> keeps the original deleter, so ~Slot still runs
    // although holders cannot see the type.
    return std::make_shared<const Slot>(self, address);
  }
};
}  // namespace

struct Server::Impl : std::enable_shared_from_this<Server::Impl> {
  asio::io_context ioc;  // first member: destroyed last, dropping handlers still queued
  ServerOptions options;
  // Keeps ioc.run() from returning while no operation is pending; Stop() resets it so the threads
  // can run out of work.
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
  std::optional<tcp::acceptor> acceptor;
  std::vector<std::thread> threads;
  std::vector<RouteEntry> routes;
  std::vector<MountEntry> mounts;
  // Set by Start and cleared by Stop. Accept and the sessions test it at each stage, so work
  // already queued when Stop is called ends there.
  std::atomic<bool> running{false};
  std::uint16_t port = 0;
  std::mutex sessionsMutex;
  // Weak, so this registry does not keep a finished connection alive. A Session adds itself in
  // Start() and removes itself in its destructor, both under sessionsMutex.
  std::unordered_map<Session*, std::weak_ptr<Session>> sessions;
  std::shared_ptr<AddressCounts> addresses = std::make_shared<AddressCounts>();
  std::shared_ptr<LogLimiter> refusals = std::make_shared<LogLimiter>();

  void Accept();
};

// Shared by the copies of one Responder. The atomic flag lets the first answer win across threads,
// and the session reference keeps the connection alive while an answer is outstanding.
struct Responder::State {
  std::shared_ptr<Session> session;
  std::atomic<bool> answered{false};
  ~State();
};

namespace {

// Turns a parsed beast request into ours; false on a path that does not decode.
bool ConvertRequest(bhttp::request<bhttp::string_body>& in, Request& out) {
  out.method = std::string(in.method_string());
  out.target = std::string(in.target().data(), in.target().size());
  const std::string_view target = out.target;
  const std::size_t qm = target.find('?');
  const std::string_view rawPath = target.substr(0, qm);
  auto path = PercentDecode(rawPath);
  if (!path || rawPath.empty() || rawPath.front() != '/') return false;
  out.path = std::move(*path);
  if (qm != std::string_view::npos) out.query = ParseQuery(target.substr(qm + 1));
  for (const auto& f : in) out.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
  out.body = std::move(in.body());
  out.keepAlive = in.keep_alive();
  return true;
}

// Routing uses this encoded form rather than Request::path, because patterns decode each segment
// separately.
std::string RawPathOf(std::string_view target) { return std::string(target.substr(0, target.find('?'))); }

// One connection, kept alive by the shared_ptr that each pending operation captures; when nothing
// is pending and no Responder holds it, it is destroyed and its socket closes. Completion handlers
// run on the socket's strand, so the members need no lock. The options are copied, since the Impl
// may be gone while an answer is still being written.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(const std::shared_ptr<Server::Impl>& impl, tcp::socket socket, std::string remote,
          std::shared_ptr<const void> slot)
      : implWeak_(impl), options_(impl->options), refusals_(impl->refusals), stream_(std::move(socket)),
        remote_(std::move(remote)), slot_(std::move(slot)) {}

  ~Session() {
    if (auto impl = implWeak_.lock()) {
      std::lock_guard lock(impl->sessionsMutex);
      impl->sessions.erase(this);
    }
  }

  void Start() {
    if (auto impl = implWeak_.lock()) {
      std::lock_guard lock(impl->sessionsMutex);
      impl->sessions.emplace(this, weak_from_this());
    }
    ReadHeader();
  }

  // From Stop(): ends the connection whatever it is doing.
  void Shutdown() {
    // Posted rather than called, because Stop() runs on another thread and the stream may only be
    // touched on the strand.
    asio::post(stream_.get_executor(), [self = shared_from_this()] { self->Close(); });
  }

  bool ServerRunning() const { auto impl = implWeak_.lock(); return impl && impl->running; }

  // Called on the session's strand.
  void Answer(Response r) {
    // Drops an answer when no request is waiting for one, so two responses can never go out for
    // one asynchronous request.
    if (!waiting_) return;
    waiting_ = false;
    Send(std::move(r), keepAlive_);
  }

  asio::any_io_executor Executor() { return stream_.get_executor(); }

 private:
  void ReadHeader() {
    // A parser serves a single message, so each request gets a new one. buffer_ is kept, as it may
    // already hold the start of the next request from a client that sends several at once.
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(std::min<std::size_t>(options_.maxHeaderBytes, UINT32_MAX)));
    // The body limit depends on the route; it is set once the head is known.
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    // This deadline also covers the body: OnHeader does not renew it before reading on. With the
    // default of 30 s, waiting for the request and receiving all of it must fit in that time.
    stream_.expires_after(options_.idleTimeout);
    bhttp::async_read_header(stream_, buffer_, *parser_,
                             [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnHeader(ec); });
  }

  void OnHeader(beast::error_code ec) {
    // The peer left, the connection idled out or Stop() closed it. There is nobody to answer, so
    // it ends without a response or a log line.
    if (ec == bhttp::error::end_of_stream || ec == asio::error::eof || ec == beast::error::timeout ||
        ec == asio::error::operation_aborted || ec == asio::error::connection_reset) {
      return Close();
    }
    // Clears what the previous request on this connection left behind, before any Refuse below can
    // log it.
    what_.clear();
    mount_ = nullptr;
    mountAnswers_ = false;
    if (ec == bhttp::error::header_limit) return Refuse(Response::Error(431, "request header too large"));
    if (ec) return Refuse(WithReason(Response::Error(400, "bad request"), "malformed request head: " + ec.message()));
    impl_ = implWeak_.lock();
    if (!impl_ || !impl_->running) return Close();

    auto& req = parser_->get();
    keepAlive_ = req.keep_alive();
    what_ = std::string(req.method_string()) + " " + LogSafe(std::string_view(req.target().data(), req.target().size()));
    const std::string rawPath = RawPathOf(std::string_view(req.target().data(), req.target().size()));
    for (const auto& m : impl_->mounts) {
      // A plain character prefix on the encoded path, first match in order of mounting: a prefix
      // "/io" takes "/iota" as well as "/io/x".
      if (rawPath.compare(0, m.prefix.size(), m.prefix) == 0) {
        mount_ = &m;
        break;
      }
    }
    std::size_t limit = mount_ ? mount_->maxBody : impl_->options.maxBodyBytes;

    if (mount_ && mount_->upgrade && beast::websocket::is_upgrade(req)) {
      Request r;
      if (!ConvertRequest(req, r)) return Refuse(Response::Error(400, "bad request target"));
      r.remoteAddress = remote_;
      // Moves the place under the address cap along with the socket. If it stayed here, it would
      // be freed as soon as this session is destroyed, while the upgraded connection is still
      // open.
      r.connectionSlot = std::move(slot_);
      // The client may have sent data right behind its request head. It is copied out because the
      // buffer dies with this session.
      std::string leftover(static_cast<const char*>(buffer_.data().data()), buffer_.size());
      stream_.expires_never();
      const MountEntry* m = mount_;
      // The local reference keeps the Impl, and with it the mount entry m points to, alive during
      // the call. Afterwards no operation is pending, so the session ends.
      auto impl = std::move(impl_);
      m->upgrade(std::move(r), stream_.release_socket(), std::move(leftover));
      return;
    }
    // Refuses by the announced length before any of the body is read. A chunked body announces
    // none and is caught by body_limit during the read, which ends in OnBody.
    if (req.has_content_length()) {
      if (auto len = parser_->content_length(); len && *len > limit) {
        return Refuse(WithReason(Response::Error(413, "request body too large"),
                                 "request body of " + std::to_string(*len) + " bytes above the limit of " +
                                     std::to_string(limit)));
      }
    }
    parser_->body_limit(limit);
    bodyLimit_ = limit;
    bhttp::async_read(stream_, buffer_, *parser_,
                      [self = shared_from_this()](beast::error_code e, std::size_t) { self->OnBody(e); });
  }

  void OnBody(beast::error_code ec) {
    if (ec == bhttp::error::body_limit) {
      return Refuse(WithReason(Response::Error(413, "request body too large"),
                               "request body above the limit of " + std::to_string(bodyLimit_) + " bytes"));
    }
    if (ec == beast::error::timeout || ec == asio::error::eof || ec == bhttp::error::end_of_stream ||
        ec == asio::error::operation_aborted || ec == asio::error::connection_reset) {
      return Close();
    }
    if (ec) return Refuse(WithReason(Response::Error(400, "bad request"), "malformed request body: " + ec.message()));
    if (!impl_ || !impl_->running) return Close();
    Request r;
    auto msg = parser_->release();
    if (!ConvertRequest(msg, r)) return Refuse(Response::Error(400, "bad request target"));
    r.remoteAddress = remote_;
    Dispatch(std::move(r));
  }

  void Dispatch(Request r) {
    // The server stays alive while a request is handled; the reference is dropped
    // before the connection waits for its next request.
    auto impl = std::move(impl_);
    const std::string rawPath = RawPathOf(r.target);
    if (mount_) {
      // Set only here, so refusals made earlier for a mount's request, such as a 413, are still
      // logged by the server.
      mountAnswers_ = true;
      return RunAsync(mount_->handler, std::move(r));
    }
    bool pathMatched = false;
    for (const auto& route : impl->routes) {
      // New for each route, so captures from a pattern that failed part way cannot reach the
      // handler.
      std::map<std::string, std::string> params;
      if (!route.pattern.Match(rawPath, params)) continue;
      pathMatched = true;
      const bool methodOk = route.method == r.method || (route.method == "GET" && r.method == "HEAD");
      // Goes on searching, since a later route may have the same path with the right method. Only
      // when none does is pathMatched turned into a 405.
      if (!methodOk) continue;
      r.params = std::move(params);
      if (route.asyncHandler) return RunAsync(route.asyncHandler, std::move(r));
      Response resp;
      try {
        resp = route.handler(r);
      } catch (const std::exception& e) {
        net::Log(LogLevel::Error, kLog, std::string("handler for ") + route.pattern.Text() + " threw: " + e.what());
        resp = Response::Error(500, "internal error");
      } catch (...) {
        net::Log(LogLevel::Error, kLog, "handler for " + route.pattern.Text() + " threw");
        resp = Response::Error(500, "internal error");
      }
      // Send then leaves out the body but still gives the length a GET would have had.
      if (r.method == "HEAD") head_ = true;
      return Send(std::move(resp), keepAlive_);
    }
    if (pathMatched) return Send(Response::Error(405, "method not allowed"), keepAlive_);
    Response notFound = Response::Error(404, "not found");
    notFound.reason = "no route for this path";
    Send(std::move(notFound), keepAlive_);
  }

  void RunAsync(const AsyncHandler& h, Request r) {
    // Must be set before the handler runs: it may answer at once, and on this strand the answer
    // can then reach Answer() before h returns.
    waiting_ = true;
    // A handler may take longer than the idle timeout. Send() sets a new deadline for writing the
    // answer.
    stream_.expires_never();
    auto state = std::make_shared<Responder::State>();
    state->session = shared_from_this();
    try {
      h(std::move(r), Responder(state));
    } catch (const std::exception& e) {
      net::Log(LogLevel::Error, kLog, std::string("async handler threw: ") + e.what());
      // Shares the same state, so this 500 is ignored if the handler had already answered before
      // it threw.
      Responder again(state);
      again(Response::Error(500, "internal error"));
    }
  }

  // A route that answers a JSON refusal of its own ({"error": ...} or
  // {"message": ...}) without a reason: the log line takes the text it sent.
  static std::string ReasonInBody(const Response& r) {
    // Bounds the cost of parsing just for a log line. The rfind at position 0 is a prefix test
    // that also accepts "application/json; charset=utf-8".
    if (r.body.size() > 4096 || r.contentType.rfind("application/json", 0) != 0) return {};
    // Parsing without exceptions gives a discarded value for bad JSON, which is no object and so
    // yields no reason.
    const auto j = nlohmann::ordered_json::parse(r.body, nullptr, false);
    if (!j.is_object()) return {};
    for (const char* key : {"error", "message"}) {
      auto it = j.find(key);
      if (it != j.end() && it->is_string()) return it->get<std::string>();
    }
    return {};
  }

  static Response WithReason(Response r, std::string reason) {
    r.reason = std::move(reason);
    return r;
  }

  void Refuse(Response r) {
    // The rest of the request may be unread on the socket, so the start of a next request could
    // not be found; the connection has to close after the answer.
    keepAlive_ = false;
    Send(std::move(r), false);
  }

  void Send(Response r, bool keepAlive) {
    if (options_.onAnswer) options_.onAnswer(r.status);
    // A mount (the Socket.IO server) logs its own refusals.
    if (r.status >= 400 && !mountAnswers_) {
      std::string line = "refused ";
      line += what_.empty() ? std::string("a request") : what_;
      line += " from " + remote_ + ": " + std::to_string(r.status);
      const std::string reason = r.reason.empty() ? ReasonInBody(r) : r.reason;
      if (!reason.empty()) line += " " + LogSafe(reason, 200);
      refusals_->Log(r.status >= 500 ? LogLevel::Error : LogLevel::Warning, kLog, line);
    }
    auto res = std::make_shared<bhttp::response<bhttp::string_body>>();
    res->result(static_cast<unsigned>(r.status));
    res->version(11);
    res->set(bhttp::field::server, "skarv");
    res->set(bhttp::field::content_type, r.contentType);
    // set() replaces a field of the same name, so a handler can override the server and content
    // type fields, and the last of repeated names wins. Keep-alive and content length are set
    // afterwards and are not the handler's to choose.
    for (const auto& [k, v] : r.headers) res->set(k, v);
    res->keep_alive(keepAlive);
    // Taken before the body is moved away, and needed even when a HEAD answer leaves the body out.
    const std::size_t size = r.body.size();
    if (!head_) res->body() = std::move(r.body);
    res->content_length(size);
    head_ = false;
    stream_.expires_after(options_.idleTimeout);
    // async_write only refers to the message, so the lambda captures res to keep it alive until
    // the write is complete.
    bhttp::async_write(stream_, *res, [self = shared_from_this(), res, keepAlive](beast::error_code ec, std::size_t) {
      if (ec || !keepAlive) return self->Close();
      self->ReadHeader();
    });
  }

  void Close() {
    beast::error_code ec;
    // Errors are ignored, because the peer may be gone already or the stream closed before.
    // Closing makes a pending read or write finish with an error, which brings its handler back
    // here harmlessly.
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    stream_.close();
  }

  std::weak_ptr<Server::Impl> implWeak_;
  std::shared_ptr<Server::Impl> impl_;  // held only between a request head and its dispatch
  ServerOptions options_;
  std::shared_ptr<LogLimiter> refusals_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
  const MountEntry* mount_ = nullptr;
  std::string remote_;
  std::shared_ptr<const void> slot_;  // this connection's place under the per-address cap
  std::string what_;                  // "METHOD target" of the request at hand, for log lines
  std::size_t bodyLimit_ = 0;
  bool mountAnswers_ = false;         // the request went to the mount, which logs its own refusals
  bool keepAlive_ = true;
  bool waiting_ = false;
  bool head_ = false;
};

}  // namespace

// Runs when the last copy of the Responder is dropped. If nobody answered, the client gets a 500
// instead of waiting forever; once the server has stopped, nothing is posted.
Responder::State::~State() {
  if (!answered.exchange(true) && session && session->ServerRunning()) {
    auto s = session;
    asio::post(s->Executor(), [s] { s->Answer(Response::Error(500, "no answer")); });
  }
}

void Responder::operator()(Response response) const {
  if (!state_ || state_->answered.exchange(true)) return;
  auto s = state_->session;
  // Moves the answer from whatever thread called to the session's strand. If the caller is already
  // on it, dispatch may run Answer() right away.
  asio::dispatch(s->Executor(), [s, r = std::move(response)]() mutable { s->Answer(std::move(r)); });
}

void Server::Impl::Accept() {
  // Each accepted socket gets its own strand as executor, which is what keeps one connection's
  // handlers in sequence. The weak reference lets the Impl be destroyed while an accept is
  // pending.
  acceptor->async_accept(asio::make_strand(ioc), [weak = weak_from_this()](beast::error_code ec, tcp::socket socket) {
    auto self = weak.lock();
    if (!self || !self->running || !self->acceptor->is_open()) return;
    if (!ec) {
      beast::error_code nec;
      std::string remote;
      auto ep = socket.remote_endpoint(nec);
      if (!nec) remote = ep.address().to_string();
      std::size_t open = 0;
      auto slot = AddressCounts::Take(self->addresses, remote, self->options.maxConnectionsPerAddress, &open);
      if (!slot) {
        self->refusals->Log(LogLevel::Warning, kLog,
                            "refused a connection from " + remote + ": it has " + std::to_string(open) +
                                " open, the most one address may hold");
        socket.close(nec);
      } else {
        socket.set_option(tcp::no_delay(true), nec);
        std::make_shared<Session>(self, std::move(socket), std::move(remote), std::move(slot))->Start();
      }
    } else if (ec == asio::error::operation_aborted) {
      return;
    }
    self->Accept();
  });
}

// ---------------------------------------------------------------- Server

Server::Server(ServerOptions options) : impl_(std::make_shared<Impl>()) {
  impl_->options = std::move(options);
  if (impl_->options.threads == 0) impl_->options.threads = 1;
}

Server::~Server() { Stop(); }

void Server::Route(std::string method, std::string pattern, Handler handler) {
  // The list is not locked, while server threads walk it for each request, so routes belong before
  // Start(). Order matters: the first route that fits path and method wins.
  impl_->routes.push_back({std::move(method), RoutePattern(pattern), std::move(handler), {}});
}

void Server::RouteAsync(std::string method, std::string pattern, AsyncHandler handler) {
  impl_->routes.push_back({std::move(method), RoutePattern(pattern), {}, std::move(handler)});
}

void Server::Mount(std::string prefix, AsyncHandler handler, UpgradeHandler upgrade, std::size_t maxBodyBytes) {
  impl_->mounts.push_back({std::move(prefix), std::move(handler), std::move(upgrade), maxBodyBytes});
}

bool Server::Start(std::string* error) {
  if (impl_->running) return true;
  try {
    auto addr = asio::ip::make_address(impl_->options.address);
    tcp::endpoint ep(addr, impl_->options.port);
    impl_->acceptor.emplace(impl_->ioc);
    impl_->acceptor->open(ep.protocol());
    impl_->acceptor->set_option(asio::socket_base::reuse_address(true));
    impl_->acceptor->bind(ep);
    impl_->acceptor->listen(asio::socket_base::max_listen_connections);
    // Read back from the socket, since port 0 in the options lets the system choose one.
    impl_->port = impl_->acceptor->local_endpoint().port();
  } catch (const std::exception& e) {
    if (error) *error = std::string("cannot listen on ") + impl_->options.address + ":" +
                        std::to_string(impl_->options.port) + ": " + e.what();
    // Drops the half-opened acceptor, so a later Start() can try again from the beginning.
    impl_->acceptor.reset();
    return false;
  }
  // Must precede Accept() and the threads, because a connection arriving while this is false would
  // end the accept loop.
  impl_->running = true;
  impl_->work.emplace(impl_->ioc.get_executor());
  impl_->Accept();
  for (unsigned i = 0; i < impl_->options.threads; ++i) {
    // Each thread holds the Impl, so it outlives run() even if the Server object is gone.
    impl_->threads.emplace_back([impl = impl_] {
      for (;;) {
        try {
          impl->ioc.run();
          // run() returned normally, so the context is stopped or out of work. After an exception
          // the loop enters run() again, and one bad handler does not cost the server a thread.
          break;
        } catch (const std::exception& e) {
          net::Log(LogLevel::Error, kLog, std::string("uncaught in server thread: ") + e.what());
        }
      }
    });
  }
  return true;
}

void Server::Stop() {
  // The exchange lets only one caller go on, so the destructor may follow an explicit Stop(). Call
  // it from outside the server's threads, since it joins them.
  if (!impl_->running.exchange(false)) return;
  asio::post(impl_->ioc, [impl = impl_] {
    beast::error_code ec;
    if (impl->acceptor) impl->acceptor->close(ec);
  });
  std::vector<std::shared_ptr<Session>> open;
  {
    std::lock_guard lock(impl_->sessionsMutex);
    for (auto& [ptr, weak] : impl_->sessions) {
      // The references move into a list that outlives the lock. Were the last one released inside
      // the loop, ~Session would try to take sessionsMutex again and deadlock.
      if (auto s = weak.lock()) open.push_back(std::move(s));
    }
  }
  for (auto& s : open) s->Shutdown();
  // Released before the wait, so that the sessions can be destroyed as soon as their closes have
  // run.
  open.clear();
  impl_->work.reset();
  // Let the closes run; whatever still holds work after a moment is cut off.
  for (int i = 0; i < 200 && !impl_->ioc.stopped(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  impl_->ioc.stop();
  for (auto& t : impl_->threads) {
    if (t.joinable()) t.join();
  }
  impl_->threads.clear();
}

bool Server::Running() const { return impl_->running; }
std::uint16_t Server::Port() const { return impl_->port; }
asio::io_context& Server::Context() { return impl_->ioc; }
unsigned Server::Threads() const { return impl_->options.threads < 1 ? 1u : impl_->options.threads; }

}  // namespace net::http
