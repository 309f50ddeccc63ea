#pragma once
// Socket.IO 4 client (Engine.IO 4 over long-polling, upgraded to WebSocket).
//
// Speaks the official server's protocol: handshake by polling, probe and upgrade,
// server-driven heartbeats, namespace connect with an optional auth payload, events
// with JSON arguments, acknowledgements and binary attachments both ways, and the
// official client's reconnection schedule. I/O runs on a network thread; every
// handler runs through the executor given in the options (the game passes its
// main-thread dispatcher). Nothing throws out of this class.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "net/json/Json.h"
#include "net/json/NetLog.h"

namespace net::socketio {

using Value = net::json::Value;

// One network thread (an Asio loop) that several clients may share, e.g. a load
// generator with hundreds of connections. A client without one starts its own.
class NetworkThread;
std::shared_ptr<NetworkThread> MakeNetworkThread();

enum class ErrorCode {
  ConnectError = 1,  // the server refused the namespace (CONNECT_ERROR); no reconnection
  ConnectFailed,     // the transport could not be opened (refused, HTTP error, time-out)
  Protocol,          // the server sent something malformed; the connection is dropped
  BadUrl,            // the address cannot be used; nothing is attempted
};

struct Error {
  ErrorCode code = ErrorCode::ConnectFailed;
  std::string message;
  Value data;  // CONNECT_ERROR: the server's "data", when it sent any
};

// A received event. `args` is the JSON array of its arguments (binary arguments are
// JSON binary values).
struct Event {
  std::string name;
  Value args = Value::array();
  // The first argument, or null when there is none.
  const Value& Arg(std::size_t i = 0) const;
  // Whether the server waits for an acknowledgement, and how to send it. Acking
  // twice, or after the connection that carried the event ended, does nothing.
  bool WantsAck() const { return static_cast<bool>(ack); }
  void Ack(Value ackArgs = Value::array()) const;
  std::function<void(Value)> ack;
};

using EventHandler = std::function<void(const Event&)>;
using AckHandler = std::function<void(const Value& args)>;

// Test switches: latency added to every received message, and the share of received
// packets (pings included) and of emitted events silently lost.
struct Faults {
  std::chrono::milliseconds latency{0};
  double dropIncoming = 0.0;
  double dropOutgoing = 0.0;
};

struct ClientOptions {
  Executor executor;                      // where handlers run; empty = network thread
  std::shared_ptr<NetworkThread> thread;  // shared network thread; empty = own thread
  std::string path = "/socket.io/";
  std::string nsp;          // namespace; empty = taken from the URL's path, else "/"
  Value auth;               // CONNECT payload; null = none
  bool autoConnect = true;  // connect on construction
  bool upgrade = true;      // try WebSocket after the polling handshake
  bool reconnection = true;
  int reconnectionAttempts = -1;  // -1 = unlimited
  std::chrono::milliseconds reconnectionDelay{1000};
  std::chrono::milliseconds reconnectionDelayMax{5000};
  double randomizationFactor = 0.5;
  std::chrono::milliseconds timeout{20000};  // per Engine.IO open attempt
  std::vector<std::pair<std::string, std::string>> extraHeaders;
  std::size_t maxIncomingBytes = 16u << 20;  // one HTTP body or WebSocket message
  std::size_t maxBuffered = 1000;  // events kept while disconnected; the oldest go first
  // Wall clock for the heartbeat check (milliseconds); tests pass a fake one.
  std::function<std::int64_t()> clock;
  std::uint64_t seed = 0;  // randomisation seed; 0 = random
};

class Client {
 public:
  // url: "http://host:port" (optionally with a namespace path, "http://host:port/custom").
  explicit Client(std::string url, ClientOptions options = {});
  // Closes (sending the namespace disconnect when it can, within a bounded time);
  // no handler runs after the destructor started.
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Adds a handler; an event may have several, run in the order they were added.
  // Returns an id for Off(id).
  std::uint64_t On(const std::string& event, EventHandler handler);
  void Off(const std::string& event);  // every handler of that event
  void Off(std::uint64_t handlerId);
  // Connect, disconnect and error take one handler each; setting one replaces it.
  void OnConnect(std::function<void()> handler);
  void OnDisconnect(std::function<void(const std::string& reason)> handler);
  void OnError(std::function<void(const Error&)> handler);

  // Starts connecting (automatic unless autoConnect is off); also after Close().
  void Connect();
  // Client-side disconnect: no automatic reconnection afterwards.
  void Close();

  // Emits with one argument. Emits made before the namespace is confirmed wait and
  // go out in order once it is.
  void Emit(const std::string& event, Value arg);
  // Emits with any number of arguments (a JSON array); onAck, when given, asks the
  // server for an acknowledgement and receives its arguments.
  void EmitArgs(const std::string& event, Value args, AckHandler onAck = {});
  void EmitWithAck(const std::string& event, Value arg, AckHandler onAck);
  // Fire-and-forget (positions): dropped, not buffered, while not connected or
  // while more than a burst of earlier packets waits for the transport.
  void EmitVolatile(const std::string& event, Value arg);

  // True while the namespace is connected.
  bool IsOpen() const;
  // "polling", "websocket", or empty when no transport is open.
  std::string Transport() const;
  // The namespace session id the server gave, empty when not connected.
  std::string Id() const;

  void SetFaults(const Faults& faults);

  struct Core;
  struct Shared;

 private:
  std::shared_ptr<NetworkThread> thread_;
  std::shared_ptr<Shared> shared_;
  std::shared_ptr<Core> core_;
};

// The official client's reconnection delay for attempt n (from 0) and a random
// number r in [0,1).
std::chrono::milliseconds ReconnectDelay(int attempt, double r, std::chrono::milliseconds base,
                                         std::chrono::milliseconds max, double randomization);

}  // namespace net::socketio
