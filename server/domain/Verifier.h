#pragma once
// Checks of uploaded runs, off the request and socket threads: a bounded queue and a
// few worker threads, each running one checker process (skarv-verify) at a time. The
// process reads the stored demo, plays its input stream on the run's map and prints
// its verdict; it gets a CPU-time allowance (RLIMIT_CPU: over it, the run is
// rejected) and a wall-clock deadline (past it, the run stays unmarked), so a
// hostile stream costs one bounded process and never a worker or the board.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace server {

struct VerifyJob {
  std::string file;                // the stored demo's name
  std::filesystem::path demoPath;  // where it is
  std::string map;                 // the run's map (from its token, not from the demo)
  double time = 0;                 // the posted time
};

struct VerifyResult {
  std::string verify;   // "verified", "rejected" or "none"
  std::string message;  // for the player
  double time = 0;      // the simulated finish
};

class Verifier {
 public:
  struct Options {
    std::string command;  // the checker program; empty: checks are off
    std::string content;  // its content folder (empty: its own default)
    int threads = 2;
    std::size_t maxQueued = 256;
    double cpuSeconds = 2;    // per run, the checker's own limit; the kernel's is one second more
    double wallSeconds = 20;  // per run, then the process is killed
    double maxSeconds = 1800; // longest run checked
    float jumpEasy = 1, analogBunny = 1.5f;  // the multipliers the services hand out
  };
  using Done = std::function<void(const VerifyJob&, const VerifyResult&)>;

  Verifier(Options o, Done done);
  ~Verifier();  // ends running checks and drops queued ones
  Verifier(const Verifier&) = delete;
  Verifier& operator=(const Verifier&) = delete;

  bool Enabled() const { return !o_.command.empty(); }
  // Queues a check; false when checks are off or the queue is full (the run then
  // stays unmarked).
  bool Enqueue(VerifyJob job);
  std::size_t Queued();

  // One check in the calling thread (the workers' step); `track` hears the checker's
  // process id when it starts (true) and before it is reaped (false).
  static VerifyResult Run(const Options& o, const VerifyJob& job, const std::function<void(int, bool)>& track = {});
  // The checker next to this program, else the one of this build; empty when none.
  static std::string DefaultCommand();

 private:
  void Work();
  Options o_;
  Done done_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<VerifyJob> queue_;
  std::vector<int> running_;  // checker processes, ended at once when the services stop
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace server
