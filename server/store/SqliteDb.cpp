// SQLite engine: one connection, WAL journal, statements serialised by a mutex.
#include <sqlite3.h>

#include <fmt/format.h>
#include <mutex>
#include <thread>

#include "server/store/Db.h"

namespace server {
namespace {

class SqliteDb final : public Db {
 public:
  explicit SqliteDb(const std::string& path) {
    const int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                                   nullptr);
    if (rc != SQLITE_OK) {
      // SQLite can hand back a handle even when opening fails. Its message must be copied before
      // the close, and the destructor will not run after this throw.
      std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
      if (db_) sqlite3_close(db_);
      db_ = nullptr;
      throw DbError(fmt::format("cannot open {}: {}", path, msg));
    }
    // Milliseconds to wait for a lock held by another connection before a statement fails as busy.
    sqlite3_busy_timeout(db_, 5000);
    Exec("PRAGMA journal_mode=WAL", {});
    // Under WAL this syncs less often: a power cut may undo the latest commits but does not
    // corrupt the database.
    Exec("PRAGMA synchronous=NORMAL", {});
    Exec("PRAGMA foreign_keys=ON", {});
  }
  ~SqliteDb() override {
    if (db_) sqlite3_close(db_);
  }

  std::int64_t Exec(std::string_view sql, const DbParams& params) override {
    std::lock_guard lock(mu_);
    Run(sql, params, nullptr);
    return sqlite3_changes64(db_);
  }

  std::vector<DbRow> Query(std::string_view sql, const DbParams& params) override {
    std::lock_guard lock(mu_);
    std::vector<DbRow> rows;
    Run(sql, params, &rows);
    return rows;
  }

  void Transaction(const std::function<void()>& body) override {
    std::lock_guard lock(mu_);
    // IMMEDIATE takes the write lock at the start, so a body that reads first and writes later
    // cannot fail halfway on upgrading its lock. The rollback ignores its own result, since SQLite
    // may already have rolled back after certain errors.
    NestedTransaction(
        depth_, body, [&] { Run("BEGIN IMMEDIATE", {}, nullptr); }, [&] { Run("COMMIT", {}, nullptr); },
        [&] { sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr); });
  }

  std::string Kind() const override { return "sqlite"; }

 private:
  void Run(std::string_view sql, const DbParams& params, std::vector<DbRow>* rows) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.data(), int(sql.size()), &st, nullptr) != SQLITE_OK)
      throw DbError(fmt::format("sqlite prepare: {}", sqlite3_errmsg(db_)));
    // Releases the statement on every way out, including the throws for a failed bind or step.
    struct Finalizer {
      sqlite3_stmt* s;
      ~Finalizer() { sqlite3_finalize(s); }
    } fin{st};
    for (std::size_t i = 0; i < params.size(); ++i) {
      // SQLite counts parameters from 1, so params[0] binds at index 1. A value beyond the last
      // `?` fails the bind and throws; a `?` left without a value reads as NULL.
      const int idx = int(i) + 1;
      const auto& v = params[i];
      int rc = SQLITE_OK;
      if (auto p = std::get_if<std::int64_t>(&v)) rc = sqlite3_bind_int64(st, idx, *p);
      else if (auto d = std::get_if<double>(&v)) rc = sqlite3_bind_double(st, idx, *d);
      else if (auto s = std::get_if<std::string>(&v)) rc = sqlite3_bind_text64(st, idx, s->data(), s->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      else rc = sqlite3_bind_null(st, idx);
      if (rc != SQLITE_OK) throw DbError(fmt::format("sqlite bind: {}", sqlite3_errmsg(db_)));
    }
    for (;;) {
      const int rc = sqlite3_step(st);
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) throw DbError(fmt::format("sqlite step: {}", sqlite3_errmsg(db_)));
      // Rows are stepped over even when the caller wants none, so the statement still runs to its
      // end.
      if (!rows) continue;
      DbRow row;
      const int n = sqlite3_column_count(st);
      row.cols.reserve(n);
      for (int c = 0; c < n; ++c) {
        // The type belongs to the stored value, not the column, so one column may yield different
        // alternatives from row to row.
        switch (sqlite3_column_type(st, c)) {
          case SQLITE_INTEGER: row.cols.emplace_back(std::int64_t(sqlite3_column_int64(st, c))); break;
          case SQLITE_FLOAT: row.cols.emplace_back(sqlite3_column_double(st, c)); break;
          case SQLITE_NULL: row.cols.emplace_back(std::monostate{}); break;
          default: {
            // The text is fetched before its byte count, because the fetch may convert the value
            // and change its length.
            const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
            row.cols.emplace_back(std::string(t ? t : "", std::size_t(sqlite3_column_bytes(st, c))));
          }
        }
      }
      rows->push_back(std::move(row));
    }
  }

  sqlite3* db_ = nullptr;
  std::recursive_mutex mu_;
  int depth_ = 0;
};

}  // namespace

std::unique_ptr<Db> OpenSqlite(const std::string& path) { return std::make_unique<SqliteDb>(path); }

}  // namespace server
