// skarv-verify: the services' check of one uploaded run. Reads the gzipped demo on
// stdin, plays its input stream on the map and prints one JSON line:
//   {"verify":"verified"|"rejected"|"none","message":"...","time":41.52,"cpu":0.06}
//
//   skarv-verify --map Speedrun-Launch --time 41.52 [--cpu-seconds 2] [--max-seconds 1800]
//                [--jump-easy 1] [--analog-bunny 1.5] < demo.json.gz
//
// Exit code 0 with a verdict, 2 for a bad command line or unreadable input.

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <string>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "engine/core/Log.h"
#include "engine/platform/Application.h"
#include "engine/resources/Resources.h"
#include "game/demos/DemoFiles.h"
#include "game/level/MapSceneList.h"
#include "game/profile/CachedPrefs.h"
#include "game/verify/Resimulate.h"

namespace {

void Answer(const game::Verdict& v) {
  nlohmann::ordered_json j{{"verify", v.verify}, {"message", v.message}, {"time", v.time}, {"cpu", v.cpuSeconds}};
  std::cout << j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Plays an uploaded run's inputs again and checks its time"};
  std::string map, content;
  double posted = 0;
  game::VerifyLimits lim;
  app.add_option("--map", map, "server map name of a catalogue map")->required();
  app.add_option("--time", posted, "the posted run time in seconds")->required();
  app.add_option("--cpu-seconds", lim.cpuSeconds, "CPU time the simulation may use");
  app.add_option("--max-seconds", lim.maxSeconds, "longest run checked");
  app.add_option("--jump-easy", lim.jumpEasy, "the services' jump multiplier for new players");
  app.add_option("--analog-bunny", lim.analogBunny, "the services' analog hop multiplier");
  app.add_option("--content", content, "content folder");
  CLI11_PARSE(app, argc, argv);

  engine::Log::SetConsole(false);
  if (!content.empty()) engine::Resources::SetContentRoot(content);
  // Preferences of this check live in a folder of its own, gone afterwards.
  std::string tmpl = (std::filesystem::temp_directory_path() / "skarv-verify-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) {
    std::cerr << "skarv-verify: cannot make a temporary folder\n";
    return 2;
  }
  const std::filesystem::path dir = tmpl;
  engine::Application::SetPersistentDataPath(dir);
  game::CachedPrefs::RuntimeInit();

  std::string gz((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  int code = 0;
  game::DemoData demo;
  std::string error;
  if (gz.size() > (size_t(8) << 20)) {
    Answer({"rejected", "the demo is larger than 8 MiB", 0, 0});
  } else if (!game::DecodeGzipDemo(gz, demo, error, true)) {
    Answer({"rejected", "the demo cannot be read: " + error, 0, 0});
  } else if (!game::MapSceneList::i()->FindSceneByServerMapName(map)) {
    // Only the catalogue's maps: a name from a run never becomes a file path.
    Answer({"none", map + " is not a map of the catalogue", 0, 0});
  } else {
    Answer(game::VerifyDemoRun(map, posted, demo, lim));
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return code;
}
