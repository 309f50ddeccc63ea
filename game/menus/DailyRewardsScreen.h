#pragma once
// The daily-reward window of the main menu: today's date from the date service, the
// seven-day calendar, claims, and the window that opens by itself once per start
// (and again after a save-data restore).
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Instance.h"
#include "engine/core/Routine.h"
#include "engine/ui/Widgets.h"
#include "game/economy/DailyRewards.h"

namespace game {

class MainMenuScript;

// One day's card.
class DailyRewardsItem : public engine::Component {
 public:
  int dayId = 0;
  engine::Ref<engine::GameObject> imgCoin, imgCase, imgBooster, imgItem, imgClaim, imgReceived, imgMissed, imgHighlight;
  engine::Ref<engine::ui::Image> itemPicture;
  engine::Ref<engine::ui::Text> txtCoin, txtCase, txtItem, txtBooster, txtDate;
  void On_ClaimReward();
};

class DailyRewardsManager : public engine::Component, public engine::Instance<DailyRewardsManager> {
 public:
  static inline bool openPop = true;          // open by itself: at program start and after a restore
  static inline bool saveDataLoaded = false;  // a save-data answer has been handled
  // Where today's date comes from (tests); empty: an HTTP GET of the date URL. The
  // answer is the body, or nullopt on a network or HTTP error.
  static inline std::function<void(std::function<void(std::optional<std::string>)>)> dateSource;

  engine::Ref<engine::GameObject> window, closingPanel;
  std::vector<engine::Ref<DailyRewardsItem>> items;
  engine::Ref<engine::ui::Text> txtStatus;
  std::vector<int> knifePool;
  std::optional<CalendarDate> DateTimeNow;  // the served date
  std::optional<DailyCalendar> calendar;

  void Awake() override;
  void Start() override;
  void OnDestroy() override { ClearInstance(this); }

  engine::Routine GetDateRequest();
  void LoadDailyRewards();
  bool DateStatus() const;  // some day of the calendar is today
  void CreateUi();
  void ResetUi();
  void ClaimReward(int dayId);
  engine::Routine ShowDailyRewardCanvas();
  void Open();

  // Installs the save-data hooks (the window's two flags).
  static void InstallHooks();
  // Builds the window and its button into the menu's canvas.
  static DailyRewardsManager* Build(MainMenuScript& menu, engine::Transform* canvas);
};

}  // namespace game
