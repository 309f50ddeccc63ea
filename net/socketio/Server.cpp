#include "net/socketio/Server.h"

#include <array>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <random>
#include <unordered_map>
#include <unordered_set>

#include <unistd.h>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>

#include "net/http/Server.h"
#include "net/json/Json.h"
#include "net/json/NetLog.h"
#include "net/socketio/ServerWebSocket.h"

namespace net::socketio {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Strand = asio::strand<asio::io_context::executor_type>;

namespace {

constexpr std::string_view kLog = "socketio-server";
// A connection waits for data with a small buffer of its own; what else the socket
// holds then is read at once into its lane's buffer, so an idle connection holds
// little and a busy one takes many messages a read. A connection keeps only a
// partial frame between reads.
constexpr std::size_t kConnReadBuffer = 512;
constexpr std::size_t kLaneReadBuffer = 16u << 10;
// A connection's send buffers keep their room between writes up to this size;
// what one burst grew beyond it is given back once written.
constexpr std::size_t kKeptSendBuffer = 512;

// Empties a buffer for reuse, giving back an outgrown one.
void Recycle(std::string& b) {
  if (b.capacity() > kKeptSendBuffer) std::string().swap(b);
  else b.clear();
}

std::string RandomId() {
  static thread_local std::random_device rd;
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string id(20, 'A');
  for (std::size_t i = 0; i < id.size();) {
    unsigned v = rd();
    for (int k = 0; k < 5 && i < id.size(); ++k, v >>= 6) id[i++] = kAlphabet[v & 63];
  }
  return id;
}

http::Response EioError(int code, std::string_view message, int status = 400) {
  auto r = http::Response::Json(Json{{"code", code}, {"message", std::string(message)}}, status);
  return r;
}

constexpr std::string_view kTooManyConnections = "Too many connections from this address";
http::Response TooManyConnections() { return EioError(4, kTooManyConnections, 403); }

template <class F>
void Guarded(std::string_view what, F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    net::Log(LogLevel::Error, kLog, std::string(what) + " handler threw: " + e.what());
  } catch (...) {
    net::Log(LogLevel::Error, kLog, std::string(what) + " handler threw");
  }
}

}  // namespace

namespace detail {

// One Socket.IO packet ready to go out, encoded once and shared by every receiver.
struct OutPacket {
  std::string sio;                    // Socket.IO text (the Engine.IO "4" is added per transport)
  std::vector<std::string> binaries;  // attachments
  std::vector<std::string> frames;  // WebSocket frames, built on first use

  const std::vector<std::string>& Frames() {
    if (frames.empty()) {
      std::string text;
      text.reserve(sio.size() + 1);
      text += '4';
      text += sio;
      frames.push_back(ws::BuildFrame(ws::Opcode::Text, text));
      for (const auto& b : binaries) frames.push_back(ws::BuildFrame(ws::Opcode::Binary, b));
    }
    return frames;
  }
};
using OutPacketPtr = std::shared_ptr<OutPacket>;

OutPacketPtr MakeOut(SioPacket p) {
  auto enc = EncodeSio(std::move(p));
  auto out = std::make_shared<OutPacket>();
  out->sio = std::move(enc.text);
  out->binaries = std::move(enc.attachments);
  return out;
}

struct Core;
struct Session;

// A WebSocket connection after the handshake, with our own framing.
//
// Two sides: the Socket.IO side runs on the core strand (queueing frames, asking
// for a close, getting the messages read), the socket side runs on the
// connection's lane, one of several strands spread over the server's threads, so
// the socket writes and reads of different connections (most of the relay's cost
// is in the kernel) run on several cores while the Socket.IO state stays on one.
// The bytes of the frames due gather in one contiguous buffer (`pending`) on the
// core side and cross to the lane's `incoming` under a small lock once per
// hand-over, not once per frame; the lane writes them from one buffer of its own.
struct WsConn : std::enable_shared_from_this<WsConn> {
  WsConn(Core& c, tcp::socket s, std::size_t laneIndex);

  // ---- core strand
  void Start(std::string leftover);
  void Queue(std::string_view frame);
  void QueueText(std::string_view eioText) { Queue(ws::BuildFrame(ws::Opcode::Text, eioText)); }
  // Sends what is queued (plus a close frame) and closes.
  void CloseAfterFlush(std::uint16_t code);
  void Abort();
  bool Closing() const { return closing; }

  Core& core;  // only touched on the core strand (the lane side goes through coreWeak)
  std::weak_ptr<Core> coreWeak;
  Strand coreStrand;
  const std::size_t lane;
  const std::size_t maxQueued;  // a peer with more than this waiting is dropped
  Strand laneStrand;  // a copy: the lane side never goes through `core`
  std::weak_ptr<Session> session;
  std::shared_ptr<const void> slot;  // the socket's place under the HTTP server's per-address cap
  asio::steady_timer upgradeTimer;
  bool closing = false;       // no more frames taken
  bool lostReported = false;  // the session was told the connection is gone
  std::string pending;        // frames queued since the last hand-over
  bool pendingClose = false;  // close once `pending` is written
  bool marked = false;        // in its lane's next hand-over
  // Moves `pending` to the lane's side (Core::HandToLanes, before the lane's Flush).
  void HandOver();

  // ---- between the two sides
  std::mutex m;
  std::string incoming;       // handed over (and the lane's pongs), not yet taken by the lane
  bool closeAfter = false;    // close the socket once everything queued is written
  std::atomic<std::size_t> queuedBytes{0};
  // Batches of read messages on their way to the core side or being handled there.
  static constexpr int kBatchesAhead = 2;
  std::atomic<int> batchesAhead{0};

  // ---- lane
  void Flush();
  void Read();

 private:
  // lane: frames from what was read (the partial frame kept before it goes first).
  void OnData(const char* data, std::size_t n);
  // core strand
  // Hands a frame to the lane (and, with thenClose, the close after it).
  void Push(std::string_view frame, bool thenClose);
  void Delivered(std::vector<ws::Message> msgs, std::string err, std::uint16_t errCode, bool peerClosed);
  // badInput: the peer's fault (the session is closed with a warning).
  void Lost(const std::string& reason, bool badInput);
  // lane
  void OnRead(boost::system::error_code ec, std::size_t n);
  void ReadFailed(boost::system::error_code ec);
  void OnWrite(boost::system::error_code ec, std::size_t written);
  void Consume(std::size_t n);
  void SocketClose();
  void SocketLost(const char* reason, bool badInput = false);
  template <class F>
  void ToCore(F&& f);

  tcp::socket sock;
  char* laneBuffer;  // the lane's read buffer (kLaneReadBuffer bytes), used within one handler only
  std::array<char, kConnReadBuffer> chunk{};  // the pending read's buffer
  std::string rbuf;  // a partial frame left over from the last read
  ws::FrameParser parser;
  std::vector<ws::Message> parsed;  // reused by every read
  std::string out;             // being written; not touched while an asynchronous write runs
  std::size_t outOffset = 0;   // bytes of `out` already written
  bool writing = false, socketClosed = false, readStopped = false, lostSent = false;
  bool reading = false;     // a read is pending
};

struct Session : std::enable_shared_from_this<Session> {
  enum class Transport { Polling, WebSocket };
  Session(Core& c, std::string sidIn, std::string remoteIn);

  void Open(Transport t, bool upgrades);
  void SendPacket(const OutPacketPtr& p);
  void SendEio(const EioPacket& p);
  void HandleEio(EioPacket p);
  void HandleSio(SioPacket p);
  void OnWsMessage(WsConn* conn, ws::Message msg);
  // The pass-through path: an EVENT without an ack id for a relay handler, taken as
  // it is. False when the message needs the full decoder (which then reports faults).
  bool TryRelay(std::string& eioText);
  void OnWsLost(WsConn* conn, const std::string& reason);
  void HandleGet(http::Responder res);
  void HandlePost(const http::Request& req, http::Responder res);
  // notifyClient: send the close packet first. badInput: the reason is the peer's fault.
  void Close(const std::string& reason, bool notifyClient, bool badInput);
  void SchedulePollFlush();
  void FlushPoll();
  void SchedulePing();
  void Heartbeat();
  void RemoveSocket(const SocketPtr& s, const std::string& reason, bool tellClient);
  void SendToSocket(Socket&, SioPacket p) { SendPacket(MakeOut(std::move(p))); }

  Core& core;
  std::string sid, remote;
  Transport transport = Transport::Polling;
  bool closed = false;
  bool closeOwed = false;  // polling: the next GET gets the close packet
  std::vector<EioPacket> pollQueue;
  http::Responder pendingGet;
  bool postInFlight = false, pollFlushScheduled = false;
  std::shared_ptr<WsConn> ws, probe;
  bool probed = false;  // the probe got "2probe"
  asio::steady_timer pingTimer, pongTimer, connectTimer, lingerTimer;
  std::uint64_t pingGen = 0;
  SioDecoder decoder;
  std::map<std::string, SocketPtr, std::less<>> sockets;
};

// A lane with a thread and an io_context of its own: its sockets are read, written
// and woken on that thread only.
struct LaneThread {
  asio::io_context ioc{1};
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
  std::thread thread;
};

struct Core : std::enable_shared_from_this<Core> {
  // ownLanes: every lane but the first gets a thread of its own (the first, and with
  // !ownLanes all of them, are strands on `io`).
  Core(asio::io_context& io, ServerOptions o, unsigned laneCount, bool ownLanes)
      : ioc(io), strand(asio::make_strand(io)), opt(std::move(o)) {
    if (laneCount < 1) laneCount = 1;
    for (unsigned i = 0; i < laneCount; ++i) {
      if (ownLanes && i > 0) {
        laneThreads.push_back(std::make_unique<LaneThread>());
        lanes.push_back(asio::make_strand(laneThreads.back()->ioc));
      } else {
        lanes.push_back(asio::make_strand(io));
      }
      laneBuffers.push_back(std::make_unique<char[]>(kLaneReadBuffer));
    }
    laneWork.resize(laneCount);
    for (auto& w : laneWork) w.timer = std::make_unique<asio::steady_timer>(strand);
  }
  ~Core() { StopLanes(); }

  void StartLanes() {
    for (auto& l : laneThreads) {
      if (l->thread.joinable()) continue;
      l->ioc.restart();
      l->work.emplace(l->ioc.get_executor());
      l->thread = std::thread([l = l.get()] {
        for (;;) {
          try {
            l->ioc.run();
            break;
          } catch (const std::exception& e) {
            net::Log(LogLevel::Error, kLog, std::string("uncaught in a socket lane: ") + e.what());
          }
        }
      });
    }
  }
  // Lets the lanes finish what is queued (the close frames), for a moment at most.
  void StopLanes() {
    for (auto& l : laneThreads) l->work.reset();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    for (auto& l : laneThreads) {
      while (l->thread.joinable() && !l->ioc.stopped() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      l->ioc.stop();
      if (l->thread.joinable() && l->thread.get_id() != std::this_thread::get_id()) l->thread.join();
      else if (l->thread.joinable()) l->thread.detach();
    }
  }
  // The lane of the next WebSocket. The first lane shares its thread with the
  // Socket.IO state, which every message passes through, so with lanes of their
  // own it takes half the share of each of the others.
  std::size_t NextLane() {
    const std::size_t n = lanes.size();
    if (laneThreads.empty() || n < 2) return nextLane++ % n;
    const std::size_t slot = nextLane++ % (2 * n - 1);
    return slot == 0 ? 0 : 1 + (slot - 1) / 2;
  }
  // A socket accepted on the server's context, moved to the context of its lane.
  tcp::socket ToLane(tcp::socket s, std::size_t lane) {
    if (laneThreads.empty() || lane == 0) return s;
    boost::system::error_code ec;
    const auto protocol = s.local_endpoint(ec).protocol();
    if (ec) return s;
    const auto fd = s.release(ec);
    if (ec) return s;
    tcp::socket moved(laneThreads[lane - 1]->ioc);
    moved.assign(protocol, fd, ec);
    if (ec) {
      ::close(fd);
      net::Log(LogLevel::Warning, kLog, "a WebSocket could not be handed to its lane: " + ec.message());
    }
    return moved;
  }

  template <class F>
  void Run(F&& f) {
    if (strand.running_in_this_thread()) f();
    else asio::post(strand, std::forward<F>(f));
  }

  // Connections with a read to resume are handed to their lanes after the current
  // turn's handlers, one hand-over per lane. Frames to send are handed to a lane
  // at the end of the turn when its last hand-over is at least the lane's delay
  // ago, else when that delay has passed; every frame queued for a connection
  // meanwhile goes out in the same write, which is what the kernel charges for
  // (each write wakes the reader). The delay follows the load: kWriteCost for
  // each connection the last hand-over wrote to, at most the write delay. An idle
  // lane writes at once; a busy one keeps to about one write per connection per
  // write delay.
  static constexpr std::chrono::microseconds kWriteCost{50};
  void MarkFlush(std::shared_ptr<WsConn> c) {
    LaneWork& w = laneWork[c->lane];
    w.flush.push_back(std::move(c));
    if (w.flushWaiting) return;
    w.flushWaiting = true;
    const auto now = std::chrono::steady_clock::now();
    if (now - w.lastFlush >= w.delay) {
      w.flushDue = true;
      return SchedulePass();
    }
    w.timer->expires_at(w.lastFlush + w.delay);
    w.timer->async_wait([weak = weak_from_this(), &w](boost::system::error_code ec) {
      auto self = weak.lock();
      if (!self || ec) return;
      w.flushDue = true;
      self->HandToLanes();
    });
  }
  void MarkRead(std::shared_ptr<WsConn> c) {
    const std::size_t lane = c->lane;
    laneWork[lane].read.push_back(std::move(c));
    SchedulePass();
  }
  void SchedulePass() {
    if (passPosted) return;
    passPosted = true;
    asio::post(strand, [self = shared_from_this()] {
      self->passPosted = false;
      self->HandToLanes();
    });
  }
  void HandToLanes() {
    std::optional<std::chrono::steady_clock::time_point> now;
    for (std::size_t i = 0; i < lanes.size(); ++i) {
      LaneWork& w = laneWork[i];
      const bool flushes = w.flushDue && !w.flush.empty();
      if (!flushes && w.read.empty()) continue;
      std::vector<std::shared_ptr<WsConn>> flush, read;
      if (flushes) {
        if (!now) now = std::chrono::steady_clock::now();
        w.flushDue = w.flushWaiting = false;
        w.lastFlush = *now;
        w.delay = std::min<std::chrono::microseconds>(opt.writeDelay, kWriteCost * static_cast<long>(w.flush.size()));
        flush.swap(w.flush);
        for (auto& c : flush) c->HandOver();
      }
      read.swap(w.read);
      asio::post(lanes[i], [flush = std::move(flush), read = std::move(read)] {
        for (auto& c : flush) c->Flush();
        for (auto& c : read) c->Read();
      });
    }
  }
  void HandleHttp(http::Request req, http::Responder res);
  void HandleUpgrade(http::Request req, tcp::socket sock, std::string leftover);
  void CloseAll(const std::string& reason);
  void Deliver(Namespace& ns, const Broadcast& b, std::string_view event, Json args);
  void DeliverRaw(Namespace& ns, const Broadcast& b, const RawEvent& ev);
  void DeliverOut(Namespace& ns, const Broadcast& b, const OutPacketPtr& out);
  std::string OpenPacket(const std::string& sid, bool upgrades) const {
    Json o{{"sid", sid},
           {"upgrades", upgrades ? Json::array({"websocket"}) : Json::array()},
           {"pingInterval", opt.pingInterval.count()},
           {"pingTimeout", opt.pingTimeout.count()},
           {"maxPayload", opt.maxPayload}};
    return o.dump();
  }

  // First: destroyed last, after every connection that holds one of their sockets.
  std::vector<std::unique_ptr<LaneThread>> laneThreads;
  asio::io_context& ioc;
  Strand strand;
  ServerOptions opt;
  std::map<std::string, std::unique_ptr<Namespace>, std::less<>> namespaces;
  std::unordered_map<std::string, std::shared_ptr<Session>> sessions;
  std::atomic<std::size_t> sessionCount{0};
  std::unordered_map<std::string, std::size_t> perAddress;  // sessions by remote address
  LogLimiter refusals;  // log lines for refused handshakes

  // A new session for `remote`, or null when the address holds its share already.
  std::shared_ptr<Session> NewSession(const std::string& remote);
  void EraseSession(const std::string& sid);
  void LogRefusal(const http::Request& req, std::string_view why) {
    refusals.Log(LogLevel::Info, kLog,
                 "refused " + req.method + " " + LogSafe(req.target) + " from " + req.remoteAddress + ": " + std::string(why));
  }
  bool stopped = false;
  std::vector<Strand> lanes;  // WebSocket socket I/O, spread over the threads
  std::vector<std::unique_ptr<char[]>> laneBuffers;  // one read buffer per lane
  struct LaneWork {
    std::vector<std::shared_ptr<WsConn>> flush, read;
    bool flushWaiting = false;  // `flush` has connections waiting for their hand-over
    bool flushDue = false;      // ... and the next pass hands them over
    std::chrono::steady_clock::time_point lastFlush{};
    std::chrono::microseconds delay{0};  // before the next hand-over (see MarkFlush)
    std::unique_ptr<asio::steady_timer> timer;  // the write delay, on the core strand
  };
  std::vector<LaneWork> laneWork;  // one per lane, never resized after construction
  bool passPosted = false;
  std::size_t nextLane = 0;
};

// ---------------------------------------------------------------- WsConn

WsConn::WsConn(Core& c, tcp::socket s, std::size_t laneIndex)
    : core(c), coreWeak(c.shared_from_this()), coreStrand(c.strand), lane(laneIndex),
      maxQueued(std::max(c.opt.maxQueuedBytes, 2 * c.opt.maxPayload + 65536)), laneStrand(c.lanes[laneIndex]), upgradeTimer(c.strand),
      sock(std::move(s)), laneBuffer(c.laneBuffers[laneIndex].get()), parser(c.opt.maxPayload + 16) {
  // Nothing else uses the socket yet.
  boost::system::error_code ec;
  sock.non_blocking(true, ec);  // Flush writes directly and falls back to async_write
  sock.set_option(tcp::no_delay(true), ec);
}

template <class F>
void WsConn::ToCore(F&& f) {
  asio::post(coreStrand, [self = shared_from_this(), weak = coreWeak, f = std::forward<F>(f)]() mutable {
    auto keep = weak.lock();  // the server may be gone by now
    if (keep) f();
  });
}

void WsConn::Start(std::string leftover) {
  asio::post(laneStrand, [self = shared_from_this(), leftover = std::move(leftover)]() mutable {
    if (leftover.empty()) return self->Read();
    self->OnData(leftover.data(), leftover.size());
  });
}

void WsConn::Push(std::string_view frame, bool thenClose) {
  queuedBytes.fetch_add(frame.size(), std::memory_order_relaxed);
  pending.append(frame);
  pendingClose = pendingClose || thenClose;
  // Frames queued within the write delay go out together, in one write per
  // connection (Core::MarkFlush).
  if (marked) return;
  marked = true;
  core.MarkFlush(shared_from_this());
}

void WsConn::HandOver() {
  marked = false;
  {
    std::lock_guard lock(m);
    if (incoming.empty()) {
      incoming.swap(pending);
    } else {
      incoming.append(pending);
    }
    closeAfter = closeAfter || pendingClose;
  }
  Recycle(pending);
  pendingClose = false;
}

void WsConn::Queue(std::string_view frame) {
  if (closing) return;
  Push(frame, false);
  if (queuedBytes.load(std::memory_order_relaxed) > maxQueued) {
    // Nothing more is taken; the session is closed after the current handler, which
    // may be walking a room this peer is in.
    closing = true;
    ToCore([self = shared_from_this()] {
      if (auto s = self->session.lock()) s->Close("peer too slow (send queue full)", false, true);
      self->Abort();
    });
  }
}

void WsConn::CloseAfterFlush(std::uint16_t code) {
  if (closing) return;
  closing = true;
  upgradeTimer.cancel();
  Push(ws::BuildClose(code), true);
}

void WsConn::Abort() {
  closing = true;
  upgradeTimer.cancel();
  asio::post(laneStrand, [self = shared_from_this()] { self->SocketClose(); });
}

void WsConn::Lost(const std::string& reason, bool badInput) {
  if (lostReported) return;
  lostReported = true;
  closing = true;
  upgradeTimer.cancel();
  auto s = session.lock();
  if (!s) return;
  if (badInput) return s->Close(reason, false, true);
  s->OnWsLost(this, reason);
}

void WsConn::Delivered(std::vector<ws::Message> msgs, std::string err, std::uint16_t errCode, bool peerClosed) {
  auto self = shared_from_this();
  // The lane parked its reads when this batch was the second one waiting here.
  const bool resume = batchesAhead.fetch_sub(1, std::memory_order_acq_rel) == kBatchesAhead;
  for (auto& msg : msgs) {
    if (closing) return;
    if (auto s = session.lock()) s->OnWsMessage(this, std::move(msg));
  }
  if (closing) return;
  if (peerClosed) {
    CloseAfterFlush(1000);
    return Lost("transport close", false);
  }
  if (!err.empty()) {
    if (auto s = session.lock()) {
      s->Close("websocket: " + err, false, true);
    } else {
      net::Log(LogLevel::Warning, kLog, "closing a WebSocket: " + err);
    }
    CloseAfterFlush(errCode);
    return;
  }
  if (resume) core.MarkRead(std::move(self));
}

// ---- lane

void WsConn::Read() {
  if (socketClosed || readStopped || reading) return;
  if (batchesAhead.load(std::memory_order_acquire) >= kBatchesAhead) return;  // the core side resumes it
  reading = true;
  sock.async_read_some(asio::buffer(chunk),
                       asio::bind_executor(laneStrand, [self = shared_from_this()](boost::system::error_code ec, std::size_t n) {
                         self->OnRead(ec, n);
                       }));
}

void WsConn::ReadFailed(boost::system::error_code ec) {
  readStopped = true;
  bool flushing;
  {
    std::lock_guard lock(m);
    flushing = closeAfter;
  }
  if (!flushing) SocketClose();  // else the flush closes it once the close frame is out
  SocketLost(ec == asio::error::eof ? "transport close" : "transport error");
}

void WsConn::OnRead(boost::system::error_code ec, std::size_t n) {
  reading = false;
  if (socketClosed) return;
  if (ec) return ReadFailed(ec);
  if (n < chunk.size()) return OnData(chunk.data(), n);
  // The small buffer filled: take the rest the socket holds in the lane's buffer.
  std::memcpy(laneBuffer, chunk.data(), n);
  const std::size_t more = sock.read_some(asio::buffer(laneBuffer + n, kLaneReadBuffer - n), ec);
  if (ec && ec != asio::error::would_block && ec != asio::error::try_again) {
    OnData(laneBuffer, n);  // what arrived before the error is still handled
    if (!socketClosed && !readStopped) ReadFailed(ec);
    return;
  }
  OnData(laneBuffer, n + (ec ? 0 : more));
}

void WsConn::OnData(const char* data, std::size_t n) {
  parsed.clear();
  std::string err;
  if (rbuf.empty()) {
    const std::size_t used = parser.Feed(std::string_view(data, n), parsed, err);
    if (err.empty() && used < n) rbuf.assign(data + used, n - used);
  } else {
    rbuf.append(data, n);
    err = parser.Feed(rbuf, parsed);
    if (rbuf.empty()) rbuf = std::string();  // a big message's buffer is not kept
  }
  std::vector<ws::Message> forCore;
  bool peerClosed = false, pong = false;
  for (auto& msg : parsed) {
    if (msg.kind == ws::Opcode::Ping) {
      const std::string frame = ws::BuildFrame(ws::Opcode::Pong, msg.data);
      queuedBytes.fetch_add(frame.size(), std::memory_order_relaxed);
      std::lock_guard lock(m);
      incoming.append(frame);
      pong = true;
    } else if (msg.kind == ws::Opcode::Close) {
      peerClosed = true;
      break;
    } else if (msg.kind != ws::Opcode::Pong) {
      forCore.push_back(std::move(msg));
    }
  }
  parsed.clear();
  if (queuedBytes.load(std::memory_order_relaxed) > maxQueued) {
    // Pings from a peer that does not read its pongs.
    SocketClose();
    return SocketLost("peer too slow (send queue full)", true);
  }
  if (pong) Flush();
  if (peerClosed || !err.empty()) {
    readStopped = true;
    if (peerClosed) err.clear();
  }
  if (forCore.empty() && !readStopped) return Read();
  const std::uint16_t code = parser.ErrorCloseCode();
  // The lane reads on while fewer than kBatchesAhead batches wait for the core
  // side; at that many the core side resumes the reads once it has handled one, so
  // a flood from one peer queues in its socket, not in memory.
  batchesAhead.fetch_add(1, std::memory_order_acq_rel);
  ToCore([self = shared_from_this(), msgs = std::move(forCore), err = std::move(err), code, peerClosed]() mutable {
    self->Delivered(std::move(msgs), std::move(err), code, peerClosed);
  });
  Read();
}

void WsConn::SocketLost(const char* reason, bool badInput) {
  if (lostSent) return;
  lostSent = true;
  ToCore([self = shared_from_this(), reason, badInput] { self->Lost(reason, badInput); });
}

void WsConn::SocketClose() {
  if (socketClosed) return;
  socketClosed = true;
  boost::system::error_code ec;
  sock.shutdown(tcp::socket::shutdown_both, ec);
  sock.close(ec);
  slot.reset();
}

void WsConn::Flush() {
  if (socketClosed || writing) return;
  bool closeNow;
  {
    std::lock_guard lock(m);
    if (outOffset == out.size()) {
      out.clear();
      outOffset = 0;
      out.swap(incoming);
    } else {
      out.append(incoming);
    }
    incoming.clear();
    closeNow = closeAfter;
  }
  Recycle(incoming);
  while (outOffset < out.size()) {
    // Try the write right away; only what the socket does not take waits for an
    // asynchronous write.
    boost::system::error_code ec;
    const std::size_t want = out.size() - outOffset;
    const std::size_t n = sock.write_some(asio::buffer(out.data() + outOffset, want), ec);
    if (ec && ec != asio::error::would_block && ec != asio::error::try_again) {
      SocketClose();
      return SocketLost("transport error");
    }
    Consume(ec ? 0 : n);
    if (ec || n < want) break;  // the socket is full
  }
  if (outOffset == out.size()) {
    if (closeNow) SocketClose();
    return;
  }
  writing = true;
  asio::async_write(sock, asio::buffer(out.data() + outOffset, out.size() - outOffset),
                    asio::bind_executor(laneStrand, [self = shared_from_this()](boost::system::error_code e, std::size_t written) {
                      self->OnWrite(e, written);
                    }));
}

// `n` more bytes of `out` written.
void WsConn::Consume(std::size_t n) {
  if (n == 0) return;
  outOffset += n;
  queuedBytes.fetch_sub(n, std::memory_order_relaxed);
  if (outOffset == out.size()) {
    out.clear();
    outOffset = 0;
    Recycle(out);
  }
}

void WsConn::OnWrite(boost::system::error_code ec, std::size_t written) {
  writing = false;
  if (socketClosed) return;
  if (ec) {
    SocketClose();
    return SocketLost("transport error");
  }
  Consume(written);
  Flush();
}

// ---------------------------------------------------------------- Session

Session::Session(Core& c, std::string sidIn, std::string remoteIn)
    : core(c), sid(std::move(sidIn)), remote(std::move(remoteIn)), pingTimer(c.strand), pongTimer(c.strand),
      connectTimer(c.strand), lingerTimer(c.strand) {}

void Session::Open(Transport t, bool upgrades) {
  transport = t;
  const std::string open = core.OpenPacket(sid, upgrades);
  if (t == Transport::WebSocket) ws->QueueText("0" + open);
  SchedulePing();
  connectTimer.expires_after(core.opt.connectTimeout);
  connectTimer.async_wait([self = shared_from_this()](boost::system::error_code ec) {
    if (ec || self->closed || !self->sockets.empty()) return;
    self->Close("no Socket.IO CONNECT within the connect time-out", true, false);
  });
}

void Session::SchedulePing() {
  const std::uint64_t gen = ++pingGen;
  pingTimer.expires_after(core.opt.pingInterval);
  pingTimer.async_wait([self = shared_from_this(), gen](boost::system::error_code ec) {
    if (ec || self->closed || gen != self->pingGen) return;
    self->SendEio(EioPacket::Text(EioType::Ping));
    self->pongTimer.expires_after(self->core.opt.pingTimeout);
    self->pongTimer.async_wait([self, gen](boost::system::error_code e) {
      if (e || self->closed || gen != self->pingGen) return;
      self->Close("ping timeout", false, false);
    });
  });
}

void Session::Heartbeat() {
  pongTimer.cancel();
  SchedulePing();
}

void Session::SendPacket(const OutPacketPtr& p) {
  if (closed) return;
  if (transport == Transport::WebSocket && ws) {
    for (const auto& f : p->Frames()) ws->Queue(f);
    return;
  }
  pollQueue.push_back(EioPacket::Text(EioType::Message, p->sio));
  for (const auto& b : p->binaries) pollQueue.push_back(EioPacket::Binary(b));
  SchedulePollFlush();
}

void Session::SendEio(const EioPacket& p) {
  if (closed) return;
  if (transport == Transport::WebSocket && ws) {
    ws->Queue(ws::BuildFrame(p.binary ? ws::Opcode::Binary : ws::Opcode::Text, EncodeEioFrame(p)));
    return;
  }
  pollQueue.push_back(p);
  SchedulePollFlush();
}

void Session::SchedulePollFlush() {
  if (pollFlushScheduled || !pendingGet) return;
  pollFlushScheduled = true;
  asio::post(core.strand, [self = shared_from_this()] {
    self->pollFlushScheduled = false;
    self->FlushPoll();
  });
}

void Session::FlushPoll() {
  if (!pendingGet || pollQueue.empty()) return;
  http::Response r = http::Response::Text(EncodePayload(pollQueue));
  r.contentType = "text/plain; charset=UTF-8";
  pollQueue.clear();
  auto res = std::move(pendingGet);
  pendingGet = {};
  res(std::move(r));
}

void Session::HandleGet(http::Responder res) {
  if (pendingGet) {
    // A second GET while one is waiting: the client is confused; end the session.
    res(EioError(3, "Bad request"));
    Close("overlapping polling GET", true, true);
    return;
  }
  if (probe && probed) {
    // Upgrading: every GET returns at once so the client can pause polling.
    http::Response r = http::Response::Text("6");
    r.contentType = "text/plain; charset=UTF-8";
    return res(std::move(r));
  }
  pendingGet = std::move(res);
  if (!pollQueue.empty()) FlushPoll();
}

void Session::HandlePost(const http::Request& req, http::Responder res) {
  if (postInFlight) {
    res(EioError(3, "Bad request"));
    Close("overlapping polling POST", false, true);
    return;
  }
  if (req.body.size() > core.opt.maxPayload) {
    http::Response r = http::Response::Text("payload too large", 413);
    res(std::move(r));
    Close("polling payload above maxPayload (" + std::to_string(req.body.size()) + " bytes)", false, true);
    return;
  }
  auto packets = DecodePayload(req.body);
  if (!packets) {
    res(EioError(3, "Bad request"));
    Close("malformed polling payload: " + packets.error, false, true);
    return;
  }
  postInFlight = true;
  auto self = shared_from_this();
  for (auto& p : *packets.value) {
    if (closed) break;
    HandleEio(std::move(p));
  }
  postInFlight = false;
  http::Response ok = http::Response::Text("ok");
  ok.contentType = "text/html";
  res(std::move(ok));
}

void Session::OnWsMessage(WsConn* conn, ws::Message msg) {
  if (closed) return;
  const bool binary = msg.kind == ws::Opcode::Binary;
  if (probe.get() == conn) {
    if (!binary && msg.data == "2probe") {
      probed = true;
      conn->QueueText("3probe");
      if (pendingGet) {
        // Lets the waiting GET return so the client can pause polling.
        auto res = std::move(pendingGet);
        pendingGet = {};
        http::Response r = http::Response::Text("6");
        r.contentType = "text/plain; charset=UTF-8";
        res(std::move(r));
      }
      return;
    }
    if (!binary && msg.data == "5") {
      conn->upgradeTimer.cancel();
      ws = std::move(probe);
      probe.reset();
      probed = false;
      transport = Transport::WebSocket;
      if (pendingGet) {
        auto res = std::move(pendingGet);
        pendingGet = {};
        res(http::Response::Text("6"));
      }
      for (const auto& p : pollQueue) {
        ws->Queue(ws::BuildFrame(p.binary ? ws::Opcode::Binary : ws::Opcode::Text, EncodeEioFrame(p)));
      }
      pollQueue.clear();
      return;
    }
    net::Log(LogLevel::Warning, kLog, "session " + sid + " (" + remote + "): unexpected packet during upgrade, probe dropped");
    auto p = std::move(probe);
    probe.reset();
    probed = false;
    p->CloseAfterFlush(1002);
    return;
  }
  if (ws.get() != conn) return;
  if (!binary && TryRelay(msg.data)) return;
  auto p = DecodeEioFrame(msg.data, binary);
  if (!p) return Close("malformed packet: " + p.error, false, true);
  HandleEio(std::move(*p.value));
}

bool Session::TryRelay(std::string& text) {
  // "42" ["/nsp,"] "[\"name\"" ("," | "]") ...
  if (text.size() < 5 || text[0] != '4' || text[1] != '2' || decoder.Reconstructing()) return false;
  std::size_t i = 2;
  std::string_view nsp = "/";
  if (text[i] == '/') {
    const std::size_t comma = text.find(',', i);
    if (comma == std::string::npos) return false;
    nsp = std::string_view(text).substr(i, comma - i);
    i = comma + 1;
  }
  if (i + 2 >= text.size() || text[i] != '[' || text[i + 1] != '"') return false;  // ack id, spaces, ...
  const std::size_t nameAt = i + 2;
  std::size_t end = nameAt;
  while (end < text.size() && text[end] != '"') {
    if (text[end] == '\\') return false;  // escaped names take the full decoder
    ++end;
  }
  if (end + 1 >= text.size() || (text[end + 1] != ',' && text[end + 1] != ']')) return false;
  const std::string_view name = std::string_view(text).substr(nameAt, end - nameAt);
  auto it = sockets.find(nsp);
  if (it == sockets.end()) return false;
  SocketPtr s = it->second;
  auto h = s->relays_.find(name);
  if (h == s->relays_.end()) return false;
  // Lone surrogates are rewritten in place, so every receiver gets U+FFFD as the
  // decoder's path would give it.
  json::ReplaceLoneSurrogates(text);
  const std::string_view body = std::string_view(text).substr(i);
  if (!DepthWithin(body, kMaxJsonDepth) || !Json::accept(body)) return false;
  RawEvent ev;
  ev.name_ = std::string(name);
  ev.nsp_ = std::string(nsp);
  ev.bodyAt_ = i;
  ev.text_ = std::move(text);
  RelayHandler handler = h->second;
  auto self = shared_from_this();
  Guarded(ev.name_, [&] { handler(s, ev, Ack{}); });
  return true;
}

void Session::OnWsLost(WsConn* conn, const std::string& reason) {
  if (probe.get() == conn) {
    probe.reset();
    probed = false;
    return;
  }
  if (ws.get() == conn) Close(reason, false, false);
}

void Session::HandleEio(EioPacket p) {
  switch (p.type) {
    case EioType::Close:
      if (pendingGet) {
        // The waiting GET ends with a noop; requests after it find no session.
        auto res = std::move(pendingGet);
        pendingGet = {};
        http::Response r = http::Response::Text("6");
        r.contentType = "text/plain; charset=UTF-8";
        res(std::move(r));
      }
      return Close("client close", false, false);
    case EioType::Ping:
      return Close("invalid heartbeat direction (client ping)", false, true);
    case EioType::Pong:
      return Heartbeat();
    case EioType::Noop:
      return;
    case EioType::Open:
    case EioType::Upgrade:
      return Close(std::string("unexpected packet type ") + ToString(p.type), false, true);
    case EioType::Message:
      break;
  }
  Result<std::optional<SioPacket>> r;
  if (p.binary) {
    r = decoder.FeedBinary(std::move(p.data));
  } else if (!p.data.empty() && p.data[0] == '0' && !decoder.Reconstructing()) {
    // A CONNECT whose payload is not a handshake gets CONNECT_ERROR, not a close.
    auto c = DecodeSio(p.data);
    if (!c) {
      std::string nsp = "/";
      if (p.data.size() > 1 && p.data[1] == '/') nsp = p.data.substr(1, p.data.find(',') == std::string::npos ? std::string::npos : p.data.find(',') - 1);
      SendPacket(MakeOut({SioType::ConnectError, nsp, std::nullopt, Json{{"message", "Invalid handshake"}}}));
      return;
    }
    r = Result<std::optional<SioPacket>>::Ok(std::move(*c.value));
  } else {
    r = decoder.FeedText(p.data);
  }
  if (!r) return Close("malformed Socket.IO packet: " + r.error, false, true);
  if (r.value->has_value()) HandleSio(std::move(**r.value));
}

void Session::HandleSio(SioPacket p) {
  auto self = shared_from_this();
  auto it = sockets.find(p.nsp);
  switch (p.type) {
    case SioType::Connect: {
      if (it != sockets.end()) return Close("second CONNECT for namespace " + p.nsp, false, true);
      auto nit = core.namespaces.find(p.nsp);
      if (nit == core.namespaces.end()) {
        SendPacket(MakeOut({SioType::ConnectError, p.nsp, std::nullopt, Json{{"message", "Invalid namespace"}}}));
        return;
      }
      Namespace& ns = *nit->second;
      Json auth = p.data ? std::move(*p.data) : Json::object();
      if (ns.authorizer_) {
        std::optional<std::string> refusal;
        bool threw = false;
        try {
          refusal = ns.authorizer_(auth, remote);
        } catch (...) {
          threw = true;
        }
        if (threw) refusal = "Server error";
        if (refusal) {
          SendPacket(MakeOut({SioType::ConnectError, p.nsp, std::nullopt, Json{{"message", *refusal}}}));
          return;
        }
      }
      auto s = std::make_shared<Socket>();
      s->id_ = RandomId();
      s->nsp_ = p.nsp;
      s->remote_ = remote;
      s->auth_ = std::move(auth);
      s->connected_ = true;
      s->session_ = this;
      s->ns_ = &ns;
      s->core_ = core.shared_from_this();
      sockets[p.nsp] = s;
      ns.sockets_[s->id_] = s;
      s->Join(s->id_);
      connectTimer.cancel();
      SendPacket(MakeOut({SioType::Connect, p.nsp, std::nullopt, Json{{"sid", s->id_}}}));
      if (ns.onConnection_) Guarded("connection", [&] { ns.onConnection_(s); });
      return;
    }
    case SioType::Disconnect:
      if (it != sockets.end()) RemoveSocket(it->second, "client namespace disconnect", false);
      return;
    case SioType::Event:
    case SioType::BinaryEvent: {
      if (it == sockets.end()) return Close("event for namespace " + p.nsp + " before its CONNECT", false, true);
      SocketPtr s = it->second;
      Json& data = *p.data;
      const std::string name = data[0].get<std::string>();
      data.erase(data.begin());
      auto h = s->handlers_.find(name);
      auto rh = h == s->handlers_.end() ? s->relays_.find(name) : s->relays_.end();
      if (h == s->handlers_.end() && rh == s->relays_.end()) return;
      Ack ack;
      if (p.ackId) {
        const std::uint64_t id = *p.ackId;
        std::weak_ptr<Socket> weak = s;
        ack = Ack([weak, id](Json args) {
          auto sock = weak.lock();
          if (!sock) return;
          if (!args.is_array()) args = Json::array({std::move(args)});
          sock->core_->Run([sock, id, args = std::move(args)]() mutable {
            if (!sock->connected_) return;
            sock->session_->SendToSocket(*sock, {SioType::Ack, sock->nsp_, id, std::move(args)});
          });
        });
      }
      if (h == s->handlers_.end()) {
        // A relay event that came some other way (polling, an ack id, binary
        // attachments, unusual spacing): encode it once here.
        RawEvent ev;
        ev.name_ = name;
        ev.nsp_ = p.nsp;
        if (HasBinary(data)) {
          ev.args_ = std::move(data);
          ev.bodyAt_ = std::string::npos;  // relayed through the encoder
        } else {
          Json full = Json::array({name});
          for (auto& a : data) full.push_back(a);
          SioPacket q{SioType::Event, p.nsp, std::nullopt, std::move(full)};
          ev.text_ = "4" + EncodeSioText(q);
          ev.bodyAt_ = ev.text_.find('[');
        }
        RelayHandler handler = rh->second;
        Guarded(name, [&] { handler(s, ev, ack); });
        return;
      }
      EventHandler handler = h->second;
      Guarded(name, [&] { handler(s, data, ack); });
      return;
    }
    case SioType::Ack:
    case SioType::BinaryAck: {
      if (it == sockets.end()) return;
      SocketPtr s = it->second;
      auto a = s->acks_.find(*p.ackId);
      if (a == s->acks_.end()) return;
      AckCallback cb = std::move(a->second);
      s->acks_.erase(a);
      Guarded("ack", [&] { cb(*p.data); });
      return;
    }
    case SioType::ConnectError:
      return Close("CONNECT_ERROR from a client", false, true);
  }
}

void Session::RemoveSocket(const SocketPtr& which, const std::string& reason, bool tellClient) {
  SocketPtr s = which;  // `which` may live in the maps erased below
  if (!s->connected_) return;
  if (tellClient) SendToSocket(*s, {SioType::Disconnect, s->nsp_, std::nullopt, std::nullopt});
  s->connected_ = false;
  Namespace& ns = *s->ns_;
  for (const auto& room : s->rooms_) {
    auto r = ns.rooms_.find(room);
    if (r == ns.rooms_.end()) continue;
    r->second.erase(s.get());
    if (r->second.empty()) ns.rooms_.erase(r);
  }
  s->rooms_.clear();
  ns.sockets_.erase(s->id_);
  sockets.erase(s->nsp_);
  s->session_ = nullptr;
  s->acks_.clear();
  auto handlers = std::move(s->onDisconnect_);
  for (auto& h : handlers) Guarded("disconnect", [&] { h(s, reason); });
  s->handlers_.clear();
  s->relays_.clear();
}

void Session::Close(const std::string& reason, bool notifyClient, bool badInput) {
  if (closed) return;
  closed = true;
  auto self = shared_from_this();
  ++pingGen;
  pingTimer.cancel();
  pongTimer.cancel();
  connectTimer.cancel();
  net::Log(badInput ? LogLevel::Warning : LogLevel::Debug, kLog,
           "closing session " + sid + " (" + remote + "): " + reason);
  while (!sockets.empty()) RemoveSocket(sockets.begin()->second, reason, false);
  decoder.Reset();
  if (probe) {
    probe->CloseAfterFlush(1000);
    probe.reset();
  }
  if (transport == Transport::WebSocket && ws) {
    if (notifyClient) ws->QueueText("1");
    ws->CloseAfterFlush(badInput ? 1002 : 1000);
    ws.reset();
  }
  pollQueue.clear();
  if (transport == Transport::Polling && notifyClient && (pendingGet || !core.stopped)) {
    if (pendingGet) {
      auto res = std::move(pendingGet);
      pendingGet = {};
      res(http::Response::Text("1"));
    } else {
      // Keep the id a little while so the next GET still learns of the close.
      closeOwed = true;
      lingerTimer.expires_after(core.opt.pingInterval + core.opt.pingTimeout);
      lingerTimer.async_wait([self](boost::system::error_code) {
        if (self->closeOwed) {
          self->closeOwed = false;
          self->core.EraseSession(self->sid);
        }
      });
      return;
    }
  }
  if (pendingGet) {
    auto res = std::move(pendingGet);
    pendingGet = {};
    res(EioError(1, "Session ID unknown"));
  }
  core.EraseSession(sid);
}

// ---------------------------------------------------------------- Core: sessions

std::shared_ptr<Session> Core::NewSession(const std::string& remote) {
  std::size_t& n = perAddress[remote];
  if (opt.maxConnectionsPerAddress > 0 && n >= opt.maxConnectionsPerAddress) {
    refusals.Log(LogLevel::Warning, kLog,
                 "refused a handshake from " + remote + ": it has " + std::to_string(n) +
                     " connections open, the most one address may hold");
    return nullptr;
  }
  ++n;
  auto s = std::make_shared<Session>(*this, RandomId(), remote);
  sessions[s->sid] = s;
  sessionCount = sessions.size();
  return s;
}

void Core::EraseSession(const std::string& sid) {
  auto it = sessions.find(sid);
  if (it == sessions.end()) return;
  auto a = perAddress.find(it->second->remote);
  if (a != perAddress.end() && --a->second == 0) perAddress.erase(a);
  sessions.erase(it);
  sessionCount = sessions.size();
}

// ---------------------------------------------------------------- Core: HTTP side

void Core::HandleHttp(http::Request req, http::Responder res) {
  // Handshake refusals (one rate-limited line each; refusals of a session's own
  // requests are logged when the session closes).
  auto refuse = [&](int code, std::string_view message) {
    LogRefusal(req, message);
    res(EioError(code, message));
  };
  if (stopped) return res(http::Response::Text("server stopping", 503));
  const auto eio = req.Query("EIO");
  const auto transportQ = req.Query("transport");
  if (!eio || *eio != "4") return refuse(5, "Unsupported protocol version");
  if (!transportQ || (*transportQ != "polling" && *transportQ != "websocket")) return refuse(0, "Transport unknown");
  if (req.method != "GET" && req.method != "POST") return refuse(2, "Bad handshake method");
  if (*transportQ == "websocket") return refuse(3, "Bad request");  // a WebSocket without an upgrade
  const auto sidQ = req.Query("sid");
  if (!sidQ) {
    if (req.method != "GET") return refuse(2, "Bad handshake method");
    auto s = NewSession(req.remoteAddress);
    if (!s) return res(TooManyConnections());
    s->Open(Session::Transport::Polling, opt.allowUpgrades);
    http::Response r = http::Response::Text("0" + OpenPacket(s->sid, opt.allowUpgrades));
    r.contentType = "text/plain; charset=UTF-8";
    return res(std::move(r));
  }
  auto it = sessions.find(*sidQ);
  if (it == sessions.end()) return refuse(1, "Session ID unknown");
  auto s = it->second;
  if (s->closeOwed) {
    s->closeOwed = false;
    EraseSession(s->sid);
    if (req.method == "GET") return res(http::Response::Text("1"));
    return res(EioError(1, "Session ID unknown"));
  }
  if (s->transport != Session::Transport::Polling) {
    // The session moved to WebSocket: its id no longer works for polling.
    return refuse(3, "Bad request");
  }
  if (req.method == "GET") return s->HandleGet(std::move(res));
  s->HandlePost(req, std::move(res));
}

namespace {
std::string SwitchingProtocols(const std::string& key) {
  return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
         ws::AcceptKey(key) + "\r\n\r\n";
}

void RefuseUpgrade(Core& core, const http::Request& req, tcp::socket sock, int code, std::string_view message,
                   int status = 400) {
  if (status != 403) core.LogRefusal(req, message);  // the cap's refusal has its own line
  const std::string body = Json{{"code", code}, {"message", std::string(message)}}.dump();
  auto text = std::make_shared<std::string>("HTTP/1.1 " + std::to_string(status) +
                                            (status == 403 ? " Forbidden" : " Bad Request") +
                                            "\r\nContent-Type: application/json\r\nContent-Length: " +
                                            std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  auto s = std::make_shared<tcp::socket>(std::move(sock));
  asio::async_write(*s, asio::buffer(*text), asio::bind_executor(core.strand, [s, text](boost::system::error_code, std::size_t) {
                      boost::system::error_code ec;
                      s->shutdown(tcp::socket::shutdown_both, ec);
                      s->close(ec);
                    }));
}
}  // namespace

void Core::HandleUpgrade(http::Request req, tcp::socket sock, std::string leftover) {
  if (stopped) return RefuseUpgrade(*this, req, std::move(sock), 3, "Bad request");
  const auto eio = req.Query("EIO");
  const auto transportQ = req.Query("transport");
  if (!eio || *eio != "4") return RefuseUpgrade(*this, req, std::move(sock), 5, "Unsupported protocol version");
  if (!transportQ || *transportQ != "websocket") return RefuseUpgrade(*this, req, std::move(sock), 0, "Transport unknown");
  if (req.method != "GET") return RefuseUpgrade(*this, req, std::move(sock), 2, "Bad handshake method");
  const std::string key = req.Header("Sec-WebSocket-Key");
  if (key.empty() || req.Header("Sec-WebSocket-Version") != "13") return RefuseUpgrade(*this, req, std::move(sock), 3, "Bad request");
  std::shared_ptr<Session> session;
  const auto sidQ = req.Query("sid");
  if (sidQ) {
    auto it = sessions.find(*sidQ);
    if (it == sessions.end() || it->second->closeOwed) return RefuseUpgrade(*this, req, std::move(sock), 1, "Session ID unknown");
    session = it->second;
    if (!opt.allowUpgrades) return RefuseUpgrade(*this, req, std::move(sock), 3, "Bad request");
  }
  if (!session) {
    // A session opened straight over WebSocket.
    session = NewSession(req.remoteAddress);
    if (!session) return RefuseUpgrade(*this, req, std::move(sock), 4, kTooManyConnections, 403);
    const std::size_t lane = NextLane();
    auto conn = std::make_shared<WsConn>(*this, ToLane(std::move(sock), lane), lane);
    conn->slot = std::move(req.connectionSlot);
    conn->Queue(SwitchingProtocols(key));
    conn->session = session;
    session->ws = conn;
    session->Open(Session::Transport::WebSocket, false);
    conn->Start(std::move(leftover));
    return;
  }
  const std::size_t lane = NextLane();
  auto conn = std::make_shared<WsConn>(*this, ToLane(std::move(sock), lane), lane);
  conn->slot = std::move(req.connectionSlot);
  conn->Queue(SwitchingProtocols(key));
  if (session->transport != Session::Transport::Polling || session->probe) {
    // Already upgraded, or upgrading on another socket: the handshake completes and
    // the socket is closed at once (no status code); the session is not touched.
    conn->CloseAfterFlush(ws::kCloseNoStatus);
    return;
  }
  // The upgrade of a polling session: this socket is its probe until "5".
  conn->session = session;
  session->probe = conn;
  conn->upgradeTimer.expires_after(opt.upgradeTimeout);
  conn->upgradeTimer.async_wait([conn, session](boost::system::error_code ec) {
    if (ec || conn->Closing() || session->probe != conn) return;
    net::Log(LogLevel::Info, kLog, "session " + session->sid + ": upgrade timed out");
    session->probe.reset();
    session->probed = false;
    conn->CloseAfterFlush(1000);
  });
  conn->Start(std::move(leftover));
}

void Core::CloseAll(const std::string& reason) {
  std::vector<std::shared_ptr<Session>> all;
  for (auto& [id, s] : sessions) all.push_back(s);
  for (auto& s : all) {
    if (s->closed) {
      s->closeOwed = false;
      continue;
    }
    s->Close(reason, true, false);
    s->closeOwed = false;
    s->lingerTimer.cancel();
  }
  sessions.clear();
  perAddress.clear();
  sessionCount = 0;
}

// ---------------------------------------------------------------- Core: emitting

void Core::Deliver(Namespace& ns, const Broadcast& b, std::string_view event, Json args) {
  if (!args.is_array()) args = Json::array({std::move(args)});
  args.insert(args.begin(), std::string(event));
  DeliverOut(ns, b, MakeOut({SioType::Event, ns.name_, std::nullopt, std::move(args)}));
}

void Core::DeliverRaw(Namespace& ns, const Broadcast& b, const RawEvent& ev) {
  if (ev.bodyAt_ == std::string::npos) return Deliver(ns, b, ev.name_, *ev.args_);
  if (ns.name_ == ev.nsp_) {
    if (!ev.out_) {
      auto out = std::make_shared<OutPacket>();
      out->sio.assign(ev.text_, 1);
      out->frames.push_back(ws::BuildFrame(ws::Opcode::Text, ev.text_));
      ev.out_ = std::move(out);
    }
    return DeliverOut(ns, b, ev.out_);
  }
  auto out = std::make_shared<OutPacket>();
  out->sio = "2";
  if (ns.name_ != "/") out->sio += ns.name_ + ",";
  out->sio += ev.Text();
  DeliverOut(ns, b, out);
}

void Core::DeliverOut(Namespace& ns, const Broadcast& b, const OutPacketPtr& out) {
  std::unordered_set<Socket*> excluded;
  for (const auto& room : b.except_) {
    auto r = ns.rooms_.find(room);
    if (r != ns.rooms_.end()) excluded.insert(r->second.begin(), r->second.end());
  }
  auto send = [&](Socket* s) {
    if (s == b.exclude_ || !s->connected_ || (!excluded.empty() && excluded.count(s))) return;
    s->session_->SendPacket(out);
  };
  if (b.rooms_.empty()) {
    for (auto& [id, s] : ns.sockets_) send(s.get());
  } else if (b.rooms_.size() == 1) {
    auto r = ns.rooms_.find(b.rooms_[0]);
    if (r == ns.rooms_.end()) return;
    for (Socket* s : r->second) send(s);
  } else {
    std::unordered_set<Socket*> seen;
    for (const auto& room : b.rooms_) {
      auto r = ns.rooms_.find(room);
      if (r == ns.rooms_.end()) continue;
      for (Socket* s : r->second) {
        if (seen.insert(s).second) send(s);
      }
    }
  }
}

}  // namespace detail

// ---------------------------------------------------------------- public pieces

void Ack::operator()(Json args) const {
  if (!f_ || *done_) return;
  *done_ = true;
  f_(std::move(args));
}

Broadcast& Broadcast::To(std::string room) & {
  rooms_.push_back(std::move(room));
  return *this;
}
Broadcast&& Broadcast::To(std::string room) && {
  rooms_.push_back(std::move(room));
  return std::move(*this);
}
Broadcast& Broadcast::Except(std::string room) & {
  except_.push_back(std::move(room));
  return *this;
}
Broadcast&& Broadcast::Except(std::string room) && {
  except_.push_back(std::move(room));
  return std::move(*this);
}

void Broadcast::Emit(std::string_view event, Json arg) const { EmitArgs(event, Json::array({std::move(arg)})); }

void Broadcast::EmitArgs(std::string_view event, Json args) const {
  if (!core_ || !nsp_) return;
  if (core_->strand.running_in_this_thread()) return core_->Deliver(*nsp_, *this, event, std::move(args));
  asio::post(core_->strand, [b = *this, e = std::string(event), args = std::move(args)]() mutable {
    b.core_->Deliver(*b.nsp_, b, e, std::move(args));
  });
}

void Socket::On(std::string event, EventHandler handler) {
  auto self = shared_from_this();
  core_->Run([self, e = std::move(event), h = std::move(handler)]() mutable {
    self->relays_.erase(e);
    self->handlers_[std::move(e)] = std::move(h);
  });
}

void Socket::OnRelay(std::string event, RelayHandler handler) {
  if (IsReservedEventName(event)) {
    net::Log(LogLevel::Error, kLog, "relay handler for the reserved event name \"" + event + "\" ignored");
    return;
  }
  auto self = shared_from_this();
  core_->Run([self, e = std::move(event), h = std::move(handler)]() mutable {
    self->handlers_.erase(e);
    self->relays_[std::move(e)] = std::move(h);
  });
}

const Json& RawEvent::Args() const {
  if (!args_) {
    Json j = Json::parse(Text(), nullptr, false);
    if (j.is_array() && !j.empty()) j.erase(j.begin());
    else j = Json::array();
    args_ = std::move(j);
  }
  return *args_;
}

void Broadcast::Relay(const RawEvent& event) const {
  if (!core_ || !nsp_) return;
  if (core_->strand.running_in_this_thread()) return core_->DeliverRaw(*nsp_, *this, event);
  asio::post(core_->strand, [b = *this, ev = event]() { b.core_->DeliverRaw(*b.nsp_, b, ev); });
}

void Socket::OnDisconnect(DisconnectHandler handler) {
  auto self = shared_from_this();
  core_->Run([self, h = std::move(handler)]() mutable { self->onDisconnect_.push_back(std::move(h)); });
}

void Socket::Emit(std::string_view event, Json arg) { EmitArgs(event, Json::array({std::move(arg)})); }

void Socket::EmitArgs(std::string_view event, Json args, AckCallback onAck) {
  auto self = shared_from_this();
  core_->Run([self, e = std::string(event), args = std::move(args), cb = std::move(onAck)]() mutable {
    if (!self->connected_) return;
    if (!args.is_array()) args = Json::array({std::move(args)});
    args.insert(args.begin(), e);
    SioPacket p{SioType::Event, self->nsp_, std::nullopt, std::move(args)};
    if (cb) {
      p.ackId = self->nextAckId_++;
      self->acks_[*p.ackId] = std::move(cb);
    }
    self->session_->SendToSocket(*self, std::move(p));
  });
}

void Socket::Join(std::string room) {
  auto self = shared_from_this();
  core_->Run([self, room = std::move(room)]() mutable {
    if (!self->connected_) return;
    self->ns_->rooms_[room].insert(self.get());
    self->rooms_.insert(std::move(room));
  });
}

void Socket::Leave(const std::string& room) {
  auto self = shared_from_this();
  core_->Run([self, room]() {
    if (!self->connected_ || !self->rooms_.erase(room)) return;
    auto r = self->ns_->rooms_.find(room);
    if (r == self->ns_->rooms_.end()) return;
    r->second.erase(self.get());
    if (r->second.empty()) self->ns_->rooms_.erase(r);
  });
}

std::set<std::string> Socket::Rooms() const { return rooms_; }

Broadcast Socket::To(std::string room) {
  Broadcast b;
  b.core_ = core_;
  b.nsp_ = ns_;
  b.exclude_ = this;
  b.rooms_.push_back(std::move(room));
  return b;
}

Broadcast Socket::BroadcastAll() {
  Broadcast b;
  b.core_ = core_;
  b.nsp_ = ns_;
  b.exclude_ = this;
  return b;
}

void Socket::Disconnect(bool closeConnection) {
  auto self = shared_from_this();
  core_->Run([self, closeConnection] {
    if (!self->connected_) return;
    auto* session = self->session_;
    auto keep = session->shared_from_this();
    session->RemoveSocket(self, "server namespace disconnect", true);
    if (closeConnection) session->Close("server disconnect", true, false);
  });
}

void Namespace::OnConnection(std::function<void(const SocketPtr&)> handler) { onConnection_ = std::move(handler); }

void Namespace::SetAuthorizer(std::function<std::optional<std::string>(const Json&, const std::string&)> f) {
  authorizer_ = std::move(f);
}

Broadcast Namespace::To(std::string room) {
  Broadcast b;
  b.core_ = core_->shared_from_this();
  b.nsp_ = this;
  b.rooms_.push_back(std::move(room));
  return b;
}

Broadcast Namespace::Except(std::string room) {
  Broadcast b;
  b.core_ = core_->shared_from_this();
  b.nsp_ = this;
  b.except_.push_back(std::move(room));
  return b;
}

void Namespace::Emit(std::string_view event, Json arg) { EmitArgs(event, Json::array({std::move(arg)})); }

void Namespace::EmitArgs(std::string_view event, Json args) {
  Broadcast b;
  b.core_ = core_->shared_from_this();
  b.nsp_ = this;
  b.EmitArgs(event, std::move(args));
}

SocketPtr Namespace::Find(const std::string& socketId) const {
  auto it = sockets_.find(socketId);
  return it == sockets_.end() ? nullptr : it->second;
}

std::size_t Namespace::RoomSize(const std::string& room) const {
  auto it = rooms_.find(room);
  return it == rooms_.end() ? 0 : it->second.size();
}

// ---------------------------------------------------------------- Server

Server::Server(ServerOptions options) {
  http::ServerOptions h;
  h.address = options.address;
  h.port = options.port;
  // With several threads: one runs HTTP, the Socket.IO state and the first lane,
  // each of the others a lane of WebSocket sockets of its own.
  const unsigned threads = std::max(1u, options.threads);
  h.threads = 1;
  h.maxConnectionsPerAddress = options.maxConnectionsPerAddress * 3;
  own_ = std::make_unique<http::Server>(h);
  impl_ = std::make_shared<detail::Core>(own_->Context(), std::move(options), threads, threads > 1);
  Attach(*own_);
}

Server::Server(http::Server& host, ServerOptions options) {
  impl_ = std::make_shared<detail::Core>(host.Context(), std::move(options), host.Threads(), false);
  Attach(host);
}

void Server::Attach(http::Server& host) {
  auto core = impl_;
  host.Mount(
      core->opt.path,
      [core](http::Request req, http::Responder res) {
        asio::post(core->strand, [core, req = std::move(req), res = std::move(res)]() mutable {
          core->HandleHttp(std::move(req), std::move(res));
        });
      },
      [core](http::Request req, tcp::socket sock, std::string leftover) {
        asio::post(core->strand, [core, req = std::move(req), sock = std::move(sock), l = std::move(leftover)]() mutable {
          core->HandleUpgrade(std::move(req), std::move(sock), std::move(l));
        });
      },
      core->opt.maxPayload + (1u << 16));
}

Server::~Server() { Stop(); }

Namespace& Server::Of(const std::string& name) {
  auto& slot = impl_->namespaces[name];
  if (!slot) {
    slot = std::make_unique<Namespace>();
    slot->name_ = name;
    slot->core_ = impl_.get();
  }
  return *slot;
}

bool Server::Start(std::string* error) {
  impl_->stopped = false;
  impl_->StartLanes();
  if (own_) return own_->Start(error);
  return true;
}

void Server::Stop() {
  if (!impl_) return;
  auto core = impl_;
  if (core->strand.running_in_this_thread()) {
    core->stopped = true;
    core->CloseAll("server shutting down");
  } else if (!core->ioc.stopped() && (!own_ || own_->Running())) {
    auto done = std::make_shared<std::promise<void>>();
    auto fut = done->get_future();
    asio::post(core->strand, [core, done] {
      core->stopped = true;
      core->CloseAll("server shutting down");
      done->set_value();
    });
    fut.wait_for(std::chrono::seconds(2));
    // Give the close frames a moment to leave.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } else {
    core->stopped = true;
  }
  if (own_) own_->Stop();
  core->StopLanes();
}

std::uint16_t Server::Port() const { return own_ ? own_->Port() : 0; }
const ServerOptions& Server::Options() const { return impl_->opt; }

void Server::Post(std::function<void()> work) {
  asio::post(impl_->strand, [w = std::move(work)] { Guarded("posted", w); });
}

std::size_t Server::ConnectionCount() const { return impl_->sessionCount; }

}  // namespace net::socketio
