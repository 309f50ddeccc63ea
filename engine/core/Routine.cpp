/*
 * Runs coroutines as cooperative tasks of the frame loop. Start puts a routine in the list and
 * runs it to its first wait; ResumeWhere and ResumeFramePhase then look at the wait of its
 * innermost frame and resume it when due. A nested routine becomes current through ChildAwaiter
 * and hands control back through FinalAwaiter. Stopping only flags an entry; CompactRoutines
 * destroys the frame and drops the entry, unless it is running.
 */
#include "engine/core/Routine.h"

#include "engine/core/Log.h"
#include "engine/core/RuntimeImpl.h"
#include "engine/core/Time.h"

namespace engine {

namespace detail {
double RoutineGameTime() { return Time::gameTime; }
double RoutineRealTime() { return Time::realTime; }
int64_t RoutineFrame() { return Time::frameCount; }
}  // namespace detail

std::coroutine_handle<> Routine::promise_type::FinalAwaiter::await_suspend(
    std::coroutine_handle<promise_type> h) noexcept {
  auto& p = h.promise();
  p.finished = true;
  if (p.parent) {
    // A nested routine ended: its parent goes on at once.
    auto parent = p.parent;
    parent.promise().child = {};
    parent.promise().wait = WaitKind::None;
    if (p.state) p.state->current = parent;
    return parent;
  }
  // A top-level routine has no parent to continue, so control falls back to Resume, which then
  // sees that top is done.
  return std::noop_coroutine();
}

// The error ends here and the coroutine finishes normally, so a parent awaiting a failed child
// goes on as if the child had completed.
void Routine::promise_type::unhandled_exception() {
  try {
    throw;
  } catch (const std::exception& e) {
    Log::Errorf("Routine stopped by an error: {}", e.what());
  } catch (...) {
    Log::Error("Routine stopped by an error");
  }
}

// Links child and parent both ways and makes the child current, so the scheduler checks the
// child's waits while the parent stays parked on WaitKind::Child, which neither resume walk acts
// on.
std::coroutine_handle<> Routine::ChildAwaiter::await_suspend(Handle parent) noexcept {
  auto& pp = parent.promise();
  auto& cp = child.promise();
  pp.child = child;
  pp.wait = WaitKind::Child;
  cp.parent = parent;
  cp.state = pp.state;
  if (pp.state) pp.state->current = child;
  return child;  // start the child now
}

RoutineId Runtime::Impl::Start(Component* owner, Routine r) {
  auto h = r.release();
  // An empty routine starts nothing and yields id 0.
  if (!h) return 0;
  auto st = std::make_unique<RoutineState>();
  st->id = nextRoutineId++;
  st->owner = Ref<Component>(owner);
  st->ownerRaw = owner;
  st->top = h;
  st->current = h;
  h.promise().state = st.get();
  RoutineState* raw = st.get();
  routines.push_back(std::move(st));
  RoutineId id = raw->id;
  Resume(*raw);
  return id;
}

void Runtime::Impl::Resume(RoutineState& st) {
  // While running is set, a stop made from inside the body only flags the entry; destroying the
  // frame under its own code would be undefined behaviour.
  st.running = true;
  auto cur = st.current;
  cur.promise().wait = WaitKind::None;
  cur.resume();
  st.running = false;
  if (st.top.done()) st.stopped = true;
}

void Runtime::Impl::DestroyState(RoutineState& st) {
  if (st.top) {
    st.top.destroy();  // destroys nested child frames with it
    st.top = {};
    st.current = {};
  }
}

void Runtime::Impl::StopRoutine(RoutineId id) {
  for (auto& st : routines)
    if (st->id == id) st->stopped = true;
  CompactRoutines();
}

void Runtime::Impl::StopRoutinesOf(const Component* owner) {
  bool any = false;
  for (auto& st : routines)
    if (st->ownerRaw == owner && !st->stopped) st->stopped = any = true;
  if (any) CompactRoutines();
}

void Runtime::Impl::CompactRoutines() {
  // A routine that is running right now is destroyed once it suspends.
  for (auto& st : routines)
    if (st->stopped && !st->running) DestroyState(*st);
  std::erase_if(routines, [](const std::unique_ptr<RoutineState>& s) { return s->stopped && !s->running; });
}

void Runtime::Impl::ResumeWhere(WaitKind kind) {
  // Routines started during the walk lie beyond n and wait for the next one.
  size_t n = routines.size();
  for (size_t i = 0; i < n && i < routines.size(); ++i) {
    RoutineState* st = routines[i].get();
    if (st->stopped) continue;
    if (!st->owner) {
      st->stopped = true;
      continue;
    }
    if (st->current.promise().wait != kind) continue;
    Resume(*st);
  }
  CompactRoutines();
}

void Runtime::Impl::ResumeFramePhase() {
  size_t n = routines.size();
  for (size_t i = 0; i < n && i < routines.size(); ++i) {
    RoutineState* st = routines[i].get();
    if (st->stopped) continue;
    if (!st->owner) {
      st->stopped = true;
      continue;
    }
    auto& p = st->current.promise();
    bool ready = false;
    switch (p.wait) {
      case WaitKind::NextFrame: ready = Time::frameCount > p.frame; break;
      // The slack absorbs rounding: a deadline of 1.0 is met at 0.9999995.
      case WaitKind::Seconds: ready = Time::gameTime + 1e-6 >= p.until; break;
      case WaitKind::Realtime: ready = Time::realTime + 1e-6 >= p.until; break;
      case WaitKind::Until:
        // A wait begun in frame 7 is first checked in frame 8, and an empty condition counts as
        // true.
        if (Time::frameCount > p.frame) {
          try {
            ready = !p.condition || p.condition();
          } catch (...) {
            Log::Error("Routine condition threw; routine stopped");
            st->stopped = true;
          }
        }
        break;
      default: break;
    }
    if (ready && !st->stopped) Resume(*st);
  }
  CompactRoutines();
}

}  // namespace engine
