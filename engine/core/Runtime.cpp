/*
 * Drives the game one frame at a time and carries out object destruction. Frame advances the
 * clocks, then runs hooks, fixed steps, the update phase and rendering in a set order, and ends by
 * flushing destroyed objects and pending scene loads. Component callbacks go through
 * ForEachLiveComponent and Guarded, so an exception is logged and the walk goes on. Destroy only
 * marks and queues; FlushDestroyed later hands the queue to DestroyNow, which runs the callbacks
 * and deletes.
 */
#include "engine/core/Runtime.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Dispatcher.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/RuntimeImpl.h"
#include "engine/core/Scene.h"
#include "engine/core/Time.h"

namespace engine {

// Float frame times add up with rounding; a deadline this close counts as reached.
constexpr double kTimeSlack = 1e-6;

namespace detail {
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

// Calls fn on every enabled, awoken component of every active object. Objects and
// components added during the walk wait for the next one. `need` (a callbacksNeeded
// bit, or 0 for all) skips objects none of whose behaviours want that callback.
template <class F>
void ForEachLiveComponent(uint8_t need, F&& fn) {
  const auto& scenes = SceneManager::Scenes();
  for (size_t si = 0; si < scenes.size(); ++si) {
    auto& objs = scenes[si]->objects();
    size_t n = objs.size();
    for (size_t i = 0; i < n && i < objs.size(); ++i) {
      GameObject* g = objs[i].get();
      // The callers below use bit 1 for Update, 2 for FixedUpdate and 4 for LateUpdate. RunStarts
      // passes 0, since a component without those callbacks still needs its Start.
      if ((need && !(g->callbacksNeeded() & need)) || g->IsDestroyPending() || !g->activeInHierarchy()) continue;
      auto& comps = g->components();
      size_t m = comps.size();
      for (size_t j = 1; j < m && j < comps.size(); ++j) {  // 0 is the Transform
        Component* c = comps[j].get();
        if (!c->enabled() || !c->awoken() || c->IsDestroyPending()) continue;
        fn(c);
        // A callback may have deactivated its own object; the remaining components are then
        // skipped.
        if (!g->activeInHierarchy()) break;
      }
    }
  }
}
}  // namespace detail

void Time::Reset() {
  time = deltaTime = unscaledDeltaTime = unscaledTime = fixedTime = realtimeSinceStartup = 0;
  timeSinceLevelLoad = 0;
  fixedDeltaTime = 0.02f;
  timeScale = 1;
  maximumDeltaTime = 1.0f / 3.0f;
  frameCount = 0;
  inFixedTimeStep = false;
  gameTime = fixedGameTime = realTime = levelLoadTime = 0;
}

Runtime& Runtime::Get() {
  static Runtime r;
  return r;
}

Runtime::Impl& Runtime::impl() {
  static Impl i;
  return i;
}

Runtime::Runtime() = default;

// Adds the frame's time to the accumulator and takes whole steps out of it. With 0.01 stored, a
// frame of 0.035 and steps of 0.02, two steps run and about 0.005 stays for the next frame. A
// negative, infinite or NaN frame time adds nothing.
int Runtime::FixedStepsFor(double& accumulator, double scaledDt, double fixedDt, int maxSteps) {
  if (fixedDt <= 0) return 0;
  if (scaledDt > 0 && std::isfinite(scaledDt)) accumulator += scaledDt;
  // A little slack so 0.02 accumulated fifty times still counts fifty steps.
  int steps = int(std::floor((accumulator + fixedDt * 1e-6) / fixedDt));
  if (steps < 0) steps = 0;
  if (steps > maxSteps) {
    steps = maxSteps;
    accumulator = 0;  // too far behind: drop the backlog rather than spiral
    return steps;
  }
  accumulator -= steps * fixedDt;
  // The slack can grant a step slightly early, which leaves a tiny negative remainder.
  if (accumulator < 0) accumulator = 0;
  return steps;
}

double Runtime::FixedAccumulator() { return impl().accumulator; }
void Runtime::SetFixedAccumulator(double seconds) { impl().accumulator = seconds; }

// The kind number selects the pass in RunHooks: 0 pump, 1 physics step, 2 render, 3 late frame.
// The returned id equals the one stored in the entry, because the counter moves on only
// afterwards.
int Runtime::AddPumpHook(Hook h) {
  auto& im = impl();
  im.hooks.push_back(std::make_shared<Impl::HookEntry>(Impl::HookEntry{im.nextHookId, 0, std::move(h), {}}));
  return im.nextHookId++;
}
int Runtime::AddPhysicsHook(StepHook h) {
  auto& im = impl();
  im.hooks.push_back(std::make_shared<Impl::HookEntry>(Impl::HookEntry{im.nextHookId, 1, {}, std::move(h)}));
  return im.nextHookId++;
}
int Runtime::AddRenderHook(Hook h) {
  auto& im = impl();
  im.hooks.push_back(std::make_shared<Impl::HookEntry>(Impl::HookEntry{im.nextHookId, 2, std::move(h), {}}));
  return im.nextHookId++;
}
int Runtime::AddLateFrameHook(Hook h) {
  auto& im = impl();
  im.hooks.push_back(std::make_shared<Impl::HookEntry>(Impl::HookEntry{im.nextHookId, 3, std::move(h), {}}));
  return im.nextHookId++;
}
void Runtime::RemoveHook(int id) {
  std::erase_if(impl().hooks, [id](const std::shared_ptr<Impl::HookEntry>& e) { return e->id == id; });
}

namespace {
void RunHooks(Runtime::Impl& im, int kind, float dt = 0) {
  // Indexing with a fresh size check tolerates hooks that add hooks and so reallocate the vector;
  // an added hook of the same kind runs in this same pass.
  for (size_t i = 0; i < im.hooks.size(); ++i) {
    if (im.hooks[i]->kind != kind) continue;
    std::shared_ptr<Runtime::Impl::HookEntry> h = im.hooks[i];  // no allocation, keeps it alive
    if (kind == 1)
      h->step(dt);
    else
      h->hook();
  }
}

// Nothing can have become due for Start since a walk that saw the same epoch
// from its beginning to its end.
uint64_t startsCleanEpoch = ~uint64_t(0);

// Skips the whole walk while the lifecycle epoch is unchanged since the last clean one.
void RunStarts() {
  uint64_t epoch = detail::lifecycleEpoch;
  if (epoch == startsCleanEpoch) return;
  detail::ForEachLiveComponent(0, [](Component* c) {
    if (!c->started()) {
      // Marked before the call, so a Start that throws is not tried again on the next walk.
      Runtime::MarkStarted(c);
      detail::Guarded(c, "Start", [&] { c->Start(); });
    }
  });
  // If the epoch moved during the walk, a component may have been passed over, so the next call
  // walks again.
  if (detail::lifecycleEpoch == epoch) startsCleanEpoch = epoch;
}
}  // namespace

void Runtime::MarkStarted(Component* c) { c->started_ = true; }

void Runtime::Impl::RunInvokes() {
  size_t n = invokes.size();
  for (size_t i = 0; i < n && i < invokes.size(); ++i) {
    if (invokes[i].cancelled) continue;
    Component* owner = invokes[i].owner.get();
    if (!owner) {
      invokes[i].cancelled = true;
      continue;
    }
    // Calls of an inactive owner stay queued, and one that came due meanwhile runs once the owner
    // is active again.
    if (!owner->gameObject()->activeInHierarchy()) continue;
    if (Time::gameTime + kTimeSlack < invokes[i].due) continue;
    auto fn = invokes[i].fn;  // the call may add invokes (and move the vector); no allocation
    // The entry is updated before the call because the call may move the vector. A negative
    // interval means a single call. A repeat counts from its old due time, not from now: due at
    // 1.0 with interval 0.5 and run at 1.1, it is next due at 1.5. The minimum interval keeps due
    // moving forward.
    if (invokes[i].every < 0)
      invokes[i].cancelled = true;
    else
      invokes[i].due += std::max(invokes[i].every, 1e-6);
    detail::Guarded(owner, "Invoke", *fn);
  }
  std::erase_if(invokes, [](const InvokeEntry& e) { return e.cancelled; });
}

// Starts run first so that new components can take part in this very step; physics hooks come last
// and see what FixedUpdate and the routines changed.
void Runtime::RunFixedStep() {
  auto& im = impl();
  RunStarts();
  detail::ForEachLiveComponent(2, [](Component* c) {
    if (c->started() && !(c->skip_ & Component::kNoFixedUpdate))
      detail::Guarded(c, "FixedUpdate", [&] { c->FixedUpdate(); });
  });
  im.ResumeWhere(WaitKind::FixedStep);
  RunHooks(im, 1, Time::fixedDeltaTime);
}

// LateUpdate comes after the invokes and routines, so it sees their changes from the same frame.
void Runtime::RunUpdatePhase() {
  auto& im = impl();
  RunStarts();
  detail::ForEachLiveComponent(1, [](Component* c) {
    if (c->started() && !(c->skip_ & Component::kNoUpdate)) detail::Guarded(c, "Update", [&] { c->Update(); });
  });
  im.RunInvokes();
  im.ResumeFramePhase();
  detail::ForEachLiveComponent(4, [](Component* c) {
    if (c->started() && !(c->skip_ & Component::kNoLateUpdate))
      detail::Guarded(c, "LateUpdate", [&] { c->LateUpdate(); });
  });
}

void Runtime::Frame(float dt) {
  auto& im = impl();
  // A negative, infinite or NaN dt counts as a frame of zero length.
  double realDt = (std::isfinite(dt) && dt > 0) ? dt : 0.0;
  // Advanced before anything runs, so routines that began a NextFrame wait in the previous frame
  // are ready in this one.
  ++Time::frameCount;
  Time::unscaledDeltaTime = float(realDt);
  Time::realTime += realDt;
  Time::realtimeSinceStartup = float(Time::realTime);
  // Only the real-time clock takes the full dt. With the reset cap of 1/3, a one-second stall
  // moves game time by at most a third of a second at scale 1.
  double frameDt = std::min<double>(realDt, Time::maximumDeltaTime);
  Time::unscaledTime += float(frameDt);
  // A negative time scale acts as 0, so game time cannot run backwards.
  double scale = std::max(0.0f, Time::timeScale);
  double scaled = frameDt * scale;

  // 1. platform events, then completions posted from other threads
  RunHooks(im, 0);
  MainThreadDispatcher::Get().Drain();

  // 2. fixed steps
  double fixedDt = Time::fixedDeltaTime;
  int steps = FixedStepsFor(im.accumulator, scaled, fixedDt, maxFixedStepsPerFrame);
  for (int s = 0; s < steps; ++s) {
    // During fixed steps, time and deltaTime show the fixed clock; the frame update below sets
    // them back to frame values.
    Time::fixedGameTime += fixedDt;
    Time::fixedTime = float(Time::fixedGameTime);
    Time::time = Time::fixedTime;
    Time::deltaTime = float(fixedDt);
    Time::inFixedTimeStep = true;
    RunFixedStep();
    Time::inFixedTimeStep = false;
  }

  // 3. frame update
  Time::gameTime += scaled;
  // The slack in FixedStepsFor can put the fixed clock a hair ahead; this keeps the time seen by
  // Update from falling behind the last fixed step.
  if (Time::gameTime < Time::fixedGameTime) Time::gameTime = Time::fixedGameTime;
  Time::time = float(Time::gameTime);
  Time::deltaTime = float(scaled);
  Time::timeSinceLevelLoad = float(Time::gameTime - Time::levelLoadTime);
  RunUpdatePhase();
  RunHooks(im, 3);

  // 4. render
  RunHooks(im, 2);

  // 5. end of frame
  im.ResumeWhere(WaitKind::EndOfFrame);
  FlushDestroyed();
  SceneManager::ProcessPendingLoads();
}

// ---- destruction ----

namespace {
// Lists a parent before its children, so callbacks in DestroyNow run from the root down.
void CollectHierarchy(GameObject* g, std::vector<GameObject*>& out) {
  out.push_back(g);
  for (Transform* c : g->transform()->children()) CollectHierarchy(c->gameObject(), out);
}
}  // namespace

// For a GameObject the passes run over the whole hierarchy in turn: mark all, disable all,
// OnDestroy on all, then unlink and delete. No object of the hierarchy is deleted by this function
// until every callback has run, so handlers can still reach their relatives.
void Runtime::DestroyNow(Object* obj) {
  if (auto* g = dynamic_cast<GameObject*>(obj)) {
    std::vector<GameObject*> all;
    CollectHierarchy(g, all);
    for (GameObject* x : all) x->destroyPending_ = true;
    // Read once before the callbacks, so the whole hierarchy is judged by the root's state at the
    // start.
    bool active = g->activeInHierarchy();
    for (GameObject* x : all) {
      for (auto& c : x->components_) {
        Component* cp = c.get();
        cp->destroyPending_ = true;
        cp->StopAllRoutines();
        cp->CancelInvoke();
        if (active && cp->enableCalled_) {
          // Cleared before the call, so a nested destruction from inside the handler does not call
          // OnDisable twice.
          cp->enableCalled_ = false;
          detail::Guarded(cp, "OnDisable", [&] { cp->OnDisable(); });
        }
      }
    }
    for (GameObject* x : all)
      for (auto& c : x->components_) {
        Component* cp = c.get();
        if (cp->awoken_ && !cp->destroyedCalled_) {
          cp->destroyedCalled_ = true;
          detail::Guarded(cp, "OnDestroy", [&] { cp->OnDestroy(); });
        }
      }
    // Only the root can have a parent that lives on; links within the hierarchy are simply cleared
    // below.
    g->transform()->DetachFromParent();
    // Children lists point at objects that die together; drop them before deletion.
    for (GameObject* x : all) {
      x->transform_->parent_ = nullptr;
      x->transform_->children_.clear();
    }
    ++detail::hierarchyEpoch;
    for (GameObject* x : all) Scene::Remove(x);  // deletes
  } else if (auto* c = dynamic_cast<Component*>(obj)) {
    if (dynamic_cast<Transform*>(c)) {
      Log::Warning("Destroying a Transform is not allowed; destroy its GameObject");
      // Destroy has already marked the Transform as pending; the mark is taken back because it
      // stays alive, and walks skip pending components.
      c->destroyPending_ = false;
      return;
    }
    GameObject* owner = c->gameObject();
    c->destroyPending_ = true;
    c->StopAllRoutines();
    c->CancelInvoke();
    if (c->enableCalled_) {
      c->enableCalled_ = false;
      detail::Guarded(c, "OnDisable", [&] { c->OnDisable(); });
    }
    if (c->awoken_ && !c->destroyedCalled_) {
      c->destroyedCalled_ = true;
      detail::Guarded(c, "OnDestroy", [&] { c->OnDestroy(); });
    }
    // Erasing the owning pointer deletes the component, so c must not be used after this.
    std::erase_if(owner->components_, [c](const std::unique_ptr<Component>& p) { return p.get() == c; });
  }
}

// First moves delayed requests whose game time has come into the queue, then empties it. Delays
// count in game time, so they stand still at time scale 0.
void Runtime::FlushDestroyed() {
  auto& im = impl();
  if (!im.delayedDestroy.empty()) {
    for (auto& d : im.delayedDestroy)
      if (Time::gameTime >= d.due) {
        if (Object* o = Object::Resolve(d.target)) {
          o->destroyPending_ = true;
          im.destroyQueue.push_back(d.target);
        }
        // An empty handle tells the erase below that the entry is spent, also when its target had
        // already died.
        d.target = {};
      }
    std::erase_if(im.delayedDestroy, [](const DelayedDestroy& d) { return d.target.index == 0; });
  }
  // OnDestroy handlers may destroy more; keep going until the queue is empty.
  while (!im.destroyQueue.empty()) {
    // The batch is moved out because handlers may push to the queue during the loop.
    auto q = std::move(im.destroyQueue);
    im.destroyQueue.clear();
    // Handles are resolved one by one: a child deleted with its parent earlier in the batch, or an
    // object queued twice, reads null here and is skipped.
    for (auto h : q)
      if (Object* o = Object::Resolve(h)) DestroyNow(o);
  }
}

// Scenes go first, so work queued during their teardown is dropped by the clearing that follows.
// Hooks stay installed.
void Runtime::Reset() {
  auto& im = impl();
  SceneManager::ResetAll();
  for (auto& st : im.routines) st->stopped = true;
  im.CompactRoutines();
  im.invokes.clear();
  im.destroyQueue.clear();
  im.delayedDestroy.clear();
  im.accumulator = 0;
  Time::Reset();
}

// Without a delay, the object and its descendants are marked at once and deleted at the end of the
// frame. With a delay, only a handle is stored and the object stays fully live until then; if it
// dies sooner, the request lapses.
void Destroy(Object* obj, float delay) {
  if (!obj) return;
  auto& im = Runtime::Get().impl();
  if (delay > 0) {
    im.delayedDestroy.push_back({obj->Handle(), Time::gameTime + delay});
    return;
  }
  if (obj->IsDestroyPending()) return;
  Runtime::MarkPending(obj);
  im.destroyQueue.push_back(obj->Handle());
}

// Skips the queue: except for a Transform, which is refused, the object is gone when this returns.
void DestroyImmediate(Object* obj) {
  if (obj) Runtime::Get().DestroyNow(obj);
}

// Marks descendants too, so walks skip them for the rest of the frame. Only the root is queued,
// since DestroyNow gathers the children itself.
void Runtime::MarkPending(Object* o) {
  o->destroyPending_ = true;
  if (auto* g = dynamic_cast<GameObject*>(o)) {
    for (Transform* t : g->transform()->children()) MarkPending(t->gameObject());
  }
}

}  // namespace engine
