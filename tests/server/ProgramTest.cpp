// skarv-server as a process: starts, says where its data lives, answers, and stops
// cleanly on SIGTERM; bad settings end it with a clear line.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "HttpProbe.h"
#include "net/socketio/Client.h"
#include "server/launch/LocalServices.h"
#include "server/core/Text.h"

// POSIX leaves this declaration to the program. Passing it on gives the child the environment of
// the test run.
extern char** environ;

namespace {

// The folder is fixed when the tests are compiled. Each test skips itself when the server binary
// is not there.
const std::string kBinary = std::string(SKARV_TEST_BIN_DIR) + "/server/skarv-server";

// The test that spawns a child owns both members: it closes err and collects the process with
// Wait.
struct Child {
  pid_t pid = -1;
  FILE* err = nullptr;  // the program's stderr (its log)
};

// Starts the server with stdout and stderr joined in one pipe, whose read end becomes `err`. A
// failed pipe or spawn leaves pid at -1, so callers check it before using the child.
Child Spawn(const std::vector<std::string>& args) {
  int fds[2];
  Child c;
  if (pipe(fds) != 0) return c;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  // These pointers borrow from kBinary and `args`, which outlive the spawn call. posix_spawn finds
  // the end of the list by the null pointer.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(kBinary.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  if (posix_spawn(&c.pid, kBinary.c_str(), &fa, nullptr, argv.data(), environ) != 0) c.pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  // The parent must give up its copy of the write end, or reading would never reach end of file
  // after the child exits.
  close(fds[1]);
  c.err = fdopen(fds[0], "r");
  return c;
}

// Reads log lines until `pattern`'s first group shows up; 0 when the program ended first.
int PortFromLog(FILE* err, const std::string& pattern, std::string& log) {
  const std::regex re(pattern);
  char buf[1024];
  while (fgets(buf, sizeof buf, err)) {
    log += buf;
    std::cmatch m;
    if (std::regex_search(buf, m, re)) return std::stoi(m[1]);
  }
  return 0;
}

// Blocks until the process ends and collects it. An exit code comes back as it is and a death by
// signal as a negative number, for instance -9 for SIGKILL, so 0 means a normal exit.
int Wait(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

}  // namespace

TEST(ServerProgram, StartsLogsItsDataAnswersAndStopsOnSigterm) {
  if (!std::filesystem::exists(kBinary)) GTEST_SKIP() << "skarv-server not built";
  const auto dir = std::filesystem::temp_directory_path() / ("skarv-prog-" + server::RandomText(8));
  // Port 0 lets the system pick free ports, so parallel runs do not collide; the real number is
  // then read from the log.
  Child c = Spawn({"--data", dir.string(), "--game-port", "0", "--friends-port", "0", "--http-port", "0"});
  ASSERT_GT(c.pid, 0);
  std::string log, line;
  char buf[1024];
  int httpPort = 0;
  const std::regex http("HTTP services on 127\\.0\\.0\\.1:([0-9]+)");
  while (httpPort == 0 && fgets(buf, sizeof buf, c.err)) {
    log += buf;
    std::cmatch m;
    if (std::regex_search(buf, m, http)) httpPort = std::stoi(m[1]);
  }
  ASSERT_GT(httpPort, 0) << log;
  EXPECT_NE(log.find("data in " + dir.string()), std::string::npos) << log;
  const auto servers = server::test::HttpCall(std::uint16_t(httpPort), "GET", "/servers");
  EXPECT_TRUE(servers.ok());
  EXPECT_NE(servers.body.find("\"Local\""), std::string::npos);

  // After the signal the log is read to its end before waiting. This keeps the last lines for the
  // check below, and the child cannot get stuck on a full pipe.
  kill(c.pid, SIGTERM);
  while (fgets(buf, sizeof buf, c.err)) log += buf;
  fclose(c.err);
  EXPECT_EQ(Wait(c.pid), 0) << log;
  EXPECT_NE(log.find("skarv services: stopped"), std::string::npos) << log;
  EXPECT_TRUE(std::filesystem::exists(dir / "skarv.db"));
  std::filesystem::remove_all(dir);
}

TEST(ServerProgram, BadSettingsAreRefusedWithoutEchoingValues) {
  if (!std::filesystem::exists(kBinary)) GTEST_SKIP() << "skarv-server not built";
  const auto file = std::filesystem::temp_directory_path() / ("skarv-prog-" + server::RandomText(8) + ".conf");
  // An unknown key, a port that is not a number, and a line without a value: each has to end the
  // program with code 2.
  for (const std::string& text : {std::string("no_such_key = 1\n"), std::string("game_port = lots\n"),
                                  std::string("postgres\n")}) {
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // program starts, and each round overwrites the last. The valid first line plants a password
    // that must not show up in the log.
    std::ofstream(file) << "postgres = host=db password=hunter2\n" << text;
    Child c = Spawn({"--settings", file.string()});
    ASSERT_GT(c.pid, 0);
    std::string log;
    char buf[1024];
    while (fgets(buf, sizeof buf, c.err)) log += buf;
    fclose(c.err);
    EXPECT_EQ(Wait(c.pid), 2) << log;
    EXPECT_NE(log.find(file.string()), std::string::npos) << log;
    EXPECT_EQ(log.find("hunter2"), std::string::npos) << log;
  }
  std::filesystem::remove(file);
}

TEST(ServerProgram, TwoGameServerProcessesBehindOneInfoService) {
  if (!std::filesystem::exists(kBinary)) GTEST_SKIP() << "skarv-server not built";
  const auto dir = std::filesystem::temp_directory_path() / ("skarv-prog-" + server::RandomText(8));
  // Both processes share the store (one SQLite file here; PostgreSQL across hosts).
  Child a = Spawn({"--data", dir.string(), "--game-port", "0", "--friends-port", "0", "--http-port", "0",
                   "--room-capacity", "1"});
  std::string logA, logB;
  // The game port is logged before the HTTP port, and the calls must keep that order: searching
  // for the HTTP line first would swallow the other.
  const int gameA = PortFromLog(a.err, "game and menu server on 127\\.0\\.0\\.1:([0-9]+)", logA);
  const int httpA = PortFromLog(a.err, "HTTP services on 127\\.0\\.0\\.1:([0-9]+)", logA);
  // The second process runs only the game part, so every lookup below goes to the first one's HTTP
  // port.
  Child b = Spawn({"--data", dir.string(), "--only", "game", "--name", "Second", "--game-port", "0",
                   "--room-capacity", "1"});
  const int gameB = PortFromLog(b.err, "game and menu server on 127\\.0\\.0\\.1:([0-9]+)", logB);
  ASSERT_TRUE(gameA && httpA && gameB) << logA << logB;

  // One player fills the first server's room; the lookup then names only the second.
  net::socketio::ClientOptions o;
  o.reconnection = false;
  net::socketio::Client player("http://127.0.0.1:" + std::to_string(gameA), o);
  player.Emit("joinroom", nlohmann::ordered_json{{"room", "Surf-Deep"}});
  std::string body;
  // The join reaches the lookup with some delay, so it is polled: 200 rounds with 50 ms pauses,
  // about 10 seconds plus the calls themselves.
  for (int i = 0; i < 200; ++i) {
    body = server::test::HttpCall(std::uint16_t(httpA), "GET", "/map/Surf-Deep").body;
    // Both conditions are needed, because a failed call has an empty body, which lacks "Local" as
    // well.
    if (body.find("\"Local\"") == std::string::npos && body.find("\"Second\"") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_NE(body.find("127.0.0.1:" + std::to_string(gameB)), std::string::npos) << body;
  EXPECT_EQ(body.find("\"Local\""), std::string::npos) << body;
  EXPECT_NE(server::test::HttpCall(std::uint16_t(httpA), "GET", "/servers").body.find("\"Second\""), std::string::npos);

  for (Child* c : {&b, &a}) {
    kill(c->pid, SIGTERM);
    char buf[1024];
    while (fgets(buf, sizeof buf, c->err)) {
    }
    fclose(c->err);
    EXPECT_EQ(Wait(c->pid), 0);
  }
  std::filesystem::remove_all(dir);
}

TEST(ServerProgram, LauncherStartsAndStopsTheChildStack) {
  if (!std::filesystem::exists(kBinary)) GTEST_SKIP() << "skarv-server not built";
  const auto dir = std::filesystem::temp_directory_path() / ("skarv-prog-" + server::RandomText(8));
  // The three zeros ask for free ports; after Start the getters must return the real ones.
  server::LocalServices local({kBinary, dir.string(), "127.0.0.1", 0, 0, 0});
  std::string error;
  ASSERT_TRUE(local.Start(&error)) << error;
  ASSERT_GT(local.HttpPort(), 0);
  EXPECT_GT(local.GamePort(), 0);
  EXPECT_GT(local.FriendsPort(), 0);
  EXPECT_TRUE(server::test::HttpCall(local.HttpPort(), "GET", "/date").ok());
  local.Stop();
  EXPECT_FALSE(local.Running());
  // Status 0 is how HttpCall reports that nobody answered.
  EXPECT_EQ(server::test::HttpCall(local.HttpPort(), "GET", "/date").status, 0);  // gone

  // A missing binary must make Start return false with a readable reason.
  server::LocalServices missing({"/nonexistent/skarv-server", dir.string(), "127.0.0.1", 0, 0, 0});
  EXPECT_FALSE(missing.Start(&error));
  EXPECT_NE(error.find("not found"), std::string::npos);
  std::filesystem::remove_all(dir);
}
