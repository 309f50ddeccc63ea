#pragma once
// Starts an official Socket.IO peer (a node script) on an ephemeral port and stops
// it again. Node comes from PATH (or $NODE); the packages from tests/interop/node.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace skarv::test {

class NodePeer {
 public:
  // Whether node and the installed peers are there; `why` says what is missing.
  static bool Available(std::string* why) {
    const std::filesystem::path mods = ModulesDir();
    if (!std::filesystem::exists(mods / "socket.io") || !std::filesystem::exists(mods / "socket.io-client")) {
      *why = "Socket.IO peers not installed (run scripts/install-test-peers.sh)";
      return false;
    }
    if (std::system((NodeBinary() + " --version >/dev/null 2>&1").c_str()) != 0) {
      *why = "node not found on PATH";
      return false;
    }
    return true;
  }

  NodePeer(std::string script, std::vector<std::string> args) : script_(std::move(script)), args_(std::move(args)) {}
  ~NodePeer() { Stop(); }
  NodePeer(const NodePeer&) = delete;
  NodePeer& operator=(const NodePeer&) = delete;

  // Starts the peer; port 0 = ephemeral. Returns the port it listens on, 0 on failure.
  int Start(int port = 0) {
    int out[2];
    if (pipe(out) != 0) return 0;
    std::vector<std::string> argv = {NodeBinary(), script_, "--port", std::to_string(port)};
    argv.insert(argv.end(), args_.begin(), args_.end());
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive a crashed test
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      setenv("NODE_PATH", ModulesDir().c_str(), 1);
      std::vector<char*> cargv;
      for (auto& a : argv) cargv.push_back(a.data());
      cargv.push_back(nullptr);
      execvp(cargv[0], cargv.data());
      _exit(127);
    }
    close(out[1]);
    FILE* f = fdopen(out[0], "r");
    char line[256] = {};
    port_ = 0;
    if (f && std::fgets(line, sizeof line, f)) std::sscanf(line, "LISTENING %d", &port_);
    if (f) std::fclose(f);
    return port_;
  }

  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  int Port() const { return port_; }
  std::string Url(const std::string& path = "") const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  static std::string ScriptPath(const std::string& name) {
    return std::string(SKARV_SOURCE_DIR) + "/tests/interop/client/" + name;
  }

 private:
  static std::filesystem::path ModulesDir() {
    return std::filesystem::path(SKARV_SOURCE_DIR) / "tests/interop/node/node_modules";
  }
  static std::string NodeBinary() {
    const char* n = std::getenv("NODE");
    return n && *n ? n : "node";
  }

  std::string script_;
  std::vector<std::string> args_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace skarv::test
