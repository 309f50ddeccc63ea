/*
 * Shows the quests, the daily event and the weekly event in the main menu, and awards the daily
 * prize in a level. QuestManager polls the stored progress once a second and fills its widgets,
 * while DailyEventManager listens for completed levels and opens DailyDropCanvas when a win earns
 * the prize. Both sides share one server clock check and build their event tables from the same
 * knives and maps, so they agree on the day's prize. EnableQuestsAndEvents has to run before a
 * level loads, because it creates the level's manager on scene load.
 */
#include "game/menus/QuestsScreen.h"
#include "game/ui/Lang.h"

#include <ctime>

#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/core/Scene.h"
#include "engine/core/Time.h"
#include "engine/input/Input.h"
#include "engine/platform/Settings.h"
#include "game/core/GameState.h"
#include "game/core/Pending.h"
#include "game/economy/InventoryHelpers.h"
#include "game/economy/ItemBilgi.h"
#include "game/level/GameManager.h"
#include "game/level/MapSceneList.h"
#include "game/menus/MainMenuScript.h"
#include "game/menus/MenuBuild.h"
#include "game/online/Network.h"
#include "game/social/NetworkMainMenu.h"
#include "game/ui/Theme.h"
#if SKARV_MENUS_ECONOMY
#include "game/presentation/Viewmodel.h"
#endif

namespace game {

namespace th = game::theme;
namespace ui = engine::ui;
using engine::GameObject;
using engine::Vec2;

// One check for the whole process, created on first use, so what the menu learned about the server
// time is still known in the level.
ServerClockCheck& ServerTimeChecker::check() {
  static ServerClockCheck c;
  return c;
}

// Seconds since startup. Track and the NetCheck calls must use this same time base, as the check
// is given both.
double ServerTimeChecker::LocalNow() { return double(engine::Time::realtimeSinceStartup); }

// Feeds server time from the menu connection and the room connection into the one check, together
// with the system clock and the local time of arrival. Both Start methods call this, assigning the
// same two static subscriptions.
void ServerTimeChecker::Track() {
  static engine::Subscription menu, room;
  auto on = [](double t) { check().OnServerTimePacket(t, double(std::time(nullptr)), LocalNow()); };
  menu = NetworkMainMenu::OnServerTimePacket.Subscribe(on);
  room = Network::OnServerTimePacket.Subscribe(on);
}

namespace {
// Ids are positions in the catalogue's base name list, with spinners left out. Without a catalogue
// the list is empty.
std::vector<int> PlainKnives() {
  std::vector<int> ids;
  if (const ItemBilgi* c = InventoryHelpers::itemBilgi())
    for (int id = 0; id < int(c->IsimlerBase.size()); ++id)
      if (!itemid::IsSpinner(id)) ids.push_back(id);
  return ids;
}
// Keeps copies of the surf, speedrun and parkour maps in list order; maps of other modes cannot
// become event maps.
std::vector<MapScene> RaceMaps() {
  std::vector<MapScene> maps;
  for (const auto& m : MapSceneList::i()->scenes)
    if (m.oyunMode == OyunMode::Surf || m.oyunMode == OyunMode::Speedrun || m.oyunMode == OyunMode::Parkour)
      maps.push_back(m);
  return maps;
}
// Joins the base name and the capitalised knife name with a space. A missing catalogue or an id
// out of range, such as -1, gives "a knife", so callers need no check of their own.
std::string KnifeText(int id) {
  const ItemBilgi* c = InventoryHelpers::itemBilgi();
  if (!c || id < 0 || id >= int(c->Isimler.size())) return "a knife";
  return c->IsimlerBase[size_t(id)] + " " + DailyEventConfig::FirstCharToUpper(c->Isimler[size_t(id)]);
}
}  // namespace

DailyEventConfig DailyEventConfigFromContent() { return {PlainKnives(), RaceMaps()}; }
WeeklyEventConfig WeeklyEventConfigFromContent() { return {PlainKnives(), RaceMaps()}; }

// The panel and the reload hook both work on this one list, so progress and payouts are not
// tracked twice.
QuestList& Quests() {
  static QuestList list{QuestList::Defaults()};
  return list;
}

// ---- the menu panel

void QuestManager::Start() {
  ServerTimeChecker::Track();
  daily = DailyEventConfigFromContent();
  weekly = WeeklyEventConfigFromContent();
  DailyEvent::ClearOldDailyEventPrefs(events::GetDayNo(events::Now()));
  InvokeRepeating(&QuestManager::UpdateUI, 0.01f, 1);
}

// Pays finished quests and redraws the whole panel from stored progress. The time is read once at
// the top, so the quests, timers and prizes in one pass belong to the same moment even around
// midnight.
void QuestManager::UpdateUI() {
  const int64_t now = events::Now();
  // Returns the coins paid in this pass; the menu's coin display is refreshed only when there were
  // some.
  const int paid = Quests().ReloadQuestData(now);
  if (paid > 0)
    if (auto* m = MainMenuScript::i()) m->coinGuncelle();
  auto& list = Quests().quests;
  // Stops at the shorter of the two lists, so spare rows stay blank and surplus quests are not
  // shown.
  for (size_t k = 0; k < rows.size() && k < list.size(); ++k) {
    const QuestData& q = list[k];
    if (auto* t = rows[k].name.get()) t->text = lang::T(q.QuestName) + "  (+" + std::to_string(q.reward_coin) + ")";
    if (auto* t = rows[k].status.get()) t->text = std::to_string(std::max(q.curr, 0)) + " / " + std::to_string(q.max);
    // A negative count is shown as 0, and a quest with max 0 gets an empty bar instead of a
    // division by zero. With curr 3 and max 4 the row reads "3 / 4" and the bar stands at 0.75.
    if (auto* s = rows[k].bar.get()) s->SetValueWithoutNotify(q.max > 0 ? float(std::max(q.curr, 0)) / float(q.max) : 0);
    if (auto* d = rows[k].done.get(); d && d->activeSelf() != q.completeShown) d->SetActive(q.completeShown);
  }
  // The daily event.
  const int day = events::GetDayNo(now);
  const int wins = DailyEvent::currentWin(day);
  const bool completed = DailyEvent::isCompleted(day);
  if (auto* t = txtTimer.get()) t->text = events::DailyRemaining(now);
  // Further wins after the target keep the bar full, and the text below caps its count in the same
  // way.
  if (auto* s = sldDaily.get()) s->SetValueWithoutNotify(std::min(1.0f, float(wins) / float(DailyEvent::targetWin)));
  if (auto* t = txtMission.get()) {
    const std::string b = lang::F("WIN {0}/{1} TIMES EARN {2}", {std::to_string(std::min(wins, DailyEvent::targetWin)),
                                                                  std::to_string(DailyEvent::targetWin),
                                                                  KnifeText(daily.GetItem(completed ? day + 1 : day))});
    // Once today's event is done the line names the knife of the following day, day + 1, in place
    // of the progress.
    t->text = completed ? lang::F("Done! Next event: {0}", {KnifeText(daily.GetItem(day + 1))}) : b;
    th::FitText(t);
  }
  auto& clock = ServerTimeChecker::check();
  // Must run before the two flags are read below. A failed net check takes precedence, so the
  // clock message appears only while that one passes.
  clock.NetCheck(ServerTimeChecker::LocalNow());
  if (auto* t = txtOffline.get()) {
    t->text = lang::T(!clock.netCheckOK    ? "Offline: wins count while connected"
                      : !clock.timeCheckOK ? "Your clock is off: set it to count wins"
                                           : "");
  }
  if (auto* b = btnPlayEvent.get()) th::SetInteractable(b, !completed && !tapped && !daily.maps.empty());
  // The weekly box.
  const int week = events::GetWeekNumber(now);
  if (auto* t = txtWeekly.get()) {
    const auto map = weekly.GetMapScene(week);
    // A week without a map shows "-" in its place.
    t->text = lang::F("This week: {0} for {1}", {map ? map->listingMapName : std::string("-"), KnifeText(weekly.GetItem(week))});
    th::FitText(t);
  }
  if (auto* t = txtWeeklyTimer.get()) t->text = events::WeeklyRemaining(now);
  if (auto* s = sldWeekly.get())
    s->SetValueWithoutNotify(float(604800 - events::WeeklyRemainingSeconds(now)) / 604800.0f);
}

// Starts a random map out of today's event maps. It repeats the conditions that disable the
// button, so a call from elsewhere cannot start a finished event.
void QuestManager::On_DailyEventPanelClicked() {
  const int day = events::GetDayNo(events::Now());
  if (DailyEvent::isCompleted(day) || tapped) return;
  const auto maps = daily.GetDailyMaps(day);
  if (maps.empty()) return;
  // Set only once a map is certain and before the menu is told, so a second click cannot start
  // another load.
  tapped = true;
  // The index relies on Range leaving out its upper bound: three maps give 0, 1 or 2.
  const MapScene pick = maps[size_t(engine::Random::Range(0, int(maps.size())))];  // not seeded
  if (auto* m = MainMenuScript::i()) m->OnMapClicked(pick);
}

// Builds the popup and its manager. The manager hangs on the canvas rather than in the popup, so
// its repeating update goes on, and quests are paid, while the popup is closed.
QuestManager* QuestManager::Build(MainMenuScript& menu, engine::Transform* canvas) {
  auto* pop = PopPanel(canvas, "pnlQuests", "Quests and events", Vec2(900, 600), [] {
    if (auto* m = MainMenuScript::i())
      if (auto* p = m->pnlQuests.get()) p->SetActive(false);
  });
  auto* holder = GameObject::Create("QuestManager", canvas);
  auto* qm = holder->AddComponent<QuestManager>();
  auto* pt = PanelOf(pop)->transform();
  th::Label(pt, "lblQuests", "Today's quests", th::kHeading, ui::TextAnchor::MiddleLeft, th::kTopLeft, Vec2(40, -70),
            Vec2(400, 40), th::kText);
  for (int k = 0; k < 4; ++k) {
    // Rows step down by 48: the first is at -116 and the fourth at -260, ending above the daily
    // heading at -320.
    const float y = -116 - float(k) * 48;
    Row r;
    r.name = th::Label(pt, "txtQuest" + std::to_string(k), "", th::kBody, ui::TextAnchor::MiddleLeft, th::kTopLeft,
                       Vec2(40, y), Vec2(380, 40));
    r.bar = th::Slider(pt, "barQuest" + std::to_string(k), th::kTopLeft, Vec2(430, y), Vec2(230, 40), 0, 1, 0, nullptr);
    // The slider serves as a progress bar, so it takes no input and has no callback. The daily and
    // weekly bars are set up likewise.
    r.bar.get()->interactable = false;
    r.status = th::Label(pt, "txtQuestStatus" + std::to_string(k), "", th::kBody, ui::TextAnchor::MiddleRight,
                         th::kTopLeft, Vec2(670, y), Vec2(120, 40), th::kGold);
    r.done = th::Label(pt, "imgQuestDone" + std::to_string(k), "✓", th::kHeading, ui::TextAnchor::MiddleCenter,
                       th::kTopLeft, Vec2(800, y), Vec2(50, 40), th::kGood)
                 ->gameObject();
    qm->rows.push_back(r);
  }
  th::Label(pt, "lblDailyEvent", "Daily event", th::kHeading, ui::TextAnchor::MiddleLeft, th::kTopLeft, Vec2(40, -320),
            Vec2(300, 40));
  qm->txtTimer = th::Label(pt, "txtDailyTimer", "", th::kBody, ui::TextAnchor::MiddleRight, th::kTopRight,
                           Vec2(-40, -320), Vec2(200, 40), th::kGold);
  qm->txtMission = th::Label(pt, "txtDailyMission", "", th::kBody, ui::TextAnchor::MiddleLeft, th::kTopLeft,
                             Vec2(40, -362), Vec2(560, 36));
  qm->sldDaily = th::Slider(pt, "sldDailyEvent", th::kTopLeft, Vec2(40, -402), Vec2(560, 30), 0, 1, 0, nullptr);
  qm->sldDaily.get()->interactable = false;
  qm->txtOffline = th::Label(pt, "txtDailyOffline", "", th::kSmall, ui::TextAnchor::MiddleLeft, th::kTopLeft,
                             Vec2(40, -436), Vec2(560, 26), th::kBad);
  engine::Ref<QuestManager> ref(qm);
  qm->btnPlayEvent = th::Button(pt, "btnPlayDailyEvent", "Play an event map", th::kTopRight, Vec2(-40, -372),
                                Vec2(220, 52), th::ButtonKind::Primary, [ref] {
                                  if (auto* q = ref.get()) q->On_DailyEventPanelClicked();
                                });
  th::Label(pt, "lblWeekly", "Weekly event", th::kHeading, ui::TextAnchor::MiddleLeft, th::kTopLeft, Vec2(40, -476),
            Vec2(300, 40));
  qm->txtWeeklyTimer = th::Label(pt, "txtWeeklyTimer", "", th::kBody, ui::TextAnchor::MiddleRight, th::kTopRight,
                                 Vec2(-40, -476), Vec2(240, 40), th::kGold);
  qm->txtWeekly = th::Label(pt, "txtWeekly", "", th::kBody, ui::TextAnchor::MiddleLeft, th::kTopLeft, Vec2(40, -516),
                            Vec2(560, 34));
  qm->sldWeekly = th::Slider(pt, "sldWeekly", th::kTopLeft, Vec2(620, -516), Vec2(240, 30), 0, 1, 0, nullptr);
  qm->sldWeekly.get()->interactable = false;
  // Both the popup's close handler and the "Quests" button find the popup through this field.
  menu.pnlQuests = pop;
  engine::Ref<MainMenuScript> mref(&menu);
  th::Button(canvas, "btnQuests", "Quests", th::kBottomLeft, Vec2(158, 52), Vec2(124, 36), th::ButtonKind::Secondary,
             [mref] {
               if (auto* m = mref.get()) m->MenuPopGoster(m->pnlQuests.get());
             });
  return qm;
}

// ---- the level

void DailyEventManager::Start() {
  ServerTimeChecker::Track();
  if (config.maps.empty()) config = DailyEventConfigFromContent();
  // Developer switch "dev.dailyDrop": the prize window shows at once (screenshots).
  if (engine::Settings::GetBool("dev.dailyDrop", false)) {
    dailyDrop = DailyDropCanvas::Build(config);
    dailyDrop.get()->Show();
  }
  // The handler captures this, so the subscription is held in sub_ and must not outlive the
  // component.
  sub_ = GameManager::OnLevelCompleted.Subscribe([this] {
    const auto& active = GameState::i()->ActiveMapScene;
    if (!active) return;
    auto& clock = ServerTimeChecker::check();
    // The clock is checked again at the moment of the win, because On_LevelCompleted takes its
    // state into account.
    clock.NetCheck(ServerTimeChecker::LocalNow());
    bool prize = false;
    // The window needs both a true result and the prize flag; a win that merely adds to the count
    // shows nothing.
    if (DailyEvent::On_LevelCompleted(*active, events::GetDayNo(events::Now()), clock, config, &prize) && prize) {
      engine::Log::Info("Daily event complete: " + std::to_string(config.GetItem(events::GetDayNo(events::Now()))));
      // Built at the first prize and reused after that.
      if (!dailyDrop) dailyDrop = DailyDropCanvas::Build(config);
      if (auto* d = dailyDrop.get()) d->Show();
    }
  });
}

// Works out the prize from the current day and stores its id for On_EquipClicked. An id without a
// picture gets an empty picture name, and KnifeText supplies a fallback text.
void DailyDropCanvas::ReloadImages() {
  knifeId = config.GetItem(events::GetDayNo(events::Now()));
  const ItemBilgi* c = InventoryHelpers::itemBilgi();
  if (auto* p = itemPicture.get())
    th::SetPicture(p, c && knifeId >= 0 && knifeId < int(c->Resimler.size()) ? c->Resimler[size_t(knifeId)] : "");
  if (auto* t = itemText.get()) {
    t->text = KnifeText(knifeId);
    th::FitText(t);
  }
}

// The contents are loaded before the window appears, so an older prize is not seen.
void DailyDropCanvas::Show() {
  ReloadImages();
  if (auto* w = window.get()) w->SetActive(true);
  // The pointer is needed for the buttons (the run has ended: the board frees it too).
  engine::Cursor::SetLockState(engine::CursorLockMode::None);
  engine::Cursor::SetVisible(true);
}

void DailyDropCanvas::Hide() {
  if (auto* w = window.get()) w->SetActive(false);
}

// Equips the knife that is on display, not a newly computed one, so a day change while the window
// is open makes no difference. A negative id just closes the window.
void DailyDropCanvas::On_EquipClicked() {
  if (knifeId >= 0) {
    InventoryHelpers::SetaktifBicak(knifeId);
#if SKARV_MENUS_ECONOMY
    // Makes the knife in hand follow the new choice at once, in builds that include it.
    if (auto* k = KnifeController::i()) k->Yenile();
#endif
  }
  Hide();
}

// The component sits on the canvas and the window is the backdrop below it, so hiding the window
// leaves the component active and ready for another Show.
DailyDropCanvas* DailyDropCanvas::Build(const DailyEventConfig& config) {
  auto* canvas = th::Canvas("DailyDropCanvas", 45);
  auto* d = canvas->AddComponent<DailyDropCanvas>();
  d->config = config;
  auto* bg = th::Backdrop(canvas->transform(), "pnlDailyDrop");
  auto* panel = th::Panel(bg->transform(), "panel", th::kCenter, Vec2(0), Vec2(560, 440), "Daily event complete");
  auto* pt = panel->transform();
  engine::Ref<DailyDropCanvas> ref(d);
  th::BackButton(
      pt,
      [ref] {
        if (auto* o = ref.get()) o->Hide();
      },
      "Close");
  th::Label(pt, "txtDailyDrop", "Five wins today: the prize knife is yours.", th::kBody, ui::TextAnchor::MiddleCenter,
            th::kTop, Vec2(0, -86), Vec2(500, 36), th::kTextDim);
  d->itemPicture = th::Picture(pt, "imgDailyDrop", "", th::kCenter, Vec2(0, 10), Vec2(300, 150));
  d->itemText = th::Label(pt, "txtDailyDropItem", "", th::kHeading, ui::TextAnchor::MiddleCenter, th::kBottom,
                          Vec2(0, 100), Vec2(500, 44), th::kGold);
  th::Button(pt, "btnEquip", "Equip", th::kBottom, Vec2(0, 28), Vec2(240, th::kButtonHeight), th::ButtonKind::Primary,
             [ref] {
               if (auto* o = ref.get()) o->On_EquipClicked();
             });
  d->window = bg;
  bg->SetActive(false);
  return d;
}

void EnableQuestsAndEvents() {
  // Set on each call, ahead of the subscription test. This path pays quests like the panel does
  // but only logs the amount.
  pending::QuestManager::reload = [] {
    const int paid = Quests().ReloadQuestData(events::Now());
    if (paid > 0) engine::Log::Info("Quest reward: " + std::to_string(paid));
  };
  static engine::Subscription sub;
  if (sub.active()) return;
  sub = engine::SceneManager::sceneLoaded().Subscribe([](engine::Scene& scene, engine::LoadSceneMode) {
    // Other scenes are ignored; each load of the game scene gets a new manager.
    if (scene.name() != GameState::GameSceneName) return;
    GameObject::Create("DailyEventManager")->AddComponent<DailyEventManager>();
  });
}

}  // namespace game
