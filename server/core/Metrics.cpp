/*
 * Counts events in named, labelled counters and times store statements in a histogram, then prints
 * both as Prometheus text. Get takes the mutex to find or create a counter, while the increments
 * themselves are atomic and need no lock. Text holds the same mutex while it walks the map, and
 * reads the histogram's atomics without it.
 */
#include "server/core/Metrics.h"

#include <fmt/format.h>

namespace server {
namespace {

const char* HelpOf(std::string_view family) {
  if (family == "skarv_events_received_total") return "Socket.IO events received, per service.";
  if (family == "skarv_events_relayed_total") return "Events sent to a room's members (each room emit once), per service.";
  if (family == "skarv_http_responses_total") return "HTTP answers of the HTTP services, by status code.";
  if (family == "skarv_refusals_total") return "Outside input refused, by reason.";
  // A family not listed above still prints, with this generic help text.
  return "Counter.";
}

}  // namespace

Metrics& Metrics::Global() {
  static Metrics m;
  return m;
}

Metrics::Counter& Metrics::Get(std::string_view family, const std::string& labels) {
  std::lock_guard lock(mu_);
  auto f = counters_.find(family);
  if (f == counters_.end()) f = counters_.emplace(std::string(family), std::map<std::string, std::unique_ptr<Counter>>()).first;
  auto& slot = f->second[labels];
  // No entry is ever erased and each counter has its own allocation, which keeps handed-out
  // references valid as the maps grow.
  if (!slot) slot = std::make_unique<Counter>(0);
  return *slot;
}

void Metrics::ObserveStore(double seconds) {
  for (std::size_t i = 0; i < kStoreBuckets.size(); ++i)
    if (seconds <= kStoreBuckets[i]) {
      // Counts in the first bucket that fits, so 0.003 s goes to 0.005. A duration above 1.0 fits
      // none and shows up only in storeCount_, the +Inf line.
      storeBuckets_[i]++;
      break;
    }
  storeCount_++;
  storeMicros_ += std::uint64_t(seconds * 1e6);
}

std::string Metrics::Label(std::string_view key, std::string_view value) {
  std::string out(key);
  out += "=\"";
  for (char c : value) {
    if (c == '\\') out += "\\\\";
    else if (c == '"') out += "\\\"";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  out += '"';
  return out;
}

std::string Metrics::Text(const std::string& gauges) const {
  std::string out = gauges;
  {
    std::lock_guard lock(mu_);
    for (const auto& [family, series] : counters_) {
      out += fmt::format("# HELP {} {}\n# TYPE {} counter\n", family, HelpOf(family), family);
      for (const auto& [labels, value] : series)
        out += labels.empty() ? fmt::format("{} {}\n", family, value->load())
                              : fmt::format("{}{{{}}} {}\n", family, labels, value->load());
    }
  }
  out += "# HELP skarv_store_seconds Duration of store statements.\n# TYPE skarv_store_seconds histogram\n";
  std::uint64_t cumulative = 0;
  for (std::size_t i = 0; i < kStoreBuckets.size(); ++i) {
    // The format wants running totals: stored counts 2, 3, 0 print as 2, 5, 5.
    cumulative += storeBuckets_[i].load();
    out += fmt::format("skarv_store_seconds_bucket{{le=\"{}\"}} {}\n", kStoreBuckets[i], cumulative);
  }
  const std::uint64_t count = storeCount_.load();
  out += fmt::format("skarv_store_seconds_bucket{{le=\"+Inf\"}} {}\n", count);
  out += fmt::format("skarv_store_seconds_sum {}\n", double(storeMicros_.load()) / 1e6);
  out += fmt::format("skarv_store_seconds_count {}\n", count);
  return out;
}

}  // namespace server
