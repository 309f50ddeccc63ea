// The "mainmenu" scene: top bar (avatar, nickname, rank, coins), the navigation
// column, the home panel with one card per map list, the map lists with their
// tiles, the pop-up panels, the info box and the info line.
#include <filesystem>
#include <memory>

#include "engine/audio/Audio.h"
#include "game/ui/Lang.h"
#include "engine/core/Scene.h"
#include "engine/platform/Application.h"
#include "engine/render/Components.h"
#include "engine/resources/Resources.h"
#include "game/config/UpdateControlManager.h"
#include "game/core/TimeTexts.h"
#include "game/level/MapSceneList.h"
#include "game/menus/MainMenuScript.h"
#include "game/menus/MenuBuild.h"
#include "game/menus/ConnectionCheck.h"
#include "game/menus/DailyRewardsScreen.h"
#include "game/menus/QuestsScreen.h"
#include "game/menus/Settings.h"
#include "game/menus/MenuScenes.h"
#include "game/menus/MenuWidgets.h"
#include "game/menus/RaceButton.h"
#include "game/online/InfoServer.h"
#include "game/ui/Theme.h"
#if SKARV_MENUS_IDENTITY
#include "game/profile/IdentityScreens.h"
#endif

namespace game {

namespace ui = engine::ui;
namespace th = theme;
using engine::GameObject;
using engine::Transform;
using th::Vec2;
using th::Vec4;

namespace {

// The navigation column spans x 8 to 262, so 274 leaves a gap of 12. Both areas share the top at
// -96 and the height of 560.
constexpr Vec2 kMainPos{274, -96};  // the centre area, from the top left
constexpr Vec2 kMainSize{994, 560};
// ListPanel gives the grid 560 - 90 = 470 units of height. Two rows take 2 * 214 = 428, which
// leaves 42 for the gap between them.
constexpr Vec2 kTileSize{304, 214};  // two rows fit the list without scrolling

// Generated overviews, one per map scene: content/art/maps/<scene>.png.
std::string MapPicture(const MapScene& m) { return "art/maps/" + std::filesystem::path(m.sceneName).stem().string(); }

// A map tile: picture, name, best time, stars and the online badge; a click plays it.
void MapTile(Transform* parent, MainMenuScript* menu, const MapScene& m) {
  // Position and caption stay empty: the list's grid places the tile, and the labels below replace
  // the caption.
  auto* b = th::Button(parent, "tile-" + m.serverMapName, "", th::kTopLeft, Vec2(0), kTileSize,
                       th::ButtonKind::Secondary, nullptr);
  // The listener keeps a Ref and checks it, so a click after the menu is gone does nothing. The
  // map is captured by copy, so the tile does not depend on the list it was built from.
  engine::Ref<MainMenuScript> ref(menu);
  b->onClick.AddListener([ref, m] {
    if (auto* s = ref.get()) s->OnMapClicked(m);
  });
  b->colors.normal = th::kPanelRaised;
  b->colors.highlighted = Vec4(0.20f, 0.24f, 0.34f, 1);
  auto* t = b->transform();
  // The picture is 304 - 16 = 288 wide, which leaves 8 units on both sides to match the 8 above
  // it.
  th::Picture(t, "imgMap", MapPicture(m), th::kTop, Vec2(0, -8), Vec2(kTileSize.x - 16, 130));
  // The name ends at x 12 + 180 = 192. The leftmost star begins at 304 - 72 - 28 = 204, so
  // widening the name by more than 12 runs into the stars.
  auto* name = th::Label(t, "txtName", m.listingMapName, th::kBody, ui::TextAnchor::MiddleLeft, th::kBottomLeft,
                         Vec2(12, 40), Vec2(180, 30));
  name->bold = true;
  th::FitText(name);
  auto* stars = t->gameObject()->AddComponent<PnlMapStars>();
  stars->map = m;
  stars->txtBest = th::Label(t, "txtBest", "Best -", th::kSmall, ui::TextAnchor::MiddleLeft, th::kBottomLeft,
                             Vec2(12, 10), Vec2(180, 26), th::kTextDim);
  // The offsets are -72, -42 and -12, so star1 is the leftmost. PnlMapStars::Reload lights the
  // entries whose index is below the star count, so this order makes them fill from left to right.
  for (int k = 0; k < 3; ++k)
    stars->stars.emplace_back(th::Picture(t, "star" + std::to_string(k + 1), "art/ui/star_passive", th::kBottomRight,
                                          Vec2(-12 - (2 - k) * 30, 40), Vec2(28, 28)));
  // The online badge: shown by the online counters while players are in the map.
  auto* badge = GameObject::Create("pnlOnline", t);
  th::Place(badge, th::kTopRight, Vec2(-14, -14), Vec2(110, 28));
  auto* bimg = badge->AddComponent<ui::Image>();
  bimg->color = Vec4(0, 0, 0, 0.65f);
  bimg->cornerRadius = 12;
  // The badge lies over the tile's picture; as a raycast target it would take clicks meant for the
  // tile.
  bimg->raycastTarget = false;
  auto* btxt = th::Label(badge->transform(), "txtOnline", "", th::kSmall, ui::TextAnchor::MiddleCenter, th::kCenter,
                         Vec2(0), Vec2(104, 26), th::kGood);
  auto* online = badge->AddComponent<PnlOnlineSay>();
  online->mapScene = m;
  online->text = MirroredLabel(badge, btxt);
  badge->SetActive(false);
}

// Builds one list panel and fills it with the maps that MenuListOf assigns to that list. The panel
// is returned still active; MainMenuScript::MenuOpened hides it along with the other registered
// lists before it shows home.
GameObject* ListPanel(Transform* parent, MainMenuScript* menu, MenuList list) {
  const std::string title = std::string(MenuListTitle(list)) + " maps";
  auto* p = th::Panel(parent, std::string("pnl") + MenuListTitle(list), th::kTopLeft, kMainPos, kMainSize, title);
  engine::Ref<MainMenuScript> ref(menu);
  th::BackButton(p->transform(), [ref] {
    if (auto* s = ref.get()) s->ShowHome();
  });
  auto sl = th::MakeGridList(p->transform(), "maps", th::kTop, Vec2(0, -70), kMainSize - Vec2(2 * th::kPad, 90),
                             kTileSize, "No maps in this list yet");
  // Used without a null check: the list made by MakeGridList must carry a GridLayoutGroup on its
  // content object.
  auto* grid = sl.content->gameObject()->GetComponent<ui::GridLayoutGroup>();
  grid->spacing = Vec2(th::kGap * 1.5f);
  grid->columns = 3;
  int n = 0;
  // MenuListOf gives one list per map, so a map gets a tile in one panel only, and the panels need
  // no check for duplicates.
  for (const MapScene& m : MapSceneList::i()->scenes)
    if (MenuListOf(m) == list) {
      MapTile(sl.content, menu, m);
      ++n;
    }
  sl.SetEmpty(n == 0);
  // Arranged after the loop, when the tiles, the spacing and the column count are all set.
  grid->Arrange();
  return p;
}

// A home card: the list's title, how many maps and players, the first map's picture.
void ModeCard(Transform* parent, MainMenuScript* menu, MenuList list, Vec2 at) {
  const auto& maps = MapSceneList::i()->scenes;
  // Counts the maps of this list and remembers the first for the picture. The pointer leads into
  // MapSceneList's own storage and is used only while the card is being built, never kept by a
  // callback.
  int n = 0;
  const MapScene* first = nullptr;
  for (const MapScene& m : maps)
    if (MenuListOf(m) == list) {
      if (!first) first = &m;
      ++n;
    }
  engine::Ref<MainMenuScript> ref(menu);
  auto* b = th::Button(parent, std::string("btn") + MenuListTitle(list), "", th::kTopLeft, at, Vec2(304, 226),
                       th::ButtonKind::Secondary, [ref, list] {
                         if (auto* s = ref.get()) s->ShowList(list);
                       });
  b->colors.normal = th::kPanelRaised;
  b->colors.highlighted = Vec4(0.20f, 0.24f, 0.34f, 1);
  auto* t = b->transform();
  th::Picture(t, "imgMode", first ? MapPicture(*first) : "", th::kTop, Vec2(0, -8), Vec2(288, 138));
  auto* title = th::Label(t, "txtMode", MenuListTitle(list), th::kHeading, ui::TextAnchor::MiddleLeft,
                          th::kBottomLeft, Vec2(14, 38), Vec2(200, 40));
  title->bold = true;
  // The count is put into words here, in the language active at build time. Exactly 1 takes the
  // singular text; 0 and 5 give "0 maps" and "5 maps".
  th::SetText(th::Label(t, "txtCount", "", th::kSmall, ui::TextAnchor::MiddleLeft, th::kBottomLeft, Vec2(14, 10),
                        Vec2(120, 26), th::kTextDim),
              n == 1 ? lang::T("1 map") : lang::F("{0} maps", {std::to_string(n)}));
  auto* online = th::Label(t, "txtOnline", "", th::kSmall, ui::TextAnchor::MiddleRight, th::kBottomRight,
                           Vec2(-14, 10), Vec2(170, 26), th::kGood);
  auto* counter = t->gameObject()->AddComponent<ContentOnlineCounter>();
  TextMirror* mirror = nullptr;
  counter->text = MirroredLabel(t->gameObject(), online, nullptr, &mirror);
  // Searching backwards from position 0 makes this a prefix test. A text that starts with "0 " is
  // hidden, while one that starts with "10 " is shown, although it contains "0 " one character
  // later.
  mirror->visible = [](const std::string& s) { return !s.empty() && s.rfind("0 ", 0) != 0; };
  // The counter sums the tiles of this list.
  counter->content = menu->ListPanel(list) ? menu->ListPanel(list) : nullptr;
}

}  // namespace

// The width of 226 is the navigation column's 254 less its padding of 14 on both sides.
ui::Button* MenuButton(Transform* parent, const std::string& name, const std::string& caption, float y,
                       std::function<void()> click, th::ButtonKind kind) {
  return th::Button(parent, name, caption, th::kTop, Vec2(0, y), Vec2(226, 44), kind, std::move(click));
}

// Returns the backdrop, not the inner panel: showing or hiding the pop-up means switching the
// backdrop, while its content belongs under PanelOf(result). With an empty onClose there is no
// Close button, so the caller has to provide another way out.
GameObject* PopPanel(Transform* parent, const std::string& name, const std::string& title, Vec2 size,
                     std::function<void()> onClose) {
  auto* back = th::Backdrop(parent, name);
  // MenuPopGoster finds pop-ups by this tag and hides the others when it opens one. A panel that
  // must stay open through that needs another tag.
  back->tag = "menupop";
  auto* p = th::Panel(back->transform(), "panel", th::kCenter, Vec2(0), size, title);
  if (onClose) th::BackButton(p->transform(), std::move(onClose), "Close");
  // Pop-ups start hidden, and callers go on adding content to the inactive object.
  back->SetActive(false);
  return back;
}

// The camera's only setup is a solid dark clear colour, which shows wherever the canvas leaves the
// screen uncovered.
void ScreenBackground() {
  auto* cam = GameObject::Create("background")->AddComponent<engine::render::Camera>();
  cam->clearFlags = engine::render::ClearFlags::SolidColor;
  cam->backgroundColor = Vec4(0.04f, 0.05f, 0.09f, 1);
}

// Detaches t and attaches it to the same parent again, which makes it the last child and so puts
// it in front of its siblings. The parent is read first because detaching loses it. An object
// without a parent is left alone.
void ToFront(Transform* t) {
  Transform* p = t->parent();
  if (!p) return;
  t->SetParent(nullptr, false);
  t->SetParent(p, false);
}

// Looks among the direct children only, for the name that PopPanel gives its inner panel. Without
// such a child it returns the pop-up itself, so callers can use the result without a null check.
GameObject* PanelOf(GameObject* pop) {
  for (auto* c : pop->transform()->children())
    if (c->gameObject()->name == "panel") return c->gameObject();
  return pop;
}

// Creates the widgets and hands them to MainMenuScript through its fields. Texts such as the
// nickname, the coins and the statistics are placeholders here, and the script fills them in when
// it starts. The order matters in several places: the lists come before the home cards, the
// Options panel before the settings screen, and the pickers are moved to the front near the end.
void BuildMainMenu(engine::Scene&) {
  MenuScenes::LoadDontDestroys();
  auto* canvas = th::Canvas("MainMenuCanvas");
  auto* ct = canvas->transform();
  ScreenBackground();
  auto* menu = canvas->AddComponent<MainMenuScript>();
  engine::Ref<MainMenuScript> ref(menu);
  // Turns a MainMenuScript method into a click handler. The handler holds its own copy of the Ref,
  // so it outlives this function and does nothing once the menu is gone.
  auto act = [ref](void (MainMenuScript::*f)()) {
    return [ref, f] {
      if (auto* s = ref.get()) (s->*f)();
    };
  };

  // The position in this list is the number stored as the player's avatar, so reordering the
  // entries would change the pictures of existing players.
  for (int a = 0; a < 24; ++a) menu->avatarSprites.push_back("art/avatars/avatar_" + std::to_string(a));

  // The top bar (avatar, nickname, rank, flag, coins) with its pickers (brought to the front last).
#if SKARV_MENUS_IDENTITY
  auto* avatars = AvatarSelectCanvas::Build(ct);
  auto* flags = FlagsSelectCanvas::Build(ct);
  // The bar is given both pickers, so they have to be built before it. That leaves them behind it
  // and the panels that follow, until the loop near the end brings them forward.
  auto* bar = StaticCanvas::Build(ct, avatars, flags);
  menu->imgAvatar = bar->avatarImage;
  menu->imgRank = bar->rankImage;
  menu->txtNick = bar->nickText;
  menu->txtRank = bar->rankText;
  menu->txtCoin = bar->coinText;
#else
  // This simpler bar fills the same five menu fields as the identity bar, so MainMenuScript works
  // with either one.
  auto* top = th::Panel(ct, "topBar", th::kTop, Vec2(0, -6), Vec2(1260, 72));
  auto* tt = top->transform();
  menu->imgAvatar = th::Picture(tt, "imgAvatar", "art/avatars/avatar_0", th::kLeft, Vec2(10, 0), Vec2(60, 60));
  menu->txtNick = th::Label(tt, "txtNick", "", th::kHeading, ui::TextAnchor::MiddleLeft, th::kTopLeft, Vec2(82, -4),
                            Vec2(330, 38));
  menu->imgRank = th::Picture(tt, "imgRank", "art/ranks/rank_0", th::kLeft, Vec2(420, 0), Vec2(96, 56));
  menu->txtRank = th::Label(tt, "txtRank", "", th::kSmall, ui::TextAnchor::MiddleLeft, th::kBottomLeft, Vec2(82, 6),
                            Vec2(330, 24), th::kTextDim);
  menu->txtCoin = th::Label(tt, "txtCoin", "0", th::kHeading, ui::TextAnchor::MiddleRight, th::kRight, Vec2(-20, 0),
                            Vec2(260, 44), th::kGold);
#endif

  // Navigation column.
  auto* nav = th::Panel(ct, "nav", th::kTopLeft, Vec2(8, -96), Vec2(254, 560));
  auto* nt = nav->transform();
  {
    // Buttons stack from the top; hidden ones leave no gap.
    auto* layout = nav->AddComponent<ui::VerticalLayoutGroup>();
    layout->paddingTop = layout->paddingBottom = 14;
    layout->paddingLeft = layout->paddingRight = 14;
    layout->spacing = 6;
  }
  float y = -14;
  const float step = 50;
  MenuButton(nt, "btnPlay", "Play", y, act(&MainMenuScript::ShowHome), th::ButtonKind::Primary);
  // Moves y from -14 to -64. Both race buttons receive that same value, which does no harm because
  // the layout group stacks them.
  y -= step;
  {
    // Race buttons (shown when races are part of the game and the configuration enables them).
    auto* race = nav->AddComponent<RaceButton>();
    menu->raceButton = race;
    engine::Ref<RaceButton> rref(race);
    // The whole object is stored, not the button component, because RaceButtonsGuncelle switches
    // it on and off.
    menu->btnSurfRace = MenuButton(nt, "btnSurfRace", "Surf race", y, [rref] {
                          if (auto* r = rref.get()) r->On_Click_SurfRace();
                        })->gameObject();
    menu->btnSpeedrunRace = MenuButton(nt, "btnSpeedrunRace", "Speedrun race", y, [rref] {
                              if (auto* r = rref.get()) r->On_Click_SpeedrunRace();
                            })->gameObject();
    auto* lock = th::Label(nt, "txtRaceLocked", "Races open at Silver III", th::kSmall, ui::TextAnchor::MiddleCenter,
                           th::kTop, Vec2(0), Vec2(226, 24), th::kTextDim);
    // RaceButtonsGuncelle shows this line only while a race is enabled and the player's rank_id is
    // below 3.
    race->lockedUi = lock->gameObject();
    auto* loading = PopPanel(ct, "pnlRaceLoading", "Race", Vec2(620, 220), nullptr);
    // Without the "menupop" tag, opening another pop-up does not hide the race message. It has no
    // Close button either, so the player cannot dismiss it from here.
    loading->tag = "Untagged";
    race->raceLoadText = th::Label(PanelOf(loading)->transform(), "txtRaceLoad", "", th::kBody,
                                   ui::TextAnchor::MiddleCenter, th::kCenter, Vec2(0, -10), Vec2(580, 80));
    race->raceLoadText->wrap = true;
    race->raceLoadingCanvas = loading;
  }
  AddMenuExtras(*menu, nt, y);  // shop, wheel, cases and the booster widgets
  // Statistics, options and quit along the bottom edge.
  th::Button(ct, "btnStats", "Statistics", th::kBottomLeft, Vec2(10, 8), Vec2(140, 36), th::ButtonKind::Secondary,
             act(&MainMenuScript::On_StatsToggle));
  // pnlOptions is read when the button is clicked, not now: the panel is created further down, and
  // the field is still unset at this point.
  th::Button(ct, "btnOptions", "Options", th::kBottomLeft, Vec2(158, 8), Vec2(124, 36), th::ButtonKind::Secondary,
             [ref] {
               if (auto* s = ref.get()) s->MenuPopGoster(s->pnlOptions.get());
             });
  // Shown directly and not through MenuPopGoster, so a pop-up that is already open stays open
  // beneath the question.
  th::Button(ct, "btnQuit", "Quit", th::kBottomLeft, Vec2(290, 8), Vec2(100, 36), th::ButtonKind::Danger, [ref] {
    if (auto* s = ref.get())
      if (auto* q = s->pnlQuit.get()) q->SetActive(true);
  });

  // Home and map lists.
  menu->pnlSurf = ListPanel(ct, menu, MenuList::Surf);
  menu->pnlSpeedrun = ListPanel(ct, menu, MenuList::Speedrun);
  menu->pnlParkour = ListPanel(ct, menu, MenuList::Parkour);
  menu->pnlCasual = ListPanel(ct, menu, MenuList::Casual);
  menu->pnlDeathrun = ListPanel(ct, menu, MenuList::Deathrun);
  menu->pnlInfinite = ListPanel(ct, menu, MenuList::Infinite);
  // Home comes after the six lists because each card asks menu->ListPanel for the panel whose
  // tiles its online counter sums. Built earlier, the cards would get null there.
  auto* home = th::Panel(ct, "pnlMods", th::kTopLeft, kMainPos, kMainSize, "Choose a mode");
  {
    int k = 0;
    for (MenuList l : kMenuLists) {
      // Three cards to a row: k % 3 is the column and the integer division k / 3 the row. Card k =
      // 4 lands in column 1 of row 1, at x = kPad + 317 and y = -70 - 240 = -310.
      ModeCard(home->transform(), menu, l, Vec2(th::kPad + float(k % 3) * (304 + 13), -70 - float(k / 3) * (226 + 14)));
      ++k;
    }
  }
  menu->pnlMods = home;
  // Registers the lists with HideListedPanels. Home is left out on purpose of that list: ShowHome
  // and ShowList switch it themselves.
  for (MenuList l : kMenuLists) menu->PanellerGizlenecek.emplace_back(menu->ListPanel(l));

  // Players online (on the home panel), the info line, the version.
  auto* totalOnline = th::Label(home->transform(), "txtTotalOnline", "", th::kSmall, ui::TextAnchor::MiddleRight,
                                th::kTopRight, Vec2(-24, -24), Vec2(240, 26), th::kGood);
  auto* onlineSay = canvas->AddComponent<OnlineSayManager>();
  auto* totalHolder = GameObject::Create("onlineTotal", ct);
  TextMirror* totalMirror = nullptr;
  onlineSay->txtTotal = MirroredLabel(totalHolder, totalOnline, canvas, &totalMirror);
  totalMirror->followActive = true;
  totalMirror->visible = [](const std::string& s) { return !s.empty() && s.rfind("0 ", 0) != 0; };
  auto* info = canvas->AddComponent<MainMenuInfoText>();
  // Between the bottom-left buttons and the Status and version buttons.
  info->text = th::Label(ct, "txtInfoLine", "", th::kSmall, ui::TextAnchor::MiddleCenter, th::kBottom, Vec2(150, 14),
                         Vec2(560, 26), th::kTextDim);
  // Kept in English because MainMenuInfoText::Next passes the chosen line to lang::T. Rewording
  // one here changes the text that is looked up for translation.
  info->messages = {"Hold forward and turn in the air to gain speed.",
                    "Chain your jumps: landing and jumping at once keeps your speed.",
                    "On surf ramps, press into the slope and steer gently.",
                    "Three stars need a time below the map's best mark.",
                    "Play runs to earn booster cases and wheel bonuses.",
                    "Score platforms pay coins; spend them in the shop."};
  th::FitText(info->text.get());
  auto* ver = th::Button(ct, "btnVersion", "v" + engine::Application::Version(), th::kBottomRight, Vec2(-10, 8),
                         Vec2(110, 32), th::ButtonKind::Secondary, act(&MainMenuScript::On_Version));
  // The caption is kept because MainMenuScript::Start writes the version into it again.
  menu->txtVersion = th::Caption(ver);

  // Info box.
  auto* box = th::Panel(ct, "goInfo", th::kTop, Vec2(140, -100), Vec2(640, 60));
  menu->txtInfo = th::Label(box->transform(), "txtInfo", "", th::kBody, ui::TextAnchor::MiddleCenter, th::kCenter,
                            Vec2(0), Vec2(610, 50));
  menu->goInfo = box;
  // Stays hidden until InfoGoster has a message to show.
  box->SetActive(false);

  // Pop-ups.
  {
    auto* stats = PopPanel(ct, "pnlStats", "Statistics", Vec2(560, 400), act(&MainMenuScript::On_StatsClose));
    auto* pt = PanelOf(stats)->transform();
    // These are object names, and IstatistikleriYukle finds the labels by them; no pointer is
    // stored. A name changed here must change there too, or its figure stays at "0".
    const char* names[] = {"txtTotalScore", "txtGames", "txtPlayTime", "txtAvgScore", "txtScoreTime"};
    const char* labels[] = {"Total score", "Games", "Play time", "Average score", "Score per second"};
    // Rows are 52 apart, from -90 for k = 0 down to -298 for k = 4, inside the panel's height of
    // 400. A row's label and value use the same k, so they stay level.
    for (int k = 0; k < 5; ++k) {
      th::Label(pt, std::string("lbl") + names[k], labels[k], th::kBody, ui::TextAnchor::MiddleLeft, th::kTopLeft,
                Vec2(40, -90 - k * 52), Vec2(260, 40), th::kTextDim);
      th::Label(pt, names[k], "0", th::kBody, ui::TextAnchor::MiddleRight, th::kTopRight, Vec2(-40, -90 - k * 52),
                Vec2(200, 40))
          ->bold = true;
    }
    menu->pnlStats = stats;
  }
  {
    auto* opt = PopPanel(ct, "pnlOptions", "Options", Vec2(560, 420), [ref] {
      if (auto* s = ref.get())
        if (auto* p = s->pnlOptions.get()) p->SetActive(false);
    });
    auto* pt = PanelOf(opt)->transform();
    // Builds one switch row and returns the button's caption, where ApplyToggles later writes the
    // translated "On" or "Off" and its colour. The lambda captures by reference and is used only
    // within this block, while the click handler from act carries its own copies.
    auto row = [&](const char* name, const char* label, float at, void (MainMenuScript::*f)()) {
      th::Label(pt, std::string("lbl") + name, label, th::kBody, ui::TextAnchor::MiddleLeft, th::kTopLeft,
                Vec2(40, at), Vec2(260, 44), th::kText);
      auto* b = th::Button(pt, name, "On", th::kTopRight, Vec2(-40, at), Vec2(140, 44), th::ButtonKind::Secondary,
                           act(f));
      return th::Caption(b);
    };
    menu->txtMusic = row("btnMusic", "Music", -80, &MainMenuScript::On_Music);
    menu->txtFx = row("btnFx", "Effects", -134, &MainMenuScript::On_Fx);
    menu->txtHints = row("btnHints", "Hints in levels", -188, &MainMenuScript::On_Hints);
    th::Button(pt, "btnPrivacy", "Privacy policy", th::kBottomLeft, Vec2(40, 30), Vec2(220, 48),
               th::ButtonKind::Secondary, act(&MainMenuScript::On_Privacy));
    menu->pnlOptions = opt;
    // A separate pop-up on the canvas, not a child of Options. MenuPopGoster hides the other
    // tagged pop-ups when it opens this one, and a child would vanish together with its parent.
    auto* confirm = PopPanel(ct, "pnlResetConfirm", "Reset progress?", Vec2(560, 260), nullptr);
    engine::Ref<GameObject> confirmRef(confirm);
    th::Button(pt, "btnReset", "Reset progress", th::kBottomRight, Vec2(-40, 30), Vec2(220, 48),
               th::ButtonKind::Danger, [ref, confirmRef] {
                 if (auto* s = ref.get()) s->MenuPopGoster(confirmRef.get());
               });
    auto* cp = PanelOf(confirm)->transform();
    th::FitText(th::Label(cp, "txtReset", "Every coin, item, time and setting on this computer is deleted.", th::kBody,
                          ui::TextAnchor::MiddleCenter, th::kCenter, Vec2(0, 20), Vec2(500, 60), th::kTextDim));
    th::Button(cp, "btnResetNo", "Keep", th::kBottomLeft, Vec2(40, 24), Vec2(200, 48), th::ButtonKind::Secondary,
               [confirmRef] {
                 if (auto* c = confirmRef.get()) c->SetActive(false);
               });
    th::Button(cp, "btnResetYes", "Reset", th::kBottomRight, Vec2(-40, 24), Vec2(200, 48), th::ButtonKind::Danger,
               [ref, confirmRef] {
                 // The reset runs only from this button; "Keep" just hides the question. The panel
                 // is closed through its own Ref, so it closes even if the menu component is gone.
                 if (auto* s = ref.get()) s->On_Reset();
                 if (auto* c = confirmRef.get()) c->SetActive(false);
               });
  }
  {
    // No close handler is passed, so the panel offers no Close button beside "Stay" and "Quit".
    auto* quit = PopPanel(ct, "pnlQuit", "Quit Skarvane?", Vec2(520, 220), nullptr);
    auto* qp = PanelOf(quit)->transform();
    engine::Ref<GameObject> quitRef(quit);
    th::Button(qp, "btnQuitNo", "Stay", th::kBottomLeft, Vec2(40, 30), Vec2(200, 52), th::ButtonKind::Secondary,
               [quitRef] {
                 if (auto* q = quitRef.get()) q->SetActive(false);
               });
    th::Button(qp, "btnQuitYes", "Quit", th::kBottomRight, Vec2(-40, 30), Vec2(200, 52), th::ButtonKind::Danger,
               act(&MainMenuScript::On_Exit));
    quit->tag = "Untagged";  // the back key toggles it on its own
    menu->pnlQuit = quit;
  }
  {
    auto* done = PopPanel(ct, "pnlPurchaseComplete", "Purchase complete", Vec2(560, 240), nullptr);
    auto* dp = PanelOf(done)->transform();
    // Left empty here; ShowPurchaseComplete writes the text before it shows the panel.
    menu->txtPurchaseComplete = th::Label(dp, "txtPurchase", "", th::kBody, ui::TextAnchor::MiddleCenter, th::kCenter,
                                          Vec2(0, 16), Vec2(500, 60));
    engine::Ref<GameObject> doneRef(done);
    th::Button(dp, "btnPurchaseOk", "OK", th::kBottom, Vec2(0, 24), Vec2(200, 50), th::ButtonKind::Primary, [doneRef] {
      if (auto* d = doneRef.get()) d->SetActive(false);
    });
    menu->pnlPurchaseComplete = done;
    auto* poor = PopPanel(ct, "pnlNotEnoughCoins", "Not enough coins", Vec2(560, 240), nullptr);
    auto* pp = PanelOf(poor)->transform();
    th::FitText(th::Label(pp, "txtPoor", "Play runs and collect score platforms to earn more coins.", th::kBody,
                          ui::TextAnchor::MiddleCenter, th::kCenter, Vec2(0, 16), Vec2(500, 60), th::kTextDim));
    engine::Ref<GameObject> poorRef(poor);
    th::Button(pp, "btnPoorOk", "OK", th::kBottom, Vec2(0, 24), Vec2(200, 50), th::ButtonKind::Primary, [poorRef] {
      if (auto* d = poorRef.get()) d->SetActive(false);
    });
    // Keeps the "menupop" tag, like the purchase panel, so opening another pop-up through
    // MenuPopGoster hides it.
    menu->pnlNotEnoughCoins = poor;
  }
  AddMenuPanels(*menu, ct);  // shop and the return reward
  // Must follow the assignment of menu->pnlOptions above, since it works on that panel.
  AddSettingsScreen(*menu, ct);  // takes over the Options panel
#if SKARV_MENUS_SOCIAL
  AddSocialPanels(*menu, ct);  // friends, room code, referral code, account deletion
#endif
  DailyRewardsManager::Build(*menu, ct);  // the calendar and its button
  ConnectionCheck::Build(ct);             // the start-up status panel
  QuestManager::Build(*menu, ct);         // quests, daily and weekly events


#if SKARV_MENUS_IDENTITY
  // The pickers open over everything else.
  for (engine::GameObject* w : {avatars->window.get(), flags->window.get()})
    if (w) {
      // Climbs from the window to the ancestor directly under the canvas, because moving the
      // window alone would only reorder it within its own holder. If the canvas is not among its
      // ancestors, the climb ends at a root, which ToFront leaves alone.
      engine::Transform* t = w->transform();
      while (t->parent() && t->parent() != ct) t = t->parent();
      ToFront(t);
    }
#endif

  // The menu's music.
  auto* music = GameObject::Create("MenuMusic");
  auto* src = music->AddComponent<engine::audio::AudioSource>();
  src->clip = engine::audio::AudioClip::Load("sounds/menu_song");
  // The group ties the song to the Music switch: ApplyToggles mutes the whole group and does not
  // touch this source.
  src->group = engine::audio::AudioGroup::Music;
  src->loop = true;
  src->playOnAwake = true;
}

}  // namespace game
