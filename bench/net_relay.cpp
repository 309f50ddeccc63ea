// Relay load generator on our Socket.IO client library: rooms × clients on loopback,
// each client emitting a ~150-byte position event at a fixed rate, the server
// relaying it to the rest of the room. Measures, for our server and for the official
// Node server running the same relay (each pinned to one core, the generator kept
// off that core; "ours@N" runs ours on N threads pinned to N cores):
//   - server CPU seconds per 1 million delivered messages at the nominal rate
//     (user and system time apart),
//   - p50/p99 delivery latency at the nominal rate: the sender stamps the event with
//     the steady clock just before handing it to the client library, the receiver
//     reads the clock when the event is delivered to its handler,
//   - delivered messages per second at saturation on the server's cores (offered rate
//     doubled until delivery falls behind) and the CPU it took: messages per CPU
//     second when both servers are busy,
//   - server memory per connection (resident set growth / connections),
//   - the share of the server core's busy time spent in softirq at the nominal rate:
//     on loopback that is mostly the clients' side of TCP (segment receipt, waking
//     the reader), work a remote client would do on its own machine.
// With --repeat the servers take turns, so machine noise hits both alike.
//
// Cores: only the processors the program was started on are used (taskset works).
// --server-cores LIST names the servers' cores (ours@N takes the first N of them);
// without it the servers take the highest of the inherited cores (--core N: the
// highest at or below N). The generator runs on the inherited cores that are left.
// Each phase's events carry the phase's number: what a server still delivers from an
// earlier phase's backlog is not counted, and the next phase starts only once that
// backlog has drained (or 10 s passed).
//
//   net_relay [--server both|ours|node|ours-decode|ours@N|<comma list>] [--rooms 100]
//             [--per-room 16] [--hz 10] [--seconds 10] [--server-cores 14 | --core N]
//             [--client-threads 12] [--no-saturation] [--repeat 1]
//             [--ours-bin path/to/net_relay_server] [--server-args "--write-delay 0"]
//             [--ref-bin path/to/another/net_relay_server]   ("ref" in --server: another build)
// Every saturation search also offers four times the nominal rate ("x4/sat": what
// it delivered then against the best delivered rate).
// "ours-decode" is our server with the relay going through the JSON handler
// (decoded and re-encoded) instead of the pass-through path.
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_proc.h"
#include "net/socketio/Client.h"

using namespace net::socketio;
using namespace bench;

namespace {

struct Options {
  std::string server = "both";
  int rooms = 100;
  int perRoom = 16;
  double hz = 10;
  double seconds = 10;
  int core = -1;
  std::vector<int> serverCores;  // explicit, from --server-cores
  int clientThreads = 12;
  int repeat = 1;
  bool saturation = true;
  std::string oursBin = SKARV_RELAY_SERVER;
  std::string refBin;      // another build of ours, "ref" in --server
  std::string serverArgs;  // passed on to ours (space-separated), e.g. "--write-delay 0"
};

struct Result {
  std::string name;
  int cores = 1;  // server cores (and threads, for ours)
  bool ok = false;
  double nominalDeliveredPerSec = 0, expectedPerSec = 0;
  double cpuPerMillion = 0, userPerMillion = 0, cpuUse = 0, softirqShare = 0;
  double p50 = 0, p99 = 0;
  double saturationPerSec = 0, saturationCpuUse = 0;
  bool keptUp() const { return nominalDeliveredPerSec >= 0.97 * expectedPerSec; }
  double PerCpuSecond() const { return saturationCpuUse > 0 ? saturationPerSec / saturationCpuUse : 0; }
  double memPerConnKiB = 0;
  double x4PerSec = 0;  // delivered with four times the nominal rate offered
};

Result Run(const std::string& name, const std::vector<std::string>& cmd, const Options& opt,
           const std::vector<int>& cores) {
  Result r;
  r.name = name;
  r.cores = static_cast<int>(cores.size());
  ServerProc srv = Spawn(cmd, cores);
  if (srv.port == 0) {
    std::fprintf(stderr, "%s: server did not start\n", name.c_str());
    return r;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const double rss0 = RssMiB(srv.pid);
  const int n = opt.rooms * opt.perRoom;

  std::vector<std::shared_ptr<NetworkThread>> threads;
  for (int i = 0; i < opt.clientThreads; ++i) threads.push_back(MakeNetworkThread());
  std::atomic<std::uint64_t> delivered{0};  // events of the phase being measured
  std::atomic<std::uint64_t> arrived{0};    // every event, whichever phase sent it
  std::atomic<int> phaseNow{0};
  std::atomic<int> connected{0};
  Histogram hist;
  std::atomic<bool> recordLatency{false};
  std::vector<std::unique_ptr<Client>> clients;
  const std::string url = "http://127.0.0.1:" + std::to_string(srv.port);
  for (int i = 0; i < n; ++i) {
    ClientOptions co;
    co.thread = threads[static_cast<std::size_t>(i % opt.clientThreads)];
    co.reconnection = false;
    auto c = std::make_unique<Client>(url, co);
    Client* raw = c.get();
    const std::string room = "room" + std::to_string(i / opt.perRoom);
    c->OnConnect([raw, room, &connected] {
      raw->Emit("join", room);
      ++connected;
    });
    c->On("pos", [&](const Event& e) {
      arrived.fetch_add(1, std::memory_order_relaxed);
      const auto& t = e.Arg(0);
      if (!t.is_object() || !t.contains("ph") || !t["ph"].is_number_integer() ||
          t["ph"].get<int>() != phaseNow.load(std::memory_order_relaxed))
        return;  // an earlier phase's backlog
      delivered.fetch_add(1, std::memory_order_relaxed);
      if (recordLatency.load(std::memory_order_relaxed) && t.contains("t") && t["t"].is_number())
        hist.Add(NowUs() - t["t"].get<double>());
    });
    clients.push_back(std::move(c));
  }
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  auto allOnWebSocket = [&] {
    for (auto& c : clients) {
      if (!c->IsOpen() || c->Transport() != "websocket") return false;
    }
    return true;
  };
  while (Clock::now() < deadline && !(connected.load() >= n && allOnWebSocket())) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  int onWs = 0;
  for (auto& c : clients) onWs += c->Transport() == "websocket" ? 1 : 0;
  std::printf("%s: %d of %d clients connected, %d on WebSocket\n", name.c_str(), connected.load(), n, onWs);
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  const double rss1 = RssMiB(srv.pid);
  r.memPerConnKiB = (rss1 - rss0) * 1024.0 / n;

  // Position senders: each client at its own phase within the period.
  std::string pad(60, 'p');
  double lastSoftirqShare = 0;
  auto runPhase = [&](double hz, double secs) {
    const int ph = ++phaseNow;
    std::atomic<bool> stop{false};
    const int senders = 4;
    std::vector<std::thread> ts;
    for (int s = 0; s < senders; ++s) {
      ts.emplace_back([&, s] {
        const double period = 1e6 / hz;
        std::vector<double> next;
        std::vector<int> mine;
        for (int i = s; i < n; i += senders) {
          mine.push_back(i);
          // Golden-ratio phases: spread evenly over the period with neighbours (the
          // same room) far apart, so a room's events do not arrive in a clump that
          // would let the server coalesce more than real clients allow.
          const double phase = std::fmod(static_cast<double>(i) * 0.6180339887498949, 1.0);
          next.push_back(NowUs() + period * phase);
        }
        while (!stop.load(std::memory_order_relaxed)) {
          const double now = NowUs();
          for (std::size_t k = 0; k < mine.size(); ++k) {
            if (now < next[k]) continue;
            next[k] += period;
            if (next[k] < now) next[k] = now + period;  // behind: do not burst
            Value pos = {{"id", mine[k]}, {"ph", ph},   {"t", NowUs()}, {"x", 123.456}, {"y", 7.25},
                         {"z", -98.5},   {"ry", 270.5}, {"a", 3},       {"pad", pad}};
            clients[static_cast<std::size_t>(mine[k])]->EmitVolatile("pos", std::move(pos));
          }
          std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
      });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // warm-up
    hist.Reset();
    const std::uint64_t d0 = delivered.load();
    const Cpu c0 = CpuTimes(srv.pid);
    const CoreTicks k0 = CoreTime(cores);
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(secs));
    const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
    const Cpu cpu = CpuTimes(srv.pid) - c0;
    const CoreTicks k1 = CoreTime(cores);
    lastSoftirqShare = k1.busy > k0.busy ? (k1.softirq - k0.softirq) / (k1.busy - k0.busy) : 0;
    const double got = static_cast<double>(delivered.load() - d0);
    stop = true;
    for (auto& t : ts) t.join();
    // Let the backlog drain before the next phase: nothing arrived for 300 ms.
    const auto drainUntil = Clock::now() + std::chrono::seconds(10);
    for (std::uint64_t last = ~std::uint64_t(0); Clock::now() < drainUntil;) {
      const std::uint64_t now = arrived.load();
      if (now == last) break;
      last = now;
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    return std::array<double, 4>{got / elapsed, cpu.Total(), cpu.Total() / elapsed, cpu.user};
  };

  r.expectedPerSec = n * opt.hz * (opt.perRoom - 1);
  recordLatency = true;
  auto nominal = runPhase(opt.hz, opt.seconds);
  recordLatency = false;
  r.nominalDeliveredPerSec = nominal[0];
  r.cpuUse = nominal[2];
  r.cpuPerMillion = nominal[1] / (nominal[0] * opt.seconds) * 1e6;
  r.userPerMillion = nominal[3] / (nominal[0] * opt.seconds) * 1e6;
  r.softirqShare = lastSoftirqShare;
  r.p50 = hist.Percentile(0.50) / 1000.0;
  r.p99 = hist.Percentile(0.99) / 1000.0;
  std::printf("%s: nominal %.0f/s delivered of %.0f expected, server CPU %.2f cores (user %.2f), p50 %.2f ms, p99 %.2f ms%s\n",
              name.c_str(), nominal[0], r.expectedPerSec, nominal[2], nominal[3] / opt.seconds, r.p50, r.p99,
              r.keptUp() ? "" : "  [did not keep up: CPU and latency are for an overloaded server]");
  std::fflush(stdout);

  if (!r.keptUp()) {
    r.saturationPerSec = nominal[0];
    r.saturationCpuUse = nominal[2];
  }
  if (opt.saturation && r.keptUp()) {
    bool behind = false;
    for (double mult = 2; mult <= 64; mult *= 2) {
      const double hz = opt.hz * mult;
      auto ph = runPhase(hz, 4);
      const double expected = n * hz * (opt.perRoom - 1);
      std::printf("%s: x%.0f rate: %.0f/s delivered of %.0f offered, server CPU %.2f cores (user %.2f)\n", name.c_str(),
                  mult, ph[0], expected, ph[2], ph[3] / 4);
      std::fflush(stdout);
      if (ph[0] > r.saturationPerSec) {
        r.saturationPerSec = ph[0];
        r.saturationCpuUse = ph[2];
      }
      if (mult == 4) r.x4PerSec = ph[0];
      if (ph[0] < 0.9 * expected) {
        // One step between the last rate it carried and this one; the x4 rate is
        // always offered (what overload does to the throughput).
        if (mult > 2 && !behind) {
          const double mid = opt.hz * mult * 0.75;
          auto mp = runPhase(mid, 4);
          std::printf("%s: x%.1f rate: %.0f/s delivered of %.0f offered, server CPU %.2f cores (user %.2f)\n",
                      name.c_str(), mult * 0.75, mp[0], n * mid * (opt.perRoom - 1), mp[2], mp[3] / 4);
          std::fflush(stdout);
          if (mp[0] > r.saturationPerSec) {
            r.saturationPerSec = mp[0];
            r.saturationCpuUse = mp[2];
          }
        }
        behind = true;
        if (mult >= 4) break;
      }
    }
  }
  r.ok = true;
  clients.clear();
  kill(srv.pid, SIGTERM);
  waitpid(srv.pid, nullptr, 0);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&](const char* what) -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "net_relay: %s needs a value\n", what);
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--server") opt.server = next("--server");
    else if (a == "--rooms") opt.rooms = std::atoi(next("--rooms").c_str());
    else if (a == "--per-room") opt.perRoom = std::atoi(next("--per-room").c_str());
    else if (a == "--hz") opt.hz = std::atof(next("--hz").c_str());
    else if (a == "--seconds") opt.seconds = std::atof(next("--seconds").c_str());
    else if (a == "--core") opt.core = std::atoi(next("--core").c_str());
    else if (a == "--server-cores") {
      std::stringstream ss(next("--server-cores"));
      std::string item;
      while (std::getline(ss, item, ',')) opt.serverCores.push_back(std::atoi(item.c_str()));
    }
    else if (a == "--client-threads") opt.clientThreads = std::atoi(next("--client-threads").c_str());
    else if (a == "--repeat") opt.repeat = std::atoi(next("--repeat").c_str());
    else if (a == "--no-saturation") opt.saturation = false;
    else if (a == "--ours-bin") opt.oursBin = next("--ours-bin");
    else if (a == "--ref-bin") opt.refBin = next("--ref-bin");
    else if (a == "--server-args") opt.serverArgs = next("--server-args");
    else {
      std::fprintf(stderr, "net_relay: unknown argument %s\n", a.c_str());
      return 2;
    }
  }
  if (opt.rooms < 1 || opt.perRoom < 2 || opt.hz <= 0 || opt.seconds <= 0 || opt.clientThreads < 1 || opt.repeat < 1) {
    std::fprintf(stderr, "net_relay: bad sizes\n");
    return 2;
  }
  // The processors this run may use: the ones it was started on.
  std::vector<int> allowed;
  {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
      for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &set)) allowed.push_back(c);
    }
    if (allowed.empty())
      for (int c = 0; c < static_cast<int>(std::thread::hardware_concurrency()); ++c) allowed.push_back(c);
  }
  const int cores = static_cast<int>(allowed.size());
  net::SetLogSink([](net::LogLevel level, std::string_view c, std::string_view m) {
    if (level >= net::LogLevel::Warning) std::fprintf(stderr, "[%.*s] %.*s\n", int(c.size()), c.data(), int(m.size()), m.data());
  });

  // Servers to run: ours, ours-decode or node, ours with "@N" on N threads and N cores.
  struct Kind {
    std::string name, base;
    int cores = 1;
  };
  std::vector<Kind> which;
  int maxCores = 1;
  {
    std::string list = opt.server == "both" ? "ours,node" : opt.server;
    std::stringstream ss(list);
    std::string item;
    while (std::getline(ss, item, ',')) {
      Kind k{item, item, 1};
      if (const auto at = item.find('@'); at != std::string::npos) {
        k.base = item.substr(0, at);
        k.cores = std::atoi(item.c_str() + at + 1);
        if (k.base == "node" || k.cores < 1 || k.cores >= std::max(2, cores)) {
          std::fprintf(stderr, "net_relay: %s: ours@N or ours-decode@N with 1 <= N < %d\n", item.c_str(), cores);
          return 2;
        }
      }
      if (k.base != "ours" && k.base != "node" && k.base != "ours-decode" && k.base != "ref") {
        std::fprintf(stderr, "net_relay: unknown server %s (ours, ours-decode, ref, node, ours@N)\n", item.c_str());
        return 2;
      }
      maxCores = std::max(maxCores, k.cores);
      which.push_back(k);
    }
  }
  // The servers' cores: named, or the highest inherited ones (at or below --core).
  std::vector<int> serverCores = opt.serverCores;
  if (serverCores.empty()) {
    for (auto it = allowed.rbegin(); it != allowed.rend() && int(serverCores.size()) < maxCores; ++it)
      if (opt.core < 0 || *it <= opt.core) serverCores.push_back(*it);
  }
  for (int c : serverCores) {
    if (std::find(allowed.begin(), allowed.end(), c) == allowed.end()) {
      std::fprintf(stderr, "net_relay: server core %d is not one this run was started on\n", c);
      return 2;
    }
  }
  if (int(serverCores.size()) < maxCores) {
    std::fprintf(stderr, "net_relay: %d server cores needed, %zu available\n", maxCores, serverCores.size());
    return 2;
  }
  // The generator stays off the servers' cores, on what is left of the inherited ones.
  std::vector<int> generatorCores;
  for (int c : allowed)
    if (std::find(serverCores.begin(), serverCores.end(), c) == serverCores.end()) generatorCores.push_back(c);
  if (generatorCores.empty()) {
    std::fprintf(stderr, "net_relay: no core left for the generator (start it on more cores)\n");
    return 2;
  }
  {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int c : generatorCores) CPU_SET(c, &set);
    sched_setaffinity(0, sizeof set, &set);
  }
  auto coreList = [](const std::vector<int>& v) {
    std::string s;
    for (int c : v) s += (s.empty() ? "" : ",") + std::to_string(c);
    return s;
  };
  for (const auto& w : which)
    if (w.base == "ref" && opt.refBin.empty()) {
      std::fprintf(stderr, "net_relay: \"ref\" needs --ref-bin\n");
      return 2;
    }
  std::vector<std::vector<Result>> all(which.size());
  for (int rep = 0; rep < opt.repeat; ++rep) {
    for (std::size_t k = 0; k < which.size(); ++k) {
      const Kind& w = which[k];
      std::vector<std::string> cmd;
      if (w.base == "ours") cmd = {opt.oursBin, "0"};
      else if (w.base == "ref") cmd = {opt.refBin, "0"};
      else if (w.base == "ours-decode") cmd = {opt.oursBin, "0", "--decode"};
      else cmd = {"node", SKARV_SOURCE_DIR "/bench/net_relay_node.js", "0"};
      if (w.base != "node") cmd.insert(cmd.end(), {"--threads", std::to_string(w.cores)});
      if (w.base == "ours" || w.base == "ours-decode") {
        std::stringstream extra(opt.serverArgs);
        for (std::string arg; extra >> arg;) cmd.push_back(arg);
      }
      all[k].push_back(Run(w.name, cmd, opt, std::vector<int>(serverCores.begin(), serverCores.begin() + w.cores)));
    }
  }

  std::printf("\n%d rooms x %d clients, %.0f Hz, ~150-byte position event, server cores %s (ours@N on the first N), "
              "generator on cores %s with %d client threads\n",
              opt.rooms, opt.perRoom, opt.hz, coreList(serverCores).c_str(), coreList(generatorCores).c_str(),
              opt.clientThreads);
  std::printf("%-12s %5s %12s %9s %9s %8s %8s %8s %14s %10s %7s %10s\n", "server", "cores", "delivered/s", "CPU s/1M",
              "user s/1M", "softirq", "p50 ms", "p99 ms", "saturation/s", "msg/CPU-s", "x4/sat", "KiB/conn");
  for (std::size_t k = 0; k < which.size(); ++k) {
    for (const auto& r : all[k]) {
      if (!r.ok) {
        std::printf("%-12s failed\n", r.name.c_str());
        continue;
      }
      std::printf("%-12s %5d %12.0f %9.2f %9.2f %7.0f%% %8.2f %8.2f %14.0f %10.0f %6.0f%% %10.1f%s\n", r.name.c_str(),
                  r.cores, r.nominalDeliveredPerSec, r.cpuPerMillion, r.userPerMillion, 100 * r.softirqShare, r.p50, r.p99,
                  r.saturationPerSec, r.PerCpuSecond(),
                  r.saturationPerSec > 0 && r.x4PerSec > 0 ? 100 * r.x4PerSec / r.saturationPerSec : 0.0,
                  r.memPerConnKiB,
                  !r.keptUp()                      ? "  (overloaded at nominal)"
                  : r.saturationCpuUse > 0 && r.saturationCpuUse < 0.95 * r.cores ? "  (saturation not CPU-bound: generator or machine limited)"
                                                                          : "");
    }
  }
  // Ours against node, run by run (same repeat index: neighbours in time).
  auto find = [&](const std::string& n) -> const std::vector<Result>* {
    for (std::size_t k = 0; k < which.size(); ++k) {
      if (which[k].name == n) return &all[k];
    }
    return nullptr;
  };
  const auto* node = find("node");
  for (const char* mine : {"ours", "ours-decode", "ref"}) {
    const auto* ours = find(mine);
    if (!ours || !node) continue;
    for (std::size_t i = 0; i < ours->size(); ++i) {
      const Result& a = (*ours)[i];
      const Result& b = (*node)[i];
      if (!a.ok || !b.ok || a.cpuPerMillion <= 0 || b.PerCpuSecond() <= 0) continue;
      std::printf("run %zu, %s / node: messages per CPU second at nominal load %.1fx%s, at saturation on one core %.1fx\n",
                  i + 1, mine, b.cpuPerMillion / a.cpuPerMillion, b.keptUp() ? "" : " (node overloaded)",
                  a.PerCpuSecond() / b.PerCpuSecond());
    }
  }
  return 0;
}
