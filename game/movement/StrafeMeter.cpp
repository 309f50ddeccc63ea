#include "game/movement/StrafeMeter.h"

#include "game/profile/CachedPrefs.h"

namespace game {

bool StrafeMeter::Step(const StrafeSample& s) {
  if (s.jumped) jumpPending_ = true;
  if (!s.grounded) {
    if (!air_) {
      air_ = true;
      // Only an air time the controller jumped into is a jump.
      jumpAir_ = jumpPending_;
      jumpPending_ = false;
      takeoff_ = s.speed;
      airTime_ = synced_ = 0;
    }
    airTime_ += s.dt;
    // The keys push: left (+1) wants a turn to the left (negative yaw), right the other way.
    if (s.strafe != 0 && s.yawTurn != 0 && (s.strafe > 0) == (s.yawTurn < 0)) synced_ += s.dt;
    return false;
  }
  if (!air_) return false;
  air_ = false;
  if (!jumpAir_ || airTime_ < kMinAirTime) return false;
  ++jumps;
  last.number = jumps;
  last.takeoffSpeed = takeoff_;
  last.landingSpeed = s.speed;
  last.gain = s.speed - takeoff_;
  last.airTime = airTime_;
  last.sync = airTime_ > 0 ? synced_ / airTime_ : 0;
  return true;
}

bool StrafeTrainerOn() { return CachedPrefs::GetIntDyna("opt_trainer", 0) == 1; }
void SetStrafeTrainerOn(bool on) { CachedPrefs::SetIntDyna("opt_trainer", on ? 1 : 0); }

}  // namespace game
