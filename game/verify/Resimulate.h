#pragma once
// Plays a run's recorded input stream again on its map, headless, with the same
// movement step and map loader as the game, and says whether it gives the time the
// player posted. The services run it in a process of its own (skarv-verify) so a
// hostile stream can cost no more than that process's CPU allowance.
//
//   VerifyLimits lim;
//   Verdict v = VerifyDemoRun("Speedrun-Launch", 41.52, demo, lim);
//   if (v.verify == "verified") ...
#include <string>

#include "game/demos/DemoData.h"
#include "game/demos/DemoInputs.h"

namespace game {

struct VerifyLimits {
  double maxSeconds = 1800;   // game time a stream may cover (and a posted time may be)
  double cpuSeconds = 2;      // CPU time of this process the simulation may use
  float jumpEasy = 1;         // the services' jump multiplier for new players
  float analogBunny = 1.5f;   // the services' analog hop multiplier
};

struct ResimOutcome {
  bool ok = false;        // false: the stream was refused or could not be played (`why`)
  bool refused = false;   // the stream itself is at fault (bad values, over the allowance)
  bool finished = false;  // the run reached the finish
  float time = 0;         // the run timer at the finish (or when the stream ended)
  long frames = 0;        // frames played
  double cpuSeconds = 0;  // CPU time of the simulation
  std::string why;
};

// The stream's values against what a real run can hold; false with the reason.
bool CheckInputStream(const DemoInputs& in, const VerifyLimits& lim, std::string& why);

// Loads the map (server map name, scene name or map file), waits for the run to
// start, then sets the recorded start state and plays every recorded frame.
ResimOutcome ResimulateRun(const std::string& map, const DemoInputs& in, const VerifyLimits& lim);

struct Verdict {
  std::string verify;   // "verified", "rejected" or "none" (nothing to check, or it could not be)
  std::string message;  // why, in words for the player
  float time = 0;       // the simulated finish time, when there was one
  double cpuSeconds = 0;
};

// The verdict on a posted time: verified when the simulated finish is within one
// fixed step of it.
Verdict VerifyDemoRun(const std::string& map, double postedTime, const DemoData& demo, const VerifyLimits& lim);

}  // namespace game
