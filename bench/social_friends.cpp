// The friends server's two reads at scale: 10,000 accounts with 50 friends each; the
// friend list ("friendlist") and the player search ("searchplayersresult") answered
// from the store, timed one call at a time, p50 and p99 over 2,000 calls each.
// Then presence: one account with 1,000 friends, all online, going online and offline
// (each time 1,000 "user_connected" / "user_disconnected" pushes), and its 1,000
// friends signing in one after another while it is online (one push each), through the
// friends server's rules with a transport that only counts what it is given (no
// sockets: the cost of the rules and the store).
// SQLite always; PostgreSQL too when SKARV_TEST_PG names a database.
//   bench_social_friends [accounts=10000] [friends=50] [hub friends=1000]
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
#include "server/core/Text.h"
#include "server/domain/Registry.h"
#include "server/domain/Scores.h"
#include "server/services/FriendsLogic.h"
#include "server/services/Outbox.h"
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

// Counts the pushes by event name.
class CountingOutbox final : public Outbox {
 public:
  void Emit(const std::string& conn, std::string_view event, const Json&) override {
    if (event == "user_connected") {
      ++connected;
      if (conn == "hub") ++toHub;
    } else if (event == "user_disconnected") {
      ++disconnected;
    }
  }
  void EmitRoom(const std::string&, std::string_view, const Json&, const std::string&) override {}
  void EmitAll(std::string_view, const Json&) override {}
  void Join(const std::string&, const std::string&) override {}
  void Leave(const std::string&, const std::string&) override {}
  void Disconnect(const std::string&) override {}
  long connected = 0, disconnected = 0, toHub = 0;
};

std::string Guid(int i) {
  char b[24];
  std::snprintf(b, sizeof b, "guid-%011d", i);
  return b;
}

Json SignIn(int i) {
  return Json{{"guid", Guid(i)}, {"u_key", "k" + std::to_string(i)}, {"deviceid", "d"},
              {"toplam_sure", 0}, {"ServerNick", "Player" + std::to_string(i)}, {"version", "1.0"}};
}

void PrintSpread(const char* engine, const char* what, std::vector<double> us) {
  std::sort(us.begin(), us.end());
  std::printf("%-10s %-28s p50 %8.1f us   p99 %8.1f us   max %8.1f us\n", engine, what, us[us.size() / 2],
              us[size_t(double(us.size()) * 0.99)], us.back());
}

void Presence(const char* engine, Db& db, Accounts& acc, Friends& fr, FakeClock& clock, int accounts, int hubFriends) {
  // Account 0 is the hub; its extra friends start past its ring neighbours.
  hubFriends = std::min(hubFriends, accounts - 200);
  const int first = 100;
  db.Transaction([&] {
    for (int i = first; i < first + hubFriends; ++i) {
      db.Exec("INSERT INTO friendships (a_pub, b_pub, created) VALUES (?, ?, 1)", {Pub(0), Pub(i)});
      db.Exec("INSERT INTO friendships (a_pub, b_pub, created) VALUES (?, ?, 1)", {Pub(i), Pub(0)});
    }
    for (int i = 0; i < first + hubFriends; ++i)
      db.Exec("UPDATE accounts SET guid = ?, key_hash = ?, key_confirmed = 1 WHERE userid = ?",
              {Guid(i), Sha256Hex("k" + std::to_string(i)), "u" + std::to_string(i)});
  });
  if (db.Kind() == "postgresql") db.Exec("VACUUM ANALYZE");
  Scores scores(db, clock);
  Registry registry(db, clock);
  Settings settings;
  CountingOutbox out;
  FriendsLogic logic(settings, Domain{acc, scores, fr, registry}, clock, out);
  auto signIn = [&](const std::string& conn, int i) {
    logic.OnConnect(conn, "127.0.0.1");
    logic.OnEvent(conn, "savedata", SignIn(i));
  };
  for (int i = first; i < first + hubFriends; ++i) signIn("f" + std::to_string(i), i);
  std::vector<double> up, down;
  for (int round = 0; round < 50; ++round) {
    clock.AdvanceMs(1000);
    const long before = out.connected;
    auto t0 = Clk::now();
    signIn("hub" + std::to_string(round), 0);
    up.push_back(std::chrono::duration<double, std::micro>(Clk::now() - t0).count());
    if (out.connected - before != hubFriends) std::printf("(%ld pushes, not %d)\n", out.connected - before, hubFriends);
    t0 = Clk::now();
    logic.OnDisconnect("hub" + std::to_string(round));
    down.push_back(std::chrono::duration<double, std::micro>(Clk::now() - t0).count());
  }
  char what[64];
  std::snprintf(what, sizeof what, "online, %d pushes", hubFriends);
  PrintSpread(engine, what, up);
  std::snprintf(what, sizeof what, "offline, %d pushes", hubFriends);
  PrintSpread(engine, what, down);
  // The hub stays online; its friends go offline and come back one after another.
  signIn("hub", 0);
  for (int i = first; i < first + hubFriends; ++i) logic.OnDisconnect("f" + std::to_string(i));
  std::vector<double> each;
  const auto t0 = Clk::now();
  for (int i = first; i < first + hubFriends; ++i) {
    const auto s0 = Clk::now();
    signIn("g" + std::to_string(i), i);
    each.push_back(std::chrono::duration<double, std::micro>(Clk::now() - s0).count());
  }
  const double total = std::chrono::duration<double, std::milli>(Clk::now() - t0).count();
  PrintSpread(engine, "a friend signs in, 1 push", each);
  std::printf("%-10s %d friends signed in in %.1f ms; the hub got %ld pushes\n", engine, hubFriends, total,
              out.toHub);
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

void Run(const char* engine, Db& db, int accounts, int friends, int hubFriends) {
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
  Presence(engine, db, acc, fr, clock, accounts, hubFriends);
}

}  // namespace

int main(int argc, char** argv) {
  const int accounts = argc > 1 ? std::max(100, std::atoi(argv[1])) : 10000;
  const int friends = argc > 2 ? std::clamp(std::atoi(argv[2]), 2, 400) : 50;
  const int hubFriends = argc > 3 ? std::clamp(std::atoi(argv[3]), 1, 100000) : 1000;
  const auto dir = std::filesystem::temp_directory_path() / ("skarv-bench-social-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  {
    auto db = OpenSqlite((dir / "bench.db").string());
    Run("sqlite", *db, accounts, friends, hubFriends);
  }
  std::filesystem::remove_all(dir);
  if (const char* pg = std::getenv("SKARV_TEST_PG"); pg && *pg) {
    try {
      // A schema of its own, so the tests' tables in the same database are never touched.
      OpenPostgres(pg)->Exec("CREATE SCHEMA IF NOT EXISTS skarv_bench_social");
      auto db = OpenPostgres(std::string(pg) + " options='-csearch_path=skarv_bench_social'");
      Run("postgresql", *db, accounts, friends, hubFriends);
      db->Exec("DROP SCHEMA skarv_bench_social CASCADE");
    } catch (const std::exception& e) {
      std::printf("postgresql skipped: %s\n", e.what());
    }
  }
  return 0;
}
