// Main-thread cost of ghosts in a race, headless.
//   build/bench/bench_ghosts
// BM_RaceFrame/0 and /9: one frame (1/60 s) of a scene holding 0 or 9 playing ghost
// bodies (capsule, cape, effects, world-space name tag), each walking a long
// recorded run; the difference is what nine ghosts cost per frame.
// BM_GlideOnly: the glide step alone for nine bodies.
#include <benchmark/benchmark.h>

#include <cmath>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/core/Scene.h"
#include "engine/core/Transform.h"
#include "game/ghosts/GhostData.h"
#include "game/ghosts/GhostGenerator.h"
#include "game/ghosts/GhostPlayer.h"
#include "game/profile/Identity.h"

namespace {

game::GetGhostPayload LongGhost(int seed) {
  game::GetGhostPayload p;
  p.ghost.type = "success";
  // A winding path at surfing speed: 2.5 units per sample, an hour long.
  for (size_t i = 0; i < game::GhostLimits::kMaxMoves; ++i) {
    const float t = float(i) * 0.1f;
    const engine::Vec3 pos(20 * std::sin(t * 0.3f + float(seed)), 5 + 2 * std::sin(t), 25 * t);
    p.ghost.moves.push_back(game::Move::From(pos, engine::math::Euler(0, 20 * std::sin(t), 0)));
  }
  return p;
}

void BM_RaceFrame(benchmark::State& state) {
  engine::Log::SetEnabled(false);
  engine::Runtime::Get().Reset();
  engine::SceneManager::RegisterBuilder("bench_race", [](engine::Scene&) {});
  engine::SceneManager::LoadScene("bench_race");
  engine::Runtime::Get().Frame(1.0f / 60);
  auto* go = engine::GameObject::Create("generator");
  go->AddComponent<game::GenAvatar>();
  auto* gen = go->AddComponent<game::GhostGenerator>();
  engine::Runtime::Get().Frame(1.0f / 60);
  for (int i = 0; i < state.range(0); ++i) gen->AddGhost(LongGhost(i));
  engine::Runtime::Get().Frame(1.0f / 60);
  gen->StartAllGhosts();
  for (int k = 0; k < 30; ++k) engine::Runtime::Get().Frame(1.0f / 60);  // warmed up, gliding
  std::vector<game::GhostPlayer*> ghosts;
  for (auto& r : gen->AllGhosts) ghosts.push_back(r.get());
  for (auto _ : state) {
    engine::Runtime::Get().Frame(1.0f / 60);
    // Long runs never reach their end here: a ghost near it starts over.
    for (auto* g : ghosts)
      if (g->idxGhost > int(game::GhostLimits::kMaxMoves) - 10) g->idxGhost = 0;
  }
  state.counters["alive"] = gen->Alive();
  engine::Runtime::Get().Reset();
}
BENCHMARK(BM_RaceFrame)->Arg(0)->Arg(9)->Unit(benchmark::kMicrosecond);

void BM_GlideOnly(benchmark::State& state) {
  engine::Runtime::Get().Reset();
  std::vector<engine::Transform*> bodies;
  for (int i = 0; i < 9; ++i) bodies.push_back(engine::GameObject::Create("b")->transform());
  float t = 0;
  for (auto _ : state) {
    t += 1.0f / 60;
    for (size_t i = 0; i < bodies.size(); ++i)
      game::GhostPlayer::Glide(bodies[i], engine::Vec3(std::sin(t + float(i)), 1, 25 * t),
                               engine::math::Euler(0, 20 * std::sin(t), 0), 1.0f / 60, 8);
    benchmark::DoNotOptimize(bodies[0]->position());
  }
  engine::Runtime::Get().Reset();
}
BENCHMARK(BM_GlideOnly)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
