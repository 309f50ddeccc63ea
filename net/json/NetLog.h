#pragma once
// What every net library shares with its host: the executor completions are posted
// through, and the log hook. net/ knows nothing of the engine; the game points both
// at its main-thread dispatcher and its log.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace net {

// Runs (or queues) a piece of work. The game passes its main-thread dispatcher;
// tests pass a queue they drain. An empty executor runs work inline.
using Executor = std::function<void(std::function<void()>)>;

enum class LogLevel { Debug, Info, Warning, Error };

// (level, component, message). Called from network threads; the sink must be
// thread-safe. The default sink writes one line to stderr (Debug lines are dropped).
using LogSink = std::function<void(LogLevel, std::string_view, std::string_view)>;

// Replaces the sink; an empty function restores the default.
void SetLogSink(LogSink sink);
void Log(LogLevel level, std::string_view component, std::string_view message) noexcept;

// For lines a peer can cause at will (refused requests and connections): up to
// `burst` lines at once, then one line per `every` on average; what is held back is
// counted and the next line that goes out says how many. A flood therefore writes
// at most burst + (elapsed / every) lines. Thread-safe.
class LogLimiter {
 public:
  using Clock = std::function<std::int64_t()>;  // milliseconds; empty = steady clock
  explicit LogLimiter(int burst = 20, std::int64_t everyMs = 3000, Clock clock = {});
  // True when the line was written.
  bool Log(LogLevel level, std::string_view component, std::string_view message) noexcept;

 private:
  std::mutex mu_;
  const int burst_;
  const std::int64_t everyMs_;
  Clock clock_;
  double tokens_;
  std::int64_t last_ = 0;
  bool started_ = false;
  std::uint64_t held_ = 0;
};

// Outside text (a path, an address) made safe for one log line: at most maxBytes,
// control characters shown as '?'.
std::string LogSafe(std::string_view text, std::size_t maxBytes = 120);

// Runs work through the executor, or inline when there is none; never throws.
void Post(const Executor& executor, std::function<void()> work) noexcept;

}  // namespace net
