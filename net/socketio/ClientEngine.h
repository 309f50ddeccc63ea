#pragma once
// Engine.IO 4 client session (internal to the Socket.IO client): the polling
// handshake, the long-poll and post loops, the WebSocket probe and upgrade, and the
// heartbeat watch. Lives on one Asio thread; every member runs there.
#include <utility>  // before Asio: its awaitable.hpp uses std::exchange

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include "net/socketio/Packet.h"

namespace net::socketio {

class NetworkThread {
 public:
  NetworkThread();
  ~NetworkThread();
  boost::asio::io_context& Context() { return io_; }
  bool OnThisThread() const;

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::future<void> finished_;
  std::thread thread_;
};

namespace detail {

struct EngineConfig {
  std::string host;
  std::string port;
  std::string path;  // "/socket.io/"
  std::vector<std::pair<std::string, std::string>> extraHeaders;
  bool upgrade = true;
  std::int64_t openTimeoutMs = 20000;
  std::int64_t upgradeTimeoutMs = 10000;
  std::size_t maxIncomingBytes = 16u << 20;
  std::function<std::int64_t()> clock;
};

struct Handshake {
  std::string sid;
  std::vector<std::string> upgrades;
  std::int64_t pingInterval = 25000;
  std::int64_t pingTimeout = 20000;
  std::size_t maxPayload = 1000000;
};

// Parses the JSON of an Engine.IO open packet; empty error on success.
std::string ParseHandshake(std::string_view json, Handshake& out);

// Cookies set by the server, sent back on every later request (sticky sessions).
class CookieJar {
 public:
  void Store(std::string_view setCookieHeader);
  std::string Header() const;  // "a=1; b=2", empty when none

 private:
  std::map<std::string, std::string> cookies_;
};

class EngineSession : public std::enable_shared_from_this<EngineSession> {
 public:
  struct Events {
    std::function<void(const Handshake&)> onOpen;
    std::function<void(EioPacket)> onMessage;  // Engine.IO message packets only
    std::function<void(std::string reason, bool opened)> onClose;  // exactly once
    std::function<void()> onUpgrade;         // now on WebSocket
    std::function<bool()> dropIncoming;      // fault switch: true loses the packet
  };

  EngineSession(boost::asio::io_context& io, EngineConfig config, Events events);

  void Open();
  void Send(EioPacket p);
  // Flushes what is queued, then ends the session (close packet over polling,
  // close frame over WebSocket). onClose follows with "io client disconnect".
  void Close();
  // Ends at once.
  void Abort(const std::string& reason);

  bool IsOpen() const { return state_ == State::Open; }
  const char* Transport() const;
  // Packets waiting for the transport (not yet written).
  std::size_t Backlog() const { return queue_.size(); }
  // More than a burst waits behind the write in flight (the peer or the network is
  // not keeping up): fire-and-forget packets are better dropped than queued.
  static constexpr std::size_t kCongestedPackets = 16;
  bool Congested() const {
    return onWebSocket_ ? wsOut_.size() > kCongestedPackets : postInFlight_ && queue_.size() > kCongestedPackets;
  }

 private:
  enum class State { Idle, Opening, Open, Closing, Closed };
  using tcp = boost::asio::ip::tcp;

  struct HttpConn {
    explicit HttpConn(boost::asio::io_context& io) : stream(io) {}
    boost::beast::tcp_stream stream;
    bool connected = false;
    boost::beast::flat_buffer buffer;
    boost::beast::http::request<boost::beast::http::string_body> req;
    std::optional<boost::beast::http::response_parser<boost::beast::http::string_body>> parser;
  };
  using HttpDone = std::function<void(const std::string& error, unsigned status, std::string body)>;
  using Ws = boost::beast::websocket::stream<boost::beast::tcp_stream>;

  std::string Target(const char* transport, bool withSid) const;
  void Exchange(HttpConn& c, boost::beast::http::verb verb, std::string target, std::string body, HttpDone done);
  void Connect(HttpConn& c, HttpDone done);
  void SendRequest(HttpConn& c, HttpDone done, bool retryOnFresh);

  void OnHandshake(const std::string& error, unsigned status, std::string body);
  void Poll();
  void OnPollBody(std::string body);
  void Flush();
  void HandlePacket(EioPacket p);
  void Fail(const std::string& reason);
  void Tick();

  void StartUpgrade();
  void AbortUpgrade(const std::string& why);
  void MaybeFinishUpgrade();
  void WsRead();
  void WsQueue(bool binary, std::string data);
  void WsWriteNext();

  boost::asio::io_context& io_;
  EngineConfig cfg_;
  Events ev_;
  State state_ = State::Idle;
  Handshake hs_;
  CookieJar cookies_;
  tcp::resolver resolver_;
  tcp::resolver::results_type endpoints_;
  HttpConn poll_;
  HttpConn post_;
  boost::asio::steady_timer tick_;
  bool getInFlight_ = false;
  bool postInFlight_ = false;
  bool onWebSocket_ = false;
  std::deque<EioPacket> queue_;  // waiting for the transport
  std::int64_t openStarted_ = 0;
  std::int64_t lastPing_ = 0;

  // Upgrade
  std::unique_ptr<Ws> ws_;
  bool upgrading_ = false;
  bool probeSent_ = false;
  bool pausing_ = false;  // probe answered; waiting for polling requests to finish
  std::int64_t upgradeStarted_ = 0;
  boost::beast::flat_buffer wsBuffer_;
  struct Frame {
    bool binary;
    std::string data;
  };
  std::deque<Frame> wsOut_;
  bool wsWriting_ = false;
  bool closeAfterFlush_ = false;
};

}  // namespace detail
}  // namespace net::socketio
