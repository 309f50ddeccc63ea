/*
 * Keeps a row per game server name in game_servers and answers the listing calls from the rows
 * whose heart-beat is recent enough. Heartbeat and Remove write the table and then drop the
 * in-memory list; Alive refills that list, and the listings, CodeAnswer and RoomAnswer all read
 * servers through it. Room codes sit in a table of their own and are kept when a server goes away,
 * so a code can outlive the server it names. The cache fields are touched under cacheMu_ alone,
 * and no query runs while it is held.
 */
#include "server/domain/Registry.h"

#include <algorithm>
#include <charconv>
#include <set>

#include "server/core/Text.h"

namespace server {

static std::string WsUrl(const std::string& ipport) {
  return "ws://" + ipport + "/socket.io/?EIO=4&transport=websocket";
}

// Sums the connections of all rooms, "menu" included. Someone holding a menu and a room connection
// counts twice here, which is why InfoTotal prefers the player names.
static int Online(const ServerBeat& b) {
  int n = 0;
  for (const auto& [room, count] : b.rooms) n += count;
  return n;
}

void Registry::Heartbeat(const ServerBeat& b) {
  Json rooms = Json::object();
  for (const auto& [room, count] : b.rooms) rooms[room] = count;
  Json players = Json::array();
  for (const auto& p : b.players) players.push_back(p);
  // The name decides the row: a server that returns under the same name at another address
  // overwrites its old row instead of adding a second one.
  db_.Exec(
      "INSERT INTO game_servers (name, ipport, capacity, online, rooms, version, last_heartbeat, players) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (name) DO UPDATE SET ipport = excluded.ipport, "
      "capacity = excluded.capacity, online = excluded.online, rooms = excluded.rooms, version = excluded.version, "
      "last_heartbeat = excluded.last_heartbeat, players = excluded.players",
      {b.name, b.ipport, std::int64_t(b.capacity), std::int64_t(Online(b)), DumpSafe(rooms), b.version,
       clock_.NowSec(), DumpSafe(players)});
  std::lock_guard lock(cacheMu_);
  // -1 fails the first test in Alive, so the list is read from the table again instead of being
  // served up to kCacheMs old.
  cacheAtMs_ = -1;
}

void Registry::Remove(const std::string& name) {
  db_.Exec("DELETE FROM game_servers WHERE name = ?", {name});
  std::lock_guard lock(cacheMu_);
  cacheAtMs_ = -1;
}

std::vector<ServerBeat> Registry::Alive() {
  const std::int64_t now = clock_.NowMs();
  {
    std::lock_guard lock(cacheMu_);
    // With a list read at 10000 ms, a call at 10249 gets the copy and one at 10250 queries again.
    // The middle test covers a clock set back: the difference would be negative, hence below
    // kCacheMs, and the old list would be served until the clock caught up.
    if (cacheAtMs_ >= 0 && now >= cacheAtMs_ && now - cacheAtMs_ < kCacheMs) return cache_;
  }
  std::vector<ServerBeat> out;
  // At second 1000 a last heart-beat of 985 still counts as live and 984 does not. Silent servers
  // are filtered out here, not deleted.
  auto rows = db_.Query(
      "SELECT name, ipport, capacity, rooms, version, players FROM game_servers WHERE last_heartbeat >= ? "
      "ORDER BY name",
      {clock_.NowSec() - kAliveSec});
  for (const auto& r : rows) {
    ServerBeat b{r.Text(0), r.Text(1), int(r.Int(2)), {}, r.Text(4), {}};
    Json rooms = ParseOrNull(r.Text(3));
    // Stored text that is not an object leaves the rooms empty, and a count that is not an integer
    // is skipped; the server itself stays listed.
    if (rooms.is_object())
      for (auto it = rooms.begin(); it != rooms.end(); ++it)
        if (it.value().is_number_integer()) b.rooms[it.key()] = it.value().get<int>();
    Json players = ParseOrNull(r.Text(5));
    if (players.is_array())
      for (const auto& p : players)
        if (p.is_string()) b.players.push_back(p.get<std::string>());
    out.push_back(std::move(b));
  }
  // The lock was released during the query, so two callers may both read the table and the later
  // one sets the cache. The stamp is the time from before the query, so the list's age is never
  // understated.
  std::lock_guard lock(cacheMu_);
  cache_ = out;
  cacheAtMs_ = now;
  return out;
}

Json Registry::Servers() {
  Json list = Json::array();
  for (const auto& b : Alive()) list.push_back(Json{{"name", b.name}, {"url", WsUrl(b.ipport)}, {"online", Online(b)}});
  return Json{{"servers", std::move(list)}};
}

// Offers the live servers that still have a place in this map's room, each with its load as a
// whole.
Json Registry::MapInfo(const std::string& map) {
  auto servers = Alive();
  std::vector<ServerBeat> fit;
  for (auto& b : servers) {
    auto it = b.rooms.find(map);
    // A server without the room counts as having 0 players in it, so it can be offered for a map
    // nobody plays there yet. The number is copied out before b is moved into fit.
    const int inRoom = it == b.rooms.end() ? 0 : it->second;
    // Capacity is per room: with 16, a room of 15 fits and one of 16 does not, however full the
    // server's other rooms are.
    if (inRoom < b.capacity) fit.push_back(std::move(b));
  }
  // Least loaded first; ties by name so the answer is stable.
  std::stable_sort(fit.begin(), fit.end(), [](const ServerBeat& a, const ServerBeat& b) { return Online(a) < Online(b); });
  Json list = Json::array();
  // "user" is the connection count of the whole server, the same number the sort used, not that of
  // the map's room.
  for (const auto& b : fit) list.push_back(Json{{"map", map}, {"ipport", b.ipport}, {"server", b.name}, {"user", Online(b)}});
  return Json{{"mapinfos", std::move(list)}};
}

Json Registry::InfoTotal(int roomLimit) {
  std::map<std::string, int> perMap;
  std::set<std::string> players;
  int untold = 0;  // connections of servers that do not name their players
  for (const auto& b : Alive()) {
    for (const auto& [room, count] : b.rooms)
      if (room != "menu") perMap[room] += count;
    // Example: one server names p1 and p2, a second names p2, and a third names nobody but has 3
    // connections. The set ends with 2 names, untold is 3, and the total is 5.
    if (b.players.empty()) untold += Online(b);
    players.insert(b.players.begin(), b.players.end());
  }
  const int total = int(players.size()) + untold;
  Json maps = Json::array();
  for (const auto& [map, count] : perMap) maps.push_back(Json{{"map", map}, {"online", count}});
  return Json{{"dt", UtcIsoText(clock_.NowMs())}, {"roomlimit", roomLimit}, {"totaluser", total}, {"mapstotal", maps}};
}

// Returns the stored code or makes one, without looking whether the server is live; CodeAnswer
// does that first.
std::optional<std::int64_t> Registry::CodeFor(const std::string& server, const std::string& room) {
  if (server.empty() || server.size() > 64 || !IsRoomName(room)) return std::nullopt;
  std::optional<std::int64_t> code;
  // Lookup and insert share one transaction, so the pair is looked up and given its code in one
  // step.
  db_.Transaction([&] {
    auto rows = db_.Query("SELECT code FROM room_codes WHERE server = ? AND room = ?", {server, room});
    if (!rows.empty()) {
      code = rows[0].Int(0);
      return;
    }
    // A code that is taken makes the insert change no row, and the loop draws another. After 32
    // failed draws the result stays empty, which CodeAnswer reports as "invalid-room".
    for (int attempt = 0; attempt < 32 && !code; ++attempt) {
      // The offset keeps codes at six digits, from 100000 up.
      const std::int64_t c = 100000 + RandomBelow(900000);
      if (db_.Exec("INSERT INTO room_codes (code, server, room, created) VALUES (?, ?, ?, ?) "
                   "ON CONFLICT DO NOTHING",
                   {c, server, room, clock_.NowSec()}) > 0)
        code = c;
    }
  });
  return code;
}

Json Registry::CodeAnswer(const std::string& server, const std::string& room, const std::string& ip) {
  std::string ipport;
  for (const auto& b : Alive())
    if (b.name == server) ipport = b.ipport;
  // A live server whose stored address is empty also ends here, since the address doubles as the
  // found mark.
  if (ipport.empty())
    return Json{{"ip", ip}, {"res", "fail"}, {"room", room}, {"server", server}, {"error", "unknown-server"}};
  auto code = CodeFor(server, room);
  if (!code) return Json{{"ip", ip}, {"res", "fail"}, {"room", room}, {"server", server}, {"error", "invalid-room"}};
  const std::string dt = UtcIsoText(clock_.NowMs());
  return Json{{"ip", ip}, {"res", "ok"}, {"room", room}, {"server", server}, {"error", ""},
              {"doc", Json{{"_id", *code}, {"ip", ip}, {"status", "active"}, {"room", room}, {"server", server},
                           {"ipport", ipport}, {"dt", dt}}}};
}

Json Registry::RoomAnswer(const std::string& codeText, const std::string& ip) {
  std::int64_t code = 0;
  auto [p, ec] = std::from_chars(codeText.data(), codeText.data() + codeText.size(), code);
  Json notFound{{"ip", ip}, {"error", "room-not-found"}, {"res", "fail"}, {"code", 0}};
  // The whole text must be the number: "123456x" stops the parser before the end and is refused,
  // as is empty text. More than 9 characters are refused even when the value would fit.
  if (ec != std::errc() || p != codeText.data() + codeText.size() || codeText.size() > 9) return notFound;
  auto rows = db_.Query("SELECT server, room, created FROM room_codes WHERE code = ?", {code});
  if (rows.empty()) return notFound;
  const std::string server = rows[0].Text(0), room = rows[0].Text(1);
  std::string ipport;
  for (const auto& b : Alive())
    if (b.name == server) ipport = b.ipport;
  // A known code whose server is silent gets its own error and keeps the code in the answer, so
  // the caller can tell it from a code that does not exist.
  if (ipport.empty()) {
    Json off = notFound;
    off["error"] = "server-not-online";
    off["code"] = code;
    return off;
  }
  // created is stored in seconds and UtcIsoText is given milliseconds elsewhere, hence the factor
  // of 1000.
  return Json{{"ip", ip}, {"error", ""}, {"res", "ok"}, {"code", code},
              {"doc", Json{{"_id", code}, {"ip", ip}, {"status", "active"}, {"room", room}, {"server", server},
                           {"ipport", ipport}, {"chatipport", ipport}, {"mapid", room}, {"mapver", ""},
                           {"mapname", room}, {"nick", ""}, {"featured", 0},
                           {"dt", UtcIsoText(rows[0].Int(2) * 1000)}}}};
}

}  // namespace server
