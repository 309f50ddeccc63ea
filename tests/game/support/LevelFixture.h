#pragma once
// A level shell with a small map from JSON text, stepped frame by frame.
#include <fstream>
#include <string>

#include "PrefFixture.h"
#include "engine/core/Contact.h"
#include "engine/core/Runtime.h"
#include "engine/core/Scene.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "engine/input/Input.h"
#include "engine/physics/Physics.h"
#include "engine/physics/Rigidbody.h"
#include "game/level/GameManager.h"
#include "game/level/MapFile.h"
#include "game/level/TimeManager.h"
#include "game/movement/RigidbodyFirstPersonController.h"
#include "game/scenes/Scenes.h"

// A contact with `g`, as the physics step reports it to a trigger or collider.
inline engine::Collision With(engine::GameObject* g) {
  engine::Collision c;
  c.gameObject = g;
  c.transform = g->transform();
  return c;
}

class LevelTest : public PrefTest {
 protected:
  void SetUp() override {
    PrefTest::SetUp();
    engine::Runtime::Get().Reset();
    engine::Input::Reset();
    engine::Physics::Reset();
    game::RegisterGameScenes();
    engine::Input::Install();
    game::GameManager::onMapLoadFailed = [this] { mapFailed = true; };
  }
  void TearDown() override {
    engine::Runtime::Get().Reset();
    game::GameManager::onMapLoadFailed = {};
    PrefTest::TearDown();
  }
  // Loads the shell with a map written from `objectsAndManager` (the inside of a
  // map document after "format" and "version").
  void Load(game::OyunMode mode, const std::string& body, const std::string& listing = "T") {
    std::string path = (dir.path / (listing + ".json")).string();
    std::ofstream(path) << "{\"format\":\"skarv-map\",\"version\":1," << body << "}";
    game::MapScene m;
    m.oyunMode = mode;
    m.sceneName = path;
    m.serverMapName = "Test-" + listing;
    m.listingMapName = listing;
    game::GameState::i()->ActiveMapScene = m;
    engine::SceneManager::LoadScene("game2");
    Frames(4);
  }
  static void Frames(int n, float dt = 0.02f) {
    for (int k = 0; k < n; ++k) engine::Runtime::Get().Frame(dt);
  }
  game::GameManager* gm() { return game::GameState::gameManagerSingle.get(); }
  game::RigidbodyFirstPersonController* ctl() { return game::GameState::playerRigidBody.get(); }
  engine::Rigidbody* body() { return ctl() ? ctl()->rb.get() : nullptr; }
  bool mapFailed = false;
};

// A flat start pad with a spawn, two score platforms, a finish and a killing floor.
inline const char* kFlatMap = R"(
  "manager": { "type": "GamaManagerSpeedrun", "baslangic": "spawn" },
  "physics": {}, "fall": { "ResetY": -5 },
  "objects": [
    { "name": "spawn", "tag": "spawn", "position": [0, 1.3, 0] },
    { "name": "pad", "shape": "box", "position": [0, 0, 0], "size": [10, 1, 10], "components": [{ "type": "ScoreCollision" }] },
    { "name": "a", "shape": "box", "position": [0, 0, 30], "size": [4, 1, 4], "components": [{ "type": "ScoreCollision" }] },
    { "name": "b", "shape": "box", "position": [10, 0, 30], "size": [4, 1, 4], "components": [{ "type": "ScoreCollision", "SkorCarpani": 2 }] },
    { "name": "goal", "shape": "box", "position": [30, 0, 30], "size": [4, 1, 4], "components": [{ "type": "LevelSonu" }] },
    { "name": "floor", "tag": "zemin", "shape": "box", "position": [0, -20, 0], "size": [300, 1, 300] }
  ])";
