#pragma once
// Socket.IO 5 / Engine.IO 4 server on Boost.Asio/Beast.
//
//   net::socketio::Server io({.port = 8888});
//   io.Of("/").OnConnection([](const SocketPtr& s) {
//     s->On("joinroom", [](const SocketPtr& s, const Json& args, const Ack&) { s->Join(args[0]["room"]); });
//     s->On("move", [](const SocketPtr& s, const Json& args, const Ack&) { s->To("room1").EmitArgs("move", args); });
//   });
//   io.Start();
//
// Transports: HTTP long-polling (one GET and one POST in flight at most) and
// WebSocket, with the upgrade from polling by probe. The server sends the pings;
// a client that misses a pong within pingTimeout is closed.
//
// Threading model: all Socket.IO state (sessions, namespaces, sockets, rooms) lives
// on one strand of the server's io_context, and every handler registered here runs
// on that strand, one at a time; handlers need no locks and must not block. The
// methods of Server, Namespace, Socket and Broadcast may also be called from any
// other thread: they are then queued onto the strand (so their effect is not
// immediate). Namespaces and their OnConnection/authorizer handlers are set up
// before Start(). The server runs on its own threads (options.threads: one for
// HTTP, the Socket.IO state and a share of the WebSocket sockets, each other one
// for a share of the WebSocket sockets of its own), or, when attached to an
// http::Server, on that server's threads and port.
//
// Bad input (a malformed packet, an oversized message, an unknown packet type)
// closes only the connection that sent it, with one log line naming the reason.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "net/socketio/Packet.h"

namespace net::http {
class Server;
}

namespace net::socketio {

namespace detail {
struct Core;
struct Session;
struct OutPacket;
}  // namespace detail

struct ServerOptions {
  std::chrono::milliseconds pingInterval{25000};
  std::chrono::milliseconds pingTimeout{20000};
  std::chrono::milliseconds connectTimeout{45000};  // no Socket.IO CONNECT by then: closed
  std::chrono::milliseconds upgradeTimeout{10000};
  std::size_t maxPayload = 1000000;  // bytes per polling POST and per WebSocket message
  // The longest WebSocket frames wait before they are written, so that everything
  // queued for a connection meanwhile goes out in one write (the kernel's cost is
  // per write, and each wakes the reader). A lane with little to write writes at
  // the end of the handler turn; the wait grows with the number of connections
  // the lane writes to, up to this. 0: always at the end of the handler turn.
  std::chrono::microseconds writeDelay{2000};
  // A WebSocket peer with more than this queued for it and not yet written (it
  // reads slower than it is sent to) is dropped; the others are never held up.
  // Never less than two messages of maxPayload.
  std::size_t maxQueuedBytes = 8u << 20;
  bool allowUpgrades = true;         // false: polling only ("upgrades": [])
  std::string path = "/socket.io/";
  // Engine.IO connections one remote address may hold; a handshake beyond it is
  // refused (403, {"code":4,...}). A server with its own listener also caps the
  // sockets per address at three per connection (a polling GET and POST, and the
  // WebSocket of an upgrade). 0: no cap.
  std::size_t maxConnectionsPerAddress = 0;
  // Own listener (when not attached to an http::Server).
  std::string address = "0.0.0.0";
  std::uint16_t port = 0;
  unsigned threads = 1;
};

class Socket;
class Namespace;
using SocketPtr = std::shared_ptr<Socket>;

// Sends one acknowledgement back to the client; empty when the client asked for none.
class Ack {
 public:
  Ack() = default;
  explicit Ack(std::function<void(Json)> f) : f_(std::move(f)) {}
  // args: a JSON array of the acknowledgement's arguments. Only the first call counts.
  void operator()(Json args = Json::array()) const;
  explicit operator bool() const { return static_cast<bool>(f_); }

 private:
  std::function<void(Json)> f_;
  std::shared_ptr<bool> done_ = std::make_shared<bool>(false);
};

// args: the event's arguments as a JSON array (the name is not included). The
// handler owns them for the call and may move from them (a relay passes them on
// without a copy); handlers taking `const Json&` fit as well.
using EventHandler = std::function<void(const SocketPtr&, Json& args, const Ack&)>;
using AckCallback = std::function<void(const Json& args)>;
using DisconnectHandler = std::function<void(const SocketPtr&, const std::string& reason)>;

// An event kept as it arrived, for passing it on unchanged (Broadcast::Relay): its
// text was checked once on arrival (well-formed JSON within the nesting limit) and is
// never re-encoded; the WebSocket frame is built once and shared by every receiver.
class RawEvent {
 public:
  const std::string& Name() const { return name_; }
  // The event's arguments (name not included), parsed on first use.
  const Json& Args() const;
  // The arguments as JSON text, name included: ["name",arg1,...]. Empty for an event
  // that arrived with binary attachments (it has no text form to pass on).
  std::string_view Text() const {
    if (bodyAt_ > text_.size()) return {};
    return std::string_view(text_).substr(bodyAt_);
  }

 private:
  friend class Broadcast;
  friend struct detail::Core;
  friend struct detail::Session;
  std::string name_, nsp_;
  std::string text_;        // the Engine.IO message: "42" [nsp ","] body, never an ack id
  std::size_t bodyAt_ = 0;  // where the JSON array starts in text_
  mutable std::optional<Json> args_;
  mutable std::shared_ptr<detail::OutPacket> out_;  // built on first relay to nsp_
};
// A relay handler gets the event in its encoded form. Registered with Socket::OnRelay;
// an event name has either a relay handler or an ordinary one.
using RelayHandler = std::function<void(const SocketPtr&, const RawEvent&, const Ack&)>;

// Emits to a set of sockets of one namespace: the union of the rooms named with
// To() (every socket of the namespace when none), minus the rooms (or socket ids)
// named with Except(), minus the sender for the ones made by a Socket.
class Broadcast {
 public:
  Broadcast& To(std::string room) &;
  Broadcast&& To(std::string room) &&;
  Broadcast& Except(std::string room) &;
  Broadcast&& Except(std::string room) &&;
  // One argument (typically an object).
  void Emit(std::string_view event, Json arg) const;
  // Several arguments: a JSON array.
  void EmitArgs(std::string_view event, Json args) const;
  // Passes an incoming event on as it arrived (no decode, no re-encode).
  void Relay(const RawEvent& event) const;

 private:
  friend class Namespace;
  friend class Socket;
  friend struct detail::Core;
  std::shared_ptr<detail::Core> core_;  // keeps the server alive
  Namespace* nsp_ = nullptr;
  const Socket* exclude_ = nullptr;  // compared, never dereferenced
  std::vector<std::string> rooms_;
  std::vector<std::string> except_;
};

class Socket : public std::enable_shared_from_this<Socket> {
 public:
  const std::string& Id() const { return id_; }
  const std::string& NamespaceName() const { return nsp_; }
  const Json& Auth() const { return auth_; }  // the connect payload; {} when none
  const std::string& RemoteAddress() const { return remote_; }
  bool Connected() const { return connected_; }
  // Free slot for the owner (name, player id, ...). Strand only.
  Json& Data() { return data_; }

  void On(std::string event, EventHandler handler);
  // For events passed on unchanged: the handler sees the event in its encoded form,
  // the server does not build a JSON tree for it unless the handler asks (Args()).
  // Reserved event names are refused (nothing registered).
  void OnRelay(std::string event, RelayHandler handler);
  void OnDisconnect(DisconnectHandler handler);

  void Emit(std::string_view event, Json arg);
  void EmitArgs(std::string_view event, Json args, AckCallback onAck = {});

  void Join(std::string room);
  void Leave(const std::string& room);
  std::set<std::string> Rooms() const;  // strand only

  // The room (or the whole namespace) without this socket.
  Broadcast To(std::string room);
  Broadcast BroadcastAll();

  // Sends DISCONNECT for this namespace; with closeConnection the whole Engine.IO
  // connection is closed too.
  void Disconnect(bool closeConnection = false);

  
 private:
  friend class Namespace;
  friend struct detail::Core;
  friend struct detail::Session;
  std::string id_, nsp_, remote_;
  Json auth_ = Json::object();
  Json data_;
  bool connected_ = false;
  detail::Session* session_ = nullptr;  // the Engine.IO session while connected
  Namespace* ns_ = nullptr;
  std::shared_ptr<detail::Core> core_;
  std::map<std::string, EventHandler, std::less<>> handlers_;
  std::map<std::string, RelayHandler, std::less<>> relays_;
  std::vector<DisconnectHandler> onDisconnect_;
  std::set<std::string> rooms_;
  std::uint64_t nextAckId_ = 0;
  std::map<std::uint64_t, AckCallback> acks_;
};

class Namespace {
 public:
  const std::string& Name() const { return name_; }
  void OnConnection(std::function<void(const SocketPtr&)> handler);
  // Decides on each CONNECT: return an error text to refuse it with CONNECT_ERROR.
  void SetAuthorizer(std::function<std::optional<std::string>(const Json& auth, const std::string& remote)> f);

  Broadcast To(std::string room);
  Broadcast Except(std::string room);
  void Emit(std::string_view event, Json arg);
  void EmitArgs(std::string_view event, Json args);
  // Strand only.
  SocketPtr Find(const std::string& socketId) const;
  std::size_t Size() const { return sockets_.size(); }
  std::size_t RoomSize(const std::string& room) const;

 private:
  friend class Socket;
  friend class Broadcast;
  friend struct detail::Core;
  friend struct detail::Session;
  friend class Server;
  std::string name_;
  detail::Core* core_ = nullptr;
  std::function<void(const SocketPtr&)> onConnection_;
  std::function<std::optional<std::string>(const Json&, const std::string&)> authorizer_;
  std::map<std::string, SocketPtr> sockets_;
  std::map<std::string, std::set<Socket*>, std::less<>> rooms_;
};

class Server {
 public:
  // Listens on options.address:options.port with its own threads.
  explicit Server(ServerOptions options = {});
  // Shares `host`'s port and threads: requests under options.path go to this
  // server. Construct before host.Start(); destroy before the host.
  Server(http::Server& host, ServerOptions options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  Namespace& Of(const std::string& name);  // created on first use
  Namespace& Root() { return Of("/"); }

  bool Start(std::string* error = nullptr);  // no-op listening-wise when attached
  // Closes every connection ("server shutting down") and, when standalone, the listener.
  void Stop();
  std::uint16_t Port() const;
  const ServerOptions& Options() const;

  // Runs work on the server strand.
  void Post(std::function<void()> work);
  // Number of open Engine.IO connections (approximate when read off the strand).
  std::size_t ConnectionCount() const;

 private:
  std::unique_ptr<http::Server> own_;  // declared first: destroyed after impl_ is let go
  std::shared_ptr<detail::Core> impl_;
  void Attach(http::Server& host);
};

}  // namespace net::socketio
