// Inventory screen build time.
//   build/bench/bench_items
// BM_InventoryReload/1000: InventoryManager::Reload() over 1,000 owned items (the
// count and balance texts, every entry removed and made again), headless.
// BM_InventoryReloadAndLayout/1000: the same plus the frame that lays the grid out.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "engine/core/Runtime.h"
#include "engine/core/Scene.h"
#include "engine/platform/PrefStore.h"
#include "game/economy/InventoryHelpers.h"
#include "game/economy/screens/EconomyScreens.h"
#include "game/profile/CachedPrefs.h"

namespace {

// Builds the inventory screen over a throwaway preference store, then times rebuilding it with and
// without a following frame. The constructor fills the store, loads the scene and runs one frame
// before picking up the screen; the destructor undoes this in reverse. Both benchmarks construct
// it before their timed loop, so setup is not measured.
struct Fixture {
  std::filesystem::path dir;
  std::unique_ptr<engine::PrefStore> store;
  game::InventoryManager* screen = nullptr;
  explicit Fixture(int items) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "skarv-bench-items-XXXXXX").string();
    // mkdtemp overwrites the X characters in place, so the template has to be a writable string.
    dir = mkdtemp(tmpl.data());
    store = std::make_unique<engine::PrefStore>(dir / "prefs.sqlite");
    game::CachedPrefs::SetStore(store.get());
    game::CachedPrefs::RuntimeInit();
    game::InventoryHelpers::RuntimeInit();
    const game::ItemBilgi* c = game::InventoryHelpers::itemBilgi();
    std::vector<int> ids;
    // A mixed collection: every kind, duplicates, in the order the arrange step keeps.
    for (int k = 0; int(ids.size()) < items; ++k) {
      // k picks both kind and item: k = 7 gives 7 % 5 = 2, so 2000 + 7 % the cape count. Ids
      // repeat once k passes a count, and each count must be nonzero for the modulo.
      switch (k % 5) {
        case 0: ids.push_back(k % c->Count(game::KutuItemTipi::Knife)); break;
        case 1: ids.push_back(1000 + k % c->Count(game::KutuItemTipi::Glove)); break;
        case 2: ids.push_back(2000 + k % c->Count(game::KutuItemTipi::Cape)); break;
        case 3: ids.push_back(3000 + k % c->Count(game::KutuItemTipi::PlayerEffect)); break;
        default: ids.push_back(4000 + k % c->Count(game::KutuItemTipi::RaceAnim)); break;
      }
    }
    game::InventoryHelpers::Setinventory_idler(ids);
    engine::Runtime::Get().Reset();
    game::RegisterEconomyScenes();
    engine::SceneManager::LoadScene("inventory");
    engine::Runtime::Get().Frame(0.016f);
    screen = game::InventoryManager::i();
  }
  ~Fixture() {
    engine::Runtime::Get().Reset();
    // The store is registered as a raw pointer, so it is detached before being destroyed, and its
    // directory goes last.
    game::CachedPrefs::SetStore(nullptr);
    store.reset();
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

void BM_InventoryReload(benchmark::State& state) {
  Fixture f(int(state.range(0)));
  if (!f.screen) {
    state.SkipWithError("no inventory screen");
    return;
  }
  for (auto _ : state) f.screen->Reload();
  state.counters["entries"] = double(f.screen->items.size());
}
BENCHMARK(BM_InventoryReload)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_InventoryReloadAndLayout(benchmark::State& state) {
  Fixture f(int(state.range(0)));
  if (!f.screen) {
    state.SkipWithError("no inventory screen");
    return;
  }
  for (auto _ : state) {
    f.screen->Reload();
    // Timed together with Reload, so the gap to BM_InventoryReload/1000 is the cost of one whole
    // frame.
    engine::Runtime::Get().Frame(0.016f);
  }
}
BENCHMARK(BM_InventoryReloadAndLayout)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
