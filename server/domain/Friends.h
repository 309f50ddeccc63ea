#pragma once
// Friend lists, requests and presence. Every operation names the acting account
// (the connection's) and the other player by public id.
#include <string>
#include <vector>

#include "server/core/Clock.h"
#include "server/core/Json.h"
#include "server/domain/Accounts.h"
#include "server/store/Db.h"

namespace server {

struct FriendList {
  std::vector<std::string> friends, sentRequests, receivedRequests;
  Json ToJson() const {
    return Json{{"friends", friends}, {"sentRequests", sentRequests}, {"receivedRequests", receivedRequests}};
  }
};

struct FriendReply {
  bool ok = false;
  std::string message;
  Json ToJson(const std::string& u_publicid) const {
    return Json{{"status", ok ? "ok" : "fail"}, {"message", message}, {"u_publicid", u_publicid}};
  }
};

struct PresenceInfo {
  std::string server;      // host:port of the game or friends server
  std::string servername;  // display name
  std::string room;        // "menu" or a server map name
  std::string version;
};

class Friends {
 public:
  static constexpr std::size_t kMaxFriends = 500;
  static constexpr std::size_t kMaxOpenRequests = 100;
  static constexpr std::int64_t kOnlineWindowSec = 45;

  Friends(Db& db, Accounts& accounts, const Clock& clock) : db_(db), accounts_(accounts), clock_(clock) {}

  FriendReply SendRequest(const Identity& me, const std::string& to);
  // Accepts the open request `from` sent to me.
  FriendReply Accept(const Identity& me, const std::string& from);
  // deleteType: "friends", "sentRequests" or "receivedRequests".
  FriendReply Delete(const Identity& me, const std::string& other, const std::string& deleteType);

  FriendList List(const std::string& u_publicid);
  bool AreFriends(const std::string& a, const std::string& b);

  // Presence: where an account was last seen (refreshed by its connections).
  void Touch(const std::string& u_publicid, const PresenceInfo& where);
  // Clears presence when it still points at `server` (a later connection elsewhere wins).
  void Gone(const std::string& u_publicid, const std::string& server);
  // "onlineusers" records of those ids that are my friends and online now.
  Json OnlineInfos(const Identity& me, const std::vector<std::string>& ids);

 private:
  Db& db_;
  Accounts& accounts_;
  const Clock& clock_;
};

}  // namespace server
