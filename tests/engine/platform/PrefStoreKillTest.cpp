// A writer process killed with SIGKILL in the middle of its stream of writes must
// leave every write it reported done in the store, and a file that passes SQLite's
// own integrity check.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/Log.h"
#include "engine/platform/PrefStore.h"
#include "tests/engine/platform/PrefWriterText.h"
#include "tests/engine/platform/TempDir.h"

namespace {

// Starts pref_writer, lets it report `killAfter` writes, kills it and returns every
// index it printed (including any still in the pipe when it died).
std::vector<int> RunAndKillWriter(const std::string& file, int first, int killAfter) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    std::string firstText = std::to_string(first);
    execl(PREF_WRITER_PATH, "pref_writer", file.c_str(), firstText.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::vector<int> done;
  std::string pending;
  bool killed = false;
  char buf[4096];
  for (;;) {
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    pending.append(buf, static_cast<size_t>(n));
    for (size_t nl; (nl = pending.find('\n')) != std::string::npos; pending.erase(0, nl + 1))
      done.push_back(std::stoi(pending.substr(0, nl)));
    if (!killed && static_cast<int>(done.size()) >= killAfter) {
      kill(pid, SIGKILL);
      killed = true;  // keep reading: lines already in the pipe count as done
    }
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "writer exited with status " << status;
  return done;
}

std::string IntegrityCheck(const std::string& file) {
  sqlite3* db = nullptr;
  std::string result = "cannot open";
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    result.clear();
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr) == SQLITE_OK) {
      while (sqlite3_step(s) == SQLITE_ROW)
        result += reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    } else {
      result = sqlite3_errmsg(db);
    }
    sqlite3_finalize(s);
  }
  sqlite3_close(db);
  return result;
}

TEST(PrefStoreKill, EveryReportedWriteSurvivesSigkillAndTheFileStaysSound) {
  engine::Log::SetConsole(false);
  TempDir dir;
  const std::string file = (dir.path / "prefs.sqlite").string();
  // Three rounds on the same file, so later kills land on a store with a log to
  // recover and checkpoints under way.
  std::vector<int> all;
  for (int round = 0; round < 3; ++round) {
    std::vector<int> done = RunAndKillWriter(file, round * 100000, 1500);
    ASSERT_GE(done.size(), 1500u) << "round " << round;
    all.insert(all.end(), done.begin(), done.end());

    EXPECT_EQ(IntegrityCheck(file), "ok") << "round " << round;
  }

  engine::LogCapture log;
  engine::PrefStore store(file);
  EXPECT_TRUE(store.Persistent());
  EXPECT_FALSE(store.MovedAside().has_value());
  size_t missing = 0;
  for (int i : all) {
    const std::string n = std::to_string(i);
    if (store.GetInt("k" + n, -1) != i || store.GetString("s" + n) != PrefWriterText(i)) ++missing;
  }
  EXPECT_EQ(missing, 0u) << "of " << all.size() << " reported writes";
  EXPECT_TRUE(log.Lines().empty());
}

}  // namespace
