/*
 * Runs the main menu: it loads stored values into the widgets, switches between home, map lists
 * and pop-ups, saves the toggles and starts a chosen map. Start fills in the figures once, while
 * each enabling queues MenuOpened, which resets the view to home. Home and the lists replace one
 * another through ShowHome and ShowList; pop-ups are handled separately by tag. A map click passes
 * its choice through GameState to the LoadGame routine, which loads the level offline or asks the
 * info server for a place first.
 */
#include "game/menus/MainMenuScript.h"
#include "game/ui/Lang.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "engine/audio/Audio.h"
#include "engine/core/Headless.h"
#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/core/Scene.h"
#include "engine/core/Time.h"
#include "engine/input/Input.h"
#include "engine/platform/Application.h"
#include "engine/platform/PrefStore.h"
#include "engine/platform/Services.h"
#include "engine/platform/Settings.h"
#include "engine/render/Texture.h"
#include "game/config/ConfigApi.h"
#include "game/config/RemoteTunables.h"
#include "game/config/Util.h"
#include "game/config/WebReklamId.h"
#include "game/core/GameState.h"
#include "game/core/TimeTexts.h"
#include "game/level/MapSceneList.h"
#include "game/level/Ranks.h"
#include "game/menus/LoadingManager.h"
#include "game/menus/MenuScenes.h"
#include "game/menus/RaceButton.h"
#include "game/menus/Shop.h"
#include "game/menus/StartupScenes.h"
#include "game/online/InfoServer.h"
#include "game/profile/CachedPrefs.h"
#include "game/profile/Identity.h"
#include "game/profile/Prefs.h"
#include "game/ui/Theme.h"

namespace game {

namespace ui = engine::ui;
namespace th = theme;

MenuList MenuListOf(const MapScene& m) {
  // Tested before the mode, so a deathrun map whose mode is Surf is listed under Deathrun and not
  // under Surf.
  if (m.isDeathrun) return MenuList::Deathrun;
  switch (m.oyunMode) {
    case OyunMode::Surf: return MenuList::Surf;
    case OyunMode::Speedrun: return MenuList::Speedrun;
    case OyunMode::Parkour: return MenuList::Parkour;
    case OyunMode::Infinite: return MenuList::Infinite;
    default: return MenuList::Casual;  // casual, competitive, showcase, kz
  }
}

// The titles also serve as identifiers: the builder makes names such as "pnlSurf" and "btnSurf"
// from them, and OpenDeveloperPanel compares them in lower case. Translate them where they are
// displayed, not here.
const char* MenuListTitle(MenuList l) {
  switch (l) {
    case MenuList::Surf: return "Surf";
    case MenuList::Speedrun: return "Speedrun";
    case MenuList::Parkour: return "Parkour";
    case MenuList::Casual: return "Casual";
    case MenuList::Deathrun: return "Deathrun";
    case MenuList::Infinite: return "Infinite";
  }
  return "";
}

int StarsFor(float best, float star2, float star3) {
  // Written as a negation so that NaN is rejected too, along with 0 and the -1 that Reload uses
  // for a map without a time.
  if (!(best > 0)) return 0;
  // Lower times are better and the tightest limit is tested first, so star3 has to be below star2.
  // With star3 = 30 and star2 = 45, a time of 25 gives 3 stars, 40 gives 2 and 50 gives 1.
  if (best < star3) return 3;
  if (best < star2) return 2;
  if (best > star2) return 1;
  return 0;
}

void PnlMapStars::Reload() {
  const std::string key = map.mapBestPrefName();
  const float best = Prefs::GetFloatDirect(key, -1);
  engine::Log::Info("Map best found: " + key + " " + fmt::format("{}", best));
  shown = StarsFor(best, map.star2, map.star3);
  // Static, so the two textures are loaded on the first Reload and then shared by all tiles.
  static const auto active = engine::render::Texture2D::Load("art/ui/star_active");
  static const auto passive = engine::render::Texture2D::Load("art/ui/star_passive");
  for (size_t k = 0; k < stars.size(); ++k)
    if (auto* img = stars[k].get()) {
      // Entries with an index below the star count are lit: with shown = 2, stars 0 and 1 are on
      // and star 2 is off. If a texture is missing, the colour alone marks the difference.
      const bool on = int(k) < shown;
      img->sprite = on ? active : passive;
      if (!img->sprite) img->color = on ? th::kGold : th::kTextDim;
    }
  if (auto* t = txtBest.get()) t->text = best > 0 ? lang::F("Best {0}", {RenderTimeMS(best)}) : lang::T("Best -");
}

void MainMenuInfoText::Next() {
  auto* t = text.get();
  // An empty list must stop here, as there would be no valid index to draw.
  if (!t || messages.empty()) return;
  t->text = lang::T(messages[size_t(engine::Random::Range(0, int(messages.size())))]);
}

void EscapeToMenu::Update() {
  if (engine::Input::GetKeyDown(engine::KeyCode::Escape)) engine::SceneManager::LoadScene(MenuScenes::MainMenu);
}

// ---- start and open

void MainMenuScript::Awake() { SetInstance(this); }

void MainMenuScript::OnDestroy() { ClearInstance(this); }

void MainMenuScript::Start() {
  RaceButtonsGuncelle();
  // The configuration can change after the menu has started, so the race buttons are worked out
  // again on each update. The subscription is kept in a member, not dropped at the end of Start.
  configSub_ = WebReklamId::OnJsonUpdated.Subscribe([this] { RaceButtonsGuncelle(); });
  GameState::mainMenuManager = engine::Ref<engine::Component>(this);
  // A sensitivity below 0.5 is replaced by 1: 0.3 becomes 1, while 0.5 is kept.
  if (Prefs::Sensivity() < 0.5f) Prefs::SetSensivity(1);
  if (auto* t = txtVersion.get()) t->text = "v" + engine::Application::Version();
  // A missing entry reads as 0, so it is filled in here as well; stored values from 100 up are
  // left alone.
  if (CachedPrefs::GetInt(PInt::version, 0) < 100) CachedPrefs::SetInt(PInt::version, version);
  if (auto* t = txtNick.get()) t->text = Prefs::ServerNick();
  // Anything other than "False" counts as on, so music and effects are on until the player turns
  // them off.
  b_music = CachedPrefs::GetString(PString::b_music, "True") != "False";
  b_fx = CachedPrefs::GetString(PString::b_fx, "True") != "False";
  b_hints = !Prefs::InGameHintsDisabled();
  // Set before ApplyToggles, which then sees no change in the hints and does not write that
  // preference at start.
  storedHints_ = b_hints;
  ApplyToggles(false);
  IstatistikleriYukle();
  Kullanici::KayitKontrol();  // the registration date, written once per install
  // A negative number means no avatar has been chosen. The draw starts at 1, so picture 0 is not
  // handed out, and it needs at least two pictures.
  if (Prefs::SelectedAvatar() < 0 && avatarSprites.size() > 1)
    Prefs::SetSelectedAvatar(engine::Random::Range(1, int(avatarSprites.size())));
  if (auto* img = imgAvatar.get()) {
    const int a = Prefs::SelectedAvatar();
    // The stored number may not fit the current list, so it is checked; out of range, the picture
    // stays as built.
    if (a >= 0 && size_t(a) < avatarSprites.size()) img->sprite = engine::render::Texture2D::Load(avatarSprites[size_t(a)]);
  }
  for (auto* p : {pnlPrivacy.get(), pnlSupport.get(), pnlPurchaseComplete.get(), pnlNotEnoughCoins.get()})
    if (p) p->SetActive(false);
  coinGuncelle();
  // Polls once a second, so coins earned or spent elsewhere show up without a notification.
  InvokeRepeating(&MainMenuScript::coinGuncelle, 1, 1);
  GameState::IsAndroid = engine::Application::Facts().operatingSystem.find("Android") != std::string::npos;
}

// Queued, not called directly, so the menu returns to its opening state shortly after each
// enabling.
void MainMenuScript::OnEnable() { Invoke(&MainMenuScript::MenuOpened, engine::Time::deltaTime); }

void MainMenuScript::MenuOpened() {
  NetworkTunables::BosOdaDenemeSay = 0;
  // Takes down the overlay that LoadingManager::ShowAndLoad put up before the scene change.
  if (auto* l = LoadingManager::i()) l->Gizle();
  // A PIN of 0 or below counts as unset. The range gives six digits, and an existing PIN is kept.
  if (Prefs::UserPin() <= 0) Prefs::SetUserPin(engine::Random::Range(100000, 999999));
  engine::Cursor::SetLockState(engine::CursorLockMode::None);
  engine::Cursor::SetVisible(true);
  HideListedPanels();
  Invoke(&MainMenuScript::OnlineRefresh, 0.25f);
  ShowHome();
  // Comes after ShowHome, which would otherwise hide the list that a developer switch has just
  // opened.
  OpenDeveloperPanel();
  if (OnMenuOpened.Count() > 0) OnMenuOpened.Invoke();
}

void MainMenuScript::OpenDeveloperPanel() {
  // Developer switch "dev.menuAutoMap": click that map once, as a player would (benches).
  static bool autoClicked = false;
  // autoClicked is static and set only once the map is found. Coming back to the menu therefore
  // does not start the map again.
  const std::string autoMap = engine::Settings::GetString("dev.menuAutoMap");
  if (!autoMap.empty() && !autoClicked)
    if (const MapScene* m = MapSceneList::i()->FindSceneByServerMapName(autoMap)) {
      autoClicked = true;
      OnMapClicked(*m);
    }
  // Developer switch "dev.menuPanel": open one panel at start (screenshots, layout checks).
  const std::string p = !openOnStart.empty() ? std::exchange(openOnStart, std::string())
                                              : engine::Settings::GetString("dev.menuPanel");
  // openOnStart takes precedence over the setting and is emptied as it is read, so it works once.
  // The setting opens its panel each time the menu opens.
  if (p.empty()) return;
  for (MenuList l : kMenuLists) {
    std::string t = MenuListTitle(l);
    // The parameter is an unsigned char because std::tolower is undefined for negative values
    // other than EOF.
    std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (t == p) ShowList(l);
  }
  if (p == "stats") On_StatsToggle();
  if (p == "options") MenuPopGoster(pnlOptions.get());
  if (p == "quests") MenuPopGoster(pnlQuests.get());
  if (p == "quit")
    if (auto* q = pnlQuit.get()) q->SetActive(true);
  if (p == "shop")
    if (auto* s = ShopManager::i()) s->Open();
}

void MainMenuScript::OnlineRefresh() {
  if (auto* o = OnlineSayManager::i()) o->ReloadPanels();
}

void MainMenuScript::HideListedPanels() {
  for (auto& r : PanellerGizlenecek)
    if (auto* p = r.get()) p->SetActive(false);
}

void MainMenuScript::ShowHome() {
  HideListedPanels();
  if (auto* h = pnlMods.get()) h->SetActive(true);
}

engine::GameObject* MainMenuScript::ListPanel(MenuList list) const {
  switch (list) {
    case MenuList::Surf: return pnlSurf.get();
    case MenuList::Speedrun: return pnlSpeedrun.get();
    case MenuList::Parkour: return pnlParkour.get();
    case MenuList::Casual: return pnlCasual.get();
    case MenuList::Deathrun: return pnlDeathrun.get();
    case MenuList::Infinite: return pnlInfinite.get();
  }
  return nullptr;
}

void MainMenuScript::ShowList(MenuList list) {
  HideListedPanels();
  if (auto* h = pnlMods.get()) h->SetActive(false);
  if (auto* p = ListPanel(list)) p->SetActive(true);
}

void MainMenuScript::Update() {
  // A window open over the menu (a picker, the PIN panel) takes Escape first.
  if (engine::Input::GetKeyDown(engine::KeyCode::Escape) && !theme::EscapeCloses::TakeEscape()) On_Back();
}

// On home, back toggles the quit question. From a list it only returns to home, so leaving the
// game from there takes a second press.
void MainMenuScript::On_Back() {
  auto* home = pnlMods.get();
  if (home && home->activeSelf()) {
    if (auto* q = pnlQuit.get()) q->SetActive(!q->activeSelf());
    return;
  }
  HideListedPanels();
  ShowHome();
}

// Hides every other object tagged "menupop", then shows the given one. The panel itself is skipped
// in the loop, so one that is already open is not switched off and on. Null just closes the tagged
// pop-ups.
void MainMenuScript::MenuPopGoster(engine::GameObject* panel) {
  for (auto* g : engine::GameObject::FindGameObjectsWithTag("menupop"))
    if (g != panel) g->SetActive(false);
  if (panel) panel->SetActive(true);
}

// ---- figures

void MainMenuScript::IstatistikleriYukle() {
  // The averages below divide by at least 1, so a new player sees 0.00 and not a division by zero.
  // A score of 500 over 4 games gives 125.00.
  const int S = Prefs::toplam_puan(), G = Prefs::toplam_oyun(), T = Prefs::toplam_sure();
  auto set = [this](const char* name, const std::string& text) {
    // Inactive texts are included because the statistics panel is usually hidden while its figures
    // are written. The scene check leaves equally named texts in other loaded scenes alone.
    for (auto* t : engine::FindObjectsOfType<ui::Text>(true))
      if (t->gameObject()->name == name && t->gameObject()->scene() == gameObject()->scene()) t->text = text;
  };
  set("txtTotalScore", std::to_string(S));
  set("txtGames", std::to_string(G));
  set("txtPlayTime", RenderTime(T));
  set("txtAvgScore", fmt::format("{:.2f}", double(S) / double(std::max(G, 1))));
  set("txtScoreTime", fmt::format("{:.2f}", double(S) / double(std::max(T, 1))));
  const std::string rank = GameManagerHelpers::RankFor(S, G, T);
  const int idx = GameManagerHelpers::RankIndexBul(rank);
  if (auto* t = txtRank.get()) t->text = rank.empty() ? lang::T("No rank yet") : rank;
  if (auto* img = imgRank.get()) img->sprite = engine::render::Texture2D::Load("art/ranks/rank_" + std::to_string(idx));
}

void MainMenuScript::coinGuncelle() {
  if (auto* t = txtCoin.get()) t->text = std::to_string(Prefs::coin());
}

void MainMenuScript::RaceButtonsGuncelle() {
  // The race flow is its own subsystem: the buttons show once it is part of the game.
  const bool race = RaceButton::Available();
  if (auto* b = btnSpeedrunRace.get()) b->SetActive(race && RemoteTunables::speedrunRaceModeActiveJson2);
  if (auto* b = btnSurfRace.get()) b->SetActive(race && RemoteTunables::surfRaceModeActiveJson2);
  // The lock line needs at least one enabled race; without one there is no button for it to
  // explain.
  const bool any = race && (RemoteTunables::speedrunRaceModeActiveJson2 || RemoteTunables::surfRaceModeActiveJson2);
  if (auto* r = raceButton.get())
    if (auto* l = r->lockedUi.get()) l->SetActive(any && r->rank_id < 3);
}

// ---- toggles

void MainMenuScript::ApplyToggles(bool storeHints) {
  CachedPrefs::SetString(PString::b_music, b_music ? "True" : "False");
  CachedPrefs::SetString(PString::b_fx, b_fx ? "True" : "False");
  // Hints are written only when asked for or when they differ from the last stored state, unlike
  // music and effects, which are written on every call.
  if (storeHints || b_hints != storedHints_) {
    // The preference holds the opposite of b_hints, so equal values mean that it is out of date.
    if (b_hints == Prefs::InGameHintsDisabled()) Prefs::SetInGameHintsDisabled(!b_hints);
    storedHints_ = b_hints;
  }
  engine::audio::Audio::SetGroupMuted(engine::audio::AudioGroup::Music, !b_music);
  engine::audio::Audio::SetGroupMuted(engine::audio::AudioGroup::Effects, !b_fx);
  auto show = [](ui::Text* t, bool on) {
    if (!t) return;
    t->text = lang::T(on ? "On" : "Off");
    t->color = on ? th::Vec4(0.188f, 0.733f, 0.192f, 1) : th::Vec4(0.392f, 0.392f, 0.392f, 1);
  };
  show(txtMusic.get(), b_music);
  show(txtFx.get(), b_fx);
  show(txtHints.get(), b_hints);
}

void MainMenuScript::On_Music() {
  b_music = !b_music;
  ApplyToggles(false);
}

void MainMenuScript::On_Fx() {
  b_fx = !b_fx;
  ApplyToggles(false);
}

void MainMenuScript::On_Hints() {
  b_hints = !b_hints;
  ApplyToggles(false);
}

// ---- buttons

void MainMenuScript::On_Exit() { engine::RequestQuit(0); }

void MainMenuScript::On_StatsToggle() {
  if (auto* p = pnlStats.get()) {
    const bool show = !p->activeSelf();
    // The figures are recomputed on each opening, before the panel becomes visible.
    if (show) {
      IstatistikleriYukle();
      MenuPopGoster(p);
    } else {
      p->SetActive(false);
    }
  }
}

void MainMenuScript::On_StatsClose() {
  if (auto* p = pnlStats.get()) p->SetActive(false);
}

void MainMenuScript::On_Reset() {
  engine::Log::Warning("Reset: every stored preference is deleted");
  CachedPrefs::Store().DeleteAll();
  // The cache is dropped after the store is emptied; otherwise the refreshes below could still
  // read the deleted values from it.
  CachedPrefs::ResetPrefCache();
  IstatistikleriYukle();
  coinGuncelle();
  if (auto* t = txtNick.get()) t->text = Prefs::ServerNick();
}

void MainMenuScript::On_Privacy() { engine::Url::Open(PreInitScene::PrivacyPageUrl()); }

void MainMenuScript::On_Version() { engine::Log::Info("Diagnostics overlay requested (version " + engine::Application::Version() + ")"); }

void MainMenuScript::ShowPurchaseComplete(const std::string& text) {
  if (auto* t = txtPurchaseComplete.get()) t->text = text;
  if (auto* p = pnlPurchaseComplete.get()) p->SetActive(true);
}

void MainMenuScript::ShowNotEnoughCoins() {
  if (auto* p = pnlNotEnoughCoins.get()) p->SetActive(true);
}

// ---- info box and scene changes

void MainMenuScript::InfoGoster(const std::string& info, float seconds, bool hide) {
  engine::Log::Info(info);
  if (auto* t = txtInfo.get()) t->text = info;
  if (auto* g = goInfo.get()) g->SetActive(true);
  // Cancels the hide timer of an earlier message, which would otherwise close this one too soon.
  // With hide false no new timer starts, and the message stays until another call replaces or
  // hides it.
  CancelInvoke(&MainMenuScript::InfoGizle);
  if (hide) Invoke(&MainMenuScript::InfoGizle, seconds);
}

void MainMenuScript::InfoGizle() {
  if (auto* g = goInfo.get()) g->SetActive(false);
}

void MainMenuScript::LoadScene(const std::string& scene) { LoadingManager::ShowAndLoad(scene, "Loading, please wait."); }

void MainMenuScript::loadKutuScene(const std::string& kind) {
  if (kind == "knife") GameState::KutuCesidi_ = KutuCesidi::Knife;
  else if (kind == "glove") GameState::KutuCesidi_ = KutuCesidi::Glove;
  else if (kind == "spinner") GameState::KutuCesidi_ = KutuCesidi::Spinner;
  else if (kind == "booster") GameState::KutuCesidi_ = KutuCesidi::Booster;
  // The wheel has a scene of its own and matches none of the kinds above, so it leaves KutuCesidi_
  // as it was.
  const std::string scene = kind == "wheel" ? MenuScenes::Wheel : MenuScenes::Kutu;
  // Checked before the overlay goes up, so a missing scene leaves the menu usable and only logs a
  // warning.
  if (!MenuScenes::Exists(scene)) {
    engine::Log::Warning("loadKutuScene: no scene '" + scene + "' in this build");
    return;
  }
  LoadScene(scene);
}

// ---- map choice

void MainMenuScript::OnMapClicked(const MapScene& mapScene) {
  // Ignores further clicks while a map is being opened. LoadGame clears the flag when its request
  // fails or finds no server; on success the scene change ends this menu.
  if (mapClickedCheck) return;
  mapClickedCheck = true;
  if (MenuScenes::timingMark) MenuScenes::timingMark("click " + mapScene.serverMapName);
  GameState::i()->ActiveMapScene = mapScene;
  GameState::raceMode = raceMode;
  StartRoutine(LoadGame());
}

void MainMenuScript::OnRaceModeClicked(const MapScene& mapScene) {
  // Set first, because OnMapClicked copies it into GameState.
  raceMode = true;
  OnMapClicked(mapScene);
}

engine::Routine MainMenuScript::LoadGame() {
  co_await engine::Seconds{engine::Time::deltaTime};
  const std::string map = MapIsimHelpers::ServerMapIsimGetir();
  if (GameState::dictMapOnline.empty()) {
    // No online counts: nobody told us where rooms are, so the level runs offline.
    LoadingManager::ShowAndLoad(GameState::GameSceneName);
    co_return;
  }
  InfoGoster(lang::T("looking for best server please wait"), 0, false);
  net::http::Request www;
  www.url = ConfigApi::InfoServerMapURL() + map;
  // After eight seconds without an answer the request fails, and the player gets the error message
  // and can click again.
  www.timeout = std::chrono::milliseconds(8000);
  Util::AddInfoHeaders(www);
  auto pending = GameHttp().Send(std::move(www));
  // Only this routine waits here; the menu keeps running until the answer arrives.
  net::http::Response r = co_await engine::Await(pending);
  MapInfoResult result;
  std::string err;
  // The body is parsed only after a successful request, so the log takes err for a bad body and
  // r.error for a failed request.
  if (!r.ok || !ParseMapInfoResult(r.body, result, &err)) {
    engine::Log::Error("MapInfoGetir " + map + ": " + (r.ok ? err : r.error));
    InfoGoster(lang::T("Server issue. Please check your internet connection or try again later."), 4, true);
    mapClickedCheck = false;  // the player may try again
    co_return;
  }
  if (result.mapinfos.empty()) {
    engine::Log::Info("Uygun Sunucu Bulunamadi");
    InfoGoster(lang::F("All servers full for {0}", {map}), 4, true);
    mapClickedCheck = false;
    co_return;
  }
  // Only the first entry is used. The reference stays valid because result lives in the routine
  // until it ends.
  const MapInfo& first = result.mapinfos.front();
  InfoGoster(lang::F("Connecting to {0} {1}", {first.server, map}), 0, false);
  // Applied before the load is requested, so the game scene starts with the chosen server already
  // set.
  UseMapInfo(first);
  LoadingManager::ShowAndLoad(GameState::GameSceneName, lang::F("Connecting to {0} {1}", {first.server, map}));
}

}  // namespace game
