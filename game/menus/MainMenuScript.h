#pragma once
// The main menu: map lists by mode, the home panel, statistics, rank, avatar,
// nickname, coins, the sound and hint toggles, reset, the info box and line, and
// the map choice that hands over to the level.
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/core/GameObject.h"
#include "engine/core/Instance.h"
#include "engine/ui/Widgets.h"
#include "game/core/MapScene.h"

namespace game {

// The menu's map lists; every catalogue entry belongs to exactly one.
enum class MenuList { Surf, Speedrun, Parkour, Casual, Deathrun, Infinite };
inline constexpr MenuList kMenuLists[] = {MenuList::Surf,   MenuList::Speedrun, MenuList::Parkour,
                                          MenuList::Casual, MenuList::Deathrun, MenuList::Infinite};
MenuList MenuListOf(const MapScene& m);
const char* MenuListTitle(MenuList l);  // "Surf", "Speedrun" …

// Stars for a best time against the map's thresholds (star3 < star2): none without a
// best (b <= 0), 3 below star3, 2 below star2, 1 above star2, none exactly at star2.
int StarsFor(float best, float star2, float star3);

// The stars and best time of one map tile, re-read each time it is shown.
class PnlMapStars : public engine::Component {
 public:
  MapScene map;
  std::vector<engine::Ref<engine::ui::Image>> stars;
  engine::Ref<engine::ui::Text> txtBest;
  int shown = 0;
  void OnEnable() override { Reload(); }
  void Reload();
};

// Shows one of its messages at random, at once and every 10 s.
class MainMenuInfoText : public engine::Component {
 public:
  engine::Ref<engine::ui::Text> text;
  std::vector<std::string> messages;
  void Start() override { InvokeRepeating(&MainMenuInfoText::Next, 0, 10); }
  void Next();
};

// In scenes that carry it, Escape loads the main menu at once.
class EscapeToMenu : public engine::Component {
 public:
  void Update() override;
};

class MainMenuScript : public engine::Component, public engine::Instance<MainMenuScript> {
 public:
  static constexpr float ButonAktifAlpha = 0.5f;
  static constexpr float ButonPasifAlpha = 0.25f;
  static constexpr int version = 110;

  // Panels.
  engine::Ref<engine::GameObject> pnlMods;  // the home panel
  engine::Ref<engine::GameObject> pnlCasual, pnlSurf, pnlParkour, pnlDeathrun, pnlInfinite, pnlSpeedrun;
  engine::Ref<engine::GameObject> pnlQuests, pnlStats, pnlSupport, pnlQuit, pnlPrivacy, pnlLoading;
  engine::Ref<engine::GameObject> pnlPurchaseComplete, pnlNotEnoughCoins, pnlOptions;
  engine::Ref<engine::ui::Text> txtPurchaseComplete;
  engine::Ref<engine::GameObject> goInfo;
  engine::Ref<engine::ui::Text> txtInfo;
  std::vector<engine::Ref<engine::GameObject>> PanellerGizlenecek;  // entries may be empty

  // Race buttons (speedrun, surf) and the case and wheel buttons.
  engine::Ref<engine::GameObject> btnSpeedrunRace, btnSurfRace;
  engine::Ref<class RaceButton> raceButton;
  std::vector<engine::Ref<engine::GameObject>> caseButtons;
  engine::Ref<engine::GameObject> btnWheel;

  // Identity and figures.
  engine::Ref<engine::ui::Image> imgAvatar, imgRank;
  std::vector<std::string> avatarSprites;  // picture resource names; index 0 is the empty avatar
  engine::Ref<engine::ui::Text> txtRank, txtNick, txtCoin, txtVersion;
  engine::Ref<engine::ui::Text> txtMusic, txtFx, txtHints;

  bool b_music = true, b_fx = true, b_hints = true;
  bool raceMode = false;
  bool mapClickedCheck = false;

  static inline engine::Event<> OnMenuOpened;
  // A panel to open when the menu next opens ("shop", a list name …), then cleared.
  static inline std::string openOnStart;

  void Awake() override;
  void Start() override;
  void OnEnable() override;
  void OnDestroy() override;
  void Update() override;

  void OnMapClicked(const MapScene& mapScene);
  void OnRaceModeClicked(const MapScene& mapScene);
  void loadKutuScene(const std::string& kind);
  void InfoGoster(const std::string& info, float seconds, bool hide);
  void InfoGizle();
  void LoadScene(const std::string& scene);
  void MenuPopGoster(engine::GameObject* panel);
  void ShowHome();
  void ShowList(MenuList list);
  engine::GameObject* ListPanel(MenuList list) const;

  // Buttons.
  void On_Exit();
  void On_Music();
  void On_Fx();
  void On_Hints();
  void On_StatsToggle();
  void On_StatsClose();
  void On_Reset();
  void On_Privacy();
  void On_Version();
  void On_Back();  // the back key's rule

  void IstatistikleriYukle();  // fills the statistics texts
  void coinGuncelle();
  void RaceButtonsGuncelle();
  void ShowPurchaseComplete(const std::string& text);
  void ShowNotEnoughCoins();

 private:
  void MenuOpened();
  void OpenDeveloperPanel();
  void OnlineRefresh();
  void ApplyToggles(bool storeHints);
  void HideListedPanels();
  engine::Routine LoadGame();
  engine::Subscription configSub_;
  bool storedHints_ = true;
};

}  // namespace game
