#include "engine/platform/PrefStore.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>

#include <cmath>
#include <ctime>
#include <limits>
#include <system_error>

#include "engine/core/Log.h"
#include "engine/platform/Application.h"

namespace fs = std::filesystem;

#include <type_traits>

namespace engine {
namespace {

// Marks our files so a foreign SQLite database is never mistaken for a store.
constexpr int kApplicationId = 0x534B5046;  // "SKPF"

constexpr const char* kCreateSchema =
    "BEGIN IMMEDIATE;"
    "CREATE TABLE prefs(key TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL, value) WITHOUT ROWID;"
    "PRAGMA application_id=1397444678;"
    "PRAGMA user_version=1;"
    "COMMIT;";
static_assert(kApplicationId == 1397444678 && PrefStore::kSchemaVersion == 1,
              "keep kCreateSchema in step with the constants");

bool IsDamage(int rc) {
  int primary = rc & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB || primary == SQLITE_FORMAT;
}

// Resets a cached statement when the call that used it returns.
struct StmtReset {
  sqlite3_stmt* s;
  ~StmtReset() {
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
  }
};

void BindKey(sqlite3_stmt* s, std::string_view key) {
  sqlite3_bind_text(s, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
}

struct DefaultStore {
  std::mutex mu;
  std::unique_ptr<PrefStore> store;
};

DefaultStore& Defaults() {
  static DefaultStore d;
  return d;
}

}  // namespace

PrefStore::PrefStore(fs::path file, int busyTimeoutMs)
    : file_(std::move(file)), busyTimeoutMs_(busyTimeoutMs) {
  std::error_code ec;
  if (file_.has_parent_path()) fs::create_directories(file_.parent_path(), ec);  // failure shows at open
  // One process at a time owns a store file: two sessions caching and writing the
  // same keys would overwrite each other's progress. The lock file is held until
  // the store closes (the kernel drops it when the process dies).
  std::string holder;
  if (!LockFile(holder)) {
    Log::Error(fmt::format(
        "PrefStore: {} is in use by another running instance{}; this session keeps its preferences in an "
        "in-memory store and saves nothing (start it with another data folder to keep progress)",
        file_.string(), holder.empty() ? "" : " (pid " + holder + ")"));
    OpenMemory();
    return;
  }
  std::string why;
  OpenResult r = OpenFile(file_, why);
  if (r == OpenResult::Damaged) {
    Close();
    if (MoveAside()) {
      Log::Warning(fmt::format(
          "PrefStore: preference file {} is damaged ({}); moved it to {} and started a fresh store",
          file_.string(), why, movedAside_->string()));
      r = OpenFile(file_, why);
    } else {
      r = OpenResult::Unavailable;
      why = "damaged and could not be moved aside: " + why;
    }
  }
  if (r != OpenResult::Ok) {
    Close();
    Log::Error(
        fmt::format("PrefStore: cannot use {} ({}); preferences of this session are kept in memory only",
                    file_.string(), why));
    OpenMemory();
    return;
  }
  persistent_ = true;
}

PrefStore::~PrefStore() {
  Close();
  if (lockFd_ >= 0) ::close(lockFd_);  // releases the lock
}

bool PrefStore::LockFile(std::string& holder) {
  const std::string path = file_.string() + ".lock";
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return true;  // no lock possible (read-only folder): opening the store says why
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    char buf[32] = {};
    ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
    for (ssize_t k = 0; k < n && buf[k] >= '0' && buf[k] <= '9'; ++k) holder += buf[k];
    ::close(fd);
    return false;
  }
  const std::string pid = std::to_string(::getpid());
  if (::ftruncate(fd, 0) == 0) {
    ssize_t written = ::pwrite(fd, pid.data(), pid.size(), 0);  // only for a second instance's message
    (void)written;
  }
  lockFd_ = fd;
  return true;
}

PrefStore::OpenResult PrefStore::OpenFile(const fs::path& file, std::string& why) {
  int rc = sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    why = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    return OpenResult::Unavailable;
  }
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, busyTimeoutMs_);
  // Until the file is known to be a healthy store, closing must not fold its log
  // into it: a damaged file is moved aside exactly as it was found.
  sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);

  // Runs one statement and hands each row's first column to onRow; returns the rc.
  auto query = [&](const char* sql, auto&& onRow) {
    sqlite3_stmt* s = nullptr;
    int qrc = sqlite3_prepare_v2(db_, sql, -1, &s, nullptr);
    while (qrc == SQLITE_OK) {
      int step = sqlite3_step(s);
      if (step == SQLITE_ROW) {
        onRow(s);
        continue;
      }
      if (step != SQLITE_DONE) qrc = step;
      break;
    }
    if (qrc != SQLITE_OK) why = sqlite3_errmsg(db_);
    sqlite3_finalize(s);
    return qrc;
  };
  auto failed = [&](int qrc) { return IsDamage(qrc) ? OpenResult::Damaged : OpenResult::Unavailable; };

  // The first read of the file: a non-database or broken page tree shows up here.
  std::string integrity;
  rc = query("PRAGMA integrity_check(4)", [&](sqlite3_stmt* s) {
    if (!integrity.empty()) integrity += "; ";
    if (auto t = sqlite3_column_text(s, 0)) integrity += reinterpret_cast<const char*>(t);
  });
  if (rc != SQLITE_OK) return failed(rc);
  if (integrity != "ok") {
    why = "integrity check: " + integrity.substr(0, 300);
    return OpenResult::Damaged;
  }

  int64_t version = -1, appId = -1, objects = -1;
  rc = query("PRAGMA user_version", [&](sqlite3_stmt* s) { version = sqlite3_column_int64(s, 0); });
  if (rc == SQLITE_OK)
    rc = query("PRAGMA application_id", [&](sqlite3_stmt* s) { appId = sqlite3_column_int64(s, 0); });
  if (rc == SQLITE_OK)
    rc = query("SELECT count(*) FROM sqlite_master",
               [&](sqlite3_stmt* s) { objects = sqlite3_column_int64(s, 0); });
  if (rc != SQLITE_OK) return failed(rc);

  // Nothing is written to the file before it is known to be ours (or empty).
  const bool fresh = version == 0 && appId == 0 && objects == 0;
  if (!fresh && appId != kApplicationId) {
    why = "not a preference store";
    return OpenResult::Damaged;
  } else if (!fresh && version > kSchemaVersion) {
    // Written by a newer build: leave it for that build rather than discard it.
    why = "schema version " + std::to_string(version) + " is newer than this build's " +
          std::to_string(kSchemaVersion);
    return OpenResult::Unavailable;
  } else if (!fresh && version != kSchemaVersion) {
    why = "unknown schema version " + std::to_string(version);
    return OpenResult::Damaged;
  }

  // WAL: a write appends its pages to the log and the commit is one more append, so
  // a process dying at any instant leaves either the whole transaction or none of
  // it, and readers never see half a write.
  // synchronous=NORMAL: in WAL mode a commit's frames are written to the log file
  // (into the kernel's page cache) before sqlite3_step returns; the kernel keeps
  // them when the process is killed, even by SIGKILL, so every completed write
  // survives and the file stays consistent. Only a power cut or kernel crash can
  // drop the last few commits (never corrupting the file); FULL would close that gap
  // with an fsync per write, a stall the main thread cannot afford on every
  // preference write.
  std::string mode;
  rc = query("PRAGMA journal_mode=WAL", [&](sqlite3_stmt* s) {
    if (auto t = sqlite3_column_text(s, 0)) mode = reinterpret_cast<const char*>(t);
  });
  if (rc != SQLITE_OK) return failed(rc);
  if (mode != "wal")
    Log::Warning(
        fmt::format("PrefStore: {} runs in journal mode \"{}\" instead of WAL", file.string(), mode));
  rc = query("PRAGMA synchronous=NORMAL", [](sqlite3_stmt*) {});
  if (rc != SQLITE_OK) return failed(rc);

  if (fresh) {
    char* err = nullptr;
    rc = sqlite3_exec(db_, kCreateSchema, nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
      why = err ? err : sqlite3_errstr(rc);
      sqlite3_free(err);
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      return failed(rc);
    }
  }

  if (!PrepareStatements(why)) {
    rc = sqlite3_errcode(db_);
    // A missing table or column is a wrong schema; anything else is transient.
    return (rc & 0xff) == SQLITE_ERROR || IsDamage(rc) ? OpenResult::Damaged : OpenResult::Unavailable;
  }
  sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
  return OpenResult::Ok;
}

bool PrefStore::PrepareStatements(std::string& why) {
  struct {
    sqlite3_stmt** stmt;
    const char* sql;
  } const list[] = {
      {&get_, "SELECT type, value FROM prefs WHERE key = ?1"},
      {&put_,
       "INSERT INTO prefs(key, type, value) VALUES(?1, ?2, ?3) "
       "ON CONFLICT(key) DO UPDATE SET type = excluded.type, value = excluded.value"},
      {&has_, "SELECT 1 FROM prefs WHERE key = ?1"},
      {&del_, "DELETE FROM prefs WHERE key = ?1"},
      {&clear_, "DELETE FROM prefs"},
  };
  for (const auto& e : list) {
    if (sqlite3_prepare_v3(db_, e.sql, -1, SQLITE_PREPARE_PERSISTENT, e.stmt, nullptr) != SQLITE_OK) {
      why = sqlite3_errmsg(db_);
      return false;
    }
  }
  return true;
}

void PrefStore::Close() {
  for (sqlite3_stmt** s : {&get_, &put_, &has_, &del_, &clear_}) {
    sqlite3_finalize(*s);
    *s = nullptr;
  }
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

void PrefStore::OpenMemory() {
  persistent_ = false;
  std::string why;
  if (sqlite3_open_v2(":memory:", &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK ||
      sqlite3_exec(db_, kCreateSchema, nullptr, nullptr, nullptr) != SQLITE_OK || !PrepareStatements(why)) {
    Log::Error(fmt::format("PrefStore: cannot create the in-memory store: {}",
                           db_ ? sqlite3_errmsg(db_) : "out of memory"));
    Close();  // every call then returns its default
  }
}

bool PrefStore::MoveAside() {
  std::error_code ec;
  const std::string base = file_.string() + ".damaged-" + std::to_string(std::time(nullptr));
  fs::path target = base;
  for (int n = 2; fs::exists(target, ec) || fs::exists(target.string() + "-wal", ec); ++n)
    target = base + "-" + std::to_string(n);
  fs::rename(file_, target, ec);
  if (ec) {
    Log::Error(fmt::format("PrefStore: cannot move damaged {} aside: {}", file_.string(), ec.message()));
    return false;
  }
  movedAside_ = target;
  // The log and index belong to the damaged file; left here, SQLite would replay
  // the old log into the fresh store. They travel with it under matching names.
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    fs::path side = file_.string() + suffix;
    if (!fs::exists(side, ec)) continue;
    fs::rename(side, target.string() + suffix, ec);
    if (ec) {
      Log::Error(fmt::format("PrefStore: cannot move {} aside: {}", side.string(), ec.message()));
      return false;
    }
  }
  return true;
}

void PrefStore::LogError(const char* op, std::string_view key) {
  Log::Error(
      fmt::format("PrefStore: {} \"{}\" failed: {}", op, key, db_ ? sqlite3_errmsg(db_) : "store closed"));
}

bool PrefStore::Fetch(std::string_view key, Type want, const char* op) {
  BindKey(get_, key);
  int rc = sqlite3_step(get_);
  if (rc == SQLITE_ROW) return sqlite3_column_int(get_, 0) == static_cast<int>(want);
  if (rc != SQLITE_DONE) LogError(op, key);
  return false;
}

int32_t PrefStore::GetInt(std::string_view key, int32_t defaultValue) {
  std::lock_guard lock(mu_);
  if (!db_) return defaultValue;
  StmtReset reset{get_};
  if (!Fetch(key, Type::Int, "GetInt") || sqlite3_column_type(get_, 1) != SQLITE_INTEGER) return defaultValue;
  int64_t v = sqlite3_column_int64(get_, 1);
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) {
    Log::Error(fmt::format("PrefStore: GetInt \"{}\" holds {} which is outside int32", key, v));
    return defaultValue;
  }
  return static_cast<int32_t>(v);
}

float PrefStore::GetFloat(std::string_view key, float defaultValue) {
  std::lock_guard lock(mu_);
  if (!db_) return defaultValue;
  StmtReset reset{get_};
  if (!Fetch(key, Type::Float, "GetFloat")) return defaultValue;
  switch (sqlite3_column_type(get_, 1)) {
    case SQLITE_FLOAT:
    case SQLITE_INTEGER:
      return static_cast<float>(sqlite3_column_double(get_, 1));
    case SQLITE_NULL:
      return std::numeric_limits<float>::quiet_NaN();  // SQLite stores NaN as NULL
    default:
      return defaultValue;
  }
}

std::string PrefStore::GetString(std::string_view key, std::string_view defaultValue) {
  std::lock_guard lock(mu_);
  if (!db_) return std::string(defaultValue);
  StmtReset reset{get_};
  if (!Fetch(key, Type::Text, "GetString") || sqlite3_column_type(get_, 1) != SQLITE_TEXT)
    return std::string(defaultValue);
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(get_, 1));
  return text ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(get_, 1))) : std::string();
}

bool PrefStore::Put(std::string_view key, Type type, const char* op, int64_t i, double d,
                    std::string_view s) {
  if (!db_) return false;
  StmtReset reset{put_};
  BindKey(put_, key);
  sqlite3_bind_int(put_, 2, static_cast<int>(type));
  switch (type) {
    case Type::Int:
      sqlite3_bind_int64(put_, 3, i);
      break;
    case Type::Float:
      sqlite3_bind_double(put_, 3, d);
      break;
    case Type::Text:
      sqlite3_bind_text(put_, 3, s.data(), static_cast<int>(s.size()), SQLITE_STATIC);
      break;
  }
  if (sqlite3_step(put_) != SQLITE_DONE) {
    LogError(op, key);
    return false;
  }
  return true;
}

void PrefStore::SetInt(std::string_view key, int32_t value) {
  std::lock_guard lock(mu_);
  Put(key, Type::Int, "SetInt", value, 0, {});
}

void PrefStore::SetFloat(std::string_view key, float value) {
  std::lock_guard lock(mu_);
  Put(key, Type::Float, "SetFloat", 0, static_cast<double>(value), {});
}

void PrefStore::SetString(std::string_view key, std::string_view value) {
  std::lock_guard lock(mu_);
  Put(key, Type::Text, "SetString", 0, 0, value);
}

bool PrefStore::WriteTogether(const std::vector<Write>& writes) {
  std::lock_guard lock(mu_);
  if (!db_) return false;
  if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
    LogError("WriteTogether", "BEGIN");
    return false;
  }
  for (const Write& w : writes) {
    bool ok = std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, int32_t>) return Put(w.key, Type::Int, "WriteTogether", v, 0, {});
          else if constexpr (std::is_same_v<T, float>)
            return Put(w.key, Type::Float, "WriteTogether", 0, static_cast<double>(v), {});
          else return Put(w.key, Type::Text, "WriteTogether", 0, 0, v);
        },
        w.value);
    if (!ok) {
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      return false;
    }
  }
  if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    LogError("WriteTogether", "COMMIT");
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
  }
  return true;
}

bool PrefStore::HasKey(std::string_view key) {
  std::lock_guard lock(mu_);
  if (!db_) return false;
  StmtReset reset{has_};
  BindKey(has_, key);
  int rc = sqlite3_step(has_);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) LogError("HasKey", key);
  return rc == SQLITE_ROW;
}

void PrefStore::DeleteKey(std::string_view key) {
  std::lock_guard lock(mu_);
  if (!db_) return;
  StmtReset reset{del_};
  BindKey(del_, key);
  if (sqlite3_step(del_) != SQLITE_DONE) LogError("DeleteKey", key);
}

void PrefStore::DeleteAll() {
  std::lock_guard lock(mu_);
  if (!db_) return;
  StmtReset reset{clear_};
  if (sqlite3_step(clear_) != SQLITE_DONE) LogError("DeleteAll", "*");
}

PrefStore& PrefStore::Default() {
  auto& d = Defaults();
  std::lock_guard lock(d.mu);
  if (!d.store) d.store = std::make_unique<PrefStore>(Application::PersistentDataPath() / kFileName);
  return *d.store;
}

void PrefStore::ResetDefault() {
  auto& d = Defaults();
  std::lock_guard lock(d.mu);
  d.store.reset();
}

}  // namespace engine
