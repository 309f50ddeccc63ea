#pragma once
// The friends server's rules, free of any transport (see GameLogic for the model).
// "savedata" binds a connection to its account; friend lists, profiles, search and
// presence pushes ("user_connected", "user_disconnected", "user_timeout") follow.
// Profile changes made on any game server sharing the store reach the account's
// friends and request partners here as "playerinfo_updated" (polled every second).
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "server/core/Clock.h"
#include "server/core/RateLimit.h"
#include "server/services/GameLogic.h"

namespace server {

class FriendsLogic {
 public:
  static constexpr std::int64_t kServerTimeMs = 2000;
  static constexpr std::int64_t kSilenceLimitMs = 60000;  // the client checks in every 15 s
  static constexpr std::size_t kMaxIds = 100;
  static constexpr std::int64_t kProfilePollMs = 1000;
  // Changes are read again this far back: a store write with an earlier time stamp
  // may become visible after a later one.
  static constexpr std::int64_t kProfileOverlapMs = 3000;
  static constexpr std::size_t kProfileBatch = 1000;

  FriendsLogic(const Settings& settings, Domain domain, const Clock& clock, Outbox& out);

  void OnConnect(const std::string& conn, const std::string& remote);
  void OnEvent(const std::string& conn, const std::string& event, const Json& arg);
  void OnDisconnect(const std::string& conn);
  void Tick();

  // Friend lists of these accounts changed elsewhere: push the new lists.
  void FriendsChanged(const std::vector<std::string>& pubs);
  // An account was erased elsewhere: its connections here act for nobody any more, and
  // the players whose lists held it get their new lists.
  void AccountDeleted(const std::string& pub, const std::vector<std::string>& contacts);
  std::size_t Connections() const { return conns_.size(); }

 private:
  struct Conn {
    std::string id;
    std::optional<Identity> who;
    std::int64_t lastSeenMs = 0;
    TokenBucket events{10, 5}, search{3, 1};
  };
  void Bind(Conn& c, const Identity& who);
  void Unbind(Conn& c, const char* pushEvent);
  void PushList(const std::string& pub);
  void PushToFriends(const std::string& pub, std::string_view event);
  std::vector<std::string> Ids(const Json& a);
  void PollProfiles(std::int64_t now);

  const Settings& settings_;
  Domain d_;
  const Clock& clock_;
  Outbox& out_;
  std::map<std::string, Conn> conns_;
  std::map<std::string, std::set<std::string>> byAccount_;
  std::int64_t lastServerTime_ = 0;
  std::int64_t lastProfilePoll_ = 0;
  std::int64_t profileWatermark_ = -1;              // newest change seen; -1 until first read
  std::map<std::string, std::int64_t> profileSent_;  // u_publicid -> change time pushed (recent ones)
};

}  // namespace server
