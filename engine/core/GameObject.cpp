/*
 * Creates objects inside a scene, works out whether they are active through their parents, and
 * drives Awake, OnEnable and OnDisable as components are attached or objects are switched on and
 * off. A switch bumps the shared epochs so that cached active flags go stale, then the affected
 * subtree is gathered and its components are told. The per-component flags awoken_ and
 * enableCalled_ are set before the callback they stand for, so re-entrant calls do not repeat it.
 * The lookups share one walk over the scenes.
 */
#include "engine/core/GameObject.h"

#include <algorithm>
#include <exception>

#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/core/Scene.h"

namespace engine {

namespace detail {
// Runs one lifecycle callback; a throwing behaviour is logged and the loop goes on.
template <class F>
void Guarded(Component* c, const char* what, F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    Log::Errorf("{} of {} threw: {}", what, c->name(), e.what());
  } catch (...) {
    Log::Errorf("{} of {} threw", what, c->name());
  }
}
}  // namespace detail

GameObject::GameObject(std::string n) : name(std::move(n)) {
  auto t = std::unique_ptr<Transform>(new Transform());
  t->gameObject_ = this;
  // The transform counts as awake and started from birth, so ActivateComponents never calls Awake
  // on it.
  t->awoken_ = true;
  t->started_ = true;
  transform_ = t.get();
  components_.push_back(std::move(t));
}

GameObject::~GameObject() = default;

GameObject* GameObject::Create(std::string n, Transform* parent) {
  // A child goes into its parent's scene, whatever the creation target is.
  Scene* target = parent ? parent->gameObject()->scene_ : SceneManager::CreationTarget();
  auto go = std::unique_ptr<GameObject>(new GameObject(std::move(n)));
  GameObject* p = go.get();
  p->scene_ = target;
  target->objects_.push_back(std::move(go));
  if (parent) p->transform_->SetParent(parent, false);
  return p;
}

void GameObject::RefreshActiveInHierarchy() const {
  bool on = true;
  // Stops at the first inactive ancestor, since one is enough to switch the object off.
  for (const Transform* t = transform_; t && on; t = t->parent()) on = t->gameObject()->activeSelf_;
  activeInHierarchy_ = on;
  activeEpoch_ = detail::hierarchyEpoch;
}

void GameObject::RefreshCallbacksNeeded() {
  uint8_t need = 0;
  // Starts at 1 because slot 0 holds the transform. A set bit in skip_ means not needed: skip_ 5
  // gives ~5 & 7 = 2, so only FixedUpdate remains.
  for (size_t i = 1; i < components_.size(); ++i) need |= uint8_t(~components_[i]->skip_ & 7);
  callbacksNeeded_ = need;
}

void GameObject::Attach(std::unique_ptr<Component> c) {
  Component* p = c.get();
  p->gameObject_ = this;
  components_.push_back(std::move(c));
  // What the new component skips is not known yet, so all three callbacks are assumed needed.
  callbacksNeeded_ = 7;
  ++detail::lifecycleEpoch;
  if (!scene_->building_ && activeInHierarchy()) {
    p->awoken_ = true;
    detail::Guarded(p, "Awake", [&] { p->Awake(); });
    // Awake may have disabled or destroyed the component, switched the object off, or already
    // caused OnEnable through SetActive, so everything is checked again.
    if (p->enabled_ && !p->destroyPending_ && activeInHierarchy() && !p->enableCalled_) {
      p->enableCalled_ = true;
      detail::Guarded(p, "OnEnable", [&] { p->OnEnable(); });
    }
  }
}

void GameObject::ActivateComponents() {
  // Indexed with the size reread each time, because a callback may add components and reallocate
  // the vector.
  for (size_t i = 0; i < components_.size(); ++i) {
    Component* c = components_[i].get();
    if (c->destroyPending_) continue;
    if (!c->awoken_) {
      c->awoken_ = true;
      ++detail::lifecycleEpoch;
      detail::Guarded(c, "Awake", [&] { c->Awake(); });
    }
    if (c->enabled_ && !c->enableCalled_ && activeInHierarchy()) {
      c->enableCalled_ = true;
      detail::Guarded(c, "OnEnable", [&] { c->OnEnable(); });
    }
  }
}

void GameObject::DeactivateComponents() {
  for (size_t i = 0; i < components_.size(); ++i) {
    Component* c = components_[i].get();
    c->StopAllRoutines();
    if (c->enableCalled_) {
      c->enableCalled_ = false;
      detail::Guarded(c, "OnDisable", [&] { c->OnDisable(); });
    }
  }
}

void GameObject::PropagateActive(bool wasActive) {
  bool now = activeInHierarchy();
  if (now == wasActive) return;
  // Parents before children, as the hierarchy reads.
  std::vector<GameObject*> order;
  // The list is completed before any callback runs, so callbacks that change the hierarchy cannot
  // disturb the walk.
  std::vector<Transform*> stack{transform_};
  while (!stack.empty()) {
    Transform* t = stack.back();
    stack.pop_back();
    GameObject* g = t->gameObject();
    // A descendant that is off by itself stays inactive either way, so its subtree is left out.
    // This object is exempt because its own flag is already false when it is being switched off.
    if (g != this && !g->activeSelf_) continue;
    order.push_back(g);
    // Pushed in reverse so that the first child is popped first.
    for (auto it = t->children().rbegin(); it != t->children().rend(); ++it) stack.push_back(*it);
  }
  if (scene_->building_) return;  // the builder's end awakens what is active
  for (GameObject* g : order) {
    if (now)
      g->ActivateComponents();
    else
      g->DeactivateComponents();
  }
}

void GameObject::SetActive(bool on) {
  if (activeSelf_ == on) return;
  // Must be read before the flag changes, as PropagateActive compares the old state with the new
  // one.
  bool was = activeInHierarchy();
  activeSelf_ = on;
  ++detail::hierarchyEpoch;
  ++detail::lifecycleEpoch;
  PropagateActive(was);
}

GameObject* GameObject::Find(std::string_view n) {
  GameObject* found = nullptr;
  detail::ForEachGameObject(false, [&](GameObject* g) {
    if (g->name == n) {
      found = g;
      return false;
    }
    return true;
  });
  return found;
}

GameObject* GameObject::FindWithTag(std::string_view t) {
  GameObject* found = nullptr;
  detail::ForEachGameObject(false, [&](GameObject* g) {
    if (g->tag == t) {
      found = g;
      return false;
    }
    return true;
  });
  return found;
}

std::vector<GameObject*> GameObject::FindGameObjectsWithTag(std::string_view t) {
  std::vector<GameObject*> out;
  detail::ForEachGameObject(false, [&](GameObject* g) {
    if (g->tag == t) out.push_back(g);
    return true;
  });
  return out;
}

namespace detail {
void ForEachGameObject(bool includeInactive, const std::function<bool(GameObject*)>& fn) {
  const auto& scenes = SceneManager::Scenes();
  for (size_t si = 0; si < scenes.size(); ++si) {
    auto& objs = scenes[si]->objects();
    for (size_t i = 0; i < objs.size(); ++i) {
      GameObject* g = objs[i].get();
      if (!includeInactive && !g->activeInHierarchy()) continue;
      // A false return from fn ends the walk over all scenes, not just this one.
      if (!fn(g)) return;
    }
  }
}
}  // namespace detail

}  // namespace engine
