/*
 * Hands closures from the posting threads to the draining one by swapping two vectors, so the lock
 * covers the swap and not the work itself.
 */
#include "engine/core/Dispatcher.h"

namespace engine {

MainThreadDispatcher& MainThreadDispatcher::Get() {
  static MainThreadDispatcher d;
  return d;
}

void MainThreadDispatcher::Post(std::function<void()> work) {
  std::lock_guard lock(mu_);
  queue_.push_back(std::move(work));
}

size_t MainThreadDispatcher::Drain() {
  {
    std::lock_guard lock(mu_);
    running_.swap(queue_);
  }
  size_t n = running_.size();
  // The lock is already released here, so an item may call Post without deadlocking.
  for (auto& w : running_) w();
  running_.clear();
  return n;
}

size_t MainThreadDispatcher::Pending() const {
  std::lock_guard lock(mu_);
  return queue_.size();
}

}  // namespace engine
