/*
 * Turns input into a move vector, look rotations and a yaw step from the arguments and the
 * MouseLook fields alone. The controller applies the results itself, and TurnStep takes the vector
 * that MapInput gave.
 */
#include "game/movement/ViewMath.h"

#include <algorithm>
#include <cmath>

namespace game {

engine::Vec2 MapInput(bool controlEnabled, const InputData& d, float tapX, int32_t controlType,
                      MappingTrace& tr) {
  if (!controlEnabled) return {0, 0};
  tr.tap_x = tapX;
  tr.input_x = 0;
  tr.input_y = 0;
  tr.setTapMode = false;
  if (tr.tap_x != 0) {
    tr.input_x = tr.tap_x;
    tr.setTapMode = true;
  }
  tr.input_y = d.bck ? -1.0f : (d.fwd ? 1.0f : 0.0f);  // back wins
  tr.yy = tr.input_y;
  switch (ControlTypes(controlType)) {
    case ControlTypes::Standart:
      tr.yy = tr.input_y;
      break;
    case ControlTypes::Analog:
      tr.input_x = d.analog_x;
      tr.yy = d.analog_y;
      break;
    case ControlTypes::Tap:
    case ControlTypes::Autowalk:
      // Back stops the walk here instead of reversing it.
      tr.yy = d.bck ? 0.0f : 1.0f;  // automatic forward
      break;
    default:
      tr.yy = tr.input_y;
      break;
  }
  return {tr.input_x, tr.yy};
}

engine::Quat MouseLook::ClampRotationAroundXAxis(engine::Quat q) const {
  q.x /= q.w;
  q.y /= q.w;
  q.z /= q.w;
  q.w = 1.0f;
  // For pure pitch, x/w is the tangent of half the angle: 100 degrees gives 1.19, is clamped to 90
  // and returns x = 1. The result is not of unit length, so LookRotation normalises it.
  float angleX = 2.0f * engine::kRad2Deg * std::atan(q.x);
  angleX = std::clamp(angleX, MinimumX, MaximumX);
  q.x = std::tan(0.5f * engine::kDeg2Rad * angleX);
  return q;
}

void MouseLook::LookRotation(engine::Quat& characterLocal, engine::Quat& cameraLocal) const {
  float yr = mouse_x * XSensitivity;
  float xr = mouse_y * YSensitivity;
  characterLocal = characterLocal * engine::math::Euler(0, yr, 0);
  cameraLocal = cameraLocal * engine::math::Euler(-xr, 0, 0);
  if (clampVerticalRotation) cameraLocal = engine::math::Normalize(ClampRotationAroundXAxis(cameraLocal));
}

float TurnStep(const TurnInputs& in) {
  float frac = std::min(in.bodySpeed / in.BunnyMaxHiz, 1.0f);
  float t = in.m.x;
  if (in.m.y < 0 && in.ag < 90) t = -in.m.x;
  if (in.mag < 0.2f) return in.m.x * in.s * in.dururkenHizliDon;  // per frame, not per second
  // The factor runs from 0.8 at rest to DonmeHizKatlayici at BunnyMaxHiz: with the defaults, turn
  // 1 and 0.02 s give 1.6 and 3 degrees.
  return in.s * ((in.DonmeHizKatlayici - 0.8f) * frac + 0.8f) * (t * in.dt * in.DonmeHizi);
}

}  // namespace game
