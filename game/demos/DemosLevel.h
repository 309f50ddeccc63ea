#pragma once
// The demo and scoreboard objects of the level shell: the recorder, the upload
// step, the map scoreboard with the room announcements, and the demo view.
#include <vector>

namespace engine {
class GameObject;
}

namespace game {

class ScoreBoardManager;

// Adds them to the scene being built; `managers` is the level's manager object,
// `player` the body, `mainCamera` the player camera, `hud` the HUD's objects.
ScoreBoardManager* AddDemosToLevel(engine::GameObject* managers, engine::GameObject* player,
                                   engine::GameObject* mainCamera, std::vector<engine::GameObject*> hud);

}  // namespace game
