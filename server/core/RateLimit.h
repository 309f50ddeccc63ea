#pragma once
// Token bucket per connection and event kind: `burst` events at once, refilled at
// `perSecond`. Driven by the caller's clock so tests step it.
#include <algorithm>
#include <cstdint>

namespace server {

class TokenBucket {
 public:
  TokenBucket(double burst = 1, double perSecond = 1) : burst_(burst), rate_(perSecond), tokens_(burst) {}
  bool Take(std::int64_t nowMs) {
    if (last_ != 0) tokens_ = std::min(burst_, tokens_ + double(nowMs - last_) * rate_ / 1000.0);
    last_ = nowMs;
    if (tokens_ < 1.0) return false;
    tokens_ -= 1.0;
    return true;
  }

 private:
  double burst_, rate_, tokens_;
  std::int64_t last_ = 0;
};

}  // namespace server
