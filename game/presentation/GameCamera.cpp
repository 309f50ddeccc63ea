/*
 * Switches the renderer's background blur on while a listed screen is active, checking every frame
 * and writing the flag only on a change.
 */
#include "game/presentation/GameCamera.h"

#include "engine/core/Transform.h"
#include "engine/render/Renderer.h"

namespace game {

using engine::GameObject;

namespace {
// Hidden objects too: the screens are closed when the level starts.
GameObject* FindAny(std::string_view name) {
  // The callback returns false to stop, so the first match wins.
  GameObject* found = nullptr;
  engine::detail::ForEachGameObject(true, [&](GameObject* g) {
    if (g->name != name) return true;
    found = g;
    return false;
  });
  return found;
}
GameObject* ChildNamed(GameObject* g, const char* name) {
  if (!g) return nullptr;
  for (auto* c : g->transform()->children())
    if (c->gameObject()->name == name) return c->gameObject();
  return nullptr;
}
}  // namespace

void GameCamera::Start() {
  if (!screens.empty()) return;  // given by whoever made it
  for (GameObject* g : {FindAny("m_ScoreBoard"), ChildNamed(FindAny("PlayerListCanvas"), "panel"),
                        FindAny("pnlOptionsIngame")})
    if (g) screens.emplace_back(g);
}

void GameCamera::Update() {
  // A screen whose reference has become null counts as closed.
  bool open = false;
  for (auto& s : screens)
    if (auto* g = s.get(); g && g->activeInHierarchy()) open = true;
  Set(open);
}

// The flag belongs to the renderer as a whole, so it must not stay on after the camera goes.
void GameCamera::OnDisable() { Set(false); }

void GameCamera::Set(bool on) {
  if (on == on_) return;
  on_ = on;
  engine::render::Renderer::backgroundBlur = on;
}

}  // namespace game
