// skarv: the game. Windowed by default; --headless runs the same frames without a
// window, which is what tests, bots and benchmarks drive.
#include <CLI/CLI.hpp>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>
#include <cstdio>
#include <iostream>
#include <optional>
#include <filesystem>
#include <random>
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
#include "game/level/Practice.h"
#include "game/app/SmokeScene.h"

#if SKARV_HAVE_GAME_SCENES
#include "game/scenes/Scenes.h"
#endif
#if SKARV_HAVE_GAME_IDENTITY_UI
#include "game/profile/IdentityScreens.h"
#endif
#if SKARV_HAVE_GAME_MENUS
#include "game/menus/MenuScenes.h"
#include "game/menus/LanguageSystem.h"
#endif
#if SKARV_HAVE_GAME_GHOSTS_HEADLESS
#include "engine/core/Random.h"
#include "game/ghosts/GhostsLink.h"
#include "game/ghosts/HeadlessRace.h"
#include "game/ghosts/Race.h"
#endif
#if SKARV_HAVE_GAME_APP
#include "game/app/Headless.h"
#include "game/app/InputScript.h"
#include "game/movement/InputManager.h"
#include "game/app/HeadlessDemo.h"
#include "game/core/GameState.h"
#include "game/demos/DemoFiles.h"
#include "game/level/MapSceneList.h"
#include "game/profile/CachedPrefs.h"
#endif
#if SKARV_HAVE_SKARV_SERVICES
#include "server/stack/Stack.h"
#endif
#if SKARV_HAVE_GAME_PRESENTATION
#include "game/presentation/KnifePictureSheet.h"
#include "game/presentation/Viewmodel.h"
#endif
#if SKARV_HAVE_GAME_ECONOMY_SCREENS
#include "game/economy/screens/EconomyScreens.h"
#endif
#if SKARV_HAVE_GAME_ECONOMY
#include "game/economy/InventoryHelpers.h"
#if SKARV_HAVE_GAME_ONLINE_HEADLESS
#include "game/online/Network.h"
#include "game/social/NetworkMainMenu.h"
#if SKARV_HAVE_GAME_SOCIAL_UI
#include "game/social/ui/RoomSocial.h"
#endif
#endif
#endif
#if SKARV_HAVE_GAME_ONLINE_HEADLESS
#include "game/config/ConfigApi.h"
#include "game/config/Util.h"
#include "game/online/HeadlessOnline.h"
#include "game/online/OnlineLink.h"
#endif
#if SKARV_HAVE_ENGINE_WINDOW && SKARV_HAVE_ENGINE_RENDER && SKARV_HAVE_ENGINE_INPUT
// Set only when window, renderer and input are all built in. Without it RunWindowed does not exist
// and main goes to the headless loop.
#define SKARV_WINDOWED 1
#include <chrono>
#include <thread>

#include "engine/input/Input.h"
#include "engine/render/Renderer.h"
#include "engine/render/RenderSettings.h"
#include "engine/window/FrontEnd.h"
#include "engine/window/Window.h"
#endif

namespace {

// Holds the command line as parsed. A zero or empty field mostly means the option was not given,
// and main or the loops then choose: no limit on frames or seconds, settings.json for the settings
// file, the level's own render scale.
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
  int width = 1280, height = 720;
  bool fullscreen = false;
  bool noVsync = false;
  int fps = 60;
  std::string screenshot;
  bool practice = false;
  double screenshotAfter = 3;
  std::string map;
  std::string input;
  bool bot = false;
  bool report = false;
  bool keepRunning = false;
  std::string saveDemo;
  std::string demo;
  bool listMaps = false;
  bool verbose = false;
  int trace = 0;
  bool offline = false;
  bool online = false;
  std::string nick;
  bool listScenes = false;
  std::string quality;
  float renderScale = 0;
  bool frameStats = false;
  bool timing = false;
  bool race = false;
  bool ghosts = false;
};

#if SKARV_HAVE_SKARV_SERVICES
// With no service addresses configured the game brings its own stack: the room,
// menu and friends servers and the HTTP services on their default loopback ports,
// keeping their data beside the player's. One command then plays online.
std::unique_ptr<server::Stack> StartEmbeddedServices() {
  // One configured key beginning with "services." is enough to leave the local stack off; rfind
  // with position 0 tests just the start of the key.
  for (auto& [key, from] : engine::Settings::Sources())
    if (key.rfind("services.", 0) == 0) {
      engine::Log::Info("Service addresses are configured; not starting the local services");
      return nullptr;
    }
  server::Settings s;
  s.dataDir = (engine::Application::PersistentDataPath() / "services").string();
  auto stack = std::make_unique<server::Stack>(s);
  std::string error;
  // A failed start is not fatal. The caller gets null and the game goes on without its own stack.
  if (!stack->Start(&error)) {
    engine::Log::Warningf("Local services not started ({}); the game will use whatever answers on the default ports",
                          error);
    return nullptr;
  }
  engine::Log::Infof("Local services: game server {}, friends server {}, HTTP {} on 127.0.0.1 (data in {})",
                     stack->GamePort(), stack->FriendsPort(), stack->HttpPort(), stack->StorePath());
  return stack;
}
#endif

// Asks the scene registry, so it must run after the scenes are registered in main.
std::string DefaultScene() {
  // The game's first scene when the game is built in, else the engine smoke scene.
  if (engine::SceneManager::HasBuilder("preinit")) return "preinit";
  return "smoke";
}

// "timing <step> <unix ms>" on standard output (bench/menu_start.sh reads it).
void TimingMark(const std::string& step, long long ms) {
  std::printf("timing %s %lld\n", step.c_str(), ms);
  // Output to a pipe is buffered, so without the flush a reader would see the marks late.
  std::fflush(stdout);
}
void TimingMark(const std::string& step) {
  TimingMark(step, std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch()).count());
}
// When the kernel started this process (Unix ms, to the clock tick), from
// /proc/self/stat and /proc/uptime; now when they cannot be read.
long long ProcessStartMs() {
  const long long now = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch()).count();
  std::ifstream stat("/proc/self/stat"), up("/proc/uptime");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  double uptime = 0;
  // The second field of the stat line is the program name in parentheses, and it may itself hold
  // spaces or parentheses. Searching for the last one finds its real end; the text two characters
  // on starts with field 3.
  const auto paren = text.rfind(')');
  if (!(up >> uptime) || paren == std::string::npos) return now;
  std::istringstream rest(text.substr(paren + 2));
  std::string field;
  // Field 22 is the start time in clock ticks since boot. At 100 ticks a second, a value of 99950
  // is 999.5 s; with an uptime of 1000.0 s the process started 500 ms before now.
  for (int k = 3; k <= 22 && rest >> field; ++k)
    if (k == 22) {
      const double started = std::stod(field) / double(sysconf(_SC_CLK_TCK));
      return now - static_cast<long long>((uptime - started) * 1000.0);
    }
  return now;
}

#if SKARV_WINDOWED
// A marker that main compares with the result of RunWindowed, to tell a missing display from a run
// that ended with a status of its own.
constexpr int kNoDisplay = -1000;

// The windowed loop: real frame times into the same Runtime::Frame as headless runs.
int RunWindowed(const Options& o) {
  engine::window::WindowOptions wo;
  wo.width = o.width;
  wo.height = o.height;
  wo.fullscreen = o.fullscreen;
  wo.vsync = !o.noVsync;
  auto* w = engine::window::Window::Create(wo);
  // No scene has been loaded yet, so main can still run the same scene in the headless loop.
  if (!w) return kNoDisplay;
  w->targetFrameRate = o.fps;
  // The callback keeps the raw window pointer, so input must not be pumped after the window is
  // closed at the end.
  engine::Input::Install([w] { w->PumpEvents(); });
  if (!o.quality.empty() && !engine::render::QualitySettings::SetQualityLevel(o.quality))
    engine::Log::Warningf("Unknown quality level '{}'; keeping the default", o.quality);
  if (o.renderScale > 0) engine::render::QualitySettings::SetRenderScale(o.renderScale);
  // The renderer starts after the window exists and before the scene loads. On failure the window
  // is closed here, because the teardown at the end is not reached.
  if (!engine::render::Renderer::Get().Init()) {
    w->Close();
    return 1;
  }
  if (o.timing) TimingMark("window");
  if (!engine::SceneManager::LoadScene(o.scene)) return 2;
  // The first frame shown is a whole one: the start scene and the loads its objects
  // ask for while they wake (the level shell's map) are in place before it renders.
  for (int k = 0; k < 8 && engine::SceneManager::HasPendingLoads(); ++k) engine::SceneManager::ProcessPendingLoads();
  // Empty at first, so the start scene counts as a change and gets its timing mark.
  std::string shownScene;
  using Clock = std::chrono::steady_clock;
  // The clock starts after the loads above, which keeps their time out of the first frame's dt.
  auto last = Clock::now();
  auto started = last;
  bool wantShot = !o.screenshot.empty();
  long frame = 0;
  std::vector<float> frameTimes;
  // Processor time of the whole process (every renderer thread) per counted frame:
  // steadier than wall time on a machine that is busy with other work.
  std::clock_t cpuAtFrame31 = 0;
  while (!w->quitRequested() && !engine::QuitRequested()) {
    auto now = Clock::now();
    float dt = std::chrono::duration<float>(now - last).count();
    last = now;
    // Worked out before the frame runs, because a screenshot has to be requested ahead of the
    // rendering. With a limit of 1 the first pass is already the last frame.
    const bool lastFrame = o.frames > 0 && frame + 1 >= o.frames;
    bool shotNow = false;
    // With a frame limit the picture is of the last frame and the delay is ignored; without one it
    // is taken once the delay has passed.
    if (wantShot && (lastFrame || (o.frames <= 0 && std::chrono::duration<double>(now - started).count() >= o.screenshotAfter))) {
      engine::render::Renderer::Get().RequestScreenshot(o.screenshot);  // written as this frame renders
      wantShot = false;
      shotNow = true;
    }
    auto t0 = Clock::now();
    engine::Runtime::Get().Frame(dt);
    ++frame;
    w->Swap();
    if (o.timing)
      if (auto* sc = engine::SceneManager::GetActiveScene(); sc && sc->name() != shownScene) {
        shownScene = sc->name();
        TimingMark("frame " + shownScene);  // the first frame of a scene is on screen
      }
    if (o.frameStats && frame == 31) cpuAtFrame31 = std::clock();
    // The first 30 frames are left out, so start-up work does not shift the figures. The time
    // covers Frame and Swap but not the pacing sleep.
    if (o.frameStats && frame > 30) frameTimes.push_back(std::chrono::duration<float>(Clock::now() - t0).count());
    if (lastFrame || shotNow) break;  // a screenshot run ends with its picture
    if (o.seconds > 0 && engine::Time::realtimeSinceStartup >= o.seconds) break;
    // Paces only when vsync does not. The target counts from the start of the frame, so its work
    // is part of the period: at 60 frames a second, 5 ms of work leaves about 11.7 ms of sleep. A
    // late frame does not sleep.
    if (!w->vsync() && w->targetFrameRate > 0) {
      auto next = now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / w->targetFrameRate));
      std::this_thread::sleep_until(next);
    }
  }
  if (o.frameStats && !frameTimes.empty()) {
    // Partial sorting is enough to put one ranked value in place. For 200 samples the median is at
    // index 100 and the 95th percentile at index 190.
    std::nth_element(frameTimes.begin(), frameTimes.begin() + frameTimes.size() / 2, frameTimes.end());
    // Copied out now because the next call reorders the samples again.
    const float median = frameTimes[frameTimes.size() / 2];
    std::nth_element(frameTimes.begin(), frameTimes.begin() + frameTimes.size() * 95 / 100, frameTimes.end());
    const double cpuMs = 1000.0 * double(std::clock() - cpuAtFrame31) / CLOCKS_PER_SEC / double(frameTimes.size());
    std::printf("median frame %.2f ms, 95th percentile %.2f ms over %zu frames, process CPU %.2f ms a frame\n",
                median * 1000.0, frameTimes[frameTimes.size() * 95 / 100] * 1000.0, frameTimes.size(), cpuMs);
  }
  // Closing the window without a quit request gives status 0.
  int code = engine::QuitRequested() ? engine::QuitCode() : 0;
  // Taken down in reverse order: the scenes first while the renderer still exists, then the
  // renderer while its window is open.
  engine::Runtime::Get().Reset();
  engine::render::Renderer::Get().Shutdown();
  w->Close();
  return code;
}
#endif

}  // namespace

// Runs in a fixed order: parse options, set folders and settings, register scenes, then take the
// first mode that matches. Lists, headless demos, ghost runs and headless map runs return from
// their own branches. Anything else ends up as a scene name, run in a window or by the engine's
// headless loop. Bad setup, such as an unknown map or scene, returns 2.
int main(int argc, char** argv) {
  Options o;
  CLI::App app{"Skarvane: bunny-hop and surf through timed maps"};
  app.add_flag("--headless", o.headless, "run without a window (fixed frame time)");
  app.add_option("--scene", o.scene, "scene to start in");
  app.add_option("--frames", o.frames, "headless: stop after this many frames")->check(CLI::NonNegativeNumber);
  app.add_option("--seconds", o.seconds, "headless: stop after this many seconds (round(S / dt) frames)")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--dt", o.dt, "headless: frame time in seconds")->check(CLI::Range(0.0001, 1.0));
  app.add_option("--data", o.dataDir, "folder for saved progress and settings");
  app.add_option("--content", o.contentDir, "folder of the game's content")->check(CLI::ExistingDirectory);
  app.add_option("--config", o.configFile, "settings file (default: settings.json in the data folder)");
  app.add_option("--set", o.overrides, "override one setting: key=value (repeatable)");
  app.add_option("--width", o.width, "window width")->check(CLI::Range(320, 7680));
  app.add_option("--height", o.height, "window height")->check(CLI::Range(240, 4320));
  app.add_flag("--fullscreen", o.fullscreen, "start fullscreen (F11 toggles)");
  app.add_flag("--no-vsync", o.noVsync, "do not wait for the display's refresh");
  app.add_option("--fps", o.fps, "target frame rate when vsync is off (0: unpaced)")->check(CLI::Range(0, 1000));
  app.add_option("--screenshot", o.screenshot, "write a PNG of the window after --screenshot-after seconds");
  app.add_option("--screenshot-after", o.screenshotAfter, "seconds before the screenshot")->check(CLI::NonNegativeNumber);
  app.add_option("--map", o.map, "map to play (server map name such as Speedrun-Starlight, or a map file)");
  app.add_option("--input", o.input, "headless: input script driving the player");
  app.add_flag("--bot", o.bot, "steer with the map's waypoint route (headless, or in a window)");
  app.add_flag("--report", o.report, "headless: print a JSON report of the run");
  app.add_option("--save-demo", o.saveDemo, "headless map run: write the first run's demo (.json, .json.gz or .bf)");
  app.add_option("--demo", o.demo, "replay a demo file in its map, or in --map (headless: with --report, what was played)");
  app.add_flag("--keep-running", o.keepRunning,
               "headless: a fall or finish starts the next run (as try again) instead of ending the program");
  app.add_flag("--practice", o.practice, "start levels with practice on (P switches it)");
  app.add_flag("--list-maps", o.listMaps, "print the map catalogue and exit");
  app.add_flag("--verbose", o.verbose, "keep the log on while a level runs");
  app.add_flag("--offline", o.offline, "play without the online services (none are started or joined)");
  app.add_flag("--online", o.online, "headless: join the map's room through the information service");
  app.add_option("--nick", o.nick, "headless online: the player's nickname");
  app.add_flag("--list-scenes", o.listScenes, "print the registered scene names and exit");
  app.add_option("--quality", o.quality, "quality level: Fastest, Fast, Simple, Good, Beautiful, Fantastic");
  app.add_option("--render-scale", o.renderScale, "resolution of the 3D view against the window's (default: the level's)")
      ->check(CLI::Range(0.25, 1.0));
  app.add_flag("--frame-stats", o.frameStats, "print the median frame time when the window closes");
  app.add_flag("--timing", o.timing, "print start-up and scene-change moments (\"timing <step> <unix ms>\") for benches");
  app.add_flag("--race", o.race, "race ghosts on a random surf or speedrun map (or --map X)");
  app.add_flag("--ghosts", o.ghosts, "headless: record the run as a ghost for the ghost service");
  app.add_option("--trace", o.trace, "headless: a line of position and speed every N frames");
  // "skarv [options] play [options]" reads as "skarv [options]": play is what the
  // game does anyway, and every option after it belongs to the game.
  app.add_subcommand("play", "play a map (the default; options may come before or after)")->fallthrough();
  // At most one subcommand, and none is fine.
  app.require_subcommand(0, 1);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help requests arrive here as well; exit prints the matching text and gives the status, 0 for
    // help.
    return app.exit(e);
  }
  if (o.timing) {
    // The flag is known only after parsing, so the start moment is worked out afterwards and
    // printed with its earlier time.
    TimingMark("start", ProcessStartMs());
    TimingMark("main");
  }
#if SKARV_HAVE_GAME_MENUS
  if (o.timing) game::MenuScenes::timingMark = [](const std::string& step) { TimingMark(step); };
#endif

  // Must come before the settings are loaded, since the default settings file is looked up in this
  // folder.
  if (!o.dataDir.empty()) engine::Application::SetPersistentDataPath(o.dataDir);
  if (!o.contentDir.empty()) engine::Resources::SetContentRoot(o.contentDir);
  for (auto& a : o.overrides)
    if (!engine::Settings::Override(a)) return 2;
  engine::Settings::LoadFile(o.configFile.empty() ? engine::Application::PersistentDataPath() / "settings.json"
                                                  : std::filesystem::path(o.configFile));
  engine::Log::Infof("Skarvane {} ({}), data in {}", engine::Application::Version(),
                     engine::Application::PlatformName(), engine::Application::PersistentDataPath().string());

#if SKARV_HAVE_GAME_APP
  // Preferences are read through the cache from here on; developer switches apply.
  game::CachedPrefs::RuntimeInit();
  game::GameConfig::i()->Apply();
#endif
#if SKARV_HAVE_GAME_ECONOMY
  game::InventoryHelpers::RuntimeInit();  // the item catalogue, shared by every scene
#endif
#if SKARV_HAVE_GAME_PRESENTATION
  game::EnablePresentationInLevelShell();  // hands, third-person body and camera switch on the player
  game::RegisterKnifePictureScene();  // "knife_pics", the knife picture sheet
#endif
#if SKARV_HAVE_GAME_ECONOMY_SCREENS
  game::RegisterEconomyScenes();  // "kutu", "inventory"
  game::EnableInventoryKeyInLevel();  // I opens the inventory over a run
#endif
  // Registered in every build, because DefaultScene falls back to it when the game's first scene
  // is absent.
  RegisterSmokeScene();
#if SKARV_WINDOWED
  engine::window::RegisterDemoScenes();  // "render_demo", "render_test"
#endif
#if SKARV_HAVE_GAME_SCENES
  game::RegisterGameScenes();
#endif
#if SKARV_HAVE_GAME_IDENTITY_UI
  game::RegisterIdentityScenes();
#endif
#if SKARV_HAVE_GAME_MENUS
  game::RegisterMenuScenes();  // "preinit", "init", "mainmenu", "wheel", "DontDestroys"
  game::LanguageSystem::Start();  // before the first scene is built: builders translate their texts
#endif
#if SKARV_HAVE_GAME_GHOSTS_HEADLESS
  game::RegisterGhostScenes();
#endif
  // Placed after all the registering above so that the list is complete.
  if (o.listScenes) {
    for (auto& n : engine::SceneManager::RegisteredNames()) std::cout << n << "\n";
    return 0;
  }
#if SKARV_HAVE_GAME_ONLINE_HEADLESS
  game::ConfigApi::ConfigureFromSettings();
  // A window plays online unless --offline is given; a headless run does so only with --online.
  // When both flags are given, --offline wins.
  const bool onlinePlay = !o.offline && (!o.headless || o.online);
  if (onlinePlay) {
#if SKARV_HAVE_GAME_ECONOMY
    // Both hooks get the same function, so the room and the menu report the same inventory value.
    game::NetworkHooks::inventoryTotalValue = game::NetworkMainMenu::Hooks::inventoryTotalValue = [] {
      return game::InventoryHelpers::InventoryValueForServers();
    };
#endif
    // These calls change how levels are set up, so they come before any branch that loads one.
    game::LinkOnlineToLevel();
    game::EnableOnlineInLevelShell();
    game::EnableRoomAvatarsInLevelShell();  // the room's avatars on the HUD
#if SKARV_HAVE_GAME_SOCIAL_UI
    game::EnableSocialInLevelShell();
#endif
  }
#endif
#if SKARV_HAVE_GAME_APP
  if (o.listMaps) return game::ListMaps(std::cout);
  // Tested before the map branches, because with a demo --map only replaces the demo's own map and
  // must not start an ordinary run.
  if (o.headless && !o.demo.empty()) {
    game::HeadlessDemoOptions d;
    d.file = o.demo;
    d.map = o.map;
    d.frameDt = o.dt;
    d.report = o.report;
    return game::RunHeadlessDemo(d, std::cout, std::cerr);
  }
#if SKARV_HAVE_GAME_GHOSTS_HEADLESS
  if (o.headless && (o.race || o.ghosts)) {
    game::GhostHeadlessOptions g;
    g.race = o.race;
    g.run.map = o.map;
    g.run.inputFile = o.input;
    g.run.bot = o.bot;
    // A limit of zero means none was given, and it is passed on as -1. The ordinary map run below
    // does the same.
    g.run.frames = o.frames > 0 ? o.frames : -1;
    g.run.seconds = o.seconds > 0 ? float(o.seconds) : -1;
    g.run.frameDt = o.dt;
    g.run.report = o.report;
    g.run.verbose = o.verbose;
    g.run.traceEvery = o.trace;
    // A fresh seed for each launch, so ghost runs do not repeat the same random sequence.
    g.run.seed = uint32_t(std::random_device{}());
    const int code = game::RunHeadlessGhosts(g);
    game::ShutdownGameHttp();
    engine::Runtime::Get().Reset();
    return code;
  }
#endif
  if (o.headless && !o.map.empty()) {
    // The file name decides the demo's form, so a bad one is refused before a possibly long run
    // rather than after it.
    if (!o.saveDemo.empty() && !game::DemoFormFor(o.saveDemo)) {
      std::cerr << o.saveDemo << ": not a demo file name (.json, .json.gz or .bf)\n";
      return 2;
    }
    // Subscribes as it is built, so it has to exist before the run starts and live until Save
    // below.
    game::DemoCapture capture;
    game::HeadlessOptions h;
    h.map = o.map;
    h.inputFile = o.input;
    h.bot = o.bot;
    h.frames = o.frames > 0 ? o.frames : -1;
    h.seconds = o.seconds > 0 ? float(o.seconds) : -1;
    h.frameDt = o.dt;
    h.report = o.report;
    // Ends the program at the first fall or finish unless --keep-running asks for another run.
    h.stopAtRunEnd = !o.keepRunning;
    h.verbose = o.verbose;
    h.traceEvery = o.trace;
    // Set by one of the two calls below. In a build without online play the if and else drop out
    // and the plain map run stands alone.
    int code;
#if SKARV_HAVE_GAME_ONLINE_HEADLESS
    if (onlinePlay) {
      game::OnlineHeadlessOptions ho;
      ho.run = h;
      ho.nick = o.nick;
      code = game::RunHeadlessOnline(ho);
      game::ShutdownGameHttp();
    } else
#endif
      code = game::RunHeadlessMap(h);
    engine::Runtime::Get().Reset();
    // The demo is written only after a run with status 0, and a failed write turns that into 1. A
    // run that failed keeps its own status and writes nothing.
    if (code == 0 && !o.saveDemo.empty() && !capture.Save(o.saveDemo, std::cerr)) code = 1;
    return code;
  }
#endif
#if SKARV_HAVE_GAME_APP
  // --map (or --race) opens straight into the map's level shell; so does a build without menus.
  if (!o.demo.empty()) {
    std::string error;
    // Sets the active map and the waiting demo, which is why the scene below is the game scene
    // whatever --scene said.
    if (!game::PrepareDemoReplay(o.demo, error, o.map)) {
      std::cerr << error << "\n";
      return 2;
    }
    o.scene = game::GameState::GameSceneName;
  } else if (!o.map.empty() || o.race || (o.scene.empty() && !engine::SceneManager::HasBuilder("preinit"))) {
    std::optional<game::MapScene> pick;
#if SKARV_HAVE_GAME_GHOSTS_HEADLESS
    if (o.race) {
      game::GameState::raceMode = true;
      if (o.map.empty()) {
        engine::Random::InitState(uint32_t(std::random_device{}()));
        pick = game::RaceFlow::DrawMap(engine::Random::Range(0, 2) == 0 ? game::OyunMode::Surf
                                                                        : game::OyunMode::Speedrun);
      }
    }
#endif
    if (!o.map.empty()) {
      std::string error;
      pick = game::ResolveMapEntry(o.map, error);
      // A map name that cannot be resolved ends the program here instead of falling back to
      // another map.
      if (!pick) {
        engine::Log::Error(error);
        return 2;
      }
    } else if (!game::MapSceneList::i()->scenes.empty()) {
      pick = game::MapSceneList::i()->scenes.front();
    }
    // With no map found, the scene is left as it was and the default is chosen below.
    if (pick) {
      game::GameState::i()->ActiveMapScene = *pick;
      o.scene = game::GameState::GameSceneName;
      engine::Log::Infof("Playing {}", pick->serverMapName);
    }
  }
#endif
  if (o.scene.empty()) o.scene = DefaultScene();
  // Checked before services or a window are started, so a mistyped scene name fails fast.
  if (!engine::SceneManager::HasBuilder(o.scene)) {
    engine::Log::Errorf("Unknown scene '{}'", o.scene);
    return 2;
  }

#if SKARV_HAVE_SKARV_SERVICES
  std::unique_ptr<server::Stack> services;  // stopped when main returns
  // Headless runs start no local services, even with --online.
  if (!o.headless && !o.offline) services = StartEmbeddedServices();
#endif
#if SKARV_HAVE_GAME_ONLINE_HEADLESS
#if SKARV_HAVE_GAME_MENUS
  // The menus' persistent scene brings the online objects itself.
  game::MenuScenes::online = onlinePlay;
#endif
#if SKARV_HAVE_GAME_GHOSTS_HEADLESS
  // Ghost recording in every level (and races) when playing online.
  if (onlinePlay && !o.headless) game::EnableGhostsInLevelShell();
#endif
  // Applies when the program opens straight into a level and so passes by the menus' persistent
  // scene.
  if (onlinePlay && !o.headless && o.scene == game::GameState::GameSceneName) {
    game::AddPersistentOnlineObjects();
    // As the menu's map choice does: the information service names the map's server.
    if (o.scene == game::GameState::GameSceneName && game::GameState::i()->ActiveMapScene)
      game::ChooseServerForMap(game::GameState::i()->ActiveMapScene->serverMapName);
  }
#endif
  if (o.practice)
    engine::Runtime::Get().AddPumpHook([] {
      // Remembers which practice object was switched on. Each one is switched once, so the player
      // can turn practice off and it stays off; a new level's object is switched again.
      static engine::Ref<game::PracticeMode> switched;
      auto* p = game::PracticeMode::i();
      // Waits for the run to start, since the object may exist before that.
      if (p && game::GameState::gameStarted && switched.get() != p) {
        switched = p;
        p->SetOn(true);
      }
    });
  if (!o.headless) {
#if SKARV_WINDOWED
#if SKARV_HAVE_GAME_APP
    // --bot in a window: the waypoint bot steers whenever the player's controls are on.
    static game::WaypointBot windowBot;
    if (o.bot && game::GameState::i()->ActiveMapScene) {
      std::string error;
      // A map without a usable route stops the program before the window opens.
      if (!windowBot.Init(game::GameState::i()->ActiveMapScene->sceneName, error)) {
        engine::Log::Error(error);
        return 2;
      }
      // The hook needs no captures because the bot is static, and it stays valid for as long as
      // the runtime keeps the hook.
      engine::Runtime::Get().AddPumpHook([] {
        // Negative means the bot is not steering. It goes back to -1 whenever the run or the
        // controls stop, so Steer gets a time that starts from 0 in each stretch of play.
        static double start = -1;
        auto* im = game::InputManager::i();
        if (!game::GameState::gameStarted || !im || !im->controlEnabled) {
          start = -1;
          return;
        }
        if (start < 0) start = engine::Time::gameTime;
        windowBot.Steer(float(engine::Time::gameTime - start));
      });
    }
#endif
    int code = RunWindowed(o);
#if SKARV_HAVE_GAME_ONLINE_HEADLESS
    // Left running when there was no display, because the headless loop below may still use it and
    // shuts it down itself.
    if (code != kNoDisplay) game::ShutdownGameHttp();
#endif
    if (code != kNoDisplay) return code;
    engine::Log::Warning("No display could be opened; running the headless loop instead");
#else
    engine::Log::Warning("This build has no window; running the headless loop instead");
#endif
    // Someone who asked for a window gave no limit for this loop, so it is kept to 5 seconds; any
    // given limit stands.
    if (o.frames == 0 && o.seconds == 0) o.seconds = 5;
  }
  engine::HeadlessOptions h;
  h.scene = o.scene;
  h.frames = o.frames;
  h.seconds = o.seconds;
  h.dt = o.dt;
  // A headless run has no window to close, so without a limit it gets 10 seconds, 600 frames at
  // the default frame time.
  if (h.frames == 0 && h.seconds == 0) h.seconds = 10;
  int code = engine::RunHeadless(h);
#if SKARV_HAVE_GAME_ONLINE_HEADLESS
  game::ShutdownGameHttp();
#endif
  // Logged before the reset, while the frame count still belongs to this run.
  engine::Log::Infof("Headless run of '{}' ended with status {} after {} frames", o.scene, code,
                     engine::Time::frameCount);
  engine::Runtime::Get().Reset();
  return code;
}
