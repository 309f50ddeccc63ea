#include "server/store/Db.h"

#include <charconv>
#include <cmath>
#include <fmt/format.h>

namespace server {

bool DbRow::IsNull(std::size_t i) const { return i >= cols.size() || std::holds_alternative<std::monostate>(cols[i]); }

std::int64_t DbRow::Int(std::size_t i) const {
  if (i >= cols.size()) return 0;
  const auto& v = cols[i];
  if (auto p = std::get_if<std::int64_t>(&v)) return *p;
  if (auto p = std::get_if<double>(&v)) return std::isfinite(*p) ? std::int64_t(*p) : 0;
  if (auto p = std::get_if<std::string>(&v)) {
    std::int64_t out = 0;
    std::from_chars(p->data(), p->data() + p->size(), out);
    return out;
  }
  return 0;
}

double DbRow::Real(std::size_t i) const {
  if (i >= cols.size()) return 0;
  const auto& v = cols[i];
  if (auto p = std::get_if<double>(&v)) return *p;
  if (auto p = std::get_if<std::int64_t>(&v)) return double(*p);
  if (auto p = std::get_if<std::string>(&v)) return std::strtod(p->c_str(), nullptr);
  return 0;
}

std::string DbRow::Text(std::size_t i) const {
  if (i >= cols.size()) return {};
  const auto& v = cols[i];
  if (auto p = std::get_if<std::string>(&v)) return *p;
  if (auto p = std::get_if<std::int64_t>(&v)) return std::to_string(*p);
  if (auto p = std::get_if<double>(&v)) return fmt::format("{}", *p);
  return {};
}

namespace {

// Each step moves the schema one version forward. Never edit a published step;
// add a new one.
const char* const kSteps[] = {
    // 1: accounts, friends, presence, scores, demos, ghosts, room codes, server registry
    R"(CREATE TABLE accounts (
        userid TEXT PRIMARY KEY,
        guid TEXT NOT NULL UNIQUE,
        key_hash TEXT NOT NULL,
        key_confirmed BIGINT NOT NULL DEFAULT 0,
        u_publicid TEXT NOT NULL UNIQUE,
        deviceid TEXT NOT NULL DEFAULT '',
        nick TEXT NOT NULL DEFAULT '',
        record TEXT NOT NULL DEFAULT '{}',
        toplam_sure DOUBLE PRECISION NOT NULL DEFAULT 0,
        profile TEXT NOT NULL DEFAULT '{}',
        refcode TEXT NOT NULL UNIQUE,
        refcode_used TEXT NOT NULL DEFAULT '',
        refcode_bonuses TEXT NOT NULL DEFAULT '',
        refcode_bonuses_processed TEXT NOT NULL DEFAULT '',
        created BIGINT NOT NULL,
        updated BIGINT NOT NULL))",
    R"(CREATE TABLE friend_requests (
        from_pub TEXT NOT NULL, to_pub TEXT NOT NULL, created BIGINT NOT NULL,
        PRIMARY KEY (from_pub, to_pub)))",
    R"(CREATE TABLE friendships (
        a_pub TEXT NOT NULL, b_pub TEXT NOT NULL, created BIGINT NOT NULL,
        PRIMARY KEY (a_pub, b_pub)))",
    R"(CREATE TABLE presence (
        u_publicid TEXT PRIMARY KEY, server TEXT NOT NULL, servername TEXT NOT NULL,
        room TEXT NOT NULL, version TEXT NOT NULL, last_seen BIGINT NOT NULL))",
    R"(CREATE TABLE scores (
        map TEXT NOT NULL, day TEXT NOT NULL, guidsub TEXT NOT NULL, userid TEXT NOT NULL,
        nick TEXT NOT NULL, flag TEXT NOT NULL, rank TEXT NOT NULL,
        timef DOUBLE PRECISION NOT NULL, demo_file TEXT NOT NULL DEFAULT '', created BIGINT NOT NULL,
        PRIMARY KEY (map, day, guidsub)))",
    R"(CREATE INDEX scores_by_time ON scores (map, day, timef))",
    R"(CREATE INDEX scores_by_user ON scores (userid))",
    R"(CREATE TABLE demo_tokens (
        token TEXT PRIMARY KEY, map TEXT NOT NULL, day TEXT NOT NULL, guidsub TEXT NOT NULL,
        userid TEXT NOT NULL, timef DOUBLE PRECISION NOT NULL, created BIGINT NOT NULL, used BIGINT NOT NULL DEFAULT 0))",
    R"(CREATE TABLE demos (
        file TEXT PRIMARY KEY, token TEXT NOT NULL, map TEXT NOT NULL, guidsub TEXT NOT NULL,
        bytes BIGINT NOT NULL, created BIGINT NOT NULL))",
    R"(CREATE TABLE ghosts (
        id TEXT PRIMARY KEY, map TEXT NOT NULL, mapid TEXT NOT NULL, type TEXT NOT NULL,
        nick TEXT NOT NULL, flag TEXT NOT NULL, time DOUBLE PRECISION NOT NULL,
        len BIGINT NOT NULL, distance BIGINT NOT NULL, version TEXT NOT NULL, created BIGINT NOT NULL))",
    R"(CREATE INDEX ghosts_by_map ON ghosts (map, type, time))",
    R"(CREATE TABLE room_codes (
        code BIGINT PRIMARY KEY, server TEXT NOT NULL, room TEXT NOT NULL, created BIGINT NOT NULL,
        UNIQUE (server, room)))",
    R"(CREATE TABLE game_servers (
        name TEXT PRIMARY KEY, ipport TEXT NOT NULL, capacity BIGINT NOT NULL, online BIGINT NOT NULL,
        rooms TEXT NOT NULL, version TEXT NOT NULL, last_heartbeat BIGINT NOT NULL))",
    // 2: when each public profile last changed (milliseconds), for "playerinfo_updated"
    R"(ALTER TABLE accounts ADD COLUMN profile_updated BIGINT NOT NULL DEFAULT 0)",
    R"(CREATE INDEX accounts_by_profile_time ON accounts (profile_updated))",
    // 3: a score belongs to its account (guidsub, which every room member sees, is
    // only shown). Rows move over keeping each account's best of a day.
    R"(CREATE TABLE scores_by_account (
        map TEXT NOT NULL, day TEXT NOT NULL, guidsub TEXT NOT NULL, userid TEXT NOT NULL,
        nick TEXT NOT NULL, flag TEXT NOT NULL, rank TEXT NOT NULL,
        timef DOUBLE PRECISION NOT NULL, demo_file TEXT NOT NULL DEFAULT '', created BIGINT NOT NULL,
        PRIMARY KEY (map, day, userid)))",
    R"(INSERT INTO scores_by_account (map, day, guidsub, userid, nick, flag, rank, timef, demo_file, created)
        SELECT map, day, guidsub, userid, nick, flag, rank, timef, demo_file, created FROM scores
        WHERE userid <> '' ORDER BY timef, created ON CONFLICT DO NOTHING)",
    R"(DROP TABLE scores)",
    R"(ALTER TABLE scores_by_account RENAME TO scores)",
    R"(CREATE INDEX scores_by_time ON scores (map, day, timef))",
    R"(CREATE INDEX scores_by_user ON scores (userid))",
    // 4: ghosts name the account that uploaded them (rate, quota, per-map share)
    R"(ALTER TABLE ghosts ADD COLUMN userid TEXT NOT NULL DEFAULT '')",
    R"(CREATE INDEX ghosts_by_user ON ghosts (userid, created))",
    R"(CREATE TABLE ghost_uploads (userid TEXT NOT NULL, created BIGINT NOT NULL))",
    R"(CREATE INDEX ghost_uploads_by_user ON ghost_uploads (userid, created))",
    // 5: when the account's key was issued (a lost first answer may be re-keyed from
    // the same device within a window from then)
    R"(ALTER TABLE accounts ADD COLUMN key_issued BIGINT NOT NULL DEFAULT 0)",
    R"(UPDATE accounts SET key_issued = created)",
    // 6: referral redemptions (per-device and per-day limits; the owner's bonus waits
    // until the redeemer has played); past redemptions are carried over as granted
    R"(CREATE TABLE referrals (
        redeemer TEXT PRIMARY KEY, owner TEXT NOT NULL, redeemer_pub TEXT NOT NULL,
        deviceid TEXT NOT NULL, day TEXT NOT NULL, created BIGINT NOT NULL, granted BIGINT NOT NULL DEFAULT 0))",
    R"(CREATE INDEX referrals_by_owner ON referrals (owner, day))",
    R"(CREATE INDEX referrals_by_device ON referrals (deviceid))",
    R"(INSERT INTO referrals (redeemer, owner, redeemer_pub, deviceid, day, created, granted)
        SELECT r.userid, o.userid, r.u_publicid, r.deviceid, '', r.updated, r.updated
        FROM accounts r JOIN accounts o ON o.refcode = r.refcode_used WHERE r.refcode_used <> '')",
    // 7: the players a game server holds (each once: menu and room connections of one
    // account are one player), for "/infototal"
    R"(ALTER TABLE game_servers ADD COLUMN players TEXT NOT NULL DEFAULT '[]')",
    // 8: whether a stored demo passed the upload check (those kept before it existed
    // are checked at their first download)
    R"(ALTER TABLE demos ADD COLUMN checked BIGINT NOT NULL DEFAULT 0)",
    // 9: the all-time boards read a map's runs of every day in time order; the demo
    // list finds a demo's board entry
    R"(CREATE INDEX scores_by_map_time ON scores (map, timef))",
    R"(CREATE INDEX scores_by_demo ON scores (demo_file))",
    // 10: the player search's index: every three-character piece of each nick (lowered)
    // with the account's last save, so a search reads the accounts holding its rarest
    // piece, most recent first, instead of every account
    R"(CREATE TABLE nick_grams (
        gram TEXT NOT NULL, u_publicid TEXT NOT NULL, updated BIGINT NOT NULL DEFAULT 0,
        PRIMARY KEY (gram, u_publicid)))",
    R"(CREATE INDEX nick_grams_by_account ON nick_grams (u_publicid))",
    R"(CREATE INDEX nick_grams_by_recent ON nick_grams (gram, updated))",
    R"(INSERT INTO nick_grams (gram, u_publicid, updated)
        WITH RECURSIVE piece (pub, s, i, up) AS (
          SELECT u_publicid, LOWER(nick), 1, updated FROM accounts WHERE LENGTH(nick) >= 3
          UNION ALL SELECT pub, s, i + 1, up FROM piece WHERE i + 3 <= LENGTH(s))
        SELECT DISTINCT SUBSTR(s, i, 3), pub, up FROM piece)",
    // 11: runs checked by playing their recorded inputs again: a board entry is
    // verified (1), unmarked (0) or rejected (-1, on no board); a demo keeps the
    // check's state and the reason told to the player
    R"(ALTER TABLE scores ADD COLUMN verified BIGINT NOT NULL DEFAULT 0)",
    R"(ALTER TABLE demos ADD COLUMN verify TEXT NOT NULL DEFAULT '')",
    R"(ALTER TABLE demos ADD COLUMN verify_message TEXT NOT NULL DEFAULT '')",
    // 12: the players who ever finished a map, counted from an index (the boards page)
    R"(CREATE INDEX scores_by_map_user ON scores (map, userid, verified))",
};

struct Version {
  int version;
  int firstStep, lastStep;  // inclusive indices into kSteps
};
const Version kVersions[] = {{1, 0, 12}, {2, 13, 14}, {3, 15, 20}, {4, 21, 24}, {5, 25, 26}, {6, 27, 30}, {7, 31, 31}, {8, 32, 32}, {9, 33, 34}, {10, 35, 38}, {11, 39, 41}, {12, 42, 42}};

}  // namespace

int SchemaVersion(Db& db) {
  db.Exec("CREATE TABLE IF NOT EXISTS schema_version (version BIGINT NOT NULL)");
  auto rows = db.Query("SELECT MAX(version) FROM schema_version");
  return rows.empty() || rows[0].IsNull(0) ? 0 : int(rows[0].Int(0));
}

void MigrateSchema(Db& db, int upTo) {
  db.Transaction([&] {
    // Several service processes may start at once against one PostgreSQL database.
    if (db.Kind() == "postgresql") db.Query("SELECT pg_advisory_xact_lock(734105)");
    const int have = SchemaVersion(db);
    for (const auto& v : kVersions) {
      if (v.version <= have || (upTo > 0 && v.version > upTo)) continue;
      for (int i = v.firstStep; i <= v.lastStep; ++i) db.Exec(kSteps[i]);
      db.Exec("INSERT INTO schema_version (version) VALUES (?)", {std::int64_t(v.version)});
    }
  });
}

void NestedTransaction(int& depth, const std::function<void()>& body, const std::function<void()>& begin,
                       const std::function<void()>& commit, const std::function<void()>& rollback) {
  if (depth > 0) {
    ++depth;
    try {
      body();
    } catch (...) {
      --depth;
      throw;
    }
    --depth;
    return;
  }
  begin();
  depth = 1;
  try {
    body();
    depth = 0;
    commit();
  } catch (...) {
    depth = 0;
    rollback();
    throw;
  }
}

}  // namespace server
