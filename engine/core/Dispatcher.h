#pragma once
// Work posted from any thread, run on the main thread when the frame drains it
// (step 1 of Runtime::Frame). The only lock the game's side ever takes.
#include <functional>
#include <mutex>
#include <vector>

namespace engine {

class MainThreadDispatcher {
 public:
  static MainThreadDispatcher& Get();

  void Post(std::function<void()> work);
  // Runs everything posted before this call; work posted while draining waits
  // for the next drain. Returns how many items ran.
  size_t Drain();
  size_t Pending() const;

 private:
  mutable std::mutex mu_;
  std::vector<std::function<void()>> queue_;
  std::vector<std::function<void()>> running_;
};

}  // namespace engine
