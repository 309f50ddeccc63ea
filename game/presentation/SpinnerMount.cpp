/*
 * Tilts a mount whenever a knife-change event names a model: enabling subscribes to the player's
 * or the demo's event, and both handlers end in the same Apply.
 */
#include "game/presentation/SpinnerMount.h"

#include "engine/core/Math.h"
#include "engine/core/Transform.h"
#include "game/demos/DemoPlayer.h"
#include "game/presentation/Viewmodel.h"

namespace game {

void SpinnerRotationOffset::OnEnable() {
  sub_ = KnifeController::OnKnifeChanged.Subscribe([this](int modelId) { Apply(modelId); });
}

void SpinnerRotationDemo::OnEnable() {
  sub_ = DemoKnifeController::OnDemoKnifeChanged.Subscribe([this](int modelId) { Apply(modelId); });
}

void SpinnerRotationOffset::Apply(int modelId) {
  engine::Vec3 e = transform()->localEulerAngles();
  // With the defaults, model 3 gives 324 degrees.
  e.x = modelId == 3 ? pitchModel3 : pitchOther;
  transform()->SetLocalRotation(engine::math::Euler(e));
}

}  // namespace game
