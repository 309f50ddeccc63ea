// The daily-reward calendar over a run of served dates.
#include <gtest/gtest.h>

#include "../support/PrefFixture.h"
#include "Catalogue.h"
#include "engine/platform/PrefStore.h"
#include "game/economy/DailyRewards.h"
#include "game/profile/Prefs.h"

using namespace game;

namespace {
// Dereferences the parse result unchecked, so it takes only dates known to be valid; text that may
// fail goes through CalendarDate::Parse.
CalendarDate D(const char* t) { return *CalendarDate::Parse(t); }
}  // namespace

// Gives each test empty-handed DailyRewards code the small catalogue to arrange and price items
// with. The catalogue is shared state outside the fixture, so TearDown clears it again.
class DailyTest : public PrefTest {
 protected:
  void SetUp() override {
    PrefTest::SetUp();
    InventoryHelpers::SetItemBilgi(std::make_shared<ItemBilgi>(SmallCatalogue()));
  }
  void TearDown() override {
    InventoryHelpers::SetItemBilgi(nullptr);
    PrefTest::TearDown();
  }
  // Stands for opening the game on a served date, with 3, 5 and 7 as the knives the seventh day
  // may give. gtest builds a new fixture for each test, so each starts again from seed 42.
  DailyCalendar Visit(const char* date) { return DailyRewards::Load(D(date), {3, 5, 7}, rng); }
  engine::Rng rng{42};
};

// The text must have two-digit day and month, dots and nothing around them, and must name a real
// day: 29.02.2024 passes because 2024 is a leap year, 29.02.2023 does not.
TEST(CalendarDate, ReadsOnlyExactDates) {
  struct {
    const char* text;
    bool ok;
  } cases[] = {{"04.12.2023", true}, {"29.02.2024", true}, {"29.02.2023", false}, {"4.12.2023", false},
               {"04-12-2023", false}, {"04.13.2023", false}, {"00.12.2023", false}, {"04.12.2023\n", false},
               {" 4.12.2023", false}, {"", false}};
  for (auto c : cases) EXPECT_EQ(CalendarDate::Parse(c.text).has_value(), c.ok) << c.text;
  EXPECT_EQ(D("28.02.2024").AddDays(1).Text(), "29.02.2024");
  EXPECT_EQ(D("31.12.2023").AddDays(1).Text(), "01.01.2024");
  // Day numbers count from 1 January 1970.
  EXPECT_EQ(D("01.01.1970").DayNumber(), 0);
}

TEST_F(DailyTest, CalendarOverAWeekOfServedDates) {
  // First visit: seven days from today, none taken, today claimable.
  DailyCalendar c = Visit("04.12.2023");
  EXPECT_EQ(c.dailyArray[0].rewardDate, "04.12.2023");
  EXPECT_EQ(c.dailyArray[6].rewardDate, "10.12.2023");
  // lo is inclusive and hi exclusive, so the first day may pay 400 to 698 coins.
  struct Row {
    int lo, hi, cases, boosters;
  } rows[] = {{400, 699, 1, 0},   {1000, 1199, 2, 0}, {1500, 1699, 3, 0}, {2000, 2199, 4, 0},
              {1000, 1299, 5, 0}, {1500, 1799, 0, 1}, {2000, 2199, 0, 2}};
  for (int k = 0; k < 7; ++k) {
    const auto& d = c.dailyArray[size_t(k)];
    EXPECT_FALSE(d.received);
    EXPECT_GE(d.coinCount, rows[k].lo);
    EXPECT_LT(d.coinCount, rows[k].hi);
    EXPECT_EQ(d.caseCount, rows[k].cases);
    EXPECT_EQ(d.boosterCount, rows[k].boosters);
    EXPECT_EQ(d.itemActive, k == 6);
  }
  EXPECT_TRUE(c.dailyArray[6].itemId == 3 || c.dailyArray[6].itemId == 5 || c.dailyArray[6].itemId == 7);
  EXPECT_EQ(c.StateOf(0, D("04.12.2023")), DailyDayState::Claimable);
  // Checks the stored text itself: the key order is fixed and counts are written as quoted
  // strings.
  EXPECT_NE(CachedPrefs::Store().GetString("DailyRewards").find(
                R"({"dailyArray":[{"rewardDate":"04.12.2023","coinCount":")"),
            std::string::npos);

  // Claiming today pays once; the second claim changes nothing.
  Prefs::Setcoin(10);
  EXPECT_TRUE(DailyRewards::Claim(0, D("04.12.2023")));
  // c still holds the amounts from before the claim, so this also shows that the stored calendar
  // pays what the visit displayed.
  EXPECT_EQ(Prefs::coin(), 10 + c.dailyArray[0].coinCount);
  EXPECT_EQ(Prefs::ExtraCase(), 1);
  EXPECT_EQ(*Prefs::DailyRewardLastClaimDate(), "04.12.2023");
  EXPECT_FALSE(DailyRewards::Claim(0, D("04.12.2023")));
  EXPECT_EQ(Prefs::coin(), 10 + c.dailyArray[0].coinCount);
  EXPECT_FALSE(DailyRewards::Claim(1, D("04.12.2023"))) << "tomorrow's day waits for its date";

  // Back on the 7th: the 5th and 6th are missed for good, the 7th is open.
  c = Visit("07.12.2023");
  // The calendar covers the 4th to the 10th, so a visit on the 7th finds it still running and
  // keeps it.
  EXPECT_EQ(c.dailyArray[0].rewardDate, "04.12.2023") << "the same calendar";
  const CalendarDate d7 = D("07.12.2023");
  EXPECT_EQ(c.StateOf(0, d7), DailyDayState::Received);
  EXPECT_EQ(c.StateOf(1, d7), DailyDayState::Missed);
  EXPECT_EQ(c.StateOf(2, d7), DailyDayState::Missed);
  EXPECT_EQ(c.StateOf(3, d7), DailyDayState::Claimable);
  EXPECT_EQ(c.StateOf(4, d7), DailyDayState::Coming);
  EXPECT_FALSE(DailyRewards::Claim(1, d7));
  EXPECT_FALSE(DailyRewards::Claim(2, d7));
  EXPECT_TRUE(DailyRewards::Claim(3, d7));

  // The last day gives the knife and the boosters.
  c = Visit("10.12.2023");
  const int knife = c.dailyArray[6].itemId;
  EXPECT_TRUE(DailyRewards::Claim(6, D("10.12.2023")));
  // Both boosters come from the last day, since the claimed days 0 and 3 carry none.
  EXPECT_EQ(Prefs::BoostCaseCount(), 2);
  auto inv = InventoryHelpers::inventory_idler();
  ASSERT_TRUE(inv);
  EXPECT_NE(std::find(inv->begin(), inv->end(), knife), inv->end());

  // The 11th is past the calendar: a new one starts that day.
  c = Visit("11.12.2023");
  EXPECT_EQ(c.dailyArray[0].rewardDate, "11.12.2023");
  EXPECT_EQ(c.dailyArray[6].rewardDate, "17.12.2023");
  for (const auto& d : c.dailyArray) EXPECT_FALSE(d.received);
}

TEST_F(DailyTest, StoredCalendarThatDoesNotReadIsReplacedAndRoundTrips) {
  DailyCalendar c = Visit("04.12.2023");
  auto back = DailyCalendar::FromJson(c.ToJson());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->ToJson(), c.ToJson());
  // In turn: no JSON at all, no days, seven days that are not objects, and one day where seven are
  // needed.
  for (const char* bad : {"not json", R"({"dailyArray":[]})", R"({"dailyArray":[1,2,3,4,5,6,7]})",
                          R"({"dailyArray":[{"rewardDate":"04.12.2023","coinCount":100}]})"}) {
    CachedPrefs::Store().SetString("DailyRewards", bad);
    EXPECT_FALSE(DailyRewards::Stored()) << bad;
    // Loading over unreadable text starts a new calendar on the visiting date and saves it, so
    // Stored succeeds afterwards.
    c = Visit("05.12.2023");
    EXPECT_EQ(c.dailyArray[0].rewardDate, "05.12.2023") << bad;
    EXPECT_TRUE(DailyRewards::Stored()) << bad;
  }
  // A count that is not a plain number is refused rather than misread.
  std::string text = c.ToJson();
  // The first match is day one of the calendar, which gives one case. The pattern is 15 characters
  // long, and replace would throw if find had found nothing.
  text.replace(text.find("\"caseCount\":\"1\""), 15, "\"caseCount\":\"-1\"");
  EXPECT_FALSE(DailyCalendar::FromJson(text));
}
