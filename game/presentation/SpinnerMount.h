#pragma once
// The spinner's mount in the first-person hands: each time the knife view changes
// model it tilts the mount to the pitch the shown model needs, keeping its yaw and
// roll. The demo replay's hands use SpinnerRotationDemo, which follows the demo's
// knife instead of the player's.
#include "engine/core/Component.h"
#include "engine/core/Event.h"

namespace game {

class SpinnerRotationOffset : public engine::Component {
 public:
  float pitchModel3 = 324, pitchOther = 327.12f;  // degrees
  void OnEnable() override;
  void OnDisable() override { sub_.Reset(); }
  void Apply(int modelId);

 protected:
  engine::Subscription sub_;
};

class SpinnerRotationDemo : public SpinnerRotationOffset {
 public:
  void OnEnable() override;
};

}  // namespace game
