// The room relay with the full game-server rules.
//
// BM_RelayRules: 100 rooms x 16 players, each moving every 100 ms, through
// GameLogic with an outbox that only counts: CPU per delivered position (a position
// delivered = one entry of a "playersPos" batch reaching one room member).
//
// BM_RelayLoopback: the same over real Socket.IO connections on loopback (our
// client on a few shared network threads): p99 latency from "move" sent to the position
// arriving at another member, and resident memory per player. Rooms default to 100;
// SKARV_BENCH_ROOMS sets fewer for small machines.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <cstdio>
#include <mutex>
#include <thread>

#include "bench/loopback_rooms.h"
#include "server/core/Text.h"
#include "server/services/GameLogic.h"
#include "server/stack/Stack.h"

using namespace server;

namespace {

class CountingOutbox final : public Outbox {
 public:
  void Emit(const std::string&, std::string_view, const Json&) override {}
  void EmitRoom(const std::string& room, std::string_view event, const Json& arg, const std::string&) override {
    if (event == "playersPos") delivered += arg["res"].size() * members[room];
    // The transport encodes a room emit once.
    bytes += arg.dump().size();
  }
  void EmitAll(std::string_view, const Json&) override {}
  void Join(const std::string&, const std::string& room) override { ++members[room]; }
  void Leave(const std::string&, const std::string& room) override { --members[room]; }
  void Disconnect(const std::string&) override {}
  std::map<std::string, std::size_t> members;
  std::size_t delivered = 0, bytes = 0;
};

std::size_t RssBytes() {
  std::ifstream f("/proc/self/statm");
  std::size_t pages = 0, rss = 0;
  f >> pages >> rss;
  return rss * 4096;
}

void BM_RelayRules(benchmark::State& state) {
  const int rooms = 100, perRoom = 16;
  auto dir = std::filesystem::temp_directory_path() / ("skarv-bench-" + RandomText(8));
  std::filesystem::create_directories(dir);
  {
    auto db = OpenSqlite((dir / "skarv.db").string());
    MigrateSchema(*db);
    FakeClock clock;
    Accounts accounts(*db, clock);
    Scores scores(*db, clock);
    Friends friends(*db, accounts, clock);
    Registry registry(*db, clock);
    Settings settings;
    CountingOutbox out;
    GameLogic logic(settings, Domain{accounts, scores, friends, registry}, clock, out);
    std::vector<std::string> ids;
    for (int r = 0; r < rooms; ++r)
      for (int p = 0; p < perRoom; ++p) {
        const std::string id = "c" + std::to_string(r) + "_" + std::to_string(p);
        ids.push_back(id);
        logic.OnConnect(id, "");
        logic.OnEvent(id, "joinroom", Json{{"room", "Map-" + std::to_string(r)}});
        logic.OnEvent(id, "playerinfo", Json{{"nick", id}, {"rank_str", "Silver I"}, {"rank_id", 1}});
      }
    clock.AdvanceMs(200);
    logic.Tick();
    out.delivered = 0;
    double t = 0;
    for (auto _ : state) {
      // One 100 ms step: every player moves once, then the batch goes out.
      t += 0.1;
      for (const auto& id : ids)
        logic.OnEvent(id, "move", Json{{"x", t}, {"y", 1.0}, {"z", 2.0}, {"lx", 0.0}, {"ly", 0.0}, {"lz", 0.0},
                                      {"ry", 0.5}, {"rw", 0.8}, {"pr", "-"}});
      clock.AdvanceMs(100);
      logic.Tick();
    }
    state.counters["positions_delivered"] = benchmark::Counter(double(out.delivered), benchmark::Counter::kIsRate);
    // (delivered / 1e9) per second, inverted: nanoseconds of CPU per delivered position.
    state.counters["ns_cpu_per_position"] =
        benchmark::Counter(double(out.delivered) / 1e9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(std::int64_t(out.delivered));
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_RelayRules)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_RelayLoopback(benchmark::State& state) {
  int rooms = 100;
  if (const char* r = std::getenv("SKARV_BENCH_ROOMS")) rooms = std::max(1, std::atoi(r));
  const int perRoom = 16;
  auto dir = std::filesystem::temp_directory_path() / ("skarv-bench-" + RandomText(8));
  Settings s;
  s.dataDir = dir.string();
  s.gamePort = 0;
  s.runFriends = s.runHttp = false;
  s.roomCapacity = perRoom;
  s.maxConnectionsPerAddress = 0;  // every player comes from 127.0.0.1
  const std::size_t rssBefore = RssBytes();
  Stack stack(s);
  std::string err;
  if (!stack.Start(&err)) {
    state.SkipWithError(err.c_str());
    return;
  }
  net::SetLogSink([](net::LogLevel level, std::string_view, std::string_view msg) {
    if (level == net::LogLevel::Error) std::fprintf(stderr, "%.*s\n", int(msg.size()), msg.data());
  });
  // The load comes from several client network threads so the generator is not
  // the bottleneck (SKARV_BENCH_CLIENT_THREADS, default 4).
  int clientThreads = 4;
  if (const char* t = std::getenv("SKARV_BENCH_CLIENT_THREADS")) clientThreads = std::max(1, std::atoi(t));
  bench_rooms::LoopbackRooms load(stack.GamePort(), rooms, perRoom, clientThreads);
  const int players = load.players();
  if (!load.WaitJoined()) {
    state.SkipWithError("not every client joined");
    return;
  }
  const std::size_t rssJoined = RssBytes();
  for (auto _ : state) {
    // One 100 ms round: every player but the measuring one moves once.
    const auto start = std::chrono::steady_clock::now();
    load.Round();
    std::this_thread::sleep_until(start + std::chrono::milliseconds(100));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::vector<double> latencies = load.TakeLatencies();
  state.counters["p50_ms"] = bench_rooms::LoopbackRooms::Percentile(latencies, 0.50);
  state.counters["p99_ms"] = bench_rooms::LoopbackRooms::Percentile(latencies, 0.99);
  state.counters["positions_measured"] = double(latencies.size());
  state.counters["players"] = players;
  state.counters["rss_kib_per_player_incl_clients"] = double(rssJoined - rssBefore) / 1024.0 / players;
  load.Close();
  stack.Stop();
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_RelayLoopback)->Unit(benchmark::kMillisecond)->Iterations(50)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
