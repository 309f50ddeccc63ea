#pragma once
// A body moved by the physics world. Velocity writes take effect at once; forces
// added during a step's logic are applied just before the world integrates, on top
// of whatever velocity the logic set. After each step the body's pose is written to
// its Transform; writing the Transform yourself teleports the body.
#include <memory>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/physics/Collider.h"

class btRigidBody;
class btCompoundShape;

namespace engine {

enum class ForceMode {
  Force = 0,           // mass-scaled, over the step: dv = F / m * dt
  Impulse = 1,         // mass-scaled, at once: dv = F / m
  VelocityChange = 2,  // dv = F
  Acceleration = 5,    // over the step: dv = F * dt
};

enum class RigidbodyConstraints : int {
  None = 0,
  FreezePositionX = 2,
  FreezePositionY = 4,
  FreezePositionZ = 8,
  FreezeRotationX = 16,
  FreezeRotationY = 32,
  FreezeRotationZ = 64,
  FreezePosition = 14,
  FreezeRotation = 112,
  FreezeAll = 126,
};
constexpr RigidbodyConstraints operator|(RigidbodyConstraints a, RigidbodyConstraints b) {
  return RigidbodyConstraints(int(a) | int(b));
}
constexpr bool HasFlag(RigidbodyConstraints set, RigidbodyConstraints f) { return (int(set) & int(f)) == int(f); }

enum class CollisionDetectionMode { Discrete, Continuous };

class Rigidbody final : public Component {
 public:
  Rigidbody();
  ~Rigidbody() override;

  float mass() const { return mass_; }
  void SetMass(float m);

  // World-frame velocities (angular in radians per second).
  Vec3 velocity() const;
  void SetVelocity(const Vec3& v);
  Vec3 angularVelocity() const;
  void SetAngularVelocity(const Vec3& w);

  void AddForce(const Vec3& force, ForceMode mode = ForceMode::Force);
  // The vector is in the body's frame (its rotation at the time of the call).
  void AddRelativeForce(const Vec3& force, ForceMode mode = ForceMode::Force);
  void AddTorque(const Vec3& torque, ForceMode mode = ForceMode::Force);
  void AddRelativeTorque(const Vec3& torque, ForceMode mode = ForceMode::Force);

  bool isKinematic() const { return kinematic_; }
  void SetKinematic(bool on);
  bool useGravity() const { return useGravity_; }
  void SetUseGravity(bool on);
  // Velocity damping per second: v *= 1 / (1 + drag * dt) each step.
  float drag() const { return drag_; }
  void SetDrag(float d) { drag_ = d > 0 ? d : 0; }
  float angularDrag() const { return angularDrag_; }
  void SetAngularDrag(float d) { angularDrag_ = d > 0 ? d : 0; }
  // Frozen axes are world axes.
  RigidbodyConstraints constraints() const { return constraints_; }
  void SetConstraints(RigidbodyConstraints c);
  bool freezeRotation() const { return HasFlag(constraints_, RigidbodyConstraints::FreezeRotation); }
  void SetFreezeRotation(bool on);
  CollisionDetectionMode collisionDetectionMode() const { return ccd_; }
  void SetCollisionDetectionMode(CollisionDetectionMode m);

  // Sleep stops the body (velocity and pending forces cleared) until a non-zero
  // velocity, force or move, a teleport or a contact with a moving body wakes it.
  void Sleep();
  void WakeUp();
  bool IsSleeping() const;

  // Moves to the pose at the next step. A kinematic body sweeps there (it pushes
  // what is in the way and reads the velocity of the move); a dynamic one is placed.
  void MovePosition(const Vec3& p);
  void MoveRotation(const Quat& q);
  // The body's pose now; setting it teleports at once (Transform included).
  Vec3 position() const;
  Quat rotation() const;
  void SetPosition(const Vec3& p);
  void SetRotation(const Quat& q);

  void OnEnable() override;
  void OnDisable() override;

 private:
  friend class physics_detail::World;
  Vec3 LinearFactor() const;
  Vec3 AngularFactor() const;

  // What every step reads of every body, together at the front.
  std::unique_ptr<btRigidBody> body_;
  Transform* tf_ = nullptr;
  uint64_t seenVersion_ = 0;
  physics_detail::ObjectLink link_;
  bool kinematic_ = false;
  bool inWorld_ = false;
  bool hasPending_ = false;
  bool hasMovePosition_ = false, hasMoveRotation_ = false;
  bool movedThisStep_ = false;  // a kinematic body moved by MovePosition/MoveRotation
  bool partsOnBody_ = false;    // every part is on the body's own object (moves only with it)
  bool hasWrittenPose_ = false;
  Vec3 contactVelocity_{0};  // velocity going into the last step (for contact reports)

  float mass_ = 1.0f;
  bool useGravity_ = true;
  float drag_ = 0.0f;
  float angularDrag_ = 0.05f;
  RigidbodyConstraints constraints_ = RigidbodyConstraints::None;
  CollisionDetectionMode ccd_ = CollisionDetectionMode::Discrete;

  // Pending additions, world frame, applied before the next step.
  Vec3 force_{0}, acceleration_{0}, impulse_{0}, velocityChange_{0};
  Vec3 torque_{0}, angularAcceleration_{0}, angularImpulse_{0}, angularVelocityChange_{0};
  Vec3 movePosition_{0};
  Quat moveRotation_{1, 0, 0, 0};

  // World bookkeeping.
  std::unique_ptr<btCompoundShape> compound_;
  std::vector<Collider*> colliders_;  // solid colliders forming this body's shape
  Vec3 initialVelocity_{0}, initialAngularVelocity_{0};  // set before the body exists
  float writtenPose_[16] = {};  // the Bullet pose last written to the Transform
  int listIndex_ = -1;
  bool registered_ = false;
  bool dirty_ = false;
};

}  // namespace engine
