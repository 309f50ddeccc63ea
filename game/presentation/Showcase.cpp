/*
 * Keeps all knife models and one glove under a single turntable and switches on the one to be
 * shown. Degistir and DegistirEldiven both hide everything, activate and paint their item, restart
 * the pop-in and fill the panel. Update then animates only the turntable, so the models keep the
 * local placement Awake gave them.
 */
#include "game/presentation/Showcase.h"

#include <cmath>

#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "game/economy/InventoryHelpers.h"
#include "game/presentation/ItemModels.h"

namespace game {

KutuBicakSahneManager* KutuBicakSahneManager::FindOrCreate(const engine::Vec3& position) {
  if (auto* s = i()) return s;
  auto* g = engine::GameObject::Create("BicakSahne");
  g->transform()->SetPosition(position);
  auto* s = g->AddComponent<KutuBicakSahneManager>();
  return s;
}

void KutuBicakSahneManager::Awake() {
  SetInstance(this);
  if (!itemBilgi) itemBilgi = InventoryHelpers::itemBilgi();
  auto* table = engine::GameObject::Create("turntable", transform());
  turntable = table;
  if (itemBilgi)
    for (auto* m : BuildKnifeModels(*itemBilgi, table->transform())) {
      // A knife lies across the view, its blade to the right, large enough to fill the stage.
      m->transform()->SetLocalRotation(engine::math::Euler(0, 90, 0));
      // rfind with position 0 tests for a name starting with "spinner"; those models get the
      // larger scale.
      m->transform()->SetLocalScale(engine::Vec3(m->name.rfind("spinner", 0) == 0 ? 9.0f : 5.5f));
      // Degistir uses the model id as an index here, so the build order must match the ids.
      models.push_back(m);
    }
  auto* gl = BuildGlove(table->transform(), "eldiven", false);
  gl->transform()->SetLocalScale(engine::Vec3(5.5f));
  gl->transform()->SetLocalPosition(engine::Vec3(0, 0.2f, 0));
  gl->transform()->SetLocalRotation(engine::math::Euler(-20, 200, 0));
  gl->SetActive(false);
  glove = gl;
  if (auto* p = panel.get()) p->SetActive(false);
}

void KutuBicakSahneManager::Update() {
  // Unscaled time keeps the stage moving while the game's time scale is 0.
  const float dt = engine::Time::unscaledDeltaTime > 0 ? engine::Time::unscaledDeltaTime : engine::Time::deltaTime;
  angle_ += spinDegreesPerSecond * dt;
  intro_ = std::min(1.0f, intro_ + dt * 2.5f);
  if (auto* t = turntable.get()) {
    // The pop-in takes 0.4 s and slows towards its end. Halfway, pop is 0.875, which gives a scale
    // of 0.9 and leaves 45 degrees of the full turn.
    const float pop = 1 - std::pow(1 - intro_, 3.0f);
    t->transform()->SetLocalScale(engine::Vec3(0.2f + 0.8f * pop));
    // A slow swing that shows both faces, after a full turn as it pops in.
    t->transform()->SetLocalRotation(
        engine::math::Euler(10 * std::sin(angle_ * 0.013f), 40 * std::sin(angle_ * engine::kDeg2Rad) + 360 * (1 - pop), 0));
  }
}

void KutuBicakSahneManager::Oynat() { intro_ = 0; }

void KutuBicakSahneManager::ShowPanel(const std::string& isim, const std::string& base) {
  if (auto* t = txtName.get()) t->text = isim;
  if (auto* t = txtBaseName.get()) t->text = base;
  if (auto* p = panel.get()) p->SetActive(true);
}

// Leaves the panel as it is; only the models and the glove are switched off.
void KutuBicakSahneManager::Hide() {
  for (auto& m : models)
    if (auto* g = m.get()) g->SetActive(false);
  if (auto* g = glove.get()) g->SetActive(false);
  shown_ = -1;
}

bool KutuBicakSahneManager::Degistir(const std::string& isim, const std::string& isimBase, int idx) {
  if (!itemBilgi) return false;
  int model = -1;
  try {
    // Looked up before Hide, so an unknown name returns false with the previous item and panel
    // text still in place.
    model = itemBilgi->ModelIdGetir(isimBase);
  } catch (const ModelIdError& e) {
    engine::Log::Error(std::string(e.what()) + ": " + isimBase);
    return false;
  }
  Hide();
  if (size_t(model) < models.size())
    if (auto* g = models[size_t(model)].get()) {
      g->SetActive(true);
      ApplyKnifeMaterials(g, *itemBilgi, idx);
    }
  // Set after Hide, which resets it to -1.
  shown_ = model;
  Oynat();
  ShowPanel(isim, "\u2605" + isimBase);
  return true;
}

void KutuBicakSahneManager::DegistirEldiven(const std::string& isim, int idx) {
  Hide();
  if (auto* g = glove.get()) {
    g->SetActive(true);
    // Without a catalogue the glove is still shown, in the material it already has.
    if (itemBilgi) ApplyGloveMaterial(g, *itemBilgi, idx);
  }
  shown_ = -2;
  Oynat();
  ShowPanel(isim, "\u2605Glove");
}

}  // namespace game
