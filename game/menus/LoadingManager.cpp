/*
 * Builds the loading overlay and drives it through the component's single instance. Build leaves
 * the panel hidden; ShowAndLoad sets the text, shows the panel and then requests the scene. Panel
 * and text are checked before use, so calls made once they are gone do nothing.
 */
#include "game/menus/LoadingManager.h"
#include "game/ui/Lang.h"

#include "engine/core/Scene.h"
#include "game/ui/Theme.h"

namespace game {

namespace th = theme;

void LoadingManager::Goster() {
  if (auto* p = panel.get()) p->SetActive(true);
}

void LoadingManager::Gizle() {
  if (auto* p = panel.get()) p->SetActive(false);
}

void LoadingManager::SetText(const std::string& t) {
  if (auto* x = text.get()) x->text = t;
}

bool LoadingManager::showing() const {
  auto* p = panel.get();
  return p && p->activeSelf();
}

LoadingManager* LoadingManager::Build(engine::Transform* canvas) {
  auto* holder = engine::GameObject::Create("LoadingManager", canvas);
  holder->AddComponent<engine::ui::RectTransform>()->Stretch();
  auto* m = holder->AddComponent<LoadingManager>();
  auto* back = th::Backdrop(holder->transform(), "pnlLoading");
  auto* card = th::Panel(back->transform(), "card", th::kCenter, th::Vec2(0), th::Vec2(520, 120));
  m->text = th::Label(card->transform(), "txtLoading", "Loading, please wait.", th::kHeading,
                      engine::ui::TextAnchor::MiddleCenter, th::kCenter, th::Vec2(0), th::Vec2(480, 80));
  m->panel = back;
  // Hidden last, once the card and label are in place; Goster switches the whole backdrop on.
  back->SetActive(false);
  return m;
}

void LoadingManager::ShowAndLoad(const std::string& scene, const std::string& t) {
  if (auto* m = i()) {
    m->SetText(t.empty() ? lang::T("Loading, please wait.") : t);
    m->Goster();
  }
  // Outside the check, so the scene loads even without an overlay.
  engine::SceneManager::LoadScene(scene);
}

}  // namespace game
