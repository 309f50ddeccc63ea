// The HUD additions of the speedrun tools in a loaded level of the catalogue: the
// practice keys' check, a split taken on one of the map's last split platforms and the live
// split label rebuilt (its worst case: a new split every frame, text and colour
// tag made again). The limit the game holds itself to is 0.2 ms per frame.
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
#include "game/scenes/HudWidgets.h"
#include "game/scenes/Scenes.h"

namespace {

void BM_SpeedrunHudFrame(benchmark::State& state) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "skarv-bench-XXXXXX").string();
  const std::filesystem::path dir = mkdtemp(tmpl.data());
  {
    engine::PrefStore store(dir / "prefs.sqlite");
    game::CachedPrefs::SetStore(&store);
    game::CachedPrefs::RuntimeInit();
    engine::Log::SetConsole(false);
    engine::Runtime::Get().Reset();
    engine::Input::Reset();
    game::RegisterGameScenes();
    engine::Input::Install();
    game::GameState::i()->ActiveMapScene = *game::MapSceneList::i()->FindSceneByServerMapName("Speedrun-Starlight");
    engine::SceneManager::LoadScene("game2");
    for (int k = 0; k < 5; ++k) engine::Runtime::Get().Frame(0.02f);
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
    engine::Runtime::Get().Reset();
    game::CachedPrefs::SetStore(nullptr);
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_SpeedrunHudFrame)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
