#pragma once
// Wall clock of the services, injectable so tests can step days and timeouts.
#include <atomic>
#include <chrono>
#include <cstdint>

namespace server {

class Clock {
 public:
  virtual ~Clock() = default;
  // Unix time in milliseconds (UTC).
  virtual std::int64_t NowMs() const = 0;
  std::int64_t NowSec() const { return NowMs() / 1000; }
};

class SystemClock final : public Clock {
 public:
  std::int64_t NowMs() const override {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  }
};

class FakeClock final : public Clock {
 public:
  explicit FakeClock(std::int64_t startMs = 1'767'225'600'000) : ms_(startMs) {}  // 2026-01-01 00:00 UTC
  std::int64_t NowMs() const override { return ms_.load(); }
  void SetMs(std::int64_t ms) { ms_.store(ms); }
  void AdvanceMs(std::int64_t ms) { ms_.fetch_add(ms); }

 private:
  std::atomic<std::int64_t> ms_;
};

}  // namespace server
