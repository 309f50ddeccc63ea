/*
 * Runs a Socket.IO client whose protocol state lives on a network thread's loop, while the public
 * calls post their work to it. The core there opens an engine session, asks for its namespace,
 * sends events and matches acks, and after a lost session waits and opens another. Results travel
 * back through the executor to handlers that are read under the shared mutex just before they run.
 * Sessions are numbered by a generation, and packets, acks and close notices that carry an older
 * number are ignored.
 */
#include "net/socketio/Client.h"

#include <cmath>
#include <future>
#include <map>
#include <mutex>
#include <random>
#include <unordered_map>

#include "net/socketio/ClientEngine.h"
#include "net/socketio/Packet.h"

namespace net::socketio {

namespace asio = boost::asio;

namespace {
constexpr const char* kLog = "socketio";

// A non-empty error marks the address as unusable; Start then reports it through the error handler
// instead of connecting.
struct ParsedUrl {
  std::string host, port, path;
  std::string error;
};

ParsedUrl ParseUrl(const std::string& url) {
  ParsedUrl u;
  std::string_view s(url);
  if (s.starts_with("http://"))
    s.remove_prefix(7);
  else if (s.starts_with("ws://"))
    s.remove_prefix(5);
  else {
    u.error = "unsupported address (only http:// and ws://): " + url;
    return u;
  }
  const auto slash = s.find_first_of("/?#");
  std::string_view authority = s.substr(0, slash);
  std::string_view rest = slash == std::string_view::npos ? std::string_view{} : s.substr(slash);
  if (const auto q = rest.find_first_of("?#"); q != std::string_view::npos) rest = rest.substr(0, q);
  if (authority.empty() || authority.find('@') != std::string_view::npos) {
    u.error = "bad host in address: " + url;
    return u;
  }
  std::string_view host = authority, port = "80";
  // The port is looked for only behind the closing bracket, since an IPv6 address is itself full
  // of colons.
  if (authority.front() == '[') {  // [v6]:port
    const auto close = authority.find(']');
    if (close == std::string_view::npos) {
      u.error = "bad host in address: " + url;
      return u;
    }
    host = authority.substr(1, close - 1);
    if (close + 1 < authority.size() && authority[close + 1] == ':') port = authority.substr(close + 2);
  } else if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty() || port.empty() || port.find_first_not_of("0123456789") != std::string_view::npos) {
    u.error = "bad host or port in address: " + url;
    return u;
  }
  u.host = host;
  u.port = port;
  u.path = rest.empty() ? "/" : std::string(rest);
  return u;
}

std::int64_t WallClockMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}
}  // namespace

// Exponential backoff with jitter, where r is a random number from 0 to 1. With base 1000 ms,
// attempt 2, r = 0.375 and randomization 0.5, the start value is 4000 and the deviation 750; the
// first decimal digit of r is 3, which is odd, so the deviation is added and gives 4750 ms. An
// even digit would subtract it. The cap at max comes last, so jitter cannot exceed it.
std::chrono::milliseconds ReconnectDelay(int attempt, double r, std::chrono::milliseconds base,
                                         std::chrono::milliseconds max, double randomization) {
  // The limit of 60 keeps ms finite through a long run of failures; with an infinite value, the
  // subtraction in the jitter step would give NaN.
  double ms = static_cast<double>(base.count()) * std::pow(2.0, std::min(attempt, 60));
  if (randomization > 0) {
    const double dev = std::floor(r * randomization * ms);
    ms = (static_cast<long long>(std::floor(r * 10)) & 1) == 0 ? ms - dev : ms + dev;
  }
  ms = std::min(ms, static_cast<double>(max.count()));
  return std::chrono::milliseconds(static_cast<long long>(std::max(ms, 0.0)));
}

// An index out of range yields a reference to a static null, so a handler can read arguments that
// were not sent.
const Value& Event::Arg(std::size_t i) const {
  static const Value kNull;
  return args.is_array() && i < args.size() ? args[i] : kNull;
}

// Does nothing when the sender did not ask for an ack.
void Event::Ack(Value ackArgs) const {
  if (ack) ack(std::move(ackArgs));
}

// ---------------------------------------------------------------- shared state

// What the caller's thread and the network thread both see.
struct Client::Shared {
  // Written by the client's constructor before the core exists, which is why Deliver reads it
  // without the lock.
  Executor executor;
  // Cleared by the destructor. Work still queued on the executor checks it and skips its handler.
  std::atomic<bool> alive{true};
  std::atomic<bool> open{false};

  mutable std::mutex mu;
  // Handlers per event name, in order of registration, each with the id that On returned. Ids are
  // drawn from one counter for all names, so Off can find a handler by id alone.
  std::unordered_map<std::string, std::vector<std::pair<std::uint64_t, EventHandler>>> handlers;
  std::uint64_t nextHandlerId = 1;
  std::function<void()> onConnect;
  std::function<void(const std::string&)> onDisconnect;
  std::function<void(const Error&)> onError;
  std::string transport;
  std::string id;

  // Runs fn on the executor unless the client is gone by then.
  void Deliver(std::shared_ptr<Shared> self, std::function<void(Shared&)> fn) {
    // The queued work owns the shared state, so it can still run after the client is destroyed;
    // the flag then decides whether fn is called.
    Post(executor, [self = std::move(self), fn = std::move(fn)] {
      if (self->alive.load()) fn(*self);
    });
  }
};

// ---------------------------------------------------------------- core (network thread)

struct Client::Core : std::enable_shared_from_this<Client::Core> {
  // Opening lasts until the engine handshake, Connecting until the server confirms the namespace,
  // and Waiting until the reconnect timer fires. Start is accepted in Idle and Closed.
  enum class State { Idle, Opening, Connecting, Connected, Waiting, Closed };

  Core(asio::io_context& ioc, std::shared_ptr<Shared> sh, ClientOptions o, ParsedUrl u)
      : io(ioc), shared(std::move(sh)), opt(std::move(o)), url(std::move(u)), reconnectTimer(ioc),
        rng(opt.seed ? opt.seed : std::random_device{}()) {
    // An explicit namespace option wins over the path of the address. A missing leading slash is
    // added, so chat becomes /chat.
    nsp = !opt.nsp.empty() ? opt.nsp : url.path;
    if (nsp.empty() || nsp.front() != '/') nsp = "/" + nsp;
  }

  asio::io_context& io;
  std::shared_ptr<Shared> shared;
  ClientOptions opt;
  ParsedUrl url;
  std::string nsp;
  State state = State::Idle;
  std::shared_ptr<detail::EngineSession> engine;
  // It is also raised when a session ends, so that nothing bound to that session matches any more.
  // The first session gets 1, which leaves 0 free to mean "not sent yet" in PendingAck.
  std::uint64_t generation = 0;  // one per Engine.IO session
  // Set when the server refuses or ends the connection and when the client closes it; blocks
  // reconnecting until Start clears it.
  bool skipReconnect = false;
  int attempts = 0;
  asio::steady_timer reconnectTimer;
  std::mt19937_64 rng;
  SioDecoder decoder;
  Faults faults;
  std::int64_t lastDelivery = 0;  // latency fault: keeps delayed packets in order

  struct Outgoing {
    SioPacket packet;
  };
  std::deque<Outgoing> sendBuffer;  // emitted before the namespace was confirmed
  struct PendingAck {
    AckHandler handler;
    std::uint64_t generation = 0;  // 0 while its packet waits in sendBuffer
  };
  std::map<std::uint64_t, PendingAck> acks;
  std::uint64_t nextAckId = 0;

  double Random() { return std::uniform_real_distribution<double>(0.0, 1.0)(rng); }
  std::shared_ptr<Core> Self() { return shared_from_this(); }

  void SetPublic(bool open, const std::string& transport, const std::string& id) {
    std::lock_guard lock(shared->mu);
    shared->transport = transport;
    shared->id = id;
    shared->open.store(open);
  }

  void ReportError(ErrorCode code, std::string message, Value data = {}) {
    Log(code == ErrorCode::ConnectError ? LogLevel::Warning : LogLevel::Info, kLog, message);
    shared->Deliver(shared, [code, message = std::move(message), data = std::move(data)](Shared& s) {
      std::function<void(const Error&)> h;
      {
        // The handler is copied under the lock and called after its release. The mutex is not
        // recursive, so a handler that registers another one would otherwise deadlock.
        std::lock_guard lock(s.mu);
        h = s.onError;
      }
      if (h) h(Error{code, message, data});
    });
  }

  void Start() {
    // A start is ignored while a session is opening or live, or while a retry is pending.
    if (state != State::Idle && state != State::Closed) return;
    if (!url.error.empty()) {
      state = State::Closed;
      return ReportError(ErrorCode::BadUrl, url.error);
    }
    skipReconnect = false;
    attempts = 0;
    OpenEngine();
  }

  void OpenEngine() {
    state = State::Opening;
    // The session's callbacks capture this number and a weak pointer, so a late call from an older
    // session, or one that comes after the core is gone, returns without effect. A strong pointer
    // would tie the core to callbacks handed to the engine it owns.
    const std::uint64_t gen = ++generation;
    detail::EngineConfig cfg;
    cfg.host = url.host;
    cfg.port = url.port;
    cfg.path = opt.path;
    cfg.extraHeaders = opt.extraHeaders;
    cfg.upgrade = opt.upgrade;
    cfg.openTimeoutMs = opt.timeout.count();
    cfg.maxIncomingBytes = opt.maxIncomingBytes;
    cfg.clock = opt.clock ? opt.clock : WallClockMs;
    std::weak_ptr<Core> weak = weak_from_this();
    detail::EngineSession::Events ev;
    ev.onOpen = [weak, gen](const detail::Handshake&) {
      if (auto c = weak.lock(); c && c->generation == gen) c->OnEngineOpen();
    };
    ev.onMessage = [weak, gen](EioPacket p) {
      if (auto c = weak.lock(); c && c->generation == gen) c->Incoming(gen, std::move(p));
    };
    ev.onClose = [weak, gen](std::string reason, bool opened) {
      if (auto c = weak.lock(); c && c->generation == gen) c->OnEngineClose(reason, opened);
    };
    ev.onUpgrade = [weak, gen] {
      auto c = weak.lock();
      if (!c || c->generation != gen || !c->engine) return;
      std::lock_guard lock(c->shared->mu);
      c->shared->transport = c->engine->Transport();
    };
    ev.dropIncoming = [weak] {
      auto c = weak.lock();
      return c && c->faults.dropIncoming > 0 && c->Random() < c->faults.dropIncoming;
    };
    decoder.Reset();
    engine = std::make_shared<detail::EngineSession>(io, std::move(cfg), std::move(ev));
    engine->Open();
  }

  void OnEngineOpen() {
    attempts = 0;  // a successful open resets the schedule
    state = State::Connecting;
    SioPacket connect;
    connect.type = SioType::Connect;
    connect.nsp = nsp;
    if (!opt.auth.is_null()) connect.data = opt.auth;
    SendPacket(std::move(connect));
    // The engine handshake alone does not make the client open: the flag stays false until the
    // server answers with its own Connect packet.
    SetPublic(false, engine->Transport(), "");
  }

  void OnEngineClose(std::string reason, bool opened) {
    // Taken before the state changes, since it decides between a disconnect notice and a failed
    // attempt further down.
    const bool wasConnected = state == State::Connected;
    // The prefix is 13 characters long, which is what substr(13) removes. Shortening the reason
    // afterwards keeps the branch for failed attempts from reporting the same problem again.
    if (reason.rfind("parse error: ", 0) == 0) {  // the transport found a bad packet
      ReportError(ErrorCode::Protocol, "bad packet from server: " + reason.substr(13));
      reason = "parse error";
    }
    engine.reset();
    ++generation;  // late packets and acks of this session are ignored
    decoder.Reset();
    SetPublic(false, "", "");
    // Acks waiting on the ended session will never come.
    for (auto it = acks.begin(); it != acks.end();)
      it = it->second.generation != 0 ? acks.erase(it) : std::next(it);
    if (wasConnected) {
      Log(LogLevel::Info, kLog, "disconnected: " + reason);
      shared->Deliver(shared, [reason](Shared& s) {
        std::function<void(const std::string&)> h;
        {
          std::lock_guard lock(s.mu);
          h = s.onDisconnect;
        }
        if (h) h(reason);
      });
    } else if (!skipReconnect && reason != "parse error") {
      ReportError(ErrorCode::ConnectFailed, "connect failed: " + reason);
    }
    if (skipReconnect || !opt.reconnection) {
      state = State::Closed;
      return;
    }
    if (opened) attempts = 0;
    ScheduleReconnect();
  }

  void ScheduleReconnect() {
    // A negative limit means retrying without end. With a limit of 3, waits are scheduled at
    // attempts 0, 1 and 2, and the next failure ends in Closed.
    if (opt.reconnectionAttempts >= 0 && attempts >= opt.reconnectionAttempts) {
      state = State::Closed;
      return ReportError(ErrorCode::ConnectFailed, "reconnection attempts exhausted");
    }
    const auto delay =
        ReconnectDelay(attempts, Random(), opt.reconnectionDelay, opt.reconnectionDelayMax, opt.randomizationFactor);
    ++attempts;
    state = State::Waiting;
    Log(LogLevel::Debug, kLog, "reconnecting in " + std::to_string(delay.count()) + " ms");
    reconnectTimer.expires_after(delay);
    auto self = Self();
    reconnectTimer.async_wait([self](const boost::system::error_code& ec) {
      // Cancelling a timer cannot recall a handler that is already queued, so the state and the
      // flag are tested again here.
      if (ec || self->state != State::Waiting || self->skipReconnect) return;
      self->OpenEngine();
    });
  }

  // -------------------------------------------------------------- incoming

  void Incoming(std::uint64_t gen, EioPacket p) {
    const std::int64_t now = WallClockMs();
    // Delayed packets stay in order, also once the latency switch is turned off.
    if (faults.latency.count() > 0 || lastDelivery > now) {
      // With 200 ms of latency, a packet arriving at 1000 is due at 1200. If the latency is then
      // set to 0, one arriving at 1050 is also held until 1200 instead of overtaking it.
      const std::int64_t due = std::max(now + faults.latency.count(), lastDelivery);
      lastDelivery = due;
      // The timer is captured by its own handler, which keeps it alive until it fires.
      auto t = std::make_shared<asio::steady_timer>(io, std::chrono::milliseconds(due - now));
      auto self = Self();
      t->async_wait([self, t, gen, p = std::move(p)](const boost::system::error_code&) mutable {
        // A delayed packet whose session has ended in the meantime is discarded.
        if (self->generation == gen) self->OnMessage(std::move(p));
      });
      return;
    }
    OnMessage(std::move(p));
  }

  void ProtocolError(const std::string& what) {
    ReportError(ErrorCode::Protocol, "bad packet from server: " + what);
    // This reason is the text OnEngineClose tests for, so that a bad packet is not also reported
    // as a failed connect.
    if (engine) engine->Abort("parse error");
  }

  void OnMessage(EioPacket p) {
    // The result has two levels: a failed one means a malformed packet, while a good one without a
    // value means that the packet is not complete yet.
    auto r = p.binary ? decoder.FeedBinary(std::move(p.data)) : decoder.FeedText(p.data);
    if (!r) return ProtocolError(r.error);
    if (!r.value->has_value()) return;  // attachments still to come
    OnPacket(std::move(**r.value));
  }

  void OnPacket(SioPacket p) {
    // The core serves a single namespace, and packets for another are dropped.
    if (p.nsp != nsp) return;
    switch (p.type) {
      case SioType::Connect: {
        // A repeated confirmation must not run the connect handler again.
        if (state != State::Connecting) return;
        std::string sid;
        if (p.data) sid = net::json::GetString(*p.data, "sid").value_or("");
        state = State::Connected;
        SetPublic(true, engine ? engine->Transport() : "", sid);
        Log(LogLevel::Info, kLog, "connected to " + url.host + ":" + url.port + nsp);
        shared->Deliver(shared, [](Shared& s) {
          std::function<void()> h;
          {
            std::lock_guard lock(s.mu);
            h = s.onConnect;
          }
          if (h) h();
        });
        // Events held back so far go out in the order they were emitted. Each leaves the queue
        // before it is sent, and the state is tested on each turn, so the rest stays queued if the
        // session ends during a send.
        while (!sendBuffer.empty() && state == State::Connected) {
          SioPacket out = std::move(sendBuffer.front().packet);
          sendBuffer.pop_front();
          SendPacket(std::move(out));
        }
        return;
      }
      case SioType::ConnectError: {
        std::string message = "connect error";
        Value data;
        // The refusal may be a plain string or an object with "message" and "data"; for other
        // shapes the default text stands.
        if (p.data && p.data->is_string()) message = p.data->get<std::string>();
        if (p.data && p.data->is_object()) {
          message = net::json::GetString(*p.data, "message").value_or(message);
          if (auto it = p.data->find("data"); it != p.data->end()) data = *it;
        }
        // A refusal is treated as final: with the flag set, the engine's close leads to Closed
        // rather than to another attempt.
        skipReconnect = true;
        ReportError(ErrorCode::ConnectError, message, std::move(data));
        if (engine) engine->Close();
        return;
      }
      case SioType::Disconnect:
        // The state stays as it is, because OnEngineClose reads it to decide whether the
        // disconnect handler is due.
        skipReconnect = true;
        if (engine) engine->Abort("io server disconnect");
        return;
      case SioType::Event:
      case SioType::BinaryEvent:
        return DeliverEvent(std::move(p));
      case SioType::Ack:
      case SioType::BinaryAck: {
        auto it = acks.find(*p.ackId);
        // An unknown id belongs to an ack already answered or dropped with its session. Erasing
        // the entry before delivery means that a repeated answer finds nothing.
        if (it == acks.end()) return;
        AckHandler h = std::move(it->second.handler);
        acks.erase(it);
        Value args = p.data ? std::move(*p.data) : Value::array();
        shared->Deliver(shared, [h = std::move(h), args = std::move(args)](Shared&) {
          if (h) h(args);
        });
        return;
      }
    }
  }

  void DeliverEvent(SioPacket p) {
    if (state != State::Connected) return;
    Event e;
    e.name = (*p.data)[0].get<std::string>();
    e.args = Value::array();
    // The first element is the event name and the rest are its arguments: ["move", 3, 4] gives the
    // name move and the arguments [3, 4].
    for (std::size_t i = 1; i < p.data->size(); ++i) e.args.push_back(std::move((*p.data)[i]));
    if (p.ackId) {
      std::weak_ptr<Core> weak = weak_from_this();
      const std::uint64_t gen = generation, id = *p.ackId;
      // Shared by copies of the event, so when several handlers acknowledge it, the first answer
      // is sent and later ones are ignored.
      auto once = std::make_shared<std::atomic<bool>>(false);
      e.ack = [weak, gen, id, once](Value args) {
        if (once->exchange(true)) return;
        auto c = weak.lock();
        if (!c) return;
        // An array is taken as the whole argument list, while a single value is wrapped: 5 goes
        // out as [5].
        if (!args.is_array()) args = Value::array({std::move(args)});
        // A handler may acknowledge from another thread, so the sending moves to the loop. The
        // session is tested there, since an ack id means nothing to a later session.
        asio::post(c->io, [c, gen, id, args = std::move(args)]() mutable {
          if (c->generation != gen || c->state != State::Connected) return;
          SioPacket ack;
          ack.type = SioType::Ack;
          ack.nsp = c->nsp;
          ack.ackId = id;
          ack.data = std::move(args);
          c->SendPacket(std::move(ack));
        });
      };
    }
    shared->Deliver(shared, [e = std::move(e)](Shared& s) {
      std::vector<std::pair<std::uint64_t, EventHandler>> hs;
      {
        std::lock_guard lock(s.mu);
        auto it = s.handlers.find(e.name);
        // The list is copied, so handlers can add or remove others while it runs. Such changes
        // count from the next event on; a handler removed during this round may still be called.
        if (it != s.handlers.end()) hs = it->second;
      }
      for (const auto& [id, h] : hs)
        if (h) h(e);
    });
  }

  // -------------------------------------------------------------- outgoing

  void SendPacket(SioPacket p) {
    if (!engine) return;
    if (p.ackId && p.type == SioType::Event) {
      auto it = acks.find(*p.ackId);
      // Stamps the ack with the session that carries its event, so that OnEngineClose drops the
      // two together. Acks of events still in the buffer keep 0 and survive a reconnect.
      if (it != acks.end()) it->second.generation = generation;
    }
    SioEncoded enc = EncodeSio(std::move(p));
    engine->Send(EioPacket::Text(EioType::Message, std::move(enc.text)));
    // Attachments follow directly behind the text packet that announces them, because the protocol
    // matches them by order.
    for (auto& a : enc.attachments) engine->Send(EioPacket::Binary(std::move(a)));
  }

  void Emit(std::string name, Value args, AckHandler onAck, bool isVolatile) {
    // Both tests are needed: a core that is Closed because retries ran out, or were turned off,
    // still buffers events for a later Start.
    if (state == State::Closed && skipReconnect) {
      if (!isVolatile) Log(LogLevel::Debug, kLog, "emit after close dropped: " + name);
      return;
    }
    // As the reference client drops it while its transport is not writable: a
    // volatile event is not queued behind a backlog (a newer position follows it).
    if (isVolatile && (state != State::Connected || (engine && engine->Congested()))) return;
    // This comes before buffering and ack registration, so a dropped event leaves no trace of
    // either.
    if (faults.dropOutgoing > 0 && Random() < faults.dropOutgoing) return;
    if (IsReservedEventName(name)) {
      Log(LogLevel::Warning, kLog, "refused to emit reserved event name \"" + name + "\"");
      return;
    }
    SioPacket p;
    p.type = SioType::Event;
    p.nsp = nsp;
    Value data = Value::array();
    data.push_back(std::move(name));
    // The elements of an array become separate arguments: move with [1, 2] is sent as ["move", 1,
    // 2].
    if (args.is_array())
      for (auto& a : args) data.push_back(std::move(a));
    else
      data.push_back(std::move(args));
    p.data = std::move(data);
    if (onAck) {
      const std::uint64_t id = nextAckId++;
      p.ackId = id;
      acks[id] = PendingAck{std::move(onAck), 0};
    }
    if (state == State::Connected) return SendPacket(std::move(p));
    if (sendBuffer.size() >= opt.maxBuffered) {
      Log(LogLevel::Warning, kLog, "offline send buffer full; dropping the oldest event");
      if (sendBuffer.front().packet.ackId) acks.erase(*sendBuffer.front().packet.ackId);
      sendBuffer.pop_front();
    }
    sendBuffer.push_back(Outgoing{std::move(p)});
  }

  void Close() {
    // Must be set before the engine closes, or OnEngineClose could schedule another attempt.
    skipReconnect = true;
    reconnectTimer.cancel();
    const bool wasConnected = state == State::Connected;
    if (engine) {
      // The goodbye is for a namespace that was at least asked for; in Opening, no Connect packet
      // has been sent yet.
      if (wasConnected || state == State::Connecting) {
        SioPacket bye;
        bye.type = SioType::Disconnect;
        bye.nsp = nsp;
        SendPacket(std::move(bye));
      }
      engine->Close();
    }
    if (wasConnected) {
      // Reported now, as the official client does; the engine's close follows.
      ++generation;
      // With the generation raised, the engine's own close callback no longer matches. That keeps
      // the disconnect from being delivered twice, and it is why the public state is cleared here.
      engine.reset();
      SetPublic(false, "", "");
      shared->Deliver(shared, [](Shared& s) {
        std::function<void(const std::string&)> h;
        {
          std::lock_guard lock(s.mu);
          h = s.onDisconnect;
        }
        if (h) h("io client disconnect");
      });
    }
    state = State::Closed;
    // Unsent events and pending acks are forgotten, and their ack handlers are not called.
    sendBuffer.clear();
    acks.clear();
  }
};

// ---------------------------------------------------------------- Client

Client::Client(std::string url, ClientOptions options) : shared_(std::make_shared<Shared>()) {
  shared_->executor = options.executor;
  thread_ = options.thread ? options.thread : MakeNetworkThread();
  // Without a thread the client stays inert: core_ remains null, and the calls that would post to
  // it return early.
  if (!thread_) {
    Log(LogLevel::Error, kLog, "could not start the network thread");
    return;
  }
  // Read now, because the next statement moves options into the core.
  const bool autoConnect = options.autoConnect;
  core_ = std::make_shared<Core>(thread_->Context(), shared_, std::move(options), ParseUrl(url));
  if (autoConnect) Connect();
}

Client::~Client() {
  // Comes first, so that deliveries still waiting on the executor no longer reach the application.
  shared_->alive.store(false);
  if (!core_ || !thread_) return;
  // Close on the network thread and wait (bounded) so the goodbye packets go out.
  auto done = std::make_shared<std::promise<void>>();
  auto fut = done->get_future();
  auto core = core_;
  asio::post(thread_->Context(), [core, done] {
    core->Close();
    done->set_value();
  });
  // On the loop's own thread, waiting would block the very work that fulfils the promise.
  if (!thread_->OnThisThread()) fut.wait_for(std::chrono::milliseconds(1000));
  // Every reference held here goes before the loop does: the core's timers and
  // sockets belong to it.
  core.reset();
  core_.reset();
  if (thread_->OnThisThread()) {
    // Destroyed from inside one of its own handlers (inline executor): the loop is
    // up the stack, so it is stopped and its thread object kept rather than joined.
    static auto* parked = new std::vector<std::shared_ptr<NetworkThread>>();
    thread_->Context().stop();
    parked->push_back(std::move(thread_));
    return;
  }
  thread_.reset();  // an own thread stops here after a short grace for the last writes
}

std::uint64_t Client::On(const std::string& event, EventHandler handler) {
  std::lock_guard lock(shared_->mu);
  const std::uint64_t id = shared_->nextHandlerId++;
  shared_->handlers[event].emplace_back(id, std::move(handler));
  return id;
}

void Client::Off(const std::string& event) {
  std::lock_guard lock(shared_->mu);
  shared_->handlers.erase(event);
}

void Client::Off(std::uint64_t handlerId) {
  std::lock_guard lock(shared_->mu);
  // The id does not tell the event name, so the lists are searched in turn. Erasing invalidates
  // the iterators in use, which is why the method returns right after it.
  for (auto it = shared_->handlers.begin(); it != shared_->handlers.end(); ++it) {
    auto& list = it->second;
    for (auto h = list.begin(); h != list.end(); ++h) {
      if (h->first != handlerId) continue;
      list.erase(h);
      if (list.empty()) shared_->handlers.erase(it);
      return;
    }
  }
}

void Client::OnConnect(std::function<void()> handler) {
  std::lock_guard lock(shared_->mu);
  shared_->onConnect = std::move(handler);
}

void Client::OnDisconnect(std::function<void(const std::string&)> handler) {
  std::lock_guard lock(shared_->mu);
  shared_->onDisconnect = std::move(handler);
}

void Client::OnError(std::function<void(const Error&)> handler) {
  std::lock_guard lock(shared_->mu);
  shared_->onError = std::move(handler);
}

void Client::Connect() {
  if (!core_) return;
  // The posted work holds its own reference to the core, which therefore lives until the work has
  // run.
  asio::post(thread_->Context(), [core = core_] { core->Start(); });
}

void Client::Close() {
  if (!core_) return;
  // Makes IsOpen false for the caller at once, while the real close runs later on the loop.
  shared_->open.store(false);
  asio::post(thread_->Context(), [core = core_] { core->Close(); });
}

void Client::Emit(const std::string& event, Value arg) {
  // The extra array keeps an array value as one argument: [1, 2] is sent as ["move", [1, 2]],
  // where EmitArgs would spread it.
  EmitArgs(event, Value::array({std::move(arg)}));
}

void Client::EmitArgs(const std::string& event, Value args, AckHandler onAck) {
  if (!core_) return;
  // Copying and queueing the work can run out of memory; the event is then dropped with a log line
  // instead of throwing into the caller.
  try {
    asio::post(thread_->Context(), [core = core_, event, args = std::move(args), onAck = std::move(onAck)]() mutable {
      core->Emit(event, std::move(args), std::move(onAck), false);
    });
  } catch (...) {
    Log(LogLevel::Error, kLog, "emit failed");
  }
}

void Client::EmitWithAck(const std::string& event, Value arg, AckHandler onAck) {
  EmitArgs(event, Value::array({std::move(arg)}), std::move(onAck));
}

void Client::EmitVolatile(const std::string& event, Value arg) {
  // Saves posting work that would be dropped anyway. The core tests its own state again, since
  // that may have changed by the time the work runs.
  if (!core_ || !IsOpen()) return;
  asio::post(thread_->Context(), [core = core_, event, arg = std::move(arg)]() mutable {
    core->Emit(event, Value::array({std::move(arg)}), {}, true);
  });
}

bool Client::IsOpen() const { return shared_->open.load(); }

std::string Client::Transport() const {
  // The string is copied under the lock, as the network thread may rewrite it at any later moment.
  std::lock_guard lock(shared_->mu);
  return shared_->transport;
}

std::string Client::Id() const {
  std::lock_guard lock(shared_->mu);
  return shared_->id;
}

void Client::SetFaults(const Faults& faults) {
  if (!core_) return;
  // Applied on the loop because the core reads its switches there without a lock.
  asio::post(thread_->Context(), [core = core_, faults] { core->faults = faults; });
}

}  // namespace net::socketio
