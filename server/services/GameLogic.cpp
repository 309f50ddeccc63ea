/*
 * Drives the play rooms from three inputs: connections opening and closing, named client events,
 * and a regular tick. OnEvent looks up the connection, takes a rate-limit token where one applies
 * and hands the payload to a handler, which answers through the Outbox. Positions and player
 * details are stored and marked dirty by their handlers, and Tick later turns the marks into one
 * batch per room. conns_, rooms_ and byAccount_ describe the same membership from different sides,
 * so joining, leaving, binding an account and disconnecting must keep them in step.
 */
#include "server/services/GameLogic.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Log.h"
#include "server/core/Metrics.h"
#include "server/core/Text.h"

namespace server {
namespace {

// A rate limit's verdict; refusals are counted for the operators.
bool Allow(TokenBucket& bucket, std::int64_t now) {
  if (bucket.Take(now)) return true;
  // Looked up at the first refusal and kept after that; the buckets of all connections share this
  // one counter.
  static auto& refused = Metrics::Global().Get("skarv_refusals_total", Metrics::Label("reason", "rate-limit"));
  ++refused;
  return false;
}

// A member cut to `chars` code points; missing or of the wrong type gives "".
std::string Text(const Json& a, std::string_view key, std::size_t chars) {
  auto s = ReadStr(a, key, 1024);
  return s ? CutUtf8(*s, chars) : std::string();
}

// A value that ReadInt does not accept is treated like a missing one, so the caller picks a
// fallback (0 or -1) that reads as "not given".
std::int64_t Int(const Json& a, std::string_view key, std::int64_t fallback) {
  return ReadInt(a, key, -1'000'000'000, 1'000'000'000).value_or(fallback);
}

}  // namespace

// Settings, clock, outbox and the four stores behind Domain are held by reference, so they must
// outlive this object.
GameLogic::GameLogic(const Settings& settings, Domain domain, const Clock& clock, Outbox& out)
    : settings_(settings), d_(domain), clock_(clock), out_(out) {}

std::string GameLogic::Ipport() const { return settings_.publicHost + ":" + std::to_string(settings_.gamePort); }

void GameLogic::OnConnect(const std::string& id, const std::string& remote) {
  Conn& c = conns_[id];
  c.id = id;
  c.remote = remote;
  c.numb = nextNumb_;
  // Runs from 1 to 9999 and wraps: 9998 gives 9999, and 9999 % 9999 + 1 gives 1. After a wrap two
  // live connections can share a number, so it must not serve as a key.
  nextNumb_ = nextNumb_ % 9999 + 1;
  out_.Emit(id, "register", Json{{"id", id}});
}

void GameLogic::OnDisconnect(const std::string& id) {
  auto it = conns_.find(id);
  if (it == conns_.end()) return;
  Conn& c = it->second;
  // Comes before anything is erased, because it still needs the connection's id, room and nick.
  LeaveRoom(c);
  if (c.who) {
    auto& set = byAccount_[c.who->u_publicid];
    set.erase(id);
    // An account can hold several connections here; its presence ends with the last of them.
    if (set.empty()) {
      byAccount_.erase(c.who->u_publicid);
      // Caught here so that a failing store cannot skip the erase below and leave a dead
      // connection in conns_.
      try {
        d_.friends.Gone(c.who->u_publicid, Ipport());
      } catch (const std::exception& e) {
        engine::Log::Errorf("game server: presence update failed: {}", e.what());
      }
    }
  }
  // Last, since `c` refers into this entry.
  conns_.erase(it);
}

void GameLogic::OnEvent(const std::string& id, const std::string& event, const Json& a) {
  auto it = conns_.find(id);
  if (it == conns_.end()) return;
  Conn& c = it->second;
  // The handlers read named members, so a payload that is no object is dropped before a token is
  // spent.
  if (!a.is_object()) {
    engine::Log::Warningf("game server: \"{}\" without an object payload dropped", event);
    return;
  }
  const std::int64_t now = clock_.NowMs();
  try {
    // Moves, chat, scores and friend actions have buckets of their own, so a flood of one kind
    // does not use up the allowance of another. An event name that matches no branch is ignored.
    if (event == "move") {
      if (Allow(c.moves, now)) Move(c, a);
    } else if (event == "joinroom") {
      if (Allow(c.events, now)) JoinRoom(c, a);
    } else if (event == "playerinfo") {
      if (Allow(c.events, now)) PlayerInfo(c, a);
    } else if (event == "savedata") {
      if (Allow(c.events, now)) SaveData(c, a);
    } else if (event == "newscore") {
      if (Allow(c.scores, now)) NewScore(c, a);
    } else if (event == "levelcomplete") {
      // The room tests stand before Allow, so an event sent from the menu or from no room costs no
      // token.
      if (!c.room.empty() && c.room != "menu" && Allow(c.events, now)) {
        Json res{{"nick", Text(a, "nick", 40)}, {"time", ReadNum(a, "time").value_or(0)},
                 {"score", ReadNum(a, "score").value_or(0)}};
        out_.EmitRoom(c.room, "levelcomplete", Json{{"res", std::move(res)}}, c.id);
      }
    } else if (event == "trap") {
      auto idx = ReadInt(a, "trapIdx", 0, 100000);
      // `idx` is tested for presence, not for its value, so trap 0 is passed on too.
      if (!c.room.empty() && c.room != "menu" && idx && Allow(c.events, now))
        out_.EmitRoom(c.room, "trap", Json{{"trapIdx", *idx}, {"nick", Text(a, "nick", 15)}}, c.id);
    } else if (event == "chatmessage") {
      const std::string msg = Text(a, "msg", 80);
      // Unlike the other room messages, chat is also relayed in the menu.
      if (!c.room.empty() && !msg.empty() && Allow(c.chat, now))
        // The line carries the sender's own nick (the one the room lists), not one it names.
        out_.EmitRoom(c.room, "chatmessage",
                      Json{{"msg", msg}, {"nick", CutUtf8(c.info.value("nick", ""), 15)}, {"numb", std::to_string(c.numb)}},
                      c.id);
    } else if (event == "chatking") {
      const std::string king = Text(a, "newking", 15);
      if (!c.room.empty() && c.room != "menu" && !king.empty() && Allow(c.events, now))
        out_.EmitRoom(c.room, "chatking", Json{{"newking", king}}, c.id);
    } else if (event == "sendfriendrequest" || event == "acceptfriendrequest" || event == "deletefriend") {
      if (Allow(c.friends, now)) FriendEvent(c, event, a);
    } else if (event == "refcode") {
      if (Allow(c.events, now)) Refcode(c, a);
    } else if (event == "deleterequest") {
      if (Allow(c.events, now)) DeleteRequest(c, a);
    } else if (event == "updateinfo" || event == "onlinecheck" || event == "onlinecheckmenu") {
      // The version is kept even when Presence then skips the write; the next write carries it. No
      // token is taken, as the unforced Presence has its own time gap.
      if (auto v = ReadStr(a, "v", 32)) c.version = *v;
      Presence(c, false);
    } else if (event == "shortvideooffer") {
      if (Allow(c.events, now))
        out_.Emit(c.id, "shortvideooffer_response", Json{{"status", "fail"}, {"message", "not available"}});
    }
  } catch (const std::exception& e) {
    // A store failure ends this handler only; the connection and the room go on.
    engine::Log::Errorf("game server: \"{}\" failed: {}", event, e.what());
  }
}

void GameLogic::JoinRoom(Conn& c, const Json& a) {
  const auto room = ReadStr(a, "room", 64);
  if (!room || !IsRoomName(*room)) {
    engine::Log::Warning("game server: joinroom with an invalid room name dropped");
    return;
  }
  if (auto v = ReadStr(a, "v", 32)) c.version = *v;
  // Returning here keeps the player's place in the member list, the last position and the
  // announced flag, which LeaveRoom would reset.
  if (c.room == *room) {  // the menu client joins twice (on connect and on "register")
    out_.Emit(c.id, "connectToRoom", Json{{"room", *room}});
    return;
  }
  // The old room is left before the new one is checked, so a player refused for lack of space is
  // in no room when the connection closes.
  LeaveRoom(c);
  const bool menu = *room == "menu";
  Room& r = rooms_[*room];
  const int capacity = menu ? settings_.menuCapacity : settings_.roomCapacity;
  if (int(r.members.size()) >= capacity) {
    // The lookup above creates a missing room. If a capacity of zero or less refuses even the
    // first player, that empty entry is taken out again, as rooms_ holds occupied rooms only.
    if (r.members.empty()) rooms_.erase(*room);
    // Queued before Disconnect, which still sends what is waiting, so the client learns the
    // reason.
    out_.Emit(c.id, "dc", Json{{"msg", "ROOM_FULL"}});
    out_.Disconnect(c.id);
    return;
  }
  c.room = *room;
  roomsChanged_ = true;
  r.members.push_back(c.id);
  r.infoDirty = true;
  out_.Join(c.id, c.room);
  out_.Emit(c.id, "connectToRoom", Json{{"room", c.room}});
  // Seconds as a fraction: 1500 ms is sent as 1.5.
  out_.Emit(c.id, "servertime", Json{{"time", double(clock_.NowMs()) / 1000.0}});
  if (menu) {
    // No advertising on our stack: empty identifiers.
    out_.Emit(c.id, "adsupdate", Json{{"andbanner", ""}, {"andinters", ""}, {"andreward", ""},
                                      {"iosbanner", ""}, {"iosinters", ""}, {"iosreward", ""}});
  } else {
    out_.Emit(c.id, "meta", Json{{"meta", settings_.meta}});
    out_.Emit(c.id, "meta2", Json{{"meta2", settings_.demosEnabled ? "v" : "-"}});
    // The board must be known before the first finish (the demo upload decision reads it).
    out_.Emit(c.id, "scores", d_.scores.Board(c.room));
    // The newcomer sees everyone's last position at once.
    Json res = Json::object();
    // The newcomer is already in `members` but has a null position until its first move, so it is
    // not sent itself. Others who have not moved since joining are skipped the same way.
    for (const auto& m : r.members)
      if (auto mc = conns_.find(m); mc != conns_.end() && mc->second.pos.is_object()) res[m] = mc->second.pos;
    if (!res.empty()) out_.Emit(c.id, "playersPos", Json{{"res", std::move(res)}});
  }
  // Forced, so friends see the new room at once even if the last presence write was a moment ago.
  Presence(c, true);
}

void GameLogic::LeaveRoom(Conn& c) {
  // Makes a second call harmless; JoinRoom and OnDisconnect call this without checking for a room.
  if (c.room.empty()) return;
  auto it = rooms_.find(c.room);
  if (it != rooms_.end()) {
    auto& m = it->second.members;
    m.erase(std::remove(m.begin(), m.end(), c.id), m.end());
    it->second.infoDirty = true;
    // `m` and `it` are invalid after this erase, so the messages below use c.room instead.
    if (m.empty()) rooms_.erase(it);
  }
  // The transport drops the connection first, so the farewell messages reach only those who stay.
  out_.Leave(c.id, c.room);
  roomsChanged_ = true;
  if (c.room != "menu") out_.EmitRoom(c.room, "leaveroom", Json{{"id", c.id}});
  // The "left" line is sent only if the "joined" line was, so the chat does not report the leaving
  // of someone it never introduced.
  if (c.announced) {
    const std::string nick = c.info.is_object() ? c.info.value("nick", "") : "";
    if (!nick.empty()) out_.EmitRoom(c.room, "chatinfo", Json{{"info", nick + " left the room"}});
    c.announced = false;
  }
  // Cleared after the messages that need the name. The null position keeps coordinates of the old
  // map from being shown in the next room, while `info` and its nick stay.
  c.room.clear();
  c.pos = nullptr;
  c.posDirty = false;
}

void GameLogic::Bind(Conn& c, const Identity& who) {
  // A connection that changes account is first taken from the old account's set, or it would go on
  // receiving that account's friend messages. Empty sets are removed, so an entry in byAccount_
  // means at least one live connection.
  if (c.who && c.who->u_publicid != who.u_publicid) {
    byAccount_[c.who->u_publicid].erase(c.id);
    if (byAccount_[c.who->u_publicid].empty()) byAccount_.erase(c.who->u_publicid);
  }
  c.who = who;
  byAccount_[who.u_publicid].insert(c.id);
  // Written into `info` directly, so the room list carries the id without waiting for another
  // "playerinfo".
  c.info["u_publicid"] = who.u_publicid;
  if (auto r = rooms_.find(c.room); r != rooms_.end()) r->second.infoDirty = true;
}

void GameLogic::SaveData(Conn& c, const Json& a) {
  const bool menu = c.room == "menu";
  // Saving may issue a key only in the menu; in a game room the client must already have one.
  SaveOutcome out = d_.accounts.Save(a, /*mayIssueKey=*/menu);
  if (!out.identity) {
    // A game room sees key-less records from players who never reached a menu; only
    // the menu's refusal is news.
    Metrics::Global().Refusal("savedata-refused");
    if (menu) engine::Log::Warningf("game server: savedata not accepted: {}", out.refusal);
    else engine::Log::Infof("game server: savedata in a room not bound: {}", out.refusal);
    // The menu client gets the store's answer on refusal as well, whereas a game room stays
    // silent.
    if (menu) out_.Emit(c.id, "savedata", out.answer);
    return;
  }
  // Must come before Presence, which does nothing for a connection without an account.
  Bind(c, *out.identity);
  if (auto v = ReadStr(a, "version", 32)) c.version = *v;
  Presence(c, true);
  if (!menu) return;
  out_.Emit(c.id, "savedata", out.answer);
  // The menu client is told in either case: an address to connect to, or that there is no friends
  // server.
  const std::string friends = settings_.friendsIpport;
  if (friends.empty()) out_.Emit(c.id, "noserverfriends", Json::object());
  else out_.Emit(c.id, "serverfriends", Json{{"server_ipport", friends}});
}

void GameLogic::PlayerInfo(Conn& c, const Json& a) {
  if (!c.who) {
    // A record-less client may still prove its account with guid and key.
    const auto guid = ReadStr(a, "guid", 64), key = ReadStr(a, "u_key", 128);
    // Both values are needed. A failed check is no error: the player goes on without an account
    // and the rest of the record is still used.
    if (guid && key)
      if (auto who = d_.accounts.Authenticate(*guid, *key)) Bind(c, *who);
  }
  // Only the public fields travel to others; ids and keys never do.
  Json info{{"nick", Text(a, "nick", 32)},
            {"rank_str", Text(a, "rank_str", 32)},
            {"cape_str", Text(a, "cape_str", 32)},
            {"playereffect_str", Text(a, "playereffect_str", 32)},
            {"rank_id", Int(a, "rank_id", 0)},
            {"score", Int(a, "score", 0)},
            {"flag_id", Text(a, "flag_id", 32)},
            {"avatar_id", Int(a, "avatar_id", -1)},
            {"inv_value", Int(a, "inv_value", -1)},
            {"glove_id", Int(a, "glove_id", -1)},
            {"knife_id", Int(a, "knife_id", -1)},
            {"platform", Int(a, "platform", 0)},
            {"appversion", Text(a, "appversion", 32)},
            {"u_publicid", c.who ? c.who->u_publicid : std::string()}};
  // Replaces the whole record, so a field left out of this event falls back to its default instead
  // of keeping its earlier value. The public id comes from the bound account, not from the
  // payload.
  c.info = std::move(info);
  if (auto r = rooms_.find(c.room); r != rooms_.end()) r->second.infoDirty = true;
  const std::int64_t now = clock_.NowMs();
  // The others learn of a newcomer once its nick is known (its first "playerinfo").
  const std::string nick = c.info.value("nick", "");
  // Suppose the room was told at 50000 ms and the player rejoins. A "playerinfo" at 55000 is too
  // early and leaves `announced` false, so one at 60000 or later still makes the announcement.
  if (!c.announced && !nick.empty() && !c.room.empty() && c.room != "menu" &&
      now - c.lastAnnounceMs >= kAnnounceGapMs) {
    c.announced = true;
    c.lastAnnounceMs = now;
    out_.EmitRoom(c.room, "chatinfo", Json{{"info", nick + " joined the room"}}, c.id);
  }
  // At most one profile write a second per connection. A skipped one is not queued; the store
  // catches up at a later "playerinfo".
  if (c.who && now - c.lastProfileMs >= 1000) {
    c.lastProfileMs = now;
    // A copy, so the room list keeps the two fields that the stored profile does without.
    Json profile = c.info;
    profile.erase("platform");
    profile.erase("appversion");
    d_.accounts.SetProfile(*c.who, profile);
  }
}

// Nothing is sent from here: Tick sends the stored position, so several moves within one 100 ms
// step leave only the last.
void GameLogic::Move(Conn& c, const Json& a) {
  if (c.room.empty() || c.room == "menu") return;
  Json p = Json::object();
  for (const char* k : {"x", "y", "z", "lx", "ly", "lz", "ry", "rw"}) {
    auto v = ReadNum(a, k);
    // A coordinate out of range is left out, not clamped: 9999999 is kept and 10000000 is dropped.
    // NaN fails the comparison and is dropped too.
    if (v && std::fabs(*v) < 1e7) p[k] = *v;
  }
  if (auto pr = ReadStr(a, "pr", 64)) p["pr"] = *pr;
  // Replaces the earlier position entirely, so an omitted coordinate is absent, not carried over.
  c.pos = std::move(p);
  c.posDirty = true;
}

void GameLogic::NewScore(Conn& c, const Json& a) {
  if (c.room.empty() || c.room == "menu") return;
  if (!c.who) {
    out_.Emit(c.id, "info", Json{{"msg", "please login"}, {"time", 5}, {"hide", true}});
    return;
  }
  const auto time = ReadNum(a, "time");
  const auto token = ReadStrOr(a, "demoRandom", 64);
  // Tests that both were given; a time of 0 gets past this line and is left for Submit to judge.
  if (!time || !token) return;
  std::string nick = Text(a, "str_nick", 32);
  // The name is taken from "str_nick", then from the account, then from "nick".
  if (nick.empty()) nick = c.who->nick.empty() ? Text(a, "nick", 32) : c.who->nick;
  ScoreInput in{c.room, c.who->guidsub, c.who->userid, nick, Text(a, "flag", 32), Text(a, "rank", 32), *time, *token};
  // A refused run ends here: no referral bonus and no new board.
  if (!d_.scores.Submit(in)) {
    engine::Log::Warning("game server: newscore refused (time or token out of range)");
    return;
  }
  // A redeemer of a referral code has now played: the code's owner gets the bonus.
  d_.accounts.GrantReferral(c.who->userid);
  // Read after Submit so it includes the new run. The whole room gets the board, the runner
  // included, while the ranking goes to the runner alone.
  out_.EmitRoom(c.room, "scores", d_.scores.Board(c.room));
  out_.Emit(c.id, "ranking", d_.scores.Ranking(c.room, c.who->userid));
}

void GameLogic::FriendEvent(Conn& c, const std::string& event, const Json& a) {
  const auto other = ReadStr(a, "u_publicid", 64);
  if (!other) return;
  if (!c.who) {
    // Without an account only a new request gets an answer; accepting and deleting are dropped
    // silently.
    if (event == "sendfriendrequest")
      out_.Emit(c.id, "sendfriendrequest_reply",
                FriendReply{false, "Please sign in to add friends"}.ToJson(*other));
    return;
  }
  const std::string me = c.who->u_publicid;
  if (event == "sendfriendrequest") {
    FriendReply r = d_.friends.SendRequest(*c.who, *other);
    out_.Emit(c.id, "sendfriendrequest_reply", r.ToJson(*other));
    // The other account hears of it at once only if it is connected to this server; the callback
    // below tells any listener about both accounts.
    if (r.ok) EmitToAccount(*other, "friendrequestsent", Json{{"from", me}, {"to", *other}});
    if (r.ok && onFriendsChanged) onFriendsChanged({me, *other});
  } else if (event == "acceptfriendrequest") {
    FriendReply r = d_.friends.Accept(*c.who, *other);
    if (r.ok) EmitToAccount(*other, "friendrequestaccepted", Json{{"from", me}, {"to", *other}});
    if (r.ok && onFriendsChanged) onFriendsChanged({me, *other});
  } else {
    // The last branch is "deletefriend", as OnEvent passes on just three names. The type says
    // which list to delete from, and only turning down a received request is reported to the other
    // side.
    const std::string type = ReadStr(a, "deleteType", 32).value_or("");
    FriendReply r = d_.friends.Delete(*c.who, *other, type);
    if (r.ok && type == "receivedRequests")
      EmitToAccount(*other, "friendrequestrejected", Json{{"from", me}, {"to", *other}});
    if (r.ok && onFriendsChanged) onFriendsChanged({me, *other});
  }
}

void GameLogic::Refcode(Conn& c, const Json& a) {
  const auto code = ReadStr(a, "refcode", 64);
  // A player without an account and a missing code get the same answer.
  if (!c.who || !code) {
    out_.Emit(c.id, "refcoderesponse", Json{{"result", "invalid_refcode"}});
    return;
  }
  RefcodeOutcome r = d_.accounts.UseRefcode(*c.who, *code);
  out_.Emit(c.id, "refcoderesponse", Json{{"result", r.result}});
  // A redeemed code brings a new record, sent as the same event the client gets after saving.
  if (r.result == "refcode_success") out_.Emit(c.id, "savedata", r.answer);
}

void GameLogic::DeleteRequest(Conn& c, const Json& a) {
  if (!c.who) {
    out_.Emit(c.id, "deleterequestinfo", Json{{"ack_request", false}, {"error", "Not signed in"}});
    return;
  }
  // Whose lists hold the account, read before it goes: they get their new lists.
  std::vector<std::string> contacts;
  // The lists are read only if someone listens for the deletion. A person may appear more than
  // once in `contacts`.
  if (onAccountDeleted) {
    const FriendList l = d_.friends.List(c.who->u_publicid);
    contacts = l.friends;
    contacts.insert(contacts.end(), l.sentRequests.begin(), l.sentRequests.end());
    contacts.insert(contacts.end(), l.receivedRequests.begin(), l.receivedRequests.end());
  }
  const DeleteOutcome r = d_.accounts.Delete(*c.who, ReadStr(a, "userid", 64).value_or(""),
                                             ReadStr(a, "deviceid", 128).value_or(""));
  if (!r.ok) {
    engine::Log::Warning("game server: deleterequest refused");
    out_.Emit(c.id, "deleterequestinfo", Json{{"ack_request", false}, {"error", r.error}});
    return;
  }
  out_.Emit(c.id, "deleterequestinfo", Json{{"ack_request", true}, {"count_scores", r.countScores}});
  // Every connection of the erased account forgets it.
  const std::string pub = c.who->u_publicid;
  // The id and the set are both copies: the loop below resets c.who, since this connection is in
  // the set, and the map entry is erased before the loop runs.
  auto ids = byAccount_[pub];
  byAccount_.erase(pub);
  for (const auto& id : ids)
    if (auto it = conns_.find(id); it != conns_.end()) {
      // The connections stay open and in their rooms, now without an account. Their cleared id
      // reaches the others with the next player list, at the latest with the two-second refresh.
      it->second.who.reset();
      it->second.info["u_publicid"] = "";
    }
  // Called once the account is gone, so a listener that reads the lists again sees them without
  // it.
  if (onAccountDeleted) onAccountDeleted(pub, contacts);
}

void GameLogic::Presence(Conn& c, bool force) {
  if (!c.who || c.room.empty()) return;
  const std::int64_t now = clock_.NowMs();
  // After a write at 12000 ms an unforced call at 16000 is skipped and one at 17000 goes through.
  // A forced write restarts the gap as well.
  if (!force && now - c.lastPresenceMs < 5000) return;
  c.lastPresenceMs = now;
  d_.friends.Touch(c.who->u_publicid, {Ipport(), settings_.serverName, c.room, c.version});
}

void GameLogic::EmitToAccount(const std::string& pub, std::string_view event, const Json& arg) {
  auto it = byAccount_.find(pub);
  // An account with no connection here gets nothing, and nothing is kept for later.
  if (it == byAccount_.end()) return;
  for (const auto& id : it->second) out_.Emit(id, event, arg);
}

std::map<std::string, int> GameLogic::RoomCounts() const {
  std::map<std::string, int> out;
  // The menu is counted like any other room. Empty rooms are erased on leaving, so they do not
  // appear.
  for (const auto& [name, r] : rooms_) out[name] = int(r.members.size());
  return out;
}

std::vector<std::string> GameLogic::Players() const {
  // The set merges several connections of one account into a single entry and returns the names
  // sorted.
  std::set<std::string> out;
  for (const auto& [id, c] : conns_)
    if (!c.room.empty()) out.insert(c.who ? c.who->u_publicid : "conn:" + id);
  return {out.begin(), out.end()};
}

void GameLogic::Heartbeat() {
  try {
    d_.registry.Heartbeat(
        {settings_.serverName, Ipport(), settings_.roomCapacity, RoomCounts(), settings_.version, Players()});
  } catch (const std::exception& e) {
    // Tick has already noted the time, so a failed beat is not repeated at once but waits for the
    // next one due.
    engine::Log::Errorf("game server: heart-beat failed: {}", e.what());
  }
}

void GameLogic::Tick() {
  const std::int64_t now = clock_.NowMs();
  // Beats every 5000 ms, or after 500 ms if a room changed. With the last beat at 10000 and a join
  // at 10100, the next one goes out at the first tick from 10500 on.
  if (now - lastHeartbeat_ >= kHeartbeatMs || (roomsChanged_ && now - lastHeartbeat_ >= kHeartbeatMs / 10)) {
    lastHeartbeat_ = now;
    roomsChanged_ = false;
    Heartbeat();
  }
  if (now - lastServerTime_ >= kServerTimeMs) {
    lastServerTime_ = now;
    out_.EmitAll("servertime", Json{{"time", double(now) / 1000.0}});
  }
  // The timers above are checked on every call; the room batches below run at most once per 100
  // ms.
  if (now - lastTick_ < kTickMs) return;
  lastTick_ = now;
  for (auto& [name, r] : rooms_) {
    if (name == "menu") continue;
    // Many changes within one step cost a single list, and a quiet room still gets it every two
    // seconds.
    if (r.infoDirty || now - r.lastInfoMs >= kInfoRefreshMs) {
      Json res = Json::object();
      // Indexing conns_ would create a blank entry for an unknown id. That cannot happen as long
      // as a connection leaves its room before it is erased, as OnDisconnect does.
      for (const auto& m : r.members) res[m] = conns_[m].info;
      out_.EmitRoom(name, "playersinfo", Json{{"res", std::move(res)}});
      r.infoDirty = false;
      r.lastInfoMs = now;
    }
    Json res = Json::object();
    for (const auto& m : r.members) {
      Conn& c = conns_[m];
      // Only players who moved since the last batch are included; if nobody did, no message is
      // sent.
      if (!c.posDirty) continue;
      c.posDirty = false;
      res[m] = c.pos;
    }
    if (!res.empty()) out_.EmitRoom(name, "playersPos", Json{{"res", std::move(res)}});
  }
}

void GameLogic::PushInfo(const std::string& msg, double seconds, bool hide) {
  out_.EmitAll("info", Json{{"msg", msg}, {"time", seconds}, {"hide", hide}});
}

void GameLogic::PushChatInfo(const std::string& text) {
  const std::string line = CutUtf8(text, 200);
  for (const auto& [name, r] : rooms_)
    if (name != "menu") out_.EmitRoom(name, "chatinfo", Json{{"info", line}});
}

void GameLogic::BoardChanged(const std::string& room) {
  // A room nobody is in needs no message, as whoever joins later is sent the board then.
  if (rooms_.count(room)) out_.EmitRoom(room, "scores", d_.scores.Board(room));
}

void GameLogic::PushNotification(const std::string& text) { out_.EmitAll("notification", Json{{"noti", text}}); }

}  // namespace server
