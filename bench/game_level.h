#pragma once
// The level the game benches run: the catalogue map that builds the most objects
// (counted: every map is parsed, repeats expanded, children included; the count of
// every map is printed once), loaded into the level shell with 16 idle remote
// players' capsules around the start and the player running and hopping.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/core/Runtime.h"
#include "engine/core/Scene.h"
#include "engine/core/Transform.h"
#include "engine/input/Input.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Rigidbody.h"
#include "engine/platform/PrefStore.h"
#include "game/core/GameState.h"
#include "game/level/MapFile.h"
#include "game/level/MapSceneList.h"
#include "game/profile/CachedPrefs.h"
#include "game/scenes/Scenes.h"

namespace bench_level {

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

inline size_t CountObjects(const std::vector<game::ObjectDef>& defs) {
  size_t n = 0;
  for (auto& d : defs) n += 1 + CountObjects(d.children);
  return n;
}

// The server map name of the catalogue map that builds the most objects.
inline const std::string& LargestMap() {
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

inline void LoadLevel(const std::string& map) {
  engine::Log::SetConsole(false);
  engine::Runtime::Get().Reset();
  engine::Input::Reset();
  engine::Random::InitState(1);  // the same level every time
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

}  // namespace bench_level
