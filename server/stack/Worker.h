#pragma once
// One thread that owns a logic object: socket handlers post work here, so the
// store's latency never stalls the socket strand, and the logic needs no locks.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace server {

class Worker {
 public:
  Worker(std::function<void()> tick, std::chrono::milliseconds every) : tick_(std::move(tick)), every_(every) {
    thread_ = std::thread([this] { Run(); });
  }
  ~Worker() { Stop(); }

  void Post(std::function<void()> work) {
    {
      std::lock_guard lock(mu_);
      if (stopping_) return;
      queue_.push_back(std::move(work));
    }
    cv_.notify_one();
  }
  // Like Post, but drops the work when `limit` tasks already wait (a flooding peer
  // must not grow the queue without bound). Returns whether it was queued.
  bool TryPost(std::function<void()> work, std::size_t limit) {
    {
      std::lock_guard lock(mu_);
      if (stopping_ || queue_.size() >= limit) return false;
      queue_.push_back(std::move(work));
    }
    cv_.notify_one();
    return true;
  }
  // Runs what is queued, then ends the thread.
  void Stop() {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    cv_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

 private:
  void Run() {
    auto next = std::chrono::steady_clock::now() + every_;
    std::unique_lock lock(mu_);
    for (;;) {
      cv_.wait_until(lock, next, [&] { return stopping_ || !queue_.empty(); });
      // One round runs what was queued when it began; work posted meanwhile waits for
      // the next, so a steady stream of events can never starve the tick (position
      // batches, heart-beats).
      std::deque<std::function<void()>> round;
      round.swap(queue_);
      lock.unlock();
      for (auto& work : round) work();
      round.clear();
      lock.lock();
      if (stopping_ && queue_.empty()) return;
      if (std::chrono::steady_clock::now() >= next) {
        next += every_;
        if (next < std::chrono::steady_clock::now()) next = std::chrono::steady_clock::now() + every_;
        lock.unlock();
        tick_();
        lock.lock();
      }
    }
  }

  std::function<void()> tick_;
  std::chrono::milliseconds every_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace server
