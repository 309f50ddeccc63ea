/*
 * Runs the life of a level: it loads the map scene on top of the shell, prepares and starts each
 * run, credits platforms and closes the books at a finish or a fall. Start holds the player's body
 * still until StartGame resets the run state and lets it go. Platform, jump pad, finish and fall
 * handlers then change score, coins, rank and preferences, and do nothing in practice, apart from
 * the jump pad's sound fade. A finish does not replace the fall handler: it sets a flag which that
 * handler later reads to pick its title and events. Points reach the lifetime total through one
 * method that remembers what it has already credited.
 */
#include "game/level/GameManager.h"
#include "game/ui/Lang.h"

#include <algorithm>
#include <cctype>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/core/Scene.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "engine/input/Input.h"
#include "engine/physics/Physics.h"
#include "engine/physics/Rigidbody.h"
#include "engine/render/Components.h"
#include "game/core/ExtensionMath.h"
#include "game/core/GameState.h"
#include "game/core/LevelFlags.h"
#include "game/core/Pending.h"
#include "game/level/Elements.h"
#include "game/level/MapFile.h"
#include "game/level/Ranks.h"
#include "game/level/RunTrace.h"
#include "game/level/Splits.h"
#include "game/level/TimeManager.h"
#include "game/movement/InputManager.h"
#include "game/movement/PlayerAudioControl.h"
#include "game/movement/RigidbodyFirstPersonController.h"
#include "game/profile/Prefs.h"

namespace game {

using engine::Log;
using engine::Vec3;

// ---- after-run panel ----

void AfterRunPanel::Show(int score) {
  shownScore = score;
  showing = true;
  if (auto* p = panel.get()) p->SetActive(true);
  // The title follows the finish flag, so that flag must be up to date before the panel is shown.
  if (auto* t = title.get()) t->SetText(lang::T(GameState::b_levelTamamlandi ? "FINISHED" : "RUN OVER"));
  if (auto* d = detail.get())
    d->SetText(lang::F("Score {0}   Time {1}", {std::to_string(score), TimeManager::hudTime}));
}
void AfterRunPanel::Hide() {
  showing = false;
  if (auto* p = panel.get()) p->SetActive(false);
}
void AfterRunPanel::HideScoreBoardButtons() {
  // Drops a delayed show that is still waiting, which would otherwise bring the buttons back after
  // they were hidden.
  CancelInvoke(&AfterRunPanel::ShowScoreBoardButtons);
  if (auto* b = buttons.get()) b->SetActive(false);
}
void AfterRunPanel::ShowScoreBoardButtons() {
  if (auto* b = buttons.get()) b->SetActive(true);
}
void AfterRunPanel::ShowScoreBoardButtonsDelay(float seconds) {
  Invoke(&AfterRunPanel::ShowScoreBoardButtons, seconds);
}
void AfterRunPanel::SetCoinTexts(const std::string& total, const std::string& earnedText) {
  if (auto* t = totalCoin.get()) t->SetText(total);
  if (auto* e = earned.get()) e->SetText(earnedText);
}

// ---- scene start ----

void GameManager::Awake() {
  GameState::gameManagerSingle = this;
  auto& a = GameState::i()->ActiveMapScene;
  // Without a chosen map the shell stays as it is and nothing is loaded.
  if (!a || a->sceneName.empty()) return;
  auto op = engine::SceneManager::LoadSceneAsync(a->sceneName, engine::LoadSceneMode::Additive);
  // Logging is switched on first because OnEnable may have turned it off, and the error should be
  // readable. A registered handler decides what happens next; without one the game goes back to
  // the return scene.
  auto failed = [] {
    Log::SetEnabled(true);
    Log::Error("GameManager: the map could not be loaded: " + MapFile::lastError);
    if (onMapLoadFailed)
      onMapLoadFailed();
    else
      engine::SceneManager::LoadScene(returnScene);
  };
  if (!op) {
    // No operation means the load never began, so the failure is noted here instead of in the
    // completion callback.
    MapFile::lastFailed = true;
    MapFile::lastError = a->sceneName + ": no such map";
    failed();
    return;
  }
  MapFile::lastFailed = false;
  // The callback is stored in the operation itself, so it holds a plain pointer: an owning one
  // would keep the operation alive through itself. Either failure flag is enough to count as
  // failed.
  op->completed = [op = op.get(), failed] {
    if (op->failed || MapFile::lastFailed) failed();
  };
}

void GameManager::OnEnable() {
  // Logging is global, so it stays off for the whole game while this object is enabled; OnDisable
  // and OnDestroy both turn it back on.
  if (!keepLogging) Log::SetEnabled(false);
}
void GameManager::OnDisable() { Log::SetEnabled(true); }
void GameManager::OnDestroy() {
  Log::SetEnabled(true);
  // The subscription captures this object, so it has to end with it.
  firstInputSub_.Reset();
}

void GameManager::Start() {
  try {
    Prefs::SetFirstStart(false);
    // Only a starting value: a LevelFizik with settings in the map overwrites the gravity every
    // frame.
    engine::Physics::SetGravity(GameState::ActiveModeIs(OyunMode::Surf) ? Vec3(0, -9.8f, 0) : Vec3(0, -13.5f, 0));
    engine::GameObject* p = engine::GameObject::FindWithTag("Player");
    if (!p) {
      Log::Error("Player not found, please report to quillon");
    } else {
      player = p;
      controller = p->GetComponent<RigidbodyFirstPersonController>();
      rb = p->GetComponent<engine::Rigidbody>();
      playerAudio = p->GetComponent<PlayerAudioControl>();
    }
    // The sun belongs to the map scene, which loads after the shell: it is looked
    // up when the first run starts (StartGame).
    timeManager = GetComponent<TimeManager>();
    scoreManager = GetComponent<ScoreManager>();
    // A panel already assigned is kept; the component on this object is only the fallback.
    if (!scoreBoard) scoreBoard = GetComponent<AfterRunPanel>();
    // The body must not fall while the map is still loading; StartGame makes it dynamic.
    SetKinematic(true);
    InvokeRepeating(&GameManager::CountSecond, 1.0f, 1.0f);
    if (Prefs::PlayerListNew() < playerListNewNumber)
      if (auto* b = playerListNewImg.get()) b->SetActive(true);
    if (auto* im = InputManager::i())
      firstInputSub_ = im->OnFirstInput.Subscribe([this] { On_FirstInput(); });
    // Without a booster check the platform score multiplier stays at its neutral 1.
    if (GameState::ActiveBoost <= 0) GameState::ActiveBoost = 1;
    // The in-level settings' rule: a sensitivity below 0.1 becomes 1.
    if (Prefs::Sensivity() < 0.1f) Prefs::SetSensivity(1);
  } catch (const std::exception& e) {
    // The error is logged with its type and then thrown on, so the level does not carry on half
    // prepared.
    Log::Error(std::string("GameManager start: ") + typeid(e).name());
    Log::Error(e.what());
    throw;
  }
}

void GameManager::SetKinematic(bool on) {
  if (auto* b = rb.get()) b->SetKinematic(on);
}

void GameManager::PointerLock(bool locked) {
  engine::Cursor::SetLockState(locked ? engine::CursorLockMode::Locked : engine::CursorLockMode::None);
  engine::Cursor::SetVisible(!locked);
}

int GameManager::Score() const {
  auto* s = scoreManager.get();
  return s ? s->Score() : 0;
}

// ---- StartGame ----

void GameManager::StartGame() {
  PointerLock(true);
  auto* im = InputManager::i();
  if (im) im->firstInput = false;
  // The cast below assigns only the MoveState part of the controller, so its references and
  // settings survive the reset.
  auto* ctl = controller.get();
  // A run starts from the controller's rest state and no jump pad's lift, whatever
  // the last try left: the same inputs then give the same run.
  if (ctl) static_cast<MoveState&>(*ctl) = MoveState{};
  LevelFlags::MaxHizYDisabled = false;
  ScoreCollision::totalScoreCollision = 0;
  if (cameraDepthActive) Log::Infof("depthModeActive: {}", cameraDepthActive);
  if (im) {
    im->ResetInputData();
    // In a race the run begins with the controls off and the timer reset but not started; this
    // method turns on neither.
    im->controlEnabled = !GameState::raceMode;
  }
  GameState::DieOnLevelComplete = false;
  GameState::SurfSliding = false;
  GameState::TapMode = false;
  GameState::gameStarted = true;
  if (ctl) ctl->MaxHizY = 15;
  // Reading the stored scheme also refreshes GameState::ControlTypeCache, which the
  // input mapping and the on-screen controls go by for the whole run.
  if (Prefs::ControlType() == ControlTypes::Tap) GameState::TapMode = true;
  GameState::b_levelTamamlandi = false;
  GameState::b_casualBaslangicAyarlandi = false;
  SetKinematic(true);
  if (ctl) ctl->m_Jump = false;
  // Goes together with setting the score to 0 below. If the credited points of the last run stayed
  // at 500, a new run of 300 would give a difference of -200 and add nothing to the total.
  LevelSonu::KaydedilenPuan = 0;
  // Looked up on the first run and kept for later ones; a failed search is tried again at the next
  // start.
  if (!directionalLight) {
    directionalLight = engine::GameObject::FindWithTag("mainLight");
    if (!directionalLight) Log::Error("directionalLight not found, please report to quillon");
  }
  // Shadows are only ever switched off here. With the setting on, the light keeps the shadows it
  // has.
  directionalLightCastsShadows = Prefs::Golge();
  if (auto* sun = directionalLight.get())
    if (auto* light = sun->GetComponent<engine::render::Light>(); light && !directionalLightCastsShadows)
      light->shadows = engine::render::LightShadows::None;
  baslangiclarlGizle();
  // The rank at the start is the one later compared against to notice a change during the run.
  rank_str = GameManagerHelpers::RankBelirle();
  rank_id = GameManagerHelpers::RankIndexBul(rank_str);
  if (auto* k = pending::KnifeController::i()) k->Yenile();
  // Run status.
  if (auto* b = btnEasy.get()) b->SetActive(false);
  if (auto* b = btnPro.get()) b->SetActive(false);
  if (auto* s = scoreManager.get()) s->SetScore(0);
  if (auto* sb = scoreBoard.get()) sb->Hide();
  if (auto* t = timeManager.get()) {
    t->ResetTimer();
    if (!GameState::raceMode) t->StartTimer();
  }
  if (auto* c = ControlTypesManager::i()) c->Reload();
  if (auto* b = rb.get()) {
    if (!GameState::Paused) b->SetKinematic(false);
    // Set once the body is dynamic (a kinematic one keeps its velocity): a try
    // again starts at rest, not with the last try's fall.
    b->SetVelocity(Vec3(0));
    b->SetAngularVelocity(Vec3(0));
  }
  // Players whose lifetime total is below the limit jump with an adjusted force; from the limit on
  // the factor is 1.
  if (Prefs::toplam_puan() < GameState::JumpForceKolaylastirPuan) {
    GameState::JumpForceCarpan = GameState::JumpForceKolaylastir;
    Log::Info("KolaylastirKontrol aktif");
  } else {
    GameState::JumpForceCarpan = 1;
    Log::Info("KolaylastirKontrol pasif");
  }
  Log::Infof("toplam_puan: {}", Prefs::toplam_puan());
  Log::Infof("GameState.JumpForceCarpan: {}", GameState::JumpForceCarpan);
  Invoke(&GameManager::SyncAnimsLater, 0.5f);
  // The coins at the start are the base from which CoinHesapla works out the earnings of this run.
  coinstart = totalcoin = Prefs::coin();
  if (GameState::Paused) {
    GameState::Paused = false;
    Log::Info("options hidden");
  }
  // Splits and trace start last, when score, timer and body have already been reset.
  if (auto* sp = RunSplits::i()) sp->OnRunStart();
  if (auto* tr = RunTrace::i()) tr->OnRunStart();
  // A practice run records nothing.
  if (!LevelFlags::Practice)
    if (auto* d = pending::DemoRecorder::i()) d->StartNewRecording();
}

void GameManager::SyncAnimsLater() {
  Log::Info("StartGame: syncanim Invoke");
  pending::Network::SyncAnims();
}

// ---- first input ----

void GameManager::On_FirstInput() {
  Log::Infof("On_FirstInput: {}", engine::Time::time);
  // A new first input replaces a sampling still under way, so two routines never write to the same
  // lists.
  if (sampler_) StopRoutine(sampler_);
  sampler_ = StartRoutine(SampleFirstInput());
}

engine::Routine GameManager::SampleFirstInput() {
  InputData d;
  if (auto* im = InputManager::i()) d = im->GetInputData();
  // Filled with zeros up front, so a sampling that is cut short still leaves ten valid entries.
  speedList.assign(10, 0.0f);
  lookList.assign(10, 0.0f);
  for (int k = 0; k < 10; ++k) {
    co_await engine::FixedStep{};
    // Fetched again after each wait, because the controller may have gone while the routine slept.
    auto* ctl = controller.get();
    speedList[size_t(k)] = ctl ? 51.0f * glm::length(ctl->velXZ) : 0.0f;
    lookList[size_t(k)] = d.look_x;
    Log::Infof("i: {} {}", k, speedList[size_t(k)]);
  }
  // Marks the routine as finished, so the next first input does not try to stop it.
  sampler_ = 0;
}

// ---- score platform ----

void GameManager::Olay_CarpismaSkorKutusu(engine::Component* gonderen, void*) {
  if (LevelFlags::Practice) return;  // practice: the elements talk to PracticeMode
  auto* sc = dynamic_cast<ScoreCollision*>(gonderen);
  if (!sc) {
    Log::Error("Olay_CarpismaSkorKutusu: sender is not a score platform");
    return;
  }
  auto* b = rb.get();
  // The faster the landing, the more it pays. With a speed of 12, both score multipliers at 1 and
  // a boost of 2, a is 12 and the score rises by 24.
  float v = b ? glm::length(b->velocity()) : 0.0f;
  float a = float(ToInt(v)) * sc->SkorCarpani * SkorCarpan;
  int gain = ToInt(float(ToInt(a)) * GameState::ActiveBoost);
  if (auto* s = scoreManager.get()) s->SetScore(s->Score() + gain);
  // Coins come from a before the boost, so a booster raises the score only. In the same example,
  // with SvCarpan and the random factor at 1, a third of 12 gives 4 coins; the random factor
  // varies that by up to five percent either way.
  float r = engine::Random::Range(0.95f, 1.05f);
  int coins = ToInt(SvCarpan * float(ToInt(a / 3 * r)));
  say_coin += coins;
  // Written at once, so coins are kept even if the run never reaches its end.
  Prefs::Setcoin(Prefs::coin() + coins);
  totalcoin = Prefs::coin();
  // Comes after the score change, because it credits the new points to the lifetime total before
  // looking at the rank.
  NewRank3DGoster();
  if (auto* sp = RunSplits::i())
    if (auto* t = timeManager.get()) sp->OnPlatform(sc, t->running ? engine::Time::time - t->unixTime : 0.0f);
}

void GameManager::ToplamPuanGuncelle() {
  // Credits only what is new. With 80 already credited, a score of 120 adds 40, and calling again
  // adds nothing. That is why platforms, finish and fall can all call this without counting points
  // twice.
  int diff = Score() - LevelSonu::KaydedilenPuan;
  if (diff > 0) {
    Prefs::Settoplam_puan(Prefs::toplam_puan() + diff);
    LevelSonu::KaydedilenPuan = Score();
  }
}

void GameManager::NewRank3DGoster() {
  ToplamPuanGuncelle();
  std::string r = GameManagerHelpers::RankBelirle();
  int idx = GameManagerHelpers::RankIndexBul(r);
  if (idx != rank_id) {
    rank_id = idx;
    rank_str = r;
    OldRank3D = rank_id - 1;
    NewRank3D = rank_id;
    if (auto* t = RankText3D.get()) {
      std::string up = rank_str;
      // The cast to unsigned char is needed because toupper is undefined for negative values,
      // which bytes outside ASCII can be.
      std::transform(up.begin(), up.end(), up.begin(), [](unsigned char c) { return char(std::toupper(c)); });
      t->SetText(up);
    }
    if (auto* p = RankPanel3D.get()) p->SetActive(true);
    // A second change within the eight seconds gets its full time instead of being hidden by the
    // first one's timer.
    CancelInvoke(&GameManager::HideRankPanel);
    Invoke(&GameManager::HideRankPanel, 8.0f);
  }
}

void GameManager::HideRankPanel() {
  if (auto* p = RankPanel3D.get()) p->SetActive(false);
}

void GameManager::Olay_CarpismaZiplamaKutusu(engine::Component*, void*) {
  if (auto* a = playerAudio.get()) a->FadeOut(0.15f);
}

void GameManager::CoinHesapla() {
  if (auto* sb = scoreBoard.get())
    sb->SetCoinTexts(std::to_string(Prefs::coin()), "+" + std::to_string(Prefs::coin() - coinstart) + " sv");
}

// ---- finish ----

void GameManager::Olay_LevelTamamlandi(engine::Component*, void*) {
  if (LevelFlags::Practice) return;
  Prefs::SetGamesWon(Prefs::GamesWon() + 1);
  if (auto* c = controller.get())
    if (auto* cam = c->cam.get()) cam->SetLocalRotation(engine::math::Identity());
  GameState::gameStarted = false;
  // Stays set until the next StartGame. The fall handler reads it to keep the start as it is, and
  // the panel to choose its title.
  GameState::b_levelTamamlandi = true;
  SetKinematic(true);
  auto* t = timeManager.get();
  // Stopped before the seconds are read below, so the registered time is the finish time.
  if (t) t->StopTimer();
  if (auto* a = playerAudio.get()) a->DisableSound();
  CoinHesapla();
  ToplamPuanGuncelle();
  GameManagerHelpers::ScoreRegister(Score(), t ? t->Seconds() : 0);
  // A race swaps the normal view and both player models for its own finish canvas; otherwise the
  // scoreboard is refreshed.
  if (GameState::raceMode) {
    if (auto* g = raceFinishCanvas.get()) g->SetActive(true);
    for (auto* g : {mainCanvas.get(), playerModel.get(), playerDemoModel.get()})
      if (g) g->SetActive(false);
  } else if (auto* sb = scoreBoard.get()) {
    sb->RefreshUI(Score());
  }
  Prefs::SetQuestDailyLevelComplete(Prefs::QuestDailyLevelComplete() + 1);
  PointerLock(false);
  if (auto* q = pending::QuestManager::i()) q->ReloadQuestData();
  GameState::Paused = false;
}

// ---- run end ----

void GameManager::Olay_OyuncuDustu(engine::Component*, void*) {
  if (LevelFlags::Practice) return;
  if (auto* d = pending::DemoRecorder::i()) d->EndRecording();
  {
    std::string joined;
    for (float s : speedList) joined += (joined.empty() ? "" : " ") + fmt::format("{}", s);
    Log::Info("speedList: " + joined);
  }
  if (auto* im = InputManager::i()) im->DisableControls();
  // The player's own name only gets its time noted: AddDeath adds no line to the feed for it.
  DeathControlPanel::AddDeath(Prefs::ServerNick());
  if (auto* c = controller.get())
    if (auto* cam = c->cam.get()) cam->SetLocalRotation(engine::math::Identity());
  GameState::gameStarted = false;
  ++say_dusme;
  if (auto* c = ControlTypesManager::i()) c->DisableAll();
  // After a finish the start and the sky are left alone; only a failed try has them set up again.
  if (!GameState::b_levelTamamlandi)
    if (auto* m = GameState::GameManager.get()) {
      m->baslangicAyarlama();
      m->SkyBoxAyarla();
    }
  auto* t = timeManager.get();
  // Read once and used for every total below, so score entry, play time and timers all agree on
  // the length of the run.
  int secs = t ? t->Seconds() : 0;
  GameManagerHelpers::ScoreRegister(Score(), secs);
  SetKinematic(true);
  if (t) t->StopTimer();
  if (auto* a = playerAudio.get()) a->DisableSound();
  CoinHesapla();
  auto* sb = scoreBoard.get();
  // Hidden first in every case, which also cancels an older delayed show; further down they return
  // either at once or after the waiting time.
  if (sb) sb->HideScoreBoardButtons();
  if (GameState::raceMode) {
    if (auto* g = raceFinishCanvas.get()) g->SetActive(true);
    for (auto* g : {mainCanvas.get(), playerModel.get(), playerDemoModel.get()})
      if (g) g->SetActive(false);
  } else if (sb) {
    sb->Show(Score());
  }
  if (sb) {
    if (GameState::reklam_beklendi)
      sb->ShowScoreBoardButtonsDelay(GameState::ScoreboardReklamBekle);
    else
      sb->ShowScoreBoardButtons();
  }
  auto& active = GameState::i()->ActiveMapScene;
  if (GameState::b_levelTamamlandi && active && active->isDeathrun)
    Log::Info("deathrun level tamamlandi reklam yok.");
  if (GameState::b_levelTamamlandi) {
    // Cancelling first means two falls in quick succession after a finish raise the event once.
    CancelInvoke(&GameManager::RaiseLevelCompleted);
    Invoke(&GameManager::RaiseLevelCompleted, 0.1f);
  }
  ToplamPuanGuncelle();
  Prefs::Settoplam_oyun(Prefs::toplam_oyun() + 1);
  Prefs::Settoplam_sure(Prefs::toplam_sure() + secs);
  toplam_oyun = Prefs::toplam_oyun();
  toplam_sure = Prefs::toplam_sure();
  // Has to come before rank_id is overwritten, since it compares against the rank held so far.
  bool changed = GameManagerHelpers::rankDegisimKontrol(rank_id);
  rank_str = GameManagerHelpers::RankBelirle();
  rank_id = GameManagerHelpers::RankIndexBul(rank_str);
  Log::Infof("rank_degisti: {}", changed);
  Log::Infof("{} {}", rank_id, rank_str);
  if (sb) sb->RankResmiDegistir(rank_id);
  PointerLock(false);
  Log::Infof("lock kaldirildi: {}", int(engine::Cursor::lockState()));
  Prefs::SetQuestDailyGameCount(Prefs::QuestDailyGameCount() + 1);
  Prefs::SetQuestDailyScore(Prefs::QuestDailyScore() + Score());
  Prefs::SetQuestDailyPlayTime(Prefs::QuestDailyPlayTime() + secs);
  if (auto* q = pending::QuestManager::i()) q->ReloadQuestData();
  Prefs::SetBoostCaseTimer(Prefs::BoostCaseTimer() + secs);
  Prefs::SetLuckyWheelTimer(Prefs::LuckyWheelTimer() + secs);
  // Reaching the target gives one case and sets the timer to zero. Time beyond the target is not
  // carried over, and one very long run still gives a single case.
  if (Prefs::BoostCaseTimer() >= pending::BoostCaseManager::BoostCaseTimerTarget) {
    Prefs::SetBoostCaseCount(Prefs::BoostCaseCount() + 1);
    Prefs::SetBoostCaseTimer(0);
  }
  pending::Network::SyncAnims();
  GameState::Paused = false;
  // Raised last, so listeners find the totals, rank and preferences already updated.
  OnOyuncuDustu.Invoke();
}

// ---- helpers for the mode managers ----

void GameManager::RandomizePlayerLocation() {
  auto* p = player.get();
  if (!p) return;
  engine::Transform* t = p->transform();
  // The shift follows the player's own axes: up to 1.5 to either side and 0.5 forward or back, so
  // players sharing a start spread out mostly sideways.
  Vec3 off = t->right() * engine::Random::Range(-1.5f, 1.5f) + t->forward() * engine::Random::Range(-0.5f, 0.5f);
  t->SetPosition(t->position() + off);
  // The body gets the same place, so physics does not go on from the old one.
  if (auto* b = rb.get()) b->SetPosition(t->position());
  Log::Info("RandomizePlayerLocation");
}

void GameManager::baslangiclarlGizle() {
  // Only what draws is switched off: a start marker that is also a floor or a
  // trigger keeps its collider and its elements.
  for (auto* g : engine::GameObject::FindGameObjectsWithTag("spawn")) {
    std::vector<engine::render::MeshRenderer*> renderers;
    std::vector<TextLabel*> labels;
    // The second argument includes inactive children, so a marker part that is switched on later
    // does not show either.
    g->GetComponentsInChildren(renderers, true);
    for (auto* r : renderers) r->SetEnabled(false);
    g->GetComponentsInChildren(labels, true);
    for (auto* l : labels) l->SetEnabled(false);
  }
}

void GameManager::SurfSkyboxAyarla(int) { Log::Error("SurfSkyboxAyarla iptal edildi"); }

void GameManager::ShowcaseHudGizle() {
  for (auto& r : showcaseGizlenecekler)
    if (auto* g = r.get()) g->SetActive(false);
}

void GameManager::PlayerListClick() {
  // Each click brings the counter one step closer to the target and hides the badge for now. Start
  // shows it again until the target is reached: with a target of 3 and a counter at 1, two more
  // clicks are needed, one per level start if the badge is to be seen each time.
  if (Prefs::PlayerListNew() < playerListNewNumber) {
    Prefs::SetPlayerListNew(Prefs::PlayerListNew() + 1);
    if (auto* b = playerListNewImg.get()) b->SetActive(false);
  }
}

void GameManager::ScoreBoardGoster() {
  if (auto* sb = scoreBoard.get()) sb->Show(Score());
}

void GameManager::AnalyticsBolumdenCikildi() {
  Log::Infof("level exit: {} {} {} {} {} {} {} {} {}", OyunModeName(GameState::ActiveMode()),
             GameState::i()->ActiveMapScene ? GameState::i()->ActiveMapScene->serverMapName : "",
             GameState::ControlTypeCache, say_dusme, say_sn, say_coin, toplam_oyun, toplam_sure, rank_str);
}

}  // namespace game
