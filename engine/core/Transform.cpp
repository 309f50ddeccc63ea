/*
 * Computes world poses on demand from local values by recursing up the parents; nothing is cached,
 * so a read costs more the deeper the object sits. World setters convert back into the parent's
 * space and store local values. Pose writes end in Touch, which raises the version of the whole
 * subtree. SetParent also keeps scene ownership and active state in step with the new parent.
 */
#include "engine/core/Transform.h"

#include <algorithm>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"

namespace engine {

void Transform::Touch() {
  ++version_;
  if (watched_) ++watchedMoves_;
  for (Transform* c : children_) c->Touch();
}

void Transform::DetachFromParent() {
  if (!parent_) return;
  auto& sib = parent_->children_;
  sib.erase(std::remove(sib.begin(), sib.end(), this), sib.end());
  parent_ = nullptr;
  ++detail::hierarchyEpoch;
}

void Transform::SetParent(Transform* p, bool worldPositionStays) {
  if (p == parent_) return;
  // The walk starts at p itself, so parenting an object to itself is refused too.
  for (Transform* t = p; t; t = t->parent_) {
    if (t == this) {
      Log::Warning("Transform.SetParent: cannot parent an object to its own child");
      return;
    }
  }
  // World pose and active state have to be read while the old parent is still linked.
  Vec3 wp = position();
  Quat wr = rotation();
  Vec3 ws = lossyScale();
  bool wasActive = gameObject()->activeInHierarchy();
  DetachFromParent();
  parent_ = p;
  // Repeated here because DetachFromParent returns early, without a bump, when there was no
  // parent.
  ++detail::hierarchyEpoch;
  ++detail::lifecycleEpoch;
  if (p) {
    p->children_.push_back(this);
    // Scenes own the objects, so a child follows its parent's scene. Unparenting leaves it in the
    // scene it is in.
    if (p->gameObject()->scene_ != gameObject()->scene_) Scene::MoveHierarchy(gameObject(), p->gameObject()->scene_);
  }
  if (worldPositionStays) {
    SetPosition(wp);
    SetRotation(wr);
    Vec3 ps = p ? p->lossyScale() : Vec3(1);
    // Per axis, local = world / parent: 6 under a parent scale of 2 gives 3. A zero parent scale
    // cannot be undone, so the world value is stored as it is.
    localScale_ = Vec3(ps.x != 0 ? ws.x / ps.x : ws.x, ps.y != 0 ? ws.y / ps.y : ws.y, ps.z != 0 ? ws.z / ps.z : ws.z);
  }
  Touch();
  gameObject()->PropagateActive(wasActive);
}

Transform* Transform::Find(std::string_view path) const {
  auto slash = path.find('/');
  std::string_view head = path.substr(0, slash);
  for (Transform* c : children_) {
    if (c->gameObject()->name == head) {
      if (slash == std::string_view::npos) return c;
      // A miss below one match moves on to the next sibling of that name, so "a/b" is found even
      // if the first "a" has no "b".
      if (Transform* t = c->Find(path.substr(slash + 1))) return t;
    }
  }
  return nullptr;
}

Transform* Transform::root() {
  Transform* t = this;
  while (t->parent_) t = t->parent_;
  return t;
}

bool Transform::IsChildOf(const Transform* other) const {
  for (const Transform* t = this; t; t = t->parent_)
    if (t == other) return true;
  return false;
}

int Transform::GetSiblingIndex() const {
  if (!parent_) return 0;
  auto& s = parent_->children_;
  return int(std::find(s.begin(), s.end(), this) - s.begin());
}

void Transform::SetLocalPosition(const Vec3& p) {
  localPosition_ = p;
  Touch();
}
void Transform::SetLocalRotation(const Quat& q) {
  localRotation_ = math::Normalize(q);
  Touch();
}
void Transform::SetLocalScale(const Vec3& s) {
  localScale_ = s;
  Touch();
}

Vec3 Transform::position() const {
  if (!parent_) return localPosition_;
  return parent_->TransformPoint(localPosition_);
}

Quat Transform::rotation() const {
  if (!parent_) return localRotation_;
  return parent_->rotation() * localRotation_;
}

// Multiplies per axis and ignores rotation, so it is only approximate under a rotated, unevenly
// scaled parent.
Vec3 Transform::lossyScale() const {
  if (!parent_) return localScale_;
  return parent_->lossyScale() * localScale_;
}

void Transform::SetPosition(const Vec3& p) {
  localPosition_ = parent_ ? parent_->InverseTransformPoint(p) : p;
  Touch();
}

void Transform::SetRotation(const Quat& q) {
  localRotation_ = math::Normalize(parent_ ? math::Inverse(parent_->rotation()) * q : q);
  Touch();
}

void Transform::SetPositionAndRotation(const Vec3& p, const Quat& q) {
  SetPosition(p);
  SetRotation(q);
}

Mat4 Transform::localToWorldMatrix() const {
  Mat4 local = glm::translate(Mat4(1), localPosition_) * glm::mat4_cast(localRotation_) * glm::scale(Mat4(1), localScale_);
  return parent_ ? parent_->localToWorldMatrix() * local : local;
}

Mat4 Transform::worldToLocalMatrix() const { return glm::inverse(localToWorldMatrix()); }

Vec3 Transform::TransformPoint(const Vec3& p) const {
  // Scale, then rotate, then move, matching localToWorldMatrix. Unrotated, with scale 2 and
  // position 5, x = 1 becomes 7.
  Vec3 local = localRotation_ * (localScale_ * p) + localPosition_;
  return parent_ ? parent_->TransformPoint(local) : local;
}

Vec3 Transform::InverseTransformPoint(const Vec3& p) const {
  // Ancestors are undone first, then this transform in reverse order: the 7 from TransformPoint's
  // case becomes 2, then 1. An axis with zero scale is left undivided.
  Vec3 inParent = parent_ ? parent_->InverseTransformPoint(p) : p;
  Vec3 d = math::Inverse(localRotation_) * (inParent - localPosition_);
  return Vec3(localScale_.x != 0 ? d.x / localScale_.x : d.x, localScale_.y != 0 ? d.y / localScale_.y : d.y,
              localScale_.z != 0 ? d.z / localScale_.z : d.z);
}

Vec3 Transform::TransformVector(const Vec3& v) const {
  Vec3 local = localRotation_ * (localScale_ * v);
  return parent_ ? parent_->TransformVector(local) : local;
}

Vec3 Transform::InverseTransformVector(const Vec3& v) const {
  Vec3 inParent = parent_ ? parent_->InverseTransformVector(v) : v;
  Vec3 d = math::Inverse(localRotation_) * inParent;
  return Vec3(localScale_.x != 0 ? d.x / localScale_.x : d.x, localScale_.y != 0 ? d.y / localScale_.y : d.y,
              localScale_.z != 0 ? d.z / localScale_.z : d.z);
}

void Transform::Translate(const Vec3& d, Space space) {
  SetPosition(position() + (space == Space::Self ? TransformDirection(d) : d));
}

void Transform::Rotate(const Vec3& euler, Space space) {
  // Multiplying on the right turns about the object's own axes, on the left about the world's.
  Quat q = math::Euler(euler);
  if (space == Space::Self)
    SetLocalRotation(localRotation_ * q);
  else
    SetRotation(q * rotation());
}

void Transform::Rotate(const Vec3& axis, float degrees, Space space) {
  Quat q = math::AngleAxis(degrees, space == Space::Self ? TransformDirection(axis) : axis);
  SetRotation(q * rotation());
}

void Transform::LookAt(const Vec3& target, const Vec3& up) {
  Vec3 d = target - position();
  // Closer than 1e-6 units there is no usable direction, so the rotation stays.
  if (math::SqrMagnitude(d) < 1e-12f) return;
  SetRotation(math::LookRotation(d, up));
}

}  // namespace engine
