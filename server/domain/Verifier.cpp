/*
 * Hands each stored demo to a separate checker process and turns the way it ends, plus the first
 * line it prints, into a verdict. Enqueue puts a job on the queue, a worker in Work takes it, Run
 * spawns, reads and reaps the process, and the result goes to the done callback with the lock
 * released. The queue, the running process ids and the stopping flag share one mutex, which the
 * destructor uses to end everything before it joins the workers.
 */
#include "server/domain/Verifier.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "engine/core/Log.h"
#include "server/core/Json.h"
#include "server/core/Metrics.h"

#ifndef SKARV_VERIFY_BIN
#define SKARV_VERIFY_BIN ""
#endif

extern char** environ;

namespace server {

namespace {

constexpr std::size_t kMaxAnswerBytes = 64 * 1024;

bool Runnable(const std::string& path) { return !path.empty() && ::access(path.c_str(), X_OK) == 0; }

}  // namespace

std::string Verifier::DefaultCommand() {
  // A variable that is set decides alone: if it names something that cannot be run, the answer is
  // empty and the two later candidates are not tried.
  if (const char* env = std::getenv("SKARV_VERIFIER"); env && *env) return Runnable(env) ? env : "";
  std::error_code ec;
  // The error_code form does not throw on a failed link read; the lookup then goes on to the path
  // set at build time.
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const std::string beside = (self.parent_path() / "skarv-verify").string();
    if (Runnable(beside)) return beside;
  }
  return Runnable(SKARV_VERIFY_BIN) ? SKARV_VERIFY_BIN : "";
}

Verifier::Verifier(Options o, Done done) : o_(std::move(o)), done_(std::move(done)) {
  if (!Enabled()) return;
  // Zero or negative thread counts still give one worker, as otherwise accepted jobs would wait
  // forever.
  for (int k = 0; k < std::max(1, o_.threads); ++k) threads_.emplace_back([this] { Work(); });
}

Verifier::~Verifier() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    queue_.clear();
    // These processes are not reaped yet, because Run reports the end before its waitpid, so an id
    // here cannot have passed to another process. The lock must be released before the joins,
    // since workers take it on their way out.
    for (int pid : running_) ::kill(pid, SIGKILL);
  }
  cv_.notify_all();
  for (auto& t : threads_) t.join();
}

bool Verifier::Enqueue(VerifyJob job) {
  if (!Enabled()) return false;
  {
    std::lock_guard lock(mu_);
    // The limit counts waiting jobs only; a job leaves the queue when its worker starts on it.
    if (stopping_ || queue_.size() >= o_.maxQueued) {
      Metrics::Global().Refusal("verify-queue-full");
      return false;
    }
    queue_.push_back(std::move(job));
  }
  cv_.notify_one();
  return true;
}

std::size_t Verifier::Queued() {
  std::lock_guard lock(mu_);
  return queue_.size();
}

void Verifier::Work() {
  for (;;) {
    VerifyJob job;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    // Runs without the lock, so other workers and Enqueue go on during a check; only the tracking
    // callback takes it, briefly.
    const VerifyResult r = Run(o_, job, [this](int pid, bool running) {
      std::lock_guard lock(mu_);
      if (!running) {
        std::erase(running_, pid);
        return;
      }
      // The destructor may have walked running_ between the spawn and this call and missed the
      // process, so it is ended here.
      if (stopping_) ::kill(pid, SIGKILL);
      running_.push_back(pid);
    });
    {
      std::lock_guard lock(mu_);
      // A process killed by the destructor comes back from Run as rejected, as if over its CPU
      // allowance. Dropping the result keeps that false verdict from being stored.
      if (stopping_) return;
    }
    // An exception that left the thread function would end the whole program; caught here, it
    // costs one verdict and the worker goes on.
    try {
      if (done_) done_(job, r);
    } catch (const std::exception& e) {
      engine::Log::Errorf("run check of {}: storing the verdict failed: {}", job.file, e.what());
    }
  }
}

VerifyResult Verifier::Run(const Options& o, const VerifyJob& job, const std::function<void(int, bool)>& track) {
  auto verdict = [](const char* v, std::string m) { return VerifyResult{v, std::move(m), 0}; };
  const int in = ::open(job.demoPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return verdict("none", "the stored demo cannot be read");
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    ::close(in);
    return verdict("none", "the check could not start");
  }
  // Seventeen significant digits let the checker read back exactly the same double.
  std::vector<std::string> args = {o.command,
                                   "--map", job.map,
                                   "--time", fmt::format("{:.17g}", job.time),
                                   "--cpu-seconds", fmt::format("{}", o.cpuSeconds),
                                   "--max-seconds", fmt::format("{}", o.maxSeconds),
                                   "--jump-easy", fmt::format("{}", o.jumpEasy),
                                   "--analog-bunny", fmt::format("{}", o.analogBunny)};
  if (!o.content.empty()) args.insert(args.end(), {"--content", o.content});
  // argv points into the strings of args, so args must not change from here until the spawn.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Spawned without copying this process (posix_spawn shares the memory until exec),
  // with the demo on stdin, the answer on a pipe, nothing else of ours open, and
  // default signal handling.
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  // The actions run in this order in the child: both descriptors must be copied to 0 and 1 before
  // everything from 3 up is closed.
  posix_spawn_file_actions_adddup2(&files, in, 0);
  posix_spawn_file_actions_adddup2(&files, pipeFds[1], 1);
  posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&files, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  // Ignored signals and the blocked mask would otherwise pass through exec to the checker.
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD, SIGXCPU}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, argv[0], &files, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attr);
  ::close(in);
  ::close(pipeFds[1]);
  // posix_spawn returns the error number itself; on failure there is no child to reap.
  if (spawned != 0) {
    ::close(pipeFds[0]);
    return verdict("none", "the check could not start");
  }
  // The allowance: SIGXCPU after the checker's own limit and a second, SIGKILL a
  // second later. A check is background work: the rooms' threads come first.
  const rlim_t cpu = rlim_t(std::ceil(std::max(0.0, o.cpuSeconds))) + 1;
  // With cpuSeconds 2 the soft limit is 3 s and the hard one 4 s; 2.5 rounds up to 3 and gives 4
  // and 5.
  const rlimit cpuLimit{cpu, cpu + 1};
  ::prlimit(pid, RLIMIT_CPU, &cpuLimit, nullptr);
  ::setpriority(PRIO_PROCESS, id_t(pid), 10);
  if (track) track(int(pid), true);

  std::string text;
  bool late = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(o.wallSeconds);
  char buf[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      late = true;
      break;
    }
    pollfd p{pipeFds[0], POLLIN, 0};
    // Waits in slices of at most a second; a timeout returns to the top, where the deadline is
    // tested again.
    const int n = ::poll(&p, 1, int(std::min<long long>(left.count(), 1000)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) continue;
    const ssize_t got = ::read(pipeFds[0], buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    // Zero bytes means that no write end is open any more, which is why this process closed its
    // own copy after the spawn.
    if (got <= 0) break;
    // Past the cap, output is still read but dropped, so the checker does not block on a full
    // pipe. The text can overshoot by less than one buffer: 65535 bytes held plus 4096 read.
    if (text.size() < kMaxAnswerBytes) text.append(buf, std::size_t(got));
  }
  if (late) ::kill(pid, SIGKILL);
  if (track) track(int(pid), false);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ::close(pipeFds[0]);

  Metrics::Global().Get("skarv_run_checks_total")++;
  // Wall time is the machine's business, CPU time the stream's: a check the machine
  // was too busy to finish leaves the run unmarked.
  if (late) {
    engine::Log::Warningf("run check of {}: not done after {} s, stopped", job.file, o.wallSeconds);
    return verdict("none", fmt::format("the check did not finish within {} s", o.wallSeconds));
  }
  // The late case has to be handled before this, because the deadline's own SIGKILL would look
  // like the CPU limit here.
  if (WIFSIGNALED(status)) {
    const int sig = WTERMSIG(status);
    if (sig == SIGXCPU || sig == SIGKILL)
      return verdict("rejected", fmt::format("the input stream takes more than {} s of CPU to play", o.cpuSeconds));
    engine::Log::Warningf("run check of {}: the checker ended on signal {}", job.file, sig);
    return verdict("rejected", "the input stream could not be played");
  }
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // Only the first line counts; without a newline, find gives npos and the whole text is parsed.
  const Json answer = ParseBounded(text.substr(0, text.find('\n')), JsonLimits{4, 16});
  const auto verify = ReadStr(answer, "verify", 16);
  const auto message = ReadStr(answer, "message", 1024);
  // A verdict needs exit code 0, both strings and one of the three known words. Anything else
  // leaves the run unmarked instead of rejecting it.
  if (code != 0 || !verify || !message || (*verify != "verified" && *verify != "rejected" && *verify != "none")) {
    engine::Log::Warningf("run check of {}: the checker gave no verdict (exit {})", job.file, code);
    return verdict("none", "the check could not run");
  }
  VerifyResult r{*verify, *message, ReadNum(answer, "time").value_or(0)};
  return r;
}

}  // namespace server
