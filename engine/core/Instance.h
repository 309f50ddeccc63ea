#pragma once
// Process-wide instance `i` of a scene component: set in Awake, gone with the
// component. Reading an absent one yields null and the caller does nothing.
//
//   class Network : public engine::Component, public engine::Instance<Network> {
//     void Awake() override { SetInstance(this); }
//   };
//   if (auto* n = Network::i()) n->Send(...);
#include "engine/core/Object.h"

namespace engine {

template <class T>
class Instance {
 public:
  static T* i() { return ref_.get(); }
  static void SetInstance(T* t) { ref_ = Ref<T>(t); }
  static void ClearInstance(T* t) {
    if (ref_.get() == t) ref_.reset();
  }

 private:
  static inline Ref<T> ref_;
};

}  // namespace engine
