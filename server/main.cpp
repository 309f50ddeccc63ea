// skarv-server: the online services on this machine. With no arguments it starts
// everything on loopback with the ports the game uses by default.
#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "engine/core/Log.h"
#include "net/json/NetLog.h"
#include "server/stack/Stack.h"

#ifdef SKARV_HAVE_ECHO
#include "server/echo/Echo.h"
#endif

namespace {

// Both signals must already be blocked in every thread when this is called; otherwise their
// default action can end the process instead of waking sigwait.
int WaitForSignal() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  int sig = 0;
  sigwait(&set, &sig);
  return sig;
}

}  // namespace

int main(int argc, char** argv) {
  server::Settings s;
  // Default data folder: the user's data directory, so runs from any folder share it.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) s.dataDir = std::string(xdg) + "/skarv/server";
  else if (const char* home = std::getenv("HOME"); home && *home) s.dataDir = std::string(home) + "/.local/share/skarv/server";
  // Kept from before parsing, so the merge with the settings file can tell a --data value from
  // this per-user default.
  const std::string defaultData = s.dataDir;
  std::string settingsFile, only;
  bool echo = false;
  int echoPort = 3000;

  CLI::App app{"Skarvane online services: game/menu server, friends server and HTTP services"};
  app.add_option("--settings", settingsFile, "settings file (key = value lines)");
  app.add_option("--data", s.dataDir, "data folder: store, uploads, configuration documents");
  app.add_option("--bind", s.bindAddress, "address to listen on");
  app.add_option("--public-host", s.publicHost, "host name clients are told to connect to");
  app.add_option("--game-port", s.gamePort, "game and menu server port")->check(CLI::Range(0, 65535));
  app.add_option("--friends-port", s.friendsPort, "friends server port")->check(CLI::Range(0, 65535));
  app.add_option("--http-port", s.httpPort, "HTTP services port")->check(CLI::Range(0, 65535));
  app.add_option("--name", s.serverName, "display name of this game server");
  app.add_option("--friends-ipport", s.friendsIpport, "friends server address handed to clients (host:port)");
  app.add_option("--room-capacity", s.roomCapacity, "players per room")->check(CLI::Range(1, 1000));
  app.add_option("--socket-threads", s.socketThreads, "threads per Socket.IO server")->check(CLI::Range(1, 64));
  app.add_option("--metrics-bind", s.metricsBind, "address of the health and metrics listener");
  app.add_option("--metrics-port", s.metricsPort, "health and metrics port (-1: off)")->check(CLI::Range(-1, 65535));
  app.add_option("--map-catalogue", s.mapCatalogue, "the game's map catalogue (ghost uploads name its maps)");
  app.add_option("--web-root", s.webRoot, "folder of the web pages served under /web/");
  app.add_option("--verifier", s.verifier, "run checker program (skarv-verify), or \"off\"");
  app.add_option("--verify-threads", s.verifyThreads, "run checks at once")->check(CLI::Range(1, 64));
  app.add_option("--only", only, "run a subset: comma-separated game,friends,http");
  app.add_flag("--echo", echo, "run the Socket.IO echo server instead (interop tests)");
  // Read only in echo mode; the services take their ports from the options above.
  app.add_option("--port", echoPort, "echo server port (0: any free port, printed)")->check(CLI::Range(0, 65535));
  // The macro returns from main by itself for --help and for options that fail to parse or miss
  // their range.
  CLI11_PARSE(app, argc, argv);

  // Echo mode leaves before the signals are blocked below, since RunEchoServer waits for them
  // through its own signal set.
  if (echo) {
#ifdef SKARV_HAVE_ECHO
    return RunEchoServer(echoPort);
#else
    std::cerr << "skarv-server: this build has no echo server\n";
    return 2;
#endif
  }

  // Settings file first, then the command line wins again for what it named.
  if (!settingsFile.empty()) {
    server::Settings fromFile;
    if (auto err = server::LoadSettingsFile(settingsFile, fromFile); !err.empty()) {
      std::cerr << "skarv-server: " << err << "\n";
      // Exit code 2 stands for bad arguments or settings, 1 for a stack that could not start.
      return 2;
    }
    // The file's values become the base, and a parsed value that differs from its default is then
    // put back over them. With a game port of 9000 in the file and --game-port 9100 the result is
    // 9100; without the option it stays 9000.
    server::Settings cli = s;
    s = fromFile;
    server::Settings def;
    // Parsing started from the per-user folder, not from the built-in value, so the comparison
    // needs that folder as its default. Otherwise every run would look as if --data had been
    // given.
    def.dataDir = defaultData;
    // The second condition covers a file that leaves the folder at the built-in value: the
    // per-user default, or --data, is used then.
    if (cli.dataDir != def.dataDir || fromFile.dataDir == server::Settings{}.dataDir) s.dataDir = cli.dataDir;
    if (cli.bindAddress != def.bindAddress) s.bindAddress = cli.bindAddress;
    if (cli.publicHost != def.publicHost) s.publicHost = cli.publicHost;
    if (cli.gamePort != def.gamePort) s.gamePort = cli.gamePort;
    if (cli.friendsPort != def.friendsPort) s.friendsPort = cli.friendsPort;
    if (cli.httpPort != def.httpPort) s.httpPort = cli.httpPort;
    if (cli.serverName != def.serverName) s.serverName = cli.serverName;
    if (cli.friendsIpport != def.friendsIpport) s.friendsIpport = cli.friendsIpport;
    if (cli.roomCapacity != def.roomCapacity) s.roomCapacity = cli.roomCapacity;
    if (cli.mapCatalogue != def.mapCatalogue) s.mapCatalogue = cli.mapCatalogue;
    if (cli.metricsBind != def.metricsBind) s.metricsBind = cli.metricsBind;
    if (cli.metricsPort != def.metricsPort) s.metricsPort = cli.metricsPort;
  }
  // The store's connection string may carry a password: settings file or environment only.
  if (const char* pg = std::getenv("SKARV_POSTGRES"); pg && *pg) s.postgres = pg;
  // Given --only, all three switches are set anew, whatever the settings said: "game,http" turns
  // game and http on and friends off. Without it they stay as they are.
  if (!only.empty()) {
    s.runGame = only.find("game") != std::string::npos;
    s.runFriends = only.find("friends") != std::string::npos;
    s.runHttp = only.find("http") != std::string::npos;
    if (!s.runGame && !s.runFriends && !s.runHttp) {
      std::cerr << "skarv-server: --only names none of game, friends, http\n";
      return 2;
    }
  }

  // Signals are taken by sigwait on the main thread; every thread started from here
  // on inherits the mask.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  // Has to run before the stack is created. A thread with these signals unblocked could receive
  // one, and the process would end without reaching stack.Stop().
  pthread_sigmask(SIG_BLOCK, &set, nullptr);

  // Installed before the stack exists, so that messages from its start already reach the engine
  // log. Debug messages are dropped; the others become "component: message" at the matching level.
  net::SetLogSink([](net::LogLevel level, std::string_view component, std::string_view message) {
    if (level == net::LogLevel::Debug) return;
    const std::string line = std::string(component) + ": " + std::string(message);
    if (level == net::LogLevel::Error) engine::Log::Error(line);
    else if (level == net::LogLevel::Warning) engine::Log::Warning(line);
    else engine::Log::Info(line);
  });

  server::Stack stack(s);
  std::string error;
  if (!stack.Start(&error)) {
    engine::Log::Errorf("skarv-server: cannot start: {}", error);
    return 1;
  }

  // Operator commands on standard input: "info <text>", "notify <text>", "chat <text>",
  // "resetkey <u_publicid>".
  std::thread([&stack] {
    std::string line;
    while (std::getline(std::cin, line)) {
      // rfind with position 0 is a prefix test, and the substr offset is the length of the command
      // with its space: 5 for "info ", 7 for "notify ". A bare "info" matches nothing and gets the
      // usage line.
      if (line.rfind("info ", 0) == 0) stack.PushInfo(line.substr(5));
      else if (line.rfind("notify ", 0) == 0) stack.PushNotification(line.substr(7));
      else if (line.rfind("chat ", 0) == 0) stack.PushChatInfo(line.substr(5));
      else if (line.rfind("resetkey ", 0) == 0) {
        const std::string pub = line.substr(9);
        if (stack.ResetKey(pub)) engine::Log::Infof("key of {} reset: its device may claim a fresh one for a day", pub);
        else engine::Log::Warningf("no account with the public id {}", pub);
      } else if (!line.empty()) {
        engine::Log::Warning("commands: info <text>, notify <text>, chat <text>, resetkey <u_publicid>");
      }
    }
  }).detach();

  // The main thread stays here for the whole life of the server; only a signal leads on to the
  // orderly stop.
  const int sig = WaitForSignal();
  engine::Log::Infof("skarv-server: signal {}, stopping", sig);
  stack.Stop();
  return 0;
}
