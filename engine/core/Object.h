#pragma once
// Every scene object (GameObject, Component) has a slot in one registry; a handle is
// (slot, generation). A destroyed object's slot changes generation, so every Ref to
// it reads null from then on.
#include <cstdint>
#include <string>
#include <type_traits>

namespace engine {

struct ObjectHandle {
  uint32_t index = 0;  // 0 = none
  uint32_t generation = 0;
  bool operator==(const ObjectHandle&) const = default;
};

class Object {
 public:
  Object();
  virtual ~Object();
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  ObjectHandle Handle() const { return handle_; }
  // Unique per live object; never reused while the object lives.
  uint64_t InstanceId() const { return (uint64_t(handle_.generation) << 32) | handle_.index; }

  // True once Destroy was called (the object goes away at the end of the frame).
  bool IsDestroyPending() const { return destroyPending_; }

  static Object* Resolve(ObjectHandle h);
  static size_t LiveCount();

 protected:
  friend class GameObject;
  friend class Runtime;
  bool destroyPending_ = false;

 private:
  ObjectHandle handle_;
};

// Generation-checked reference; reads null after its target is destroyed.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(T* p) { if (p) h_ = p->Handle(); }
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ref(const Ref<U>& o) : Ref(o.get()) {}

  T* get() const {
    Object* o = Object::Resolve(h_);
    return o ? static_cast<T*>(o) : nullptr;
  }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }
  bool operator==(const Ref& o) const { return h_ == o.h_ && (bool)*this == (bool)o; }
  bool operator==(std::nullptr_t) const { return get() == nullptr; }
  void reset() { h_ = {}; }
  ObjectHandle handle() const { return h_; }

 private:
  ObjectHandle h_;
};

}  // namespace engine
