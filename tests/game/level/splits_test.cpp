// Splits against the best run: scripted runs over the flat map set the best run,
// compare a slower one split by split (HUD and board table) and let a faster one
// replace the stored splits; the split-point rule and the stored text's bounds.
#include "../support/LevelFixture.h"

#include "engine/core/Contact.h"
#include "game/demos/ScoreBoard.h"
#include "game/level/Elements.h"
#include "game/level/Splits.h"
#include "game/profile/SaveData.h"
#include "game/ui/Theme.h"

using namespace game;

namespace {

// Run plays one scripted run and keeps the HUD text shown right after platforms a and b, so a test
// can still check it once the run has moved on.
class SplitsTest : public LevelTest {
 protected:
  // A scripted run: from the start, each platform (then the finish) reached at its
  // run time in seconds.
  void Run(float a, float b, float finish) {
    GameState::GameManager.get()->StartGame();
    auto* player = ctl()->gameObject();
    engine::GameObject::Find("pad")->GetComponent<ScoreCollision>()->OnCollisionEnter(With(player));
    // Steps until the run clock reaches t. The 1e-4 slack stops a rounding error in the summed
    // frame times from costing an extra frame, and a stopped timer ends the loop at once instead
    // of letting it run forever.
    auto at = [&](float t) {
      while (TimeManager::i()->running && engine::Time::time - TimeManager::i()->unixTime < t - 1e-4f) Frames(1);
    };
    at(a);
    engine::GameObject::Find("a")->GetComponent<ScoreCollision>()->OnCollisionEnter(With(player));
    // One frame lets the HUD show the new split before its text is read.
    Frames(1);
    hudAtA = Hud();
    at(b);
    engine::GameObject::Find("b")->GetComponent<ScoreCollision>()->OnCollisionEnter(With(player));
    Frames(1);
    hudAtB = Hud();
    at(finish);
    engine::GameObject::Find("goal")->GetComponent<LevelSonu>()->OnCollisionEnter(With(player));
    Frames(2);
  }
  // A hidden or missing label reads as empty text.
  static std::string Hud() {
    auto* l = engine::GameObject::Find("txtSplit");
    return l && l->activeSelf() ? l->GetComponent<TextLabel>()->text : "";
  }
  std::string hudAtA, hudAtB;
};

TEST_F(SplitsTest, AFirstRunSetsTheBestASlowerOneIsComparedAndAFasterOneReplacesIt) {
  Load(OyunMode::Speedrun, kFlatMap);
  auto* s = RunSplits::i();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->names, (std::vector<std::string>{"a", "b", "Finish"})) << "the start pad is no split";
  EXPECT_TRUE(s->best.empty());

  Run(1.0f, 2.0f, 3.0f);
  ASSERT_EQ(s->best.size(), 3u) << "the first finish is the best run";
  // Contacts come at frame ends, 20 ms apart, so 25 ms allows for one frame.
  EXPECT_NEAR(s->best[0], 1000, 25);
  EXPECT_NEAR(s->best[1], 2000, 25);
  EXPECT_EQ(s->best[2], SplitMs(store->GetFloat("mapbest_T", -1))) << "the last split is the best time";
  EXPECT_EQ(PbSplits::For("T"), s->best) << "kept in the preference store";
  EXPECT_EQ(hudAtA.rfind("a  00:01.0", 0), 0u) << hudAtA;
  EXPECT_EQ(hudAtA.find("<color"), std::string::npos) << "nothing to compare with yet";
  const std::vector<int> first = s->best;
  // Kept as raw text, so that a changed entry after the slower run would show even if the splits
  // read back the same.
  const std::string stored = store->GetString(PbSplits::kPrefKey);

  Run(1.2f, 2.5f, 3.6f);
  EXPECT_EQ(s->best, first) << "a slower run keeps the best run's splits";
  EXPECT_EQ(store->GetString(PbSplits::kPrefKey), stored);
  // Expected gaps to the first run in milliseconds: 1200 - 1000, 2500 - 2000 and 3600 - 3000.
  struct Want {
    size_t k;
    int diff;
  } want[] = {{0, 200}, {1, 500}, {2, 600}};
  for (auto& w : want) {
    ASSERT_TRUE(s->Diff(w.k)) << w.k;
    EXPECT_NEAR(*s->Diff(w.k), w.diff, 25) << w.k;
  }
  EXPECT_FALSE(s->Diff(3)) << "no such split";
  // Just the opening colour tag is wanted, so the text is cut after its first '>'. The search is
  // then for that tag followed by +0.5, the 2.5 s at b against 2.0 s, whatever digits come after.
  const std::string behind = theme::Colored(theme::kBad, "+0.");
  EXPECT_NE(hudAtB.find(behind.substr(0, behind.find('>') + 1) + "+0.5"), std::string::npos) << hudAtB;
  // The board's table, row by row.
  const auto rows = ScoreBoardManager::SplitRows(*s);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].name, "a");
  EXPECT_EQ(rows[2].name, "Finish");
  EXPECT_EQ(rows[2].best, RenderTimeMS(float(first[2]) / 1000.0f));
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(rows[k].sign, 1) << k;
    EXPECT_EQ(rows[k].diff, SplitDiffText(*s->Diff(k))) << k;
  }
  // The board's Splits button swaps the rows for the table and back.
  auto* board = ScoreBoardManager::i();
  // The finish opens the board, and the clicks below need it on screen.
  ASSERT_TRUE(board && board->showing);
  board->btnSplits.get()->Click();
  EXPECT_TRUE(board->splitsList.get()->activeSelf());
  EXPECT_FALSE(board->rowsList.get()->activeSelf());
  board->btnSplits.get()->Click();
  EXPECT_FALSE(board->splitsList.get()->activeSelf());
  EXPECT_TRUE(board->rowsList.get()->activeSelf());

  Run(0.8f, 1.8f, 2.8f);
  ASSERT_EQ(s->best.size(), 3u);
  EXPECT_NEAR(s->best[0], 800, 25) << "a faster finish replaces the best run's splits";
  EXPECT_NEAR(s->best[2], 2800, 25);
  EXPECT_EQ(PbSplits::For("T"), s->best);
  const std::string ahead = theme::Colored(theme::kGood, "");
  // Platform b at 1.8 s against the first run's 2.0 s gives -0.2. Had the slower second run
  // replaced the splits, this would be -0.7.
  EXPECT_NE(hudAtB.find(ahead.substr(0, ahead.find('>') + 1) + "-0.2"), std::string::npos) << hudAtB;
  // The save-data record carries them as an extra member.
  EXPECT_EQ(SaveData::GetPrefJsonDict()["pbSplits"]["T"]["splits"].size(), 3u);
}

TEST(SplitRules, NamedPlatformsAreTheOnlyPointsWhenAnyIsNamed) {
  ScoreCollision a, b, c;
  EXPECT_EQ(RunSplits::SplitPlatforms({&a, &b, &c}), (std::vector<const ScoreCollision*>{&b, &c})) << "all but the start";
  EXPECT_TRUE(RunSplits::SplitPlatforms({&a}).empty());
  // One name is enough to change the rule: c now drops out, though it counted before.
  b.split = "Ramp";
  const auto named = RunSplits::SplitPlatforms({&a, &b, &c});
  ASSERT_EQ(named.size(), 1u);
  EXPECT_EQ(named[0], &b);
  EXPECT_EQ(SplitDiffText(-340), "-0.340");
  // Seconds are not broken into minutes, and a zero difference takes the plus sign.
  EXPECT_EQ(SplitDiffText(61205), "+61.205");
  EXPECT_EQ(SplitDiffText(0), "+0.000");
}

class PbStoreTest : public PrefTest {};

TEST_F(PbStoreTest, DamagedOrOversizedTextReadsAsNoneAndTheOldestMapMakesRoom) {
  struct {
    const char* what;
    std::string text;
  } bad[] = {{"not JSON", "{oops"},
             {"not an object", "[1,2]"},
             {"splits not numbers", R"({"T":{"time":5,"splits":["x"]}})"},
             {"too long", std::string(PbSplits::kMaxTextBytes + 1, ' ')}};
  // Each text must read as no splits; the last is one byte over the limit.
  for (auto& b : bad) {
    store->SetString(PbSplits::kPrefKey, b.text);
    EXPECT_TRUE(PbSplits::For("T").empty()) << b.what;
  }
  store->DeleteKey(PbSplits::kPrefKey);
  // Stores one map more than fits, so exactly m0, the earliest, is pushed out. Map k holds k and
  // 100 + k, so m1 must still read 1 and 101.
  for (size_t k = 0; k <= PbSplits::kMaxMaps; ++k) PbSplits::Store("m" + std::to_string(k), {int(k), 100 + int(k)});
  EXPECT_EQ(PbSplits::All().size(), PbSplits::kMaxMaps);
  EXPECT_TRUE(PbSplits::For("m0").empty()) << "the map improved longest ago went";
  EXPECT_EQ(PbSplits::For("m1"), (std::vector<int>{1, 101}));
}

}  // namespace
