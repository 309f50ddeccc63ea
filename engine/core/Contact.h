#pragma once
// What collision and trigger callbacks receive. Pointers are valid for the call only.
#include "engine/core/Math.h"

namespace engine {

class GameObject;
class Transform;
class Collider;
class Rigidbody;

struct ContactPoint {
  Vec3 point{0};
  Vec3 normal{0};  // points from the other body toward the receiver
  float separation = 0;
};

struct Collision {
  GameObject* gameObject = nullptr;  // the other object
  Transform* transform = nullptr;
  Collider* collider = nullptr;      // the other collider
  Rigidbody* rigidbody = nullptr;    // the other body, if any
  Vec3 relativeVelocity{0};
  static constexpr int kMaxContacts = 4;
  ContactPoint contacts[kMaxContacts];
  int contactCount = 0;
  Vec3 normal() const { return contactCount ? contacts[0].normal : Vec3(0); }
};

}  // namespace engine
