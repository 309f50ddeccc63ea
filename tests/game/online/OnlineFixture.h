#pragma once
// Test bench for the online client: a fresh store and game state, frames stepped by
// hand (game time runs ahead of the wall clock), a fake UTC clock for the watchdog,
// and a peer process with recording game servers and an info service on loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../support/PrefFixture.h"
#include "engine/core/Dispatcher.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/core/Scene.h"
#include "engine/core/Time.h"
#include "engine/platform/Application.h"
#include "engine/platform/Services.h"
#include "game/config/ConfigApi.h"
#include "game/config/WebReklamId.h"
#include "game/online/Network.h"
#include "game/online/NetworkPlayer.h"
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

// The servers run in a peer process (tests/game/online/peer_main.cpp); this side
// sends it one JSON command per line and reads one JSON answer.
class Peer {
 public:
  explicit Peer(const std::string& mode = "fake", const std::string& dataDir = "") {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      const std::string bin = std::string(SKARV_TEST_BIN_DIR) + "/tests/game/online/online_test_peer";
      execl(bin.c_str(), bin.c_str(), mode.c_str(), dataDir.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to_ = fdopen(in[1], "w");
    from_ = fdopen(out[0], "r");
    hello = ReadLine();
  }
  ~Peer() {
    if (to_) {
      fputs("{\"cmd\":\"quit\"}\n", to_);
      fclose(to_);
    }
    if (from_) fclose(from_);
    int st = 0;
    waitpid(pid_, &st, 0);
  }
  Json Call(const Json& cmd) {
    std::lock_guard lock(mu_);
    const std::string line = cmd.dump() + "\n";
    fputs(line.c_str(), to_);
    fflush(to_);
    return ReadLine();
  }
  int Port(const char* which) const { return hello.value(which, 0); }
  Json hello;

 private:
  Json ReadLine() {
    std::string line;
    int c;
    while ((c = fgetc(from_)) != EOF && c != '\n') line.push_back(char(c));
    return Json::parse(line, nullptr, false);
  }
  pid_t pid_ = -1;
  FILE* to_ = nullptr;
  FILE* from_ = nullptr;
  std::mutex mu_;
};

// One recording game server of the peer.
class FakeGameServer {
 public:
  FakeGameServer(Peer& p, int index) : peer_(p), index_(index) {}
  int Port() const { return peer_.Port(index_ == 0 ? "game" : "game2"); }
  std::string Url() const { return "ws://127.0.0.1:" + std::to_string(Port()) + "/socket.io/?EIO=4&transport=websocket"; }
  std::string Ipport() const { return "127.0.0.1:" + std::to_string(Port()); }
  std::vector<Json> Payloads(const std::string& name) const {
    Json r = peer_.Call(Json{{"cmd", "events"}, {"server", index_}});
    std::vector<Json> out;
    for (auto& e : r["events"])
      if (e[0] == name) out.push_back(e[1]);
    return out;
  }
  int Count(const std::string& name) const { return int(Payloads(name).size()); }
  void Emit(const std::string& event, Json arg) {
    peer_.Call(Json{{"cmd", "emit"}, {"server", index_}, {"event", event}, {"arg", std::move(arg)}});
  }
  void Restart() { peer_.Call(Json{{"cmd", "restart"}, {"server", index_}}); }
  void DropAll() { peer_.Call(Json{{"cmd", "drop"}, {"server", index_}}); }
  void SetFull(const std::string& msg) { peer_.Call(Json{{"cmd", "full"}, {"server", index_}, {"msg", msg}}); }

 private:
  Peer& peer_;
  int index_;
};

// The peer's information service: documents set per path, optionally failing first.
class FakeInfoService {
 public:
  explicit FakeInfoService(Peer& p) : peer_(p) {}
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(peer_.Port("http")); }
  void Set(const std::string& key, Json value, int failures = 0) {
    peer_.Call(Json{{"cmd", "set"}, {"key", key}, {"value", std::move(value)}, {"failures", failures}});
  }
  Json Requests() const { return peer_.Call(Json{{"cmd", "requests"}})["requests"]; }
  int Count(const std::string& path) const {
    int n = 0;
    for (auto& r : Requests()) n += r["path"] == path;
    return n;
  }

 private:
  Peer& peer_;
};

class OnlineTest : public PrefTest {
 protected:
  void SetUp() override {
    PrefTest::SetUp();
    engine::Application::SetPersistentDataPath(dir.path / "data");
    engine::Runtime::Get().Reset();
    game::Network::ResetForTests();
    game::WebReklamId::ResetForTests();
    game::NetworkPlayer::PlatformCatcher = {};
    game::ConfigApi::Configure({});
    utc = 1.7e9;
    game::Network::UtcNow = [this] { return utc; };
    game::Network::tuneClient = [](game::NetworkClientTuning& t) {
      t.reconnectionDelayMs = 100;
      t.reconnectionDelayMaxMs = 200;
      t.timeoutMs = 3000;
    };
    engine::Log::SetEnabled(true);
    engine::Log::SetConsole(false);
  }
  void TearDown() override {
    engine::Runtime::Get().Reset();
    game::Network::ResetForTests();
    engine::Log::SetConsole(true);
    PrefTest::TearDown();
  }

  // Steps frames of `dt` game seconds until `cond` holds or `realSeconds` pass.
  bool Pump(const std::function<bool()>& cond, double realSeconds = 5, float dt = 0.02f) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(realSeconds);
    while (std::chrono::steady_clock::now() < deadline) {
      engine::Runtime::Get().Frame(dt);
      if (cond()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  // Steps `gameSeconds` of frames (network work keeps arriving meanwhile).
  void Advance(float gameSeconds, float dt = 0.05f) {
    for (float t = 0; t < gameSeconds; t += dt) {
      engine::Runtime::Get().Frame(dt);
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  }

  // Points the game at a "stack" peer's services on real clocks: the info service
  // and the demo store on its HTTP port, a game server address nobody answers.
  void UseStack(const Peer& peer) {
    game::Network::UtcNow = {};
    game::Network::tuneClient = {};
    const std::string http = "http://127.0.0.1:" + std::to_string(peer.Port("http"));
    game::ConfigApiSettings s;
    s.infoBase = http;
    s.demoUpload = http + "/demoupload";
    s.demoFilesBase = http + "/demos/";
    game::ConfigApi::Configure(s);
    game::GameState::ServerURL = "ws://127.0.0.1:1/socket.io/?EIO=4&transport=websocket";
  }

  double utc = 0;
};
