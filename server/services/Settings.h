#pragma once
// Everything the services are configured with. Addresses, ports and the store's
// connection string come from here (command line or settings file); nothing secret
// is built in, and the connection string is never logged.
#include <cstdint>
#include <string>

#ifndef SKARV_GAME_VERSION
#define SKARV_GAME_VERSION "0.0.0"
#endif

namespace server {

struct Settings {
  std::string dataDir = "skarv-data";  // store file, uploads, documents
  std::string bindAddress = "127.0.0.1";
  std::string publicHost = "127.0.0.1";  // the host clients are told to connect to
  int gamePort = 8888;                   // game server, also the menu server (room "menu")
  int friendsPort = 8889;
  int httpPort = 60007;  // information, configuration, ghost and demo services
  bool runGame = true, runFriends = true, runHttp = true;

  std::string serverName = "Local";  // display name of this game server
  std::string postgres;              // libpq connection string; empty = SQLite in dataDir
  std::string friendsIpport;         // advertised friends server; empty = publicHost:friendsPort when run here

  int roomCapacity = 16;
  int menuCapacity = 100000;
  int scoreLimit = 10;
  int ghostsPerMap = 300;
  // The game's map catalogue (maps/catalogue.json): ghost uploads are taken for its
  // surf and speedrun maps only. Empty: $SKARV_CONTENT/maps/catalogue.json, else the
  // content folder of this build.
  std::string mapCatalogue;
  // The web pages' folder (served under /web/). Empty: $SKARV_WEB, else the pages
  // folder of this build's source tree.
  std::string webRoot;
  bool demosEnabled = true;  // "meta2" "v"
  std::string meta = "skarv";
  std::string version = SKARV_GAME_VERSION;  // the game's own version: the update document offers no update
  std::string statsToken;  // the log listener's token; empty = made once and kept in dataDir/stats-token
  // The run checker (skarv-verify) uploaded runs are played again with; empty:
  // $SKARV_VERIFIER, else the one beside this program or of this build; "off": none.
  std::string verifier;
  int verifyThreads = 2;  // checks running at once
  unsigned httpThreads = 2;
  int socketThreads = 2;  // per Socket.IO server: WebSocket reads and writes spread over them
  // Health ("/health") and metrics ("/metrics", Prometheus text) on their own
  // listener, loopback unless configured otherwise; port -1 turns it off.
  std::string metricsBind = "127.0.0.1";
  int metricsPort = 60017;
  // Open connections one address may hold on each service (sockets on the HTTP
  // services, Engine.IO connections on each Socket.IO server); 0 = no cap.
  int maxConnectionsPerAddress = 256;
};

// Reads "key = value" lines (# comments) into `s`; unknown keys and bad values are
// errors. Returns an empty text on success, else what was wrong.
std::string LoadSettingsFile(const std::string& path, Settings& s);

}  // namespace server
