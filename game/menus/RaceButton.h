#pragma once
// The menu's two race buttons (surf and speedrun): locked below the rank "Silver
// III", one press per menu visit, a service check, then a random map of the mode
// opened in race mode.
#include <functional>
#include <optional>
#include <string>

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/ui/Widgets.h"
#include "game/core/MapScene.h"

namespace game {

class RaceButton : public engine::Component {
 public:
  engine::Ref<engine::GameObject> lockedUi, raceLoadingCanvas;
  engine::Ref<engine::ui::Text> raceLoadText;
  int rank_id = 0;
  OyunMode oyunMode = OyunMode::Surf;
  std::optional<MapScene> mapScene;
  bool clickedCheck = false;

  // The race subsystem's map draw (uniform over the catalogue's maps of a mode);
  // unset, races are not part of this build and the buttons stay hidden.
  static inline std::function<std::optional<MapScene>(OyunMode)> drawMap;
  static bool Available();

  void Start() override;
  void On_Click_SurfRace() { Press(OyunMode::Surf, "On_Click_SurfRace"); }
  void On_Click_SpeedrunRace() { Press(OyunMode::Speedrun, "On_Click_SpeedrunRace"); }

 private:
  void Press(OyunMode mode, const std::string& what);
  void CheckService();
  void HideLoading();
  engine::Routine Check();
};

}  // namespace game
