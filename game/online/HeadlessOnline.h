#pragma once
// Headless multi-client mode: the scripted map runner with the room client in the
// level shell. The map's server comes from the information service as the main
// menu's map choice does; frames are paced to the wall clock so several such
// processes meet in one room in real time. The map runner's JSON report gains
// "online": the room joined, the server, traffic counters, and every remote player
// seen with its nick and last position.
//
//   skarv --headless --online --map Surf-Deep --nick Ann --input run.json --seconds 30 --report
#include <iosfwd>
#include <string>

#include "game/app/Headless.h"

namespace game {

struct OnlineHeadlessOptions {
  HeadlessOptions run;   // map, input script, limits, report
  std::string nick;      // stored as the player's nickname when not empty
  bool realtime = true;  // keep game time from running ahead of the wall clock
};

// The map runner's codes (0 done, 2 bad input), and 3 when every server for the
// map is full.
int RunHeadlessOnline(const OnlineHeadlessOptions& options, std::ostream& out, std::ostream& err);
int RunHeadlessOnline(const OnlineHeadlessOptions& options);

}  // namespace game
