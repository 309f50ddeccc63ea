/*
 * Checks PrefStore, a typed key-value store kept in an SQLite file, from outside and inside. Small
 * helpers prepare the file behind the store's back, either as raw bytes or through a separate
 * SQLite connection, and the tests then open a store on it and look at values, log lines and files
 * left in the folder. Braces around a store matter: its destructor closes the file, and a store
 * opened while another still holds the same file falls back to memory. A table of damage cases
 * drives the test for files that have to be moved aside.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/core/Log.h"
#include "engine/platform/PrefStore.h"
#include "tests/engine/platform/TempDir.h"

namespace fs = std::filesystem;
using engine::PrefStore;

namespace {

// A file that can't be opened reads as an empty vector, not as an error.
std::vector<char> ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const fs::path& p, const std::vector<char>& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Uses its own connection, so call it while no store has the file open. It returns void because
// ASSERT_EQ needs that; a failed open leaves only this function and the calling test goes on.
void Exec(const fs::path& file, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  char* err = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
  sqlite3_free(err);
  sqlite3_close(db);
}

// A healthy store holding a few hundred keys, closed, so the file is self-contained.
std::vector<char> HealthyStoreBytes(const fs::path& file) {
  {
    // 300 values of 200 characters make 60,000 bytes, so the file reaches well past offset 4696,
    // where the scribbled page case stops writing.
    PrefStore s(file);
    for (int i = 0; i < 300; ++i) s.SetString("key" + std::to_string(i), std::string(200, 'x'));
  }
  return ReadAll(file);
}

class PrefStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { engine::Log::SetConsole(false); }
  TempDir dir;
  // Must stay below dir: members are initialised in order of declaration and this one reads
  // dir.path.
  fs::path file = dir.path / "prefs.sqlite";
};

TEST_F(PrefStoreTest, TypedValuesRoundTripAndSurviveReopen) {
  // The length 3 keeps the zero byte and the b; built from the literal alone, the string would end
  // after a.
  const std::string nul("a\0b", 3);
  const std::string hostile = "'); DROP TABLE prefs; --";
  {
    PrefStore s(file);
    s.SetInt("min", std::numeric_limits<int32_t>::min());
    s.SetInt("max", std::numeric_limits<int32_t>::max());
    s.SetFloat("pi", 3.14159274f);
    s.SetFloat("tiny", std::numeric_limits<float>::denorm_min());
    s.SetFloat("inf", -std::numeric_limits<float>::infinity());
    s.SetFloat("nan", std::numeric_limits<float>::quiet_NaN());
    s.SetString("empty", "");
    s.SetString("utf8", "Çağrı 🐇");
    s.SetString("nul", nul);
    s.SetString(hostile, hostile);
  }
  PrefStore s(file);
  EXPECT_EQ(s.GetInt("min", 1), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(s.GetInt("max", 1), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(s.GetFloat("pi"), 3.14159274f);
  EXPECT_EQ(s.GetFloat("tiny"), std::numeric_limits<float>::denorm_min());
  EXPECT_EQ(s.GetFloat("inf"), -std::numeric_limits<float>::infinity());
  // NaN never equals itself, hence isnan. With 1.0 as the default, a NaN can only come from the
  // store, and SQLite turns a NaN bound as a double into NULL.
  EXPECT_TRUE(std::isnan(s.GetFloat("nan", 1.0f)));
  EXPECT_TRUE(s.HasKey("empty"));
  // The non-empty default tells a stored empty string from a missing key.
  EXPECT_EQ(s.GetString("empty", "default"), "");
  EXPECT_EQ(s.GetString("utf8"), "Çağrı 🐇");
  EXPECT_EQ(s.GetString("nul"), nul);
  EXPECT_EQ(s.GetString(hostile), hostile);
  EXPECT_TRUE(s.HasKey("min"));
}

TEST_F(PrefStoreTest, WrongTypeReadsGiveTheDefaultAndAnotherTypeReplaces) {
  PrefStore s(file);
  s.SetInt("a", 5);
  EXPECT_EQ(s.GetFloat("a", 1.5f), 1.5f);
  EXPECT_EQ(s.GetString("a", "d"), "d");
  EXPECT_EQ(s.GetInt("absent", 7), 7);

  s.SetString("a", "5");  // retyped: the int is gone
  // Getting -1 and not 5 shows that text is not parsed into a number on reading.
  EXPECT_EQ(s.GetInt("a", -1), -1);
  EXPECT_EQ(s.GetString("a"), "5");
  s.SetFloat("a", 2.0f);
  EXPECT_EQ(s.GetString("a", "d"), "d");
  EXPECT_EQ(s.GetFloat("a"), 2.0f);
}

TEST_F(PrefStoreTest, DeleteKeyAndDeleteAll) {
  PrefStore s(file);
  s.SetInt("a", 1);
  s.SetString("b", "x");
  s.DeleteKey("a");
  s.DeleteKey("never-there");
  EXPECT_FALSE(s.HasKey("a"));
  EXPECT_EQ(s.GetInt("a", 9), 9);
  EXPECT_TRUE(s.HasKey("b"));
  s.DeleteAll();
  EXPECT_FALSE(s.HasKey("b"));
  s.SetInt("c", 3);  // usable after clearing
  EXPECT_EQ(s.GetInt("c"), 3);
}

// One way to spoil a store. make may build a real store at the path first, and returns the bytes
// the test then writes there.
struct Damage {
  const char* name;
  std::vector<char> (*make)(const fs::path& file);
  bool withLog = false;  // a write-ahead log lies beside the file too
};

const Damage kDamages[] = {
    {"random bytes",
     [](const fs::path&) {
       // The fixed seed gives the same bytes on each run.
       std::mt19937 rng(7);
       std::vector<char> b(8192);
       for (auto& c : b) c = static_cast<char>(rng());
       return b;
     }},
    {"truncated header",
     [](const fs::path& f) {
       auto b = HealthyStoreBytes(f);
       // An SQLite header is 100 bytes long, so 40 cuts it short.
       b.resize(40);
       return b;
     }},
    {"truncated pages",
     [](const fs::path& f) {
       auto b = HealthyStoreBytes(f);
       // The header survives here but promises more pages than the file holds.
       b.resize(b.size() / 2);
       return b;
     }},
    {"scribbled page",
     [](const fs::path& f) {
       auto b = HealthyStoreBytes(f);
       // Overwrites offsets 4104 to 4695. The first page stays whole, so the damage shows only
       // when later pages are examined.
       for (size_t i = 4096 + 8; i < 4096 + 600; ++i) b[i] = static_cast<char>(0xA5);  // second page
       return b;
     },
     true},
    {"another program's database",
     [](const fs::path& f) {
       Exec(f, "CREATE TABLE scores(name TEXT, points INTEGER); INSERT INTO scores VALUES('x', 1);");
       return ReadAll(f);
     }},
};

TEST_F(PrefStoreTest, DamagedFileIsMovedAsideAndAFreshStoreStarts) {
  for (const auto& d : kDamages) {
    SCOPED_TRACE(d.name);
    TempDir caseDir;
    const fs::path f = caseDir.path / "prefs.sqlite";
    const std::vector<char> bad = d.make(f);
    WriteAll(f, bad);
    // SQLite finds a log by its name, the database's plus -wal, so a log left behind would be
    // taken for the fresh store's.
    const std::vector<char> badLog(1000, 'w');
    if (d.withLog) WriteAll(f.string() + "-wal", badLog);

    engine::LogCapture log;
    {
      PrefStore s(f);
      ASSERT_TRUE(s.MovedAside().has_value());
      const fs::path aside = *s.MovedAside();
      EXPECT_EQ(aside.parent_path(), caseDir.path);
      // rfind from position 0 can match only at the start, so this is a prefix test.
      EXPECT_EQ(aside.filename().string().rfind("prefs.sqlite.damaged-", 0), 0u) << aside;
      EXPECT_EQ(ReadAll(aside), bad);  // kept, byte for byte
      if (d.withLog) {
        EXPECT_EQ(ReadAll(aside.string() + "-wal"), badLog);
      }
      EXPECT_EQ(log.Lines().size(), 1u);
      EXPECT_EQ(log.Count(aside.string()), 1u);

      EXPECT_TRUE(s.Persistent());
      EXPECT_FALSE(s.HasKey("key1"));
      s.SetInt("after", 42);
    }
    PrefStore again(f);  // the fresh store is a healthy one from now on
    EXPECT_FALSE(again.MovedAside().has_value());
    EXPECT_EQ(again.GetInt("after"), 42);
    // Still one line, counted over both stores: the second opening logged nothing.
    EXPECT_EQ(log.Lines().size(), 1u);
  }
}

TEST_F(PrefStoreTest, HealthyOrUnusableFilesAreNeverMovedOrLost) {
  {
    PrefStore s(file);
    s.SetInt("coin", 1234);
  }
  // Reopening a healthy store, repeatedly, changes nothing and logs nothing.
  {
    engine::LogCapture log;
    for (int i = 0; i < 3; ++i) {
      PrefStore s(file);
      EXPECT_FALSE(s.MovedAside().has_value());
      EXPECT_EQ(s.GetInt("coin"), 1234);
    }
    EXPECT_TRUE(log.Lines().empty());
  }

  // Locked by another connection: not damage. This session runs in memory and the
  // file keeps its values.
  {
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &holder), SQLITE_OK);
    // In write-ahead mode BEGIN EXCLUSIVE alone still lets others read; the exclusive locking mode
    // shuts them out too. The inserted row goes away with the ROLLBACK below.
    ASSERT_EQ(sqlite3_exec(holder,
                           "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; "
                           "INSERT INTO prefs VALUES('held', 1, 1);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    engine::LogCapture log;
    {
      // The holder lives on this same thread and can't let go during the wait, so a short timeout
      // loses nothing.
      PrefStore s(file, /*busyTimeoutMs=*/20);
      EXPECT_FALSE(s.MovedAside().has_value());
      EXPECT_FALSE(s.Persistent());
      s.SetInt("coin", 1);  // memory only
      EXPECT_EQ(s.GetInt("coin"), 1);
    }
    EXPECT_EQ(log.Count(file.string()), 1u);
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
  }

  // Written by a newer build: left for that build.
  Exec(file, "PRAGMA user_version=2");
  {
    PrefStore s(file);
    EXPECT_FALSE(s.MovedAside().has_value());
    EXPECT_FALSE(s.Persistent());
  }
  Exec(file, "PRAGMA user_version=1");

  PrefStore s(file);
  EXPECT_TRUE(s.Persistent());
  // 1234 and not 1: the value set during the locked session never reached the file.
  EXPECT_EQ(s.GetInt("coin"), 1234);
  for (const auto& e : fs::directory_iterator(dir.path))
    EXPECT_EQ(e.path().filename().string().find("damaged"), std::string::npos) << e.path();
}

// A second store on a file that is in use (another instance on the same data
// folder) runs in memory and says so; the first one's writes all reach the file.
TEST_F(PrefStoreTest, ASecondStoreOnAFileInUseRunsInMemoryAndLosesNothing) {
  {
    PrefStore first(file);
    ASSERT_TRUE(first.Persistent());
    first.SetInt("toplam_oyun", 10);
    first.SetString("ServerNick", "first");
    {
      engine::LogCapture log;
      PrefStore second(file);
      EXPECT_FALSE(second.Persistent());
      // Both stores live in this process, so the pid named is our own, and the lock has to work
      // within one process as well as between two.
      EXPECT_EQ(log.Count("is in use by another running instance (pid " + std::to_string(getpid()) + ")"), 1u);
      EXPECT_EQ(log.Count("in-memory store"), 1u);
      EXPECT_EQ(second.GetInt("toplam_oyun", -1), -1) << "a fresh memory store, not a copy to write back";
      second.SetInt("toplam_oyun", 3);
      second.SetString("ServerNick", "second");
      first.SetInt("toplam_oyun", 11);
    }
    // Written after the second store has closed, to show that its closing leaves the first one's
    // hold on the file intact.
    first.SetInt("toplam_oyun", 12);
    EXPECT_EQ(first.GetString("ServerNick"), "first");
  }
  PrefStore again(file);  // the lock went with the first store
  EXPECT_TRUE(again.Persistent());
  EXPECT_EQ(again.GetInt("toplam_oyun"), 12);
  EXPECT_EQ(again.GetString("ServerNick"), "first");
}

TEST_F(PrefStoreTest, EmptyFileBecomesAStore) {
  // SQLite takes a file of zero bytes for a new, empty database, so this is no damage.
  WriteAll(file, {});
  PrefStore s(file);
  EXPECT_TRUE(s.Persistent());
  EXPECT_FALSE(s.MovedAside().has_value());
  s.SetInt("x", 1);
  EXPECT_EQ(s.GetInt("x"), 1);
}

}  // namespace
