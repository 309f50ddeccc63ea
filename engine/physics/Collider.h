#pragma once
// Colliders give a GameObject a shape in the physics world. A collider under a
// Rigidbody (on its object or a child) moves with that body; any other collider is
// static, and moving its Transform moves it. Triggers report overlaps instead of
// pushing. Changes made here are picked up before the next query or step.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/physics/PhysicMaterial.h"

class btCollisionShape;
class btCollisionObject;

namespace engine {

class Rigidbody;
class Transform;
namespace physics_detail {
class World;
// What every Bullet object we create points back to (its user pointer).
struct ObjectLink {
  Collider* collider = nullptr;  // the collider of a stand-alone object
  Rigidbody* body = nullptr;     // the body this object is, or follows
  int layer = 0;                 // the layer its broadphase pairs were made with
  bool refreshQueued = false;    // a layer change was seen; pairs are redone
  int nearIndex = -1;            // in the broadphase's list of proxies near the last sweep
  int LiveLayer() const;
};
}  // namespace physics_detail

class Collider : public Component {
 public:
  ~Collider() override;

  bool isTrigger() const { return isTrigger_; }
  void SetIsTrigger(bool on);
  // Offset of the shape in the collider's own space (scaled with the object).
  const Vec3& center() const { return center_; }
  void SetCenter(const Vec3& c);
  // Null means the default surface (friction 0.6, no bounce, averaged).
  const std::shared_ptr<PhysicMaterial>& sharedMaterial() const { return material_; }
  void SetSharedMaterial(std::shared_ptr<PhysicMaterial> m);
  // The body this collider moves with, or null for a static collider.
  Rigidbody* attachedRigidbody() const { return body_; }

  void OnEnable() override;
  void OnDisable() override;

 protected:
  Collider();
  // Call when a shape parameter changed.
  void ShapeChanged();
  // Builds the Bullet shape for the object's current world scale; null when the
  // parameters give no usable shape.
  virtual std::unique_ptr<btCollisionShape> BuildShape(const Vec3& scale) = 0;
  // True for shapes that cannot be part of a moving compound (triangle meshes).
  virtual bool IsConcave() const { return false; }
  void LeaveWorld();

 private:
  friend class physics_detail::World;
  friend class Rigidbody;

  bool isTrigger_ = false;
  Vec3 center_{0};
  std::shared_ptr<PhysicMaterial> material_;

  // World bookkeeping.
  Rigidbody* body_ = nullptr;
  bool inBody_ = false;  // part of body_'s own shape (else a stand-alone object)
  std::unique_ptr<btCollisionShape> shape_;
  std::unique_ptr<btCollisionObject> object_;  // stand-alone object
  physics_detail::ObjectLink link_;
  Transform* tf_ = nullptr;
  uint64_t seenVersion_ = 0;
  Vec3 bakedScale_{0};
  int slot_ = -1;        // index in the world's collider table
  int listIndex_ = -1;   // index in the world's stand-alone list
  bool registered_ = false;
  bool dirty_ = false;
  bool shapeDirty_ = true;
  bool inWorld_ = false;  // stand-alone object added to Bullet
};

class BoxCollider final : public Collider {
 public:
  const Vec3& size() const { return size_; }
  void SetSize(const Vec3& s);

 protected:
  std::unique_ptr<btCollisionShape> BuildShape(const Vec3& scale) override;

 private:
  Vec3 size_{1};
};

class SphereCollider final : public Collider {
 public:
  float radius() const { return radius_; }
  void SetRadius(float r);

 protected:
  std::unique_ptr<btCollisionShape> BuildShape(const Vec3& scale) override;

 private:
  float radius_ = 0.5f;
};

class CapsuleCollider final : public Collider {
 public:
  float radius() const { return radius_; }
  void SetRadius(float r);
  // Total height, caps included.
  float height() const { return height_; }
  void SetHeight(float h);
  // Axis of the capsule: 0 = X, 1 = Y, 2 = Z.
  int direction() const { return direction_; }
  void SetDirection(int axis);

 protected:
  std::unique_ptr<btCollisionShape> BuildShape(const Vec3& scale) override;

 private:
  float radius_ = 0.5f;
  float height_ = 2.0f;
  int direction_ = 1;
};

// A convex hull of the vertices, or (convex off) the triangle mesh itself. Triangle
// meshes are for static geometry and kinematic bodies; under a dynamic body they
// follow it without being pushed.
class MeshCollider final : public Collider {
 public:
  // Triangles as index triples. Out-of-range indices and non-finite vertices are
  // dropped with a log line.
  void SetMesh(std::vector<Vec3> vertices, std::vector<uint32_t> indices);
  const std::vector<Vec3>& vertices() const { return vertices_; }
  const std::vector<uint32_t>& indices() const { return indices_; }
  bool convex() const { return convex_; }
  void SetConvex(bool on);

 protected:
  std::unique_ptr<btCollisionShape> BuildShape(const Vec3& scale) override;
  bool IsConcave() const override { return !convex_; }

 private:
  std::vector<Vec3> vertices_;
  std::vector<uint32_t> indices_;
  bool convex_ = false;
};

}  // namespace engine
