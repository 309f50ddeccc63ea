#pragma once
// One thread that owns a logic object: socket handlers post work here, so the
// store's latency never stalls the socket strand, and the logic needs no locks.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace server {

class Worker {
 public:
  // gather: a round of work starts at most this often, so work that arrives in a
  // steady stream (positions) is run in batches instead of waking the thread for
  // each task; 0 runs each task as soon as it arrives.
  Worker(std::function<void()> tick, std::chrono::milliseconds every,
         std::chrono::milliseconds gather = std::chrono::milliseconds(0))
      : tick_(std::move(tick)), every_(every), gather_(gather) {
    thread_ = std::thread([this] { Run(); });
  }
  ~Worker() { Stop(); }

  void Post(std::function<void()> work) {
    bool wake;
    {
      std::lock_guard lock(mu_);
      if (stopping_) return;
      queue_.push_back(std::move(work));
      wake = idle_;
    }
    if (wake) cv_.notify_one();
  }
  // Like Post, but drops the work when `limit` tasks already wait (a flooding peer
  // must not grow the queue without bound). Returns whether it was queued.
  bool TryPost(std::function<void()> work, std::size_t limit) {
    bool wake;
    {
      std::lock_guard lock(mu_);
      if (stopping_ || queue_.size() >= limit) return false;
      queue_.push_back(std::move(work));
      wake = idle_;
    }
    if (wake) cv_.notify_one();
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
    auto lastRound = std::chrono::steady_clock::now() - gather_;
    for (;;) {
      idle_ = true;
      cv_.wait_until(lock, next, [&] { return stopping_ || !queue_.empty(); });
      idle_ = false;
      if (gather_.count() > 0 && !stopping_ && !queue_.empty()) {
        // Posts meanwhile do not wake the thread: they join this round.
        const auto until = std::min(lastRound + gather_, next);
        if (until > std::chrono::steady_clock::now()) {
          lock.unlock();
          std::this_thread::sleep_until(until);
          lock.lock();
        }
      }
      lastRound = std::chrono::steady_clock::now();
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
  std::chrono::milliseconds gather_;
  std::mutex mu_;
  bool idle_ = false;  // waiting for work: a post must wake it
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace server
