#pragma once
// A fresh data folder and store per test; PostgreSQL runs the same cases when
// SKARV_TEST_PG holds a connection string (see scripts/start-postgres.sh).
#include <gtest/gtest.h>

#include <cstdio>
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

// The PostgreSQL server for this test process: SKARV_TEST_PG, or the one
// scripts/start-postgres.sh starts (once per process); empty when none.
inline const std::string& PostgresBase() {
  static const std::string base = [] {
    if (const char* pg = std::getenv("SKARV_TEST_PG"); pg && *pg) return std::string(pg);
    const std::string script = std::string(SKARV_CONTENT_DIR) + "/../scripts/start-postgres.sh";
    if (!std::filesystem::exists(script)) return std::string();
    std::string out;
    if (FILE* f = popen((script + " 2>/dev/null").c_str(), "r")) {
      char buf[512];
      while (fgets(buf, sizeof buf, f)) out += buf;
      if (pclose(f) != 0) out.clear();
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }();
  return base;
}

class StoreFixture : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    dir_ = FreshDir("store");
    if (GetParam() == "postgresql") {
      if (PostgresBase().empty()) GTEST_SKIP() << "PostgreSQL tests skipped: no server (set SKARV_TEST_PG or install postgresql)";
      // One database per test, so test processes may run side by side.
      pgName_ = "skarv_t_" + RandomText(12);
      try {
        OpenPostgres(PostgresBase())->Exec("CREATE DATABASE " + pgName_);
      } catch (const DbError& e) {
        GTEST_SKIP() << "PostgreSQL tests skipped: no server reachable (" << e.what() << ")";
      }
    }
    Reopen();
  }
  void TearDown() override {
    db_.reset();
    for (const std::string& name : {pgName_, emptyPg_}) {
      if (name.empty()) continue;
      try {
        OpenPostgres(PostgresBase())->Exec("DROP DATABASE IF EXISTS " + name);
      } catch (const DbError&) {
      }
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  // Closes and opens the store again, as a restart does.
  void Reopen() {
    db_.reset();
    if (GetParam() == "sqlite") db_ = OpenSqlite((dir_ / "skarv.db").string());
    else db_ = OpenPostgres(PostgresBase() + " dbname=" + pgName_);
    MigrateSchema(*db_);
  }
  // A second store of the same engine with no tables yet (tests of upgrade steps).
  std::unique_ptr<Db> OpenEmpty() {
    if (GetParam() == "sqlite") return OpenSqlite((dir_ / "empty.db").string());
    emptyPg_ = pgName_ + "_e";
    OpenPostgres(PostgresBase())->Exec("CREATE DATABASE " + emptyPg_);
    return OpenPostgres(PostgresBase() + " dbname=" + emptyPg_);
  }

  std::filesystem::path dir_;
  std::unique_ptr<Db> db_;
  FakeClock clock_;
  std::string pgName_, emptyPg_;
};

#define SKARV_STORE_SUITE(Suite) \
  INSTANTIATE_TEST_SUITE_P(Engines, Suite, ::testing::Values(std::string("sqlite"), std::string("postgresql")), \
                           [](const auto& param_info) { return param_info.param; })

}  // namespace server::test
