/*
 * Manages friend requests, friendships and the presence shown to friends, all in database tables.
 * A request is one directed row; Accept turns it into two friendship rows, one per direction, so
 * each player's list can be read by a_pub alone. Touch and Gone maintain one presence row per
 * player, and OnlineInfos reads it after checking friendship. Refusals come back as a message with
 * ok left unset.
 */
#include "server/domain/Friends.h"

#include <algorithm>

namespace server {

FriendReply Friends::SendRequest(const Identity& me, const std::string& to) {
  FriendReply r;
  if (to == me.u_publicid) {
    r.message = "You cannot add yourself";
    return r;
  }
  if (!accounts_.ByPublicId(to)) {
    r.message = "Player not found";
    return r;
  }
  // The duplicate and limit checks share a transaction with the insert they allow. Each return
  // inside leaves only the lambda; the outcome travels in r.
  db_.Transaction([&] {
    if (AreFriends(me.u_publicid, to)) {
      r.message = "Already friends";
      return;
    }
    // Looks in one direction only: the other player may have a request open towards this one, and
    // Accept clears both.
    if (!db_.Query("SELECT 1 FROM friend_requests WHERE from_pub = ? AND to_pub = ?", {me.u_publicid, to}).empty()) {
      r.message = "Request already sent";
      return;
    }
    auto open = db_.Query("SELECT COUNT(*) FROM friend_requests WHERE from_pub = ?", {me.u_publicid});
    // Reaching the limit already refuses, so the insert below can at most bring the count up to
    // kMaxOpenRequests.
    if (!open.empty() && open[0].Int(0) >= std::int64_t(kMaxOpenRequests)) {
      r.message = "Too many open requests";
      return;
    }
    db_.Exec("INSERT INTO friend_requests (from_pub, to_pub, created) VALUES (?, ?, ?)",
             {me.u_publicid, to, clock_.NowSec()});
    r.ok = true;
    r.message = "Friend request sent";
  });
  return r;
}

FriendReply Friends::Accept(const Identity& me, const std::string& from) {
  FriendReply r;
  db_.Transaction([&] {
    // The number of deleted rows doubles as the proof that `from` really asked; without such a
    // request nobody can be made a friend.
    if (db_.Exec("DELETE FROM friend_requests WHERE from_pub = ? AND to_pub = ?", {from, me.u_publicid}) == 0) {
      r.message = "No such friend request";
      return;
    }
    // Had both players asked each other, the opposite request would otherwise stay open between
    // friends.
    db_.Exec("DELETE FROM friend_requests WHERE from_pub = ? AND to_pub = ?", {me.u_publicid, from});
    auto count = db_.Query("SELECT COUNT(*) FROM friendships WHERE a_pub = ?", {me.u_publicid});
    if (!count.empty() && count[0].Int(0) >= std::int64_t(kMaxFriends)) {
      r.message = "Friend list is full";
      return;
    }
    const std::int64_t now = clock_.NowSec();
    // A row that already exists is left as it is and keeps its created time, which orders the
    // friend list.
    const char* ins =
        "INSERT INTO friendships (a_pub, b_pub, created) VALUES (?, ?, ?) ON CONFLICT (a_pub, b_pub) DO NOTHING";
    db_.Exec(ins, {me.u_publicid, from, now});
    db_.Exec(ins, {from, me.u_publicid, now});
    r.ok = true;
    r.message = "Friend request accepted";
  });
  return r;
}

// `type` picks the table and the direction, and any other value is refused. The result depends on
// n, the rows removed from the list the caller named.
FriendReply Friends::Delete(const Identity& me, const std::string& other, const std::string& type) {
  FriendReply r;
  std::int64_t n = 0;
  if (type == "friends") {
    db_.Transaction([&] {
      n = db_.Exec("DELETE FROM friendships WHERE a_pub = ? AND b_pub = ?", {me.u_publicid, other});
      // The mirror row goes in the same transaction, so the friendship ends for both; its count is
      // not needed.
      db_.Exec("DELETE FROM friendships WHERE a_pub = ? AND b_pub = ?", {other, me.u_publicid});
    });
  } else if (type == "sentRequests") {
    n = db_.Exec("DELETE FROM friend_requests WHERE from_pub = ? AND to_pub = ?", {me.u_publicid, other});
  } else if (type == "receivedRequests") {
    n = db_.Exec("DELETE FROM friend_requests WHERE from_pub = ? AND to_pub = ?", {other, me.u_publicid});
  } else {
    r.message = "Unknown list";
    return r;
  }
  r.ok = n > 0;
  r.message = r.ok ? "Deleted" : "Nothing to delete";
  return r;
}

// Each list is ordered by creation time, oldest first. A player without rows gets three empty
// lists.
FriendList Friends::List(const std::string& pub) {
  FriendList l;
  for (const auto& row : db_.Query("SELECT b_pub FROM friendships WHERE a_pub = ? ORDER BY created", {pub}))
    l.friends.push_back(row.Text(0));
  for (const auto& row : db_.Query("SELECT to_pub FROM friend_requests WHERE from_pub = ? ORDER BY created", {pub}))
    l.sentRequests.push_back(row.Text(0));
  for (const auto& row : db_.Query("SELECT from_pub FROM friend_requests WHERE to_pub = ? ORDER BY created", {pub}))
    l.receivedRequests.push_back(row.Text(0));
  return l;
}

bool Friends::AreFriends(const std::string& a, const std::string& b) {
  // One direction is enough, because Accept and Delete write and remove both rows together.
  return !db_.Query("SELECT 1 FROM friendships WHERE a_pub = ? AND b_pub = ?", {a, b}).empty();
}

void Friends::Touch(const std::string& pub, const PresenceInfo& w) {
  if (pub.empty()) return;
  // The conflict clause keeps one row per player: a later report replaces the server, the room and
  // the time.
  db_.Exec(
      "INSERT INTO presence (u_publicid, server, servername, room, version, last_seen) VALUES (?, ?, ?, ?, ?, ?) "
      "ON CONFLICT (u_publicid) DO UPDATE SET server = excluded.server, servername = excluded.servername, "
      "room = excluded.room, version = excluded.version, last_seen = excluded.last_seen",
      {pub, w.server, w.servername, w.room, w.version, clock_.NowSec()});
}

void Friends::Gone(const std::string& pub, const std::string& server) {
  // Matching the server protects a player who has moved on. If B's Touch has replaced A's row, a
  // late Gone from A deletes nothing.
  db_.Exec("DELETE FROM presence WHERE u_publicid = ? AND server = ?", {pub, server});
}

Json Friends::OnlineInfos(const Identity& me, const std::vector<std::string>& ids) {
  Json out = Json::array();
  const std::int64_t now = clock_.NowSec();
  for (const auto& id : ids) {
    // Asking about oneself is allowed; ids of strangers are left out without an error, so the
    // answer can be shorter than `ids`.
    if (id != me.u_publicid && !AreFriends(me.u_publicid, id)) continue;  // only friends' whereabouts
    // Rows aren't removed when they grow old, only passed over here. If the window were 60 seconds
    // and now 1000, a last_seen of 940 would count and 939 would not.
    auto rows = db_.Query(
        "SELECT server, servername, room, version, last_seen FROM presence WHERE u_publicid = ? AND last_seen >= ?",
        {id, now - kOnlineWindowSec});
    if (rows.empty()) continue;
    const auto& r = rows[0];
    // Column numbers follow the SELECT order, so changing one means changing the other.
    // lastonlinediff2 is the age of the last report in seconds.
    out.push_back(Json{{"u_publicid", id},
                       {"room", r.Text(2)},
                       {"server", r.Text(0)},
                       {"servername", r.Text(1)},
                       {"skarvversion", r.Text(3)},
                       {"geocountry", ""},
                       {"lastonlinediff2", now - r.Int(4)}});
  }
  return out;
}

}  // namespace server
