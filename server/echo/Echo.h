#pragma once
// Conformance mode of our Socket.IO server: a fixed echo behaviour that test
// clients (ours and the official one) drive with raw packets and events.
//
// pingInterval 300 ms, pingTimeout 200 ms, maxPayload 1000000, connect time-out
// 1000 ms, namespaces "/" and "/custom". Each new connection is first sent "auth"
// with its connect payload ({} when none); "message" comes back as "message-back"
// with the same arguments; "message-with-ack" is acknowledged with the same
// arguments. For the room tests: "join" (room name) and "leave" join and leave a
// room, "to-room" [room, ...args] sends "room-message" with args to the room
// except the sender, "broadcast" sends "broadcast-message" to every other socket,
// "request-ack" emits "ack-request" asking the client for an ack and reports the
// answer as "ack-response", "disconnect-me" / "close-me" disconnect the namespace
// / the whole connection from the server side.
#include <cstdint>
#include <memory>

#include "net/socketio/Server.h"

namespace skarv::echo {

net::socketio::ServerOptions EchoOptions(std::uint16_t port);
// Registers the echo behaviour on a server.
void InstallEcho(net::socketio::Server& server);

}  // namespace skarv::echo

// Serves the echo mode on `port` (0: any free port, printed on stdout) until
// SIGINT/SIGTERM; returns the exit code.
int RunEchoServer(int port);
