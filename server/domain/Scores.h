#pragma once
// Daily per-map scoreboards: one best time per account (keyed by userid; the
// guidsub is only what clients are shown) per UTC day, the top `limit` shown. A run's demo token ties the uploaded demo to the
// score of the same run. Entries carry "verified" (the run's recorded inputs were
// played again and gave its time); rejected runs are on no board.
#include <optional>
#include <string>

#include "server/core/Clock.h"
#include "server/core/Json.h"
#include "server/store/Db.h"

namespace server {

struct ScoreInput {
  std::string map, guidsub, userid, nick, flag, rank;  // userid: the account; guidsub: shown
  double time = 0;
  std::string demoToken;  // 16 characters of [a-z0-9], or empty
};

struct DemoTicket {
  std::string map, guidsub, userid;
};

class Scores {
 public:
  static constexpr std::int64_t kTokenLifetimeSec = 30 * 60;

  Scores(Db& db, const Clock& clock, int limit = 10) : db_(db), clock_(clock), limit_(limit) {}

  // Records a finished run; keeps it when it beats the player's best of the day.
  // Returns false when the input is not acceptable (time out of range, bad token).
  bool Submit(const ScoreInput& in);

  // The "scores" document: {"scores":[...], "limit", "count", "worstTime"}.
  Json Board(const std::string& map);
  // The all-time board: each player's best run on the map over every day, in the
  // "scores" shape ("count" is what it lists, as on the daily board); entries also
  // carry "day" ("yyyyMMdd", when the run was made).
  Json AllTimeBoard(const std::string& map);
  // How many players ever finished the map.
  std::int64_t AllTimePlayers(const std::string& map);
  // The "ranking" document for one account: {"room", "besttime", "rank", "count"}.
  Json Ranking(const std::string& map, const std::string& userid);

  // Consumes a demo token once (unknown, used or expired tokens give nullopt).
  std::optional<DemoTicket> TakeToken(const std::string& token);
  // The same checks without consuming, and the token's account must still exist:
  // an upload is looked at only after this.
  std::optional<DemoTicket> PeekToken(const std::string& token);
  // After the demo of that token is stored: the run's board entry carries the file
  // when that run is still the player's best of the day. Returns whether it does.
  bool AttachDemo(const std::string& token, const std::string& file);
  // The time posted with the run of that token.
  std::optional<double> TokenTime(const std::string& token);
  // The check of a run's recorded inputs: the board entry holding that demo becomes
  // verified (1) or rejected (-1: off every board, and the player's next run of the
  // day takes its place whatever its time). Returns the entry's map, nullopt when no
  // entry holds the demo (a better run replaced it meanwhile).
  std::optional<std::string> MarkRun(const std::string& file, int verified);

  int Limit() const { return limit_; }
  // A board document without entries.
  static Json EmptyBoard(int limit) {
    return Json{{"scores", Json::array()}, {"limit", limit}, {"count", 0}, {"worstTime", -1.0}};
  }

 private:
  Db& db_;
  const Clock& clock_;
  int limit_;
};

}  // namespace server
