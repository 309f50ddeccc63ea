#pragma once
// A fresh data folder and store per test; PostgreSQL runs the same cases when
// SKARV_TEST_PG holds a connection string (see scripts/start-postgres.sh).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "server/core/Clock.h"
#include "server/core/Text.h"
#include "server/store/Db.h"

namespace server::test {

inline std::filesystem::path FreshDir(const std::string& tag) {
  auto dir = std::filesystem::temp_directory_path() / ("skarv-test-" + tag + "-" + RandomText(8));
  std::filesystem::create_directories(dir);
  return dir;
}

class StoreFixture : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    dir_ = FreshDir("store");
    Reopen();
  }
  void TearDown() override {
    db_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  void Reopen() {
    db_.reset();
    if (GetParam() == "sqlite") {
      db_ = OpenSqlite((dir_ / "skarv.db").string());
    } else {
      const char* pg = std::getenv("SKARV_TEST_PG");
      if (!pg || !*pg) GTEST_SKIP() << "PostgreSQL tests skipped: SKARV_TEST_PG is not set";
      try {
        db_ = OpenPostgres(pg);
      } catch (const DbError& e) {
        GTEST_SKIP() << "PostgreSQL tests skipped: no server reachable (" << e.what() << ")";
      }
      if (!pgCleaned_) {
        for (const char* t : {"accounts", "friend_requests", "friendships", "presence", "scores", "demo_tokens",
                              "demos", "ghosts", "room_codes", "game_servers", "schema_version"})
          db_->Exec(std::string("DROP TABLE IF EXISTS ") + t);
        pgCleaned_ = true;
      }
    }
    MigrateSchema(*db_);
  }

  std::filesystem::path dir_;
  std::unique_ptr<Db> db_;
  FakeClock clock_;
  bool pgCleaned_ = false;
};

#define SKARV_STORE_SUITE(Suite) \
  INSTANTIATE_TEST_SUITE_P(Engines, Suite, ::testing::Values(std::string("sqlite"), std::string("postgresql")), \
                           [](const auto& param_info) { return param_info.param; })

}  // namespace server::test
