#include "engine/physics/Physics.h"

#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

#include <cmath>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Transform.h"
#include "engine/physics/World.h"

namespace engine {

using physics_detail::FromBt;
using physics_detail::Broadphase;
using physics_detail::kMaxQueryDistance;
using physics_detail::nearSweeps;
using physics_detail::ToBt;
using physics_detail::World;

GameObject* RaycastHit::gameObject() const { return transform ? transform->gameObject() : nullptr; }

namespace {

struct QueryFilter {
  uint32_t mask;
  bool hitTriggers;
  bool Accept(const Collider* c) const {
    if (!c) return false;
    if (c->isTrigger() && !hitTriggers) return false;
    return (mask >> World::LayerOf(c)) & 1u;
  }
};

QueryFilter MakeFilter(uint32_t mask, QueryTriggerInteraction q) {
  bool triggers = q == QueryTriggerInteraction::UseGlobal ? Physics::queriesHitTriggers
                                                          : q == QueryTriggerInteraction::Collide;
  return {mask, triggers};
}

// Object-level pre-check; compound bodies are checked per part when hit.
bool MayAccept(const btCollisionObject* o, const QueryFilter& f) {
  auto* link = static_cast<const physics_detail::ObjectLink*>(o->getUserPointer());
  if (!link) return false;
  if (link->collider) return f.Accept(link->collider);
  return link->body != nullptr;
}

void FillHit(RaycastHit& hit, Collider* c, const btVector3& point, const btVector3& normal, float distance) {
  hit.point = FromBt(point);
  hit.normal = FromBt(normal);
  hit.distance = distance;
  hit.collider = c;
  hit.rigidbody = c->attachedRigidbody();
  hit.transform = hit.rigidbody ? hit.rigidbody->transform() : c->transform();
}

// Whether a sphere (radius 0: a point) at `c` starts inside the object's shape, in
// closed form for spheres, capsules and boxes; false when the shape is another kind
// (the cast itself then finds the start overlap, at more cost).
bool StartsInside(const btCollisionShape* s, const btTransform& pose, const btVector3& c, btScalar r) {
  btVector3 p = pose.invXform(c);
  switch (s->getShapeType()) {
    case SPHERE_SHAPE_PROXYTYPE: {
      btScalar R = static_cast<const btSphereShape*>(s)->getRadius() + r;
      return p.length2() < R * R;
    }
    case CAPSULE_SHAPE_PROXYTYPE: {
      auto* cap = static_cast<const btCapsuleShape*>(s);
      int up = cap->getUpAxis();
      btScalar hh = cap->getHalfHeight();
      btVector3 q = p;
      q[up] = p[up] < -hh ? p[up] + hh : (p[up] > hh ? p[up] - hh : 0);
      btScalar R = cap->getRadius() + r;
      return q.length2() < R * R;
    }
    case BOX_SHAPE_PROXYTYPE: {
      btVector3 h = static_cast<const btBoxShape*>(s)->getHalfExtentsWithMargin();
      btVector3 d(btMax(btFabs(p.x()) - h.x(), btScalar(0)), btMax(btFabs(p.y()) - h.y(), btScalar(0)),
                  btMax(btFabs(p.z()) - h.z(), btScalar(0)));
      if (r > 0) return d.length2() < r * r;
      return btFabs(p.x()) < h.x() && btFabs(p.y()) < h.y() && btFabs(p.z()) < h.z();
    }
    default:
      return false;
  }
}

bool StartsInside(const btCollisionObject* o, const btVector3& c, btScalar r) {
  return StartsInside(o->getCollisionShape(), o->getWorldTransform(), c, r);
}

struct RayCallback : btCollisionWorld::RayResultCallback {
  RayCallback(World& w, QueryFilter f, const btVector3& from) : world(w), filter(f), start(from) {
    // Triangles are one-sided, as seen from their front (clockwise) face.
    m_flags = btTriangleRaycastCallback::kF_FilterBackfaces | btTriangleRaycastCallback::kF_UseGjkConvexCastRaytest;
  }
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    return MayAccept(o, filter) && !StartsInside(o, start, 0);
  }
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
    if (r.m_hitFraction <= 0 || r.m_hitFraction >= m_closestHitFraction) return m_closestHitFraction;
    int child = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
    Collider* c = world.ColliderOf(r.m_collisionObject, child);
    if (!filter.Accept(c)) return m_closestHitFraction;
    m_closestHitFraction = r.m_hitFraction;
    m_collisionObject = r.m_collisionObject;
    collider = c;
    normal = normalInWorldSpace ? r.m_hitNormalLocal
                                : r.m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
    return r.m_hitFraction;
  }
  World& world;
  QueryFilter filter;
  btVector3 start;
  Collider* collider = nullptr;
  btVector3 normal{0, 0, 0};
};

struct SweepCallback : btCollisionWorld::ConvexResultCallback {
  SweepCallback(World& w, QueryFilter f, const btVector3& start, btScalar r, bool sphere)
      : world(w), filter(f), start(start), radius(r), isSphere(sphere) {}
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    if (!MayAccept(o, filter)) return false;
    if (!isSphere) return true;
    // Colliders the cast starts inside of are not hit (the caster's own body, say).
    const btCollisionShape* s = o->getCollisionShape();
    if (s->getShapeType() != COMPOUND_SHAPE_PROXYTYPE) return !StartsInside(o, start, radius);
    // A body of several parts started inside of: its other parts are swept one by
    // one after the broadphase walk (Sweep), so the part it is in is never swept.
    auto* compound = static_cast<const btCompoundShape*>(s);
    for (int i = 0; i < compound->getNumChildShapes(); ++i)
      if (StartsInside(compound->getChildShape(i), o->getWorldTransform() * compound->getChildTransform(i), start,
                       radius)) {
        if (deferredCount == kMaxDeferred) return true;  // full: swept whole, slower, same answer
        deferredInside[deferredCount] = i;
        deferred[deferredCount++] = o;
        return false;
      }
    return true;
  }
  btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorldSpace) override {
    // A hit at the very start means the shape began inside this collider: ignored.
    if (r.m_hitFraction <= 0 || r.m_hitFraction >= m_closestHitFraction) return m_closestHitFraction;
    int child = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : forcedChild;
    Collider* c = world.ColliderOf(r.m_hitCollisionObject, child);
    if (!filter.Accept(c)) return m_closestHitFraction;
    m_closestHitFraction = r.m_hitFraction;
    collider = c;
    point = r.m_hitPointLocal;
    normal = normalInWorldSpace ? r.m_hitNormalLocal
                                : r.m_hitCollisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
    return r.m_hitFraction;
  }
  // Sweeps the parts of deferred bodies that the cast does not start inside of.
  void SweepDeferredParts(const btConvexShape& shape, const btTransform& from, const btTransform& to) {
    for (int k = 0; k < deferredCount; ++k) {
      auto* o = const_cast<btCollisionObject*>(deferred[k]);
      auto* compound = static_cast<const btCompoundShape*>(o->getCollisionShape());
      for (int i = 0; i < compound->getNumChildShapes(); ++i) {
        btTransform pose = o->getWorldTransform() * compound->getChildTransform(i);
        const btCollisionShape* part = compound->getChildShape(i);
        if (!StartsOutside(k, i, part, pose) || !filter.Accept(world.ColliderOf(o, i))) continue;
        forcedChild = i;
        btCollisionWorld::objectQuerySingle(&shape, from, to, o, part, pose, *this, 0);
      }
    }
    forcedChild = -1;
  }
  void Reset() {
    m_closestHitFraction = 1;
    collider = nullptr;
    deferredCount = 0;
    forcedChild = -1;
  }
  // Whether the cast starts outside part i of deferred body k; needsCollision found
  // the parts before deferredInside[k] outside and that one inside.
  bool StartsOutside(int k, int i, const btCollisionShape* part, const btTransform& pose) const {
    if (i != deferredInside[k]) return i < deferredInside[k] || !StartsInside(part, pose, start, radius);
    return false;
  }
  static constexpr int kMaxDeferred = 16;
  World& world;
  QueryFilter filter;
  btVector3 start;
  btScalar radius;
  bool isSphere;
  mutable const btCollisionObject* deferred[kMaxDeferred];  // the first deferredCount are set
  mutable int deferredInside[kMaxDeferred];
  mutable int deferredCount = 0;
  int forcedChild = -1;
  Collider* collider = nullptr;
  btVector3 point{0, 0, 0}, normal{0, 0, 0};
};

// ---- sphere sweeps through the broadphase's near list ----

// The region kept around a sweep, and how far inside it a later sweep must stay.
constexpr btScalar kNearReach = 4.0f;
constexpr btScalar kNearSlack = 0.5f;
// Longer sweeps, or a crowded region, walk the trees.
constexpr btScalar kNearLongest = 8.0f;
constexpr size_t kNearMost = 64;

// The box convexSweepTest puts around the cast shape (with its angular motion), for
// the last sphere radius cast without turning.
struct CastBox {
  btScalar radius = -1, margin = -1;
  btVector3 mn{0, 0, 0}, mx{0, 0, 0};
};

const CastBox& SphereCastBox(const btConvexShape& shape, btScalar radius, const btTransform& from,
                             const btTransform& to) {
  static CastBox box;
  if (box.radius != radius || box.margin != shape.getMargin()) {
    btVector3 linVel, angVel;
    btTransformUtil::calculateVelocity(from, to, 1.0f, linVel, angVel);
    btTransform r;
    r.setIdentity();
    r.setRotation(from.getRotation());
    shape.calculateTemporalAabb(r, btVector3(0, 0, 0), angVel, 1.0f, box.mn, box.mx);
    box.radius = radius;
    box.margin = shape.getMargin();
  }
  return box;
}

// The sweep as Bullet runs it, without the tree walk: the near list's leaves that
// pass the walk's own ray-box test are exactly the leaves the walk would reach, and
// each is swept with Bullet's narrow phase. One object's sweep does not depend on
// the others' (a closer hit found first only lets Bullet drop a farther one), so the
// single closest hit is Bullet's answer in any order. False when that cannot be
// told (two objects tie for closest, too many bodies to defer, a sweep outside the
// region's reach): the caller then runs Bullet's own sweep.
bool NearSweep(World& w, const btConvexShape& shape, btScalar radius, const btTransform& from,
               const btTransform& to, SweepCallback& out) {
  if (!(from.getBasis() == btMatrix3x3::getIdentity()) || !(to.getBasis() == btMatrix3x3::getIdentity()))
    return false;
  const CastBox& cast = SphereCastBox(shape, radius, from, to);
  const btVector3& a = from.getOrigin();
  const btVector3& b = to.getOrigin();
  btVector3 lo = a, hi = a;
  lo.setMin(b);
  hi.setMax(b);
  lo += cast.mn;
  hi += cast.mx;
  btVector3 size = hi - lo;
  if (!(size.x() < kNearLongest && size.y() < kNearLongest && size.z() < kNearLongest)) return false;
  Broadphase& bp = w.broadphase();
  const btVector3 slack(kNearSlack, kNearSlack, kNearSlack);
  if (!bp.Covers(lo - slack, hi + slack)) {
    const btVector3 reach(kNearReach, kNearReach, kNearReach);
    bp.SetRegion(lo - reach, hi + reach, w.bt().getCollisionObjectArray());
  }
  const std::vector<btCollisionObject*>& movers = w.Movers();
  if (bp.near().size() > kNearMost || movers.size() > kNearMost) return false;

  // btSingleSweepCallback's ray.
  const btVector3 ray = b - a;
  const btVector3 dir = ray.normalized();
  btVector3 inv;
  unsigned int signs[3];
  for (int i = 0; i < 3; ++i) {
    inv[i] = dir[i] == btScalar(0.0) ? btScalar(BT_LARGE_FLOAT) : btScalar(1.0) / dir[i];
    signs[i] = inv[i] < 0.0;
  }
  const btScalar lambdaMax = dir.dot(ray);

  btScalar best = 1;
  bool tie = false;
  Collider* collider = nullptr;
  btVector3 point(0, 0, 0), normal(0, 0, 0);
  SweepCallback& one = out;  // swept object by object; its result is set at the end
  auto take = [&] {
    if (!one.collider) return;
    if (one.m_closestHitFraction < best) {
      best = one.m_closestHitFraction;
      tie = false;
      collider = one.collider;
      point = one.point;
      normal = one.normal;
    } else if (one.m_closestHitFraction == best) {
      tie = true;
    }
    one.m_closestHitFraction = 1;
    one.collider = nullptr;
  };
  bool full = false;
  auto sweep = [&](btDbvtProxy* p) {
    const btDbvtVolume& v = p->leaf->volume;
    const btVector3 bounds[2] = {v.Mins() - cast.mx, v.Maxs() - cast.mn};
    btScalar tmin = 1.f;
    if (!btRayAabb2(a, inv, signs, bounds, tmin, 0.f, lambdaMax)) return;
    if (one.deferredCount == SweepCallback::kMaxDeferred) full = true;
    if (full || !one.needsCollision(p)) return;
    auto* o = static_cast<btCollisionObject*>(p->m_clientObject);
    btCollisionWorld::objectQuerySingle(&shape, from, to, o, o->getCollisionShape(), o->getWorldTransform(), one, 0);
    take();
  };
  // The moving objects, then the static ones near the region.
  for (btCollisionObject* o : movers) sweep(static_cast<btDbvtProxy*>(o->getBroadphaseHandle()));
  for (btDbvtProxy* p : bp.near()) sweep(p);
  if (full) return false;
  for (int k = 0; k < one.deferredCount; ++k) {
    auto* o = const_cast<btCollisionObject*>(one.deferred[k]);
    auto* compound = static_cast<const btCompoundShape*>(o->getCollisionShape());
    for (int i = 0; i < compound->getNumChildShapes(); ++i) {
      if (i == one.deferredInside[k]) continue;
      btTransform pose = o->getWorldTransform() * compound->getChildTransform(i);
      const btCollisionShape* part = compound->getChildShape(i);
      if (!one.StartsOutside(k, i, part, pose) || !one.filter.Accept(w.ColliderOf(o, i))) continue;
      one.forcedChild = i;
      btCollisionWorld::objectQuerySingle(&shape, from, to, o, part, pose, one, 0);
      one.forcedChild = -1;
      take();
    }
  }
  if (tie) return false;
  one.deferredCount = 0;
  one.m_closestHitFraction = best;
  one.collider = collider;
  one.point = point;
  one.normal = normal;
  return true;
}

bool Direction(const Vec3& d, btVector3& out) {
  float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  if (!(len > 1e-12f) || !std::isfinite(len)) return false;
  out = ToBt(d / len);
  return true;
}

float Length(float maxDistance) {
  if (std::isnan(maxDistance) || maxDistance <= 0) return 0;
  return std::min(maxDistance, kMaxQueryDistance);
}

bool Sweep(const btConvexShape& shape, const btTransform& from, const btVector3& dir, float len,
           RaycastHit& hit, const QueryFilter& f, btScalar sphereRadius = -1) {
  World& w = World::Get();
  w.PrepareQuery();
  btTransform to = from;
  to.setOrigin(from.getOrigin() + dir * len);
  SweepCallback cb(w, f, from.getOrigin(), sphereRadius, sphereRadius >= 0);
  if (!(sphereRadius >= 0 && nearSweeps && NearSweep(w, shape, sphereRadius, from, to, cb))) {
    cb.Reset();
    w.bt().convexSweepTest(&shape, from, to, cb, 0);
    cb.SweepDeferredParts(shape, from, to);
  }
  if (!cb.collider) return false;
  btVector3 n = cb.normal;
  if (n.dot(dir) > 0) n = -n;
  n.safeNormalize();
  FillHit(hit, cb.collider, cb.point, n, cb.m_closestHitFraction * len);
  return true;
}

}  // namespace

Vec3 Physics::gravity() { return World::Get().gravity(); }
void Physics::SetGravity(const Vec3& g) {
  if (!std::isfinite(g.x) || !std::isfinite(g.y) || !std::isfinite(g.z)) {
    Log::Warning("Physics: gravity must be finite; unchanged");
    return;
  }
  World::Get().SetGravity(g);
}

void Physics::IgnoreLayerCollision(int a, int b, bool ignore) { World::Get().SetLayerCollision(a, b, !ignore); }

bool Physics::GetIgnoreLayerCollision(int a, int b) {
  if (a < 0 || a > 31 || b < 0 || b > 31) return false;
  return !((World::Get().LayerMask(a) >> b) & 1u);
}

uint32_t Physics::GetLayerCollisionMask(int layer) {
  if (layer < 0 || layer > 31) return 0;
  return World::Get().LayerMask(layer);
}

bool Physics::Raycast(const Vec3& origin, const Vec3& direction, RaycastHit& hit, float maxDistance,
                      uint32_t layerMask, QueryTriggerInteraction q) {
  btVector3 dir;
  float len = Length(maxDistance);
  if (!Direction(direction, dir) || len <= 0) return false;
  World& w = World::Get();
  w.PrepareQuery();
  btVector3 from = ToBt(origin), to = from + dir * len;
  RayCallback cb(w, MakeFilter(layerMask, q), from);
  w.bt().rayTest(from, to, cb);
  if (!cb.collider) return false;
  btVector3 n = cb.normal;
  if (n.dot(dir) > 0) n = -n;
  n.safeNormalize();
  FillHit(hit, cb.collider, from.lerp(to, cb.m_closestHitFraction), n, cb.m_closestHitFraction * len);
  return true;
}

bool Physics::Raycast(const Vec3& origin, const Vec3& direction, float maxDistance, uint32_t layerMask,
                      QueryTriggerInteraction q) {
  RaycastHit hit;
  return Raycast(origin, direction, hit, maxDistance, layerMask, q);
}

bool Physics::SphereCast(const Vec3& origin, float radius, const Vec3& direction, RaycastHit& hit,
                         float maxDistance, uint32_t layerMask, QueryTriggerInteraction q) {
  btVector3 dir;
  float len = Length(maxDistance);
  if (!Direction(direction, dir) || len <= 0 || !(radius >= 0)) return false;
  btSphereShape sphere(radius);
  return Sweep(sphere, btTransform(btQuaternion::getIdentity(), ToBt(origin)), dir, len, hit,
               MakeFilter(layerMask, q), radius);
}

bool Physics::CapsuleCast(const Vec3& p1, const Vec3& p2, float radius, const Vec3& direction, RaycastHit& hit,
                          float maxDistance, uint32_t layerMask, QueryTriggerInteraction q) {
  btVector3 dir;
  float len = Length(maxDistance);
  if (!Direction(direction, dir) || len <= 0 || !(radius >= 0)) return false;
  Vec3 axis = p2 - p1;
  float h = math::Magnitude(axis);
  if (!std::isfinite(h)) return false;
  Quat rot = h > 1e-6f ? math::FromToRotation(Vec3(0, 1, 0), axis / h) : math::Identity();
  btCapsuleShape capsule(radius, h);
  return Sweep(capsule, btTransform(ToBt(rot), ToBt((p1 + p2) * 0.5f)), dir, len, hit, MakeFilter(layerMask, q));
}

void Physics::Simulate(float dt) { World::Get().Step(dt); }

void Physics::SyncTransforms() {
  World& w = World::Get();
  w.SyncStructure();
  w.SyncTransforms();
}

void Physics::Reset() {
  queriesHitTriggers = true;
  autoSimulation = true;
  autoSyncTransforms = false;
  if (World* w = World::Peek()) w->ResetSettings();
}

}  // namespace engine
