// skarv: the game. Windowed by default; --headless runs the same frames without a
// window, which is what tests, bots and benchmarks drive.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/Headless.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/core/Scene.h"
#include "engine/core/Time.h"
#include "engine/platform/Application.h"
#include "engine/platform/PrefStore.h"
#include "engine/platform/Settings.h"
#include "engine/resources/Resources.h"
#include "game/app/SmokeScene.h"

#if SKARV_HAVE_GAME_SCENES
#include "game/scenes/Scenes.h"
#endif

namespace {

struct Options {
  bool headless = false;
  std::string scene;
  int frames = 0;
  double seconds = 0;
  float dt = 1.0f / 60;
  std::string dataDir;
  std::string contentDir;
  std::string configFile;
  std::vector<std::string> overrides;
};

std::string DefaultScene() {
  // The game's first scene when the game is built in, else the engine smoke scene.
  if (engine::SceneManager::HasBuilder("preinit")) return "preinit";
  return "smoke";
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  CLI::App app{"Skarvane: bunny-hop and surf through timed maps"};
  app.add_flag("--headless", o.headless, "run without a window (fixed frame time)");
  app.add_option("--scene", o.scene, "scene to start in");
  app.add_option("--frames", o.frames, "headless: stop after this many frames")->check(CLI::NonNegativeNumber);
  app.add_option("--seconds", o.seconds, "headless: stop after this many seconds")->check(CLI::NonNegativeNumber);
  app.add_option("--dt", o.dt, "headless: frame time in seconds")->check(CLI::Range(0.0001, 1.0));
  app.add_option("--data", o.dataDir, "folder for saved progress and settings");
  app.add_option("--content", o.contentDir, "folder of the game's content")->check(CLI::ExistingDirectory);
  app.add_option("--config", o.configFile, "settings file (default: settings.json in the data folder)");
  app.add_option("--set", o.overrides, "override one setting: key=value (repeatable)");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }

  if (!o.dataDir.empty()) engine::Application::SetPersistentDataPath(o.dataDir);
  if (!o.contentDir.empty()) engine::Resources::SetContentRoot(o.contentDir);
  for (auto& a : o.overrides)
    if (!engine::Settings::Override(a)) return 2;
  engine::Settings::LoadFile(o.configFile.empty() ? engine::Application::PersistentDataPath() / "settings.json"
                                                  : std::filesystem::path(o.configFile));
  engine::Log::Infof("Skarvane {} ({}), data in {}", engine::Application::Version(),
                     engine::Application::PlatformName(), engine::Application::PersistentDataPath().string());

  RegisterSmokeScene();
#if SKARV_HAVE_GAME_SCENES
  RegisterGameScenes();
#endif
  if (o.scene.empty()) o.scene = DefaultScene();
  if (!engine::SceneManager::HasBuilder(o.scene)) {
    engine::Log::Errorf("Unknown scene '{}'", o.scene);
    return 2;
  }

  if (!o.headless) {
    engine::Log::Warning("This build has no window yet; running the headless loop instead (use --headless to silence)");
    if (o.frames == 0 && o.seconds == 0) o.seconds = 5;
  }
  engine::HeadlessOptions h;
  h.scene = o.scene;
  h.frames = o.frames;
  h.seconds = o.seconds;
  h.dt = o.dt;
  if (h.frames == 0 && h.seconds == 0) h.seconds = 10;
  int code = engine::RunHeadless(h);
  engine::Log::Infof("Headless run of '{}' ended with status {} after {} frames", o.scene, code,
                     engine::Time::frameCount);
  engine::Runtime::Get().Reset();
  return code;
}
