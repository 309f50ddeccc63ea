// PostgreSQL engine over libpq: one connection, `?` placeholders turned into $n,
// parameters always sent separately from the statement text.
#include <libpq-fe.h>

#include <cstdlib>
#include <fmt/format.h>
#include <mutex>

#include "server/store/Db.h"

namespace server {
namespace {

// Numbers the `?` marks from $1 in order of appearance, so params[0] becomes $1. A mark inside
// single quotes is copied unchanged: `a = ? AND b = '?' AND c = ?` turns into `a = $1 AND b = '?'
// AND c = $2`.
std::string Placeholders(std::string_view sql) {
  std::string out;
  out.reserve(sql.size() + 16);
  int n = 0;
  bool inQuote = false;
  for (char c : sql) {
    if (c == '\'') inQuote = !inQuote;
    if (c == '?' && !inQuote) out += fmt::format("${}", ++n);
    else out.push_back(c);
  }
  return out;
}

class PgDb final : public Db {
 public:
  explicit PgDb(const std::string& conninfo) {
    conn_ = PQconnectdb(conninfo.c_str());
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
      std::string msg = conn_ ? PQerrorMessage(conn_) : "out of memory";
      // A destructor does not run for an object whose constructor throws, so the failed connection
      // has to be freed here.
      if (conn_) PQfinish(conn_);
      conn_ = nullptr;
      // The connection string may hold a password: never echo it.
      throw DbError("cannot connect to PostgreSQL: " + msg.substr(0, msg.find('\n')));
    }
    Exec("SET client_min_messages TO WARNING", {});
  }
  ~PgDb() override {
    if (conn_) PQfinish(conn_);
  }

  std::int64_t Exec(std::string_view sql, const DbParams& params) override {
    std::lock_guard lock(mu_);
    PGresult* r = Run(sql, params);
    const char* n = PQcmdTuples(r);
    // PQcmdTuples gives an empty string for statements that have no row count, such as CREATE
    // TABLE; those return 0.
    const std::int64_t changed = n && *n ? std::strtoll(n, nullptr, 10) : 0;
    PQclear(r);
    return changed;
  }

  std::vector<DbRow> Query(std::string_view sql, const DbParams& params) override {
    std::lock_guard lock(mu_);
    PGresult* r = Run(sql, params);
    std::vector<DbRow> rows;
    const int nr = PQntuples(r), nc = PQnfields(r);
    rows.reserve(nr);
    for (int i = 0; i < nr; ++i) {
      DbRow row;
      for (int c = 0; c < nc; ++c) {
        if (PQgetisnull(r, i, c)) {
          row.cols.emplace_back(std::monostate{});
          continue;
        }
        const char* t = PQgetvalue(r, i, c);
        // Values arrive as text, so the column's type picks the DbValue alternative each is parsed
        // into; a type not listed stays a string.
        switch (PQftype(r, c)) {
          case 20: case 21: case 23: row.cols.emplace_back(std::int64_t(std::strtoll(t, nullptr, 10))); break;
          case 700: case 701: case 1700: row.cols.emplace_back(std::strtod(t, nullptr)); break;
          case 16: row.cols.emplace_back(std::int64_t(t[0] == 't' ? 1 : 0)); break;
          default: row.cols.emplace_back(std::string(t, std::size_t(PQgetlength(r, i, c))));
        }
      }
      rows.push_back(std::move(row));
    }
    PQclear(r);
    return rows;
  }

  void Transaction(const std::function<void()>& body) override {
    std::lock_guard lock(mu_);
    // The lock is held for the whole body, so statements from other threads wait and cannot slip
    // into this transaction. The rollback uses PQexec directly because Run throws on failure,
    // which would replace the exception being rethrown.
    NestedTransaction(
        depth_, body, [&] { PQclear(Run("BEGIN", {})); }, [&] { PQclear(Run("COMMIT", {})); },
        [&] { PQclear(PQexec(conn_, "ROLLBACK")); });
  }

  std::string Kind() const override { return "postgresql"; }

 private:
  PGresult* Run(std::string_view sql, const DbParams& params) {
    // While depth_ is above 0 a lost connection is not reopened: a fresh session would lack the
    // transaction's earlier statements, so the next one has to fail instead.
    if (PQstatus(conn_) != CONNECTION_OK && depth_ == 0) PQreset(conn_);
    const std::string text = Placeholders(sql);
    // Sized once and never grown, because values keeps pointers into these strings until the call
    // below. A null pointer there sends SQL NULL, which keeps it distinct from an empty string.
    std::vector<std::string> storage(params.size());
    std::vector<const char*> values(params.size());
    for (std::size_t i = 0; i < params.size(); ++i) {
      const auto& v = params[i];
      if (auto p = std::get_if<std::int64_t>(&v)) storage[i] = std::to_string(*p);
      else if (auto d = std::get_if<double>(&v)) storage[i] = fmt::format("{}", *d);
      else if (auto s = std::get_if<std::string>(&v)) storage[i] = *s;
      values[i] = std::holds_alternative<std::monostate>(v) ? nullptr : storage[i].c_str();
    }
    PGresult* r = PQexecParams(conn_, text.c_str(), int(params.size()), nullptr, values.data(), nullptr, nullptr, 0);
    const auto st = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
      std::string msg = r ? PQresultErrorMessage(r) : PQerrorMessage(conn_);
      if (r) PQclear(r);
      throw DbError("postgresql: " + msg.substr(0, msg.find('\n')));
    }
    return r;
  }

  PGconn* conn_ = nullptr;
  // Recursive because a Transaction body calls Exec and Query on the thread that already holds it.
  std::recursive_mutex mu_;
  int depth_ = 0;
};

}  // namespace

std::unique_ptr<Db> OpenPostgres(const std::string& connectionString) { return std::make_unique<PgDb>(connectionString); }

}  // namespace server
