#pragma once
// Player effects on the third-person body: a ring of glowing motes circling the
// player, one look per effect index.
#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "game/economy/ItemBilgi.h"

namespace game {

// Turns its object about its local up axis and bobs it.
class OrbitSpin : public engine::Component {
 public:
  float degreesPerSecond = 90;
  float bobHeight = 0.08f, bobSpeed = 2;
  void Update() override;

 private:
  float t_ = 0;
  float baseY_ = 0;
  bool started_ = false;
};

// Effect e (1-based, as equipped): a holder named "effect{e}" under `parent`.
engine::GameObject* BuildPlayerEffect(engine::Transform* parent, int e, const ItemMaterial& m);

}  // namespace game
