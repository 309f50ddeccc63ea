// Contact history and the collision/trigger callbacks, run after each step.
#include <algorithm>
#include <exception>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Transform.h"
#include "engine/physics/World.h"

namespace engine::physics_detail {

namespace {

// Reduces Bullet's contact manifolds to one record per collider pair and derives enter, stay and
// exit callbacks by comparing two steps. GatherContacts fills current_, sorted by instance ids;
// DispatchContacts then walks it alongside previous_, which has the same order, and swaps the two,
// so gathering must come before each dispatch. Fire reports a record to both sides in turn.
// Records carry handles instead of pointers, because callbacks can destroy the objects involved.
enum Phase { kEnter, kStay, kExit };

// Orders by idA, then idB: (1, 9), (2, 3), (2, 5). The sort and the walk in DispatchContacts must
// use this same order.
bool Less(const PairRecord& x, const PairRecord& y) {
  return x.idA != y.idA ? x.idA < y.idA : x.idB < y.idB;
}
bool SameKey(const PairRecord& x, const PairRecord& y) { return x.idA == y.idA && x.idB == y.idB; }

template <class T>
T* ResolveAs(ObjectHandle h) {
  // The cast is unchecked, so T must match the kind of object the handle was taken from.
  return static_cast<T*>(Object::Resolve(h));
}

}  // namespace

void World::GatherContacts() {
  current_.clear();
  int n = dispatcher_->getNumManifolds();
  for (int i = 0; i < n; ++i) {
    btPersistentManifold* m = dispatcher_->getManifoldByIndexInternal(i);
    int np = m->getNumContacts();
    if (np == 0) continue;
    // Records from here on belong to this manifold. One manifold can cover several collider pairs,
    // so each point looks for its pair in this range; repeats across manifolds are merged after
    // the sort.
    size_t first = current_.size();
    for (int j = 0; j < np; ++j) {
      const btManifoldPoint& pt = m->getContactPoint(j);
      Collider* c0 = ColliderAt(pt.m_partId0);
      Collider* c1 = ColliderAt(pt.m_partId1);
      if (!c0 || !c1 || c0 == c1) continue;
      bool trigger = c0->isTrigger_ || c1->isTrigger_;
      // Distance is negative when the shapes overlap. Triggers need touching or overlap, while
      // solid pairs also count within kContactOffset. A pair with no point left gets no record,
      // which later reads as an exit.
      if (pt.getDistance() > (trigger ? 0.0f : kContactOffset)) continue;
      uint64_t id0 = c0->InstanceId(), id1 = c1->InstanceId();
      // The lower id becomes side A, so a pair keeps its key whichever order Bullet reports: ids 7
      // and 4 are stored as (4, 7).
      bool swapped = id1 < id0;
      Collider* a = swapped ? c1 : c0;
      Collider* b = swapped ? c0 : c1;
      PairRecord* rec = nullptr;
      for (size_t k = first; k < current_.size(); ++k)
        if (current_[k].idA == a->InstanceId() && current_[k].idB == b->InstanceId()) {
          rec = &current_[k];
          break;
        }
      if (!rec) {
        rec = &current_.emplace_back();
        rec->idA = a->InstanceId();
        rec->idB = b->InstanceId();
        rec->a = a->Handle();
        rec->b = b->Handle();
        rec->trigger = trigger;
        rec->count = 0;
        rec->velocityA = a->body_ ? a->body_->contactVelocity_ : Vec3(0);
        rec->velocityB = b->body_ ? b->body_->contactVelocity_ : Vec3(0);
      }
      // Points past the limit are dropped, but the pair still counts as touching.
      if (rec->count < Collision::kMaxContacts) {
        ContactPoint& cp = rec->points[rec->count++];
        Vec3 towardC0 = FromBt(pt.m_normalWorldOnB);
        // Bullet's normal points towards its first object. Stored normals point towards side A,
        // hence the flip when the sides were swapped.
        cp.normal = swapped ? -towardC0 : towardC0;
        cp.point = (FromBt(pt.getPositionWorldOnA()) + FromBt(pt.getPositionWorldOnB())) * 0.5f;
        cp.separation = pt.getDistance();
      }
    }
  }
  std::sort(current_.begin(), current_.end(), Less);
  // One pair can come from several manifolds (compound bodies): merge them.
  size_t out = 0;
  // Compacts in place, with out as the next free slot. Keys P, P, Q become P, Q: the second P only
  // adds its points, and the kept record retains its own velocities and trigger flag.
  for (size_t i = 0; i < current_.size(); ++i) {
    if (out > 0 && SameKey(current_[out - 1], current_[i])) {
      PairRecord& dst = current_[out - 1];
      for (int k = 0; k < current_[i].count && dst.count < Collision::kMaxContacts; ++k)
        dst.points[dst.count++] = current_[i].points[k];
      continue;
    }
    if (out != i) current_[out] = current_[i];
    ++out;
  }
  current_.resize(out);
}

void World::DispatchContacts() {
  // Sizes are read afresh each round: a callback may reset the physics settings,
  // which empties both lists.
  size_t i = 0, j = 0;
  // With previous (1,2), (1,5) and current (1,5), (2,3), this fires exit for (1,2), stay for (1,5)
  // and enter for (2,3).
  while (i < previous_.size() || j < current_.size()) {
    const size_t np = previous_.size(), nc = current_.size();
    if (j < nc && (i >= np || Less(current_[j], previous_[i]))) {
      Fire(current_[j++], kEnter);
    } else if (i < np && (j >= nc || Less(previous_[i], current_[j]))) {
      Fire(previous_[i++], kExit);
    } else {
      // Both lists hold this pair here. If its trigger flag flipped, the old kind gets its exit
      // and the new kind its enter, since they use different callbacks.
      if (previous_[i].trigger != current_[j].trigger) {
        Fire(previous_[i], kExit);
        Fire(current_[j], kEnter);
      } else {
        Fire(current_[j], kStay);
      }
      ++i;
      ++j;
    }
  }
  // The old records left in current_ are cleared by the next GatherContacts.
  previous_.swap(current_);
}

void World::Fire(const PairRecord& record, int phase) {
  const PairRecord r = record;  // the lists may change under the callbacks
  // If side A's callbacks destroy either collider, the second call fails to resolve it and does
  // nothing.
  FireSide(r, phase, true);
  FireSide(r, phase, false);
}

// Calls every live, enabled component on the receiving collider's object (and on
// its body's object, when that is another one). Handles are re-resolved around each
// call because a callback may destroy anything, including the receiver.
void World::FireSide(const PairRecord& r, int phase, bool selfIsA) {
  ObjectHandle selfH = selfIsA ? r.a : r.b;
  ObjectHandle otherH = selfIsA ? r.b : r.a;
  Collider* self = ResolveAs<Collider>(selfH);
  Collider* other = ResolveAs<Collider>(otherH);
  if (!self || !other) return;  // one side is gone: the pair just stops

  Collision col;
  if (!r.trigger) {
    col.collider = other;
    col.rigidbody = other->body_;
    col.gameObject = other->body_ ? other->body_->gameObject() : other->gameObject();
    col.transform = col.gameObject->transform();
    Vec3 vSelf = selfIsA ? r.velocityA : r.velocityB;
    Vec3 vOther = selfIsA ? r.velocityB : r.velocityA;
    col.relativeVelocity = vOther - vSelf;  // the other's motion as seen from the receiver
    col.contactCount = r.count;
    for (int k = 0; k < r.count; ++k) {
      col.contacts[k] = r.points[k];
      // Stored normals point towards A, so B gets them negated and each receiver sees normals
      // pointing towards itself.
      if (!selfIsA) col.contacts[k].normal = -col.contacts[k].normal;
    }
  }

  ObjectHandle receivers[2];
  int nr = 0;
  receivers[nr++] = self->gameObject()->Handle();
  // The body's object is added only when it differs, so a collider sitting on the body itself is
  // not notified twice.
  if (self->body_ && self->body_->gameObject() != self->gameObject()) receivers[nr++] = self->body_->gameObject()->Handle();

  for (int ri = 0; ri < nr; ++ri) {
    // Components are fetched by index from a freshly resolved object each round, because a
    // callback may change the list and invalidate an iterator.
    for (size_t k = 1;; ++k) {  // 0 is the Transform
      GameObject* g = ResolveAs<GameObject>(receivers[ri]);
      if (!g || g->IsDestroyPending() || !g->activeInHierarchy()) break;
      const auto& comps = g->components();
      if (k >= comps.size()) break;
      Component* c = comps[k].get();
      if (c->IsDestroyPending() || !c->enabled() || !c->awoken()) continue;
      other = ResolveAs<Collider>(otherH);
      if (!other) return;
      // Caught per callback, so one that throws does not keep the remaining components from being
      // notified.
      try {
        if (r.trigger) {
          if (phase == kEnter) c->OnTriggerEnter(*other);
          else if (phase == kStay) c->OnTriggerStay(*other);
          else c->OnTriggerExit(*other);
        } else {
          if (phase == kEnter) c->OnCollisionEnter(col);
          else if (phase == kStay) c->OnCollisionStay(col);
          else c->OnCollisionExit(col);
        }
      } catch (const std::exception& e) {
        Log::Errorf("Contact callback of {} threw: {}", c->name(), e.what());
      } catch (...) {
        Log::Errorf("Contact callback of {} threw", c->name());
      }
    }
  }
}

}  // namespace engine::physics_detail
