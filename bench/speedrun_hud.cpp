// The HUD additions of the speedrun tools in a loaded level of the catalogue: the
// practice keys' check, a split taken on one of the map's last split platforms and the live
// split label rebuilt (its worst case: a new split every frame, text and colour
// tag made again). The limit the game holds itself to is 0.2 ms per frame.
// The strafe trainer and the speed sampling at their worst (a jump ends and the
// held keys change every frame, so both lines are made again), and the scoreboard's
// speed plot of a ten-minute run against a ten-minute best run: filled and drawn
// (the whole board's draw data built) in one go, held to 2 ms.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/core/Scene.h"
#include "engine/core/Time.h"
#include "engine/input/Input.h"
#include "engine/platform/PrefStore.h"
#include "game/core/GameState.h"
#include "game/level/Elements.h"
#include "game/level/MapSceneList.h"
#include "game/level/Practice.h"
#include "game/level/Splits.h"
#include "game/profile/CachedPrefs.h"
#include "game/demos/ScoreBoard.h"
#include "game/level/RunTrace.h"
#include "game/movement/InputManager.h"
#include "game/movement/RigidbodyFirstPersonController.h"
#include "game/movement/StrafeMeter.h"
#include "game/scenes/HudWidgets.h"
#include "engine/ui/UI.h"
#include "game/scenes/Scenes.h"

namespace {

// A loaded level of the catalogue for the benchmarks; `body` runs inside it.
template <class F>
void InLevel(F body) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "skarv-bench-XXXXXX").string();
  const std::filesystem::path dir = mkdtemp(tmpl.data());
  {
    engine::PrefStore store(dir / "prefs.sqlite");
    game::CachedPrefs::SetStore(&store);
    game::CachedPrefs::RuntimeInit();
    engine::Log::SetConsole(false);
    engine::Runtime::Get().Reset();
    engine::Input::Reset();
    engine::ui::UI::Install();
    game::RegisterGameScenes();
    engine::Input::Install();
    engine::Screen::width = 1280;
    engine::Screen::height = 720;
    game::GameState::i()->ActiveMapScene = *game::MapSceneList::i()->FindSceneByServerMapName("Speedrun-Starlight");
    engine::SceneManager::LoadScene("game2");
    for (int k = 0; k < 5; ++k) engine::Runtime::Get().Frame(0.02f);
    body();
    engine::Runtime::Get().Reset();
    game::CachedPrefs::SetStore(nullptr);
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

void BM_SpeedrunHudFrame(benchmark::State& state) {
  InLevel([&] {
    auto* splits = game::RunSplits::i();
    auto* practice = game::PracticeMode::i();
    auto* hud = engine::FindObjectsOfType<game::HudSplits>().front();
    std::vector<game::ScoreCollision*> platforms = engine::FindObjectsOfType<game::ScoreCollision>();
    // Alternating between the last two platforms makes every frame a new split.
    const game::ScoreCollision* ends[2] = {platforms[platforms.size() - 2], platforms.back()};
    splits->best.assign(splits->names.size(), 1000);
    float t = 0;
    int n = 0;
    for (auto _ : state) {
      t += 0.02f;
      splits->lastTaken = -1;  // so the platform is taken again
      splits->OnPlatform(ends[++n & 1], t);
      practice->Update();
      hud->Update();
      benchmark::DoNotOptimize(splits->run.data());
    }
    state.counters["splits"] = double(splits->names.size());
  });
}
BENCHMARK(BM_SpeedrunHudFrame)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

void BM_StrafeTrainerFrame(benchmark::State& state) {
  InLevel([&] {
    game::SetStrafeTrainerOn(true);
    auto* hud = engine::FindObjectsOfType<game::HudStrafe>().front();
    auto* trace = game::RunTrace::i();
    auto* ctl = game::GameState::playerRigidBody.get();
    auto* im = game::InputManager::i();
    game::GameState::gameStarted = true;
    im->controlEnabled = true;
    for (int k = 0; k < 3; ++k) engine::Runtime::Get().Frame(0.02f);
    int n = 0;
    for (auto _ : state) {
      ++n;
      // Four frames up, one down: every fifth frame lands a jump and jumps again
      // (the shortest air time that is a jump); the keys change every frame.
      ctl->m_IsGrounded = n % 5 == 0;
      if (ctl->m_IsGrounded) ctl->JumpEvent.Invoke(ctl);
      im->input.fwd = !im->input.fwd;
      hud->Update();
      trace->Update();
      benchmark::DoNotOptimize(hud->meter.jumps);
    }
    state.counters["jumps"] = double(hud->meter.jumps);
  });
}
BENCHMARK(BM_StrafeTrainerFrame)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

void BM_SpeedPlotTenMinutes(benchmark::State& state) {
  InLevel([&] {
    auto* trace = game::RunTrace::i();
    auto* board = game::ScoreBoardManager::i();
    const size_t samples = 6000;  // ten minutes at 0.1 s
    trace->run.speed.resize(samples);
    trace->best.speed.resize(samples);
    for (size_t k = 0; k < samples; ++k) {
      trace->run.speed[k] = 300 + float(k % 37) * 8;
      trace->best.speed[k] = 310 + float(k % 23) * 9;
    }
    trace->run.jumps.clear();
    for (int k = 0; k < 1000; ++k) trace->run.jumps.push_back(float(k) * 0.6f);
    board->Show(0);
    engine::Runtime::Get().Frame(0.02f);
    int vertices = 0;
    for (auto _ : state) {
      board->ShowSpeed(true);  // fills the graph again: both series thinned, every marker made
      engine::ui::UI::BuildDrawData();
      vertices = engine::ui::UI::lastVertexCount();
    }
    state.counters["vertices"] = double(vertices);
    state.counters["markers"] = double(board->speedGraph.get()->markers.size());
  });
}
BENCHMARK(BM_SpeedPlotTenMinutes)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
