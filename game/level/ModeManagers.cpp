/*
 * Runs a map from its first frame to its finish. Start calls the virtual OnFirstFrame, where
 * Connect registers the manager in GameState and fetches the shell's GameManager as gm; StartGame
 * then usually places the player and hands over to the shell. Map elements report through the
 * Olay_ methods, and a finish also runs the fall handler. Snow and far clip are only noted in
 * LevelEnvironment, which applies them in LateUpdate. Since gm can be null, its uses are guarded,
 * and Connect has to come before them.
 */
#include "game/level/ModeManagers.h"

#include <cmath>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/core/Scene.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "engine/input/Input.h"
#include "engine/render/Components.h"
#include "engine/render/RenderSettings.h"
#include "engine/render/Mesh.h"
#include "engine/render/Material.h"
#include "engine/physics/Rigidbody.h"
#include "game/core/GameState.h"
#include "game/level/Elements.h"
#include "game/level/GameManager.h"
#include "game/movement/PlayerAudioControl.h"
#include "game/level/Ranks.h"
#include "game/movement/InputManager.h"
#include "game/movement/RigidbodyFirstPersonController.h"
#include "game/profile/Prefs.h"

namespace game {

using engine::Log;

// ---- environment ----

void LevelEnvironment::SkyboxDegistirRandom() {
  int n = int(skies.size());
  // The max keeps the range from being empty when there are no skies. The pick is also kept in
  // GameState, so the same sky can be shown again later.
  int idx = engine::Random::Range(0, std::max(n, 1));
  GameState::downRandomSky = idx;
  ++randomPicks;
  SkyboxDegistir(idx);
}

void LevelEnvironment::SkyboxDegistir(int idx) {
  skyIndex = idx;
  if (idx < 0 || size_t(idx) >= skies.size()) return;
  using engine::render::RenderSettings;
  RenderSettings::skybox = engine::render::SkyMaterial::Preset(skies[size_t(idx)]);
  const float first = ambient.empty() ? 1.0f : ambient[0];
  const float here = size_t(idx) < ambient.size() ? ambient[size_t(idx)] : 1.0f;
  // With ambient 0.8 for the first sky and 0.4 for this one the factor is 0.5, so a channel of
  // 0.42 becomes 0.21. A sky without an entry counts as 1, and a first value of zero or less
  // leaves the map's ambient unscaled.
  RenderSettings::ambientLight = ambientLight * (first > 0 ? here / first : 1.0f);
}

void LevelEnvironment::LateUpdate() {
  for (auto* cam : engine::render::Camera::allCameras())
    if (!cam->targetTexture) cam->farClipPlane = farClip;
  // Built the first time snow is wanted; after that, switching snow off and on only toggles the
  // object and reuses its flakes.
  if (snow && !snowfall) {
    auto* g = engine::GameObject::Create("Snowfall");
    g->AddComponent<SnowFall>();
    snowfall = g;
  }
  if (auto* g = snowfall.get())
    if (g->activeSelf() != snow) g->SetActive(snow);
}

void SnowFall::Start() {
  auto mesh = engine::render::Mesh::Box(engine::Vec3(0.06f));
  auto mat = engine::render::Material::Colored(engine::Vec4(1), "snow");
  for (int k = 0; k < kFlakes; ++k) {
    auto* f = engine::GameObject::Create("flake", transform());
    auto* r = f->AddComponent<engine::render::MeshRenderer>(mesh, mat);
    r->castShadows = false;
    f->transform()->SetLocalPosition(engine::Vec3(engine::Random::Range(-kHalf, kHalf), engine::Random::Range(-kHalf, kHalf),
                                                  engine::Random::Range(-kHalf, kHalf)));
    flakes_.emplace_back(f->transform());
  }
}

void SnowFall::Update() {
  auto* cam = engine::render::Camera::main();
  if (cam) transform()->SetPosition(cam->transform()->position());
  const float dt = engine::Time::deltaTime;
  for (auto& ref : flakes_) {
    auto* t = ref.get();
    if (!t) continue;
    engine::Vec3 p = t->localPosition();
    p.y -= 1.6f * dt;
    p.x += 0.3f * dt * std::sin(p.y * 1.7f + p.z);
    // A flake that drops to -12.1 reappears at 11.9. Adding the full height instead of resetting
    // to the top keeps the flakes' spacing, so they don't bunch into layers.
    if (p.y < -kHalf) p.y += 2 * kHalf;
    t->SetLocalPosition(p);
  }
}

// ---- common pattern ----

void ModeManagerBase::Awake() { GameManagerHelpers::EditordenBaslatmaFixi(); }

void ModeManagerBase::Start() { OnFirstFrame(); }

void ModeManagerBase::OnFirstFrame() {
  Connect(nullptr);
  StartGame();
}

bool ModeManagerBase::Connect(const char* disabledWarning) {
  // With a warning text the check comes before registration, so a mode that needs the shell
  // switches itself off without becoming GameState's manager. With nullptr the manager registers
  // even without the shell, logs the error and stays enabled.
  if (disabledWarning && !GameState::gameManagerSingle) {
    Log::Warning(disabledWarning);
    SetEnabled(false);
    return false;
  }
  GameState::GameManager = this;
  gm = GameState::gameManagerSingle.get();
  if (!gm) {
    Log::Error("gameManagerSingle null");
    return false;
  }
  return true;
}

void ModeManagerBase::PlaceAt(engine::Transform* start) {
  auto* g = gm.get();
  if (!g || !start) return;
  engine::GameObject* p = g->player.get();
  if (!p) return;
  // The pose goes to both transform and rigidbody, so physics doesn't carry on from the old place.
  // The velocity isn't touched here.
  p->transform()->SetPositionAndRotation(start->position(), start->rotation());
  if (auto* rb = g->rb.get()) {
    rb->SetPosition(start->position());
    rb->SetRotation(start->rotation());
  }
}

void ModeManagerBase::Snow(bool on) {
  if (auto* e = LevelEnvironment::i()) e->snow = on;
  if (auto* g = gm.get())
    if (auto* k = g->ParticleKarlar.get()) k->SetActive(on);
}

void ModeManagerBase::MakeMapSceneActive() { engine::SceneManager::SetActiveScene(gameObject()->scene()); }

void ModeManagerBase::baslangicAyarlama() {
  // Placement overwrites the player's pose, so it has to come before RandomizePlayerLocation or it
  // would undo that call's work.
  PlaceAt(StartTransform());
  if (auto* g = gm.get()) g->RandomizePlayerLocation();
}

void ModeManagerBase::SkyBoxAyarla() {}

void ModeManagerBase::StartGame() {
  baslangicAyarlama();
  if (auto* g = gm.get()) g->StartGame();
}

void ModeManagerBase::Olay_CarpismaSkorKutusu(engine::Component* s, void* v) {
  if (auto* g = gm.get()) g->Olay_CarpismaSkorKutusu(s, v);
}
void ModeManagerBase::Olay_CarpismaZiplamaKutusu(engine::Component*, void*) {
  if (auto* g = gm.get())
    if (auto* a = g->playerAudio.get()) a->FadeOut(0.15f);
}
void ModeManagerBase::Olay_OyuncuDustu(engine::Component* s, void* v) {
  if (auto* g = gm.get()) g->Olay_OyuncuDustu(s, v);
}
void ModeManagerBase::Olay_LevelTamamlandi(engine::Component* s, void* v) {
  if (auto* g = gm.get()) g->Olay_LevelTamamlandi(s, v);
  // This call is virtual, so a mode that overrides the fall handler gets its own handling on a
  // finish too, after the shell has heard of the finish.
  Olay_OyuncuDustu(s, v);
}

// ---- surf ----

int GamaManagerSurf::SelectedIndex() const {
  // GameState.mapIdx names the map when the scene holds that many; our surf
  // scenes hold one map each, played at index 0.
  int n = int(SurfBaslangiclar.size());
  // With three starts, mapIdx 2 gives 2; with one start, mapIdx 12 gives 0. An empty list also
  // gives 0, so callers still check the bounds.
  if (GameState::mapIdx >= 0 && GameState::mapIdx < n) return GameState::mapIdx;
  return 0;
}

void GamaManagerSurf::baslangicAyarlama() {
  int idx = SelectedIndex();
  if (size_t(idx) < SurfBaslangiclar.size()) PlaceAt(SurfBaslangiclar[size_t(idx)].get());
  if (auto* g = gm.get()) g->RandomizePlayerLocation();
  // Hiding the whole list first leaves at most one of its maps active. The index is checked
  // against each list separately, since their lengths may differ.
  for (auto& m : SurfHaritalar)
    if (auto* o = m.get()) o->SetActive(false);
  if (size_t(idx) < SurfHaritalar.size())
    if (auto* o = SurfHaritalar[size_t(idx)].get()) o->SetActive(true);
}

void GamaManagerSurf::StartGame() {
  // Placement and map switching are skipped once playerDustu is set, which a finish does too; such
  // a start goes straight to the shell.
  if (!playerDustu) baslangicAyarlama();
  if (auto* g = gm.get()) g->StartGame();
  SkyBoxAyarla();
  if (auto* g = gm.get()) g->baslangiclarlGizle();
}

void GamaManagerSurf::SkyBoxAyarla() {
  // No snow on maps 10 to 14 inclusive, while 9 and 15 have it. This takes the raw mapIdx, because
  // SelectedIndex is only a position within the scene's own lists.
  Snow(!(GameState::mapIdx >= 10 && GameState::mapIdx <= 14));
  if (auto* g = gm.get()) g->SurfSkyboxAyarla(GameState::mapIdx);
}

void GamaManagerSurf::Olay_OyuncuDustu(engine::Component* s, void* v) {
  playerDustu = true;
  ModeManagerBase::Olay_OyuncuDustu(s, v);
}

void GamaManagerSurf::Olay_LevelTamamlandi(engine::Component* s, void* v) {
  if (auto* g = gm.get()) g->Olay_LevelTamamlandi(s, v);
  Olay_OyuncuDustu(s, v);
}

// ---- speedrun ----

void GamaManagerSpeedrun::Awake() {
  SetInstance(this);
  ModeManagerBase::Awake();
}

void GamaManagerSpeedrun::OnFirstFrame() {
  if (!Connect("gameManagerSingle null, GamaManagerSpeedrun disabled")) return;
  StartGame();
  MakeMapSceneActive();
  if (auto* e = LevelEnvironment::i()) e->farClip = 3000;
}

void GamaManagerSpeedrun::baslangicAyarlama() {
  ModeManagerBase::baslangicAyarlama();
  GameState::scoreBoardRewarded = false;
}

void GamaManagerSpeedrun::StartGame() {
  // A start with scoreBoardRewarded set leaves the player where they stand. baslangicAyarlama is
  // also what clears the flag, so skipping it doesn't reset it.
  if (!GameState::scoreBoardRewarded) baslangicAyarlama();
  SkyBoxAyarla();
  if (auto* g = gm.get()) g->StartGame();
}

// ---- parkour ----

void GamaManagerParkour::OnFirstFrame() {
  if (!Connect("gameManagerSingle null, GamaManagerParkour disabled")) return;
  if (auto* g = gm.get()) g->cameraDepthActive = cameraDepthMode;
  SkyBoxAyarla();
  StartGame();
}

void GamaManagerParkour::StartGame() {
  baslangicAyarlama();
  if (auto* g = gm.get()) g->StartGame();
  GameManagerHelpers::EditordenBaslatmaFixi();
}

void GamaManagerParkour::SkyBoxAyarla() {
  Snow(particle_karlar);
  MakeMapSceneActive();
}

// ---- infinite ----

void GamaManagerInfinite::Awake() {
  SetInstance(this);
  ModeManagerBase::Awake();
}

void GamaManagerInfinite::OnFirstFrame() {
  Connect(nullptr);
  StartGame();
  MakeMapSceneActive();
  // Shorter than the distance of 40 at which LevelManagerColumns adds a piece, so new pieces
  // normally appear beyond the visible range.
  if (auto* e = LevelEnvironment::i()) e->farClip = 30;
}

void GamaManagerInfinite::baslangicAyarlama() {
  ModeManagerBase::baslangicAyarlama();
  GameState::scoreBoardRewarded = false;
}

void GamaManagerInfinite::StartGame() {
  if (!GameState::scoreBoardRewarded) baslangicAyarlama();
  SkyBoxAyarla();
  if (auto* g = gm.get()) g->StartGame();
}

namespace {
void OperationCompleted() {
  Log::Info("operation completed: safebounce");
  Prefs::SetOperationTamamlandiSafeBounce(1);
}
}  // namespace

void GamaManagerInfinite::Olay_LevelTamamlandi(engine::Component* s, void* v) {
  ModeManagerBase::Olay_LevelTamamlandi(s, v);
  OperationCompleted();
}

// ---- operation ----

void GamaManagerOperation::StartGame() {
  baslangicAyarlama();
  SkyBoxAyarla();
  if (auto* g = gm.get()) g->StartGame();
}

void GamaManagerOperation::SkyBoxAyarla() {
  Snow(true);
  MakeMapSceneActive();
}

void GamaManagerOperation::Olay_LevelTamamlandi(engine::Component* s, void* v) {
  ModeManagerBase::Olay_LevelTamamlandi(s, v);
  OperationCompleted();
}

// ---- showcase ----

void GamaManagerShowcase::StartGame() {
  auto* g = gm.get();
  if (!g) return;
  g->ShowcaseHudGizle();
  PlaceAt(baslangicShowcase.get());
  // Kinematic, so that gravity and collisions don't move the player. The shell's StartGame isn't
  // called in this mode.
  if (auto* rb = g->rb.get()) rb->SetKinematic(true);
  g->RandomizePlayerLocation();
}

void GamaManagerShowcase::SkyBoxAyarla() {
  if (auto* g = gm.get()) g->SurfSkyboxAyarla(GameState::mapIdx);
}

// ---- casual ----

void GameManagerCasualNew::OnFirstFrame() {
  Log::Info("GameManagerCasualNew started");
  // Connect gets no warning text below and so wouldn't disable the manager. Checking here also
  // means that no map content is built without the shell.
  if (!GameState::gameManagerSingle) {
    Log::Warning("gameManagerSingle null, GameManagerCasual disabled");
    SetEnabled(false);
    return;
  }
  if (contentTemplate) contentTemplate(transform());
  // The search finds only boxes that already exist, so the template has to be built first.
  auto kutular = engine::GameObject::FindGameObjectsWithTag("kutular");
  if (kutular.empty()) Log::Error("m_CasualKutular not found, please report to quillon");
  if (kutulariBuyut) {
    auto grow = [this](engine::Transform* t) {
      engine::Vec3 s = t->localScale();
      t->SetLocalScale(engine::Vec3(s.x * KolayModeScale, s.y, s.z * KolayModeScale));
    };
    for (auto* k : kutular)
      for (engine::Transform* child : k->transform()->children()) {
        // A child with children of its own is treated as a group. Scaling the group would stretch
        // the gaps between its boxes, so the members are scaled one by one: 2 x 1 x 2 at 1.25
        // becomes 2.5 x 1 x 2.5, with the height kept.
        if (child->childCount() > 0)
          for (engine::Transform* gc : child->children()) grow(gc);
        else
          grow(child);
      }
  }
  GameState::b_casualBaslangicAyarlandi = false;
  Connect(nullptr);
  if (auto* g = gm.get()) {
    g->SvCarpan = SvCarpan;
    g->SkorCarpan = SkorCarpan;
  }
  SkyBoxAyarla();
  StartGame();
}

void GameManagerCasualNew::StartGame() {
  GameState::b_levelTamamlandi = false;
  baslangicAyarlama();
  if (auto* g = gm.get()) g->StartGame();
}

void GameManagerCasualNew::baslangicAyarlama() {
  Log::Info("baslangicAyarlama Casual New");
  ModeManagerBase::baslangicAyarlama();
}

void GameManagerCasualNew::SkyBoxAyarla() {
  Snow(true);
  auto* e = LevelEnvironment::i();
  if (!e) return;
  // -1 stands for no sky picked yet. Otherwise the remembered index is shown again, until a fall
  // or a finish sets playerDustu; while that is set, each call picks anew.
  if (GameState::downRandomSky == -1 || playerDustu)
    e->SkyboxDegistirRandom();
  else
    e->SkyboxDegistir(GameState::downRandomSky);
}

void GameManagerCasualNew::Olay_OyuncuDustu(engine::Component* s, void* v) {
  playerDustu = true;
  ModeManagerBase::Olay_OyuncuDustu(s, v);
}

void GameManagerCasualNew::Olay_LevelTamamlandi(engine::Component* s, void* v) {
  if (auto* g = gm.get()) g->Olay_LevelTamamlandi(s, v);
  Log::Info("casual completed");
  Olay_OyuncuDustu(s, v);
}

// ---- tutorial ----

void GameManagerTutorial::Awake() {
  SetInstance(this);
  ModeManagerBase::Awake();
}

engine::Transform* GameManagerTutorial::StartTransform() {
  // OnTutorialCollusion updates idxTutorial, so a restart returns to the stage reached last. An
  // index outside the list, such as 5 with three starts, falls back to the first start.
  if (idxTutorial >= 0 && size_t(idxTutorial) < baslangiclar.size()) return baslangiclar[size_t(idxTutorial)].get();
  return baslangiclar.empty() ? nullptr : baslangiclar.front().get();
}

void GameManagerTutorial::OnFirstFrame() {
  if (auto* v = vidContainer.get()) v->SetActive(false);
  if (auto* c = completeContainer.get()) c->SetActive(false);
  Connect(nullptr);
  MakeMapSceneActive();
  StartGame();
  // The first stage's panel greets the player; the others come with their triggers.
  if (!stageTexts.empty()) OnTutorialCollusion(0);
}

void GameManagerTutorial::Update() {
  if (!videoPlaying) return;
  if (engine::Input::GetKeyDown(engine::KeyCode::Space) || engine::Input::GetKeyDown(engine::KeyCode::Return))
    CloseVideo();
}

void GameManagerTutorial::StartGame() {
  baslangicAyarlama();
  if (auto* g = gm.get()) g->StartGame();
}

void GameManagerTutorial::Olay_OyuncuDustu(engine::Component* s, void* v) {
  // Forgetting the last trigger lets the same stage panel open again when the player touches it
  // after a fall.
  TutorialCollusion::LastTrigger.reset();
  ModeManagerBase::Olay_OyuncuDustu(s, v);
}

void GameManagerTutorial::Olay_CarpismaZiplamaKutusu(engine::Component* s, void* v) {
  if (auto* g = gm.get()) g->Olay_CarpismaZiplamaKutusu(s, v);
}

void GameManagerTutorial::OnTutorialCollusion(int tutorialIdx) {
  if (auto* c = ControlTypesManager::i()) c->DisableAll();
  if (auto* g = gm.get())
    if (auto* rb = g->rb.get()) rb->SetKinematic(true);
  GameManager::PointerLock(false);  // the panel's button can be clicked at once
  // -1 marks the end of the tutorial. videoPlaying isn't set on this path, so Space and Return
  // don't close the panel.
  if (tutorialIdx == -1) {
    completed = true;
    if (auto* c = completeContainer.get()) c->SetActive(true);
    Log::Info("TutorialComplete");
    return;
  }
  idxTutorial = tutorialIdx;
  videoPlaying = true;
  if (auto* v = vidContainer.get()) v->SetActive(true);
  if (auto* t = txtVideo.get()) {
    std::string text = "Tutorial " + std::to_string(tutorialIdx);
    if (tutorialIdx >= 0 && size_t(tutorialIdx) < stageTexts.size()) text += "\n" + stageTexts[size_t(tutorialIdx)];
    t->SetText(text);
  }
}

void GameManagerTutorial::CloseVideo() {
  videoPlaying = false;
  if (auto* v = vidContainer.get()) v->SetActive(false);
  // Pointer and body are released only if a run has started; before that, just the panel closes
  // and the controls reload.
  if (GameState::gameStarted) GameManager::PointerLock(true);
  if (auto* g = gm.get())
    if (auto* rb = g->rb.get(); rb && GameState::gameStarted) rb->SetKinematic(false);
  if (auto* c = ControlTypesManager::i()) c->Reload();
}

void GameManagerTutorial::CloseComplete() { engine::SceneManager::LoadScene(GameState::MainMenuSceneName); }

void TutorialCollusion::Touch() {
  // Repeated touches of one trigger open its panel once. Touching another trigger in between, or
  // falling, arms it again.
  if (LastTrigger.get() != this)
    if (auto* t = GameManagerTutorial::i()) t->OnTutorialCollusion(TutorialIdx);
  LastTrigger = this;
}

// ---- endless columns ----

void LevelManagerColumns::Update() {
  auto* ctl = PlayerController();
  if (!ctl) return;
  fark = lastAdded.z - ctl->transform()->position().z;
  // From a last piece at z 50, a player at 11 is 39 away, so the next goes to 68, and the one
  // after follows once the player passes 28. At most one piece is added per frame.
  if (fark < 40) {
    lastAdded += bosluk;
    if (columnTemplate) columnTemplate(transform(), lastAdded);
    ++added;
  }
}

}  // namespace game
