#pragma once
// The player's body: a capsule rigid body with a first-person camera. Per fixed
// step it runs MovePhysicsStep on the engine body; per frame it turns the view and
// the body, sets the jump request and shows the speed.
#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/core/Object.h"
#include "engine/core/Routine.h"
#include "game/core/TextLabel.h"
#include "game/movement/MoveStep.h"
#include "game/movement/ViewMath.h"

namespace engine {
class Rigidbody;
class CapsuleCollider;
class Transform;
}  // namespace engine

namespace game {

class RigidbodyFirstPersonController : public engine::Component, public MoveTuning, public MoveState {
 public:
  // Physics defaults of the shell's body (set outside the step's rules).
  static constexpr float kMass = 10;
  static constexpr float kCapsuleRadius = 0.5f;
  static constexpr float kCapsuleHeight = 1.6f;

  engine::Ref<engine::Rigidbody> rb;
  engine::Ref<engine::CapsuleCollider> capsule;
  engine::Ref<engine::CapsuleCollider> kolCollider;
  engine::Ref<engine::Transform> cam;
  engine::Ref<TextLabel> TextSpeed;
  MouseLook mouseLook;
  MappingTrace mapping;  // tap_x, input_x, input_y, yy

  engine::Event<RigidbodyFirstPersonController*> JumpEvent;
  engine::Event<RigidbodyFirstPersonController*> GroundEvent;
  engine::Event<RigidbodyFirstPersonController*> AirEvent;

  engine::Vec3 Velocity() const;

  void Start() override;
  void FixedUpdate() override;
  void Update() override;

  // Move vector of the control scheme: x turn, y forward.
  engine::Vec2 GetInput();

  void On_WallMaxSpeed(float maxspeed);
  void On_OnSlowWallStay(float ratio);
  void aktif180Sifirla(engine::Component* gonderen = nullptr, void* veri = nullptr);
  void Don180();
  void ResetRunStats() { stats = RunStats{}; }

  // Whether this is a phone or tablet build; the desktop uses sensMultiplier 0.25.
  static inline bool mobilePlatform = false;

 private:
  engine::Routine Turn180();
  void ViewRotation(const InputData& d);
};

}  // namespace game
