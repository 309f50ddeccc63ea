#pragma once
// Multicast events. Subscribe returns a Subscription that unsubscribes when dropped,
// so a screen that hides or dies leaves no handler behind. Handlers may subscribe or
// unsubscribe while the event fires: removed ones are skipped, added ones wait for
// the next Invoke.
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace engine {

class Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::function<void()> unsub) : unsub_(std::move(unsub)) {}
  Subscription(Subscription&& o) noexcept : unsub_(std::exchange(o.unsub_, {})) {}
  Subscription& operator=(Subscription&& o) noexcept {
    if (this != &o) {
      Reset();
      unsub_ = std::exchange(o.unsub_, {});
    }
    return *this;
  }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription() { Reset(); }
  void Reset() {
    if (auto f = std::exchange(unsub_, {})) f();
  }
  bool active() const { return bool(unsub_); }

 private:
  std::function<void()> unsub_;
};

template <class... Args>
class Event {
 public:
  using Handler = std::function<void(Args...)>;

  Event() : state_(std::make_shared<State>()) {}
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  [[nodiscard]] Subscription Subscribe(Handler h) {
    uint64_t id = ++state_->nextId;
    state_->slots.push_back({id, std::move(h)});
    std::weak_ptr<State> w = state_;
    return Subscription([w, id] {
      if (auto s = w.lock()) s->Remove(id);
    });
  }

  void Invoke(Args... args) {
    if (state_->slots.empty()) return;
    auto s = state_;  // keeps the slots alive if the event owner dies mid-call
    size_t n = s->slots.size();
    ++s->depth;
    for (size_t i = 0; i < n && i < s->slots.size(); ++i) {
      if (s->slots[i].id == 0) continue;
      auto h = s->slots[i].handler;  // copy: the handler may unsubscribe itself
      h(args...);
    }
    if (--s->depth == 0) s->Compact();
  }
  void operator()(Args... args) { Invoke(args...); }

  size_t Count() const {
    size_t n = 0;
    for (auto& sl : state_->slots) n += sl.id != 0;
    return n;
  }
  void Clear() {
    for (auto& sl : state_->slots) sl.id = 0;
    state_->Compact();
  }

 private:
  struct Slot {
    uint64_t id;
    Handler handler;
  };
  struct State {
    std::vector<Slot> slots;
    uint64_t nextId = 0;
    int depth = 0;
    void Remove(uint64_t id) {
      for (auto& sl : slots)
        if (sl.id == id) sl.id = 0;
      Compact();
    }
    void Compact() {
      if (depth > 0) return;
      std::erase_if(slots, [](const Slot& s) { return s.id == 0; });
    }
  };
  std::shared_ptr<State> state_;
};

}  // namespace engine
