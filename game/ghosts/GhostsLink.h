#pragma once
// Wiring of ghosts and races into the level shell, and the race entry points.
#include <string>

namespace game {

// From now on every load of the level shell "game2" gets the ghost recorder (and
// uploader); in race mode also the identity generator, the opponent choice, the
// ghost bodies, the countdown, the race results and the finish screen. Safe to
// call more than once.
void EnableGhostsInLevelShell();

// Registers the preview scenes of the race screens ("race_finish_preview").
void RegisterGhostScenes();

}  // namespace game
