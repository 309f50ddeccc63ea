/*
 * Plays one map in simulated time without a window and reports the result as a line of JSON.
 * RunHeadlessMap resolves and checks its inputs, prepares the global game state, then steps
 * Runtime::Frame with a constant dt while a script, a bot or both supply input. Run ends arrive
 * through a GameManager event, whose handler copies the results out of the live game objects; the
 * loop reads the flags it sets. The engine runtime is reset at the end, after the results have
 * been gathered.
 */
#include "game/app/Headless.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/core/Runtime.h"
#include "engine/core/Scene.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "engine/input/Input.h"
#include "engine/physics/Rigidbody.h"
#include "game/app/InputScript.h"
#include "game/core/GameState.h"
#include "game/level/GameManager.h"
#include "game/level/MapFile.h"
#include "game/level/MapSceneList.h"
#include "game/level/ModeManagers.h"
#include "game/level/TimeManager.h"
#include "game/movement/InputManager.h"
#include "game/movement/RigidbodyFirstPersonController.h"
#include "game/scenes/Scenes.h"

namespace game {

using json = nlohmann::ordered_json;

int ListMaps(std::ostream& out) {
  auto* list = MapSceneList::i();
  if (list->scenes.empty()) return 1;
  for (auto& s : list->scenes) out << s.serverMapName << "\t" << OyunModeName(s.oyunMode) << "\n";
  return 0;
}

// Catalogue entries win over files, and the first match on any of the three names is returned. For
// a path such as "maps/foo.json" the entry is made up: the stem "foo" becomes the listing name, a
// missing mode counts as Speedrun, and the server name is the mode name followed by "-foo". The
// path stays as sceneName so that the caller can load the file by it.
std::optional<MapScene> ResolveMapEntry(const std::string& name, std::string& error) {
  auto* list = MapSceneList::i();
  for (auto& s : list->scenes)
    if (s.serverMapName == name || s.sceneName == name || s.listingMapName == name) return s;
  if (name.ends_with(".json")) {
    auto def = MapFile::Load(name, error);
    if (!def) return std::nullopt;
    MapScene m;
    m.sceneName = name;
    std::string stem = std::filesystem::path(name).stem().string();
    m.oyunMode = def->mode.value_or(OyunMode::Speedrun);
    m.serverMapName = std::string(OyunModeName(m.oyunMode)) + "-" + stem;
    m.listingMapName = stem;
    return m;
  }
  error = name + ": unknown map (skarv --list-maps shows the catalogue)";
  return std::nullopt;
}

namespace {

json Vec(const engine::Vec3& v) { return json::array({v.x, v.y, v.z}); }

}  // namespace

int RunHeadlessMap(const HeadlessOptions& o) { return RunHeadlessMap(o, std::cout, std::cerr); }

int RunHeadlessMap(const HeadlessOptions& o, std::ostream& out, std::ostream& err) {
  std::string error;
  auto entry = ResolveMapEntry(o.map, error);
  if (!entry) {
    err << error << "\n";
    return 2;
  }
  // The map file is checked before anything runs, so a broken one touches nothing.
  auto def = MapFile::Load(entry->sceneName, error);
  if (!def) {
    err << error << "\n";
    return 2;
  }
  InputScript script;
  if (!o.inputFile.empty() && !InputScript::Load(o.inputFile, script, error)) {
    err << error << "\n";
    return 2;
  }
  WaypointBot bot;
  if (o.bot && !bot.Init(entry->sceneName, error)) {
    err << error << "\n";
    return 2;
  }

  // Seeded before the scene is loaded, so that random choices made during loading also follow the
  // seed.
  engine::Random::InitState(o.seed);
  GameState::i()->ActiveMapScene = *entry;
  GameManager::keepLogging = o.verbose;
  RegisterGameScenes();
  engine::Input::Reset();  // nothing held over from an earlier run in this process
  engine::Input::Install();
  // Window::Create sets this for windowed runs; with no window it has to be set here.
  engine::Input::mouseAsTouch = true;
  bool mapFailed = false;
  GameManager::onMapLoadFailed = [&mapFailed] { mapFailed = true; };

  struct Outcome {
    bool finished = false, fell = false;
    int runEnds = 0;
    float time = 0;
    int score = 0;
    RunStats stats;
    float finalSpeed = 0;
    engine::Vec3 position{0};
    std::vector<float> speedList;
  } result;
  bool runEnded = false;
  // Copies the results out of the live objects. An object that is missing leaves its fields as
  // they were.
  auto snapshot = [&] {
    result.time = TimeManager::hudTimeFloat;
    if (auto* s = ScoreManager::i()) result.score = s->Score();
    if (auto* c = GameState::playerRigidBody.get()) {
      result.stats = c->stats;
      result.finalSpeed = c->speed;
      result.position = c->transform()->position();
    }
    if (auto* g = GameState::gameManagerSingle.get()) result.speedList = g->speedList;
  };
  // The level-completed flag at the moment of the event separates a finish from a fall. When runs
  // are repeated, finished and fell can both end up true, while time, score and stats are
  // overwritten at each end.
  auto onEnd = GameManager::OnOyuncuDustu.Subscribe([&] {
    ++result.runEnds;
    if (GameState::b_levelTamamlandi)
      result.finished = true;
    else
      result.fell = true;
    snapshot();
    runEnded = true;
  });

  engine::SceneManager::LoadScene(GameState::GameSceneName);
  const auto wall0 = std::chrono::steady_clock::now();
  // Limits are whole frames, so S seconds at dt are exactly round(S / dt) frames
  // whatever rounding the summed frame times carry.
  const float dt = (std::isfinite(o.frameDt) && o.frameDt > 0) ? o.frameDt : 1.0f / 60.0f;
  // At 1/60, 2 s gives 120 frames. Even 0 s gives one frame.
  auto framesFor = [dt](double seconds) { return std::max(1LL, std::llround(seconds / double(dt))); };
  long long frameLimit = o.frames >= 0 ? o.frames : -1;
  // The tighter limit wins: frames = 100 with 1 s at 1/60 stops after 60. maxSeconds counts only
  // when neither was given, and zero or less there leaves the run without a frame limit.
  if (o.seconds >= 0) frameLimit = frameLimit < 0 ? framesFor(o.seconds) : std::min(frameLimit, framesFor(o.seconds));
  if (frameLimit < 0 && o.maxSeconds > 0) frameLimit = framesFor(o.maxSeconds);
  int frame = 0;
  const double startTime = engine::Time::gameTime;
  bool tutorialDone = false;
  double runStart = -1;  // script time counts from the first run's start
  for (;; ++frame) {
    double t = engine::Time::gameTime - startTime;
    const bool hold = o.holdInput && o.holdInput();
    // Set once, on the first started frame that is not held. A later hold no longer pauses the
    // script or the bot.
    if (runStart < 0 && GameState::gameStarted && !hold) runStart = t;
    // Checked before stepping, so a limit of 0 runs no frame at all.
    if (frameLimit >= 0 && frame >= frameLimit) break;
    if (o.stopNow && o.stopNow()) break;
    if (o.stopAtRunEnd && runEnded && !(o.afterRunEnd && o.afterRunEnd())) break;
    if (mapFailed) break;
    if (runEnded && !o.stopAtRunEnd) {
      // Told to keep running: the next run starts as the try-again button starts it.
      runEnded = false;
      // runStart is left alone, so script time carries on across repeated runs.
      if (auto* b = ButonManager::i()) b->OnTryAgain();
    }
    if (runStart >= 0) {
      // Input goes in before Frame. With both active, the bot steers after the script has been
      // applied.
      script.Apply(float(t - runStart));
      if (o.bot) bot.Steer(float(t - runStart));
    }
    // Stage panels of the tutorial close themselves after half a second.
    if (auto* tut = GameManagerTutorial::i()) {
      // Without the IsInvoking test a new close would be scheduled on each frame while the panel
      // is open.
      if (tut->videoPlaying && tut->IsInvoking(&GameManagerTutorial::CloseVideo) == false)
        tut->Invoke(&GameManagerTutorial::CloseVideo, 0.5f);
      // Completing the tutorial is recorded once as a finish, without raising runEnds. The frame
      // below still runs before the loop checks runEnded again.
      if (tut->completed && !tutorialDone) {
        tutorialDone = true;
        result.finished = true;
        snapshot();
        if (o.stopAtRunEnd) runEnded = true;
      }
    }
    engine::Runtime::Get().Frame(dt);
    // A value of 60 traces frames 0, 60, 120 and so on. The printed t is from before the step, the
    // position from after it.
    if (o.traceEvery > 0 && frame % o.traceEvery == 0)
      if (auto* c = GameState::playerRigidBody.get()) {
        auto p = c->transform()->position();
        err << fmt::format("t {:.2f} pos {:.2f} {:.2f} {:.2f} yaw {:.1f} speed {:.0f} grounded {} wp {}\n", t,
                           p.x, p.y, p.z, c->transform()->eulerAngles().y, c->speed, c->m_IsGrounded, bot.reached);
      }
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  // Covers runs cut off by a limit or stopNow. After a run end the earlier snapshot stands, so
  // extra frames granted by afterRunEnd do not change the reported result.
  if (!runEnded) snapshot();
  if (mapFailed) {
    err << MapFile::lastError << "\n";
    engine::Runtime::Get().Reset();
    return 2;
  }
  // Game time actually simulated, as opposed to the wall time taken above.
  const double sim = engine::Time::gameTime - startTime;
  if (o.report) {
    const auto& s = result.stats;
    // ordered_json keeps the keys in the order written here.
    json r = {
        {"map", entry->serverMapName},
        {"mode", std::string(OyunModeName(entry->oyunMode))},
        {"finished", result.finished},
        {"fell", result.fell},
        {"runEnds", result.runEnds},
        {"time", result.time},
        {"timeText", RenderTimeMS(result.time)},
        {"score", result.score},
        {"maxSpeed", s.max_speed},
        {"finalSpeed", result.finalSpeed},
        {"stats",
         {{"max_speed", s.max_speed},
          {"max_carpan", s.max_carpan},
          {"max_carpan1", s.max_carpan1},
          {"max_carpan2", s.max_carpan2},
          {"max_yfactor", s.max_yfactor},
          {"total_force", s.total_force},
          {"total_frame", s.total_frame},
          {"total_frame_carpan", s.total_frame_carpan},
          {"total_speed", s.total_speed},
          {"total_carpan", s.total_carpan}}},
        {"speedList", result.speedList},
        {"position", Vec(result.position)},
        {"frames", frame},
        {"simSeconds", sim},
        {"wallSeconds", wall},
    };
    if (o.bot) r["botWaypoint"] = bot.reached;
    out << r.dump() << "\n";
  }
  engine::Runtime::Get().Reset();
  GameManager::onMapLoadFailed = {};
  return 0;
}

}  // namespace game
