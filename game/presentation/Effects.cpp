/*
 * Builds a ring of small unlit spheres whose look follows from the effect number, and keeps it
 * turning. BuildPlayerEffect hangs the spheres on a holder, so one OrbitSpin there moves them all,
 * while remainders of the number vary height, speed, count and wave.
 */
#include "game/presentation/Effects.h"

#include <cmath>

#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "engine/render/Components.h"
#include "engine/render/Mesh.h"
#include "game/presentation/ItemModels.h"

namespace game {

void OrbitSpin::Update() {
  auto* t = transform();
  // The rest height is read on the first Update, so a position set after AddComponent still
  // counts.
  if (!started_) {
    baseY_ = t->localPosition().y;
    started_ = true;
  }
  t_ += engine::Time::deltaTime;
  t->SetLocalRotation(engine::math::Euler(0, t_ * degreesPerSecond, 0));
  auto p = t->localPosition();
  p.y = baseY_ + bobHeight * std::sin(t_ * bobSpeed);
  t->SetLocalPosition(p);
}

engine::GameObject* BuildPlayerEffect(engine::Transform* parent, int e, const ItemMaterial& m) {
  namespace r = engine::render;
  auto* holder = engine::GameObject::Create("effect" + std::to_string(e), parent);
  holder->transform()->SetLocalPosition(engine::Vec3(0, 0.2f + 0.12f * float(e % 4), 0));
  auto* spin = holder->AddComponent<OrbitSpin>();
  spin->degreesPerSecond = 70.0f + 25.0f * float(e % 5);
  auto mat = RenderMaterial(m);
  // The material is shared by name, so this flag reaches every user of that name.
  mat->unlit = true;
  static auto sphere = r::Mesh::Sphere(10, 6, 0.5f);
  // Motes: count, radius and rise vary with the effect.
  const int motes = 5 + e % 4;
  // Effect 3 gives 5 + 3 = 8 motes, 45 degrees apart.
  for (int k = 0; k < motes; ++k) {
    const float a = float(k) / float(motes) * 2 * engine::kPi;
    const float radius = 0.55f + 0.05f * float(e % 3);
    auto* mote = engine::GameObject::Create("mote", holder->transform());
    mote->transform()->SetLocalPosition(engine::Vec3(radius * std::cos(a), 0.25f * std::sin(a * float(1 + e % 3)) + 0.5f,
                                                     radius * std::sin(a)));
    mote->transform()->SetLocalScale(engine::Vec3(0.07f + 0.02f * float(k % 3)));
    auto* mr = mote->AddComponent<r::MeshRenderer>(sphere, mat);
    mr->castShadows = false;
  }
  return holder;
}

}  // namespace game
