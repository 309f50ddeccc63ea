// The inventory in a level: I opens it over the run, I or closing it goes back,
// and the hands, glove, cape and effect show what was equipped meanwhile.
#include "engine/core/Scene.h"
#include "engine/core/Transform.h"
#include "engine/input/Input.h"
#include "engine/platform/Settings.h"
#include "engine/render/Components.h"
#include "game/core/GameState.h"
#include "game/economy/screens/EconomyScreens.h"
#include "game/presentation/Showcase.h"
#include "game/presentation/Viewmodel.h"
#include "game/ui/Theme.h"

namespace game {

void InventoryHotkey::Start() {
  const int ms = engine::Settings::GetInt("dev.levelInventoryMs", -1);
  if (ms >= 0) Invoke(&InventoryHotkey::Open, float(ms) / 1000.0f);
}

void InventoryHotkey::Update() {
  auto* screen = screen_.get();
  if (!screen && engine::Input::GetKeyDown(key)) {
    Open();
    return;
  }
  if (!screen) return;
  auto* m = screen->GetComponentInChildren<InventoryManager>();
  const bool shown = m && ((m->panel.get() && m->panel.get()->activeSelf()) ||
                           (m->inspection.get() && m->inspection.get()->activeSelf()));
  if (!shown || engine::Input::GetKeyDown(key)) Close();
}

void InventoryHotkey::Open() {
  auto* canvas = theme::Canvas("LevelInventoryCanvas", 50);
  BuildInventoryScreen(canvas->transform());
  screen_ = canvas;
  // The showcase floats in front of the view rather than somewhere in the map.
  if (auto* s = KutuBicakSahneManager::i())
    if (auto* cam = engine::render::Camera::main()) {
      showcase_ = s->gameObject();
      s->transform()->SetParent(cam->transform(), false);
      s->transform()->SetLocalPosition(engine::Vec3(0, 0.06f, 1.1f));
      s->transform()->SetLocalScale(engine::Vec3(0.36f));
      s->transform()->SetLocalRotation(engine::math::Identity());
    }
  engine::Cursor::SetLockState(engine::CursorLockMode::None);
  engine::Cursor::SetVisible(true);
}

void InventoryHotkey::Close() {
  if (auto* g = screen_.get()) engine::Destroy(g);
  if (auto* g = showcase_.get()) engine::Destroy(g);
  screen_ = nullptr;
  showcase_ = nullptr;
  // What was equipped takes effect now.
  if (auto* k = KnifeController::i()) {
    k->Yenile();
    k->ShowGlove(-1);
  }
  if (auto* cm = CameraManager::i())
    if (auto* body = cm->tpsModel.get())
      if (auto* cape = body->GetComponent<TpsCape>()) cape->Apply();
}

void EnableInventoryKeyInLevel() {
  static engine::Subscription sub;
  if (sub.active()) return;
  sub = engine::SceneManager::sceneLoaded().Subscribe([](engine::Scene& scene, engine::LoadSceneMode) {
    if (scene.name() != GameState::GameSceneName) return;
    engine::GameObject::Create("InventoryHotkey")->AddComponent<InventoryHotkey>();
  });
}

}  // namespace game
