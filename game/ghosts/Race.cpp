/*
 * Runs a ghost race from countdown to results and on to the next map. RaceCountdown holds the
 * player until GO, then releases timer, ghosts and controls in one step. GhostRace listens to the
 * ghost and level events and turns each outcome into a call of AddScoreboardItem, which assigns
 * the place, adds the row and dresses a podium figure for places 1 to 3. RaceFlow draws a map and
 * loads the game scene. The static GameState::raceMode and the active map carry the choice across
 * scene loads, so they have to be set before LoadScene.
 */
#include "game/ghosts/Race.h"
#include "game/ui/Lang.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "engine/core/GameObject.h"
#include "engine/core/Headless.h"
#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/core/Scene.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "engine/input/Input.h"
#include "engine/render/Components.h"
#include "engine/render/Material.h"
#include "engine/render/Texture.h"
#include "game/core/GameState.h"
#include "game/ghosts/GhostGenerator.h"
#include "game/ghosts/GhostPlayer.h"
#include "game/ghosts/RacePodium.h"
#include "game/presentation/ItemModels.h"
#include "game/presentation/RaceAnimation.h"
#include "game/economy/InventoryHelpers.h"
#include "game/level/Elements.h"
#include "game/level/GameManager.h"
#include "game/level/MapSceneList.h"
#include "game/level/Ranks.h"
#include "game/level/TimeManager.h"
#include "game/movement/InputManager.h"
#include "game/profile/CachedPrefs.h"
#include "game/profile/Identity.h"
#include "game/profile/Prefs.h"
#include "game/ui/Theme.h"

namespace game {

using engine::Log;
using engine::Vec2;
using engine::Vec4;
namespace th = theme;
namespace ui = engine::ui;

namespace {
// An image left without a sprite also gets alpha 0, so an empty path or a picture that fails to
// load leaves nothing visible instead of a plain white rectangle.
void SetPicture(ui::Image* img, const std::string& picture) {
  if (!img) return;
  img->sprite = picture.empty() ? nullptr : engine::render::Texture2D::Load(picture);
  img->color = img->sprite ? Vec4(1) : Vec4(0);
}
}  // namespace

// ---- countdown ----

void RaceCountdown::Start() {
  auto* tm = TimeManager::i();
  if (GameState::raceMode)
    StartRoutine(Countdown());
  else if (tm)
    tm->StartTimer();
  if (auto* im = InputManager::i()) im->DisableControls();
  isCounting = GameState::raceMode;
}

// isCounting is static and outlives the scene. Leaving in the middle of a countdown would
// otherwise keep it true for code that runs after this object is gone.
void RaceCountdown::OnDestroy() {
  isCounting = false;
  ClearInstance(this);
}

// One pass takes one second and shows the seconds left, rounded up: with countdownTime 5 the texts
// are 5, 4, 3, 2, 1 and then GO. A fractional 2.5 would show 3, 2, 1 and last three seconds. The
// text animation runs as its own routine, so it doesn't lengthen the second.
engine::Routine RaceCountdown::Countdown() {
  float remaining = countdownTime;
  if (auto* o = countdownObj.get()) o->SetActive(true);
  while (remaining > 0) {
    StartRoutine(TextAnimation(std::to_string(int(std::ceil(remaining)))));
    co_await engine::Seconds{1.0f};
    remaining -= 1;
  }
  StartRoutine(TextAnimation("GO"));
  Log::Info("RaceCountdown GO");
  // No wait may come between these three starts. The ghosts' times are compared with the player's,
  // and a frame of delay between timer, ghosts and controls would favour one side.
  if (auto* tm = TimeManager::i()) tm->StartTimer();
  if (auto* g = GhostGenerator::i()) g->StartAllGhosts();
  if (auto* im = InputManager::i()) im->controlEnabled = true;
  isCounting = false;
  went = true;
  co_await engine::Seconds{0.5f};
  if (auto* o = countdownObj.get()) o->SetActive(false);
}

// Shrinks the text from 1.5 to 1 and fades it from alpha 1 to 0.6 within half a second; halfway, k
// is 0.5, the scale 1.25 and the alpha 0.8. The text is taken by value because the routine
// outlives the temporary string its caller passes.
engine::Routine RaceCountdown::TextAnimation(std::string text) {
  auto* t = countdownText.get();
  if (!t) co_return;
  t->text = text;
  t->transform()->SetLocalScale(engine::Vec3(1.5f, 1.5f, 1));
  t->color = Vec4(1, 1, 1, 1);
  float elapsed = 0;
  while (elapsed < 0.5f) {
    co_await engine::NextFrame{};
    elapsed += engine::Time::deltaTime;
    // The widget is fetched again after each wait, since it may have been destroyed in the
    // meantime.
    if (!(t = countdownText.get()) || t->text != text) co_return;  // the next number took over
    const float k = std::clamp(elapsed / 0.5f, 0.0f, 1.0f);
    const float s = 1.5f - 0.5f * k;
    t->transform()->SetLocalScale(engine::Vec3(s, s, 1));
    t->color.a = 1 - 0.4f * k;
  }
}

// ---- finish screen ----

std::string RaceFlow::FinishPosMessage(int place) {
  return lang::F("You finished the race in {0}th place!", {std::to_string(place)});
}

void RaceFinishCanvas::OnDestroy() {
  isActive = false;
  ClearInstance(this);
}

void RaceFinishCanvas::Start() {
  if (auto* t = mapTxt.get()) {
    std::string name = MapIsimHelpers::MapIsimKisa();
    // The cast to unsigned char matters: toupper is undefined for negative values, which a plain
    // char can hold for bytes outside ASCII.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    t->text = name;
  }
}

void RaceFinishCanvas::Update() {
  if (engine::Input::GetKeyDown(engine::KeyCode::Escape)) OnMainMenu();
}

// The counters go back together with the rows. Both are changed before they are used, so 0 makes
// the first finisher 1 and 11 makes the first faller 10.
void RaceFinishCanvas::ClearScoreBoardContent() {
  for (auto& r : rows)
    if (auto* g = r.row.get()) engine::Destroy(g);
  rows.clear();
  rankingSuccess = 0;
  rankingFail = 11;
  totalListItem = 0;
  playerRankingPos = 0;
}

void RaceFinishCanvas::HidePlayers() {
  for (auto& p : racePlayer) {
    if (auto* g = p.root.get()) g->SetActive(false);
    if (auto* g = p.tag.get()) g->SetActive(false);
    if (auto* f = p.playerFlag.get()) f->gameObject()->SetActive(false);
  }
}

// Puts one racer's looks on a podium figure that BuildRacePodium left hidden. Widgets and parts
// are checked one by one, so a missing one skips only its own step. The figure and its tag are
// switched on last, when everything on them has been set.
void RaceFinishCanvas::DressFigure(RacePlayerUi& fig, const std::string& flagPicture, const std::string& rankPicture,
                                   const std::string& nick, int cape_id, int effect_idx, int raceAnimIdx) {
  SetPicture(fig.playerFlag.get(), flagPicture);
  if (auto* f = fig.playerFlag.get()) f->gameObject()->SetActive(true);
  SetPicture(fig.rankImg.get(), rankPicture);
  if (auto* t = fig.nickTxt.get()) {
    t->text = nick;
    th::FitText(t);
  }
  const ItemBilgi* c = InventoryHelpers::itemBilgi();
  fig.capeId = cape_id;
  if (cape_id != 0) {
    Log::Info("GhostPlayer cape_id degistiriliyor: " + std::to_string(cape_id));
    if (auto* cape = fig.cape.get()) {
      cape->SetActive(true);
      // An id outside the catalogue, or a missing catalogue, still gives a visible cape: it takes
      // a plain material in the colour CapeColour derives from the id.
      auto material = c && cape_id > 0 && size_t(cape_id) < c->MaterialsCape.size()
                          ? RenderMaterial(c->MaterialsCape[size_t(cape_id)])
                          : engine::render::Material::Colored(GhostCosmetics::CapeColour(cape_id), "ghost-cape");
      for (auto* child : cape->transform()->children())
        if (auto* mr = child->gameObject()->GetComponent<engine::render::MeshRenderer>()) mr->SetMaterial(material);
    }
  }
  fig.effectIdx = effect_idx;
  if (auto* fx = fig.playerEffects.get()) {
    const auto& kids = fx->transform()->children();
    // Exactly one effect may show, so the others are switched off in the same pass. Effect 3
    // activates child 2; 0 or a negative id leaves them all off.
    for (size_t k = 0; k < kids.size(); ++k) kids[k]->gameObject()->SetActive(effect_idx > 0 && k == size_t(effect_idx - 1));
  }
  Log::Info("SetRaceAnimation: " + std::to_string(raceAnimIdx));
  fig.raceAnim = raceAnimIdx;
  if (auto* a = fig.animator.get()) {
    // Index 0 is a valid animation, unlike cape 0 and effect 0, which mean none. Only an index
    // outside the list falls back to the plain finish.
    const bool known = c && raceAnimIdx >= 0 && size_t(raceAnimIdx) < c->RaceAnimAnimators.size();
    a->SetRaceAnimation(known ? c->RaceAnimAnimators[size_t(raceAnimIdx)] : "race_plain_finish");
  }
  if (auto* g = fig.root.get()) g->SetActive(true);
  if (auto* g = fig.tag.get()) g->SetActive(true);
}

void RaceFinishCanvas::FinishPosText(int posInt) {
  if (auto* t = finishPosTxt.get()) t->text = RaceFlow::FinishPosMessage(posInt);
}

// Places come from two counters that move towards each other, so a row's place is final as soon as
// it is added. With ten racers of whom four fall, the fallers get 10, 9, 8 and 7 in the order they
// fall, and the finishers 1 to 6, whatever the mix of arrivals. Any type other than "success"
// counts as a fall.
void RaceFinishCanvas::AddScoreboardItem(const std::string& flagPicture, const std::string& rankPicture,
                                         const std::string& nick, const std::string& time, const std::string& type,
                                         bool playerScore, int cape_id, int effect_idx, int raceAnimIdx,
                                         float seconds) {
  const bool success = type == "success";
  if (success)
    rankingSuccess += 1;
  else
    rankingFail -= 1;
  const int place = success ? rankingSuccess : rankingFail;

  RaceScoreboxItem item;
  item.ranking = place;
  item.nickText = nick;
  item.timeText = success ? time : "DNF";
  item.type = success ? "success" : "fail";
  item.player = playerScore;
  // The seconds are kept for fallers too, although their row shows DNF instead of a time.
  item.seconds = seconds;
  if (auto* content = scoreboardContent.get()) {
    auto* row = th::Row(content, "row", 600, playerScore);
    auto* rt = row->transform();
    item.row = row;
    item.bgImg = row->GetComponent<ui::Image>();
    item.txtRanking = th::Label(rt, "txtRanking", std::to_string(place), th::kBody, ui::TextAnchor::MiddleCenter,
                                th::kLeft, Vec2(6, 0), Vec2(44, 36));
    item.flag = th::Picture(rt, "flag", flagPicture, th::kLeft, Vec2(56, 0), Vec2(48, 32));
    item.imgRank = th::Picture(rt, "imgRank", rankPicture, th::kLeft, Vec2(110, 0), Vec2(56, 36));
    SetPicture(item.imgRank.get(), rankPicture);  // no rank: nothing shown
    auto* n = th::Label(rt, "nick", "", th::kBody, ui::TextAnchor::MiddleLeft, th::kLeft, Vec2(174, 0),
                        Vec2(250, 36));
    th::FitText(n);
    th::SetText(n, nick);  // a player's name, never looked up as an interface text
    item.nick = n;
    item.time = th::Label(rt, "time", item.timeText, th::kBody, ui::TextAnchor::MiddleRight, th::kRight,
                          Vec2(-12, 0), Vec2(150, 36), success ? th::kText : th::kBad);
  }
  if (playerScore) playerRankingPos = place;
  totalListItem += 1;
  // Ten rows make the field complete. Until then the waiting text stays; it sits at the same spot
  // as the place message, so it has to go when that message appears.
  if (totalListItem >= 10) {
    if (auto* w = waitingObj.get()) w->SetActive(false);
    FinishPosText(playerRankingPos);
  }
  // The test looks at the place, not at success: if eight of ten racers fall, the eighth faller
  // gets place 3 and stands on the podium as well.
  if (place >= 1 && place <= 3) {
    const Vec4 colours[3] = {rank1Color, rank2Color, rank3Color};
    if (auto* bg = item.bgImg.get()) bg->color = colours[place - 1];
    DressFigure(racePlayer[place - 1], flagPicture, rankPicture, nick, cape_id, effect_idx, raceAnimIdx);
  }
  rows.push_back(std::move(item));
  Layout();
}

// Arrival order differs from place order, as when a faller at 10 is added before the winner at 1.
// After sorting, each row is detached and attached again in turn, which makes the order of the
// children follow the vector. Rows whose objects are gone are skipped.
void RaceFinishCanvas::Layout() {
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.ranking < b.ranking; });
  auto* content = scoreboardContent.get();
  if (!content) return;
  for (auto& r : rows)
    if (auto* g = r.row.get()) {
      g->transform()->SetParent(nullptr, false);
      g->transform()->SetParent(content, false);
    }
}

// Draws from the mode of the map just played, or Surf when no map is active. If nothing can be
// drawn, the state is left untouched and the finish screen stays usable. The load waits two
// seconds behind the loading screen, and the check for a pending call keeps a second press from
// drawing another map.
void RaceFinishCanvas::OnNextRace() {
  if (IsInvoking(&RaceFinishCanvas::LoadNextRace)) return;  // already on its way
  auto& active = GameState::i()->ActiveMapScene;
  const OyunMode mode = active ? active->oyunMode : OyunMode::Surf;
  auto next = RaceFlow::DrawMap(mode);
  if (!next) {
    Log::Warning("RaceFinishCanvas: no map of this mode for the next race");
    return;
  }
  // This is a reference into GameState, so the assignment changes the map that the next scene will
  // find.
  active = *next;
  GameState::raceMode = true;
  if (auto* l = raceLoadingCanvas.get()) l->SetActive(true);
  Invoke(&RaceFinishCanvas::LoadNextRace, 2.0f);
}

void RaceFinishCanvas::LoadNextRace() { engine::SceneManager::LoadScene(GameState::GameSceneName); }

// Race mode is cleared first because it would survive the scene change and turn the next ordinary
// level into a race. Where no menu scene is registered, the program quits with code 0.
void RaceFinishCanvas::OnMainMenu() {
  GameState::raceMode = false;
  if (engine::SceneManager::HasBuilder(GameState::MainMenuSceneName))
    engine::SceneManager::LoadScene(GameState::MainMenuSceneName);
  else
    engine::RequestQuit(0);
}

// Builds the widgets once and stores references that the other methods fill later. The podium
// isn't a child of this canvas, so showing or hiding the canvas doesn't affect it; GhostRace
// switches it on through Kursu.
RaceFinishCanvas* RaceFinishCanvas::Build(engine::Transform* canvas) {
  auto* root = engine::GameObject::Create("RaceFinishCanvas", canvas);
  root->AddComponent<ui::RectTransform>()->Stretch();
  auto* f = root->AddComponent<RaceFinishCanvas>();
  f->rank1Color = Vec4(th::kGold.r, th::kGold.g, th::kGold.b, 0.55f);
  f->rank2Color = Vec4(0.75f, 0.78f, 0.85f, 0.45f);
  f->rank3Color = Vec4(0.80f, 0.50f, 0.25f, 0.5f);
  auto* rt = root->transform();
  // The podium is a stage of its own drawn behind this screen (left side); the
  // scoreboard sits on the right.
  f->Kursu = BuildRacePodium(f->racePlayer);
  th::BackButton(rt, [f] { f->OnMainMenu(); }, "Menu");
  f->mapTxt = th::HudLabel(rt, "mapTxt", "", th::kTitle, ui::TextAnchor::MiddleCenter, th::kTop, Vec2(0, -12),
                           Vec2(760, 52));
  f->mapTxt.get()->bold = true;
  f->finishPosTxt = th::HudLabel(rt, "finishPosTxt", "", th::kHeading, ui::TextAnchor::MiddleCenter, th::kTop,
                                 Vec2(0, -64), Vec2(900, 40));
  f->finishPosTxt.get()->color = th::kGold;
  auto* waiting = th::HudLabel(rt, "waitingObj", "Waiting for the other racers...", th::kBody,
                               ui::TextAnchor::MiddleCenter, th::kTop, Vec2(0, -64), Vec2(900, 40));
  waiting->italic = true;
  f->waitingObj = waiting->gameObject();

  auto* panel = th::Panel(rt, "panel", th::kRight, Vec2(-20, -22), Vec2(640, 520));
  auto list = th::MakeScrollList(panel->transform(), "scoreboard", th::kCenter, Vec2(0), Vec2(620, 504), "");
  f->scoreboardContent = list.content;
  list.SetEmpty(false);

  th::Button(rt, "btnNextRace", "Next race", th::kBottomRight, Vec2(-20, 16), Vec2(240, th::kButtonHeight),
             th::ButtonKind::Primary, [f] { f->OnNextRace(); });
  th::Button(rt, "btnMainMenu", "Main menu", th::kBottomRight, Vec2(-280, 16), Vec2(200, th::kButtonHeight),
             th::ButtonKind::Secondary, [f] { f->OnMainMenu(); });

  auto* loading = engine::GameObject::Create("raceLoadingCanvas", rt);
  loading->AddComponent<ui::RectTransform>()->Stretch();
  loading->AddComponent<ui::Image>()->color = th::kBackdrop;
  th::Label(loading->transform(), "txt", "Finding the next race...", th::kHeading, ui::TextAnchor::MiddleCenter,
            th::kCenter, Vec2(0), Vec2(800, 60));
  loading->SetActive(false);
  f->raceLoadingCanvas = loading;
  root->SetActive(false);
  return f;
}

// ---- race results ----

void GhostRace::Start() {
  if (auto* f = raceFinishCanvas.get()) f->ClearScoreBoardContent();
  // Outside a race the component turns itself off, which ends the subscriptions made in OnEnable,
  // so ordinary runs add no rows.
  if (!GameState::raceMode) SetEnabled(false);
}

// The callbacks hold a raw this. The subscription members must therefore be reset in OnDisable,
// before the component can go away.
void GhostRace::OnEnable() {
  ghostOk_ = GhostPlayer::OnGhostSuccess.Subscribe([this](const GhostData& g, GhostPlayer* b) { OnGhostSuccess(g, b); });
  ghostDead_ = GhostPlayer::OnGhostDeath.Subscribe([this](const GhostData& g, GhostPlayer* b) { OnGhostDeath(g, b); });
  finished_ = GameManager::OnLevelCompleted.Subscribe([this] { OnPlayerSuccess(); });
  ended_ = GameManager::OnOyuncuDustu.Subscribe([this] { OnPlayerRunEnd(); });
}

void GhostRace::OnDisable() {
  ghostOk_.Reset();
  ghostDead_.Reset();
  finished_.Reset();
  ended_.Reset();
}

// The row shows the time measured in this race from the body's start, not the recorded one. A
// ghost recorded at 42.0 that arrives after 42.3 seconds is listed with 42.3, and the log gives
// the difference of -0.3.
void GhostRace::OnGhostSuccess(const GhostData& ghost, GhostPlayer* body) {
  const float elapsed = engine::Time::time - body->startTime;
  Log::Info(fmt::format("ghostSuccesss: time: {0} time2: {1} diff: {2}", ghost.time, elapsed, ghost.time - elapsed));
  if (auto* f = raceFinishCanvas.get())
    f->AddScoreboardItem(body->info.flagSprite, body->info.rankSprite, body->info.nick, RenderTimeMS(elapsed),
                         "success", false, body->cape_id, body->effect_idx, body->raceAnimIdx, elapsed);
}

void GhostRace::OnGhostDeath(const GhostData& ghost, GhostPlayer* body) {
  DeathControlPanel::AddDeath(body->info.nick);
  if (auto* f = raceFinishCanvas.get())
    f->AddScoreboardItem(body->info.flagSprite, body->info.rankSprite, body->info.nick, RenderTimeMS(ghost.time),
                         "fail", false, body->cape_id, body->effect_idx, body->raceAnimIdx, ghost.time);
}

// Gathers the player's looks from the profile and inventory at the moment the run ends, where
// ghosts bring theirs in the body. Without a finish screen there is nothing to add.
void GhostRace::AddPlayerRow(const std::string& time, const std::string& type, float seconds) {
  auto* f = raceFinishCanvas.get();
  if (!f) return;
  const int rankId = GameManagerHelpers::RankIndexBul(GameManagerHelpers::RankBelirle());
  f->AddScoreboardItem(IdentityArt::FlagPicture(Prefs::SelectedFlag()), IdentityArt::RankPicture(rankId),
                       Prefs::ServerNick(), time, type, true, InventoryHelpers::aktifCape(),
                       InventoryHelpers::aktifPlayerEffect(), InventoryHelpers::aktifRaceAnim(), seconds);
  if (auto* k = f->Kursu.get()) k->SetActive(true);
}

void GhostRace::OnPlayerSuccess() {
  if (playerSuccess) return;
  playerSuccess = true;
  Log::Info("xxx OnPlayerSuccess");
  AddPlayerRow(RenderTimeMS(TimeManager::hudTimeFloat), "success", TimeManager::hudTimeFloat);
}

// A finish and a fall are told apart by waiting. The podium appears at once, then
// WaitPlayerSuccess gives the completion event 0.1 seconds to arrive. If it came, OnPlayerSuccess
// has already added the row and nothing more happens; if not, the player gets a DNF row.
void GhostRace::OnPlayerRunEnd() {
  if (playerEnded) return;  // one row per race: later runs of the level do not count
  playerEnded = true;
  if (auto* f = raceFinishCanvas.get())
    if (auto* k = f->Kursu.get()) k->SetActive(true);
  Log::Info("xxx WaitPlayerSuccess");
  StartRoutine(WaitPlayerSuccess());
}

engine::Routine GhostRace::WaitPlayerSuccess() {
  co_await engine::Seconds{0.1f};
  if (!playerSuccess) {
    Log::Info("xxx OnPlayerDeath ok");
    AddPlayerRow("DNF", "fail", TimeManager::hudTimeFloat);
  }
}

// ---- starting a race ----

std::optional<MapScene> RaceFlow::DrawMap(OyunMode mode) {
  // The pool holds pointers into the catalogue, so only the map finally drawn is copied.
  std::vector<const MapScene*> pool;
  for (const auto& s : MapSceneList::i()->scenes)
    if (s.oyunMode == mode) pool.push_back(&s);
  if (pool.empty()) return std::nullopt;
  // The upper bound must be exclusive for this index to be valid: with four maps it runs from 0 to
  // 3. The empty pool has already returned above.
  return *pool[size_t(engine::Random::Range(0, int(pool.size())))];
}

// Nothing is changed when no map is found, so the caller can stay where it is. Otherwise the map
// and race mode are set before loading, because components of the new scene read them in Start.
bool RaceFlow::StartRace(OyunMode mode) {
  auto map = DrawMap(mode);
  if (!map) return false;
  GameState::i()->ActiveMapScene = *map;
  GameState::raceMode = true;
  engine::SceneManager::LoadScene(GameState::GameSceneName);
  return true;
}

}  // namespace game
