#pragma once
// The services' SQL store: one small interface, two engines (SQLite by default,
// PostgreSQL when a connection string is set). Every statement takes bound
// parameters written as `?`; no outside text is ever pasted into SQL.
// The SQL the services use is the common subset both engines understand
// (TEXT / BIGINT / DOUBLE PRECISION, INSERT ... ON CONFLICT ... DO UPDATE).
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace server {

using DbValue = std::variant<std::monostate, std::int64_t, double, std::string>;
using DbParams = std::vector<DbValue>;

struct DbRow {
  std::vector<DbValue> cols;
  bool IsNull(std::size_t i) const;
  std::int64_t Int(std::size_t i) const;  // numbers and numeric texts; 0 for null
  double Real(std::size_t i) const;
  std::string Text(std::size_t i) const;  // numbers printed; "" for null
};

class DbError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Db {
 public:
  virtual ~Db() = default;
  // Runs one statement; returns the number of rows it changed. Throws DbError.
  virtual std::int64_t Exec(std::string_view sql, const DbParams& params = {}) = 0;
  virtual std::vector<DbRow> Query(std::string_view sql, const DbParams& params = {}) = 0;
  // Runs `body` inside one transaction; rolls back and rethrows when it throws.
  // Calls from the same thread may nest (the inner ones join the outer transaction).
  virtual void Transaction(const std::function<void()>& body) = 0;
  virtual std::string Kind() const = 0;  // "sqlite" or "postgresql"
};

// The nesting rule every engine shares: an inner call joins the outer transaction;
// the outermost one begins, commits (depth back to 0 first) or rolls back and rethrows.
void NestedTransaction(int& depth, const std::function<void()>& body, const std::function<void()>& begin,
                       const std::function<void()>& commit, const std::function<void()>& rollback);

// Opens <dataDir>/skarv.db (created on first start).
std::unique_ptr<Db> OpenSqlite(const std::string& path);
// Opens a PostgreSQL database by libpq connection string. Throws DbError.
std::unique_ptr<Db> OpenPostgres(const std::string& connectionString);

// Creates or upgrades the tables; the schema version lives in `schema_version`.
// `upTo` (> 0) stops at that version (tests of the upgrade steps).
void MigrateSchema(Db& db, int upTo = 0);
int SchemaVersion(Db& db);

}  // namespace server
