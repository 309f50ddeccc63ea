#pragma once
// A map's overview picture for the menu's map tiles: the solid geometry seen from
// above, lighter the higher it stands, with the start in green and the finish in gold.
#include "engine/resources/Resources.h"
#include "game/level/MapFile.h"

namespace artgen {

engine::Picture MapOverview(const game::MapDef& map, int width = 432, int height = 225);  // 1:1 on a 1920x1080 tile

}  // namespace artgen
