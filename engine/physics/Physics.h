#pragma once
// The physics world's settings and queries. The world is created on first use and
// steps once per fixed step (after FixedUpdate and the fixed-step routines): pending
// forces are applied, Bullet steps once with the fixed dt, poses go back to the
// Transforms, then collision and trigger callbacks run.
//
// Contacts: after each step every touching pair of colliders gets Enter (first
// step), Stay (each later step) or Exit (first step apart, while both still exist),
// pairs ordered by the colliders' instance ids. Each side is told on the collider's
// object and, for a child collider, on its body's object too; only enabled
// components of active objects hear it. Collision::gameObject/transform are the
// other body's (or the other collider's when it has none), contact normals point
// toward the receiver, relativeVelocity is the other's velocity minus the
// receiver's. Pairs are solid-solid (a dynamic body in it) or trigger pairs (a
// trigger and something moving); static and kinematic colliders never meet each
// other, and parts of one body never meet. Callbacks may destroy anything.
#include <cstdint>
#include <limits>

#include "engine/core/Math.h"

namespace engine {

class Collider;
class Rigidbody;
class Transform;
class GameObject;

enum class QueryTriggerInteraction { UseGlobal, Ignore, Collide };

struct RaycastHit {
  Vec3 point{0};
  Vec3 normal{0};  // surface normal at the hit, facing the query
  float distance = 0;
  Collider* collider = nullptr;
  Rigidbody* rigidbody = nullptr;  // the collider's body, if any
  Transform* transform = nullptr;  // the body's Transform, or the collider's without one
  GameObject* gameObject() const;  // transform's object
};

class Physics {
 public:
  static constexpr int kLayerCount = 32;
  static constexpr int kIgnoreRaycastLayer = 2;
  static constexpr uint32_t kAllLayers = 0xffffffffu;
  // What casts see when no mask is given: every layer but "ignore raycast" (2).
  static constexpr uint32_t kDefaultRaycastLayers = ~(1u << kIgnoreRaycastLayer);
  static constexpr float kInfinity = std::numeric_limits<float>::infinity();

  static Vec3 gravity();
  static void SetGravity(const Vec3& g);

  // The 32x32 layer collision matrix (symmetric; everything collides by default).
  static void IgnoreLayerCollision(int layer1, int layer2, bool ignore = true);
  static bool GetIgnoreLayerCollision(int layer1, int layer2);
  static uint32_t GetLayerCollisionMask(int layer);

  // Whether queries hit triggers when they ask for UseGlobal.
  static inline bool queriesHitTriggers = true;
  // The world steps itself from the frame loop unless this is false; then
  // Simulate is the only way time moves.
  static inline bool autoSimulation = true;
  // Queries see Transform moves made since the last step only when this is true
  // (or after SyncTransforms); newly added or changed colliders are always seen.
  static inline bool autoSyncTransforms = false;

  // Casts ignore colliders they start inside of, and hit nothing farther than
  // maxDistance. Directions need not be normalised; a zero direction hits nothing.
  static bool Raycast(const Vec3& origin, const Vec3& direction, RaycastHit& hit,
                      float maxDistance = kInfinity, uint32_t layerMask = kDefaultRaycastLayers,
                      QueryTriggerInteraction q = QueryTriggerInteraction::UseGlobal);
  static bool Raycast(const Vec3& origin, const Vec3& direction, float maxDistance = kInfinity,
                      uint32_t layerMask = kDefaultRaycastLayers,
                      QueryTriggerInteraction q = QueryTriggerInteraction::UseGlobal);
  static bool SphereCast(const Vec3& origin, float radius, const Vec3& direction, RaycastHit& hit,
                         float maxDistance = kInfinity, uint32_t layerMask = kDefaultRaycastLayers,
                         QueryTriggerInteraction q = QueryTriggerInteraction::UseGlobal);
  // A capsule between the centres of its two end spheres.
  static bool CapsuleCast(const Vec3& point1, const Vec3& point2, float radius, const Vec3& direction,
                          RaycastHit& hit, float maxDistance = kInfinity,
                          uint32_t layerMask = kDefaultRaycastLayers,
                          QueryTriggerInteraction q = QueryTriggerInteraction::UseGlobal);

  // Runs one step of dt now (tests, tools, or when autoSimulation is off).
  static void Simulate(float dt);
  // Pushes Transform moves into the world now.
  static void SyncTransforms();

  // Back to defaults: gravity, layer matrix, flags, contact history. Objects that
  // are still registered stay in the world. For tests.
  static void Reset();
};

}  // namespace engine
