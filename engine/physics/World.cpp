/*
 * Keeps a Bullet dynamics world in line with the engine's colliders and rigid bodies. Registering,
 * removing or changing a component only marks it dirty; SyncStructure later rebinds the marked
 * colliders to bodies or to objects of their own, then rebuilds the bodies this touched. Each
 * Bullet object points back to an ObjectLink, through which the pair filters, the contact callback
 * and the lookups find its collider, body and layer. Whatever adds or removes an object must bump
 * objectsChanged_, since the cached list of moving objects is rebuilt only when that count
 * differs.
 */
#include "engine/physics/World.h"

#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>

#include <algorithm>
#include <cmath>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/core/Transform.h"
#include "engine/physics/Physics.h"

namespace engine::physics_detail {

namespace {

// Bullet's contact callback is a plain function with no context argument, so it reaches the world
// through this pointer.
World* gWorld = nullptr;

// The collider slot of the shape a wrapper stands for: the shape itself, or (for a
// triangle of a mesh) the nearest parent that is a collider's shape.
int SlotOf(const btCollisionObjectWrapper* w) {
  // Rebind stamps the slot on each collider's shape as its user index. Other shapes keep Bullet's
  // default of -1, so the walk passes over them to the parent.
  for (; w; w = w->m_parent) {
    int s = w->getCollisionShape()->getUserIndex();
    if (s >= 0) return s;
  }
  return -1;
}

// A null collider, or one without a material, gets one shared default. It is static so that the
// returned reference stays valid after the call.
const PhysicMaterial& MaterialOf(const Collider* c) {
  static const PhysicMaterial kDefault;
  return c && c->sharedMaterial() ? *c->sharedMaterial() : kDefault;
}

// Below this sliding speed two surfaces hold with their static friction.
constexpr float kStickSpeed = 0.02f;

// Called by Bullet for every contact point it adds or refreshes: records which
// colliders touch (in the point's part ids) and sets the combined surface values.
bool OnContactAdded(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int,
                    const btCollisionObjectWrapper* w1, int, int) {
  // The constructor installs this callback before World::Get has assigned gWorld.
  if (!gWorld) return false;
  int s0 = SlotOf(w0), s1 = SlotOf(w1);
  cp.m_partId0 = s0;
  cp.m_partId1 = s1;
  const PhysicMaterial& m0 = MaterialOf(gWorld->ColliderAt(s0));
  const PhysicMaterial& m1 = MaterialOf(gWorld->ColliderAt(s1));
  float friction =
      PhysicMaterial::Combine(m0.dynamicFriction, m0.frictionCombine, m1.dynamicFriction, m1.frictionCombine);
  float stick =
      PhysicMaterial::Combine(m0.staticFriction, m0.frictionCombine, m1.staticFriction, m1.frictionCombine);
  // Bullet has one coefficient per point; points are refreshed every step, so a
  // point whose surfaces are not sliding gets the static one. "Not sliding": the
  // sideways speed is one static friction can stop, given how hard they meet.
  if (stick != friction) {
    // Velocity of object 0 relative to object 1 at the contact. The normal points toward object 0,
    // so a negative normal part means the surfaces are closing.
    btVector3 v = World::SurfaceVelocity(w0->getCollisionObject(), cp.getPositionWorldOnA()) -
                  World::SurfaceVelocity(w1->getCollisionObject(), cp.getPositionWorldOnB());
    const btVector3& n = cp.m_normalWorldOnB;  // toward object 0
    btScalar vn = v.dot(n);
    btVector3 sliding = v - n * vn;
    // With a static friction of 0.6 and a closing speed of 1, the limit is 0.02 + 0.6 = 0.62, so a
    // sideways speed of 0.5 still sticks. When the surfaces separate, the closing term is zero and
    // only kStickSpeed is left.
    btScalar limit = kStickSpeed + stick * btMax(btScalar(0), -vn);
    if (sliding.length2() < limit * limit) friction = stick;
  }
  cp.m_combinedFriction = friction;
  cp.m_combinedRestitution =
      PhysicMaterial::Combine(m0.bounciness, m0.bounceCombine, m1.bounciness, m1.bounceCombine);
  return true;
}

bool SameVec(const Vec3& a, const Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

}  // namespace

// ---- the broadphase's near list ----

namespace {
ObjectLink* LinkOf(const btBroadphaseProxy* p) {
  return static_cast<ObjectLink*>(static_cast<const btCollisionObject*>(p->m_clientObject)->getUserPointer());
}
}  // namespace

// Adds a stand-alone, bodiless object to the near list if its box in the tree meets the region.
// Call it after the box was updated, because it reads the stored volume. Objects that later move
// out stay listed until SetRegion or destroyProxy, so the list can hold more than what is inside.
void Broadphase::Note(btBroadphaseProxy* proxy) {
  auto* p = static_cast<btDbvtProxy*>(proxy);
  if (!hasRegion_ || !Intersect(p->leaf->volume, region_)) return;
  ObjectLink* link = LinkOf(p);
  // Bodies and their followers are walked on their own; queries skip objects without a link.
  if (!link || !link->collider || link->body || link->nearIndex >= 0) return;
  link->nearIndex = int(near_.size());
  near_.push_back(p);
}

// The list holds raw proxy pointers, so an entry has to go before the base class frees its proxy.
// The last entry fills the gap, and order is not kept.
void Broadphase::destroyProxy(btBroadphaseProxy* proxy, btDispatcher* dispatcher) {
  if (ObjectLink* link = LinkOf(proxy); link && link->nearIndex >= 0) {
    size_t i = size_t(link->nearIndex);
    near_[i] = near_.back();
    LinkOf(near_[i])->nearIndex = int(i);
    near_.pop_back();
    // Cleared last: if the removed entry was itself the last one, the line that renumbers the
    // moved entry has just written i into this same link.
    link->nearIndex = -1;
  }
  btDbvtBroadphase::destroyProxy(proxy, dispatcher);
}

void Broadphase::SetRegion(const btVector3& mn, const btVector3& mx, const btCollisionObjectArray& objects) {
  // Old indices are reset first, since Note refuses any link that still has one.
  for (btDbvtProxy* p : near_) LinkOf(p)->nearIndex = -1;
  near_.clear();
  region_ = btDbvtVolume::FromMM(mn, mx);
  hasRegion_ = true;
  for (int i = 0; i < objects.size(); ++i)
    if (btBroadphaseProxy* p = objects[i]->getBroadphaseHandle()) Note(p);
}

// Lists the bodies in the world and the stand-alone colliders that follow a body. The result is
// cached against objectsChanged_; the reference shows new content after a later rebuild.
const std::vector<btCollisionObject*>& World::Movers() {
  if (moversBuilt_ != objectsChanged_) {
    movers_.clear();
    for (Rigidbody* b : bodies_)
      if (b->inWorld_) movers_.push_back(b->body_.get());
    for (const Tracked& t : standalone_)
      if (t.collider->inWorld_ && t.collider->body_) movers_.push_back(t.collider->object_.get());
    moversBuilt_ = objectsChanged_;
  }
  return movers_;
}

// Velocity of a surface point as the step began (before this step's gravity), so a
// body at rest reads as resting.
btVector3 World::SurfaceVelocity(const btCollisionObject* o, const btVector3& point) {
  auto* link = static_cast<const ObjectLink*>(o->getUserPointer());
  if (!link || !link->body) return btVector3(0, 0, 0);
  btVector3 v = ToBt(link->body->contactVelocity_);
  // Spin adds w x r: turning at 2 radians per second about z, a point 0.5 along x gains 1 along y.
  // A follower collider is no btRigidBody, so upcast gives null and it reports only its body's
  // linear velocity.
  if (const btRigidBody* b = btRigidBody::upcast(o))
    v += b->getAngularVelocity().cross(point - b->getCenterOfMassPosition());
  return v;
}

World& World::Get() {
  // Deliberately never deleted: components may unregister during static teardown.
  if (!gWorld) {
    gWorld = new World();
    // Registered once, together with the world. The flag is read on every call, so switching
    // autoSimulation takes effect at the next tick.
    Runtime::Get().AddPhysicsHook([](float dt) {
      if (Physics::autoSimulation && gWorld) gWorld->Step(dt);
    });
  }
  return *gWorld;
}

// Null until Get has run once; lets a caller look for the world without creating it.
World* World::Peek() { return gWorld; }

// Which kinds of object may pair, as Bullet's group/mask bits. Dynamic bodies meet
// everything; a trigger needs something moving; static and kinematic solids only
// meet dynamic bodies and triggers that move.
int World::KindGroup(Kind k) { return 1 << int(k); }
// Filter needs both sides to accept, so the masks must stay symmetric: a bit added for one kind
// needs its partner in the other's mask. Static against kinematic is refused, as neither lists the
// other.
int World::KindMask(Kind k) {
  auto bit = [](Kind x) { return 1 << int(x); };
  switch (k) {
    case Kind::kDynamic: return -1;
    case Kind::kStatic: return bit(Kind::kDynamic) | bit(Kind::kMovingTrigger);
    case Kind::kKinematic: return bit(Kind::kDynamic) | bit(Kind::kStaticTrigger) | bit(Kind::kMovingTrigger);
    case Kind::kStaticTrigger: return bit(Kind::kDynamic) | bit(Kind::kKinematic) | bit(Kind::kMovingTrigger);
    case Kind::kMovingTrigger: return -1;
  }
  return -1;
}

template <class T>
void World::SwapRemove(std::vector<T*>& v, T* item, int& index) {
  // An index that is out of range or names another item makes the call do nothing, so removing
  // twice is harmless.
  if (index < 0 || size_t(index) >= v.size() || v[size_t(index)] != item) return;
  v[size_t(index)] = v.back();
  // Must come before the index is reset: when the item is the last element this writes to the item
  // itself, and the -1 below has to win.
  v[size_t(index)]->listIndex_ = index;
  v.pop_back();
  index = -1;
}

World::World() {
  config_ = std::make_unique<btDefaultCollisionConfiguration>();
  dispatcher_ = std::make_unique<Dispatcher>(config_.get());
  dispatcher_->world = this;
  filter_.world = this;
  broadphase_ = std::make_unique<Broadphase>();
  solver_ = std::make_unique<btSequentialImpulseConstraintSolver>();
  world_ = std::make_unique<btDiscreteDynamicsWorld>(dispatcher_.get(), broadphase_.get(), solver_.get(),
                                                     config_.get());
  // Static objects only change when we move them, and then we update them ourselves.
  world_->setForceUpdateAllAabbs(false);
  // Once set, this callback replaces Bullet's own group and mask test, which is why Filter repeats
  // that test itself.
  world_->getPairCache()->setOverlapFilterCallback(&filter_);
  // A Bullet global, called only for objects flagged CF_CUSTOM_MATERIAL_CALLBACK. Rebind and
  // RebuildBody set that flag; an object without it would keep Bullet's own friction and bounce.
  gContactAddedCallback = &OnContactAdded;
  ResetSettings();
  slots_.reserve(1024);
  standalone_.reserve(1024);
  bodies_.reserve(64);
  current_.reserve(256);
  layerRefresh_.reserve(64);
  previous_.reserve(256);
}

void World::ResetSettings() {
  // All 32 bits set: every layer meets every layer.
  for (auto& m : layerMask_) m = 0xffffffffu;
  SetGravity(Vec3(0, -9.81f, 0));
  RefreshAllFilters();
  // Both contact lists are dropped without reporting the pairs they held.
  current_.clear();
  previous_.clear();
}

// ---- layers ----

int World::LayerOf(const Collider* c) {
  int l = c->gameObject()->layer;
  return (l >= 0 && l < 32) ? l : 0;
}
int World::LayerOf(const Rigidbody* b) {
  int l = b->gameObject()->layer;
  return (l >= 0 && l < 32) ? l : 0;
}

void World::SetLayerCollision(int a, int b, bool collide) {
  if (a < 0 || a > 31 || b < 0 || b > 31) {
    Log::Warningf("Physics: layer out of range ({}, {}); layers are 0..31", a, b);
    return;
  }
  // Both rows are written because LayersMeet reads only the first object's row. Turning off layers
  // 3 and 8 clears bit 8 in row 3 and bit 3 in row 8.
  uint32_t ba = 1u << a, bb = 1u << b;
  if (collide) {
    layerMask_[a] |= bb;
    layerMask_[b] |= ba;
  } else {
    layerMask_[a] &= ~bb;
    layerMask_[b] &= ~ba;
  }
  // Existing pairs were decided under the old masks, so every proxy is recreated. The cost grows
  // with the number of objects in the world.
  RefreshAllFilters();
}

// Out-of-range layers count as 0. SyncTransforms applies the same rule before comparing with the
// stored layer; if the two differed, such a body would be refreshed at every sync.
int ObjectLink::LiveLayer() const {
  int l = collider ? collider->gameObject()->layer : (body ? body->gameObject()->layer : 0);
  return (l >= 0 && l < 32) ? l : 0;
}

void World::RefreshFilter(btCollisionObject* o) {
  auto* link = static_cast<ObjectLink*>(o->getUserPointer());
  // Records the layer its pairs are now judged by; a later difference from LiveLayer is how a
  // change of layer is noticed.
  link->layer = link->LiveLayer();
  link->refreshQueued = false;
  // Recreating the proxy drops its pairs; the filter decides them afresh.
  if (o->getBroadphaseHandle()) {
    world_->refreshBroadphaseProxy(o);
    // Destroying the old proxy also took it off the near list, so the new one has to be offered
    // again.
    broadphase_->Note(o->getBroadphaseHandle());
  }
}

void World::RefreshAllFilters() {
  for (Tracked& t : standalone_)
    if (t.collider->inWorld_) RefreshFilter(t.collider->object_.get());
  for (Rigidbody* b : bodies_)
    if (b->inWorld_) RefreshFilter(b->body_.get());
  layerRefresh_.clear();
}

bool World::LayersMeet(const ObjectLink* a, const ObjectLink* b) const {
  return (LayerMask(a->LiveLayer()) >> b->LiveLayer()) & 1u;
}

// The dispatcher calls this while Bullet walks the pairs, when recreating a proxy would change the
// very set being walked. The work waits for ProcessLayerRefreshes at the next step.
void World::QueueLayerRefresh(ObjectLink* l) {
  if (l->refreshQueued) return;
  l->refreshQueued = true;
  layerRefresh_.push_back(l);
}

void World::ProcessLayerRefreshes() {
  for (ObjectLink* l : layerRefresh_) {
    if (!l->refreshQueued) continue;  // already refreshed (or unregistered)
    // The collider is tested first because a follower's link names both a collider and a body, and
    // the object to refresh is the collider's own. Objects out of the world are skipped: they take
    // their live layer when added again.
    btCollisionObject* o = l->collider ? (l->collider->inWorld_ ? l->collider->object_.get() : nullptr)
                                       : (l->body && l->body->inWorld_ ? l->body->body_.get() : nullptr);
    if (o)
      RefreshFilter(o);
    else
      l->refreshQueued = false;
  }
  layerRefresh_.clear();
}

bool World::Dispatcher::needsCollision(const btCollisionObject* a, const btCollisionObject* b) {
  auto* la = static_cast<ObjectLink*>(a->getUserPointer());
  auto* lb = static_cast<ObjectLink*>(b->getUserPointer());
  if (la && lb) {
    // Reads the live layers, so a pair formed under an old layer stops colliding at once. Pairs
    // that a new layer allows appear only after the queued refresh.
    int A = la->LiveLayer(), B = lb->LiveLayer();
    if (A != la->layer) world->QueueLayerRefresh(la);
    if (B != lb->layer) world->QueueLayerRefresh(lb);
    if (!((world->LayerMask(A) >> B) & 1u)) return false;
  }
  return btCollisionDispatcher::needsCollision(a, b);
}

bool World::Filter::needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const {
  // Kinds first (see the Kind groups): settles most pairs without touching objects.
  if (!(p0->m_collisionFilterGroup & p1->m_collisionFilterMask) ||
      !(p1->m_collisionFilterGroup & p0->m_collisionFilterMask))
    return false;
  auto* o0 = static_cast<const btCollisionObject*>(p0->m_clientObject);
  auto* o1 = static_cast<const btCollisionObject*>(p1->m_clientObject);
  auto* l0 = static_cast<const ObjectLink*>(o0->getUserPointer());
  auto* l1 = static_cast<const ObjectLink*>(o1->getUserPointer());
  // Without links there are no layers to compare, so the kind test above decides.
  if (!l0 || !l1) return true;
  if (l0->body && l0->body == l1->body) return false;  // parts of one body never meet
  return world->LayersMeet(l0, l1);
}

// ---- poses ----

btTransform World::TransformPose(const Transform* t) {
  // The pose carries no scale; Rebind passes the scale to BuildShape instead.
  return btTransform(ToBt(t->rotation()), ToBt(t->position()));
}

btTransform World::ColliderPose(const Collider* c) {
  const Transform* t = c->tf_;
  return btTransform(ToBt(t->rotation()), ToBt(t->TransformPoint(c->center_)));
}

// ---- registration ----

void World::AddCollider(Collider* c) {
  if (c->registered_) return;
  c->registered_ = true;
  c->tf_ = c->transform();
  // Freed slots are reused: after removing slot 1 of 0, 1 and 2, the next collider gets 1, not 3.
  // A collider keeps its slot while registered, because its shape and the contact points store the
  // number.
  if (!freeSlots_.empty()) {
    c->slot_ = freeSlots_.back();
    freeSlots_.pop_back();
    slots_[size_t(c->slot_)] = c;
  } else {
    c->slot_ = int(slots_.size());
    slots_.push_back(c);
  }
  // Forces Rebind to build a new shape, which also stamps the new slot on it.
  c->shapeDirty_ = true;
  MarkDirty(c);
}

void World::RemoveCollider(Collider* c) {
  if (!c->registered_) return;
  // Comes first: the object must leave the world, and a body must let go of the shape, before
  // either is freed below.
  Detach(c);
  if (c->link_.refreshQueued) {
    std::erase(layerRefresh_, &c->link_);
    c->link_.refreshQueued = false;
  }
  // A stale entry would have SyncStructure rebind a collider that is no longer registered.
  if (c->dirty_) {
    std::erase(dirtyColliders_, c);
    c->dirty_ = false;
  }
  slots_[size_t(c->slot_)] = nullptr;
  freeSlots_.push_back(c->slot_);
  c->slot_ = -1;
  c->registered_ = false;
  c->object_.reset();
  c->shape_.reset();
  c->shapeDirty_ = true;
}

void World::AddBody(Rigidbody* b) {
  if (b->registered_) return;
  b->registered_ = true;
  b->tf_ = b->transform();
  // The body starts with the empty shape and outside the world. RebuildBody gives it its real
  // shape and mass and adds it at the next SyncStructure.
  btRigidBody::btRigidBodyConstructionInfo info(b->mass_, nullptr, &empty_, btVector3(1, 1, 1));
  info.m_startWorldTransform = TransformPose(b->tf_);
  info.m_friction = 0.6f;
  b->body_ = std::make_unique<btRigidBody>(info);
  b->body_->setUserPointer(&b->link_);
  b->link_.body = b;
  b->link_.collider = nullptr;
  b->body_->setSleepingThresholds(0.1f, 0.1f);
  b->body_->setLinearVelocity(ToBt(b->initialVelocity_));
  b->body_->setAngularVelocity(ToBt(b->initialAngularVelocity_));
  // Velocities set before the body existed are handed over once, so a later registration does not
  // replay them.
  b->initialVelocity_ = b->initialAngularVelocity_ = Vec3(0);
  b->listIndex_ = int(bodies_.size());
  bodies_.push_back(b);
  MarkDirty(b);
  // Colliders already in the world under this body now belong to it.
  std::vector<Collider*> cs;
  b->gameObject()->GetComponentsInChildren<Collider>(cs);
  for (Collider* c : cs)
    if (c->registered_) MarkDirty(c);
}

void World::RemoveBody(Rigidbody* b) {
  if (!b->registered_) return;
  if (b->link_.refreshQueued) {
    std::erase(layerRefresh_, &b->link_);
    b->link_.refreshQueued = false;
  }
  if (b->inWorld_) world_->removeRigidBody(b->body_.get());
  ++objectsChanged_;
  b->inWorld_ = false;
  // The parts are released by hand, as the body needs no rebuild. inBody_ and body_ are cleared
  // together because Detach follows body_ whenever inBody_ is set. The next Rebind looks for
  // another body further up the hierarchy.
  for (Collider* c : b->colliders_) {
    c->inBody_ = false;
    c->body_ = nullptr;
    MarkDirty(c);
  }
  b->colliders_.clear();
  for (Tracked& t : standalone_)
    if (Collider* c = t.collider; c->body_ == b) {  // triggers and meshes that followed it: rebound as static
      c->body_ = nullptr;
      c->link_.body = nullptr;
      MarkDirty(c);
    }
  if (b->dirty_) {
    std::erase(dirtyBodies_, b);
    b->dirty_ = false;
  }
  SwapRemove(bodies_, b, b->listIndex_);
  b->body_.reset();
  b->compound_.reset();
  b->registered_ = false;
}

// The flag keeps each collider in the list once, so several changes before a sync cost one rebind.
void World::MarkDirty(Collider* c) {
  if (!c->registered_ || c->dirty_) return;
  c->dirty_ = true;
  dirtyColliders_.push_back(c);
}

void World::MarkDirty(Rigidbody* b) {
  if (!b->registered_ || b->dirty_) return;
  b->dirty_ = true;
  dirtyBodies_.push_back(b);
}

Collider* World::ColliderOf(const btCollisionObject* o, int child) const {
  auto* link = static_cast<const ObjectLink*>(o->getUserPointer());
  if (!link) return nullptr;
  if (link->collider) return link->collider;
  Rigidbody* b = link->body;
  if (!b || b->colliders_.empty()) return nullptr;
  // Without a compound, the body uses the shape of its single collider directly, so the child
  // index means nothing.
  if (!b->compound_) return b->colliders_[0];
  // Relies on colliders_ having the same order as the compound's children, which RebuildBody
  // ensures by adding them in list order.
  return (child >= 0 && size_t(child) < b->colliders_.size()) ? b->colliders_[size_t(child)] : nullptr;
}

// ---- structure ----

void World::Detach(Collider* c) {
  if (c->inBody_) {
    Rigidbody* b = c->body_;
    std::erase(b->colliders_, c);
    if (b->inWorld_) {
      world_->removeRigidBody(b->body_.get());
      b->inWorld_ = false;
      ++objectsChanged_;
    }
    // The body's shape may be this collider's; never leave it pointing there.
    b->body_->setCollisionShape(&empty_);
    b->compound_.reset();
    MarkDirty(b);
    c->inBody_ = false;
  }
  if (c->inWorld_) {
    world_->removeCollisionObject(c->object_.get());
    c->inWorld_ = false;
    ++objectsChanged_;
  }
  RemoveStandalone(c);
  c->body_ = nullptr;
  c->link_.body = nullptr;
}

// The search starts at the collider's own object and goes up, so the nearest registered body wins;
// an unregistered one is passed over.
Rigidbody* World::BodyFor(const Collider* c) {
  for (Transform* t = c->tf_; t; t = t->parent())
    if (auto* r = t->gameObject()->GetComponent<Rigidbody>(); r && r->registered_) return r;
  return nullptr;
}

void World::RemoveStandalone(Collider* c) {
  int i = c->listIndex_;
  if (i < 0 || size_t(i) >= standalone_.size() || standalone_[size_t(i)].collider != c) return;
  standalone_[size_t(i)] = standalone_.back();
  // Set before the index is reset to -1, so that removing the last entry still ends with -1.
  standalone_[size_t(i)].collider->listIndex_ = i;
  standalone_.pop_back();
  c->listIndex_ = -1;
}

// Decides afresh where a collider belongs: part of a body's shape, an object of its own that
// follows a body, or a static object. It detaches first, so it works from any earlier state.
void World::Rebind(Collider* c) {
  Detach(c);
  Rigidbody* rb = BodyFor(c);
  Vec3 scale = c->tf_->lossyScale();
  // Scale is built into the shape, so a new scale needs a new one. A collider that only changed
  // its body keeps the shape it has.
  if (c->shapeDirty_ || !SameVec(scale, c->bakedScale_) || !c->shape_) {
    c->object_.reset();  // may refer to the old shape
    c->shape_ = c->BuildShape(scale);
    c->bakedScale_ = scale;
    c->shapeDirty_ = false;
    if (c->shape_) c->shape_->setUserIndex(c->slot_);
  }
  c->body_ = rb;
  c->seenVersion_ = c->tf_->version();
  // With no shape the collider stays registered but has no presence in the world; the next Rebind
  // tries to build one again.
  if (!c->shape_) return;
  // Only solid, non-concave colliders join the body's own shape. Triggers and concave meshes get a
  // separate object even under a body, and follow it as kinematic.
  if (rb && !c->isTrigger_ && !c->IsConcave()) {
    c->inBody_ = true;
    rb->colliders_.push_back(c);
    MarkDirty(rb);
    return;
  }
  if (!c->object_) c->object_ = std::make_unique<btCollisionObject>();
  btCollisionObject* o = c->object_.get();
  o->setCollisionShape(c->shape_.get());
  c->link_.collider = c;
  c->link_.body = rb;
  o->setUserPointer(&c->link_);
  int flags = btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK;
  flags |= rb ? btCollisionObject::CF_KINEMATIC_OBJECT : btCollisionObject::CF_STATIC_OBJECT;
  if (c->isTrigger_) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
  o->setCollisionFlags(flags);
  // A follower must stay active to keep meeting others as its body moves, while a static object
  // can rest for good.
  o->forceActivationState(rb ? DISABLE_DEACTIVATION : ISLAND_SLEEPING);
  o->setWorldTransform(ColliderPose(c));
  o->setFriction(MaterialOf(c).dynamicFriction);
  c->link_.layer = c->link_.LiveLayer();
  c->link_.refreshQueued = false;
  // A trigger under a body is a moving trigger, and a concave mesh under one counts as kinematic
  // even if the body is dynamic.
  Kind k = c->isTrigger_ ? (rb ? Kind::kMovingTrigger : Kind::kStaticTrigger) : (rb ? Kind::kKinematic : Kind::kStatic);
  world_->addCollisionObject(o, KindGroup(k), KindMask(k));  // layers: Filter and Dispatcher
  broadphase_->Note(o->getBroadphaseHandle());
  ++objectsChanged_;
  c->inWorld_ = true;
  c->listIndex_ = int(standalone_.size());
  // Stores the version the pose was read at, so SyncTransforms skips the collider until it moves.
  // Watch makes such a move count toward the total that starts the scan.
  standalone_.push_back({c, c->tf_, c->seenVersion_});
  c->tf_->Watch();
}

void World::RebuildBody(Rigidbody* b) {
  btRigidBody* rb = b->body_.get();
  // The body leaves the world before its shape, flags and mass change, and is added again at the
  // end under its current kind.
  if (b->inWorld_) {
    world_->removeRigidBody(rb);
    b->inWorld_ = false;
    ++objectsChanged_;
  }
  btTransform pose = TransformPose(b->tf_);
  btCollisionShape* shape = &empty_;
  b->compound_.reset();
  // A lone collider on the body's own Transform with a zero centre has the body's exact pose, so
  // its shape serves without a compound.
  if (b->colliders_.size() == 1 && b->colliders_[0]->tf_ == b->tf_ &&
      SameVec(b->colliders_[0]->center_, Vec3(0))) {
    shape = b->colliders_[0]->shape_.get();
  } else if (!b->colliders_.empty()) {
    // No child tree: bodies have few parts, and the tree's queries allocate.
    b->compound_ = std::make_unique<CompoundShape>(false, int(b->colliders_.size()));
    // Children are placed in the body's frame: with an unturned body at (0, 5, 0), a part at (1,
    // 5, 0) lands at (1, 0, 0).
    btTransform inv = pose.inverse();
    for (Collider* c : b->colliders_) b->compound_->addChildShape(inv * ColliderPose(c), c->shape_.get());
    shape = b->compound_.get();
  }
  rb->setCollisionShape(shape);
  b->partsOnBody_ = std::all_of(b->colliders_.begin(), b->colliders_.end(), [b](const Collider* c) { return c->tf_ == b->tf_; });
  // Read before the state is forced below, so a rebuild does not wake a sleeping dynamic body.
  int wasState = rb->getActivationState();
  int flags = rb->getCollisionFlags() | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK;
  if (b->kinematic_) {
    rb->setCollisionFlags(flags | btCollisionObject::CF_KINEMATIC_OBJECT);
    rb->setMassProps(0, btVector3(0, 0, 0));
    rb->setLinearVelocity(btVector3(0, 0, 0));
    rb->setAngularVelocity(btVector3(0, 0, 0));
    rb->forceActivationState(DISABLE_DEACTIVATION);
  } else {
    rb->setCollisionFlags(flags & ~btCollisionObject::CF_KINEMATIC_OBJECT);
    // A body without colliders keeps unit inertia, so torques can still turn it.
    btVector3 inertia(1, 1, 1);
    if (shape != &empty_) shape->calculateLocalInertia(b->mass_, inertia);
    rb->setMassProps(b->mass_, inertia);
    // Forced because setActivationState will not leave DISABLE_DEACTIVATION, the state of a body
    // that was kinematic until now.
    rb->forceActivationState(wasState == ISLAND_SLEEPING ? ISLAND_SLEEPING : ACTIVE_TAG);
    rb->setDeactivationTime(0);
  }
  rb->updateInertiaTensor();
  // Keeps addRigidBody from overwriting the body's gravity with the world's; ApplyGravity sets it,
  // with useGravity_ taken into account. That call follows setMassProps because Bullet stores
  // gravity as a force scaled by mass.
  rb->setFlags(rb->getFlags() | BT_DISABLE_WORLD_GRAVITY);
  ApplyGravity(b);
  rb->setLinearFactor(ToBt(b->LinearFactor()));
  rb->setAngularFactor(ToBt(b->AngularFactor()));
  if (b->ccd_ == CollisionDetectionMode::Continuous && shape != &empty_) {
    btVector3 mn, mx;
    shape->getAabb(btTransform::getIdentity(), mn, mx);
    btVector3 ext = (mx - mn) * 0.5f;
    // The smallest half size sets the scale. For half sizes 0.5, 1 and 2, r is 0.5: sweeping
    // starts once a step moves the body more than 0.25, using a sphere of radius 0.4 that fits
    // inside the box.
    float r = std::min(ext.x(), std::min(ext.y(), ext.z()));
    rb->setCcdMotionThreshold(r * 0.5f);
    rb->setCcdSweptSphereRadius(r * 0.8f);
  } else {
    rb->setCcdMotionThreshold(0);
    rb->setCcdSweptSphereRadius(0);
  }
  rb->setWorldTransform(pose);
  // Both poses are set alike so that Bullet does not read the placement as a movement and derive a
  // velocity from it.
  rb->setInterpolationWorldTransform(pose);
  b->link_.layer = b->link_.LiveLayer();
  b->link_.refreshQueued = false;
  Kind k = b->kinematic_ ? Kind::kKinematic : Kind::kDynamic;
  world_->addRigidBody(rb, KindGroup(k), KindMask(k));
  ++objectsChanged_;
  if (b->kinematic_) rb->forceActivationState(DISABLE_DEACTIVATION);
  b->inWorld_ = true;
  // Makes the next WriteBack that reaches the Transform write the full pose instead of comparing
  // it with an old one.
  b->hasWrittenPose_ = false;
  // The pose was just taken from the Transform, so these versions count as seen; otherwise the
  // next sync would teleport the body for nothing.
  b->seenVersion_ = b->tf_->version();
  for (Collider* c : b->colliders_) c->seenVersion_ = c->tf_->version();
}

void World::SyncStructure() {
  while (!dirtyColliders_.empty() || !dirtyBodies_.empty()) {
    // Colliders first: they decide which bodies they belong to.
    for (size_t i = 0; i < dirtyColliders_.size(); ++i) {
      Collider* c = dirtyColliders_[i];
      // Cleared before the work, so a mark made during it queues the item again. The loops use
      // indices because the lists may grow meanwhile.
      c->dirty_ = false;
      Rebind(c);
    }
    dirtyColliders_.clear();
    // Rebind has by now marked each affected body once, so a body that gained ten colliders is
    // rebuilt a single time.
    for (size_t i = 0; i < dirtyBodies_.size(); ++i) {
      Rigidbody* b = dirtyBodies_[i];
      b->dirty_ = false;
      RebuildBody(b);
    }
    dirtyBodies_.clear();
  }
}

}  // namespace engine::physics_detail
