// One fixed step of the largest shipped map with the player running and hopping
// under scripted input and 16 idle remote players' capsules, controller included
// (BM_ControllerAndPhysicsStep; BM_GameFixedStep is the whole frame of one fixed
// step), against Bullet's bare step of the same world; and the headless run speed
// of a scripted 120-second run on the same map (simulated s per wall s).
//
// "Largest" is counted, not assumed: every catalogue map is parsed and the objects
// it builds (repeats expanded, children included) are counted; the map with the
// most is used, and the count of every map is printed first.
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "World.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/core/Scene.h"
#include "engine/core/Transform.h"
#include "engine/input/Input.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Physics.h"
#include "engine/physics/Rigidbody.h"
#include "engine/platform/PrefStore.h"
#include "game/app/Headless.h"
#include "game/core/GameState.h"
#include "game/level/MapFile.h"
#include "game/level/MapSceneList.h"
#include "game/movement/RigidbodyFirstPersonController.h"
#include "game/profile/CachedPrefs.h"
#include "game/scenes/Scenes.h"

namespace {

struct TempStore {
  std::filesystem::path dir;
  std::unique_ptr<engine::PrefStore> store;
  TempStore() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "skarv-bench-XXXXXX").string();
    dir = mkdtemp(tmpl.data());
    store = std::make_unique<engine::PrefStore>(dir / "prefs.sqlite");
    game::CachedPrefs::SetStore(store.get());
    game::CachedPrefs::RuntimeInit();
  }
  ~TempStore() {
    game::CachedPrefs::SetStore(nullptr);
    store.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

size_t CountObjects(const std::vector<game::ObjectDef>& defs) {
  size_t n = 0;
  for (auto& d : defs) n += 1 + CountObjects(d.children);
  return n;
}

// The server map name of the catalogue map that builds the most objects.
const std::string& LargestMap() {
  static const std::string name = [] {
    std::string best;
    size_t most = 0;
    for (auto& entry : game::MapSceneList::i()->scenes) {
      std::string error;
      auto def = game::MapFile::Load(entry.sceneName, error);
      if (!def) {
        std::fprintf(stderr, "%s: %s\n", entry.serverMapName.c_str(), error.c_str());
        continue;
      }
      size_t n = CountObjects(def->objects);
      std::fprintf(stderr, "%-26s %4zu objects\n", entry.serverMapName.c_str(), n);
      if (n > most) {
        most = n;
        best = entry.serverMapName;
      }
    }
    std::fprintf(stderr, "largest map: %s (%zu objects)\n", best.c_str(), most);
    return best;
  }();
  return name;
}

void LoadLevel(const std::string& map) {
  engine::Log::SetConsole(false);
  engine::Runtime::Get().Reset();
  engine::Input::Reset();
  game::RegisterGameScenes();
  engine::Input::Install();
  game::GameState::i()->ActiveMapScene = *game::MapSceneList::i()->FindSceneByServerMapName(map);
  engine::SceneManager::LoadScene("game2");
  for (int k = 0; k < 5; ++k) engine::Runtime::Get().Frame(0.02f);
  // 16 remote players standing around the start.
  for (int k = 0; k < 16; ++k) {
    auto* g = engine::GameObject::Create("remote" + std::to_string(k));
    g->transform()->SetPosition(engine::Vec3(-6 + (k % 4) * 4, 1.3f, -14 + (k / 4) * 3));
    auto* rb = g->AddComponent<engine::Rigidbody>();
    rb->SetKinematic(true);
    auto* c = g->AddComponent<engine::CapsuleCollider>();
    c->SetRadius(0.5f);
    c->SetHeight(1.6f);
  }
  engine::Input::QueueKey(engine::KeyCode::W, true);
  engine::Input::QueueKey(engine::KeyCode::Space, true);
  for (int k = 0; k < 10; ++k) engine::Runtime::Get().Frame(0.02f);
}

void BM_GameFixedStep(benchmark::State& state) {
  TempStore prefs;
  LoadLevel(LargestMap());
  for (auto _ : state) engine::Runtime::Get().Frame(0.02f);  // exactly one fixed step
  engine::Runtime::Get().Reset();
}
BENCHMARK(BM_GameFixedStep)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

// The fixed step alone: the controller's FixedUpdate, then the engine's physics
// step with its contact callbacks (no frame update, no UI).
void BM_ControllerAndPhysicsStep(benchmark::State& state) {
  TempStore prefs;
  LoadLevel(LargestMap());
  auto* player = engine::GameObject::FindWithTag("Player");
  auto* ctl = player->GetComponent<game::RigidbodyFirstPersonController>();
  engine::Physics::autoSimulation = false;
  for (auto _ : state) {
    ctl->FixedUpdate();
    engine::Physics::Simulate(0.02f);
  }
  engine::Physics::autoSimulation = true;
  engine::Runtime::Get().Reset();
}
BENCHMARK(BM_ControllerAndPhysicsStep)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

void BM_BulletBareStep(benchmark::State& state) {
  TempStore prefs;
  LoadLevel(LargestMap());
  auto& world = engine::physics_detail::World::Get().bt();
  for (auto _ : state) world.stepSimulation(0.02f, 0);
  engine::Runtime::Get().Reset();
}
BENCHMARK(BM_BulletBareStep)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

// The controller's ground check alone: one downward sphere cast from the body.
void BM_GroundCheckCast(benchmark::State& state) {
  TempStore prefs;
  LoadLevel(LargestMap());
  auto* player = engine::GameObject::FindWithTag("Player");
  engine::Vec3 from = player->transform()->position();
  for (auto _ : state) {
    engine::RaycastHit hit;
    benchmark::DoNotOptimize(engine::Physics::SphereCast(from, 0.5f, engine::Vec3(0, -1, 0), hit, 0.31f,
                                                         engine::Physics::kAllLayers,
                                                         engine::QueryTriggerInteraction::Ignore));
  }
  engine::Runtime::Get().Reset();
}
BENCHMARK(BM_GroundCheckCast)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

void BM_HeadlessRun120s(benchmark::State& state) {
  TempStore prefs;
  engine::Log::SetConsole(false);
  auto file = prefs.dir / "run.json";
  {
    std::ofstream f(file);
    f << R"({"format":"skarv-input","version":1,"events":[{"t":0,"key":"w","down":true},{"t":0,"key":"space","down":true})";
    for (int k = 0; k < 60; ++k) f << ",{\"t\":" << (k * 2 + 0.5) << ",\"turn\":" << (k % 2 ? 40 : -40) << ",\"over\":1}";
    f << "]}";
  }
  double sim = 0, wall = 0;
  for (auto _ : state) {
    game::HeadlessOptions o;
    o.map = LargestMap();
    o.inputFile = file.string();
    o.seconds = 120;
    o.stopAtRunEnd = false;
    o.report = false;
    std::ostringstream out, err;
    auto t0 = std::chrono::steady_clock::now();
    game::RunHeadlessMap(o, out, err);
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    sim += 120;
  }
  state.counters["sim_s_per_wall_s"] = sim / wall;
}
BENCHMARK(BM_HeadlessRun120s)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
