#pragma once
// Every live instance of a component type, kept by the instances themselves: added
// when constructed, removed when destroyed. Per-frame walks (the mixer's sources,
// the renderer's meshes, the sun, cameras, canvases) read it instead of searching
// every scene. Creation order, like the scenes' own lists.
//
//   class AudioSource : public Component, public Registered<AudioSource> { ... };
//   AudioSource::ForEachActive([](AudioSource* s) { ... });
#include <algorithm>
#include <cstddef>
#include <vector>

namespace engine {

template <class T>
class Registered {
 public:
  // Every instance alive now, enabled or not.
  static size_t registeredCount() { return list().size(); }
  static T* registered(size_t i) { return static_cast<T*>(list()[i]); }

  // Enabled instances on active objects that are not being destroyed: what
  // FindObjectsOfType<T>() returns. Instances made by `fn` are visited too; `fn`
  // must not destroy instances immediately (Destroy is deferred, so that is fine).
  template <class Fn>
  static void ForEachActive(Fn&& fn) {
    auto& l = list();
    for (size_t i = 0; i < l.size(); ++i) {
      T* t = static_cast<T*>(l[i]);
      if (!t->IsDestroyPending() && t->isActiveAndEnabled()) fn(t);
    }
  }
  // The first such instance (FindObjectOfType<T>()), optionally matching `pred`.
  template <class Pred>
  static T* FirstActive(Pred&& pred) {
    for (Registered* r : list()) {
      T* t = static_cast<T*>(r);
      if (!t->IsDestroyPending() && t->isActiveAndEnabled() && pred(t)) return t;
    }
    return nullptr;
  }
  static T* FirstActive() {
    return FirstActive([](T*) { return true; });
  }

 protected:
  Registered() { list().push_back(this); }
  Registered(const Registered&) : Registered() {}
  Registered& operator=(const Registered&) { return *this; }
  ~Registered() {
    auto& l = list();
    // Scenes are torn down newest first, so search from the back.
    auto it = std::find(l.rbegin(), l.rend(), this);
    if (it != l.rend()) l.erase(std::next(it).base());
  }

 private:
  // Never destroyed: components of scenes torn down during static destruction
  // still leave it.
  static std::vector<Registered*>& list() {
    static auto* l = new std::vector<Registered*>();
    return *l;
  }
};

}  // namespace engine
