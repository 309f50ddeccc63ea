#pragma once
// The main menu's quests and events panel (today's four quests, the daily event with
// its five maps and prize knife, the weekly box with its countdown), the server
// clock that guards daily-event wins, and the level's daily-event win counter.
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/core/Instance.h"
#include "engine/ui/Widgets.h"
#include "game/economy/Quests.h"

namespace game {

class MainMenuScript;

// The process's server-clock check, fed by the room and menu clients' server-time packets.
struct ServerTimeChecker {
  static ServerClockCheck& check();
  static void Track();  // (re)subscribes to both clients' events
  static double LocalNow();
};

DailyEventConfig DailyEventConfigFromContent();
WeeklyEventConfig WeeklyEventConfigFromContent();
// Today's quests, shared by the menu and the level (rewards are paid by whichever refreshes first).
QuestList& Quests();

class QuestManager : public engine::Component, public engine::Instance<QuestManager> {
 public:
  struct Row {
    engine::Ref<engine::ui::Text> name, status;
    engine::Ref<engine::ui::Slider> bar;
    engine::Ref<engine::GameObject> done;
  };
  std::vector<Row> rows;
  engine::Ref<engine::ui::Text> txtMission, txtTimer, txtWeekly, txtWeeklyTimer, txtOffline;
  engine::Ref<engine::ui::Slider> sldDaily, sldWeekly;
  engine::Ref<engine::ui::Button> btnPlayEvent;
  DailyEventConfig daily;
  WeeklyEventConfig weekly;
  bool tapped = false;

  void Awake() override { SetInstance(this); }
  void OnDestroy() override { ClearInstance(this); }
  void Start() override;
  void UpdateUI();
  void On_DailyEventPanelClicked();

  static QuestManager* Build(MainMenuScript& menu, engine::Transform* canvas);
};

// The window a level shows when the day's fifth daily-event win gives the prize
// knife: its picture and name, an Equip button that makes it the equipped knife
// (the inventory position key stays as it was), and Close.
class DailyDropCanvas : public engine::Component {
 public:
  engine::Ref<engine::GameObject> window;
  engine::Ref<engine::ui::Image> itemPicture;
  engine::Ref<engine::ui::Text> itemText;
  DailyEventConfig config;
  int knifeId = -1;  // the prize shown

  void ReloadImages();  // today's prize
  void Show();
  void Hide();
  void On_EquipClicked();

  static DailyDropCanvas* Build(const DailyEventConfig& config);
};

// In a level: counts a completed daily-event map.
class DailyEventManager : public engine::Component {
 public:
  DailyEventConfig config;
  engine::Ref<DailyDropCanvas> dailyDrop;
  void Start() override;
  void OnDestroy() override { sub_ = {}; }

 private:
  engine::Subscription sub_;
};

// Installs the quest refresh of the run manager and the level's win counter.
void EnableQuestsAndEvents();

}  // namespace game
