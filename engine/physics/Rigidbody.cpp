/*
 * Keeps a body's settings and queued input on the component and passes them to a Bullet body while
 * one exists. Without body_, velocities live in the initial fields and the pose is read from the
 * Transform; with it, Bullet's state is the one read and written. Forces, torques and Move targets
 * are only recorded here, while velocities, constraints and Set poses reach the body at once.
 * Changes of mass, kinematic state or detection mode mark a registered body dirty in the World.
 */
#include "engine/physics/Rigidbody.h"

#include <cmath>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Transform.h"
#include "engine/physics/World.h"

namespace engine {

using physics_detail::FromBt;
using physics_detail::ToBt;
using physics_detail::World;

namespace {
bool Finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool IsZero(const Vec3& v) { return v.x == 0 && v.y == 0 && v.z == 0; }
}  // namespace

Rigidbody::Rigidbody() = default;

Rigidbody::~Rigidbody() {
  // Peek can return null, so destruction never brings a world into being just to leave it.
  if (registered_)
    if (World* w = World::Peek()) w->RemoveBody(this);
}

void Rigidbody::OnEnable() { World::Get().AddBody(this); }
void Rigidbody::OnDisable() {
  if (registered_) World::Get().RemoveBody(this);
}

void Rigidbody::SetMass(float m) {
  // std::max below would return a NaN first argument unchanged, so it has to be stopped here.
  if (!std::isfinite(m)) {
    Log::Warningf("Rigidbody on {}: mass is not a finite number; kept {}", name(), mass_);
    return;
  }
  // Zero and negative masses become 1e-7, since Bullet takes mass 0 to mean a static body.
  mass_ = std::max(m, 1e-7f);
  if (registered_) World::Get().MarkDirty(this);
}

Vec3 Rigidbody::velocity() const { return body_ ? FromBt(body_->getLinearVelocity()) : initialVelocity_; }

void Rigidbody::SetVelocity(const Vec3& v) {
  if (kinematic_ || !Finite(v)) return;
  if (!body_) {
    initialVelocity_ = v;
    return;
  }
  body_->setLinearVelocity(ToBt(v));
  // Bullet does not integrate a sleeping body, so a nonzero velocity must wake it. Setting zero
  // leaves a sleeper asleep.
  if (!IsZero(v)) body_->activate(true);
}

Vec3 Rigidbody::angularVelocity() const {
  return body_ ? FromBt(body_->getAngularVelocity()) : initialAngularVelocity_;
}

void Rigidbody::SetAngularVelocity(const Vec3& w) {
  if (kinematic_ || !Finite(w)) return;
  if (!body_) {
    initialAngularVelocity_ = w;
    return;
  }
  body_->setAngularVelocity(ToBt(w));
  if (!IsZero(w)) body_->activate(true);
}

void Rigidbody::AddForce(const Vec3& f, ForceMode mode) {
  if (kinematic_ || !Finite(f)) return;
  // Each mode has its own sum, so calls add up until the step: two Force calls of (0, 10, 0) leave
  // force_ at (0, 20, 0).
  switch (mode) {
    case ForceMode::Force: force_ += f; break;
    case ForceMode::Acceleration: acceleration_ += f; break;
    case ForceMode::Impulse: impulse_ += f; break;
    case ForceMode::VelocityChange: velocityChange_ += f; break;
  }
  hasPending_ = true;
}

// The local vector is turned by the rotation at the time of the call; turning the body afterwards
// does not redirect it.
void Rigidbody::AddRelativeForce(const Vec3& f, ForceMode mode) { AddForce(rotation() * f, mode); }

void Rigidbody::AddTorque(const Vec3& t, ForceMode mode) {
  if (kinematic_ || !Finite(t)) return;
  switch (mode) {
    case ForceMode::Force: torque_ += t; break;
    case ForceMode::Acceleration: angularAcceleration_ += t; break;
    case ForceMode::Impulse: angularImpulse_ += t; break;
    case ForceMode::VelocityChange: angularVelocityChange_ += t; break;
  }
  hasPending_ = true;
}

void Rigidbody::AddRelativeTorque(const Vec3& t, ForceMode mode) { AddTorque(rotation() * t, mode); }

void Rigidbody::SetKinematic(bool on) {
  if (kinematic_ == on) return;
  kinematic_ = on;
  if (registered_) World::Get().MarkDirty(this);
}

void Rigidbody::SetUseGravity(bool on) {
  useGravity_ = on;
  if (registered_) World::Get().ApplyGravity(this);
}

// Bullet scales applied forces and impulses by this per axis: freezing X and Z gives (0, 1, 0).
Vec3 Rigidbody::LinearFactor() const {
  return Vec3(HasFlag(constraints_, RigidbodyConstraints::FreezePositionX) ? 0.f : 1.f,
              HasFlag(constraints_, RigidbodyConstraints::FreezePositionY) ? 0.f : 1.f,
              HasFlag(constraints_, RigidbodyConstraints::FreezePositionZ) ? 0.f : 1.f);
}

Vec3 Rigidbody::AngularFactor() const {
  return Vec3(HasFlag(constraints_, RigidbodyConstraints::FreezeRotationX) ? 0.f : 1.f,
              HasFlag(constraints_, RigidbodyConstraints::FreezeRotationY) ? 0.f : 1.f,
              HasFlag(constraints_, RigidbodyConstraints::FreezeRotationZ) ? 0.f : 1.f);
}

void Rigidbody::SetConstraints(RigidbodyConstraints c) {
  constraints_ = c;
  if (!body_) return;
  body_->setLinearFactor(ToBt(LinearFactor()));
  body_->setAngularFactor(ToBt(AngularFactor()));
  // A zero angular factor blocks new spin but leaves the existing spin running, so that is cleared
  // here.
  if (HasFlag(c, RigidbodyConstraints::FreezeRotation)) body_->setAngularVelocity(btVector3(0, 0, 0));
}

void Rigidbody::SetFreezeRotation(bool on) {
  // Only the FreezeRotation bits change, so position freezes survive. Passing false also drops
  // rotation axes frozen singly.
  int bits = int(constraints_) & ~int(RigidbodyConstraints::FreezeRotation);
  if (on) bits |= int(RigidbodyConstraints::FreezeRotation);
  SetConstraints(RigidbodyConstraints(bits));
}

void Rigidbody::SetCollisionDetectionMode(CollisionDetectionMode m) {
  if (ccd_ == m) return;
  ccd_ = m;
  if (registered_) World::Get().MarkDirty(this);
}

void Rigidbody::Sleep() {
  if (!body_ || kinematic_) return;
  body_->setLinearVelocity(btVector3(0, 0, 0));
  body_->setAngularVelocity(btVector3(0, 0, 0));
  // Queued input is dropped too, or a force added before Sleep would still be pending at the next
  // step.
  force_ = acceleration_ = impulse_ = velocityChange_ = Vec3(0);
  torque_ = angularAcceleration_ = angularImpulse_ = angularVelocityChange_ = Vec3(0);
  hasPending_ = false;
  body_->setActivationState(ISLAND_SLEEPING);
}

void Rigidbody::WakeUp() {
  if (body_ && !kinematic_) body_->activate(true);
}

bool Rigidbody::IsSleeping() const { return body_ && body_->getActivationState() == ISLAND_SLEEPING; }

void Rigidbody::MovePosition(const Vec3& p) {
  if (!Finite(p)) return;
  // Only the target is stored, so the last call before it is consumed wins and position() does not
  // change yet.
  movePosition_ = p;
  hasMovePosition_ = true;
}

void Rigidbody::MoveRotation(const Quat& q) {
  if (!std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z) || !std::isfinite(q.w)) return;
  moveRotation_ = math::Normalize(q);
  hasMoveRotation_ = true;
}

Vec3 Rigidbody::position() const {
  // With a body, a Transform move not yet pushed into the world does not show here.
  return body_ ? FromBt(body_->getWorldTransform().getOrigin()) : transform()->position();
}

Quat Rigidbody::rotation() const {
  return body_ ? FromBt(body_->getWorldTransform().getRotation()) : transform()->rotation();
}

void Rigidbody::SetPosition(const Vec3& p) {
  if (!Finite(p)) return;
  transform()->SetPosition(p);
  if (!body_) return;
  btTransform t = body_->getWorldTransform();
  t.setOrigin(ToBt(p));
  body_->setWorldTransform(t);
  // Bullet keeps a separate interpolation pose, which would otherwise still hold the old place.
  body_->setInterpolationWorldTransform(t);
  if (!kinematic_) body_->activate(true);
  // Refreshes the broadphase box so queries find the body at its new place before the next step.
  if (inWorld_) World::Get().bt().updateSingleAabb(body_.get());
  // Read after the Transform write above, so the version stored already includes that change.
  seenVersion_ = tf_->version();
  hasWrittenPose_ = false;
}

void Rigidbody::SetRotation(const Quat& q) {
  transform()->SetRotation(q);
  if (!body_) return;
  btTransform t = body_->getWorldTransform();
  // Reads the rotation back from the Transform instead of using q, so both hold the same value.
  t.setRotation(ToBt(transform()->rotation()));
  body_->setWorldTransform(t);
  body_->setInterpolationWorldTransform(t);
  if (!kinematic_) body_->activate(true);
  if (inWorld_) World::Get().bt().updateSingleAabb(body_.get());
  seenVersion_ = tf_->version();
  hasWrittenPose_ = false;
}

}  // namespace engine
