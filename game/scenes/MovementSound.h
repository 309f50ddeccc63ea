#pragma once
// Plays the player's movement loop through an audio source as PlayerAudioControl
// says: playing, volume, and a restart from the beginning on each landing.
#include "engine/core/Component.h"

namespace game {

class MovementSound : public engine::Component {
 public:
  void Start() override;
  void LateUpdate() override;

 private:
  int restarts_ = 0;
};

}  // namespace game
