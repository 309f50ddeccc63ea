/*
 * Ties a behaviour to its GameObject: it answers questions through that object, pairs the enable
 * and disable callbacks, and hands delayed calls and routines to the shared Runtime. Entries there
 * point back to this component, so the destructor has to withdraw them.
 */
#include "engine/core/Component.h"

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/RuntimeImpl.h"
#include "engine/core/Time.h"

namespace engine {

Component::~Component() {
  Runtime::Get().impl().StopRoutinesOf(this);
  CancelInvoke();
}

Transform* Component::transform() const { return gameObject_->transform(); }
const std::string& Component::name() const { return gameObject_->name; }
const std::string& Component::tag() const { return gameObject_->tag; }
bool Component::CompareTag(std::string_view t) const { return gameObject_->tag == t; }

void Component::Skip(uint8_t what) {
  if (skip_ & what) return;
  // Bits are only ever added, so an override that calls the base Update marks itself as not
  // needing updates.
  skip_ |= what;
  gameObject_->RefreshCallbacksNeeded();
}

bool Component::isActiveAndEnabled() const {
  return enabled_ && gameObject_->activeInHierarchy() && !destroyPending_;
}

void Component::SetEnabled(bool on) {
  if (enabled_ == on) return;
  enabled_ = on;
  ++detail::lifecycleEpoch;
  if (!awoken_ || !gameObject_->activeInHierarchy()) return;
  if (on && !enableCalled_ && !destroyPending_) {
    // The flag is set before the callback, so a SetEnabled(false) made inside OnEnable still gets
    // its matching OnDisable.
    enableCalled_ = true;
    OnEnable();
  } else if (!on && enableCalled_) {
    enableCalled_ = false;
    OnDisable();
  }
}

void Component::AddInvoke(std::string key, std::function<void()> fn, float delay, float every) {
  auto& inv = Runtime::Get().impl().invokes;
  InvokeEntry e;
  e.owner = Ref<Component>(this);
  e.ownerRaw = this;
  e.key = std::move(key);
  e.fn = std::make_shared<std::function<void()>>(std::move(fn));
  // At gameTime 10 a delay of 2.5 is due at 12.5. Invoke passes -1 as every, InvokeRepeating its
  // interval.
  e.due = Time::gameTime + std::max(0.0f, delay);
  e.every = every;
  inv.push_back(std::move(e));
}

void Component::CancelInvokeKey(const std::string& key) {
  // Entries are flagged, not erased, so iterators into the list stay valid; each match of the key
  // is cancelled.
  for (auto& e : Runtime::Get().impl().invokes)
    if (e.ownerRaw == this && e.key == key) e.cancelled = true;
}

void Component::CancelInvoke() {
  for (auto& e : Runtime::Get().impl().invokes)
    if (e.ownerRaw == this) e.cancelled = true;
}

bool Component::IsInvokingKey(const std::string& key) const {
  for (auto& e : Runtime::Get().impl().invokes)
    if (e.ownerRaw == this && !e.cancelled && e.key == key) return true;
  return false;
}

bool Component::IsInvoking() const {
  for (auto& e : Runtime::Get().impl().invokes)
    if (e.ownerRaw == this && !e.cancelled) return true;
  return false;
}

RoutineId Component::StartRoutine(Routine r) {
  // Only the object's activity counts here, not enabled(); a refused routine is dropped and 0
  // returned.
  if (!gameObject_->activeInHierarchy()) {
    Log::Warningf("Routine couldn't be started because the game object '{}' is inactive", name());
    return 0;
  }
  return Runtime::Get().impl().Start(this, std::move(r));
}

void Component::StopRoutine(RoutineId id) { Runtime::Get().impl().StopRoutine(id); }
void Component::StopAllRoutines() { Runtime::Get().impl().StopRoutinesOf(this); }

}  // namespace engine
