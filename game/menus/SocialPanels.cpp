// The main menu's social panels (friends, room code keypad, referral code, account
// deletion) and their buttons on the top bar; the screens are game/social/ui's.
#if SKARV_MENUS_SOCIAL
#include <cmath>
#include <cstdlib>

#include "engine/platform/Settings.h"
#include "game/ui/Lang.h"
#include "game/core/GameState.h"
#include "game/menus/LoadingManager.h"
#include "game/menus/MainMenuScript.h"
#include "game/menus/MenuBuild.h"
#include "game/menus/SettingsScreens.h"
#include "game/social/DeleteData.h"
#if SKARV_MENUS_IDENTITY
#include "game/profile/IdentityScreens.h"
#endif
#include "game/social/ui/MenuSocial.h"

namespace game {

namespace th = theme;
namespace ui = engine::ui;
using engine::GameObject;
using engine::Transform;
using engine::Vec2;

namespace {

// Opens one social panel at start when the developer switch "dev.menuPanel" names it.
// "dev.menuPanelAfter" seconds later (default 0), over whatever window opened first.
class SocialPanelSwitch : public engine::Component {
 public:
  // Filled by AddSocialPanels after this component is added and looked up when Open runs. The keys
  // are the names the setting can hold: "friends", "joinroom", "referral" and, with the identity
  // screens built in, "pin".
  std::map<std::string, engine::Ref<GameObject>> panels;
  // Text that is no number reads as 0, and a delay outside 0 to 600 seconds, infinite or NaN also
  // falls back to 0. So "2.5" waits 2.5 s, while "-3" and "900" open without a delay.
  void Start() override {
    const std::string after = engine::Settings::GetString("dev.menuPanelAfter");
    char* end = nullptr;
    const float seconds = after.empty() ? 0.0f : std::strtof(after.c_str(), &end);
    Invoke(&SocialPanelSwitch::Open, std::isfinite(seconds) && seconds > 0 && seconds < 600 ? seconds : 0.0f);
  }
  void Open() {
    const std::string p = engine::Settings::GetString("dev.menuPanel");
    // An unset switch or an unknown name finds no entry and leaves the menu as it is; a panel
    // destroyed during the delay is skipped too.
    auto it = panels.find(p);
    if (it == panels.end() || !it->second) return;
    // A panel tagged "menupop" has to go through the menu's own MenuPopGoster. Other panels, or a
    // start without a menu instance, are just activated.
    if (auto* m = MainMenuScript::i(); m && it->second->tag == "menupop")
      m->MenuPopGoster(it->second.get());
    else
      it->second->SetActive(true);
  }
};

}  // namespace

void AddSocialPanels(MainMenuScript& menu, Transform* canvas) {
  // The hook captures nothing and reads the scene and server names when it is called, so it shows
  // the server chosen by then and can outlive this menu.
  JoinHooks::loadRoom = [](const MapScene& m) {
    LoadingManager::ShowAndLoad(GameState::GameSceneName,
                                lang::F("Connecting to {0} {1}", {GameState::ServerName, m.serverMapName}));
  };
  auto* sw = canvas->gameObject()->AddComponent<SocialPanelSwitch>();

  // Friends.
  auto* friendsPop = PopPanel(canvas, "pnlFriends", "Friends", Vec2(700, 560), nullptr);
  // The button callbacks hold a Ref, not the raw pointer, so a click after the panel is gone does
  // nothing. The other panels below follow the same pattern.
  engine::Ref<GameObject> fref(friendsPop);
  th::BackButton(PanelOf(friendsPop)->transform(), [fref] {
    if (auto* g = fref.get()) g->SetActive(false);
  }, "Close");
  FriendsUI::Build(PanelOf(friendsPop)->transform());
  sw->panels["friends"] = friendsPop;

  // Room code keypad.
  auto* joinPop = PopPanel(canvas, "pnlJoinRoom", "Join a room", Vec2(600, 470), nullptr);
  engine::Ref<GameObject> jref(joinPop);
  auto* joinPanel = PanelOf(joinPop);
  auto* invite = joinPanel->AddComponent<InviteUI>();
  invite->inMenu = true;
  auto* keypad = JoinCanvas::Build(joinPanel->transform(), invite);
  engine::Ref<JoinCanvas> kref(keypad);
  // Closing also clears the entered room id, so a half-typed code is not there when the keypad
  // opens again.
  th::BackButton(joinPanel->transform(), [jref, kref] {
    if (auto* k = kref.get()) k->ClearRoomId();
    if (auto* g = jref.get()) g->SetActive(false);
  }, "Close");
  sw->panels["joinroom"] = joinPop;

  // Referral code.
  auto* refPop = PopPanel(canvas, "pnlReferral", "Invite friends", Vec2(640, 470), nullptr);
  engine::Ref<GameObject> rref(refPop);
  th::BackButton(PanelOf(refPop)->transform(), [rref] {
    if (auto* g = rref.get()) g->SetActive(false);
  }, "Close");
  RefCanvas::Build(PanelOf(refPop)->transform());
  sw->panels["referral"] = refPop;

  // Account deletion from the options: the PIN check opens its confirmation.
  auto* del = DeleteData::Build(canvas);
#if SKARV_MENUS_IDENTITY
  // The PIN panel is handed the confirmation panel and its buttons from DeleteData, so del must be
  // built first.
  auto* pin = PanelUserPin::Build(canvas, del->pnlConfirm.get());
  pin->confirmButtons = del->confirmButtons;
  pin->gameObject()->SetActive(false);
  engine::Ref<GameObject> pinRef(pin->gameObject());
  // Beside "Reset progress" on the settings' first page.
  Transform* page = nullptr;
  // page stays null when the menu has no options panel, no OptionsManager or no first page. The
  // delete button is then left out, but the PIN panel still exists and can be opened through the
  // developer switch.
  if (auto* opts = menu.pnlOptions.get())
    if (auto* om = opts->GetComponent<OptionsManager>(); om && !om->pages.empty() && om->pages[0])
      page = om->pages[0]->transform();
  if (page)
    th::Button(page, "btnDeleteAccount", "Delete account", th::kTopLeft, Vec2(520, -300), Vec2(220, 48),
               th::ButtonKind::Danger, [pinRef] {
                 if (auto* g = pinRef.get()) g->SetActive(true);
               });
  sw->panels["pin"] = pin->gameObject();
#endif

  // Buttons on the top bar, between the flag and the coins.
  Transform* bar = menu.txtCoin ? menu.txtCoin->transform()->parent() : canvas;
  // menu is captured by reference just while this function runs. The callback that is returned
  // holds its own Refs by value, since it is called long after the build has ended.
  auto open = [&menu](engine::Ref<GameObject> pop) {
    engine::Ref<MainMenuScript> m(&menu);
    return [m, pop] {
      if (auto* s = m.get()) s->MenuPopGoster(pop.get());
    };
  };
  // The first two buttons are 116 wide and placed 124 apart (636, then 760), which leaves a gap of
  // 8. Moving or widening one means shifting those after it.
  auto* btnFriends = th::Button(bar, "btnFriends", "Friends", th::kLeft, Vec2(636, 0), Vec2(116, 46),
                                th::ButtonKind::Primary, open(fref));
  th::Button(bar, "btnJoinRoom", "Room code", th::kLeft, Vec2(760, 0), Vec2(116, 46), th::ButtonKind::Secondary,
             open(jref));
  th::Button(bar, "btnReferral", "Invite", th::kLeft, Vec2(884, 0), Vec2(96, 46), th::ButtonKind::Secondary,
             open(rref));
  // Just the friends button is put under FriendsHideShow; room code and invite are not handed to
  // it.
  auto* hs = bar->gameObject()->AddComponent<FriendsHideShow>();
  hs->showFriends.emplace_back(btnFriends->gameObject());
}

}  // namespace game
#endif
