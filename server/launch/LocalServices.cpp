/*
 * Starts skarv-server as a child process and learns from its log output when it is ready. Start
 * spawns the binary with stdout and stderr on one pipe and gives the read end to a reader thread,
 * which forwards each line to the engine log and records the ports it finds. Start meanwhile
 * sleeps on the condition variable until three ports are known, the output ends or the time runs
 * out. Stop has to end the child before it joins the reader, because the reader returns only when
 * the pipe is closed.
 */
#include "server/launch/LocalServices.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <regex>
#include <thread>
#include <vector>

#include "engine/core/Log.h"

extern char** environ;

namespace server {
namespace fs = std::filesystem;

// The reader thread writes the ports, ended and lastLine under mu and then signals cv. The pid
// belongs to Start and Stop, and -1 means there is no child to signal or reap.
struct LocalServices::Impl {
  LaunchOptions o;
  pid_t pid = -1;
  std::thread reader;
  std::mutex mu;
  std::condition_variable cv;
  int game = 0, friends = 0, http = 0;
  bool ended = false;
  std::string lastLine;
};

LocalServices::LocalServices(LaunchOptions options) : impl_(std::make_unique<Impl>()) { impl_->o = std::move(options); }

LocalServices::~LocalServices() { Stop(); }

std::string LocalServices::FindBinary(const std::string& configured) {
  std::error_code ec;
  // A configured path is final: if it is not a regular file the result is empty, with no fallback
  // to the other places.
  if (!configured.empty()) return fs::is_regular_file(configured, ec) ? configured : std::string();
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    // For an executable /opt/skarv/bin/game this tries /opt/skarv/bin/skarv-server, then
    // /opt/skarv/server/skarv-server.
    for (const fs::path& p : {exe.parent_path() / "skarv-server", exe.parent_path().parent_path() / "server" / "skarv-server"})
      if (fs::is_regular_file(p, ec)) return p.string();
  }
  if (const char* path = std::getenv("PATH")) {
    std::string all = path;
    std::size_t start = 0;
    while (start <= all.size()) {
      // The min turns "no more colons" into the end of the string. "/bin:/usr/bin" (13 characters)
      // gives 0-4, then 5-13, and start becomes 14, which ends the loop. Empty entries are skipped
      // by the end > start test.
      const std::size_t end = std::min(all.find(':', start), all.size());
      const fs::path p = fs::path(all.substr(start, end - start)) / "skarv-server";
      if (end > start && fs::is_regular_file(p, ec)) return p.string();
      start = end + 1;
    }
  }
  return {};
}

bool LocalServices::Start(std::string* error, std::chrono::milliseconds timeout) {
  // Usable at any stage: before the spawn Stop finds no pid and no reader and does nothing,
  // afterwards it ends the child and joins the thread.
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    Stop();
    return false;
  };
  if (Running()) return true;
  const std::string bin = FindBinary(impl_->o.binary);
  if (bin.empty()) return fail("skarv-server not found");

  std::vector<std::string> args = {bin,
                                   "--bind", impl_->o.bind,
                                   "--game-port", std::to_string(impl_->o.gamePort),
                                   "--friends-port", std::to_string(impl_->o.friendsPort),
                                   "--http-port", std::to_string(impl_->o.httpPort)};
  if (!impl_->o.dataDir.empty()) args.insert(args.end(), {"--data", impl_->o.dataDir});
  std::vector<char*> argv;
  // These pointers go into the strings of args, so args must be complete by now and stay unchanged
  // until the spawn.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int fds[2];
  // Close-on-exec keeps both pipe ends out of the child; the copies made by dup2 below do not
  // carry the flag, so its stdout and stderr stay open.
  if (pipe2(fds, O_CLOEXEC) != 0) return fail("cannot create a pipe");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  const int rc = posix_spawn(&impl_->pid, bin.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // The parent's write end has to go, or the reader would never see end of file after the child
  // exits.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    // The pid is unspecified after a failed spawn; -1 keeps Stop from signalling some unrelated
    // process.
    impl_->pid = -1;
    return fail("cannot start " + bin);
  }
  {
    std::lock_guard lock(impl_->mu);
    // Ports left from an earlier run would satisfy the wait below at once, so they are cleared
    // before the reader starts.
    impl_->game = impl_->friends = impl_->http = 0;
    impl_->ended = false;
  }
  // The child's log goes to ours; its start lines tell the bound ports.
  impl_->reader = std::thread([impl = impl_.get(), fd = fds[0]] {
    FILE* f = fdopen(fd, "r");
    const std::regex game("game and menu server on [^:]+:([0-9]+)"), friends("friends server on [^:]+:([0-9]+)"),
        http("HTTP services on [^:]+:([0-9]+)"), prefix("^[0-9:.]+ (info|warning|error) ");
    char buf[2048];
    while (f && fgets(buf, sizeof buf, f)) {
      std::string line(buf);
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
      std::smatch m;
      // The child's own time stamp and level are dropped; its level is kept.
      if (std::regex_search(line, m, prefix)) {
        // "12:30:01.250 error disk full" is logged as an error reading "[skarv-server] disk full".
        const std::string level = m[1], text = "[skarv-server] " + line.substr(std::size_t(m.length(0)));
        if (level == "error") engine::Log::Error(text);
        else if (level == "warning") engine::Log::Warning(text);
        else engine::Log::Info(text);
      } else {
        engine::Log::Info("[skarv-server] " + line);
      }
      std::lock_guard lock(impl->mu);
      impl->lastLine = line;
      if (std::regex_search(line, m, game)) impl->game = std::stoi(m[1]);
      if (std::regex_search(line, m, friends)) impl->friends = std::stoi(m[1]);
      if (std::regex_search(line, m, http)) impl->http = std::stoi(m[1]);
      impl->cv.notify_all();
    }
    if (f) fclose(f);
    std::lock_guard lock(impl->mu);
    // Wakes Start as soon as the output ends, so a child that dies early is reported without
    // waiting for the whole time-out.
    impl->ended = true;
    impl->cv.notify_all();
  });
  std::unique_lock lock(impl_->mu);
  const bool up = impl_->cv.wait_for(lock, timeout, [&] {
    return impl_->ended || (impl_->game && impl_->friends && impl_->http);
  });
  if (!up || impl_->ended || !(impl_->game && impl_->friends && impl_->http)) {
    const std::string last = impl_->lastLine;
    // The lock must be released first: fail calls Stop, which joins the reader, and the reader
    // needs mu to finish.
    lock.unlock();
    return fail(up ? "skarv-server ended: " + last : "skarv-server did not start in time");
  }
  return true;
}

void LocalServices::Stop() {
  if (!impl_) return;
  if (impl_->pid > 0) {
    kill(impl_->pid, SIGTERM);
    int status = 0;
    bool gone = false;
    // 100 rounds of 50 ms make the 5 s of grace. With WNOHANG, waitpid returns 0 while the child
    // still runs, and the pid once it has been reaped.
    for (int i = 0; i < 100 && !gone; ++i) {
      gone = waitpid(impl_->pid, &status, WNOHANG) == impl_->pid;
      if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!gone) {
      kill(impl_->pid, SIGKILL);
      waitpid(impl_->pid, &status, 0);
    }
    impl_->pid = -1;
  }
  // With the child gone its pipe ends are closed, so fgets returns null and the join can complete.
  if (impl_->reader.joinable()) impl_->reader.join();
}

bool LocalServices::Running() const { return impl_->pid > 0; }
std::uint16_t LocalServices::GamePort() const { return std::uint16_t(impl_->game); }
std::uint16_t LocalServices::FriendsPort() const { return std::uint16_t(impl_->friends); }
std::uint16_t LocalServices::HttpPort() const { return std::uint16_t(impl_->http); }

}  // namespace server
