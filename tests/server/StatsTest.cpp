// The log listener's rules: token, size, names, and counts kept across restarts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "server/core/Text.h"
#include "server/domain/StatsLog.h"

using namespace server;
namespace fs = std::filesystem;

namespace {

// A folder per test under a random name, so runs side by side do not share counts. The destructor
// passes an error_code because a failed clean-up must not throw.
struct TempDir {
  fs::path path = fs::temp_directory_path() / ("skarv-stats-" + RandomText(8));
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

const std::string kToken = "abcdefghijklmnopqrstuvwxyzABCDEF";
const std::string kStat = R"({"testdata":100,"message":"logz io game started!","statname":"game-started"})";

TEST(StatsLog, RefusesWhatItMustAndCountsTheRest) {
  TempDir d;
  StatsLog log(d.path / "stats.json", kToken);
  // Status tells which check stopped a record. The oversized body is only spaces, not JSON, so 413
  // rather than 400 shows that size is tested before parsing.
  struct {
    std::string token, type, body;
    int status;
  } cases[] = {
      {"", "stats", kStat, 401},
      {kToken.substr(0, 31) + "X", "stats", kStat, 401},
      {kToken, "stats", std::string(StatsLog::kMaxBody + 1, ' '), 413},
      {kToken, "st/ats", kStat, 400},
      {kToken, "stats", "[1,2]", 400},
      {kToken, "stats", R"({"statname":"../x"})", 400},
      {kToken, "stats", R"({"message":"no name"})", 400},
      {kToken, "stats", std::string(20, '[') + std::string(20, ']'), 400},
      {kToken, "stats", kStat, 200},
  };
  for (auto& c : cases) EXPECT_EQ(log.Record(c.token, c.type, c.body).status, c.status) << c.body.substr(0, 40);
  // Only the last case was accepted, so the two refused with a bad token left this count alone.
  EXPECT_EQ(log.Count("stats", "game-started"), 1);
  EXPECT_EQ(log.Record(kToken, "stats", kStat).body["count"], 2);

  // The first log is still alive here, so the counts must reach the file during Record and not
  // when the log is destroyed.
  StatsLog again(d.path / "stats.json", kToken);
  EXPECT_EQ(again.Count("stats", "game-started"), 2) << "counts are kept in the data folder";
  StatsLog closed(d.path / "other.json", "");
  EXPECT_EQ(closed.Record("", "stats", kStat).status, 401) << "no token: nothing is accepted";
}

TEST(StatsLog, TokenIsMadeOnceAndTheSettingWins) {
  TempDir d;
  const std::string made = StatsToken(d.path, "");
  EXPECT_EQ(made.size(), 32u);
  EXPECT_EQ(StatsToken(d.path, ""), made);
  EXPECT_EQ(fs::status(d.path / "stats-token").permissions() & fs::perms::group_read, fs::perms::none);
  // The token file made above still exists; a non-empty setting takes precedence over it.
  EXPECT_EQ(StatsToken(d.path, "fromsettings"), "fromsettings");
}

}  // namespace
