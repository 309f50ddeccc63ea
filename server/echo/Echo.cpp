/*
 * Runs a small Socket.IO server whose handlers answer with the arguments they are given.
 * RunEchoServer checks the port, creates the server from EchoOptions, has InstallEcho attach
 * OnConnect to both namespaces, and only then starts listening, so the first client already finds
 * its handlers. OnConnect registers the handlers anew on each socket, and they keep no state here
 * apart from what a pending acknowledgement captures.
 */
#include "server/echo/Echo.h"

#include <csignal>
#include <cstdio>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

namespace skarv::echo {

using net::socketio::Ack;
using net::socketio::Json;
using net::socketio::SocketPtr;

net::socketio::ServerOptions EchoOptions(std::uint16_t port) {
  net::socketio::ServerOptions o;
  o.pingInterval = std::chrono::milliseconds(300);
  o.pingTimeout = std::chrono::milliseconds(200);
  o.maxPayload = 1000000;
  o.connectTimeout = std::chrono::milliseconds(1000);
  o.port = port;
  o.threads = 2;  // WebSocket I/O on two lanes, as the services run it
  return o;
}

namespace {
void OnConnect(const SocketPtr& s) {
  // A connect payload that is not an object, such as null or an array, is answered with {}.
  s->Emit("auth", s->Auth().is_object() ? s->Auth() : Json::object());
  s->On("message", [](const SocketPtr& self, const Json& args, const Ack&) { self->EmitArgs("message-back", args); });
  s->On("message-with-ack", [](const SocketPtr&, const Json& args, const Ack& ack) { ack(args); });
  s->On("join", [](const SocketPtr& self, const Json& args, const Ack& ack) {
    if (!args.empty() && args[0].is_string()) self->Join(args[0].get<std::string>());
    // The ack follows the join and also goes out when the room name was missing or not a string,
    // so a waiting client is not left hanging.
    ack(Json::array());
  });
  s->On("leave", [](const SocketPtr& self, const Json& args, const Ack& ack) {
    if (!args.empty() && args[0].is_string()) self->Leave(args[0].get<std::string>());
    ack(Json::array());
  });
  s->On("to-room", [](const SocketPtr& self, const Json& args, const Ack&) {
    if (args.empty() || !args[0].is_string()) return;
    // Drops the room name: ["r1", 5, "x"] sends 5 and "x" to r1, and ["r1"] alone sends the event
    // without arguments.
    Json rest(args.begin() + 1, args.end());
    self->To(args[0].get<std::string>()).EmitArgs("room-message", std::move(rest));
  });
  s->On("broadcast", [](const SocketPtr& self, const Json& args, const Ack&) {
    self->BroadcastAll().EmitArgs("broadcast-message", args);
  });
  // Server-to-client acknowledgement: asks the client to ack the args, then reports
  // what the client answered as "ack-response".
  s->On("request-ack", [](const SocketPtr& self, const Json& args, const Ack&) {
    // The answer may come late or not at all. A weak pointer keeps the pending callback from
    // prolonging the socket's life, and an answer for a socket that is gone is dropped.
    std::weak_ptr<net::socketio::Socket> weak = self;
    self->EmitArgs("ack-request", args, [weak](const Json& answer) {
      if (auto me = weak.lock()) me->EmitArgs("ack-response", answer);
    });
  });
  s->On("disconnect-me", [](const SocketPtr& self, const Json&, const Ack&) { self->Disconnect(false); });
  s->On("close-me", [](const SocketPtr& self, const Json&, const Ack&) { self->Disconnect(true); });
}
}  // namespace

void InstallEcho(net::socketio::Server& server) {
  server.Of("/").OnConnection(OnConnect);
  server.Of("/custom").OnConnection(OnConnect);
}

}  // namespace skarv::echo

int RunEchoServer(int port) {
  // Must come before the narrowing cast below: 65536 would turn into 0 and be taken as "any free
  // port".
  if (port < 0 || port > 65535) {
    std::fprintf(stderr, "skarv echo: invalid port %d\n", port);
    return 2;
  }
  net::socketio::Server server(skarv::echo::EchoOptions(static_cast<std::uint16_t>(port)));
  skarv::echo::InstallEcho(server);
  std::string error;
  if (!server.Start(&error)) {
    std::fprintf(stderr, "skarv echo: %s\n", error.c_str());
    return 1;
  }
  std::printf("skarv echo: listening on port %u\n", static_cast<unsigned>(server.Port()));
  // Stdout is fully buffered when it is a pipe, so without the flush a parent process waiting for
  // the port would not see it yet.
  std::fflush(stdout);
  boost::asio::io_context wait;
  boost::asio::signal_set signals(wait, SIGINT, SIGTERM);
  // The pending wait is the only work that keeps run() from returning; the first SIGINT or SIGTERM
  // completes it, so the handler itself has nothing to do.
  signals.async_wait([](const boost::system::error_code&, int) {});
  wait.run();
  server.Stop();
  return 0;
}
