// The daily-reward window on the menu: the served date, not the device's, sets the
// calendar; the window opens by itself once per start and again after a restore.
#include <gtest/gtest.h>

#include "MenuFixture.h"
#include "game/menus/DailyRewardsScreen.h"
#include "game/profile/Prefs.h"
#include "game/profile/SaveData.h"
#include "game/social/NetworkMainMenu.h"

using namespace game;

class DailyScreenTest : public MainMenuTest {
 protected:
  void SetUp() override {
    MainMenuTest::SetUp();
    served = "04.12.2023";  // the device clock says otherwise
    // Answers inside the call itself and reads served at that moment, so a test can change served
    // before loading the menu.
    DailyRewardsManager::dateSource = [this](std::function<void(std::optional<std::string>)> done) {
      ++requests;
      done(served);
    };
    DailyRewardsManager::openPop = true;
    DailyRewardsManager::saveDataLoaded = false;
    NetworkMainMenu::gotSaveData = false;
  }
  void TearDown() override {
    // The source captures this, so it has to be cleared before the fixture object goes away.
    DailyRewardsManager::dateSource = {};
    DailyRewardsManager::openPop = true;
    DailyRewardsManager::saveDataLoaded = false;
    NetworkMainMenu::gotSaveData = false;
    MainMenuTest::TearDown();
  }
  void Menu() {
    engine::SceneManager::LoadScene("mainmenu");
    Frames(4);
  }
  std::optional<std::string> served;
  int requests = 0;
};

TEST_F(DailyScreenTest, WindowOpensOnceAfterTheSaveDataAndClaimsOnTheServedDate) {
  Menu();
  EXPECT_EQ(requests, 0) << "the date waits for the menu server's record";
  EXPECT_FALSE(Visible("pnlDailyRewards"));
  NetworkMainMenu::gotSaveData = true;
  Frames(3);
  EXPECT_EQ(requests, 1);
  EXPECT_FALSE(Visible("pnlDailyRewards")) << "the window waits for the handled answer";
  SaveData::Hooks::saveDataLoaded();
  Frames(3);
  ASSERT_TRUE(Visible("pnlDailyRewards"));
  auto c = DailyRewards::Stored();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->dailyArray[0].rewardDate, "04.12.2023");
  EXPECT_TRUE(Visible("btnClaim0"));
  EXPECT_FALSE(Visible("btnClaim1"));
  EXPECT_NE(SaveData::GetPrefJsonDict()["DailyRewards"].get<std::string>().find("04.12.2023"), std::string::npos)
      << "the record carries the calendar";
  // The balance is taken just before the click, so the difference is exactly the first day's
  // coinCount.
  const int coins = Prefs::coin();
  ASSERT_TRUE(Click("btnClaim0"));
  EXPECT_EQ(Prefs::coin(), coins + c->dailyArray[0].coinCount);
  EXPECT_FALSE(Visible("btnClaim0"));
  EXPECT_TRUE(Visible("txtDailyTaken"));
  EXPECT_EQ(MainMenuScript::i()->txtCoin->text, std::to_string(Prefs::coin()));

  // Back to the menu in the same run: no second pop-up …
  Menu();
  Frames(3);
  EXPECT_FALSE(Visible("pnlDailyRewards"));
  // … until a restore asks for it again.
  SaveData::Hooks::openDailyPop();
  Menu();
  Frames(3);
  EXPECT_TRUE(Visible("pnlDailyRewards"));
}

TEST_F(DailyScreenTest, NoServedDateShowsAndCreatesNothing) {
  // Two unusable answers: no date at all, and a date in year-month-day order instead of the
  // day.month.year form used above. Neither may leave a stored calendar behind.
  for (std::optional<std::string> answer : {std::optional<std::string>(), std::optional<std::string>("2023-12-04")}) {
    served = answer;
    NetworkMainMenu::gotSaveData = true;
    DailyRewardsManager::saveDataLoaded = true;
    Menu();
    Frames(3);
    EXPECT_FALSE(Visible("pnlDailyRewards"));
    EXPECT_FALSE(DailyRewards::Stored());
    EXPECT_FALSE(Visible("btnClaim0"));
  }
}
