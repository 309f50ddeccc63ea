// Game-server load: rooms x players on loopback, each player joining a map room,
// sending its "playerinfo" and then a "move" at a fixed rate; the server sends each
// room the changed positions every 100 ms ("playersPos"). For our game server
// (skarv-server, game service only) and for the same room rules on the official
// Node server (bench/game_room_node.js), each pinned to the server cores, it gives:
//   - positions delivered per second (one entry of a "playersPos" batch reaching one
//     member) and per CPU second of the server process (user and system time),
//   - p50/p99 from a move being sent to its position arriving at a member (this
//     includes the wait for the room's next 100 ms batch: about 50 ms on average),
//   - server memory per connection: resident set growth over the idle server, once
//     everyone has joined and again at the end of the load.
// Only the cores the program was started on are used (taskset works): the server
// takes --server-cores (else the highest inherited one), the generator the rest.
// With several servers, room counts or --repeat they take turns in one run.
//
//   game_room [--server both|ours|node] [--rooms 100[,200,...]] [--per-room 16] [--hz 10]
//             [--seconds 10] [--server-cores 14] [--socket-threads 1] [--client-threads 8]
//             [--repeat 1] [--ours-bin path/to/skarv-server] [--ref-bin path/to/another/skarv-server]
// "ref" in --server is the other build of ours (--ref-bin), run the same way.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_proc.h"
#include "net/json/NetLog.h"
#include "net/socketio/Client.h"

using namespace bench;
using Json = net::json::Value;

namespace {

// The defaults stand for whatever the command line leaves out. An empty serverCores makes main
// choose the highest inherited core, and an empty refBin makes it refuse "ref".
struct Options {
  std::string server = "both";
  std::vector<int> rooms{100};
  int perRoom = 16;
  double hz = 10;
  double seconds = 10;
  std::vector<int> serverCores;
  int socketThreads = 1;
  int clientThreads = 8;
  int repeat = 1;
  std::string oursBin = SKARV_GAME_SERVER;
  std::string refBin;
};

// Milliseconds on this process's steady clock. Moves are stamped and received in the same process,
// so the latencies need no clock matching with the server.
double NowMs() { return NowUs() / 1000.0; }

// The outcome of one Run. ok stays false until the run has reached its end, and the table then
// prints "failed" in place of the numbers. cpu and user are CPU seconds scaled to the nominal load
// time, so dividing them by opt.seconds gives cores.
struct Result {
  std::string name;
  int rooms = 0;
  bool ok = false;
  int joined = 0, players = 0;
  double deliveredPerSec = 0, expectedPerSec = 0, cpu = 0, user = 0, p50 = 0, p99 = 0;
  double idleKiB = 0, loadKiB = 0;
  // secs must be the same opt.seconds that cpu was scaled to. With 256,000 positions/s over 10 s
  // and 5 CPU seconds this gives 512,000. It is 0 when no CPU time was measured.
  double PerCpuSecond(double secs) const { return cpu > 0 ? deliveredPerSec * secs / cpu : 0; }
};

// An empty string gives an empty list, which main rejects for rooms and replaces by the default
// for cores.
std::vector<int> ParseList(const std::string& s) {
  std::vector<int> v;
  std::stringstream ss(s);
  std::string item;
  while (std::getline(ss, item, ',')) v.push_back(std::atoi(item.c_str()));
  return v;
}

// Runs one server from start to stop. The order matters: base memory before the clients exist,
// idle memory after the joins but before any move, then a warm-up, and only then the counted
// stretch. Memory under load is read while the movers are still sending.
Result Run(const std::string& name, int rooms, const Options& opt, const std::vector<int>& cores) {
  Result r;
  r.name = name;
  r.rooms = rooms;
  const int n = rooms * opt.perRoom;
  r.players = n;
  // The process id in the name keeps simultaneous runs of this program apart.
  const auto dir = std::filesystem::temp_directory_path() / ("skarv-game-room-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const int port = FreePort();
  std::vector<std::string> cmd;
  if (name == "ours" || name == "ref") {
    const auto settings = (dir / "bench.settings").string();
    if (FILE* f = std::fopen(settings.c_str(), "w")) {
      // Every player comes from 127.0.0.1: the per-address cap must let them all in.
      std::fprintf(f, "bind = 127.0.0.1\npublic_host = 127.0.0.1\nmax_connections_per_address = %d\n"
                      "metrics_port = -1\nsocket_threads = %d\nroom_capacity = %d\n",
                   n + 100, opt.socketThreads, opt.perRoom);
      std::fclose(f);
    }
    // The runs of one process share this directory, so data left by an earlier run that failed is
    // cleared and the server starts with none.
    std::filesystem::remove_all(dir / "data");
    cmd = {name == "ref" ? opt.refBin : opt.oursBin, "--settings", settings, "--data", (dir / "data").string(), "--only", "game",
           "--game-port", std::to_string(port)};
  } else {
    cmd = {"node", SKARV_SOURCE_DIR "/bench/game_room_node.js", std::to_string(port)};
  }
  // The child sets its own affinity to the server cores before exec; without that it would inherit
  // the generator cores that main has pinned this process to.
  const pid_t pid = SpawnLogged(cmd, cores, (dir / (name + ".log")).string());
  if (!WaitForPort(pid, port)) {
    std::fprintf(stderr, "%s: server did not start (see %s)\n", name.c_str(), (dir / (name + ".log")).c_str());
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    // Returns with ok still false and skips the removal of dir, so the log named in the message
    // can be read.
    return r;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const double rss0 = RssMiB(pid);

  std::vector<std::shared_ptr<net::socketio::NetworkThread>> threads;
  for (int i = 0; i < opt.clientThreads; ++i) threads.push_back(net::socketio::MakeNetworkThread());
  // The handlers below hold references to these counters and the histogram, and run while the
  // clients live. They are declared before clients so that they are destroyed after it.
  std::atomic<bool> counting{false};
  std::atomic<std::uint64_t> delivered{0};
  std::atomic<int> joined{0};
  Histogram hist;
  std::vector<std::unique_ptr<net::socketio::Client>> clients;
  const std::string url = "http://127.0.0.1:" + std::to_string(port);
  for (int i = 0; i < n; ++i) {
    net::socketio::ClientOptions co;
    co.thread = threads[static_cast<std::size_t>(i % opt.clientThreads)];
    // A lost connection stays lost and shows up as missing deliveries. Reconnecting would run the
    // connect handler again and could count a player twice in joined.
    co.reconnection = false;
    auto c = std::make_unique<net::socketio::Client>(url, co);
    // The handlers belong to the client itself, so they capture a plain pointer. Moving the
    // unique_ptr into the vector does not change the address it points to.
    net::socketio::Client* raw = c.get();
    // Consecutive players share a room: with 16 a room, players 0 to 15 go to Map-0 and player 16
    // opens Map-1.
    const std::string room = "Map-" + std::to_string(i / opt.perRoom);
    const std::string nick = "player" + std::to_string(i);
    c->OnConnect([raw, room] { raw->Emit("joinroom", Json{{"room", room}}); });
    c->On("connectToRoom", [raw, nick, &joined](const net::socketio::Event&) {
      raw->Emit("playerinfo", Json{{"nick", nick}, {"rank_str", "Silver I"}, {"rank_id", 1}, {"score", 1200}});
      ++joined;
    });
    c->On("playersPos", [&](const net::socketio::Event& e) {
      if (!counting.load(std::memory_order_relaxed)) return;
      // The conditional yields a Json value whose life the reference extends to the end of the
      // handler. An event without "res" gets a default Json and is dropped by the next check.
      const Json& res = e.Arg().is_object() && e.Arg().contains("res") ? e.Arg()["res"] : Json();
      if (!res.is_object()) return;
      // Read once for the whole batch, since its positions arrived together.
      const double now = NowMs();
      std::uint64_t k = 0;
      for (const auto& [id, pos] : res.items()) {
        ++k;
        // "lx" holds the send time in milliseconds and the histogram takes microseconds: sent at
        // 5000.0 and received at 5050.0 adds 50,000. An entry without a numeric "lx" still counts
        // as delivered.
        if (pos.is_object() && pos.contains("lx") && pos["lx"].is_number())
          hist.Add((now - pos["lx"].get<double>()) * 1000.0);
      }
      delivered.fetch_add(k, std::memory_order_relaxed);
    });
    clients.push_back(std::move(c));
  }
  // After 90 s the run goes on with whoever has joined, and the table marks it.
  const auto deadline = Clock::now() + std::chrono::seconds(90);
  while (Clock::now() < deadline && joined.load() < n) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  r.joined = joined.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  // Growth spread over all n players: 50 MiB for 1600 of them is 32 KiB each.
  r.idleKiB = (RssMiB(pid) - rss0) * 1024.0 / n;

  // Movers: each player at its own phase within the period (golden-ratio spread).
  std::atomic<bool> stop{false};
  std::vector<std::thread> movers;
  const int moverThreads = 4;
  for (int m = 0; m < moverThreads; ++m) {
    movers.emplace_back([&, m] {
      const double period = 1000.0 / opt.hz;
      std::vector<double> next;
      std::vector<int> mine;
      // Players are dealt out in turn, so mover 1 has 1, 5, 9 and so on; each player's moves come
      // from a single thread.
      for (int i = m; i < n; i += moverThreads) {
        mine.push_back(i);
        // The first move falls at a fraction of the period: at 10 Hz player 1 starts after 61.8 ms
        // and player 2 after 23.6 ms. This spreads the sends instead of bunching them.
        next.push_back(NowMs() + period * std::fmod(i * 0.6180339887498949, 1.0));
      }
      double x = 0;
      while (!stop.load(std::memory_order_relaxed)) {
        const double now = NowMs();
        for (std::size_t k = 0; k < mine.size(); ++k) {
          if (now < next[k]) continue;
          next[k] += period;
          // Adding the period to the planned time keeps the rate when the loop wakes a little
          // late. Further behind, missed moves are dropped rather than sent in a burst: planned
          // for 100 with a period of 100 and now at 350, the sum 200 is replaced by 450.
          if (next[k] < now) next[k] = now + period;
          // Each move must differ from the player's last one, because the server sends only
          // changed positions.
          x += 0.01;
          // The stamp in "lx" is read here rather than taken from now, so time spent on earlier
          // players in this pass does not count as latency.
          clients[static_cast<std::size_t>(mine[k])]->EmitVolatile(
              "move", Json{{"x", x}, {"y", 1.5}, {"z", -20.25}, {"lx", NowMs()}, {"ly", 0.0}, {"lz", 0.0},
                           {"ry", 0.7071}, {"rw", 0.7071}, {"pr", "-"}});
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));  // warm-up
  // Emptied while counting is still false, when the handlers return before they touch it.
  hist.Reset();
  counting = true;
  // The starting values are read next to each other, as are the closing ones below, so deliveries,
  // CPU time and elapsed time cover nearly the same stretch.
  const std::uint64_t d0 = delivered.load();
  const Cpu c0 = CpuTimes(pid);
  const auto t0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(opt.seconds));
  // The sleep can overrun, so rates are divided by the measured time and not by opt.seconds.
  const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
  const Cpu cpu = CpuTimes(pid) - c0;
  const std::uint64_t got = delivered.load() - d0;
  counting = false;
  r.loadKiB = (RssMiB(pid) - rss0) * 1024.0 / n;
  stop = true;
  // The movers use clients by reference, so they must have ended before clients is cleared.
  for (auto& t : movers) t.join();
  r.deliveredPerSec = static_cast<double>(got) / elapsed;
  // Each player's position goes to every member of its room, itself included: 1600 players, 16 a
  // room, at 10 Hz make 256,000 a second. The cap is 10 because batches leave every 100 ms with
  // one entry per player, so faster moves merge.
  r.expectedPerSec = n * opt.perRoom * std::min(opt.hz, 10.0);
  // Scaled to the nominal length: 4.04 CPU seconds over 10.1 s become 4.0 for a 10 s run.
  r.cpu = cpu.Total() / elapsed * opt.seconds;
  r.user = cpu.user / elapsed * opt.seconds;
  r.p50 = hist.Percentile(0.50) / 1000.0;
  r.p99 = hist.Percentile(0.99) / 1000.0;
  r.ok = true;
  std::printf("%s, %d rooms: %d of %d joined, %.0f positions/s delivered of %.0f expected, server CPU %.2f cores "
              "(user %.2f), p50 %.1f ms, p99 %.1f ms, %.1f KiB/conn idle, %.1f under load\n",
              name.c_str(), rooms, r.joined, n, r.deliveredPerSec, r.expectedPerSec, r.cpu / opt.seconds,
              r.user / opt.seconds, r.p50, r.p99, r.idleKiB, r.loadKiB);
  std::fflush(stdout);
  clients.clear();
  kill(pid, SIGTERM);
  // Waits until the server is gone, so it cannot take CPU time from the next run on the same
  // cores.
  waitpid(pid, nullptr, 0);
  std::filesystem::remove_all(dir);
  return r;
}

}  // namespace

// Checks the arguments, splits the inherited cores between server and generator, pins itself,
// makes the runs one after another and then prints the table and the ratios. Bad arguments or an
// impossible core split end it with status 2 before any server starts.
int main(int argc, char** argv) {
  Options opt;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Captures i by reference, so taking a value also moves the argument loop past it.
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "game_room: %s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--server") opt.server = next();
    else if (a == "--rooms") opt.rooms = ParseList(next());
    else if (a == "--per-room") opt.perRoom = std::atoi(next().c_str());
    else if (a == "--hz") opt.hz = std::atof(next().c_str());
    else if (a == "--seconds") opt.seconds = std::atof(next().c_str());
    else if (a == "--server-cores") opt.serverCores = ParseList(next());
    else if (a == "--socket-threads") opt.socketThreads = std::atoi(next().c_str());
    else if (a == "--client-threads") opt.clientThreads = std::atoi(next().c_str());
    else if (a == "--repeat") opt.repeat = std::atoi(next().c_str());
    else if (a == "--ours-bin") opt.oursBin = next();
    else if (a == "--ref-bin") opt.refBin = next();
    else {
      std::fprintf(stderr, "game_room: unknown argument %s\n", a.c_str());
      return 2;
    }
  }
  bool badRooms = opt.rooms.empty();
  for (int rooms : opt.rooms) badRooms = badRooms || rooms < 1;
  if (badRooms || opt.perRoom < 2 || opt.perRoom > 1000 || opt.hz <= 0 || opt.seconds <= 0 || opt.socketThreads < 1 ||
      opt.clientThreads < 1 || opt.repeat < 1) {
    std::fprintf(stderr, "game_room: bad sizes\n");
    return 2;
  }
  std::vector<std::string> which;
  {
    std::stringstream ss(opt.server == "both" ? "ours,node" : opt.server);
    std::string item;
    while (std::getline(ss, item, ',')) {
      if (item != "ours" && item != "node" && item != "ref") {
        std::fprintf(stderr, "game_room: unknown server %s (ours, ref, node)\n", item.c_str());
        return 2;
      }
      if (item == "ref" && opt.refBin.empty()) {
        std::fprintf(stderr, "game_room: \"ref\" needs --ref-bin\n");
        return 2;
      }
      which.push_back(item);
    }
  }
  const std::vector<int> allowed = InheritedCores();
  std::vector<int> serverCores = opt.serverCores;
  // InheritedCores lists the cores in ascending order, so the last is the highest: from 0 to 15
  // the server gets 15 and the generator 0 to 14.
  if (serverCores.empty() && !allowed.empty()) serverCores.push_back(allowed.back());
  std::vector<int> generatorCores;
  for (int c : allowed)
    if (std::find(serverCores.begin(), serverCores.end(), c) == serverCores.end()) generatorCores.push_back(c);
  for (int c : serverCores)
    if (std::find(allowed.begin(), allowed.end(), c) == allowed.end()) {
      std::fprintf(stderr, "game_room: server core %d is not one this run was started on\n", c);
      return 2;
    }
  if (generatorCores.empty()) {
    std::fprintf(stderr, "game_room: no core left for the generator (start it on more cores)\n");
    return 2;
  }
  // Has to come before the first Run: new threads inherit the affinity of the thread that creates
  // them, and this keeps the network threads and movers off the server cores.
  PinTo(generatorCores);
  net::SetLogSink([](net::LogLevel level, std::string_view c, std::string_view m) {
    // A string_view need not end in a zero byte, so the lengths are passed to the format
    // explicitly.
    if (level >= net::LogLevel::Error) std::fprintf(stderr, "[%.*s] %.*s\n", int(c.size()), c.data(), int(m.size()), m.data());
  });
  auto list = [](const std::vector<int>& v) {
    std::string s;
    for (int c : v) s += (s.empty() ? "" : ",") + std::to_string(c);
    return s;
  };
  std::printf("game_room: server cores %s (ours on %d socket threads), generator on cores %s with %d client threads\n",
              list(serverCores).c_str(), opt.socketThreads, list(generatorCores).c_str(), opt.clientThreads);
  std::vector<Result> all;
  // The servers vary fastest, so runs to be compared are neighbours in time and in all, which the
  // ratio loop at the end relies on.
  for (int rep = 0; rep < opt.repeat; ++rep)
    for (int rooms : opt.rooms)
      for (const auto& w : which) all.push_back(Run(w, rooms, opt, serverCores));

  std::printf("\n%d players a room, moves at %.0f Hz, positions batched every 100 ms\n", opt.perRoom, opt.hz);
  std::printf("%-6s %6s %8s %14s %12s %10s %16s %8s %8s %10s %10s\n", "server", "rooms", "players", "positions/s",
              "expected/s", "CPU cores", "positions/CPU-s", "p50 ms", "p99 ms", "KiB idle", "KiB load");
  for (const auto& r : all) {
    if (!r.ok) {
      std::printf("%-6s %6d failed\n", r.name.c_str(), r.rooms);
      continue;
    }
    std::printf("%-6s %6d %8d %14.0f %12.0f %10.2f %16.0f %8.1f %8.1f %10.1f %10.1f%s\n", r.name.c_str(), r.rooms,
                r.players, r.deliveredPerSec, r.expectedPerSec, r.cpu / opt.seconds, r.PerCpuSecond(opt.seconds), r.p50,
                r.p99, r.idleKiB, r.loadKiB,
                r.joined < r.players                        ? "  (not everyone joined)"
                : r.deliveredPerSec < 0.95 * r.expectedPerSec ? "  (fell behind)"
                                                             : "");
  }
  // Side by side: each of ours against the node run next to it (same room count and repeat).
  for (std::size_t i = 0; i + 1 < all.size(); ++i) {
    const Result& a = all[i];
    const Result& b = all[i + 1];
    // Only a pair with node second counts. "both" gives ours, node, ours, node over two repeats,
    // so the first and third pairs are printed and the node-ours pair between them is skipped. The
    // last test keeps the divisor above zero.
    if (a.name != "node" && b.name == "node" && a.rooms == b.rooms && a.ok && b.ok && b.PerCpuSecond(opt.seconds) > 0)
      std::printf("%d rooms: %s / node positions per CPU second %.1fx\n", a.rooms, a.name.c_str(),
                  a.PerCpuSecond(opt.seconds) / b.PerCpuSecond(opt.seconds));
  }
  return 0;
}
