#pragma once
// One entry of the map catalogue: the map's mode, scene, names towards servers and
// lists, star times and ghost limit.
#include <optional>
#include <string>

#include "game/core/OyunMode.h"

namespace game {

// Surface settings of a collider, as the map catalogue and map files give them.
struct PhysicMaterialDesc {
  std::string name;
  float dynamicFriction = 0.6f;
  float staticFriction = 0.6f;
  float bounciness = 0;
  std::string frictionCombine = "Average";  // Average, Minimum, Multiply, Maximum
  std::string bounceCombine = "Average";
};

struct MapScene {
  OyunMode oyunMode = OyunMode::Casual;
  std::string sceneName;      // scene the shell loads additively (a map file name)
  std::string serverMapName;  // with its mode prefix, "Surf-Deep"
  std::string listingMapName;
  std::string mapImage;  // picture resource name
  bool isDeathrun = false;
  float star2 = 0;
  float star3 = 0;
  int MaxSuccessGhost = 0;
  std::optional<PhysicMaterialDesc> player_kol_material;

  std::string mapBestPrefName() const { return "mapbest_" + listingMapName; }
  std::string mapLastrunPrefName() const { return "maplastrun_" + listingMapName; }
};

}  // namespace game
