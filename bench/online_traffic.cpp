// End to end: one client in a room of 16 on the real local services (run in the
// test peer process), the 15 others walking from their own connections at 10 moves
// a second. Measures the client's main-thread frame cost (median, µs) and the bytes
// per second it sends and receives (JSON payload and event name, without framing).
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

#include "engine/core/Dispatcher.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/core/Scene.h"
#include "engine/platform/Application.h"
#include "engine/platform/PrefStore.h"
#include "game/core/GameState.h"
#include "game/online/Network.h"
#include "game/online/NetworkPlayer.h"
#include "game/profile/CachedPrefs.h"
#include "net/socketio/Client.h"

using namespace game;
using Json = nlohmann::ordered_json;

namespace {

// Starts the services in a child process, takes the game port from the one JSON line the child
// prints, and connects 15 bots and the measured client to it. A walker thread moves the bots while
// the main thread runs frames, first until all 15 are present and then under measurement. Traffic
// is the difference between two snapshots of the client's counters, so the warm-up is left out.
// Teardown runs inwards: the walker thread ends before the bots it uses are destroyed, and the
// child, held by the first object built on it, is waited for last.
struct StackPeer {
  pid_t pid = -1;
  FILE* to = nullptr;
  FILE* from = nullptr;
  Json hello;
  explicit StackPeer(const std::string& dataDir) {
    int in[2], out[2];
    // On failure hello keeps its null default, which the caller's is_object() test catches.
    if (pipe(in) != 0 || pipe(out) != 0) return;
    pid = fork();
    if (pid == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      // The child must drop its copy of the write end, or it would never see end of file on its
      // stdin when the parent closes its side.
      close(in[1]);
      close(out[0]);
      const std::string bin = std::string(SKARV_BIN_DIR) + "/tests/game/online/online_test_peer";
      execl(bin.c_str(), bin.c_str(), "stack", dataDir.c_str(), static_cast<char*>(nullptr));
      // Reached only when execl fails. _exit skips the exit handlers and stdio buffers copied from
      // the parent.
      _exit(127);
    }
    close(in[0]);
    // With this copy of the write end open, the read below would hang instead of ending if the
    // child died before printing its line.
    close(out[1]);
    to = fdopen(in[1], "w");
    from = fdopen(out[0], "r");
    std::string line;
    for (int c; (c = fgetc(from)) != EOF && c != '\n';) line.push_back(char(c));
    // Parsing without exceptions turns an empty or broken line into a discarded value, which is
    // not an object.
    hello = Json::parse(line, nullptr, false);
  }
  ~StackPeer() {
    // Closing the pipes comes before waitpid, which blocks until the child exits: the end of file
    // on its stdin is what tells it that the parent is done.
    if (to) fclose(to);
    if (from) fclose(from);
    if (pid > 0) waitpid(pid, nullptr, 0);
  }
};

void BM_RoomOf16OnTheServices(benchmark::State& state) {
  // The process id keeps the folders of parallel runs apart.
  auto dir = std::filesystem::temp_directory_path() / ("skarv-bench-traffic-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  StackPeer peer((dir / "stack").string());
  if (!peer.hello.is_object() || !peer.hello.contains("game")) {
    state.SkipWithError("service stack not available (build online_test_peer with skarv_services)");
    return;
  }
  const int port = peer.hello["game"];
  engine::Log::SetEnabled(false);
  engine::Application::SetPersistentDataPath(dir / "data");
  engine::PrefStore store(dir / "prefs.sqlite");
  CachedPrefs::SetStore(&store);
  engine::Runtime::Get().Reset();
  MapScene m;
  // The same name as the room the bots join below.
  m.serverMapName = "Surf-Deep";
  GameState::i()->ActiveMapScene = m;
  GameState::ServerURL = "ws://127.0.0.1:" + std::to_string(port) + "/socket.io/?EIO=4&transport=websocket";

  // The 15 others share one network thread.
  auto thread = net::socketio::MakeNetworkThread();
  std::vector<std::unique_ptr<net::socketio::Client>> others;
  for (int i = 0; i < 15; ++i) {
    net::socketio::ClientOptions o;
    o.thread = thread;
    auto c = std::make_unique<net::socketio::Client>("http://127.0.0.1:" + std::to_string(port), o);
    // The pointer stays valid after the move into the vector, since moving a unique_ptr leaves the
    // client where it is.
    auto* raw = c.get();
    const std::string guid = "bench-" + std::to_string(i);
    raw->OnConnect([raw, guid, i] {
      raw->Emit("joinroom", Json{{"room", "Surf-Deep"}, {"v", "1"}, {"c", 0}, {"m", ""}, {"guid", guid}, {"guidsub", guid}});
      raw->Emit("playerinfo", Json{{"nick", "Bot" + std::to_string(i)}, {"rank_str", ""}, {"rank_id", 0},
                                   {"cape_str", "cape-0"}, {"playereffect_str", "playereffect-0"}});
    });
    others.push_back(std::move(c));
  }
  std::atomic<bool> stop{false};
  // The thread reads the vector by reference without a lock, so the vector must be complete before
  // this line and unchanged until the join.
  std::thread walkers([&] {
    for (int tick = 0; !stop; ++tick) {
      for (int i = 0; i < 15; ++i) {
        // The bots stand one radian apart on a circle of radius 10 and turn 0.05 rad per tick,
        // about 5 units a second. ry and rw are the half-angle sine and cosine of a turn by a
        // about the y axis.
        const double a = tick * 0.05 + i;
        others[size_t(i)]->EmitVolatile("move", Json{{"x", 10 * std::cos(a)}, {"y", 1}, {"z", 10 * std::sin(a)},
                                                     {"lx", 0}, {"ly", 0}, {"lz", 0}, {"ry", std::sin(a / 2)},
                                                     {"rw", std::cos(a / 2)}, {"pr", "-"}});
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });

  // Both are filled by the scene builder, so net can still be empty when the warm-up loop first
  // tests it.
  engine::Ref<Network> net;
  engine::Ref<engine::Transform> body;
  engine::SceneManager::RegisterBuilder("game2", [&](engine::Scene&) {
    net = engine::GameObject::Create("Network")->AddComponent<Network>();
    auto* b = engine::GameObject::Create("Player");
    body = b->transform();
    engine::GameObject::Create("Sender")->AddComponent<NetworkTransformUpdate>()->player = b->transform();
  });
  engine::SceneManager::LoadScene("game2");
  // Warm up until everyone is seen.
  const auto warm = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < warm && (!net || net->players.size() < 15)) {
    engine::Runtime::Get().Frame(1.0f / 60);
    std::this_thread::sleep_for(std::chrono::milliseconds(16));
  }
  if (!net || net->players.size() < 15) {
    // The thread has to be joined before this return, because destroying a joinable std::thread
    // terminates the process.
    stop = true;
    walkers.join();
    state.SkipWithError("the room did not fill");
    return;
  }
  const auto c0 = net->counters;
  const auto t0 = std::chrono::steady_clock::now();
  float angle = 0;
  std::vector<double> frameUs;
  frameUs.reserve(1000);
  for (auto _ : state) {
    angle += 0.02f;
    // A step of 0.02 rad on a radius of 5 moves the body 0.1 units a frame, so the sender has a
    // new position each time.
    body->SetPosition(engine::Vec3(5 * std::cos(angle), 1, 5 * std::sin(angle)));
    const auto f0 = std::chrono::steady_clock::now();
    engine::Runtime::Get().Frame(1.0f / 60);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - f0).count();
    // With manual time only the Frame call counts; the sleep below stays out of the result.
    state.SetIterationTime(took);
    frameUs.push_back(took * 1e6);
    // Paces the loop at 60 frames a second, so that the byte rates are those of real play. A frame
    // that overruns its slot goes on without sleeping.
    std::this_thread::sleep_until(f0 + std::chrono::microseconds(16667));
  }
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const auto c1 = net->counters;
  std::sort(frameUs.begin(), frameUs.end());
  state.counters["frame_median_us"] = frameUs.empty() ? 0 : frameUs[frameUs.size() / 2];
  // With 600 sorted samples the median is index 300 and this is index 594.
  state.counters["frame_p99_us"] = frameUs.empty() ? 0 : frameUs[frameUs.size() * 99 / 100];
  state.counters["players_seen"] = double(net->players.size());
  state.counters["bytes_sent_per_s"] = double(c1.bytesSent - c0.bytesSent) / secs;
  state.counters["bytes_received_per_s"] = double(c1.bytesReceived - c0.bytesReceived) / secs;
  state.counters["events_received_per_s"] = double(c1.received - c0.received) / secs;
  stop = true;
  walkers.join();
  engine::Runtime::Get().Reset();
  others.clear();
  // The store is a local of this function, so the global pointer to it is cleared before it is
  // destroyed.
  CachedPrefs::SetStore(nullptr);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}
// 600 frames (10 s of real time at 60 frames a second).
BENCHMARK(BM_RoomOf16OnTheServices)->UseManualTime()->Iterations(600)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
