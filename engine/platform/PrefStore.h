#pragma once
// Persistent typed key-value store: one SQLite file, every write committed at once.
// A key holds one int32, float32 or text value; writing it with another type
// replaces it, and reading it with the wrong type returns the caller's default.
// Nothing here throws: errors are logged with the key and the store carries on.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace engine {

class PrefStore {
 public:
  static constexpr int kSchemaVersion = 1;
  static constexpr const char* kFileName = "prefs.sqlite";

  // Opens (or creates) the store file. A damaged file is moved aside to
  // "<name>.damaged-<unix time>" and a fresh store starts; a file that cannot be
  // opened for another reason (locked, unreadable, newer schema) is left untouched
  // and this session keeps its preferences in memory. The file belongs to one
  // store at a time ("<name>.lock", held until the store closes): while another
  // process (or store) has it, this one runs in memory and says so in the log.
  explicit PrefStore(std::filesystem::path file, int busyTimeoutMs = 2000);
  ~PrefStore();
  PrefStore(const PrefStore&) = delete;
  PrefStore& operator=(const PrefStore&) = delete;

  // The process-wide store on Application::PersistentDataPath()/prefs.sqlite,
  // opened on first use. ResetDefault closes it; the next Default() reopens on the
  // data folder of that moment.
  static PrefStore& Default();
  static void ResetDefault();

  int32_t GetInt(std::string_view key, int32_t defaultValue = 0);
  void SetInt(std::string_view key, int32_t value);
  float GetFloat(std::string_view key, float defaultValue = 0.0f);
  void SetFloat(std::string_view key, float value);
  std::string GetString(std::string_view key, std::string_view defaultValue = {});
  void SetString(std::string_view key, std::string_view value);

  // Several keys written in one transaction: after a crash either all of them
  // hold their new values or none does (a payment and what it bought).
  struct Write {
    std::string key;
    std::variant<int32_t, float, std::string> value;
  };
  bool WriteTogether(const std::vector<Write>& writes);

  bool HasKey(std::string_view key);
  void DeleteKey(std::string_view key);
  void DeleteAll();
  void Save() {}  // every write is already committed

  const std::filesystem::path& File() const { return file_; }
  bool Persistent() const { return persistent_; }  // false: memory-only session
  // Where a damaged file was moved when this store opened, if it was.
  const std::optional<std::filesystem::path>& MovedAside() const { return movedAside_; }

 private:
  enum class Type : int { Int = 1, Float = 2, Text = 3 };  // stored codes, never renumber
  enum class OpenResult { Ok, Damaged, Unavailable };

  OpenResult OpenFile(const std::filesystem::path& file, std::string& why);
  // Takes the lock file; false (with the holder's pid, when known) if it is held.
  bool LockFile(std::string& holder);
  bool PrepareStatements(std::string& why);
  void Close();
  void OpenMemory();
  bool MoveAside();
  // Runs the cached select for key; true when a row of the wanted type was found.
  bool Fetch(std::string_view key, Type want, const char* op);
  bool Put(std::string_view key, Type type, const char* op, int64_t i, double d, std::string_view s);
  void LogError(const char* op, std::string_view key);

  std::filesystem::path file_;
  int busyTimeoutMs_;
  bool persistent_ = false;
  std::optional<std::filesystem::path> movedAside_;
  std::mutex mu_;
  int lockFd_ = -1;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* get_ = nullptr;
  sqlite3_stmt* put_ = nullptr;
  sqlite3_stmt* has_ = nullptr;
  sqlite3_stmt* del_ = nullptr;
  sqlite3_stmt* clear_ = nullptr;
};

}  // namespace engine
