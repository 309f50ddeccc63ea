// The reads behind the web pages on a store that has seen a year of play: one map
// with 365 days of 200 players each (73,000 daily rows, every player on every
// day), fifteen quieter maps with a few runs each. Times the all-time board of the
// busy map, its daily board, and the whole "/api/boards" document (every map's two
// boards and counts), built and from its cache. SQLite, in a temporary folder.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "server/core/Clock.h"
#include "server/core/Text.h"
#include "server/domain/Scores.h"
#include "server/domain/WebBoards.h"
#include "server/store/Db.h"

using namespace server;

namespace {

constexpr int kDays = 365, kPlayers = 200, kQuietMaps = 15;

struct Store {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("skarv-bench-web-" + RandomText(8));
  FakeClock clock;
  std::unique_ptr<Db> db;
  std::unique_ptr<Scores> scores;
  std::unique_ptr<WebBoards> web;

  Store() {
    std::filesystem::create_directories(dir);
    db = OpenSqlite((dir / "skarv.db").string());
    MigrateSchema(*db);
    scores = std::make_unique<Scores>(*db, clock);
    std::vector<CatalogueMap> maps{{"busy", "Speedrun-Busy", "Busy", "Speedrun"}};
    for (int m = 0; m < kQuietMaps; ++m)
      maps.push_back({"quiet" + std::to_string(m), "Surf-Quiet" + std::to_string(m), "Quiet", "Surf"});
    web = std::make_unique<WebBoards>(*db, *scores, clock, maps);
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> time(20, 90);
    db->Transaction([&] {
      for (int d = 0; d < kDays; ++d) {
        for (int p = 0; p < kPlayers; ++p) {
          const std::string who = "p" + std::to_string(p);
          scores->Submit({"Speedrun-Busy", who, "user-" + who, "nick" + who, "no", "Silver I", time(rng), {}});
        }
        if (d % 30 == 0)
          for (int m = 0; m < kQuietMaps; ++m)
            scores->Submit({"Surf-Quiet" + std::to_string(m), "q", "user-q", "q", "no", "Gold", time(rng), {}});
        clock.AdvanceMs(86'400'000);
      }
    });
  }
  ~Store() {
    web.reset();
    scores.reset();
    db.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

Store& Shared() {
  static Store s;
  return s;
}

void AllTimeBoard(benchmark::State& state) {
  Store& s = Shared();
  for (auto _ : state) benchmark::DoNotOptimize(s.scores->AllTimeBoard("Speedrun-Busy"));
}
BENCHMARK(AllTimeBoard)->Unit(benchmark::kMicrosecond);

void DailyBoard(benchmark::State& state) {
  Store& s = Shared();
  for (auto _ : state) benchmark::DoNotOptimize(s.scores->Board("Speedrun-Busy"));
}
BENCHMARK(DailyBoard)->Unit(benchmark::kMicrosecond);

// Built afresh each time (what a request costs once every WebBoards::kCacheMs).
void BoardsDocumentBuilt(benchmark::State& state) {
  Store& s = Shared();
  for (auto _ : state) benchmark::DoNotOptimize(s.web->BuildBoards());
}
BENCHMARK(BoardsDocumentBuilt)->Unit(benchmark::kMicrosecond);

// Answered from the document built in the last WebBoards::kCacheMs.
void BoardsDocumentCached(benchmark::State& state) {
  Store& s = Shared();
  for (auto _ : state) benchmark::DoNotOptimize(s.web->Boards());
}
BENCHMARK(BoardsDocumentCached)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
