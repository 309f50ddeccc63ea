// One client in a room of 16 moving players: per frame it decodes the server's
// position batch (15 others), merges it and glides every remote body. Reports the
// frame cost and the bytes a client sends and receives per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/core/Scene.h"
#include "engine/platform/PrefStore.h"
#include "game/core/GameState.h"
#include "game/online/Network.h"
#include "game/online/NetworkPlayer.h"
#include "game/profile/CachedPrefs.h"

using namespace game;
using Json = nlohmann::ordered_json;

namespace {

std::string Batch(int others, float t) {
  Json res = Json::object();
  for (int i = 0; i < others; ++i) {
    const float a = t + float(i);
    res["player" + std::to_string(i) + "abcdefghij"] = Json{{"x", 10 * std::cos(a)}, {"y", 1.5}, {"z", 10 * std::sin(a)},
                                                           {"lx", 10 * std::cos(a)}, {"ly", 1.5}, {"lz", 10 * std::sin(a)},
                                                           {"ry", std::sin(a / 2)}, {"rw", std::cos(a / 2)}, {"pr", "-"}};
  }
  return Json{{"res", res}}.dump();
}

void BM_RoomOf16(benchmark::State& state) {
  engine::Log::SetEnabled(false);
  auto dir = std::filesystem::temp_directory_path() / "skarv-bench-online";
  std::filesystem::create_directories(dir);
  engine::PrefStore store(dir / "prefs.sqlite");
  CachedPrefs::SetStore(&store);
  engine::Runtime::Get().Reset();
  engine::SceneManager::RegisterBuilder("game2", [](engine::Scene&) {
    engine::GameObject::Create("Network")->AddComponent<Network>();
  });
  GameState::raceMode = true;  // no socket: the batches are fed in directly
  engine::SceneManager::LoadScene("game2");
  engine::Runtime::Get().Frame(0.0167f);
  Network* n = Network::i();
  // 60 frames a second; the server's batch arrives every 0.1 s (every sixth frame).
  const float dt = 1.0f / 60;
  const bool batchEveryFrame = state.range(0) != 0;
  float t = 0, nextBatch = 0;
  size_t received = 0, batches = 0;
  for (auto _ : state) {
    if (batchEveryFrame || t >= nextBatch) {
      const std::string text = Batch(15, t);
      received += text.size();
      ++batches;
      auto v = net::json::Parse(text);
      n->Dispatch("playersPos", *v);
      nextBatch += 0.1f;
    }
    engine::Runtime::Get().Frame(dt);
    t += dt;
  }
  // A client sends at most 10 "move" events a second and receives 10 batches.
  Json move{{"x", 1.234567}, {"y", 2.5}, {"z", -3.25}, {"lx", 1.234567}, {"ly", 2.5}, {"lz", -3.25},
            {"ry", 0.5}, {"rw", 0.866}, {"pr", "-"}};
  state.counters["players"] = double(n->players.size());
  state.counters["bytes_sent_per_s"] = double(move.dump().size() + 4) * 10;
  state.counters["bytes_received_per_s"] = batches ? double(received) / double(batches) * 10 : 0;
  engine::Runtime::Get().Reset();
  CachedPrefs::SetStore(nullptr);
  GameState::raceMode = false;
}
// Arg 0: frames as they come (a batch every sixth frame); 1: a batch on every frame.
BENCHMARK(BM_RoomOf16)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
