#pragma once
// Demo files from the command line: the run's demo saved in the form its file name
// names (--save-demo), and a demo file replayed in its map (--demo), headless with
// a JSON report of what was played.
//
//   skarv --headless --map Speedrun-Starlight --bot --save-demo run.json.gz
//   skarv --headless --demo run.json.gz --report
#include <iosfwd>
#include <memory>
#include <string>

#include "engine/core/Event.h"
#include "game/demos/DemoData.h"

namespace game {

// Keeps the record of the first run that ends while it lives.
class DemoCapture {
 public:
  DemoCapture();
  std::shared_ptr<const DemoData> record;
  // Writes it; false with one line on err when there is none or it cannot be written.
  bool Save(const std::string& path, std::ostream& err) const;

 private:
  engine::Subscription sub_;
};

// Loads a demo file and makes its map (or `map`, a catalogue name or map file, when
// given) the active one, the demo to play when the level is up. False with an error
// text (bad file, map not in the catalogue).
bool PrepareDemoReplay(const std::string& path, std::string& error, const std::string& map = "");

struct HeadlessDemoOptions {
  std::string file;
  std::string map;  // overrides the demo's own map name when not empty
  float frameDt = 1.0f / 60.0f;
  bool report = true;
  float extraSeconds = 10;  // beyond the demo's own length before giving up
};
// 0 when the demo played to its end, 2 for a bad file or map (one line on err), 1 otherwise.
int RunHeadlessDemo(const HeadlessDemoOptions& o, std::ostream& out, std::ostream& err);

}  // namespace game
