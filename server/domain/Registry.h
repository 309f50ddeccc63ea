#pragma once
// Game servers announce themselves and their room counts with heart-beats in the
// shared store; the information service answers "/servers", "/map/" and
// "/infototal" from the servers heard from recently. Room codes live here too.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "server/core/Clock.h"
#include "server/core/Json.h"
#include "server/store/Db.h"

namespace server {

struct ServerBeat {
  std::string name;    // display name, unique per server
  std::string ipport;  // host:port the clients connect to
  int capacity = 16;   // players per room
  std::map<std::string, int> rooms;  // room -> connections ("menu" included)
  std::string version;
  // Who is online here, each once however many connections it holds (menu and a
  // room): the account's public id, or the connection for one not signed in.
  // Empty from a server that does not tell (then its connections count).
  std::vector<std::string> players;
};

class Registry {
 public:
  static constexpr std::int64_t kAliveSec = 15;
  // Lookups reuse the parsed server list this long (heart-beats come every 5 s).
  static constexpr std::int64_t kCacheMs = 250;

  Registry(Db& db, const Clock& clock) : db_(db), clock_(clock) {}

  void Heartbeat(const ServerBeat& beat);
  void Remove(const std::string& name);
  std::vector<ServerBeat> Alive();

  Json Servers();                         // {"servers":[{"name","url","online"}]}
  Json MapInfo(const std::string& map);   // {"mapinfos":[{"map","ipport","server","user"}]}
  // {"dt","roomlimit","totaluser","mapstotal":[...]}: "totaluser" counts players
  // (each account once across every live server), "online" per map its room members.
  Json InfoTotal(int roomLimit);

  // Stable numeric code for (server, room); nullopt when the server is unknown.
  std::optional<std::int64_t> CodeFor(const std::string& server, const std::string& room);
  Json CodeAnswer(const std::string& server, const std::string& room, const std::string& ip);
  Json RoomAnswer(const std::string& codeText, const std::string& ip);

 private:
  Db& db_;
  const Clock& clock_;
  std::mutex cacheMu_;
  std::vector<ServerBeat> cache_;
  std::int64_t cacheAtMs_ = -1;
};

}  // namespace server
