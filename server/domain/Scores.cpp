/*
 * Stores finished runs as one row per map, UTC day and account, and builds the boards and rankings
 * from those rows. The verified column steers visibility: below 0 is hidden, 0 is unchecked, above
 * 0 is confirmed. A run posted with a demo token also leaves a demo_tokens row that remembers
 * which run it was. An upload goes through PeekToken, TakeToken and AttachDemo in that order, and
 * MarkRun later records the result of the check. AttachDemo and TokenTime do not look at a token's
 * age or used mark, so callers rely on TakeToken having come first.
 */
#include "server/domain/Scores.h"

#include <algorithm>
#include <set>

#include "server/core/Text.h"

namespace server {

bool Scores::Submit(const ScoreInput& in) {
  // Written as a negated range so that NaN, which fails every comparison, is refused too. 0 and
  // 86400 themselves are out.
  if (!(in.time > 0 && in.time < 86400.0) || in.userid.empty() || !IsRoomName(in.map)) return false;
  if (!in.demoToken.empty() && (in.demoToken.size() != 16 || !IsLowerAlnum(in.demoToken))) return false;
  // Read once, so the day key and the created stamps below agree even when midnight passes in
  // between.
  const std::int64_t nowMs = clock_.NowMs();
  const std::string day = UtcDayKey(nowMs);
  db_.Transaction([&] {
    // With 42.5 stored, 42.4 replaces the row while another 42.5 leaves it and its earlier created
    // stamp alone. A rejected row gives way to any time. Replacing clears demo_file and verified,
    // because they belonged to the run that is gone.
    db_.Exec(
        "INSERT INTO scores (map, day, guidsub, userid, nick, flag, rank, timef, demo_file, created) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, '', ?) "
        "ON CONFLICT (map, day, userid) DO UPDATE SET timef = excluded.timef, nick = excluded.nick, "
        "flag = excluded.flag, rank = excluded.rank, guidsub = excluded.guidsub, demo_file = '', verified = 0, "
        "created = excluded.created WHERE excluded.timef < scores.timef OR scores.verified < 0",
        {in.map, day, in.guidsub, in.userid, in.nick, in.flag, in.rank, in.time, nowMs / 1000});
    // The token is kept even when the run did not become the day's best; AttachDemo then finds no
    // matching row. A token already present keeps its first run.
    if (!in.demoToken.empty())
      db_.Exec(
          "INSERT INTO demo_tokens (token, map, day, guidsub, userid, timef, created, used) "
          "VALUES (?, ?, ?, ?, ?, ?, ?, 0) ON CONFLICT (token) DO NOTHING",
          {in.demoToken, in.map, day, in.guidsub, in.userid, in.time, nowMs / 1000});
    // Each accepted submission clears out old tokens, used or not.
    db_.Exec("DELETE FROM demo_tokens WHERE created < ?", {nowMs / 1000 - kTokenLifetimeSec});
  });
  return true;
}

Json Scores::Board(const std::string& map) {
  const std::string day = UtcDayKey(clock_.NowMs());
  // Equal times are ordered by who set them first, the same rule Ranking counts by.
  auto rows = db_.Query(
      "SELECT nick, flag, rank, timef, guidsub, demo_file, verified FROM scores WHERE map = ? AND day = ? "
      "AND verified >= 0 ORDER BY timef ASC, created ASC LIMIT ?",
      {map, day, std::int64_t(limit_)});
  Json list = Json::array();
  // Ends as the time of the last row listed, the slowest one shown, and stays -1 for an empty
  // board.
  double worst = -1;
  for (const auto& r : rows) {
    Json e{{"flag", r.Text(1)}, {"nick", r.Text(0)}, {"time", RenderTimeMS(r.Real(3))},
           {"rank", r.Text(2)}, {"timef", r.Real(3)}, {"guidsub", r.Text(4)}};
    if (!r.Text(5).empty()) e["demoFile"] = r.Text(5);
    e["verified"] = r.Int(6) > 0;
    worst = r.Real(3);
    list.push_back(std::move(e));
  }
  return Json{{"scores", std::move(list)},
              {"limit", limit_},
              {"count", rows.size()},
              {"worstTime", worst}};
}

Json Scores::AllTimeBoard(const std::string& map) {
  // Rows come in time order; a player's later (slower) days are skipped. Pages of a
  // few times the limit usually hold enough players at once.
  const std::int64_t page = std::max<std::int64_t>(50, 4 * std::int64_t(limit_));
  // Lives across the pages, so a player listed from the first page is also skipped on later ones.
  // The page size is 50 for a limit of 10 and 80 for a limit of 20.
  std::set<std::string> seen;
  Json list = Json::array();
  double worst = -1;
  for (std::int64_t offset = 0; std::int64_t(list.size()) < limit_; offset += page) {
    // userid as the last sort key settles rows with equal time and stamp; without it the order
    // could differ between two OFFSET queries, and a row could be missed or come twice.
    auto rows = db_.Query(
        "SELECT userid, nick, flag, rank, timef, guidsub, demo_file, day, verified FROM scores WHERE map = ? "
        "AND verified >= 0 ORDER BY timef ASC, created ASC, userid ASC LIMIT ? OFFSET ?",
        {map, page, offset});
    for (const auto& r : rows) {
      // Rows come fastest first, so the first row seen of a player is that player's best.
      if (!seen.insert(r.Text(0)).second) continue;
      Json e{{"flag", r.Text(2)}, {"nick", r.Text(1)}, {"time", RenderTimeMS(r.Real(4))},
             {"rank", r.Text(3)}, {"timef", r.Real(4)}, {"guidsub", r.Text(5)}};
      if (!r.Text(6).empty()) e["demoFile"] = r.Text(6);
      e["verified"] = r.Int(8) > 0;
      e["day"] = r.Text(7);
      worst = r.Real(4);
      list.push_back(std::move(e));
      if (std::int64_t(list.size()) == limit_) break;
    }
    // A page that is not full was the last one, which ends the loop for maps with fewer players
    // than the limit.
    if (std::int64_t(rows.size()) < page) break;
  }
  // Taken before the return because the list is moved into the result there and would no longer
  // have its size.
  const std::size_t count = list.size();
  return Json{{"scores", std::move(list)}, {"limit", limit_}, {"count", count}, {"worstTime", worst}};
}

std::int64_t Scores::AllTimePlayers(const std::string& map) {
  auto total = db_.Query("SELECT COUNT(DISTINCT userid) FROM scores WHERE map = ? AND verified >= 0", {map});
  return total.empty() ? 0 : total[0].Int(0);
}

Json Scores::Ranking(const std::string& map, const std::string& userid) {
  const std::string day = UtcDayKey(clock_.NowMs());
  auto total = db_.Query("SELECT COUNT(*) FROM scores WHERE map = ? AND day = ? AND verified >= 0", {map, day});
  const std::int64_t count = total.empty() ? 0 : total[0].Int(0);
  auto mine = db_.Query("SELECT timef, created FROM scores WHERE map = ? AND day = ? AND userid = ? AND verified >= 0",
                        {map, day, userid});
  // A player without a visible run today gets rank 0, yet still sees how many others are ranked.
  if (mine.empty()) return Json{{"room", map}, {"besttime", "-"}, {"rank", 0}, {"count", count}};
  const double best = mine[0].Real(0);
  // Counts the rows the board would put ahead. For 42.0 set at second 100, a 41.5 and a 42.0 from
  // second 90 are ahead, so the place is 3; an equal time with an equal stamp is not counted.
  auto ahead = db_.Query(
      "SELECT COUNT(*) FROM scores WHERE map = ? AND day = ? AND verified >= 0 "
      "AND (timef < ? OR (timef = ? AND created < ?))",
      {map, day, best, best, mine[0].Int(1)});
  const std::int64_t place = 1 + (ahead.empty() ? 0 : ahead[0].Int(0));
  return Json{{"room", map}, {"besttime", RenderTimeMS(best)}, {"rank", place}, {"count", count}};
}

std::optional<DemoTicket> Scores::PeekToken(const std::string& token) {
  if (token.size() != 16 || !IsLowerAlnum(token)) return std::nullopt;
  // The join drops tokens whose account has been deleted. TakeToken does not repeat this test.
  auto rows = db_.Query(
      "SELECT t.map, t.guidsub, t.userid, t.created, t.used FROM demo_tokens t "
      "JOIN accounts a ON a.userid = t.userid WHERE t.token = ?",
      {token});
  if (rows.empty() || rows[0].Int(4) != 0) return std::nullopt;
  // A token exactly kTokenLifetimeSec old still passes.
  if (rows[0].Int(3) < clock_.NowSec() - kTokenLifetimeSec) return std::nullopt;
  return DemoTicket{rows[0].Text(0), rows[0].Text(1), rows[0].Text(2)};
}

std::optional<DemoTicket> Scores::TakeToken(const std::string& token) {
  if (token.size() != 16 || !IsLowerAlnum(token)) return std::nullopt;
  std::optional<DemoTicket> out;
  db_.Transaction([&] {
    auto rows = db_.Query("SELECT map, guidsub, created, used, userid FROM demo_tokens WHERE token = ?", {token});
    if (rows.empty() || rows[0].Int(3) != 0) return;
    if (rows[0].Int(2) < clock_.NowSec() - kTokenLifetimeSec) return;
    // Only one taker wins, also when two uploads of one token race.
    if (db_.Exec("UPDATE demo_tokens SET used = 1 WHERE token = ? AND used = 0", {token}) != 1) return;
    // Set only after the update claimed the token, so every earlier return leaves the result
    // empty.
    out = DemoTicket{rows[0].Text(0), rows[0].Text(1), rows[0].Text(4)};
  });
  return out;
}

bool Scores::AttachDemo(const std::string& token, const std::string& file) {
  auto rows = db_.Query("SELECT map, day, userid, timef FROM demo_tokens WHERE token = ?", {token});
  if (rows.empty()) return false;
  const auto& t = rows[0];
  // The time is part of the match: once a faster run has replaced the row it no longer fits, and
  // the demo is not tied to the wrong run. The day comes from the token, so an upload after
  // midnight still reaches the day of the run.
  return db_.Exec("UPDATE scores SET demo_file = ?, verified = 0 WHERE map = ? AND day = ? AND userid = ? AND timef = ?",
                  {file, t.Text(0), t.Text(1), t.Text(2), t.Real(3)}) > 0;
}

std::optional<double> Scores::TokenTime(const std::string& token) {
  auto rows = db_.Query("SELECT timef FROM demo_tokens WHERE token = ?", {token});
  if (rows.empty()) return std::nullopt;
  return rows[0].Real(0);
}

std::optional<std::string> Scores::MarkRun(const std::string& file, int verified) {
  // Rows without a demo hold an empty demo_file, so an empty name would otherwise mark all of
  // them.
  if (file.empty()) return std::nullopt;
  auto rows = db_.Query("SELECT map FROM scores WHERE demo_file = ?", {file});
  if (rows.empty()) return std::nullopt;
  db_.Exec("UPDATE scores SET verified = ? WHERE demo_file = ?", {std::int64_t(verified), file});
  return rows[0].Text(0);
}

}  // namespace server
