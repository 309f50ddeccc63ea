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
#include <fstream>
#include <sstream>

#include "World.h"
#include "engine/physics/Physics.h"
#include "game/app/Headless.h"
#include "game/movement/RigidbodyFirstPersonController.h"
#include "game_level.h"

namespace {

using bench_level::LargestMap;
using bench_level::LoadLevel;
using bench_level::TempStore;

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
