/*
 * Lays out a grid of knife views, one for each finish in a run of indices, under a fixed
 * orthographic camera. The scene builder copies the settings into the manager's fields, and Start
 * reads those fields to create the views, so they have to be set before it runs. Both use
 * CellPosition, which keeps the camera framed on the cells the views stand in.
 */
#include "game/presentation/KnifePictureSheet.h"

#include <cmath>

#include "engine/core/GameObject.h"
#include "engine/core/Scene.h"
#include "engine/core/Transform.h"
#include "engine/platform/Settings.h"
#include "engine/render/Components.h"
#include "game/economy/InventoryHelpers.h"
#include "game/presentation/ItemModels.h"
#include "game/presentation/Viewmodel.h"

namespace game {

using engine::GameObject;
using engine::Vec3;

// Only the step that reaches 25 starts a new row. From startX 0, k = 7 gives x 10, z -5; from
// startX 10, k = 3 already wraps to x 0, z -5, leaving three cells in the first row.
Vec3 BicakResimManager::CellPosition(float startX, int k) {
  float x = startX, z = 0;
  for (int i = 0; i < k; ++i) {
    x += 5;
    if (x >= 25) {
      z -= 5;
      x = std::fmod(x, 25.0f);
    }
  }
  return Vec3(x, 0, z);
}

void BicakResimManager::Start() {
  const ItemBilgi* c = InventoryHelpers::itemBilgi();
  // An empty material list must stop here, because the modulo below would divide by zero.
  if (!c || c->Materials.empty()) return;
  const int materials = int(c->Materials.size());
  for (int index = fromIndex, k = 0; index <= toIndex; ++index, ++k) {
    auto* view = GameObject::Create("knifeView" + std::to_string(index), transform());
    view->transform()->SetLocalPosition(CellPosition(startX, k));
    view->transform()->SetLocalRotation(engine::math::Euler(0, 0, 90));  // the blade's side up
    view->transform()->SetLocalScale(Vec3(viewScale));
    auto* kc = view->AddComponent<KnifeController>(true);  // a view of its own, not the player's hands
    kc->itemBilgi = c;
    kc->bicakResimMode = true;
    // The second modulo brings negative indices into range: with 10 materials, 23 gives 3 and -1
    // gives 9.
    kc->materyal_index = ((index % materials) + materials) % materials;
    kc->knifePicsModelId = modelId;
    for (auto* m : BuildKnifeModels(*c, view->transform())) kc->Modeller.push_back(m);
    views.emplace_back(kc);
  }
}

void RegisterKnifePictureScene() {
  engine::SceneManager::RegisterBuilder("knife_pics", [](engine::Scene&) {
    auto* root = GameObject::Create("BicakResimManager");
    auto* m = root->AddComponent<BicakResimManager>();
    m->modelId = engine::Settings::GetInt("knifePics.model", m->modelId);
    m->fromIndex = engine::Settings::GetInt("knifePics.from", m->fromIndex);
    m->toIndex = engine::Settings::GetInt("knifePics.to", m->toIndex);
    m->startX = float(engine::Settings::GetInt("knifePics.startX", int(m->startX)));
    // Looking straight down on the grid: five cells a row, rows 5 apart.
    const int count = std::max(1, m->toIndex - m->fromIndex + 1);
    const Vec3 last = BicakResimManager::CellPosition(m->startX, count - 1);
    auto* camGo = GameObject::Create("Main Camera");
    camGo->tag = "MainCamera";
    camGo->transform()->SetPosition(Vec3(10.6f, 30, last.z * 0.5f + 0.3f));
    camGo->transform()->SetRotation(engine::math::Euler(90, 0, 0));
    auto* cam = camGo->AddComponent<engine::render::Camera>();
    cam->orthographic = true;
    // With the default ten cells the last z is -5, so the minimum of 7.4 wins over 5.9; a third
    // row at z -10 raises the size to 8.4.
    cam->orthographicSize = std::max(7.4f, -last.z * 0.5f + 3.4f);  // five cells and a margin across
    cam->clearFlags = engine::render::ClearFlags::SolidColor;
    cam->backgroundColor = engine::Vec4(0.12f, 0.13f, 0.16f, 1);
    auto* sun = GameObject::Create("Sun");
    sun->transform()->SetRotation(engine::math::Euler(60, -30, 0));
    sun->AddComponent<engine::render::Light>()->shadows = engine::render::LightShadows::None;
  });
}

}  // namespace game
