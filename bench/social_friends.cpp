// The friends server's two reads at scale: 10,000 accounts with 50 friends each; the
// friend list ("friendlist") and the player search ("searchplayersresult") answered
// from the store, timed one call at a time, p50 and p99 over 2,000 calls each.
// SQLite always; PostgreSQL too when SKARV_TEST_PG names a database.
//   bench_social_friends [accounts=10000] [friends=50]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "server/core/Clock.h"
#include "server/domain/Accounts.h"
#include "server/domain/Friends.h"
#include "server/store/Db.h"

using namespace server;
using Clk = std::chrono::steady_clock;

namespace {

std::string Pub(int i) {
  char b[16];
  std::snprintf(b, sizeof b, "p%09d", i);
  return b;
}

void Fill(Db& db, int accounts, int friends) {
  db.Exec("DELETE FROM friendships");
  db.Exec("DELETE FROM accounts");
  db.Transaction([&] {
    for (int i = 0; i < accounts; ++i)
      db.Exec("INSERT INTO accounts (userid, guid, key_hash, u_publicid, nick, refcode, created, updated) "
              "VALUES (?, ?, ?, ?, ?, ?, 0, 0)",
              {"u" + std::to_string(i), "g" + std::to_string(i), "h", Pub(i), "Player" + std::to_string(i * 7919 % 100000),
               "R" + std::to_string(i)});
    // A ring: each account befriends the next friends/2 and so has `friends` friends, stored both ways.
    for (int i = 0; i < accounts; ++i)
      for (int k = 1; k <= friends / 2; ++k) {
        const int j = (i + k) % accounts;
        db.Exec("INSERT INTO friendships (a_pub, b_pub, created) VALUES (?, ?, ?)", {Pub(i), Pub(j), int64_t(k)});
        db.Exec("INSERT INTO friendships (a_pub, b_pub, created) VALUES (?, ?, ?)", {Pub(j), Pub(i), int64_t(k)});
      }
  });
}

template <class F>
void Time(const char* engine, const char* what, int calls, F&& f) {
  std::vector<double> us;
  us.reserve(calls);
  for (int c = 0; c < calls; ++c) {
    const auto t0 = Clk::now();
    f(c);
    us.push_back(std::chrono::duration<double, std::micro>(Clk::now() - t0).count());
  }
  std::sort(us.begin(), us.end());
  std::printf("%-10s %-28s p50 %8.1f us   p99 %8.1f us   max %8.1f us\n", engine, what, us[us.size() / 2],
              us[size_t(us.size() * 0.99)], us.back());
}

void Run(const char* engine, Db& db, int accounts, int friends) {
  MigrateSchema(db);
  const auto t0 = Clk::now();
  Fill(db, accounts, friends);
  std::printf("%-10s filled %d accounts x %d friends in %.1f s\n", engine, accounts, friends,
              std::chrono::duration<double>(Clk::now() - t0).count());
  FakeClock clock;
  Accounts acc(db, clock);
  acc.RebuildNickIndex();  // the accounts above were written straight into the table
  // The statistics and visibility map autovacuum keeps for a table in service; without
  // them the planner guesses right after a bulk fill.
  if (db.Kind() == "postgresql") db.Exec("VACUUM ANALYZE");
  Friends fr(db, acc, clock);
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> any(0, accounts - 1);
  size_t sink = 0;
  Time(engine, "friend list (50)", 2000, [&](int) { sink += fr.List(Pub(any(rng))).friends.size(); });
  Time(engine, "search by nick part", 2000,
       [&](int) { sink += acc.Search("er" + std::to_string(any(rng) % 1000), 20).size(); });
  Time(engine, "search by public id", 2000, [&](int) { sink += acc.Search(Pub(any(rng)), 20).size(); });
  if (sink == 0) std::printf("(no results)\n");
}

}  // namespace

int main(int argc, char** argv) {
  const int accounts = argc > 1 ? std::max(100, std::atoi(argv[1])) : 10000;
  const int friends = argc > 2 ? std::clamp(std::atoi(argv[2]), 2, 400) : 50;
  const auto dir = std::filesystem::temp_directory_path() / ("skarv-bench-social-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  {
    auto db = OpenSqlite((dir / "bench.db").string());
    Run("sqlite", *db, accounts, friends);
  }
  std::filesystem::remove_all(dir);
  if (const char* pg = std::getenv("SKARV_TEST_PG"); pg && *pg) {
    try {
      // A schema of its own, so the tests' tables in the same database are never touched.
      OpenPostgres(pg)->Exec("CREATE SCHEMA IF NOT EXISTS skarv_bench_social");
      auto db = OpenPostgres(std::string(pg) + " options='-csearch_path=skarv_bench_social'");
      Run("postgresql", *db, accounts, friends);
      db->Exec("DROP SCHEMA skarv_bench_social CASCADE");
    } catch (const std::exception& e) {
      std::printf("postgresql skipped: %s\n", e.what());
    }
  }
  return 0;
}
