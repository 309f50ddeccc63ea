/*
 * Tracks which connections act for which account and turns client events and store changes into
 * pushes through the outbox. conns_ holds a record per connection and byAccount_ the connection
 * ids bound to each public id; Bind and Unbind change the two together, so presence is announced
 * only for an account's first connection and its last. A client has to send "savedata" first,
 * since the other requests act for the account it binds. Tick does the work that depends on time.
 * Nothing here locks, so calls must not overlap.
 */
#include "server/services/FriendsLogic.h"

#include <algorithm>

#include "engine/core/Log.h"
#include "server/core/Metrics.h"
#include "server/core/Text.h"

namespace server {
namespace {

// A rate limit's verdict; refusals are counted for the operators.
bool Allow(TokenBucket& bucket, std::int64_t now) {
  if (bucket.Take(now)) return true;
  // Looked up at the first refusal and kept, so later refusals only increment the counter.
  static auto& refused = Metrics::Global().Get("skarv_refusals_total", Metrics::Label("reason", "rate-limit"));
  ++refused;
  return false;
}

}  // namespace

FriendsLogic::FriendsLogic(const Settings& settings, Domain domain, const Clock& clock, Outbox& out)
    : settings_(settings), d_(domain), clock_(clock), out_(out) {
  // Only changes from now on are news.
  try {
    // If this read fails the watermark stays at -1, and PollProfiles tries again for a starting
    // point.
    profileWatermark_ = d_.accounts.LastProfileChangeMs();
  } catch (const std::exception& e) {
    engine::Log::Errorf("friends server: profile change time not readable: {}", e.what());
  }
}

void FriendsLogic::PollProfiles(std::int64_t now) {
  if (now - lastProfilePoll_ < kProfilePollMs) return;
  // Set before the store is asked, so a failing store is tried again after the poll interval and
  // not at every tick.
  lastProfilePoll_ = now;
  try {
    // The first successful read only sets the starting point; changes made before it are not
    // pushed.
    if (profileWatermark_ < 0) {
      profileWatermark_ = d_.accounts.LastProfileChangeMs();
      return;
    }
    // With a watermark of 10000 this reads changes after 7000, so most polls can return some that
    // were already handled; profileSent_ filters those out.
    const auto changes = d_.accounts.ProfilesChangedAfter(profileWatermark_ - kProfileOverlapMs, kProfileBatch);
    std::int64_t newest = profileWatermark_;
    for (const auto& ch : changes) {
      newest = std::max(newest, ch.changedMs);
      // A new account starts at 0 here, so its first change passes the test. The entry is updated
      // even when nobody is online, which makes the next poll skip the change.
      auto& sent = profileSent_[ch.u_publicid];
      if (sent >= ch.changedMs) continue;
      sent = ch.changedMs;
      if (byAccount_.empty()) continue;
      // Everyone whose lists hold this account: friends and both sides of open requests.
      const FriendList l = d_.friends.List(ch.u_publicid);
      // A set, so an account that stands in more than one list gets a single push.
      std::set<std::string> audience(l.friends.begin(), l.friends.end());
      audience.insert(l.sentRequests.begin(), l.sentRequests.end());
      audience.insert(l.receivedRequests.begin(), l.receivedRequests.end());
      Json profile;
      for (const auto& pub : audience) {
        auto it = byAccount_.find(pub);
        if (it == byAccount_.end()) continue;
        // Loaded when the first online recipient turns up and then shared by the rest; a change
        // that concerns nobody online costs no profile read.
        if (profile.is_null()) profile = d_.accounts.Profile(ch.u_publicid);
        if (!profile.is_object()) break;
        for (const auto& id : it->second) out_.Emit(id, "playerinfo_updated", profile);
      }
    }
    // A full batch means more are waiting: go on from the newest without looking back.
    profileWatermark_ = changes.size() >= kProfileBatch ? newest + kProfileOverlapMs : newest;
    // Entries older than the overlap window are dropped, as the next query will not return those
    // changes again; this keeps the map small.
    for (auto it = profileSent_.begin(); it != profileSent_.end();)
      it = it->second < profileWatermark_ - kProfileOverlapMs ? profileSent_.erase(it) : std::next(it);
  } catch (const std::exception& e) {
    engine::Log::Errorf("friends server: profile change poll failed: {}", e.what());
  }
}

void FriendsLogic::OnConnect(const std::string& id, const std::string&) {
  Conn& c = conns_[id];
  c.id = id;
  c.lastSeenMs = clock_.NowMs();
  // Milliseconds become fractional seconds, 1500 giving 1.5. Sent at once, so a new client need
  // not wait for the next round from Tick.
  out_.Emit(id, "servertime", Json{{"time", double(clock_.NowMs()) / 1000.0}});
}

void FriendsLogic::OnDisconnect(const std::string& id) {
  auto it = conns_.find(id);
  if (it == conns_.end()) return;
  try {
    // Unbind may read the store to tell the friends and can throw. The catch makes sure the
    // connection record is erased below all the same.
    Unbind(it->second, "user_disconnected");
  } catch (const std::exception& e) {
    engine::Log::Errorf("friends server: disconnect handling failed: {}", e.what());
  }
  conns_.erase(it);
}

std::vector<std::string> FriendsLogic::Ids(const Json& a) {
  std::vector<std::string> ids;
  auto it = a.find("u_publicids");
  if (it == a.end() || !it->is_array()) return ids;
  for (const auto& v : *it) {
    // Only accepted ids count towards the limit; entries that are not strings or exceed 64 bytes
    // are skipped without using it up.
    if (ids.size() >= kMaxIds) break;
    if (v.is_string() && v.get_ref<const std::string&>().size() <= 64) ids.push_back(v.get<std::string>());
  }
  return ids;
}

void FriendsLogic::OnEvent(const std::string& id, const std::string& event, const Json& a) {
  auto it = conns_.find(id);
  if (it == conns_.end()) return;
  Conn& c = it->second;
  if (!a.is_object()) {
    engine::Log::Warningf("friends server: \"{}\" without an object payload dropped", event);
    return;
  }
  const std::int64_t now = clock_.NowMs();
  // Any event with an object payload counts as a sign of life, even one that the rate limit then
  // refuses.
  c.lastSeenMs = now;
  try {
    if (event == "savedata") {
      if (!Allow(c.events, now)) return;
      SaveOutcome s = d_.accounts.Save(a, /*mayIssueKey=*/true);
      // The answer goes out for refusals too. Without an identity the function returns before
      // Bind, so an earlier binding of this connection stays as it was.
      out_.Emit(c.id, "savedata", s.answer);
      if (!s.identity) {
        Metrics::Global().Refusal("savedata-refused");
        engine::Log::Warningf("friends server: savedata not accepted: {}", s.refusal);
        return;
      }
      Bind(c, *s.identity);
      return;
    }
    // Placed before the rate limit, so these check-ins use up no tokens.
    if (event == "onlinecheckmenu") return;  // only refreshes lastSeenMs
    if (!c.who) return;                      // everything below acts for the bound account
    const Identity& me = *c.who;
    if (!Allow(c.events, now)) return;
    if (event == "getplayerinfos") {
      Json res = Json::object();
      for (const auto& pub : Ids(a)) {
        Json p = d_.accounts.Profile(pub);
        // Ids without a profile object are left out of the reply and not reported as errors.
        if (p.is_object()) res[pub] = std::move(p);
      }
      out_.Emit(c.id, "playerinfos", res);
    } else if (event == "getonlineinfos") {
      out_.Emit(c.id, "onlineusers", d_.friends.OnlineInfos(me, Ids(a)));
    } else if (event == "searchplayers") {
      const auto text = ReadStr(a, "search", 64);
      // A search takes a token from both buckets, but missing or empty text is turned away before
      // the search bucket is touched.
      if (!text || text->empty() || !Allow(c.search, now)) return;
      Json res = Json::array();
      for (const auto& pub : d_.accounts.Search(*text, 20))
        if (pub != me.u_publicid) res.push_back(Json{{"_id", pub}});
      out_.Emit(c.id, "searchplayersresult", Json{{"res", std::move(res)}});
    } else if (event == "sendfriendrequest" || event == "acceptfriendrequest" || event == "deletefriend") {
      const auto other = ReadStr(a, "u_publicid", 64);
      if (!other) return;
      FriendReply r;
      if (event == "sendfriendrequest") {
        r = d_.friends.SendRequest(me, *other);
        out_.Emit(c.id, "sendfriendrequest_reply", r.ToJson(*other));
      } else if (event == "acceptfriendrequest") {
        r = d_.friends.Accept(me, *other);
      } else {
        r = d_.friends.Delete(me, *other, ReadStr(a, "deleteType", 32).value_or(""));
      }
      // Both sides get their new lists, and only after success. Accepting and deleting have no
      // reply event of their own, so the pushed list is what the client sees.
      if (r.ok) FriendsChanged({me.u_publicid, *other});
    }
  } catch (const std::exception& e) {
    engine::Log::Errorf("friends server: \"{}\" failed: {}", event, e.what());
  }
}

void FriendsLogic::Bind(Conn& c, const Identity& who) {
  // A repeated "savedata" for the same account only sends the list again; friends see no
  // disconnect and connect in between.
  if (c.who && c.who->u_publicid == who.u_publicid) {
    PushList(who.u_publicid);
    return;
  }
  // When a connection switches accounts, the old one is released first, so its friends are told if
  // this was its last connection.
  Unbind(c, "user_disconnected");
  c.who = who;
  auto& set = byAccount_[who.u_publicid];
  // Must be read before the insert, after which the set is never empty.
  const bool first = set.empty();
  set.insert(c.id);
  PushList(who.u_publicid);
  if (first) PushToFriends(who.u_publicid, "user_connected");
}

void FriendsLogic::Unbind(Conn& c, const char* pushEvent) {
  if (!c.who) return;
  // Copied because the reset destroys the identity that holds it, and the id is still needed for
  // the lookup and the push.
  const std::string pub = c.who->u_publicid;
  c.who.reset();
  auto it = byAccount_.find(pub);
  if (it == byAccount_.end()) return;
  it->second.erase(c.id);
  if (!it->second.empty()) return;
  // Both maps are up to date before the push, so an exception from the store there leaves no stale
  // binding behind.
  byAccount_.erase(it);
  PushToFriends(pub, pushEvent);
}

void FriendsLogic::PushList(const std::string& pub) {
  auto it = byAccount_.find(pub);
  // An account with no connection here returns before the store is read; otherwise one read serves
  // all its connections.
  if (it == byAccount_.end()) return;
  const Json list = d_.friends.List(pub).ToJson();
  for (const auto& id : it->second) out_.Emit(id, "friendlist", list);
}

void FriendsLogic::PushToFriends(const std::string& pub, std::string_view event) {
  for (const auto& f : d_.friends.List(pub).friends) {
    auto it = byAccount_.find(f);
    if (it == byAccount_.end()) continue;
    for (const auto& id : it->second) out_.Emit(id, event, Json{{"u_pubid", pub}});
  }
}

void FriendsLogic::FriendsChanged(const std::vector<std::string>& pubs) {
  try {
    for (const auto& p : pubs) PushList(p);
  } catch (const std::exception& e) {
    engine::Log::Errorf("friends server: friend list push failed: {}", e.what());
  }
}

// Bypasses Unbind, so no presence event is sent. The connections stay open but unbound, and a
// later accepted "savedata" can bind them again.
void FriendsLogic::AccountDeleted(const std::string& pub, const std::vector<std::string>& contacts) {
  if (auto it = byAccount_.find(pub); it != byAccount_.end()) {
    for (const auto& id : it->second)
      if (auto c = conns_.find(id); c != conns_.end()) c->second.who.reset();
    byAccount_.erase(it);
  }
  FriendsChanged(contacts);
}

void FriendsLogic::Tick() {
  const std::int64_t now = clock_.NowMs();
  if (now - lastServerTime_ >= kServerTimeMs) {
    lastServerTime_ = now;
    out_.EmitAll("servertime", Json{{"time", double(now) / 1000.0}});
  }
  PollProfiles(now);
  // Ids are gathered first because the second loop erases from conns_, which would invalidate the
  // iterator of a running range loop.
  std::vector<std::string> silent;
  for (auto& [id, c] : conns_)
    if (now - c.lastSeenMs > kSilenceLimitMs) silent.push_back(id);
  for (const auto& id : silent) {
    try {
      Unbind(conns_[id], "user_timeout");
    } catch (const std::exception& e) {
      engine::Log::Errorf("friends server: time-out handling failed: {}", e.what());
    }
    // Erased before the transport is told to disconnect: an OnDisconnect for this id then finds no
    // record, and friends get "user_timeout" without a second presence event.
    conns_.erase(id);
    out_.Disconnect(id);
  }
}

}  // namespace server
