/*
 * Computes one fixed step of first-person movement: ground check, then ground or air handling,
 * then speed caps and strafing. Some effects change body.velocity at once, while accelerations,
 * the jump and the strafe offset are collected in MoveOutput and left to the caller to apply.
 * MoveState carries what must survive between steps, such as the grounded and jumping flags. The
 * order matters, because the caps and the fold work on the velocity the earlier stages leave
 * behind.
 */
#include "game/movement/MoveStep.h"

#include <algorithm>
#include <cmath>

namespace game {

using engine::Quat;
using engine::Vec3;

// Result in degrees, 0 to 180; a zero vector gives 0. The clamp keeps rounding from pushing the
// cosine past 1, where acos returns NaN.
float VectorAngle(const Vec3& a, const Vec3& b) {
  float denom = std::sqrt(glm::dot(a, a) * glm::dot(b, b));
  if (denom < 1e-15f) return 0;
  float c = std::clamp(glm::dot(a, b) / denom, -1.0f, 1.0f);
  return std::acos(c) * engine::kRad2Deg;
}

namespace {
float Len(const Vec3& v) { return std::sqrt(glm::dot(v, v)); }

bool StickToGroundHelper(MoveBody& body, const MoveTuning& t, const MoveWorld& world) {
  float radius = body.capsuleRadius * (1 - t.advancedSettings.shellOffset);
  // Distance from the capsule's centre to that of its lower sphere, plus the reach: height 1.8 and
  // radius 0.4 give 0.5 plus the reach.
  float dist = (body.capsuleHeight * 0.5f - body.capsuleRadius) + t.advancedSettings.stickToGroundHelperDistance;
  GroundHit hit;
  if (!world.SphereCastDown(radius, dist, hit)) return false;
  if (VectorAngle(hit.normal, Vec3(0, 1, 0)) < 85.0f) {
    Vec3 n = hit.normal;
    float nn = glm::dot(n, n);
    // Removes the velocity along the normal, so the body follows the surface: (0, -2, 5) on flat
    // ground becomes (0, 0, 5). Dividing by nn allows a normal that is not unit length.
    if (nn > 1e-12f) body.velocity -= n * (glm::dot(body.velocity, n) / nn);
  }
  return true;
}
}  // namespace

MoveOutput MovePhysicsStep(MoveState& s, MoveBody& body, const MoveTuning& t, const InputData& d,
                           engine::Vec2 m, const MoveContext& ctx, const MoveWorld& world) {
  MoveOutput out;
  const Quat q = body.rotation;
  const Quat qi = glm::conjugate(q);
  // A mass of 0 or less makes forces and the jump have no effect instead of dividing by zero.
  const float invMass = body.mass > 0 ? 1.0f / body.mass : 0.0f;
  auto localVelocityChange = [&](const Vec3& lv) { out.pendingDeltaV += q * lv; };
  // Unlike a velocity change, a force depends on mass and step length: 100 on mass 10 over 0.02 s
  // adds 0.2.
  auto localForce = [&](const Vec3& lf) { out.pendingDeltaV += q * lf * (invMass * ctx.fixedDt); };

  // 2.
  s.stats.total_frame += 1;
  // Taken before anything changes the body; the speed tests below keep using this snapshot.
  s.velLocal = qi * body.velocity;
  s.vel = body.velocity;

  // 3. Ground check.
  s.m_PreviouslyGrounded = s.m_IsGrounded;
  {
    float radius = body.capsuleRadius * (1 - t.advancedSettings.shellOffset);
    float dist = (body.capsuleHeight * 0.5f - body.capsuleRadius) + t.advancedSettings.groundCheckDistance;
    GroundHit hit;
    if (world.SphereCastDown(radius, dist, hit)) {
      s.m_IsGrounded = true;
      s.m_GroundContactNormal = hit.normal;
      // A slide surface counts as ground but does not report a landing.
      if (!hit.nameHasSlide && !s.m_PreviouslyGrounded) out.landed = true;
    } else {
      s.m_IsGrounded = false;
      s.m_GroundContactNormal = Vec3(0, 1, 0);
      out.airborne = true;
    }
    // Needs a step in the air first, so a cast that still touches the ground right after take-off
    // does not end the jump.
    if (!s.m_PreviouslyGrounded && s.m_IsGrounded && s.m_Jumping) s.m_Jumping = false;
  }

  // 5.
  s.inputDataX = d.right ? -1.0f : (d.left ? 1.0f : 0.0f);
  s.velXZ = Vec3(s.velLocal.x, 0, s.velLocal.z);
  const float hs = Len(s.velXZ);
  // Horizontal only, so falling adds nothing: 6 units/s reads as 306. WallMaxSpeedVelocity uses
  // the same factor.
  s.speed = 51.0f * hs;
  s.stats.max_speed = std::max(s.stats.max_speed, s.speed);
  s.stats.total_speed += s.speed;

  // 6.
  s.ag = VectorAngle(Vec3(0, 0, m.y), s.velXZ);

  if (s.m_IsGrounded) {
    // 7.1 back input against the motion stops at once
    if (s.ag == 180.0f) body.velocity = Vec3(0);
    // 7.2
    if (hs < 0.99f * t.YerdeMaxHiz)
      localVelocityChange(Vec3(0, 0, t.YerdeHizlanma * m.y));
    else
      localVelocityChange(Vec3(0, 0, -t.YerdeYavaslama * m.y));
    // 7.3
    s.mag = hs;
    out.sound = s.mag > 0.1f ? 1 : -1;
    // 7.4 braking without forward input
    if (std::abs(m.y) < 0.1f) {
      // Pushes against the local z motion, by at least 0.1 * 8 = 0.8 a step even with a tuning of
      // 0. At 2 or slower the body is stopped outright.
      if (hs > 0.1f) {
        float sign = s.velLocal.z < 0 ? 1.0f : -1.0f;
        localVelocityChange(Vec3(0, 0, sign * std::max(t.YerdeYavaslama, 0.1f) * 8));
      }
      if (hs <= 2) body.velocity = Vec3(0);
    }
    // 7.5 jump
    if (s.m_Jump) {
      Vec3 v = body.velocity;
      // Refused while already rising faster than 0.1. Vertical speed is zeroed first so that a
      // fall does not weaken the jump.
      if (v.y <= 0.1f && !body.kinematic) {
        body.velocity = Vec3(v.x, 0, v.z);
        out.pendingDeltaV += Vec3(0, t.movementSettings.JumpForce * ctx.JumpForceCarpan, 0) * invMass;
        s._lastjump = ctx.time;
        s.m_Jumping = true;
        out.jumped = true;
      }
    }
    // 7.6
    if (std::abs(m.y) < 0.1f && hs <= 2) body.velocity = Vec3(0);
    // 7.7
    if (std::abs(m.x) < 0.1f && !s.m_Jumping && std::abs(m.y) < 0.1f && Len(body.velocity) < 1.5f) {
      // Drops the pending change as well, or the braking push would move a resting body. The
      // m_Jumping test above protects a jump made in this step.
      out.sleep = true;
      body.velocity = Vec3(0);
      out.pendingDeltaV = Vec3(0);
    }
  } else if (std::abs(m.y) > 0.001f) {
    // 8.1 forward or back input in the air
    const float fy = std::abs(m.y) < 0.1f ? 1.0f : m.y;
    if (hs < 0.99f * t.YerdeMaxHiz && std::abs(m.y) > 0.1f) localVelocityChange(Vec3(0, 0, t.YerdeHizlanma * m.y));
    const bool turning = std::abs(m.x) > 0.01f || std::abs(d.look_x) > 0.001f;
    if (turning) {
      s._bmax = ctx.TapMode ? t.BunnyMaxHizTap : t.BunnyMaxHiz;
      if (hs < s._bmax) {
        // The stronger of strafing and looking drives the push. With BunnyArtisHizi 10, m.x 0.5,
        // multiplier 1 and look_x 0.2, c1 is 5 and c2 is 8; a Sensivity of 0.5 halves them, giving
        // 4. Values above 1 add nothing.
        float c1 = t.BunnyArtisHizi * std::abs(m.x * ctx.analog_bunny_mult);
        float c2 = std::abs(d.look_x) * t.BunnyArtisHizi * 4;
        if (ctx.Sensivity < 1) {
          c1 *= ctx.Sensivity;
          c2 *= ctx.Sensivity;
        }
        s.m_bunnyCarpan = std::max(c1, c2);
        auto& st = s.stats;
        st.max_carpan = std::max(st.max_carpan, s.m_bunnyCarpan);
        st.max_carpan1 = std::max(st.max_carpan1, c1);
        st.max_carpan2 = std::max(st.max_carpan2, c2);
        st.max_yfactor = std::max(st.max_yfactor, fy);
        Vec3 f(0, 0, fy * s.m_bunnyCarpan);
        // The totals count each step that gets here, including those whose push is skipped below.
        st.total_force += Len(f);
        st.total_carpan += s.m_bunnyCarpan;
        st.total_frame_carpan += 1;
        // At most once per input frame, however many steps the frame holds.
        if (s.lastBunnyFrame != d.inputLastFrame) localForce(f);
        s.lastBunnyFrame = d.inputLastFrame;
      }
    } else if (!ctx.mapIsSurf && s.velLocal.z > t.YerdeMaxHiz) {
      localForce(Vec3(0, 0, -t.BunnysizYavaslamaHizi * fy));
    }
    // On the first step off the ground without a jump, the velocity is bent along a surface still
    // within reach, so small drops do not launch the body.
    if (s.m_PreviouslyGrounded && !s.m_Jumping) StickToGroundHelper(body, t, world);
  } else if (!(m.y > 0)) {
    // 8.2 throttle cut
    body.velocity.x *= t.HavadaGazKesme;
    body.velocity.z *= t.HavadaGazKesme;
  }

  // 9. vertical cap
  if (body.velocity.y > t.MaxHizY && t.MaxHizY > 0 && !ctx.MaxHizYDisabled) body.velocity.y = t.MaxHizY;

  // 10. local caps
  {
    Vec3 lv = qi * body.velocity;
    bool changed = false;
    // Only forward speed is capped here, not backward. Changes still in pendingDeltaV are not
    // covered.
    if (lv.z > t.SurfMaxHiz) lv.z = t.SurfMaxHiz, changed = true;
    if (ctx.SurfModeFizik && !ctx.MaxHizYDisabled) {
      float y = std::clamp(lv.y, -t.SurfMaxHizDikey, t.SurfMaxHizDikey);
      if (y != lv.y) lv.y = y, changed = true;
    }
    if (s.active180 && lv.z > t.Don180MaxHiz) lv.z = t.Don180MaxHiz, changed = true;
    if (ctx.SurfSliding && lv.z > t.SurfSlideMaxSpeed) lv.z = t.SurfSlideMaxSpeed, changed = true;
    if (changed) body.velocity = q * lv;
  }

  // 11. sideways fold: the body always moves where it faces
  {
    Vec3 lv = qi * body.velocity;
    // Sideways speed is added to z, not combined as a length: local x 3 and z 4 give 7, and z -4
    // gives -1.
    body.velocity = q * Vec3(0, lv.y, lv.z + std::abs(lv.x));
  }

  // 12. strafe
  s.xvel += s.inputDataX * t.YerdeHizlanma;
  // Releasing the key stops the strafe at once, while holding it builds up to 1. With
  // YerdeHizlanma 0.4, right moves the body 0.04, 0.08, then 0.1 per step.
  if (std::abs(s.inputDataX) < 0.01f)
    s.xvel = 0;
  else
    s.xvel = std::clamp(s.xvel, -1.0f, 1.0f);
  // Strafing shifts the position rather than the velocity, so the fold above never turns it into
  // forward speed. The minus undoes inputDataX, where right is -1.
  out.positionDelta = q * Vec3(-s.xvel * 0.1f, 0, 0);
  s.mag2 = Len(out.positionDelta);
  return out;
}

// Returns the velocity and leaves the body alone. Speed comes from the last step's velXZ, but the
// whole vector is scaled, vertical part included: with maxspeed 306, local (0, 6, 8) becomes (0,
// 3.6, 4.8), length 6. Without throttle only forward motion is removed; back input changes
// nothing.
Vec3 WallMaxSpeedVelocity(const MoveState& s, const MoveBody& body, engine::Vec2 m, float maxspeed) {
  const Quat q = body.rotation;
  Vec3 lv = glm::conjugate(q) * body.velocity;
  float speed = 51.0f * Len(s.velXZ);
  if (std::abs(m.y) <= 0.1f) {
    lv.z = 0;
  } else if (m.y > 0.1f && speed >= 0.99f * maxspeed) {
    float l = Len(lv);
    lv = l <= 0.00001f ? Vec3(0) : lv / l * (maxspeed / 51.0f);
  }
  return q * lv;
}

}  // namespace game
