/*
 * Turns the shape settings of the collider kinds into Bullet collision shapes and tells the
 * physics world when they change. A setter only stores its value and, where the world must react,
 * raises a dirty mark; the geometry is made in BuildShape, which multiplies the given scale into
 * the dimensions or vertices. OnEnable enters the World, while OnDisable and the destructor both
 * leave it through LeaveWorld. Between those, registered_ decides whether a setter notifies the
 * World, so colliders can be configured before they are enabled.
 */
#include "engine/physics/Collider.h"

#include <algorithm>
#include <cmath>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/physics/World.h"

namespace engine {

using physics_detail::ToBt;
using physics_detail::World;

namespace {

// NaN and infinity are replaced before they are stored, so the dimension setters cannot pass them
// on to Bullet. The vector overload works per component: (NaN, 2, 3) becomes (0, 2, 3).
float Finite(float v, const char* what) {
  if (std::isfinite(v)) return v;
  Log::Warningf("Collider: {} is not a finite number; using 0", what);
  return 0;
}

Vec3 Finite(const Vec3& v, const char* what) {
  return Vec3(Finite(v.x, what), Finite(v.y, what), Finite(v.z, what));
}

float MaxAbs(float a, float b) { return std::max(std::fabs(a), std::fabs(b)); }

// A triangle mesh shape that owns its triangles (Bullet's shape only points at them).
struct MeshHolder {
  std::unique_ptr<btTriangleMesh> mesh;
};
// The base order matters: MeshHolder comes first, so the triangles exist when the Bullet
// constructor reads them to build its tree, and they are freed only after the Bullet shape is
// destroyed.
struct OwnedMeshShape : MeshHolder, btBvhTriangleMeshShape {
  explicit OwnedMeshShape(std::unique_ptr<btTriangleMesh> m)
      : MeshHolder{std::move(m)}, btBvhTriangleMeshShape(mesh.get(), true) {}
};

}  // namespace

// The mode with the higher rank wins, whichever side it is on. Minimum with 0.2 against Maximum
// with 0.6 uses Maximum and gives 0.6; two Average surfaces with those values give 0.4.
float PhysicMaterial::Combine(float a, PhysicMaterialCombine ma, float b, PhysicMaterialCombine mb) {
  auto rank = [](PhysicMaterialCombine m) {
    switch (m) {
      case PhysicMaterialCombine::Average: return 0;
      case PhysicMaterialCombine::Minimum: return 1;
      case PhysicMaterialCombine::Multiply: return 2;
      case PhysicMaterialCombine::Maximum: return 3;
    }
    return 0;
  };
  PhysicMaterialCombine m = rank(ma) >= rank(mb) ? ma : mb;
  switch (m) {
    case PhysicMaterialCombine::Minimum: return std::min(a, b);
    case PhysicMaterialCombine::Multiply: return a * b;
    case PhysicMaterialCombine::Maximum: return std::max(a, b);
    case PhysicMaterialCombine::Average: break;
  }
  return (a + b) * 0.5f;
}

// ---- Collider ----

Collider::Collider() = default;
Collider::~Collider() { LeaveWorld(); }

// Peek may return null, and then there is no world to leave. The registered_ test makes the call
// harmless for a collider that was never enabled.
void Collider::LeaveWorld() {
  if (registered_)
    if (World* w = World::Peek()) w->RemoveCollider(this);
}

void Collider::OnEnable() { World::Get().AddCollider(this); }
void Collider::OnDisable() { LeaveWorld(); }

void Collider::ShapeChanged() {
  // Set even while unregistered, so a change made before enabling is remembered.
  shapeDirty_ = true;
  if (registered_) World::Get().MarkDirty(this);
}

void Collider::SetIsTrigger(bool on) {
  if (isTrigger_ == on) return;
  isTrigger_ = on;
  ShapeChanged();  // a trigger lives in its own object
}

void Collider::SetCenter(const Vec3& c) {
  center_ = Finite(c, "center");
  // Marks the collider dirty but leaves shapeDirty_ alone, because no BuildShape reads the center.
  if (registered_) World::Get().MarkDirty(this);
}

void Collider::SetSharedMaterial(std::shared_ptr<PhysicMaterial> m) { material_ = std::move(m); }

// ---- primitives ----

void BoxCollider::SetSize(const Vec3& s) {
  size_ = Finite(s, "box size");
  ShapeChanged();
}

std::unique_ptr<btCollisionShape> BoxCollider::BuildShape(const Vec3& scale) {
  // Half extents must not be negative, so a mirroring scale is made positive: size (1, 2, 1) at
  // scale (2, -1, 1) gives (1, 1, 0.5).
  btVector3 half(std::fabs(size_.x * scale.x) * 0.5f, std::fabs(size_.y * scale.y) * 0.5f,
                 std::fabs(size_.z * scale.z) * 0.5f);
  auto box = std::make_unique<btBoxShape>(half);
  // Bullet keeps the margin inside the box; thin boxes need a thinner one.
  float smallest = std::min(half.x(), std::min(half.y(), half.z()));
  // A smallest half extent of 0.5 keeps the 0.04 cap, while 0.05 gets a margin of 0.01.
  box->setMargin(std::min(0.04f, smallest * 0.2f));
  return box;
}

void SphereCollider::SetRadius(float r) {
  radius_ = Finite(r, "sphere radius");
  ShapeChanged();
}

std::unique_ptr<btCollisionShape> SphereCollider::BuildShape(const Vec3& scale) {
  // A sphere cannot stretch into an ellipsoid, so the largest absolute axis scale applies to all
  // of it: radius 0.5 at scale (1, -3, 2) becomes 1.5.
  float s = std::max(MaxAbs(scale.x, scale.y), std::fabs(scale.z));
  return std::make_unique<btSphereShape>(std::fabs(radius_) * s);
}

void CapsuleCollider::SetRadius(float r) {
  radius_ = Finite(r, "capsule radius");
  ShapeChanged();
}
void CapsuleCollider::SetHeight(float h) {
  height_ = Finite(h, "capsule height");
  ShapeChanged();
}
void CapsuleCollider::SetDirection(int axis) {
  // BuildShape indexes the scale with direction_, so it must stay within 0..2.
  if (axis < 0 || axis > 2) {
    Log::Warningf("CapsuleCollider: direction {} is not an axis (0, 1 or 2); using 1", axis);
    axis = 1;
  }
  direction_ = axis;
  ShapeChanged();
}

std::unique_ptr<btCollisionShape> CapsuleCollider::BuildShape(const Vec3& scale) {
  float along = std::fabs(scale[direction_]);
  float across = MaxAbs(scale[(direction_ + 1) % 3], scale[(direction_ + 2) % 3]);
  float r = std::fabs(radius_) * across;
  float h = std::fabs(height_) * along;
  // Bullet takes the distance between the cap centres, not the total height. Radius 0.5 and height
  // 2 leave 1; a height below the diameter clamps to 0, which gives a sphere of that radius.
  float cylinder = std::max(0.0f, h - 2 * r);
  switch (direction_) {
    case 0: return std::make_unique<btCapsuleShapeX>(r, cylinder);
    case 2: return std::make_unique<btCapsuleShapeZ>(r, cylinder);
    default: return std::make_unique<btCapsuleShape>(r, cylinder);
  }
}

// ---- mesh ----

void MeshCollider::SetMesh(std::vector<Vec3> vertices, std::vector<uint32_t> indices) {
  // Stored unchecked; BuildShape filters bad data each time it runs.
  vertices_ = std::move(vertices);
  indices_ = std::move(indices);
  ShapeChanged();
}

void MeshCollider::SetConvex(bool on) {
  if (convex_ == on) return;
  convex_ = on;
  ShapeChanged();
}

std::unique_ptr<btCollisionShape> MeshCollider::BuildShape(const Vec3& scale) {
  auto ok = [](const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); };
  if (convex_) {
    auto hull = std::make_unique<btConvexHullShape>();
    size_t bad = 0;
    for (const Vec3& v : vertices_) {
      if (!ok(v)) {
        ++bad;
        continue;
      }
      // Passing false puts off the bounding box update for each point, so recalcLocalAabb must run
      // once after the loop.
      hull->addPoint(ToBt(v * scale), false);
    }
    if (bad) Log::Warningf("MeshCollider on {}: {} non-finite vertices dropped", name(), bad);
    if (hull->getNumPoints() == 0) {
      Log::Warningf("MeshCollider on {}: no vertices, no shape", name());
      return nullptr;
    }
    hull->recalcLocalAabb();
    hull->setMargin(0.01f);
    return hull;
  }
  auto mesh = std::make_unique<btTriangleMesh>();
  size_t dropped = 0;
  if (indices_.size() % 3 != 0) {
    Log::Warningf("MeshCollider on {}: {} indices is not a whole number of triangles; the rest is dropped",
                  name(), indices_.size());
  }
  // Written as i + 2 < size so an empty list cannot underflow and an incomplete triple is never
  // read: 7 indices give triangles at 0 and 3 only.
  for (size_t i = 0; i + 2 < indices_.size(); i += 3) {
    uint32_t a = indices_[i], b = indices_[i + 1], c = indices_[i + 2];
    // The range tests come first, so short-circuiting keeps ok() from reading past the vertices.
    if (a >= vertices_.size() || b >= vertices_.size() || c >= vertices_.size() || !ok(vertices_[a]) ||
        !ok(vertices_[b]) || !ok(vertices_[c])) {
      ++dropped;
      continue;
    }
    // The final true makes Bullet reuse equal vertices, so triangles share corners.
    mesh->addTriangle(ToBt(vertices_[a] * scale), ToBt(vertices_[b] * scale), ToBt(vertices_[c] * scale), true);
  }
  if (dropped) Log::Warningf("MeshCollider on {}: {} bad triangles dropped", name(), dropped);
  if (mesh->getNumTriangles() == 0) {
    Log::Warningf("MeshCollider on {}: no triangles, no shape", name());
    return nullptr;
  }
  return std::make_unique<OwnedMeshShape>(std::move(mesh));
}

}  // namespace engine
