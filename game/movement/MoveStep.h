#pragma once
// The controller's physics step as a pure function: (state, body, input, world
// queries) -> state, body velocity, pending velocity change and a position move.
// The component wraps it on the engine's rigid body; tables test it without a scene.
//
// Velocity assignments inside the step take effect at once (later reads see them);
// added forces collect in `pendingDeltaV` and are applied by the integration that
// follows, on top of the assigned velocity.
#include <cstdint>

#include "engine/core/Math.h"
#include "game/movement/InputData.h"

namespace game {

struct MovementSettings {
  float JumpForce = 30;  // the jump impulse
};
struct AdvancedSettings {
  float groundCheckDistance = 0.01f;
  float stickToGroundHelperDistance = 0.5f;
  bool airControl = false;
  float shellOffset = 0;
};

struct MoveTuning {
  float DonmeHizi = 100;
  float DonmeHizKatlayici = 1.5f;
  float BunnyArtisHizi = 0;
  float BunnysizYavaslamaHizi = 0;
  float YerdeMaxHiz = 8;
  float BunnyMaxHiz = 15;
  float BunnyMaxHizTap = 20;
  float MaxHizY = 15;
  float SurfMaxHiz = 25;
  float SurfMaxHizDikey = 5;
  float Don180MaxHiz = 10;
  float YerdeHizlanma = 0.1f;
  float YerdeYavaslama = 0.1f;
  float HavadaGazKesme = 0.99f;
  float SurfSlideMaxSpeed = 0;
  float dururkenHizliDon = 5;
  float sensMultiplier = 1;
  MovementSettings movementSettings;
  AdvancedSettings advancedSettings;
};

struct RunStats {
  float max_speed = 0;
  float max_carpan = 0;
  float max_carpan1 = 0;
  float max_carpan2 = 0;
  float max_yfactor = 0;
  float total_force = 0;
  float total_frame = 0;
  float total_frame_carpan = 0;
  float total_speed = 0;
  float total_carpan = 0;
};

struct MoveState {
  bool m_IsGrounded = false;
  bool m_PreviouslyGrounded = false;
  bool m_Jumping = false;
  bool m_Jump = false;
  engine::Vec3 m_GroundContactNormal{0, 1, 0};
  engine::Vec3 velLocal{0};
  engine::Vec3 vel{0};
  engine::Vec3 velXZ{0};
  float speed = 0;
  float ag = 0;
  float mag = 0;
  float m_bunnyCarpan = 0;
  int lastBunnyFrame = 0;
  bool active180 = false;
  float _lastjump = 0;
  float _bmax = 0;
  float inputDataX = 0;
  float xvel = 0;
  float mag2 = 0;
  RunStats stats;
};

// The rigid body as the step sees it.
struct MoveBody {
  engine::Vec3 velocity{0};  // world
  engine::Quat rotation{1, 0, 0, 0};
  float mass = 10;
  bool kinematic = false;
  float capsuleRadius = 0.5f;
  float capsuleHeight = 1.6f;
};

struct GroundHit {
  engine::Vec3 normal{0, 1, 0};
  bool nameHasSlide = false;  // the hit object's name contains "slide"
};

// Downward sphere casts from the body's position (radius and distance given),
// against all layers, ignoring triggers.
class MoveWorld {
 public:
  virtual ~MoveWorld() = default;
  virtual bool SphereCastDown(float radius, float distance, GroundHit& hit) const = 0;
};

// Process-wide flags and settings the step reads.
struct MoveContext {
  bool TapMode = false;
  bool SurfSliding = false;
  bool SurfModeFizik = false;
  bool mapIsSurf = false;
  bool MaxHizYDisabled = false;
  float JumpForceCarpan = 1;
  float analog_bunny_mult = 1.5f;
  float Sensivity = 1;
  float time = 0;       // seconds since start
  float fixedDt = 0.02f;
};

struct MoveOutput {
  engine::Vec3 pendingDeltaV{0};  // world; added by the integration after the step
  engine::Vec3 positionDelta{0};  // world; the strafe move
  bool sleep = false;             // put the body to sleep (velocity and forces cleared)
  bool jumped = false;            // JumpEvent
  bool landed = false;            // GroundEvent
  bool airborne = false;          // AirEvent
  int8_t sound = 0;               // +1 SesiAc, -1 SesiKis, 0 untouched
};

// One physics step. `m` is the move vector of the input mapping (x turn, y forward).
// Returns the output; `body.velocity` holds the assigned velocity afterwards.
MoveOutput MovePhysicsStep(MoveState& s, MoveBody& body, const MoveTuning& t, const InputData& d,
                           engine::Vec2 m, const MoveContext& ctx, const MoveWorld& world);

// Unity-style vector angle in degrees, 0 when the product of lengths is below 1e-15.
float VectorAngle(const engine::Vec3& a, const engine::Vec3& b);

// The speed-wall clamp; returns the new world velocity.
engine::Vec3 WallMaxSpeedVelocity(const MoveState& s, const MoveBody& body, engine::Vec2 m, float maxspeed);

}  // namespace game
