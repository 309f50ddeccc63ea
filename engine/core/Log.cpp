/*
 * Sends each log line to the console through spdlog and then to the registered sinks, with all
 * state held in one lazily built object. The on/off switches are atomics read without the lock,
 * while the mutex guards the sink table. LogCapture is a sink that stores lines under its own
 * mutex.
 */
#include "engine/core/Log.h"

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <map>

namespace engine {
namespace {

struct LogState {
  std::mutex mu;
  std::map<int, Log::Sink> sinks;
  int nextId = 1;
  std::atomic<bool> enabled{true};
  std::atomic<bool> console{true};
  std::shared_ptr<spdlog::logger> logger;
};

LogState& State() {
  static LogState* s = [] {
    // Never deleted, so destructors of static objects can still log during shutdown.
    auto* st = new LogState();
    st->logger = spdlog::stderr_color_mt("skarv");
    st->logger->set_pattern("%H:%M:%S.%e %^%l%$ %v");
    st->logger->set_level(spdlog::level::info);
    return st;
  }();
  return *s;
}

}  // namespace

void Log::Write(LogLevel level, std::string_view text) {
  auto& s = State();
  if (!s.enabled.load(std::memory_order_relaxed)) return;
  if (s.console.load(std::memory_order_relaxed)) {
    switch (level) {
      // The text is passed as an argument, so braces in it are not parsed as a format.
      case LogLevel::Info: s.logger->info("{}", text); break;
      case LogLevel::Warning: s.logger->warn("{}", text); break;
      case LogLevel::Error: s.logger->error("{}", text); break;
    }
  }
  std::lock_guard lock(s.mu);
  if (s.sinks.empty()) return;
  LogLine line{level, std::string(text)};
  // Sinks run with s.mu held and must not log, add or remove sinks themselves, since the mutex is
  // not recursive.
  for (auto& [id, sink] : s.sinks) sink(line);
}

void Log::SetEnabled(bool on) { State().enabled = on; }
bool Log::Enabled() { return State().enabled; }
void Log::SetConsole(bool on) { State().console = on; }

int Log::AddSink(Sink sink) {
  auto& s = State();
  std::lock_guard lock(s.mu);
  int id = s.nextId++;
  s.sinks.emplace(id, std::move(sink));
  return id;
}

void Log::RemoveSink(int id) {
  auto& s = State();
  std::lock_guard lock(s.mu);
  s.sinks.erase(id);
}

LogCapture::LogCapture() {
  id_ = Log::AddSink([this](const LogLine& l) {
    std::lock_guard lock(mu_);
    lines_.push_back(l);
  });
}

// RemoveSink waits for a write in progress, so the callback no longer touches lines_ when the
// members are destroyed.
LogCapture::~LogCapture() { Log::RemoveSink(id_); }

std::vector<LogLine> LogCapture::Lines() const {
  std::lock_guard lock(mu_);
  return lines_;
}

bool LogCapture::Contains(std::string_view fragment) const { return Count(fragment) > 0; }

size_t LogCapture::Count(std::string_view fragment) const {
  std::lock_guard lock(mu_);
  size_t n = 0;
  for (auto& l : lines_)
    if (l.text.find(fragment) != std::string::npos) ++n;
  return n;
}

void LogCapture::Clear() {
  std::lock_guard lock(mu_);
  lines_.clear();
}

}  // namespace engine
