#pragma once
// The per-frame input record every fixed step of that frame reads; the same record
// is what a script or a bot fills.
#include "engine/core/Math.h"

namespace game {

struct InputData {
  bool left = false;
  bool right = false;
  bool fwd = false;
  bool bck = false;
  bool jump = false;
  bool run = false;
  bool up = false;
  bool down = false;
  float look_x = 0;
  float look_y = 0;
  float analog_x = 0;
  float analog_y = 0;
  engine::Vec3 direction{0};
  int inputLastFrame = 0;

  void ResetInput() {
    left = right = fwd = bck = jump = run = up = down = false;
    look_x = look_y = analog_x = analog_y = 0;
  }
};

}  // namespace game
