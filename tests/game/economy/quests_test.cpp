// Daily and weekly events and the daily quests over a few UTC days.
#include <gtest/gtest.h>

#include "../support/PrefFixture.h"
#include "Catalogue.h"
#include "game/economy/Quests.h"
#include "game/profile/Prefs.h"

using namespace game;

namespace {
// Checks the event clock, the wins of the daily event and the daily quests against fixed times, so
// no result depends on when the tests run. The pure clock and draw functions are tested with plain
// tables. The event and quest tests use a fixture, because wins, coins and inventory live in the
// preferences and item lookups go through a shared catalogue. Progress is written first under a
// given day and then read back by a reload or a counter, so the day passed in decides which record
// is seen.
constexpr int64_t kDay = 86400;
MapScene Map(const std::string& name) {
  MapScene m;
  m.serverMapName = name;
  return m;
}
}  // namespace

TEST(EventClock, DayWeekAndCountdowns) {
  struct {
    int64_t t;
    int day, week;
    const char* daily;
    const char* weekly;
  } cases[] = {
      {kEventEpoch, 0, 0, "24:00:00", "07:00:00:00"},                     // Monday 00:00
      {kEventEpoch + 1, 0, 0, "23:59:59", "06:23:59:59"},                 // Monday 00:00:01
      {kEventEpoch + 6 * kDay + kDay / 2, 6, 0, "12:00:00", "00:12:00:00"},  // Sunday 12:00
      {kEventEpoch + 7 * kDay + 3600, 7, 1, "23:00:00", "06:23:00:00"},   // next Monday 01:00
  };
  // Both countdowns run to the next boundary. Half a day into day 6, 12 hours are left of the day
  // and of the week too, since day 7 opens week 1.
  for (auto c : cases) {
    EXPECT_EQ(events::GetDayNo(c.t), c.day) << c.t;
    EXPECT_EQ(events::GetWeekNumber(c.t), c.week) << c.t;
    EXPECT_EQ(events::DailyRemaining(c.t), c.daily) << c.t;
    EXPECT_EQ(events::WeeklyRemaining(c.t), c.weekly) << c.t;
  }
  // The day comes first, then month and year: three days after the epoch is 7 December 2023.
  EXPECT_EQ(events::QuestDayText(kEventEpoch + 3 * kDay), "07122023");
}

TEST(EventClock, SeededChoicesAreFixedPerDayAndServerClockGuardsWins) {
  DailyEventConfig cfg;
  cfg.itemIds = {1, 2, 3, 4, 5, 6, 7, 8};
  for (int k = 0; k < 12; ++k) cfg.maps.push_back(Map("Surf-" + std::to_string(k)));
  const auto a = cfg.GetDailyMaps(40), b = cfg.GetDailyMaps(40);
  ASSERT_EQ(a.size(), 5u);
  for (size_t k = 0; k < 5; ++k) EXPECT_EQ(a[k].serverMapName, b[k].serverMapName);
  EXPECT_EQ(cfg.GetItem(40), cfg.GetItem(40));
  bool differs = false;
  // Two days may draw the same item out of eight, so one difference among the 19 later days is
  // enough.
  for (int d = 41; d < 60; ++d) differs |= cfg.GetItem(d) != cfg.GetItem(40);
  EXPECT_TRUE(differs) << "the prize changes from day to day";
  // The draws are fixed forever: a device of any library draws these.
  events::SeededDraw r(7);
  EXPECT_EQ(r.Index(1000), events::SeededDraw(7).Index(1000));
  EXPECT_EQ(DailyEventConfig::FirstCharToUpper("coral reef"), "Coral reef");

  struct {
    double server, device, at, lastPacket;
    bool shown, counts;
  } clock[] = {
      {1000, 1000 + 20 * 60, 2, 0, false, false},  // fresh and 20 minutes apart: hidden
      {1000, 1000 + 20 * 60, 7, 0, true, false},   // silent for 7 s: shown, offline
      {1000, 1000 + 14 * 60, 1, 0, true, true},    // within 15 minutes
      {1000, 1000 - 15 * 60, 1, 0, false, false},  // exactly 15 minutes is a disagreement
  };
  // The gap is taken without its sign and must stay below 900 seconds, so -900 already fails.
  // Silence is judged apart from it: the first two rows have the same 1200 second gap, and only
  // the 7 seconds without a packet bring the panel up, still without counting wins.
  for (auto c : clock) {
    ServerClockCheck s;
    s.OnServerTimePacket(c.server, c.device, c.lastPacket);
    s.NetCheck(c.at);
    EXPECT_EQ(s.PanelShown(), c.shown) << c.device - c.server << " at " << c.at;
    EXPECT_EQ(s.WinsCount(), c.counts) << c.device - c.server << " at " << c.at;
  }
}

// Puts a small catalogue in place after the preferences are ready and takes it away before they
// are torn down. The catalogue pointer is shared by the whole process, so a leftover would reach
// later tests.
class QuestsTest : public PrefTest {
 protected:
  void SetUp() override {
    PrefTest::SetUp();
    InventoryHelpers::SetItemBilgi(std::make_shared<ItemBilgi>(SmallCatalogue()));
  }
  void TearDown() override {
    InventoryHelpers::SetItemBilgi(nullptr);
    PrefTest::TearDown();
  }
};

TEST_F(QuestsTest, DailyWinsCountOnTodaysMapsWithAgreeingClocksAndTheFifthGivesTheKnifeOnce) {
  DailyEventConfig cfg;
  cfg.itemIds = {3, 5, 7};
  for (int k = 0; k < 8; ++k) cfg.maps.push_back(Map("Speedrun-" + std::to_string(k)));
  const int day = 100;
  const MapScene today = cfg.GetDailyMaps(day)[0];
  MapScene other = Map("Surf-Elsewhere");
  ServerClockCheck good;
  good.OnServerTimePacket(5000, 5010, 0);
  ServerClockCheck skewed;
  // 16 minutes is 960 seconds, past the 900 second limit, whereas the good clock is only 10
  // seconds apart.
  skewed.OnServerTimePacket(5000, 5000 + 16 * 60, 0);
  // A copy of the agreeing clock, so the six seconds of silence are the sole reason for its
  // refusal.
  ServerClockCheck silent = good;
  silent.NetCheck(6);

  EXPECT_FALSE(DailyEvent::On_LevelCompleted(other, day, good, cfg));
  EXPECT_FALSE(DailyEvent::On_LevelCompleted(today, day, skewed, cfg));
  EXPECT_FALSE(DailyEvent::On_LevelCompleted(today, day, silent, cfg));
  EXPECT_EQ(DailyEvent::currentWin(day), 0);
  // Counts copies, since the inventory may hold the same id more than once, and yields 0 when
  // there is no inventory. The test compares with the count taken before the wins.
  auto knives = [&] {
    int n = 0;
    const auto inv = InventoryHelpers::inventory_idler();
    if (inv)
      for (int id : *inv) n += id == cfg.GetItem(day);
    return n;
  };
  const int before = knives();
  bool prize = false;
  for (int k = 1; k <= 6; ++k) {
    // The same flag is passed each time, so the call has to write false as well: after the fifth
    // win sets it, the sixth must clear it again.
    EXPECT_TRUE(DailyEvent::On_LevelCompleted(today, day, good, cfg, &prize));
    EXPECT_EQ(prize, k == 5) << k;
  }
  EXPECT_EQ(DailyEvent::currentWin(day), 6);
  EXPECT_TRUE(DailyEvent::isCompleted(day));
  EXPECT_EQ(knives(), before + 1);
  EXPECT_EQ(DailyEvent::currentWin(day + 1), 0) << "a new day counts from nothing";
  // The menu clears the wins of the 29 days before.
  DailyEvent::ClearOldDailyEventPrefs(day + 29);
  EXPECT_EQ(DailyEvent::currentWin(day), 0);
}

// Progress is stored apart from the list, and ReloadQuestData brings it in, pays what is due and
// returns the coins paid. Here 800 + 400 makes 1200, which is shown as 1000 and pays 250 once.
TEST_F(QuestsTest, QuestPaysOnceADayAndStartsAgainAtMidnight) {
  const int64_t t = kEventEpoch + 10 * kDay + 3600;
  QuestList list;
  QuestData q;
  q.questType = QuestType::DailyScore;
  q.max = 1000;
  q.reward_coin = 250;
  list.quests = {q};
  Prefs::Setcoin(0);
  AddQuestProgress(QuestType::DailyScore, 800, t);
  EXPECT_EQ(list.ReloadQuestData(t), 0);
  EXPECT_EQ(list.quests[0].curr, 800);
  EXPECT_EQ(list.quests[0].prev, 800) << "first display: nothing newly gained";
  AddQuestProgress(QuestType::DailyScore, 400, t);
  EXPECT_EQ(list.ReloadQuestData(t), 250);
  EXPECT_EQ(list.quests[0].curr, 1000) << "shows 1000 / 1000";
  EXPECT_EQ(list.quests[0].prev, 800);
  EXPECT_TRUE(list.quests[0].completeShown);
  EXPECT_EQ(Prefs::coin(), 250);
  // The stored total is far over the goal by now, so only the record of the earlier payment keeps
  // this reload at 0.
  AddQuestProgress(QuestType::DailyScore, 900, t + 60);
  EXPECT_EQ(list.ReloadQuestData(t + 60), 0);
  EXPECT_EQ(Prefs::coin(), 250);
  // The next UTC day reads other keys: from zero again, and it may pay again.
  const int64_t next = kEventEpoch + 11 * kDay;
  EXPECT_EQ(list.ReloadQuestData(next), 0);
  EXPECT_EQ(list.quests[0].curr, 0);
  AddQuestProgress(QuestType::DailyScore, 1000, next);
  // Exactly 1000 is enough: the goal has to be reached, not passed.
  EXPECT_EQ(list.ReloadQuestData(next), 250);
}
