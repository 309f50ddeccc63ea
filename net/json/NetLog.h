#pragma once
// What every net library shares with its host: the executor completions are posted
// through, and the log hook. net/ knows nothing of the engine; the game points both
// at its main-thread dispatcher and its log.
#include <functional>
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

// Runs work through the executor, or inline when there is none; never throws.
void Post(const Executor& executor, std::function<void()> work) noexcept;

}  // namespace net
