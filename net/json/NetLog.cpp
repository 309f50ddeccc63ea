/*
 * Routes log lines to a replaceable sink or to stderr, holds back floods with a token bucket, and
 * runs posted work so that its exceptions end up in the log. The sink is shared state behind one
 * mutex but is called outside that lock, just as the limiter writes outside its own.
 */
#include "net/json/NetLog.h"

#include <algorithm>
#include <chrono>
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
      // Copying the pointer under the lock keeps the sink alive through the call even if
      // SetLogSink swaps it meanwhile, and lets the sink call back into this log without deadlock.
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

LogLimiter::LogLimiter(int burst, std::int64_t everyMs, Clock clock)
    : burst_(std::max(1, burst)), everyMs_(std::max<std::int64_t>(1, everyMs)), clock_(std::move(clock)),
      tokens_(burst_) {}

bool LogLimiter::Log(LogLevel level, std::string_view component, std::string_view message) noexcept {
  std::uint64_t held = 0;
  {
    std::lock_guard lock(mu_);
    const std::int64_t now = clock_ ? clock_()
                                    : std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count();
    // Refills one token per everyMs_, up to burst_: with 3000 ms, a gap of 1500 ms adds half a
    // token. The first call has no earlier time to measure from.
    if (started_ && now > last_) tokens_ = std::min<double>(burst_, tokens_ + double(now - last_) / double(everyMs_));
    started_ = true;
    // Holds the highest time seen, so a clock that steps back does not get the same span credited
    // twice.
    last_ = std::max(last_, now);
    if (tokens_ < 1) {
      ++held_;
      return false;
    }
    tokens_ -= 1;
    held = held_;
    held_ = 0;
  }
  if (held == 0) {
    net::Log(level, component, message);
  } else {
    try {
      net::Log(level, component,
               std::string(message) + " (" + std::to_string(held) + " similar lines not logged before this one)");
    } catch (...) {
    }
  }
  return true;
}

std::string LogSafe(std::string_view text, std::size_t maxBytes) {
  std::string out(text.substr(0, maxBytes));
  for (char& c : out) {
    // Where char is signed, UTF-8 bytes from 0x80 up are negative and would otherwise pass for
    // control characters.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) c = '?';
  }
  if (text.size() > maxBytes) out += "...";
  return out;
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
