#pragma once
// A behaviour attached to a GameObject. The frame loop calls, in this order over a
// component's life: Awake (on creation, or on first activation), OnEnable, Start
// (before its first Update or FixedUpdate), then per fixed step FixedUpdate and per
// frame Update and LateUpdate, and finally OnDisable and OnDestroy.
#include <cstdint>
#include <cstring>
#include <string>
#include <typeinfo>

#include "engine/core/Contact.h"
#include "engine/core/Object.h"
#include "engine/core/Routine.h"

namespace engine {

class GameObject;
class Transform;

namespace detail {
// Moves whenever a component may have become due for Start (added, enabled, or its
// object activated or re-parented), so the frame loop's start walk can be skipped.
inline uint64_t lifecycleEpoch = 0;
}  // namespace detail

class Component : public Object {
 public:
  ~Component() override;

  GameObject* gameObject() const { return gameObject_; }
  Transform* transform() const;
  const std::string& name() const;
  const std::string& tag() const;
  bool CompareTag(std::string_view t) const;

  bool enabled() const { return enabled_; }
  void SetEnabled(bool on);
  bool isActiveAndEnabled() const;

  template <class T> T* GetComponent() const;
  template <class T> T* GetComponentInChildren(bool includeInactive = false) const;
  template <class T> T* GetComponentInParent() const;

  // Lifecycle, overridden by behaviours.
  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void Start() {}
  // The defaults do nothing and mark the component, so the frame loop stops calling
  // what a behaviour does not override.
  virtual void Update() { Skip(kNoUpdate); }
  virtual void FixedUpdate() { Skip(kNoFixedUpdate); }
  virtual void LateUpdate() { Skip(kNoLateUpdate); }
  virtual void OnDisable() {}
  virtual void OnDestroy() {}
  virtual void OnCollisionEnter(const Collision&) {}
  virtual void OnCollisionStay(const Collision&) {}
  virtual void OnCollisionExit(const Collision&) {}
  virtual void OnTriggerEnter(Collider&) {}
  virtual void OnTriggerStay(Collider&) {}
  virtual void OnTriggerExit(Collider&) {}

  // Delayed and repeating calls named by the method they call; owned by this component.
  template <class T> void Invoke(void (T::*method)(), float delay);
  template <class T> void InvokeRepeating(void (T::*method)(), float first, float every);
  template <class T> void CancelInvoke(void (T::*method)());
  template <class T> bool IsInvoking(void (T::*method)()) const;
  void CancelInvoke();
  bool IsInvoking() const;

  // Routines run to their first wait at once; they end with this component.
  RoutineId StartRoutine(Routine r);
  void StopRoutine(RoutineId id);
  void StopAllRoutines();

  // Lifecycle bookkeeping (read by the frame loop).
  bool awoken() const { return awoken_; }
  bool started() const { return started_; }

 protected:
  Component() = default;

 private:
  friend class GameObject;
  friend class Runtime;
  template <class T> static std::string MethodKey(void (T::*m)());
  void AddInvoke(std::string key, std::function<void()> fn, float delay, float every);
  void CancelInvokeKey(const std::string& key);
  bool IsInvokingKey(const std::string& key) const;

  GameObject* gameObject_ = nullptr;
  bool enabled_ = true;
  bool awoken_ = false;
  bool enableCalled_ = false;  // OnEnable delivered and OnDisable not yet
  bool started_ = false;
  bool destroyedCalled_ = false;
  enum : uint8_t { kNoUpdate = 1, kNoFixedUpdate = 2, kNoLateUpdate = 4 };
  void Skip(uint8_t what);  // and tells the object, which sums its components' needs
  uint8_t skip_ = 0;
};

template <class T>
std::string Component::MethodKey(void (T::*m)()) {
  std::string key(typeid(T).name());
  key.push_back('#');
  char bytes[sizeof(m)];
  std::memcpy(bytes, &m, sizeof(m));
  key.append(bytes, sizeof(m));
  return key;
}

template <class T>
void Component::Invoke(void (T::*method)(), float delay) {
  AddInvoke(MethodKey(method), [this, method] { (static_cast<T*>(this)->*method)(); }, delay, -1.0f);
}
template <class T>
void Component::InvokeRepeating(void (T::*method)(), float first, float every) {
  AddInvoke(MethodKey(method), [this, method] { (static_cast<T*>(this)->*method)(); }, first, every);
}
template <class T>
void Component::CancelInvoke(void (T::*method)()) {
  CancelInvokeKey(MethodKey(method));
}
template <class T>
bool Component::IsInvoking(void (T::*method)()) const {
  return IsInvokingKey(MethodKey(method));
}

}  // namespace engine
