#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Transform.h"

namespace engine {

class Scene;

namespace detail {
// Moves whenever any object's active flag or parent changes; objects keep their
// activeInHierarchy for the epoch they last worked it out in.
inline uint64_t hierarchyEpoch = 0;
}  // namespace detail

class GameObject final : public Object {
 public:
  // Creates an object in the scene being built, else in the active scene.
  static GameObject* Create(std::string name = "GameObject", Transform* parent = nullptr);
  ~GameObject() override;

  Transform* transform() const { return transform_; }
  Scene* scene() const { return scene_; }

  std::string name;
  std::string tag = "Untagged";
  int layer = 0;
  bool CompareTag(std::string_view t) const { return tag == t; }

  bool activeSelf() const { return activeSelf_; }
  bool activeInHierarchy() const {
    if (activeEpoch_ != detail::hierarchyEpoch) RefreshActiveInHierarchy();
    return activeInHierarchy_;
  }
  void SetActive(bool on);

  template <class T, class... A>
  T* AddComponent(A&&... args) {
    auto c = std::make_unique<T>(std::forward<A>(args)...);
    T* p = c.get();
    Attach(std::move(c));
    return p;
  }
  template <class T> T* GetComponent() const {
    for (auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get()); t && !c->destroyPending_) return t;
    return nullptr;
  }
  template <class T> void GetComponents(std::vector<T*>& out) const {
    for (auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get()); t && !c->destroyPending_) out.push_back(t);
  }
  template <class T> T* GetComponentInChildren(bool includeInactive = false) const;
  template <class T> void GetComponentsInChildren(std::vector<T*>& out, bool includeInactive = false) const;
  template <class T> T* GetComponentInParent() const;
  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }
  // Frame-loop bookkeeping: which of Update (1), FixedUpdate (2), LateUpdate (4) any
  // of its behaviours still needs (a behaviour that does not override one says so
  // on its first call).
  uint8_t callbacksNeeded() const { return callbacksNeeded_; }

  // Lookups over every loaded scene. Find and FindWithTag see active objects only.
  static GameObject* Find(std::string_view name);
  static GameObject* FindWithTag(std::string_view tag);
  static std::vector<GameObject*> FindGameObjectsWithTag(std::string_view tag);

 private:
  friend class Scene;
  friend class SceneManager;
  friend class Runtime;
  friend class Component;
  friend class Transform;
  explicit GameObject(std::string n);
  void Attach(std::unique_ptr<Component> c);
  void ActivateComponents();           // Awake/OnEnable for what is due
  void DeactivateComponents();         // OnDisable for what is enabled
  void PropagateActive(bool wasActive);
  void RefreshActiveInHierarchy() const;
  void RefreshCallbacksNeeded();

  Scene* scene_ = nullptr;
  Transform* transform_ = nullptr;
  std::vector<std::unique_ptr<Component>> components_;
  bool activeSelf_ = true;
  uint8_t callbacksNeeded_ = 7;
  mutable bool activeInHierarchy_ = true;
  mutable uint64_t activeEpoch_ = ~uint64_t(0);
};

// Marks an object (GameObject or Component) for destruction at the end of the frame,
// or after `delay` seconds of game time.
void Destroy(Object* obj, float delay = 0);
// Destroys now; for scene teardown and tools, not for game code in callbacks.
void DestroyImmediate(Object* obj);
// Moves a root object into the persistent scene that survives single loads.
void DontDestroyOnLoad(GameObject* go);

namespace detail {
void ForEachGameObject(bool includeInactive, const std::function<bool(GameObject*)>& fn);
}

template <class T>
T* FindObjectOfType(bool includeInactive = false) {
  T* found = nullptr;
  detail::ForEachGameObject(includeInactive, [&](GameObject* go) {
    for (auto& c : go->components()) {
      auto* t = dynamic_cast<T*>(c.get());
      if (t && !c->IsDestroyPending() && (includeInactive || c->enabled())) {
        found = t;
        return false;
      }
    }
    return true;
  });
  return found;
}

template <class T>
std::vector<T*> FindObjectsOfType(bool includeInactive = false) {
  std::vector<T*> out;
  detail::ForEachGameObject(includeInactive, [&](GameObject* go) {
    for (auto& c : go->components()) {
      auto* t = dynamic_cast<T*>(c.get());
      if (t && !c->IsDestroyPending() && (includeInactive || c->enabled())) out.push_back(t);
    }
    return true;
  });
  return out;
}

template <class T>
T* GameObject::GetComponentInChildren(bool includeInactive) const {
  if (includeInactive || activeInHierarchy())
    if (T* t = GetComponent<T>()) return t;
  for (Transform* ch : transform_->children()) {
    GameObject* g = ch->gameObject();
    if (!includeInactive && !g->activeInHierarchy()) continue;
    if (T* t = g->GetComponentInChildren<T>(includeInactive)) return t;
  }
  return nullptr;
}

template <class T>
void GameObject::GetComponentsInChildren(std::vector<T*>& out, bool includeInactive) const {
  if (includeInactive || activeInHierarchy()) GetComponents<T>(out);
  for (Transform* ch : transform_->children()) {
    GameObject* g = ch->gameObject();
    if (!includeInactive && !g->activeInHierarchy()) continue;
    g->GetComponentsInChildren<T>(out, includeInactive);
  }
}

template <class T>
T* GameObject::GetComponentInParent() const {
  for (Transform* t = transform_; t; t = t->parent())
    if (T* c = t->gameObject()->GetComponent<T>()) return c;
  return nullptr;
}

template <class T> T* Component::GetComponent() const { return gameObject_->GetComponent<T>(); }
template <class T> T* Component::GetComponentInChildren(bool inc) const {
  return gameObject_->GetComponentInChildren<T>(inc);
}
template <class T> T* Component::GetComponentInParent() const { return gameObject_->GetComponentInParent<T>(); }

}  // namespace engine
