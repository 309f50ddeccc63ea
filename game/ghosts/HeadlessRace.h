#pragma once
// Headless runs with ghosts: the map runner with the ghost recorder in the level
// (its recordings go to the ghost service), or a whole race against the service's
// ghosts. The main configuration comes from the configuration host first, as at a
// start of the game. The map runner's JSON report gains "ghost" (what was recorded
// and sent) and, for races, "race": its status and every racer's place, time or fall.
//
//   skarv --headless --race [--map Surf-Deep] --bot --report
#include <iosfwd>

#include "game/app/Headless.h"

namespace game {

struct GhostHeadlessOptions {
  HeadlessOptions run;  // map (empty in a race: a random surf or speedrun map), input, limits, report
  bool race = false;
  // After the player's run ends, frames go on until every racer has ended (or
  // until this much more game time has passed).
  float racersWaitSeconds = 180;
};

// The map runner's codes (0 done, 2 bad input); a race with too few ghosts ends
// with 0 and the status "abandoned".
int RunHeadlessGhosts(const GhostHeadlessOptions& options, std::ostream& out, std::ostream& err);
int RunHeadlessGhosts(const GhostHeadlessOptions& options);

}  // namespace game
