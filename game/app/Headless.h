#pragma once
// Runs a map without a window: scripted input (or the waypoint bot) drives the
// player through the same input path a desktop player uses, and one JSON report
// says how the run went. Used by tests, bots and benches.
//
//   skarv --headless --map Speedrun-Starlight --input run.json --seconds 60 --report
//
// The input script format is documented in content/maps/README.md ("Input scripts").
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

#include "game/core/MapScene.h"

namespace game {

struct HeadlessOptions {
  std::string map;        // server map name, scene name, or the path of a map file
  std::string inputFile;  // input script; empty: no input (or the bot)
  bool bot = false;       // steer with the map's waypoint route
  int frames = -1;        // stop after this many frames (-1: no limit)
  float seconds = -1;     // stop after round(seconds / frameDt) frames (-1: no limit)
  float frameDt = 1.0f / 60.0f;
  bool report = true;     // print the JSON report to `out`
  bool stopAtRunEnd = true;  // stop once the first run ends; false: a run end starts the next run (try again)
  bool verbose = false;   // keep the engine log on while the level runs
  float maxSeconds = 600; // limit (in frames of frameDt) when neither frames nor seconds is given
  uint32_t seed = 1;      // random seed of the run (start offsets, coins, skies)
  int traceEvery = 0;     // > 0: one line of position and speed on `err` every N frames
  // Hooks for runners built on this one (races, ghost recording), each asked once per frame:
  std::function<bool()> holdInput;      // true: the script and the bot wait (their clock starts later)
  std::function<bool()> afterRunEnd;    // true: frames go on after the run ended (uploads, racers)
  std::function<bool()> stopNow;        // true: the run stops here
};

// Returns 0 when the run ended as asked (finish, fall or limit), 2 for bad input
// (unknown map, map or script file errors: one line on `err`), 1 otherwise.
int RunHeadlessMap(const HeadlessOptions& options, std::ostream& out, std::ostream& err);
int RunHeadlessMap(const HeadlessOptions& options);

// The catalogue entry for a server map name, scene name or listing name, or an
// entry made up for the path of a map file ("*.json"); nullopt with an error line.
std::optional<MapScene> ResolveMapEntry(const std::string& nameOrPath, std::string& error);

// "skarv --list-maps": each catalogue entry as "<serverMapName>\t<mode>".
int ListMaps(std::ostream& out);

}  // namespace game
