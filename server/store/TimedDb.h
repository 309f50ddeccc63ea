/*
 * Wraps another store, which it owns, and forwards each call to it. A scoped timer around Exec and
 * Query reports the elapsed seconds when it is destroyed, so statements that throw are measured
 * too.
 */
#pragma once
// A store that times every statement of another into the metrics' histogram.
#include <chrono>
#include <memory>

#include "server/core/Metrics.h"
#include "server/store/Db.h"

namespace server {

class TimedDb final : public Db {
 public:
  explicit TimedDb(std::unique_ptr<Db> inner) : inner_(std::move(inner)) {}
  std::int64_t Exec(std::string_view sql, const DbParams& params = {}) override {
    Timer t;
    return inner_->Exec(sql, params);
  }
  std::vector<DbRow> Query(std::string_view sql, const DbParams& params = {}) override {
    Timer t;
    return inner_->Query(sql, params);
  }
  // Not timed as a whole; statements the body issues through this wrapper are timed one by one.
  void Transaction(const std::function<void()>& body) override { inner_->Transaction(body); }
  std::string Kind() const override { return inner_->Kind(); }

 private:
  struct Timer {
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    ~Timer() {
      Metrics::Global().ObserveStore(
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
  };
  std::unique_ptr<Db> inner_;
};

}  // namespace server
