// The relay the load generator measures, on our Socket.IO server: "join" puts the
// socket in a room, every "pos" goes to the rest of that room, passed on as it
// arrived (Socket::OnRelay); with --decode through the JSON handler and re-encoded.
//   net_relay_server <port> [--decode] [--threads N] [--write-delay MICROSECONDS]
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include "net/json/NetLog.h"
#include "net/socketio/Server.h"

using namespace net::socketio;

// Serves clients on the server's threads while main sleeps until SIGINT or SIGTERM, so the counter
// they share is atomic. Each socket carries its room name in its Data slot: "join" stores it and
// "pos" reads it back, so a "pos" sent before a valid "join" goes nowhere. The command line
// settles which of the two "pos" handlers a new connection gets.
static std::atomic<long> g_relayed{0};

int main(int argc, char** argv) {
  net::SetLogSink([](net::LogLevel level, std::string_view c, std::string_view m) {
    if (level >= net::LogLevel::Warning) std::fprintf(stderr, "[%.*s] %.*s\n", int(c.size()), c.data(), int(m.size()), m.data());
  });
  ServerOptions o;
  o.address = "127.0.0.1";
  // Without an argument the port is 0, which lets the system pick a free one; the line printed
  // after Start therefore asks the server for the number.
  o.port = static_cast<std::uint16_t>(argc > 1 ? std::atoi(argv[1]) : 0);
  o.threads = 1;
  bool decode = false;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--decode") == 0) {
      decode = true;
    } else if (std::strcmp(argv[i], "--write-delay") == 0 && i + 1 < argc) {
      // An option given last without its value fails the i + 1 test and ends as an unknown
      // argument. Negative values clamp to 0.
      o.writeDelay = std::chrono::microseconds(std::max(0, std::atoi(argv[++i])));
    } else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
      o.threads = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
    } else {
      std::fprintf(stderr, "net_relay_server: unknown argument %s\n", argv[i]);
      return 2;
    }
  }
  Server server(o);
  server.Root().OnConnection([decode](const SocketPtr& s) {
    s->On("join", [](const SocketPtr& self, const Json& args, const Ack&) {
      if (args.empty() || !args[0].is_string()) return;
      self->Data() = args[0];
      self->Join(args[0].get<std::string>());
    });
    if (decode) {
      s->On("pos", [](const SocketPtr& self, Json& args, const Ack&) {
        if (!self->Data().is_string()) return;
        self->To(self->Data().get_ref<const std::string&>()).EmitArgs("pos", std::move(args));
      });
      return;
    }
    s->OnRelay("pos", [](const SocketPtr& self, const RawEvent& ev, const Ack&) {
      ++g_relayed;
      if (!self->Data().is_string()) return;
      self->To(self->Data().get_ref<const std::string&>()).Relay(ev);
    });
  });
  std::string err;
  if (!server.Start(&err)) {
    std::fprintf(stderr, "net_relay_server: %s\n", err.c_str());
    return 1;
  }
  std::printf("listening on port %u\n", static_cast<unsigned>(server.Port()));
  // A piped stdout is fully buffered, so a parent waiting for the port would not see the line
  // without this flush.
  std::fflush(stdout);
  boost::asio::io_context wait;
  boost::asio::signal_set signals(wait, SIGINT, SIGTERM);
  // The pending wait keeps run() from returning; its completion leaves run() without work, so the
  // handler can be empty.
  signals.async_wait([](const boost::system::error_code&, int) {});
  wait.run();
  server.Stop();
  std::fprintf(stderr, "net_relay_server: %ld events relayed\n", g_relayed.load());
  return 0;
}
