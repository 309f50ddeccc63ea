#pragma once
// The strafe trainer's figures, from the movement state the controller keeps: per
// jump (take-off to landing; leaving the ground without a jump, as off a ledge or
// at the spawn, is no jump) the speed gained or lost and the sync share, the part
// of the air time in which the view turned the way the held strafe key pushes (A
// pushes left, D right; with both or neither held, or the view still, that time is
// not in sync). Fed once per rendered frame; a pure step, tested with tables.
#include <string>

namespace game {

struct StrafeSample {
  bool grounded = true;
  float speed = 0;    // display speed (MoveState::speed)
  float strafe = 0;   // MoveState::inputDataX: +1 left key, -1 right key, 0 neither
  float yawTurn = 0;  // degrees the body turned this frame; positive turns right
  float dt = 0;       // seconds of this frame
  bool jumped = false;  // the controller jumped since the last sample (JumpEvent)
};

struct JumpFigures {
  int number = 0;  // jumps since the run started, this one included
  float takeoffSpeed = 0, landingSpeed = 0;
  float gain = 0;     // landing minus take-off speed
  float airTime = 0;  // seconds
  float sync = 0;     // 0..1
};

class StrafeMeter {
 public:
  static constexpr float kMinAirTime = 0.06f;  // shorter hops (steps, bumps) are not jumps

  // True when the sample ends a jump (the first grounded sample after the air
  // time); `last` then holds its figures.
  bool Step(const StrafeSample& s);
  void Reset() { *this = StrafeMeter{}; }
  bool inAir() const { return air_; }
  // The sync share of the air time so far (0 on the ground).
  float liveSync() const { return air_ && airTime_ > 0 ? synced_ / airTime_ : 0.0f; }

  JumpFigures last;
  int jumps = 0;

 private:
  bool air_ = false, jumpPending_ = false, jumpAir_ = false;
  float takeoff_ = 0, airTime_ = 0, synced_ = 0;
};

// The stored setting (off by default): free-form preference "opt_trainer".
bool StrafeTrainerOn();
void SetStrafeTrainerOn(bool on);

}  // namespace game
