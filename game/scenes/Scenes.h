#pragma once
// Scene builders of the game this library owns: the level shell "game2" and the
// map scenes loaded from content/maps (through the fallback builder).
namespace engine {
class Scene;
}

namespace game {

// Registers "game2" and the map-scene loader with engine::SceneManager.
void RegisterGameScenes();
// Builds the level shell into the scene being built.
void BuildLevelShell(engine::Scene& scene);

}  // namespace game
