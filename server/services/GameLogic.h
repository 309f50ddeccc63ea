#pragma once
// The game server's rules (also the menu server: room "menu"), free of any
// transport: the socket adapter feeds it connections, events and ticks on one
// thread and it answers through an Outbox.
//
// Rooms: one per server map name, `roomCapacity` players ("dc" "ROOM_FULL" beyond);
// every 100 ms each room gets the changed "playersPos" and, when anything changed
// (or every 2 s), "playersinfo"; "servertime" goes to everyone every 2 s.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "server/core/Clock.h"
#include "server/core/Json.h"
#include "server/core/RateLimit.h"
#include "server/domain/Accounts.h"
#include "server/domain/Friends.h"
#include "server/domain/Registry.h"
#include "server/domain/Scores.h"
#include "server/services/Outbox.h"
#include "server/services/Settings.h"

namespace server {

struct Domain {
  Accounts& accounts;
  Scores& scores;
  Friends& friends;
  Registry& registry;
};

class GameLogic {
 public:
  static constexpr std::int64_t kTickMs = 100;
  static constexpr std::int64_t kServerTimeMs = 2000;
  static constexpr std::int64_t kInfoRefreshMs = 2000;
  static constexpr std::int64_t kHeartbeatMs = 5000;

  GameLogic(const Settings& settings, Domain domain, const Clock& clock, Outbox& out);

  void OnConnect(const std::string& conn, const std::string& remote);
  void OnEvent(const std::string& conn, const std::string& event, const Json& arg);
  void OnDisconnect(const std::string& conn);
  // Runs whatever is due: position batches, player lists, server time, heart-beat.
  void Tick();

  // Operator pushes to every connection.
  void PushInfo(const std::string& msg, double seconds, bool hide);
  void PushNotification(const std::string& text);
  // An operator line in every map room's chat ("chatinfo").
  void PushChatInfo(const std::string& text);
  // A board entry changed outside a room's own events (a run check's verdict): the
  // room gets its board again.
  void BoardChanged(const std::string& room);

  // A room is told of joins at most this often per connection (rejoin floods).
  static constexpr std::int64_t kAnnounceGapMs = 10000;

  // Called after friend lists changed for these accounts (the friends server listens).
  std::function<void(const std::vector<std::string>&)> onFriendsChanged;
  // An account was erased: its public id and everyone whose lists held it.
  std::function<void(const std::string&, const std::vector<std::string>&)> onAccountDeleted;

  std::map<std::string, int> RoomCounts() const;
  // Everyone in a room here, once each: the account's public id (or the connection).
  std::vector<std::string> Players() const;
  std::size_t Connections() const { return conns_.size(); }
  std::string Ipport() const;

 private:
  struct Conn {
    std::string id, remote, room, version;
    std::optional<Identity> who;
    Json info = Json::object();
    Json pos;
    bool posDirty = false;
    int numb = 0;
    std::int64_t lastPresenceMs = 0, lastProfileMs = 0;
    bool announced = false;               // the room was told this player joined
    std::int64_t lastAnnounceMs = -1'000'000;
    TokenBucket moves{20, 15}, chat{3, 1}, events{10, 5}, scores{2, 0.5}, friends{5, 1};
  };
  struct Room {
    std::vector<std::string> members;  // join order
    bool infoDirty = true;
    std::int64_t lastInfoMs = 0;
  };

  void JoinRoom(Conn& c, const Json& a);
  void LeaveRoom(Conn& c);
  void SaveData(Conn& c, const Json& a);
  void PlayerInfo(Conn& c, const Json& a);
  void Move(Conn& c, const Json& a);
  void NewScore(Conn& c, const Json& a);
  void FriendEvent(Conn& c, const std::string& event, const Json& a);
  void Refcode(Conn& c, const Json& a);
  void DeleteRequest(Conn& c, const Json& a);
  void Presence(Conn& c, bool force);
  void Bind(Conn& c, const Identity& who);
  void EmitToAccount(const std::string& pub, std::string_view event, const Json& arg);
  void Heartbeat();

  const Settings& settings_;
  Domain d_;
  const Clock& clock_;
  Outbox& out_;
  std::map<std::string, Conn> conns_;
  std::map<std::string, Room> rooms_;
  std::map<std::string, std::set<std::string>> byAccount_;  // u_publicid -> connections
  int nextNumb_ = 1;
  bool roomsChanged_ = true;  // the registry hears of joins and leaves within half a second
  std::int64_t lastTick_ = 0, lastServerTime_ = 0, lastHeartbeat_ = 0;
};

}  // namespace server
