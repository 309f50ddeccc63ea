// The fixed step: Transform sync, pending forces and moves, Bullet, pose write-back,
// then the contact callbacks (Contacts.cpp).
#include <cmath>
#include <cstring>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Transform.h"
#include "engine/physics/Physics.h"
#include "engine/physics/World.h"

namespace engine::physics_detail {

namespace {
bool SameVec(const Vec3& a, const Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
}  // namespace

// ---- transforms ----

void World::Teleport(Rigidbody* b) {
  btRigidBody* rb = b->body_.get();
  btTransform pose = TransformPose(b->tf_);
  rb->setWorldTransform(pose);
  rb->setInterpolationWorldTransform(pose);
  if (!b->kinematic_) rb->activate(true);
  world_->updateSingleAabb(rb);
  b->hasWrittenPose_ = false;
}

void World::SyncTransforms() {
  // Stand-alone objects' transforms are watched: the scan only runs after one moved.
  const uint64_t moves = Transform::watchedMoves();
  const size_t n = moves == standaloneMoves_ ? 0 : standalone_.size();
  standaloneMoves_ = moves;
  for (size_t i = 0; i < n; ++i) {
    Tracked& t = standalone_[i];
    uint64_t v = t.tf->version();
    if (v == t.version) continue;
    t.version = v;
    Collider* c = t.collider;
    // Moved into (or out of) a body's hierarchy, or rescaled: rebuilt.
    bool rehomed = c->body_ ? !c->tf_->IsChildOf(c->body_->tf_) : BodyFor(c) != nullptr;
    if (rehomed || !SameVec(c->tf_->lossyScale(), c->bakedScale_)) {
      MarkDirty(c);
      continue;
    }
    c->object_->setWorldTransform(ColliderPose(c));
    world_->updateSingleAabb(c->object_.get());
    broadphase_->Note(c->object_->getBroadphaseHandle());
  }
  for (size_t i = 0; i < bodies_.size(); ++i) {
    Rigidbody* b = bodies_[i];
    if (!b->inWorld_) continue;
    int layer = b->gameObject()->layer;
    if ((layer >= 0 && layer < 32 ? layer : 0) != b->link_.layer) RefreshFilter(b->body_.get());
    uint64_t v = b->tf_->version();
    const bool moved = v != b->seenVersion_;
    if (moved) {
      b->seenVersion_ = v;
      Teleport(b);
    } else if (b->partsOnBody_) {
      continue;  // its parts move only with it
    }
    bool childMoved = false;
    btTransform inverse;
    for (size_t k = 0; k < b->colliders_.size(); ++k) {
      Collider* c = b->colliders_[k];
      uint64_t cv = c->tf_->version();
      if (cv == c->seenVersion_) continue;
      c->seenVersion_ = cv;
      if (!c->tf_->IsChildOf(b->tf_) || !SameVec(c->tf_->lossyScale(), c->bakedScale_)) {
        MarkDirty(c);
      } else if (b->compound_) {
        if (!childMoved) inverse = TransformPose(b->tf_).inverse();
        b->compound_->updateChildTransform(int(k), inverse * ColliderPose(c), false);
        childMoved = true;
      }
    }
    if (childMoved) {
      auto* compound = static_cast<CompoundShape*>(b->compound_.get());
      const btVector3 min = compound->localMin(), max = compound->localMax();
      compound->recalculateLocalAabb();
      // Part boxes as they were: the teleport just gave the body this very box.
      if (!moved || !(compound->localMin() == min) || !(compound->localMax() == max))
        world_->updateSingleAabb(b->body_.get());
    }
  }
  SyncStructure();  // scale changes found above
}

void World::PrepareQuery() {
  SyncStructure();
  if (Physics::autoSyncTransforms) SyncTransforms();
}

// ---- gravity ----

void World::SetGravity(const Vec3& g) {
  gravity_ = g;
  for (Rigidbody* b : bodies_) ApplyGravity(b);
}

void World::ApplyGravity(Rigidbody* b) {
  if (!b->body_) return;
  b->body_->setGravity(b->useGravity_ ? ToBt(gravity_) : btVector3(0, 0, 0));
}

// ---- the step ----

void World::ApplyPending(Rigidbody* b, float dt) {
  btRigidBody* rb = b->body_.get();
  if (b->hasMovePosition_ || b->hasMoveRotation_) {
    btTransform t = rb->getWorldTransform();
    btTransform target = t;
    if (b->hasMovePosition_) target.setOrigin(ToBt(b->movePosition_));
    if (b->hasMoveRotation_) target.setRotation(ToBt(b->moveRotation_));
    b->hasMovePosition_ = b->hasMoveRotation_ = false;
    bool moved = !(target.getOrigin() == t.getOrigin()) || !(target.getBasis() == t.getBasis());
    if (moved) {
      // A kinematic body keeps its previous pose as the interpolation pose, so
      // Bullet derives the velocity of the move and pushes what is in the way.
      rb->setWorldTransform(target);
      b->movedThisStep_ = true;
      if (!b->kinematic_) {
        rb->setInterpolationWorldTransform(target);
        rb->activate(true);
      }
    }
  }
  if (b->kinematic_) {
    if (b->hasPending_) {
      b->force_ = b->acceleration_ = b->impulse_ = b->velocityChange_ = Vec3(0);
      b->torque_ = b->angularAcceleration_ = b->angularImpulse_ = b->angularVelocityChange_ = Vec3(0);
      b->hasPending_ = false;
    }
    return;
  }
  btVector3 v = rb->getLinearVelocity();
  btVector3 w = rb->getAngularVelocity();
  if (b->hasPending_) {
    float invMass = 1.0f / b->mass_;
    Vec3 dv = (b->force_ * invMass + b->acceleration_) * dt + b->impulse_ * invMass + b->velocityChange_;
    btVector3 dw = rb->getInvInertiaTensorWorld() * ToBt(b->torque_ * dt + b->angularImpulse_) +
                   ToBt(b->angularAcceleration_ * dt + b->angularVelocityChange_);
    btVector3 dvb = ToBt(dv) * rb->getLinearFactor();
    dw *= rb->getAngularFactor();
    b->force_ = b->acceleration_ = b->impulse_ = b->velocityChange_ = Vec3(0);
    b->torque_ = b->angularAcceleration_ = b->angularImpulse_ = b->angularVelocityChange_ = Vec3(0);
    b->hasPending_ = false;
    if (!dvb.isZero() || !dw.isZero()) {
      v += dvb;
      w += dw;
      rb->activate(true);
    }
  }
  if (rb->getActivationState() != ISLAND_SLEEPING) {
    if (b->drag_ > 0) v *= 1.0f / (1.0f + b->drag_ * dt);
    if (b->angularDrag_ > 0) w *= 1.0f / (1.0f + b->angularDrag_ * dt);
    rb->setLinearVelocity(v);
    rb->setAngularVelocity(w);
  }
  b->contactVelocity_ = FromBt(v);
}

void World::WriteBack(Rigidbody* b) {
  static_assert(sizeof(btTransform) == sizeof(b->writtenPose_));
  btRigidBody* rb = b->body_.get();
  if (!b->inWorld_) return;
  if (b->kinematic_) {
    b->contactVelocity_ = FromBt(rb->getLinearVelocity());
    // Bullet never moves a kinematic body: only a move asked for this step changed its pose.
    if (!b->movedThisStep_) return;
    b->movedThisStep_ = false;
  } else if (rb->getActivationState() == ISLAND_SLEEPING) {
    return;
  }
  const btTransform& t = rb->getWorldTransform();
  // Most bodies either do not turn (frozen rotation, kinematic slides) or do not
  // move at all in a step; only what changed is written.
  if (b->hasWrittenPose_ && b->tf_->version() == b->seenVersion_) {
    const float* w = b->writtenPose_;  // the btTransform as copied: 3 basis rows, origin
    const btMatrix3x3& m = t.getBasis();
    const btVector3& o = t.getOrigin();
    bool sameBasis = m[0].x() == w[0] && m[0].y() == w[1] && m[0].z() == w[2] && m[1].x() == w[4] &&
                     m[1].y() == w[5] && m[1].z() == w[6] && m[2].x() == w[8] && m[2].y() == w[9] &&
                     m[2].z() == w[10];
    bool sameOrigin = o.x() == w[12] && o.y() == w[13] && o.z() == w[14];
    if (sameBasis && sameOrigin) return;
    if (sameBasis)
      b->tf_->SetPosition(FromBt(t.getOrigin()));
    else
      b->tf_->SetPositionAndRotation(FromBt(t.getOrigin()), FromBt(t.getRotation()));
  } else {
    b->tf_->SetPositionAndRotation(FromBt(t.getOrigin()), FromBt(t.getRotation()));
  }
  std::memcpy(b->writtenPose_, &t, sizeof(btTransform));
  b->hasWrittenPose_ = true;
  b->seenVersion_ = b->tf_->version();
  for (Collider* c : b->colliders_) c->seenVersion_ = c->tf_->version();
}

void World::Step(float dt) {
  if (stepping_) {
    Log::Warning("Physics: a step was asked for inside a physics step; ignored");
    return;
  }
  if (!(dt > 0) || !std::isfinite(dt)) return;
  stepping_ = true;
  SyncStructure();
  ProcessLayerRefreshes();
  SyncTransforms();
  for (Rigidbody* b : bodies_) ApplyPending(b, dt);
  world_->stepSimulation(dt, 0, dt);
  for (Rigidbody* b : bodies_) WriteBack(b);
  GatherContacts();
  dispatching_ = true;
  DispatchContacts();  // game code runs here
  dispatching_ = false;
  stepping_ = false;
}

}  // namespace engine::physics_detail
