#include "Fixture.h"
#include "server/domain/Scores.h"

using namespace server;
using namespace server::test;

class ScoresTest : public StoreFixture {
 protected:
  ScoreInput Run(const std::string& who, double t, const std::string& token = {}) {
    return ScoreInput{"Surf-Deep", who, "user-" + who, "nick-" + who, "tr", "Silver I", t, token};
  }
};

TEST_P(ScoresTest, BoardKeepsBestPerPlayerOrderedAndLimited) {
  Scores s(*db_, clock_, 3);
  EXPECT_EQ(s.Board("Surf-Deep"), (Json{{"scores", Json::array()}, {"limit", 3}, {"count", 0}, {"worstTime", -1.0}}));
  for (auto [who, t] : std::vector<std::pair<std::string, double>>{
           {"a", 40}, {"b", 30}, {"a", 35}, {"a", 50}, {"c", 45}, {"d", 20}})
    ASSERT_TRUE(s.Submit(Run(who, t)));
  const Json b = s.Board("Surf-Deep");
  ASSERT_EQ(b["scores"].size(), 3u);
  EXPECT_EQ(b["count"], 3);
  EXPECT_EQ(b["scores"][0]["guidsub"], "d");
  EXPECT_EQ(b["scores"][1]["guidsub"], "b");
  EXPECT_EQ(b["scores"][2]["guidsub"], "a");
  EXPECT_EQ(b["scores"][2]["timef"], 35.0);  // a's best, not its later 50
  EXPECT_EQ(b["worstTime"], 35.0);
  const Json& e = b["scores"][0];
  EXPECT_EQ(e["time"], "00:20.000");
  EXPECT_EQ(e["nick"], "nick-d");
  EXPECT_EQ(e["flag"], "tr");
  EXPECT_EQ(e["rank"], "Silver I");
  EXPECT_FALSE(e.contains("demoFile"));
  // Ranking counts every player of the day, also those below the shown top.
  EXPECT_EQ(s.Ranking("Surf-Deep", "user-c"), (Json{{"room", "Surf-Deep"}, {"besttime", "00:45.000"}, {"rank", 4}, {"count", 4}}));
  EXPECT_EQ(s.Ranking("Surf-Deep", "zz")["besttime"], "-");
  EXPECT_TRUE(s.Board("Other-Map")["scores"].empty());
}

TEST_P(ScoresTest, DailyResetAtUtcMidnight) {
  Scores s(*db_, clock_);
  clock_.SetMs(1'767'225'600'000 - 1000);  // 23:59:59 UTC
  s.Submit(Run("a", 30));
  EXPECT_EQ(s.Board("Surf-Deep")["count"], 1);
  clock_.AdvanceMs(999);
  EXPECT_EQ(s.Board("Surf-Deep")["count"], 1);
  clock_.AdvanceMs(1);  // 00:00:00.000 the next day
  EXPECT_EQ(s.Board("Surf-Deep")["count"], 0);
  s.Submit(Run("a", 60));  // a slower run counts again on a new day
  EXPECT_EQ(s.Board("Surf-Deep")["scores"][0]["timef"], 60.0);
}

TEST_P(ScoresTest, RejectsImpossibleRuns) {
  Scores s(*db_, clock_);
  for (double t : {0.0, -3.0, 90000.0, std::nan("")}) EXPECT_FALSE(s.Submit(Run("a", t))) << t;
  EXPECT_FALSE(s.Submit(Run("a", 10, "SHORT")));
  EXPECT_FALSE(s.Submit(Run("a", 10, "ABCDEFGHIJKLMNOP")));  // upper case is not a token
  ScoreInput badMap = Run("a", 10);
  badMap.map = "../../x";
  EXPECT_FALSE(s.Submit(badMap));
  EXPECT_EQ(s.Board("Surf-Deep")["count"], 0);
}

TEST_P(ScoresTest, DemoTokenTiesDemoToTheSameRun) {
  Scores s(*db_, clock_);
  s.Submit(Run("a", 30, "aaaaaaaaaaaaaaaa"));
  s.Submit(Run("a", 31, "bbbbbbbbbbbbbbbb"));  // slower: not the best
  ASSERT_TRUE(s.TakeToken("aaaaaaaaaaaaaaaa"));
  EXPECT_FALSE(s.TakeToken("aaaaaaaaaaaaaaaa"));  // a token is used once
  EXPECT_TRUE(s.AttachDemo("aaaaaaaaaaaaaaaa", "file-a.json.gz"));
  ASSERT_TRUE(s.TakeToken("bbbbbbbbbbbbbbbb"));
  EXPECT_FALSE(s.AttachDemo("bbbbbbbbbbbbbbbb", "file-b.json.gz"));
  EXPECT_EQ(s.Board("Surf-Deep")["scores"][0]["demoFile"], "file-a.json.gz");
  // A new best clears the old run's demo until its own arrives.
  s.Submit(Run("a", 25, "cccccccccccccccc"));
  EXPECT_FALSE(s.Board("Surf-Deep")["scores"][0].contains("demoFile"));
  // Tokens expire.
  clock_.AdvanceMs((Scores::kTokenLifetimeSec + 1) * 1000);
  EXPECT_FALSE(s.TakeToken("cccccccccccccccc"));
  EXPECT_FALSE(s.TakeToken("unknownunknown00"));
}

TEST_P(ScoresTest, ARowBelongsToItsAccountNotToTheGuidsubEveryoneSees) {
  Scores s(*db_, clock_);
  // The attacker's guid starts like the victim's: the same guidsub, another account.
  ScoreInput victim = Run("GUIDAAAAAAAA", 30), attacker = Run("GUIDAAAAAAAA", 20);
  attacker.userid = "user-attacker";
  attacker.nick = "mallory";
  ASSERT_TRUE(s.Submit(victim));
  ASSERT_TRUE(s.Submit(attacker));
  const Json b = s.Board("Surf-Deep");
  ASSERT_EQ(b["count"], 2);
  EXPECT_EQ(b["scores"][1]["nick"], "nick-GUIDAAAAAAAA");
  EXPECT_EQ(b["scores"][1]["guidsub"], "GUIDAAAAAAAA");  // still what clients are shown
  EXPECT_EQ(s.Ranking("Surf-Deep", victim.userid)["besttime"], "00:30.000");
  EXPECT_EQ(s.Ranking("Surf-Deep", victim.userid)["rank"], 2);
  // Erasing the attacker's account takes only its own row.
  db_->Exec("DELETE FROM scores WHERE userid = ?", {attacker.userid});
  EXPECT_EQ(s.Ranking("Surf-Deep", victim.userid)["besttime"], "00:30.000");
}

TEST_P(ScoresTest, AllTimeBoardKeepsEachPlayersBestOverEveryDay) {
  Scores s(*db_, clock_, 3);
  constexpr std::int64_t kDay = 86'400'000;
  // "a" finishes fast on 60 days: more rows than one read of the board takes, all
  // ahead of everyone else, so the board must read on to find three players.
  for (int d = 0; d < 60; ++d) {
    ASSERT_TRUE(s.Submit(Run("a", 20 + d * 0.01)));
    if (d == 5) {
      ASSERT_TRUE(s.Submit(Run("b", 40, "aaaaaaaaaaaaaaaa")));
      ASSERT_TRUE(s.TakeToken("aaaaaaaaaaaaaaaa"));
      ASSERT_TRUE(s.AttachDemo("aaaaaaaaaaaaaaaa", "file-b.json.gz"));
    }
    if (d == 7) {
      ASSERT_TRUE(s.Submit(Run("c", 50)));
    }
    if (d == 9) {
      ASSERT_TRUE(s.Submit(Run("b", 45)));  // slower than b's best of day 5
    }
    clock_.AdvanceMs(kDay);
  }
  ASSERT_TRUE(s.Submit(Run("d", 90)));  // today, fourth of all time

  const Json all = s.AllTimeBoard("Surf-Deep");
  ASSERT_EQ(all["scores"].size(), 3u);
  EXPECT_EQ(all["count"], 3);  // what it lists, as the daily board counts
  EXPECT_EQ(s.AllTimePlayers("Surf-Deep"), 4);  // every player who ever finished
  EXPECT_EQ(all["limit"], 3);
  const Json& a = all["scores"][0];
  EXPECT_EQ(a["guidsub"], "a");
  EXPECT_EQ(a["timef"], 20.0);
  EXPECT_EQ(a["day"], "20260101");
  EXPECT_EQ(all["scores"][1]["guidsub"], "b");
  EXPECT_EQ(all["scores"][1]["time"], "00:40.000");
  EXPECT_EQ(all["scores"][1]["day"], "20260106");
  EXPECT_EQ(all["scores"][1]["demoFile"], "file-b.json.gz");  // the best run's own demo
  EXPECT_EQ(all["scores"][2]["guidsub"], "c");
  EXPECT_EQ(all["worstTime"], 50.0);
  // Today's board has only today's run.
  EXPECT_EQ(s.Board("Surf-Deep")["count"], 1);
  EXPECT_EQ(s.AllTimeBoard("Other-Map"), (Json{{"scores", Json::array()}, {"limit", 3}, {"count", 0}, {"worstTime", -1.0}}));
  EXPECT_EQ(s.AllTimePlayers("Other-Map"), 0);
}


TEST_P(ScoresTest, ACheckedRunIsMarkedVerifiedAndARejectedOneIsOnNoBoard) {
  Scores s(*db_, clock_, 5);
  s.Submit(Run("a", 30, "aaaaaaaaaaaaaaaa"));
  s.Submit(Run("b", 25, "bbbbbbbbbbbbbbbb"));
  s.Submit(Run("c", 40));
  ASSERT_TRUE(s.AttachDemo("aaaaaaaaaaaaaaaa", "file-a.json.gz"));
  ASSERT_TRUE(s.AttachDemo("bbbbbbbbbbbbbbbb", "file-b.json.gz"));
  EXPECT_EQ(s.TokenTime("bbbbbbbbbbbbbbbb"), 25.0);
  for (const Json& e : s.Board("Surf-Deep")["scores"]) EXPECT_EQ(e["verified"], false) << e.dump();

  EXPECT_EQ(s.MarkRun("file-a.json.gz", 1), "Surf-Deep");
  EXPECT_EQ(s.MarkRun("file-b.json.gz", -1), "Surf-Deep");
  for (const Json& board : {s.Board("Surf-Deep"), s.AllTimeBoard("Surf-Deep")}) {
    SCOPED_TRACE(board.dump());
    ASSERT_EQ(board["scores"].size(), 2u) << "the rejected run is on no board";
    EXPECT_EQ(board["count"], 2);
    EXPECT_EQ(board["scores"][0]["guidsub"], "a");
    EXPECT_EQ(board["scores"][0]["verified"], true);
    EXPECT_EQ(board["scores"][1]["verified"], false) << "a run without a check stays unmarked";
  }
  EXPECT_EQ(s.Ranking("Surf-Deep", "user-b")["besttime"], "-");
  EXPECT_EQ(s.Ranking("Surf-Deep", "user-a")["rank"], 1);

  // The rejected player's next run of the day takes the place, slower as it is.
  s.Submit(Run("b", 35));
  const Json b = s.Board("Surf-Deep");
  ASSERT_EQ(b["scores"].size(), 3u);
  EXPECT_EQ(b["scores"][1]["guidsub"], "b");
  EXPECT_EQ(b["scores"][1]["verified"], false);
  // A better run replaces a verified one unmarked; the old demo's verdict then marks nothing.
  s.Submit(Run("a", 20));
  EXPECT_EQ(s.Board("Surf-Deep")["scores"][0]["verified"], false);
  EXPECT_EQ(s.MarkRun("file-a.json.gz", 1), std::nullopt);
  EXPECT_EQ(s.Board("Surf-Deep")["scores"][0]["verified"], false);
}

SKARV_STORE_SUITE(ScoresTest);
