#pragma once
// Routines: C++20 coroutines owned by a component and resumed by the frame loop.
//
//   Routine Blink() {
//     co_await Seconds{0.5f};          // game time (stands still at time scale 0)
//     co_await SecondsRealtime{1};     // real time
//     co_await NextFrame{};            // after the next Update pass
//     co_await EndOfFrame{};           // after rendering
//     co_await FixedStep{};            // after the next FixedUpdate pass
//     co_await Until{[&] { return ready; }};
//     auto r = co_await Await(httpRequest);  // anything with IsDone() and Result()
//     co_await Other();                // a nested routine, run to its end
//   }
//
// Stopping, deactivating or destroying the owner destroys the coroutine frame.
#include <concepts>
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

namespace engine {

enum class WaitKind : uint8_t { None, NextFrame, Seconds, Realtime, EndOfFrame, FixedStep, Until, Child };

struct RoutineState;  // per started routine (shared by nested frames)

class Routine {
 public:
  struct promise_type {
    WaitKind wait = WaitKind::None;
    double until = 0;
    int64_t frame = 0;  // frame count when a NextFrame wait began
    std::function<bool()> condition;
    std::coroutine_handle<promise_type> parent;  // nested: resumed when this ends
    std::coroutine_handle<promise_type> child;   // nested: the routine being awaited
    RoutineState* state = nullptr;
    bool finished = false;

    Routine get_return_object() { return Routine(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    struct FinalAwaiter {
      bool await_ready() noexcept { return false; }
      std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) noexcept;
      void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception();
  };
  using Handle = std::coroutine_handle<promise_type>;

  Routine() = default;
  explicit Routine(Handle h) : h_(h) {}
  Routine(Routine&& o) noexcept : h_(std::exchange(o.h_, {})) {}
  Routine& operator=(Routine&& o) noexcept {
    if (this != &o) {
      if (h_) h_.destroy();
      h_ = std::exchange(o.h_, {});
    }
    return *this;
  }
  ~Routine() {
    if (h_) h_.destroy();
  }
  Handle release() { return std::exchange(h_, {}); }
  bool valid() const { return bool(h_); }

  // Awaiting a routine runs it as a child until it ends.
  struct ChildAwaiter {
    Handle child;
    bool await_ready() const noexcept { return !child || child.done(); }
    std::coroutine_handle<> await_suspend(Handle parent) noexcept;
    void await_resume() const noexcept {}
  };
  ChildAwaiter operator co_await() & noexcept { return {h_}; }
  ChildAwaiter operator co_await() && noexcept { return {h_}; }

 private:
  Handle h_;
};

namespace detail {
double RoutineGameTime();
double RoutineRealTime();
int64_t RoutineFrame();

struct WaitAwaiter {
  WaitKind kind;
  double until = 0;
  std::function<bool()> cond;
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) noexcept {
    auto& p = h.promise();
    p.wait = kind;
    p.until = until;
    p.frame = RoutineFrame();
    p.condition = std::move(cond);
  }
  void await_resume() const noexcept {}
};
}  // namespace detail

struct Seconds {
  float seconds;
  detail::WaitAwaiter operator co_await() const {
    return {WaitKind::Seconds, detail::RoutineGameTime() + seconds, {}};
  }
};
struct SecondsRealtime {
  float seconds;
  detail::WaitAwaiter operator co_await() const {
    return {WaitKind::Realtime, detail::RoutineRealTime() + seconds, {}};
  }
};
struct NextFrame {
  detail::WaitAwaiter operator co_await() const { return {WaitKind::NextFrame, 0, {}}; }
};
struct EndOfFrame {
  detail::WaitAwaiter operator co_await() const { return {WaitKind::EndOfFrame, 0, {}}; }
};
struct FixedStep {
  detail::WaitAwaiter operator co_await() const { return {WaitKind::FixedStep, 0, {}}; }
};
struct Until {
  std::function<bool()> condition;
  detail::WaitAwaiter operator co_await() const {
    // Checked once per frame; an already-true condition still waits for the next walk.
    return {WaitKind::Until, 0, condition};
  }
};

// Anything that can tell when it is done and hand over its result.
template <class P>
concept AsyncResult = requires(P p) {
  { p.IsDone() } -> std::convertible_to<bool>;
  p.Result();
};

template <class P>
  requires AsyncResult<P>
struct AwaitAsync {
  P pending;
  bool await_ready() const { return pending.IsDone(); }
  void await_suspend(Routine::Handle h) {
    auto& p = h.promise();
    p.wait = WaitKind::Until;
    p.frame = detail::RoutineFrame();
    P copy = pending;
    p.condition = [copy]() mutable { return copy.IsDone(); };
  }
  decltype(auto) await_resume() { return pending.Result(); }
};

// For shared_ptr-held pending results (e.g. an HTTP request handle).
template <class T>
struct PtrAsync {
  std::shared_ptr<T> p;
  bool IsDone() const { return p && p->IsDone(); }
  decltype(auto) Result() const { return p->Result(); }
};

template <class P>
  requires AsyncResult<P>
AwaitAsync<P> Await(P pending) {
  return {std::move(pending)};
}
template <class T>
  requires AsyncResult<T&>
AwaitAsync<PtrAsync<T>> Await(std::shared_ptr<T> pending) {
  return {PtrAsync<T>{std::move(pending)}};
}

using RoutineId = uint64_t;

}  // namespace engine
