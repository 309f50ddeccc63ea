#pragma once
// Internal: the one Bullet world behind Physics, Rigidbody and the colliders, and the
// bookkeeping that keeps it in step with the scene (registration, structure
// rebuilds, Transform sync, contact history). Not for game code.
#include <btBulletDynamicsCommon.h>

#include <memory>
#include <vector>

#include "engine/core/Contact.h"
#include "engine/core/Object.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Rigidbody.h"

namespace engine::physics_detail {

inline btVector3 ToBt(const Vec3& v) { return btVector3(v.x, v.y, v.z); }
inline Vec3 FromBt(const btVector3& v) { return Vec3(v.x(), v.y(), v.z()); }
inline btQuaternion ToBt(const Quat& q) { return btQuaternion(q.x, q.y, q.z, q.w); }
inline Quat FromBt(const btQuaternion& q) { return Quat(q.w(), q.x(), q.y(), q.z()); }

// A contact between two colliders in one step, A being the one with the lower
// instance id. Normals point toward A.
struct PairRecord {
  uint64_t idA = 0, idB = 0;
  ObjectHandle a, b;
  bool trigger = false;
  int count = 0;
  ContactPoint points[Collision::kMaxContacts];
  Vec3 velocityA{0}, velocityB{0};
};

// Sphere sweeps test the broadphase's near list instead of walking Bullet's trees
// (same answers; tests turn it off to compare).
inline bool nearSweeps = true;

// How far apart two solid colliders may be and still count as touching.
constexpr float kContactOffset = 0.01f;
// Casts with an infinite distance stop here.
constexpr float kMaxQueryDistance = 1.0e4f;

// Bullet's dynamic-tree broadphase that also keeps a list of the static objects'
// proxies whose leaves meet one region (around the last sphere sweep), so a later
// sweep inside that region tests those leaves and the moving objects' instead of
// walking both trees. A static object's leaf only changes where the world adds,
// moves or refreshes it (each calls Note) or when Bullet files it into its fixed
// set (the leaf then shrinks to the object's box); a destroyed proxy leaves the list.
class Broadphase final : public btDbvtBroadphase {
 public:
  Broadphase() { near_.reserve(256); }
  void destroyProxy(btBroadphaseProxy* proxy, btDispatcher* dispatcher) override;
  // Whether the box lies inside the region.
  bool Covers(const btVector3& mn, const btVector3& mx) const {
    return hasRegion_ && region_.Mins().x() <= mn.x() && region_.Mins().y() <= mn.y() &&
           region_.Mins().z() <= mn.z() && mx.x() <= region_.Maxs().x() && mx.y() <= region_.Maxs().y() &&
           mx.z() <= region_.Maxs().z();
  }
  // Makes [mn, mx] the region and lists the static proxies of `objects` near it.
  void SetRegion(const btVector3& mn, const btVector3& mx, const btCollisionObjectArray& objects);
  // After a static object's proxy was made or its box changed.
  void Note(btBroadphaseProxy* proxy);
  const std::vector<btDbvtProxy*>& near() const { return near_; }

 private:
  bool hasRegion_ = false;
  btDbvtVolume region_;
  std::vector<btDbvtProxy*> near_;
};

// A body's shape of several parts, whose part boxes can be read.
struct CompoundShape final : btCompoundShape {
  using btCompoundShape::btCompoundShape;
  const btVector3& localMin() const { return m_localAabbMin; }
  const btVector3& localMax() const { return m_localAabbMax; }
};

class World {
 public:
  static World& Get();   // created on first use; registers the physics step
  static World* Peek();  // null until then

  btDiscreteDynamicsWorld& bt() { return *world_; }
  Broadphase& broadphase() { return *broadphase_; }

  void AddCollider(Collider* c);
  void RemoveCollider(Collider* c);
  void AddBody(Rigidbody* b);
  void RemoveBody(Rigidbody* b);
  void MarkDirty(Collider* c);
  void MarkDirty(Rigidbody* b);

  // One full fixed step.
  void Step(float dt);
  // Before a query: rebuild what changed (and sync Transforms when asked to).
  void PrepareQuery();
  void SyncStructure();
  void SyncTransforms();

  // The objects Bullet may move or refit by itself: bodies and the colliders that
  // follow them (not in the broadphase's near list).
  const std::vector<btCollisionObject*>& Movers();

  Collider* ColliderAt(int slot) const {
    return slot >= 0 && slot < int(slots_.size()) ? slots_[size_t(slot)] : nullptr;
  }
  // The collider behind a Bullet object (child index for compound bodies).
  Collider* ColliderOf(const btCollisionObject* o, int child) const;

  Vec3 gravity() const { return gravity_; }
  void SetGravity(const Vec3& g);
  void ApplyGravity(Rigidbody* b);
  uint32_t LayerMask(int layer) const { return layerMask_[size_t(layer & 31)]; }
  void SetLayerCollision(int a, int b, bool collide);
  void ResetSettings();

  static int LayerOf(const Collider* c);
  static int LayerOf(const Rigidbody* b);
  static btTransform TransformPose(const Transform* t);
  static btTransform ColliderPose(const Collider* c);
  static btVector3 SurfaceVelocity(const btCollisionObject* o, const btVector3& point);

 private:
  World();
  enum class Kind { kDynamic, kStatic, kKinematic, kStaticTrigger, kMovingTrigger };
  static int KindGroup(Kind k);
  static int KindMask(Kind k);
  template <class T>
  static void SwapRemove(std::vector<T*>& v, T* item, int& index);
  void Detach(Collider* c);
  void Rebind(Collider* c);
  static Rigidbody* BodyFor(const Collider* c);  // nearest enabled body up the hierarchy
  void RebuildBody(Rigidbody* b);
  void ApplyPending(Rigidbody* b, float dt);
  void WriteBack(Rigidbody* b);
  void Teleport(Rigidbody* b);
  void RefreshFilter(btCollisionObject* o);
  void RefreshAllFilters();
  void GatherContacts();
  void DispatchContacts();
  void Fire(const PairRecord& r, int phase);
  void FireSide(const PairRecord& r, int phase, bool selfIsA);

  struct Filter : btOverlapFilterCallback {
    World* world = nullptr;
    bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override;
  };
  // Checks the live layers of every pair Bullet is about to collide, so a layer
  // changed on a GameObject is noticed without polling every collider.
  struct Dispatcher : btCollisionDispatcher {
    using btCollisionDispatcher::btCollisionDispatcher;
    World* world = nullptr;
    bool needsCollision(const btCollisionObject* a, const btCollisionObject* b) override;
  };
  bool LayersMeet(const ObjectLink* a, const ObjectLink* b) const;
  void QueueLayerRefresh(ObjectLink* l);
  void ProcessLayerRefreshes();

  std::unique_ptr<btDefaultCollisionConfiguration> config_;
  std::unique_ptr<Dispatcher> dispatcher_;
  std::unique_ptr<Broadphase> broadphase_;
  std::unique_ptr<btSequentialImpulseConstraintSolver> solver_;
  std::unique_ptr<btDiscreteDynamicsWorld> world_;
  Filter filter_;
  btEmptyShape empty_;

  std::vector<Collider*> slots_;
  std::vector<int> freeSlots_;
  // Stand-alone objects (static colliders, triggers, meshes following a body), kept
  // dense with what the per-step sync compares, so the scan touches little memory.
  struct Tracked {
    Collider* collider;
    const Transform* tf;
    uint64_t version;
  };
  std::vector<Tracked> standalone_;
  uint64_t standaloneMoves_ = ~uint64_t(0);  // Transform::watchedMoves() at the last scan
  void RemoveStandalone(Collider* c);
  std::vector<Rigidbody*> bodies_;
  std::vector<btCollisionObject*> movers_;
  uint64_t objectsChanged_ = 0, moversBuilt_ = ~uint64_t(0);  // bumped when objects join or leave Bullet
  std::vector<Collider*> dirtyColliders_;
  std::vector<Rigidbody*> dirtyBodies_;
  std::vector<ObjectLink*> layerRefresh_;
  std::vector<PairRecord> current_, previous_;

  Vec3 gravity_{0, -9.81f, 0};
  uint32_t layerMask_[32];
  bool stepping_ = false;
  bool dispatching_ = false;
};

}  // namespace engine::physics_detail
