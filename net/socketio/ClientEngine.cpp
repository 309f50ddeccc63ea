/*
 * Runs one Engine.IO 4 session as a chain of callbacks on an Asio loop, together with the thread
 * that drives such a loop. Open resolves the host and fetches the handshake by GET; after that a
 * long poll brings packets in while queued ones leave by POST. When the server offers WebSocket, a
 * probe runs beside polling and takes over once both HTTP requests have ended. Incoming packets of
 * either transport meet in HandlePacket; outgoing ones pass from Send through queue_ to Flush.
 * Nothing here takes a lock, so calls belong on the loop's thread, and a session must be held by a
 * shared_ptr because pending operations keep it alive through shared_from_this.
 */
#include "net/socketio/ClientEngine.h"

#include <future>
#include <random>

#include "net/json/Json.h"
#include "net/json/NetLog.h"

namespace net::socketio {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;

// ---------------------------------------------------------------- NetworkThread

NetworkThread::NetworkThread() : work_(asio::make_work_guard(io_)) {
  // The promise gives the destructor something it can wait on with a time limit, which joining a
  // std::thread does not offer.
  auto finished = std::make_shared<std::promise<void>>();
  finished_ = finished->get_future();
  thread_ = std::thread([this, finished] {
    // An exception from a handler leaves run(), and Asio allows run() to be called again without a
    // restart, so the loop goes on with the remaining handlers. A normal return means no work is
    // left or stop() was called, and the thread ends.
    for (;;) {
      try {
        io_.run();
        break;
      } catch (const std::exception& e) {
        Log(LogLevel::Error, "socketio", std::string("network thread: ") + e.what());
      } catch (...) {
        Log(LogLevel::Error, "socketio", "network thread: unknown exception");
      }
    }
    finished->set_value();
  });
}

NetworkThread::~NetworkThread() {
  // Let the last goodbyes go out, but never wait long: then cut the loop.
  work_.reset();
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id()) {
    io_.stop();
    thread_.detach();
    return;
  }
  // Without the work guard run() returns once nothing is pending. A waiting poll or a ticking
  // timer would hold it open, so after 500 ms stop() ends the loop and the join below cannot hang
  // on them.
  if (finished_.wait_for(std::chrono::milliseconds(500)) != std::future_status::ready) io_.stop();
  thread_.join();
}

bool NetworkThread::OnThisThread() const { return thread_.get_id() == std::this_thread::get_id(); }

// Turns a failure to start the thread, which std::thread reports by throwing, into a null pointer
// that callers have to check.
std::shared_ptr<NetworkThread> MakeNetworkThread() {
  try {
    return std::make_shared<NetworkThread>();
  } catch (...) {
    return nullptr;
  }
}

namespace detail {

namespace {
constexpr const char* kLog = "socketio";
// A time-out checked by Tick can therefore be noticed about 100 ms late.
constexpr std::int64_t kTickMs = 100;  // resolution of the open, ping and upgrade time-outs

std::string RandomToken() {
  // One generator per thread, seeded on first use, so no locking is needed. The alphabet has 64
  // characters, so the remainder by 64 picks each with equal chance.
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  static const char* kChars = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-_";
  std::string s;
  for (int i = 0; i < 7; ++i) s += kChars[rng() % 64];
  return s;
}
}  // namespace

// ---------------------------------------------------------------- helpers

std::string ParseHandshake(std::string_view text, Handshake& out) {
  std::string err;
  auto j = net::json::Parse(text, &err);
  if (!j || !j->is_object()) return "handshake is not a JSON object";
  auto sid = net::json::GetString(*j, "sid");
  if (!sid || sid->empty()) return "handshake without sid";
  out.sid = *sid;
  out.upgrades.clear();
  if (auto it = j->find("upgrades"); it != j->end() && it->is_array())
    for (const auto& u : *it)
      if (u.is_string()) out.upgrades.push_back(u.get<std::string>());
  auto pi = net::json::GetInt(*j, "pingInterval");
  auto pt = net::json::GetInt(*j, "pingTimeout");
  if (!pi || !pt || *pi <= 0 || *pt <= 0) return "handshake without valid ping settings";
  out.pingInterval = *pi;
  out.pingTimeout = *pt;
  if (auto mp = net::json::GetInt(*j, "maxPayload"); mp && *mp > 0)
    out.maxPayload = static_cast<std::size_t>(*mp);
  return {};
}

// Keeps the name and value and uses the attributes just to spot a deletion. "io=abc; Path=/"
// stores io as abc; a header without "=" or with nothing before it is ignored, and a repeated name
// replaces the earlier value.
void CookieJar::Store(std::string_view h) {
  const auto semi = h.find(';');
  std::string_view pair = h.substr(0, semi);
  const auto eq = pair.find('=');
  if (eq == std::string_view::npos || eq == 0) return;
  auto trim = [](std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return std::string(s);
  };
  const std::string name = trim(pair.substr(0, eq));
  const std::string value = trim(pair.substr(eq + 1));
  // An expired cookie ("Max-Age=0" or an empty value) is a deletion.
  const std::string_view attrs = semi == std::string_view::npos ? std::string_view{} : h.substr(semi);
  if (value.empty() || attrs.find("Max-Age=0") != std::string_view::npos)
    cookies_.erase(name);
  else
    cookies_[name] = value;
}

std::string CookieJar::Header() const {
  std::string out;
  for (const auto& [k, v] : cookies_) {
    if (!out.empty()) out += "; ";
    out += k + "=" + v;
  }
  return out;
}

// ---------------------------------------------------------------- session

EngineSession::EngineSession(asio::io_context& io, EngineConfig config, Events events)
    : io_(io), cfg_(std::move(config)), ev_(std::move(events)), resolver_(io), poll_(io), post_(io), tick_(io) {}

// Still says "polling" while a probe is running; the answer changes when MaybeFinishUpgrade sets
// onWebSocket_.
const char* EngineSession::Transport() const {
  if (state_ != State::Open && state_ != State::Closing) return "";
  return onWebSocket_ ? "websocket" : "polling";
}

// With path "/socket.io/" and sid "X" a poll asks for
// "/socket.io/?EIO=4&transport=polling&sid=X&t=" plus a random token. The token makes each polling
// URL differ, so a cache on the way does not answer with an old body.
std::string EngineSession::Target(const char* transport, bool withSid) const {
  std::string t = cfg_.path + "?EIO=4&transport=" + transport;
  if (withSid) t += "&sid=" + hs_.sid;
  if (std::string_view(transport) == "polling") t += "&t=" + RandomToken();
  return t;
}

void EngineSession::Open() {
  if (state_ != State::Idle) return;
  state_ = State::Opening;
  // Must be set before Tick(), which compares it with the clock. Starting the watch here makes the
  // open time-out cover name resolution, connecting and the handshake together.
  openStarted_ = cfg_.clock();
  Tick();
  auto self = shared_from_this();
  resolver_.async_resolve(cfg_.host, cfg_.port, [self](const boost::system::error_code& ec, tcp::resolver::results_type r) {
    // Abort may have ended the session while the lookup was running.
    if (self->state_ != State::Opening) return;
    if (ec) return self->Fail("transport error: cannot resolve " + self->cfg_.host + ": " + ec.message());
    self->endpoints_ = std::move(r);
    self->Exchange(self->poll_, http::verb::get, self->Target("polling", false), {},
                   [self](const std::string& error, unsigned status, std::string body) {
                     self->OnHandshake(error, status, std::move(body));
                   });
  });
}

// Starts one request on c. The request, buffer and parser live in c, so a second exchange on the
// same connection must not start before done has run; getInFlight_ and postInFlight_ see to that
// for poll_ and post_.
void EngineSession::Exchange(HttpConn& c, http::verb verb, std::string target, std::string body, HttpDone done) {
  c.req = {};
  c.req.version(11);
  c.req.method(verb);
  c.req.target(target);
  c.req.set(http::field::host, cfg_.host + ":" + cfg_.port);
  c.req.set(http::field::user_agent, "skarv-socketio/1");
  c.req.keep_alive(true);
  // Set after the defaults, so an extra header of the same name replaces them.
  for (const auto& [k, v] : cfg_.extraHeaders) c.req.set(k, v);
  if (auto ck = cookies_.Header(); !ck.empty()) c.req.set(http::field::cookie, ck);
  if (verb == http::verb::post) {
    c.req.set(http::field::content_type, "text/plain;charset=UTF-8");
    c.req.body() = std::move(body);
  }
  // Fills in Content-Length from the body, so it has to follow the body assignment.
  c.req.prepare_payload();
  if (c.connected) return SendRequest(c, std::move(done), /*retryOnFresh=*/true);
  Connect(c, std::move(done));
}

// The lambda's reference to c stays valid because c is a member of the session that self keeps
// alive. When the session is already closed, done is dropped without being called.
void EngineSession::Connect(HttpConn& c, HttpDone done) {
  auto self = shared_from_this();
  c.stream.expires_after(std::chrono::milliseconds(cfg_.openTimeoutMs));
  c.stream.async_connect(endpoints_, [self, &c, done = std::move(done)](const boost::system::error_code& ec,
                                                                         const tcp::endpoint&) mutable {
    if (self->state_ == State::Closed) return;
    if (ec) return done("connect: " + ec.message(), 0, {});
    c.connected = true;
    c.stream.socket().set_option(tcp::no_delay(true));
    // Passing false limits a request to one retry: a failure on this fresh connection goes to
    // done.
    self->SendRequest(c, std::move(done), false);
  });
}

// Once open, the limit with the default ping settings is 25000 + 20000 + 5000 = 50000 ms; while
// opening it is the open time-out. An HTTP error status is not a transport error and reaches done
// with an empty error string.
void EngineSession::SendRequest(HttpConn& c, HttpDone done, bool retryOnFresh) {
  auto self = shared_from_this();
  // The server holds a poll up to pingInterval; a little more than a ping cycle is
  // the longest any exchange may take before the heartbeat gives up anyway.
  c.stream.expires_after(std::chrono::milliseconds(
      state_ == State::Opening ? cfg_.openTimeoutMs : hs_.pingInterval + hs_.pingTimeout + 5000));
  // A kept-alive connection the server closed while idle fails on first use; that
  // request never reached it, so it goes once more on a fresh connection.
  http::async_write(c.stream, c.req, [self, &c, done = std::move(done), retryOnFresh](const boost::system::error_code& ec, std::size_t) mutable {
    if (self->state_ == State::Closed) return;
    if (ec) {
      c.connected = false;
      c.stream.close();
      if (retryOnFresh) return self->Connect(c, std::move(done));
      return done("write: " + ec.message(), 0, {});
    }
    // A Beast parser handles a single message, so a new one is built for each response.
    c.parser.emplace();
    c.parser->body_limit(self->cfg_.maxIncomingBytes);
    http::async_read(c.stream, c.buffer, *c.parser, [self, &c, done = std::move(done), retryOnFresh](const boost::system::error_code& rec, std::size_t) mutable {
      if (self->state_ == State::Closed) return;
      if (rec) {
        // If part of an answer arrived, the server has seen the request, and sending it again
        // could deliver its packets twice. A cancelled or timed-out read is not repeated either.
        const bool nothingCame = !c.parser->got_some();
        c.connected = false;
        c.stream.close();
        // Leftover bytes of the old connection would otherwise be parsed as the start of the next
        // response.
        c.buffer.consume(c.buffer.size());
        if (retryOnFresh && nothingCame && rec != asio::error::operation_aborted && rec != beast::error::timeout)
          return self->Connect(c, std::move(done));
        return done("read: " + rec.message(), 0, {});
      }
      auto res = c.parser->release();
      // Beast keeps fields of the same name next to each other, so the loop can stop at the first
      // field with another name.
      for (auto it = res.find(http::field::set_cookie); it != res.end() && it->name() == http::field::set_cookie; ++it)
        self->cookies_.Store(std::string_view(it->value().data(), it->value().size()));
      if (!res.keep_alive()) {
        c.connected = false;
        c.stream.close();
      }
      done({}, res.result_int(), std::move(res.body()));
    });
  });
}

// The answer must start with an open packet. Further packets in the same body are handled only
// after onOpen, so the owner knows the session before its first message.
void EngineSession::OnHandshake(const std::string& error, unsigned status, std::string body) {
  if (state_ != State::Opening) return;
  if (!error.empty()) return Fail("xhr poll error: " + error);
  if (status != 200) return Fail("xhr poll error: HTTP " + std::to_string(status));
  auto packets = DecodePayload(body);
  if (!packets || packets.value->empty() || packets.value->front().type != EioType::Open)
    return Fail("parse error: bad handshake answer");
  if (auto err = ParseHandshake(packets.value->front().data, hs_); !err.empty())
    return Fail("parse error: " + err);
  state_ = State::Open;
  // No ping has come yet, so the heartbeat is counted from the handshake.
  lastPing_ = cfg_.clock();
  if (ev_.onOpen) ev_.onOpen(hs_);
  // The state is tested on every round because onOpen or a packet may close the session.
  for (std::size_t i = 1; i < packets.value->size() && state_ == State::Open; ++i)
    HandlePacket(std::move((*packets.value)[i]));
  if (state_ != State::Open) return;
  const bool canUpgrade =
      cfg_.upgrade && std::find(hs_.upgrades.begin(), hs_.upgrades.end(), "websocket") != hs_.upgrades.end();
  if (canUpgrade) StartUpgrade();
  Poll();
  Flush();
}

void EngineSession::Poll() {
  // Keeps a single GET outstanding and starts none once the probe was answered, since the switch
  // waits for polling to run dry.
  if ((state_ != State::Open && state_ != State::Closing) || onWebSocket_ || pausing_ || getInFlight_) return;
  getInFlight_ = true;
  auto self = shared_from_this();
  Exchange(poll_, http::verb::get, Target("polling", true), {}, [self](const std::string& error, unsigned status, std::string body) {
    // Cleared before the body is handled, because MaybeFinishUpgrade and the next Poll both test
    // it.
    self->getInFlight_ = false;
    if (self->state_ == State::Closed) return;
    if (!error.empty()) return self->Fail("xhr poll error: " + error);
    if (status != 200) return self->Fail("xhr poll error: HTTP " + std::to_string(status));
    self->OnPollBody(std::move(body));
  });
}

void EngineSession::OnPollBody(std::string body) {
  auto packets = DecodePayload(body);
  if (!packets) return Fail("parse error: " + packets.error);
  bool noop = false;
  for (auto& p : *packets.value) {
    noop = noop || p.type == EioType::Noop;
    HandlePacket(std::move(p));
    // The rest of the body is dropped when a packet ended the session.
    if (state_ == State::Closed) return;
  }
  if (pausing_) return MaybeFinishUpgrade();
  // A noop while our probe is out means the server is releasing the poll for the
  // upgrade: wait for the probe's answer instead of polling again (a failed or
  // timed-out upgrade resumes polling).
  if (noop && upgrading_ && probeSent_) return;
  Poll();
}

void EngineSession::HandlePacket(EioPacket p) {
  // A lost ping leaves lastPing_ unchanged and sends no pong, so enough losses in a row end in a
  // ping time-out, as on a real bad link.
  if (ev_.dropIncoming && ev_.dropIncoming()) return;
  switch (p.type) {
    case EioType::Ping:
      lastPing_ = cfg_.clock();
      // The pong returns the ping's data. During Closing, Send discards it.
      Send(EioPacket::Text(EioType::Pong, std::move(p.data)));
      return;
    case EioType::Message:
      if (ev_.onMessage) ev_.onMessage(std::move(p));
      return;
    case EioType::Close:
      return Fail("transport close");
    case EioType::Pong:
    case EioType::Noop:
    case EioType::Upgrade:
      return;
    case EioType::Open:
      return Fail("parse error: unexpected open packet");
  }
}

// Packets sent during Opening wait in queue_ and leave with the Flush at the end of OnHandshake or
// an earlier one. Before Open() and from Closing on they are discarded silently.
void EngineSession::Send(EioPacket p) {
  if (state_ != State::Open && state_ != State::Opening) return;
  queue_.push_back(std::move(p));
  if (state_ == State::Open) Flush();
}

// Moves queue_ to the transport in order. On WebSocket everything goes to wsOut_ at once; on
// polling one POST takes as much as fits, and its completion calls Flush again for the rest.
void EngineSession::Flush() {
  if (state_ != State::Open && state_ != State::Closing) return;
  if (onWebSocket_) {
    while (!queue_.empty()) {
      EioPacket p = std::move(queue_.front());
      queue_.pop_front();
      const bool binary = p.binary;
      WsQueue(binary, EncodeEioFrame(p));
    }
    // Reached again from WsWriteNext when the last frame has been written, so the close frame does
    // not overtake queued messages.
    if (state_ == State::Closing && !wsWriting_ && wsOut_.empty()) {
      // Everything is out: end with a close frame.
      state_ = State::Closed;
      tick_.cancel();
      auto self = shared_from_this();
      ws_->async_close(websocket::close_code::normal, [self](const boost::system::error_code&) {
        boost::system::error_code ignored;
        beast::get_lowest_layer(*self->ws_).socket().close(ignored);
      });
      if (ev_.onClose) {
        auto cb = std::move(ev_.onClose);
        ev_ = {};
        asio::post(io_, [cb] { cb("io client disconnect", true); });
      }
    }
    return;
  }
  if (postInFlight_ || pausing_ || queue_.empty()) return;
  // One POST at a time, each below the server's maxPayload.
  std::string body;
  bool sentClose = false;
  // With maxPayload 100 and encoded sizes 60, 30 and 20, the first two make 60 + 1 + 30 = 91; the
  // third would make 112 and waits for the next POST. The test is skipped for an empty body, so a
  // packet above the limit goes alone instead of blocking the queue.
  while (!queue_.empty()) {
    const std::string enc = EncodeEioPolling(queue_.front());
    if (!body.empty() && body.size() + 1 + enc.size() > hs_.maxPayload) break;
    if (!body.empty()) body += kRecordSeparator;
    body += enc;
    sentClose = sentClose || queue_.front().type == EioType::Close;
    queue_.pop_front();
  }
  postInFlight_ = true;
  auto self = shared_from_this();
  Exchange(post_, http::verb::post, Target("polling", true), std::move(body),
           [self, sentClose](const std::string& error, unsigned status, std::string) {
             self->postInFlight_ = false;
             if (self->state_ == State::Closed) return;
             // Comes before the error checks: once the close packet was sent, the outcome of the
             // POST no longer matters and the reason stays a client disconnect.
             if (sentClose) return self->Fail("io client disconnect");
             if (!error.empty()) return self->Fail("xhr post error: " + error);
             if (status != 200) return self->Fail("xhr post error: HTTP " + std::to_string(status));
             if (self->pausing_)
               self->MaybeFinishUpgrade();
             else
               self->Flush();
           });
}

// Before the handshake is done there is nothing to flush, so the session ends at once and onClose
// gets opened = false.
void EngineSession::Close() {
  if (state_ == State::Closed || state_ == State::Closing) return;
  if (state_ != State::Open) return Abort("io client disconnect");
  state_ = State::Closing;
  // With state_ already Closing, AbortUpgrade does not restart polling by itself. It clears
  // pausing_, which would otherwise keep Flush from posting the close packet.
  if (upgrading_ && !onWebSocket_) AbortUpgrade("closing");
  if (onWebSocket_) return Flush();
  queue_.push_back(EioPacket::Text(EioType::Close));
  Flush();
}

void EngineSession::Abort(const std::string& reason) { Fail(reason); }

// The common end for errors and aborts; a second call returns at once. Closing the streams
// completes the pending operations with an error, and their handlers see Closed and return,
// letting go of the session.
void EngineSession::Fail(const std::string& reason) {
  if (state_ == State::Closed) return;
  // Read before state_ changes; it tells the owner whether the handshake had succeeded.
  const bool opened = state_ == State::Open || state_ == State::Closing;
  state_ = State::Closed;
  boost::system::error_code ignored;
  tick_.cancel();
  resolver_.cancel();
  poll_.stream.close();
  post_.stream.close();
  if (ws_) beast::get_lowest_layer(*ws_).socket().close(ignored);
  queue_.clear();
  if (!wsWriting_) wsOut_.clear();  // a write in flight still reads its buffer
  if (ev_.onClose) {
    auto cb = std::move(ev_.onClose);
    ev_ = {};
    // Never re-enter the owner from inside its own call.
    asio::post(io_, [cb, reason, opened] { cb(reason, opened); });
  }
}

// Checks the time-outs and arms itself again. The waiting timer holds a reference to the session,
// so dropping the owner's pointer does not end it; Close or Abort must be called.
void EngineSession::Tick() {
  const std::int64_t now = cfg_.clock();
  if (state_ == State::Opening && now - openStarted_ > cfg_.openTimeoutMs) return Fail("timeout");
  // With an interval of 25000 and a time-out of 20000 the session fails more than 45000 ms after
  // the last ping. Closing is included so that a goodbye the peer does not take up cannot last
  // forever.
  if ((state_ == State::Open || state_ == State::Closing) && now - lastPing_ > hs_.pingInterval + hs_.pingTimeout)
    return Fail("ping timeout");
  if (upgrading_ && now - upgradeStarted_ > cfg_.upgradeTimeoutMs) AbortUpgrade("upgrade timed out");
  if (state_ == State::Closed) return;
  tick_.expires_after(std::chrono::milliseconds(kTickMs));
  auto self = shared_from_this();
  tick_.async_wait([self](const boost::system::error_code& ec) {
    if (ec || self->state_ == State::Closed) return;
    self->Tick();
  });
}

// ---------------------------------------------------------------- upgrade

void EngineSession::StartUpgrade() {
  upgrading_ = true;
  upgradeStarted_ = cfg_.clock();
  ws_ = std::make_unique<Ws>(io_);
  ws_->read_message_max(cfg_.maxIncomingBytes);
  auto self = shared_from_this();
  beast::get_lowest_layer(*ws_).expires_after(std::chrono::milliseconds(cfg_.upgradeTimeoutMs));
  beast::get_lowest_layer(*ws_).async_connect(endpoints_, [self](const boost::system::error_code& ec, const tcp::endpoint&) {
    if (!self->upgrading_ || self->state_ != State::Open) return;
    if (ec) return self->AbortUpgrade("connect: " + ec.message());
    beast::get_lowest_layer(*self->ws_).socket().set_option(tcp::no_delay(true));
    // The WebSocket stream has its own timers, set on the next line. The connect deadline must be
    // off first, or it would expire in the middle of the session.
    beast::get_lowest_layer(*self->ws_).expires_never();
    self->ws_->set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
    const std::string cookie = self->cookies_.Header();
    auto headers = self->cfg_.extraHeaders;
    self->ws_->set_option(websocket::stream_base::decorator([cookie, headers](websocket::request_type& req) {
      req.set(http::field::user_agent, "skarv-socketio/1");
      if (!cookie.empty()) req.set(http::field::cookie, cookie);
      for (const auto& [k, v] : headers) req.set(k, v);
    }));
    // The sid in the target ties this socket to the session that polling opened.
    self->ws_->async_handshake(self->cfg_.host + ":" + self->cfg_.port, self->Target("websocket", true),
                               [self](const boost::system::error_code& hec) {
                                 if (!self->upgrading_ || self->state_ != State::Open) return;
                                 if (hec) return self->AbortUpgrade("handshake: " + hec.message());
                                 self->probeSent_ = true;
                                 // A ping packet with the data "probe"; the server proves the path
                                 // works by answering with the pong "3probe".
                                 self->WsQueue(false, "2probe");
                                 self->ws_->async_read(self->wsBuffer_, [self](const boost::system::error_code& rec, std::size_t) {
                                   if (!self->upgrading_ || self->state_ != State::Open) return;
                                   if (rec) return self->AbortUpgrade("probe: " + rec.message());
                                   const bool text = self->ws_->got_text();
                                   const std::string frame = beast::buffers_to_string(self->wsBuffer_.data());
                                   // The buffer is shared with WsRead, which would otherwise take
                                   // the probe answer as part of its first frame.
                                   self->wsBuffer_.consume(self->wsBuffer_.size());
                                   if (!text || frame != "3probe") return self->AbortUpgrade("probe error");
                                   // From here Poll and Flush start no new requests. The switch
                                   // happens now if none is in flight, else when the last one
                                   // completes.
                                   self->pausing_ = true;
                                   self->MaybeFinishUpgrade();
                                 });
                               });
  });
}

// Called from the probe answer and from the end of the GET and the POST; the last of these to come
// finds both flags clear and switches. Waiting for both keeps the message order, as nothing can
// still arrive by polling after the first WebSocket frame.
void EngineSession::MaybeFinishUpgrade() {
  if (!pausing_ || getInFlight_ || postInFlight_ || state_ != State::Open) return;
  // Polling has drained: switch. Nothing but the probe went over the socket before this "5".
  pausing_ = false;
  upgrading_ = false;
  onWebSocket_ = true;
  // Tells the server to move the session to this socket. It is queued before Flush() so that
  // packets held back during the pause follow it.
  WsQueue(false, "5");
  poll_.stream.close();
  post_.stream.close();
  poll_.connected = post_.connected = false;
  Log(LogLevel::Debug, kLog, "upgraded to websocket");
  WsRead();
  Flush();
  if (ev_.onUpgrade) ev_.onUpgrade();
}

// Falls back to polling, which was kept usable until the switch. Does nothing once the upgrade has
// finished or was already aborted.
void EngineSession::AbortUpgrade(const std::string& why) {
  if (!upgrading_) return;
  Log(state_ == State::Open ? LogLevel::Info : LogLevel::Debug, kLog, "websocket upgrade failed, staying on polling: " + why);
  upgrading_ = false;
  pausing_ = false;
  probeSent_ = false;
  // A write in flight still reads the front frame; its completion handler clears the deque
  // instead.
  if (!wsWriting_) wsOut_.clear();
  if (ws_) {
    boost::system::error_code ignored;
    beast::get_lowest_layer(*ws_).socket().close(ignored);
  }
  if (state_ == State::Open) {
    // Polling may have stopped after a noop or during the pause, and packets may have piled up.
    // Both calls return at once if their request is still running.
    Poll();
    Flush();
  }
}

// Keeps one read outstanding and starts the next after the packet was handled, so messages reach
// the owner in the order received.
void EngineSession::WsRead() {
  auto self = shared_from_this();
  ws_->async_read(wsBuffer_, [self](const boost::system::error_code& ec, std::size_t) {
    if (self->state_ == State::Closed) return;
    if (ec) {
      // The peer ended with a close frame, as opposed to a broken connection.
      if (ec == websocket::error::closed) return self->Fail("transport close");
      return self->Fail("transport error: " + ec.message());
    }
    const bool binary = !self->ws_->got_text();
    std::string frame = beast::buffers_to_string(self->wsBuffer_.data());
    self->wsBuffer_.consume(self->wsBuffer_.size());
    auto p = DecodeEioFrame(frame, binary);
    if (!p) return self->Fail("parse error: " + p.error);
    self->HandlePacket(std::move(*p.value));
    if (self->state_ == State::Closed) return;
    self->WsRead();
  });
}

// Starts the write chain only when it is idle, because Beast allows one write at a time; otherwise
// WsWriteNext picks the frame up later.
void EngineSession::WsQueue(bool binary, std::string data) {
  wsOut_.push_back(Frame{binary, std::move(data)});
  if (!wsWriting_) WsWriteNext();
}

void EngineSession::WsWriteNext() {
  if (wsOut_.empty() || !ws_) {
    wsWriting_ = false;
    // The last frame is out, so Flush can now send the close frame.
    if (state_ == State::Closing) Flush();
    return;
  }
  wsWriting_ = true;
  ws_->text(!wsOut_.front().binary);
  auto self = shared_from_this();
  // The buffer only points into the front frame, which therefore stays in the deque until the
  // write completes. Appending to a deque does not move its existing elements, so WsQueue may add
  // frames meanwhile.
  ws_->async_write(asio::buffer(wsOut_.front().data), [self](const boost::system::error_code& ec, std::size_t) {
    // The session ended or the upgrade was aborted during the write; the frames left alone then
    // are cleared here.
    if (self->state_ == State::Closed || (!self->onWebSocket_ && !self->upgrading_)) {
      self->wsWriting_ = false;
      self->wsOut_.clear();
      return;
    }
    if (ec) {
      self->wsWriting_ = false;
      self->wsOut_.clear();
      // After the switch a write error ends the session; during the probe it costs just the
      // upgrade.
      if (self->onWebSocket_) return self->Fail("transport error: " + ec.message());
      return self->AbortUpgrade("write: " + ec.message());
    }
    self->wsOut_.pop_front();
    self->WsWriteNext();
  });
}

}  // namespace detail
}  // namespace net::socketio
