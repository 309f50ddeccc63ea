// Preference writes commit one by one on the main thread. Compares the store
// (WAL, synchronous=NORMAL) with the same upsert on raw SQLite at synchronous=FULL,
// which fsyncs on every commit.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "engine/core/Log.h"
#include "engine/platform/PrefStore.h"

namespace fs = std::filesystem;

namespace {

// Times single preference writes and reads, each benchmark working in a fresh folder made by
// mkdtemp, which fills in the X characters of the template. The store benchmarks keep the database
// in an inner scope, so that it is closed before its folder is deleted. The raw benchmark closes
// its handle by hand for the same reason.
fs::path TempFolder() {
  std::string tmpl = (fs::temp_directory_path() / "skarv-bench-XXXXXX").string();
  return mkdtemp(tmpl.data());
}

void BM_StoreSetInt(benchmark::State& state) {
  engine::Log::SetConsole(false);
  fs::path dir = TempFolder();
  {
    engine::PrefStore store(dir / "prefs.sqlite");
    int i = 0;
    for (auto _ : state) {
      // The key cycles through 64 names, so after the first 64 iterations each write updates an
      // existing row.
      store.SetInt("coin" + std::to_string(i % 64), i);
      ++i;
    }
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_StoreSetInt);

void BM_StoreGetInt(benchmark::State& state) {
  engine::Log::SetConsole(false);
  fs::path dir = TempFolder();
  {
    engine::PrefStore store(dir / "prefs.sqlite");
    // Gives the timed read a row to find.
    store.SetInt("coin", 5);
    for (auto _ : state) benchmark::DoNotOptimize(store.GetInt("coin"));
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_StoreGetInt);

void BM_RawSqliteUpsertSyncFull(benchmark::State& state) {
  fs::path dir = TempFolder();
  sqlite3* db = nullptr;
  sqlite3_open((dir / "raw.sqlite").c_str(), &db);
  sqlite3_exec(db,
               "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
               "CREATE TABLE prefs(key TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL, value) WITHOUT ROWID;",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* put = nullptr;
  // Prepared once outside the loop, so parsing the SQL is not part of the timing.
  sqlite3_prepare_v2(db,
                     "INSERT INTO prefs(key, type, value) VALUES(?1, 1, ?2) "
                     "ON CONFLICT(key) DO UPDATE SET type = excluded.type, value = excluded.value",
                     -1, &put, nullptr);
  int i = 0;
  for (auto _ : state) {
    std::string key = "coin" + std::to_string(i++ % 64);
    // SQLITE_STATIC makes no copy of the text, so key has to live until the step is done.
    sqlite3_bind_text(put, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    sqlite3_bind_int(put, 2, i);
    sqlite3_step(put);
    // A statement must be reset before new values can be bound to it.
    sqlite3_reset(put);
  }
  // sqlite3_close refuses to close while a statement is still open.
  sqlite3_finalize(put);
  sqlite3_close(db);
  fs::remove_all(dir);
}
BENCHMARK(BM_RawSqliteUpsertSyncFull);

}  // namespace

BENCHMARK_MAIN();
