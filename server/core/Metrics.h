#pragma once
// The services' counters for operators, written in the Prometheus text format by
// the metrics listener (stack/Ops). Counters are process-wide (like a default
// registry); the live gauges (connections, rooms) are read from the stack when
// scraped. Label values come from fixed sets in the code (service names, status
// codes, refusal reasons), so the number of series stays small.
#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace server {

class Metrics {
 public:
  using Counter = std::atomic<std::uint64_t>;

  static Metrics& Global();

  // The counter of `family` with `labels` (formatted by Label, comma-separated);
  // the reference stays valid, so hot paths look it up once.
  Counter& Get(std::string_view family, const std::string& labels = {});
  // One refusal of outside input, by a short fixed reason.
  void Refusal(std::string_view reason) { Get("skarv_refusals_total", Label("reason", reason))++; }
  void HttpAnswer(int status) { Get("skarv_http_responses_total", Label("code", std::to_string(status)))++; }
  // One store statement's duration.
  void ObserveStore(double seconds);

  // key="value" with the value escaped as the format asks.
  static std::string Label(std::string_view key, std::string_view value);
  // Every counter and the store histogram, after `gauges` (lines already formatted).
  std::string Text(const std::string& gauges) const;

  static constexpr std::array<double, 11> kStoreBuckets = {0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025,
                                                           0.05,   0.1,   0.25,   0.5,   1.0};

 private:
  mutable std::mutex mu_;
  std::map<std::string, std::map<std::string, std::unique_ptr<Counter>>, std::less<>> counters_;
  std::array<Counter, kStoreBuckets.size()> storeBuckets_{};
  Counter storeCount_{0}, storeMicros_{0};
};

}  // namespace server
