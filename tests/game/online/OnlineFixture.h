#pragma once
// Test bench for the online client: a fresh store and game state, frames stepped by
// hand (game time runs ahead of the wall clock), a fake UTC clock for the watchdog,
// and a small game server and info service on loopback that record what arrives.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../support/PrefFixture.h"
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
#include "net/http/Server.h"
#include "net/socketio/Server.h"

using Json = nlohmann::json;

// Records every event of every connection; answers like a game server would.
class FakeGameServer {
 public:
  std::string fullMessage;  // non-empty: "joinroom" answers "dc" with it
  bool sendServerTime = false;

  FakeGameServer() {
    net::socketio::ServerOptions o;
    o.address = "127.0.0.1";
    o.port = 0;
    io_ = std::make_unique<net::socketio::Server>(o);
    io_->Root().OnConnection([this](const net::socketio::SocketPtr& s) {
      Record("connection", Json{{"id", s->Id()}});
      {
        std::lock_guard lock(mu_);
        sockets_.push_back(s);
      }
      s->Emit("register", Json{{"id", s->Id()}});
      for (const char* ev : {"joinroom", "savedata", "updateinfo", "onlinecheck", "playerinfo", "move",
                             "levelcomplete", "newscore", "chatking", "trap", "chatmessage", "sendfriendrequest",
                             "acceptfriendrequest", "deletefriend"}) {
        std::string name = ev;
        s->On(name, [this, name](const net::socketio::SocketPtr& so, const Json& args, const net::socketio::Ack&) {
          Json arg = args.is_array() && !args.empty() ? args[0] : Json();
          Record(name, arg, so->Id());
          if (name != "joinroom") return;
          std::string full;
          {
            std::lock_guard lock(mu_);
            full = fullMessage;
          }
          if (!full.empty()) {
            so->Emit("dc", Json{{"msg", full}});
            return;
          }
          so->Join(arg.value("room", ""));
          so->Emit("connectToRoom", Json{{"room", arg.value("room", "")}});
        });
      }
    });
    std::string err;
    started_ = io_->Start(&err);
    EXPECT_TRUE(started_) << err;
  }
  ~FakeGameServer() { io_->Stop(); }

  std::uint16_t Port() const { return io_->Port(); }
  std::string Url() const { return "ws://127.0.0.1:" + std::to_string(Port()) + "/socket.io/?EIO=4&transport=websocket"; }
  std::string Ipport() const { return "127.0.0.1:" + std::to_string(Port()); }

  int Count(const std::string& name) const {
    std::lock_guard lock(mu_);
    int n = 0;
    for (auto& e : events_) n += e.name == name;
    return n;
  }
  std::vector<Json> Payloads(const std::string& name) const {
    std::lock_guard lock(mu_);
    std::vector<Json> out;
    for (auto& e : events_)
      if (e.name == name) out.push_back(e.arg);
    return out;
  }
  void Emit(const std::string& event, Json arg) { io_->Root().Emit(event, std::move(arg)); }
  // Drops every connection at the transport (the client reconnects by itself).
  void DropAll() {
    std::vector<net::socketio::SocketPtr> s;
    {
      std::lock_guard lock(mu_);
      s.swap(sockets_);
    }
    io_->Post([s] {
      for (auto& so : s) so->Disconnect(true);
    });
  }
  void SetFull(const std::string& msg) {
    std::lock_guard lock(mu_);
    fullMessage = msg;
  }

 private:
  struct Ev {
    std::string name, socket;
    Json arg;
  };
  void Record(const std::string& name, Json arg, std::string socket = {}) {
    std::lock_guard lock(mu_);
    events_.push_back({name, std::move(socket), std::move(arg)});
  }
  std::unique_ptr<net::socketio::Server> io_;
  bool started_ = false;
  mutable std::mutex mu_;
  std::vector<Ev> events_;
  std::vector<net::socketio::SocketPtr> sockets_;
};

// An information service with whatever routes a test gives it; records headers.
class FakeInfoService {
 public:
  FakeInfoService() {
    net::http::ServerOptions o;
    o.address = "127.0.0.1";
    http_ = std::make_unique<net::http::Server>(o);
  }
  ~FakeInfoService() { http_->Stop(); }
  void Get(const std::string& pattern, std::function<net::http::Response(const net::http::Request&)> h) {
    http_->Get(pattern, [this, h](const net::http::Request& r) {
      {
        std::lock_guard lock(mu_);
        requests_.push_back(r);
      }
      return h(r);
    });
  }
  void Start() {
    std::string err;
    ASSERT_TRUE(http_->Start(&err)) << err;
  }
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(http_->Port()); }
  std::vector<net::http::Request> Requests() const {
    std::lock_guard lock(mu_);
    return requests_;
  }
  int Count(const std::string& path) const {
    std::lock_guard lock(mu_);
    int n = 0;
    for (auto& r : requests_) n += r.path == path;
    return n;
  }

 private:
  std::unique_ptr<net::http::Server> http_;
  mutable std::mutex mu_;
  std::vector<net::http::Request> requests_;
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

  double utc = 0;
};
