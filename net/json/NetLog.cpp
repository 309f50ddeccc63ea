#include "net/json/NetLog.h"

#include <cstdio>
#include <memory>
#include <mutex>

namespace net {

namespace {
std::mutex g_mu;
std::shared_ptr<const LogSink> g_sink;

const char* LevelName(LogLevel l) {
  switch (l) {
    case LogLevel::Debug: return "debug";
    case LogLevel::Info: return "info";
    case LogLevel::Warning: return "warning";
    case LogLevel::Error: return "error";
  }
  return "?";
}
}  // namespace

void SetLogSink(LogSink sink) {
  std::lock_guard lock(g_mu);
  g_sink = sink ? std::make_shared<const LogSink>(std::move(sink)) : nullptr;
}

void Log(LogLevel level, std::string_view component, std::string_view message) noexcept {
  try {
    std::shared_ptr<const LogSink> sink;
    {
      std::lock_guard lock(g_mu);
      sink = g_sink;
    }
    if (sink) {
      (*sink)(level, component, message);
      return;
    }
    if (level == LogLevel::Debug) return;
    std::fprintf(stderr, "[%s] %.*s: %.*s\n", LevelName(level), static_cast<int>(component.size()),
                 component.data(), static_cast<int>(message.size()), message.data());
  } catch (...) {
  }
}

void Post(const Executor& executor, std::function<void()> work) noexcept {
  // A handler that throws is logged here, on whichever thread runs it.
  auto guarded = [w = std::move(work)]() {
    try {
      w();
    } catch (const std::exception& e) {
      Log(LogLevel::Error, "net", std::string("handler threw: ") + e.what());
    } catch (...) {
      Log(LogLevel::Error, "net", "handler threw");
    }
  };
  try {
    if (executor)
      executor(std::move(guarded));
    else
      guarded();
  } catch (...) {
    Log(LogLevel::Error, "net", "executor refused work");
  }
}

}  // namespace net
