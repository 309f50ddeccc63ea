#pragma once
// What the peer benchmarks (net_relay, game_room) share: starting a server process
// on given cores, reading its CPU time, memory and the cores' busy time from /proc,
// and a latency histogram.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline const Clock::time_point kEpoch = Clock::now();
inline double NowUs() { return std::chrono::duration<double, std::micro>(Clock::now() - kEpoch).count(); }

// Latency histogram: buckets 1 % wide from 1 µs up (any latency a run can see fits:
// the last bucket starts above 10^10 µs), so a percentile is read to within 1 %.
struct Histogram {
  static constexpr double kStep = 1.01;
  static constexpr std::size_t kBuckets = 2400;  // 1.01^2400 > 2e10
  std::vector<std::atomic<std::uint64_t>> b = std::vector<std::atomic<std::uint64_t>>(kBuckets);
  static std::size_t Index(double us) {
    if (!(us > 1)) return 0;
    return std::min(static_cast<std::size_t>(std::log(us) / std::log(kStep)) + 1, kBuckets - 1);
  }
  void Add(double us) { b[Index(us)].fetch_add(1, std::memory_order_relaxed); }
  void Reset() {
    for (auto& x : b) x = 0;
  }
  double Percentile(double p) const {
    std::uint64_t total = 0;
    for (const auto& x : b) total += x;
    if (total == 0) return 0;
    const auto want = static_cast<std::uint64_t>(std::ceil(p * static_cast<double>(total)));
    std::uint64_t acc = 0;
    for (std::size_t i = 0; i < kBuckets; ++i) {
      acc += b[i];
      if (acc >= want) return i == 0 ? 1 : std::pow(kStep, static_cast<double>(i) - 0.5);  // the bucket's middle
    }
    return std::pow(kStep, static_cast<double>(kBuckets));
  }
};

struct ServerProc {
  pid_t pid = -1;
  int port = 0;
};

inline ServerProc Spawn(const std::vector<std::string>& argv, const std::vector<int>& cores) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    if (!cores.empty()) {
      cpu_set_t set;
      CPU_ZERO(&set);
      for (int c : cores) CPU_SET(c, &set);
      sched_setaffinity(0, sizeof set, &set);
    }
    dup2(fds[1], 1);
    close(fds[0]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(fds[1]);
  std::string out;
  char buf[256];
  ServerProc p{pid, 0};
  while (true) {
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    const auto at = out.find("listening on port ");
    if (at != std::string::npos && out.find('\n', at) != std::string::npos) {
      p.port = std::atoi(out.c_str() + at + 18);
      break;
    }
  }
  close(fds[0]);
  return p;
}

struct Cpu {
  double user = 0, sys = 0;
  double Total() const { return user + sys; }
  Cpu operator-(const Cpu& o) const { return {user - o.user, sys - o.sys}; }
};

inline Cpu CpuTimes(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string s((std::istreambuf_iterator<char>(f)), {});
  const auto close = s.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream rest(s.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15; ++i) {
    rest >> field;
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  const auto tck = static_cast<double>(sysconf(_SC_CLK_TCK));
  return {static_cast<double>(utime) / tck, static_cast<double>(stime) / tck};
}

// Ticks the kernel spent on one core: all busy time, and the part in softirq (on
// loopback the receiving side of every TCP segment the server sends, the generator's
// sockets included, runs there and is charged to the server).
struct CoreTicks {
  double busy = 0, softirq = 0;
};
inline CoreTicks CoreTime(const std::vector<int>& cores) {
  std::ifstream f("/proc/stat");
  std::string line;
  CoreTicks t;
  const auto tck = static_cast<double>(sysconf(_SC_CLK_TCK));
  while (std::getline(f, line)) {
    for (int core : cores) {
      const std::string want = "cpu" + std::to_string(core) + " ";
      if (line.rfind(want, 0) != 0) continue;
      std::istringstream in(line.substr(want.size()));
      double v[8] = {};
      for (double& x : v) in >> x;
      // user nice system idle iowait irq softirq steal
      t.busy += (v[0] + v[1] + v[2] + v[5] + v[6]) / tck;
      t.softirq += v[6] / tck;
    }
  }
  return t;
}

inline double RssMiB(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(f, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  }
  return 0;
}

// A server whose output goes to `logPath`, told its port on the command line; true
// once it accepts connections on 127.0.0.1:port (false if it exits or 20 s pass).
inline pid_t SpawnLogged(const std::vector<std::string>& argv, const std::vector<int>& cores, const std::string& logPath) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (!cores.empty()) {
      cpu_set_t set;
      CPU_ZERO(&set);
      for (int c : cores) CPU_SET(c, &set);
      sched_setaffinity(0, sizeof set, &set);
    }
    if (FILE* f = std::fopen(logPath.c_str(), "w")) {
      dup2(fileno(f), 1);
      dup2(fileno(f), 2);
    }
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

inline int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

inline bool WaitForPort(pid_t pid, int port) {
  for (int i = 0; i < 200; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return false;
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    if (ok) return true;
    usleep(100000);
  }
  return false;
}

// The processors this process was started on.
inline std::vector<int> InheritedCores() {
  std::vector<int> allowed;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    for (int c = 0; c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &set)) allowed.push_back(c);
  }
  return allowed;
}

inline void PinTo(const std::vector<int>& cores) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int c : cores) CPU_SET(c, &set);
  sched_setaffinity(0, sizeof set, &set);
}

}  // namespace bench
