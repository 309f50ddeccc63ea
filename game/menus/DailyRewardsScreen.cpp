/*
 * Fetches today's date, shows the seven-day reward calendar on seven cards and handles claims.
 * Build makes the parts, and the drawing code then only fills them in and switches them on or off.
 * Start clears the cards and runs GetDateRequest, which stores the date and goes on to
 * LoadDailyRewards and CreateUi. A claim ends in CreateUi too, so the cards follow the stored
 * calendar. Two static flags, set by save-data hooks, decide when the window opens by itself.
 */
#include "game/menus/DailyRewardsScreen.h"
#include "game/ui/Lang.h"

#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "game/config/ConfigApi.h"
#include "game/config/Util.h"
#include "game/economy/InventoryHelpers.h"
#include "game/economy/ItemBilgi.h"
#include "game/menus/Booster.h"
#include "game/menus/MainMenuScript.h"
#include "game/menus/MenuBuild.h"
#include "game/menus/Settings.h"
#include "game/profile/SaveData.h"
#include "game/social/NetworkMainMenu.h"
#include "game/ui/Theme.h"

namespace game {

namespace th = game::theme;
namespace ui = engine::ui;
using engine::GameObject;
using engine::Vec2;

namespace {
// Accepts an empty reference and skips the call when the state already matches, so repeated
// redraws cause no needless SetActive calls.
void Show(const engine::Ref<GameObject>& g, bool on) {
  if (auto* o = g.get(); o && o->activeSelf() != on) o->SetActive(on);
}
void Show(const engine::Ref<ui::Text>& t, bool on) {
  if (auto* o = t.get()) Show(engine::Ref<GameObject>(o->gameObject()), on);
}
}  // namespace

void DailyRewardsItem::On_ClaimReward() {
  if (auto* m = DailyRewardsManager::i()) m->ClaimReward(dayId);
}

// The flags are static, so these hooks work while no manager exists, and the values carry over
// when the menu is built again.
void DailyRewardsManager::InstallHooks() {
  SaveData::Hooks::saveDataLoaded = [] { saveDataLoaded = true; };
  SaveData::Hooks::openDailyPop = [] { openPop = true; };
}

void DailyRewardsManager::Awake() {
  SetInstance(this);
  // A pool filled beforehand is kept. Without a catalogue it stays empty, and LoadDailyRewards
  // passes it on as it is.
  if (knifePool.empty()) {
    // Plain knives of the catalogue (the spinners are their own kind of prize).
    if (const ItemBilgi* c = InventoryHelpers::itemBilgi())
      for (int id = 0; id < int(c->IsimlerBase.size()); ++id)
        if (!itemid::IsSpinner(id)) knifePool.push_back(id);
  }
}

void DailyRewardsManager::Start() {
  ResetUi();
  StartRoutine(GetDateRequest());
}

engine::Routine DailyRewardsManager::GetDateRequest() {
  // A restored calendar must be in place before today's is looked up.
  co_await engine::Until{[] { return NetworkMainMenu::gotSaveData; }};
  // The answer callback writes to these two locals by reference; they live in the coroutine's
  // frame, which keeps them across each co_await. The source may answer at once or later, and the
  // wait on answered covers both.
  std::optional<std::string> body;
  bool answered = false;
  if (dateSource) {
    dateSource([&](std::optional<std::string> b) {
      body = std::move(b);
      answered = true;
    });
  } else {
    net::http::Request www;
    www.url = ConfigApi::urlDate();
    www.timeout = std::chrono::milliseconds(10000);
    auto pending = GameHttp().Send(std::move(www));
    net::http::Response r = co_await engine::Await(pending);
    if (r.ok) body = r.body;
    else engine::Log::Error("GetDateRequest: " + r.error);
    answered = true;
  }
  co_await engine::Until{[&] { return answered; }};
  if (!body) co_return;  // no served date: nothing to show or claim in this visit
  // While DateTimeNow is empty, LoadDailyRewards and ClaimReward return at once, so an answer that
  // does not parse must never be stored there.
  auto today = CalendarDate::Parse(*body);
  if (!today) {
    engine::Log::Error("GetDateRequest: the date is not dd.MM.yyyy: " + body->substr(0, 40));
    co_return;
  }
  DateTimeNow = today;
  LoadDailyRewards();
}

void DailyRewardsManager::LoadDailyRewards() {
  if (!DateTimeNow) return;
  // CreateUi replaces this result with DailyRewards::Stored(), so the cards show the stored
  // calendar rather than the returned one.
  calendar = DailyRewards::Load(*DateTimeNow, knifePool, engine::Random::Global());
  CreateUi();
}

bool DailyRewardsManager::DateStatus() const { return calendar && DateTimeNow && calendar->TodayIndex(*DateTimeNow) >= 0; }

// Hides the prizes, state marks and closing line, because CreateUi only switches things on.
// Without it a claimed card would keep its Claim button next to the Received mark.
void DailyRewardsManager::ResetUi() {
  for (auto& r : items) {
    auto* it = r.get();
    if (!it) continue;
    for (auto* g : {&it->imgCoin, &it->imgCase, &it->imgBooster, &it->imgItem, &it->imgClaim, &it->imgReceived,
                    &it->imgMissed, &it->imgHighlight})
      Show(*g, false);
    for (auto* t : {&it->txtCoin, &it->txtCase, &it->txtItem, &it->txtBooster}) Show(*t, false);
  }
  Show(closingPanel, false);
  if (auto* t = txtStatus.get()) t->text = lang::T("Connecting to the calendar...");
}

void DailyRewardsManager::CreateUi() {
  ResetUi();
  calendar = DailyRewards::Stored();
  if (!calendar || !DateTimeNow) return;
  if (auto* t = txtStatus.get()) t->text = lang::F("Today is {0}. Come back every day!", {DateTimeNow->Text()});
  const ItemBilgi* cat = InventoryHelpers::itemBilgi();
  // The position in items picks the day, so items must stay in day order. Prizes are tested one by
  // one: a day with coins and a case shows both rows.
  for (size_t k = 0; k < items.size() && k < 7; ++k) {
    auto* it = items[k].get();
    if (!it) continue;
    const DailyRewardDay& d = calendar->dailyArray[k];
    if (auto* t = it->txtDate.get()) t->text = d.rewardDate;
    if (d.coinCount > 0) {
      Show(it->imgCoin, true);
      Show(it->txtCoin, true);
      it->txtCoin.get()->text = "+" + std::to_string(d.coinCount);
    }
    if (d.caseCount > 0) {
      Show(it->imgCase, true);
      Show(it->txtCase, true);
      it->txtCase.get()->text = lang::F("{0}x Case", {std::to_string(d.caseCount)});
    }
    if (d.boosterCount > 0) {
      Show(it->imgBooster, true);
      Show(it->txtBooster, true);
      it->txtBooster.get()->text = lang::F("{0}x Booster", {std::to_string(d.boosterCount)});
    }
    // A missing catalogue or an id outside Resimler leaves the item hidden, while the day's other
    // prizes still show.
    if (d.itemActive && cat && d.itemId >= 0 && d.itemId < int(cat->Resimler.size())) {
      Show(it->imgItem, true);
      Show(it->txtItem, true);
      th::SetPicture(it->itemPicture.get(), cat->Resimler[size_t(d.itemId)]);
      it->txtItem.get()->text = cat->IsimlerBase[size_t(d.itemId)] + " | " + cat->Isimler[size_t(d.itemId)];
      th::FitText(it->txtItem.get());
    }
    // The three marks share the bottom of the card. ResetUi hid them all, so at most one shows,
    // and a coming day shows none.
    switch (calendar->StateOf(int(k), *DateTimeNow)) {
      case DailyDayState::Claimable:
        Show(it->imgClaim, true);
        Show(it->imgHighlight, true);
        break;
      case DailyDayState::Received:
        Show(it->imgReceived, true);
        // Earlier days that were received land here as well; the index test keeps the closing line
        // for today's reward.
        if (int(k) == calendar->TodayIndex(*DateTimeNow)) Show(closingPanel, true);
        break;
      case DailyDayState::Missed: Show(it->imgMissed, true); break;
      case DailyDayState::Coming: break;
    }
  }
  if (openPop) StartRoutine(ShowDailyRewardCanvas());
}

// CreateUi can start this more than once before the window opens, for example when a claim redraws
// the cards. The first to get through opens the window and clears openPop; a later one finds it
// false after its waits and ends.
engine::Routine DailyRewardsManager::ShowDailyRewardCanvas() {
  co_await engine::Until{[] { return saveDataLoaded; }};
  co_await engine::EndOfFrame{};
  if (!openPop) co_return;
  Open();
  openPop = false;
}

void DailyRewardsManager::Open() {
  if (auto* w = window.get()) {
    if (auto* m = MainMenuScript::i()) m->MenuPopGoster(w);
    else w->SetActive(true);
  }
}

// Nothing changes unless DailyRewards::Claim accepts the day. The booster and coin displays are
// then refreshed, since a reward can hold either, and CreateUi moves the card to its new state.
void DailyRewardsManager::ClaimReward(int dayId) {
  if (!DateTimeNow || !DailyRewards::Claim(dayId, *DateTimeNow)) return;
  if (auto* a = AudioManager::i()) a->soundSfx("claim");
  if (auto* b = BoostCaseManager::i()) b->BoostCaseGuiUpdate();
  if (auto* m = MainMenuScript::i()) m->coinGuncelle();
  CreateUi();
}

DailyRewardsManager* DailyRewardsManager::Build(MainMenuScript& menu, engine::Transform* canvas) {
  InstallHooks();
  auto* pop = PopPanel(canvas, "pnlDailyRewards", "Daily rewards", Vec2(1180, 500), [](){
    if (auto* m = DailyRewardsManager::i())
      if (auto* w = m->window.get()) w->SetActive(false);
  });
  // The manager sits on its own object under the canvas, not inside the window, so closing the
  // window does not deactivate it.
  auto* holder = GameObject::Create("DailyRewardsManager", canvas);
  auto* m = holder->AddComponent<DailyRewardsManager>();
  holder->AddComponent<AudioManager>();
  m->window = pop;
  auto* pt = PanelOf(pop)->transform();
  m->txtStatus = th::Label(pt, "txtDailyStatus", "", th::kBody, ui::TextAnchor::MiddleCenter, th::kTop, Vec2(0, -62),
                           Vec2(1000, 34), th::kTextDim);
  // Centres the row: seven cards of 152 and six gaps of 12 make 1136, so the first centre is -568
  // + 76 = -492. Each next one is 164 further, ending at 492, which leaves 22 free on both sides
  // of the 1180 panel.
  const float w = 152, gap = 12, x0 = -(7 * w + 6 * gap) / 2 + w / 2;
  for (int k = 0; k < 7; ++k) {
    auto* card = th::Panel(pt, "day" + std::to_string(k), th::kTop, Vec2(x0 + float(k) * (w + gap), -108),
                           Vec2(w, 300));
    card->GetComponent<ui::RectTransform>()->pivot = Vec2(0.5f, 1);
    auto* ct = card->transform();
    auto* it = card->AddComponent<DailyRewardsItem>();
    it->dayId = k;
    auto* hl = GameObject::Create("imgHighlight", ct);
    hl->AddComponent<ui::RectTransform>()->Stretch(Vec2(-4), Vec2(-4));
    auto* hlImg = hl->AddComponent<ui::Image>();
    hlImg->color = th::Vec4(0, 0, 0, 0);
    hlImg->outlineColor = th::kGold;
    hlImg->outlineWidth = 3;
    hlImg->cornerRadius = th::kRadius;
    hlImg->raycastTarget = false;
    it->imgHighlight = hl;
    auto* day = th::Label(ct, "lblDay", "", th::kBody, ui::TextAnchor::MiddleCenter, th::kTop, Vec2(0, -8),
                          Vec2(w - 10, 30));
    day->bold = true;
    th::SetText(day, lang::F("Day {0}", {std::to_string(k + 1)}));
    it->txtDate = th::Label(ct, "txtDate", "", th::kSmall, ui::TextAnchor::MiddleCenter, th::kTop, Vec2(0, -36),
                            Vec2(w - 10, 24), th::kTextDim);
    // Icon and text go into separate references because ResetUi and CreateUi switch them
    // separately. The rows start 30 apart (-68, -98, -128) and are 26 high, so 4 stays free
    // between them.
    auto line = [&](const char* name, const char* pic, float y, engine::Ref<GameObject>& img,
                    engine::Ref<ui::Text>& txt, th::Vec4 color) {
      auto* p = th::Picture(ct, name, pic, th::kTopLeft, Vec2(8, y), Vec2(26, 26));
      img = p->gameObject();
      txt = th::Label(ct, std::string("txt") + name, "", th::kSmall, ui::TextAnchor::MiddleLeft, th::kTopLeft,
                      Vec2(40, y), Vec2(w - 46, 26), color);
    };
    line("Coin", "art/ui/coin", -68, it->imgCoin, it->txtCoin, th::kGold);
    line("Case", "art/cases/case_0", -98, it->imgCase, it->txtCase, th::kText);
    line("Booster", "art/cases/case_5", -128, it->imgBooster, it->txtBooster, th::kText);
    auto* itemGo = GameObject::Create("imgItem", ct);
    th::Place(itemGo, th::kTop, Vec2(0, -156), Vec2(w - 16, 56));
    it->itemPicture = th::Picture(itemGo->transform(), "picture", "", th::kTop, Vec2(0, 0), Vec2(96, 56));
    it->imgItem = itemGo;
    it->txtItem = th::Label(ct, "txtItem", "", th::kSmall, ui::TextAnchor::MiddleCenter, th::kTop, Vec2(0, -214),
                            Vec2(w - 10, 26), th::kGold);
    engine::Ref<DailyRewardsItem> ref(it);
    it->imgClaim = th::Button(ct, "btnClaim" + std::to_string(k), "Claim", th::kBottom, Vec2(0, 12), Vec2(w - 20, 46),
                              th::ButtonKind::Primary, [ref] {
                                if (auto* i = ref.get()) i->On_ClaimReward();
                              })
                       ->gameObject();
    it->imgReceived = th::Label(ct, "txtReceived", "Received", th::kBody, ui::TextAnchor::MiddleCenter, th::kBottom,
                                Vec2(0, 16), Vec2(w - 20, 40), th::kGood)
                          ->gameObject();
    it->imgMissed = th::Label(ct, "txtMissed", "Missed", th::kBody, ui::TextAnchor::MiddleCenter, th::kBottom,
                              Vec2(0, 16), Vec2(w - 20, 40), th::kBad)
                        ->gameObject();
    // Cards are added in dayId order, which keeps items[k], dailyArray[k] and the id sent to
    // ClaimReward on the same day.
    m->items.emplace_back(it);
  }
  m->closingPanel = th::Label(pt, "txtDailyTaken", "Today's reward is yours. Come back tomorrow!", th::kBody,
                              ui::TextAnchor::MiddleCenter, th::kBottom, Vec2(0, 24), Vec2(900, 40), th::kGood)
                        ->gameObject();
  th::Button(canvas, "btnDailyRewards", "Daily rewards", th::kBottomLeft, Vec2(10, 52), Vec2(140, 36),
             th::ButtonKind::Secondary, [] {
               if (auto* d = DailyRewardsManager::i()) d->Open();
             });
  (void)menu;
  return m;
}

}  // namespace game
