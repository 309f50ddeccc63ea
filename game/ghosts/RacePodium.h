#pragma once
// The race podium: a small stage of its own far above the map, with its own camera,
// three steps and three figures that wear the first three racers' capes and
// effects, play their race animations and carry a name tag (flag, rank, nick).
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/core/Object.h"
#include "engine/render/Components.h"

namespace game {

struct RacePlayerUi;

// Moves the podium camera for screens of about 4:3, where the scoreboard takes a
// larger share of the width.
class RaceFinishCamera : public engine::Component {
 public:
  engine::Vec3 squareScreenPosition{3.06f, 2.5f, -6.05f};
  void Start() override;
  static bool MovesFor(float aspect) { return aspect >= 1.3f && aspect <= 1.4f; }
};

// While the podium shows, its camera draws instead of the level's.
class RacePodium : public engine::Component {
 public:
  engine::Ref<engine::render::Camera> camera;
  engine::Ref<engine::render::Light> light;  // on only when the scene has no sun
  void OnEnable() override;
  void Start() override;
  void OnDisable() override;

 private:
  std::vector<engine::Ref<engine::render::Camera>> paused_;
};

// The layer of the podium's objects (the podium camera draws only it).
inline constexpr int kPodiumLayer = 30;
// Where the stage stands: far above any map, out of the level's view.
inline constexpr engine::Vec3 kPodiumPlace{0, 5000, 0};

// Builds the hidden podium and fills the figures' parts (root, cape, effects,
// animator, name tag). Places 1, 2, 3 are figures[0..2].
engine::GameObject* BuildRacePodium(RacePlayerUi (&figures)[3]);

}  // namespace game
