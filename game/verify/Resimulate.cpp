/*
 * Replays a recorded input stream through the game's own runtime and compares the resulting run
 * time with a posted one. VerifyDemoRun parses the demo's inputs and hands them to ResimulateRun,
 * which has CheckInputStream vet the values, loads the map, waits for a run to begin, restores the
 * recorded start and feeds one sample per frame. Settings, game state, input and the runtime are
 * process-wide, so a simulation overwrites them and two cannot overlap in one process. Refusals of
 * the stream itself are kept apart from failures to play it, because they lead to different
 * verdicts.
 */
#include "game/verify/Resimulate.h"

#include <time.h>

#include <cmath>

#include <fmt/format.h>

#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/core/Runtime.h"
#include "engine/core/Scene.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "engine/input/Input.h"
#include "game/app/Headless.h"
#include "game/core/ControlTypes.h"
#include "game/core/GameState.h"
#include "game/core/TimeTexts.h"
#include "game/demos/InputStream.h"
#include "game/level/Elements.h"
#include "game/level/GameManager.h"
#include "game/level/MapFile.h"
#include "game/level/TimeManager.h"
#include "game/movement/InputManager.h"
#include "game/movement/RigidbodyFirstPersonController.h"
#include "game/profile/Prefs.h"
#include "game/scenes/Scenes.h"

namespace game {

namespace {

// CPU seconds used by the whole process, not wall time, so waiting costs nothing. Only differences
// between two calls are meaningful.
double CpuNow() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// The isfinite test is needed beside the bound: a NaN compares false with everything and would
// pass the second test alone.
bool Finite(const float* v, size_t n, float bound) {
  for (size_t k = 0; k < n; ++k)
    if (!std::isfinite(v[k]) || std::abs(v[k]) > bound) return false;
  return true;
}

// How far the recorded start may lie from where this run's start put the player:
// the start box's random offset (1.5 sideways, 0.5 forward) on both sides.
constexpr float kStartSpread = 3.2f;
// The clocks of a frame's start: the fixed clock at most one step behind the frame clock.
constexpr double kClockSlack = 1e-6;

}  // namespace

// Checks run from single values to whole-stream rules, and the first failure wins. Each failing
// return uses the comma operator: it assigns why, then yields false.
bool CheckInputStream(const DemoInputs& in, const VerifyLimits& lim, std::string& why) {
  const RunStartState& s = in.start;
  const double step = engine::Time::fixedDeltaTime;
  if (in.frames.empty()) return why = "the input stream has no frames", false;
  // Ranges are written as a negated "inside" test here and below, so a NaN fails them too.
  if (!(in.sens >= 0.1f && in.sens <= 10)) return why = fmt::format("look sensitivity {} is out of range", in.sens), false;
  if (in.control < int32_t(ControlTypes::SplitTouch) || in.control > int32_t(ControlTypes::Analog))
    return why = fmt::format("control scheme {} does not exist", in.control), false;
  // An exact comparison: the multiplier is 1 or precisely lim.jumpEasy. With the default jumpEasy
  // of 1, only 1 passes.
  if (in.jumpForce != 1 && in.jumpForce != lim.jumpEasy)
    return why = fmt::format("jump multiplier {} is not one the services give", in.jumpForce), false;
  if (in.analogBunny != lim.analogBunny)
    return why = fmt::format("analog hop multiplier {} is not the services' {}", in.analogBunny, lim.analogBunny), false;
  // With a fixed step of 0.02 s, for example, a gameTime of 12.50 allows a fixedTime from 12.48 to
  // 12.50, give or take the slack.
  if (!(s.gameTime >= 0 && s.gameTime < 1e7) || !(s.levelLoadTime >= 0 && s.levelLoadTime <= s.gameTime) ||
      !(s.fixedTime <= s.gameTime + kClockSlack && s.gameTime - s.fixedTime <= step + kClockSlack) ||
      !(s.accumulator >= 0 && s.accumulator < step + kClockSlack))
    return why = "the start clocks are not those of a frame", false;
  // The run timer starts with the run, never later (a later start would shorten it).
  if (!(s.timerStart <= float(s.gameTime) && float(s.gameTime) - s.timerStart <= 1.0f))
    return why = "the run timer does not start with the run", false;
  // Rotations are bounded per component, with 0.01 of room for rounding; their length is not
  // checked.
  if (!Finite(s.pos, 3, 1e6f) || !Finite(s.rot, 4, 1.01f) || !Finite(s.cam, 4, 1.01f) || !Finite(s.lookBody, 4, 1.01f) ||
      !Finite(s.lookCam, 4, 1.01f))
    return why = "the start pose is out of range", false;
  // A run starts at rest (one fixed step of gravity at most).
  if (!Finite(s.vel, 3, 1.0f) || !Finite(s.angVel, 3, 1.0f)) return why = "the run does not start at rest", false;
  double total = 0;
  for (size_t k = 0; k < in.frames.size(); ++k) {
    const InputFrame& f = in.frames[k];
    const InputSample& x = f.in;
    if (!(f.dt >= 0 && f.dt <= 1)) return why = fmt::format("frame {}: duration {} is out of range", k, f.dt), false;
    if (!(std::abs(x.look_x) <= 1e4f && std::abs(x.look_y) <= 1e4f && std::abs(x.analog_x) <= 1 &&
          std::abs(x.analog_y) <= 1 && std::abs(x.tapX) <= 1))
      return why = fmt::format("frame {}: input out of range", k), false;
    // A frame may claim up to 1 s but counts for no more than maximumDeltaTime towards the limit.
    total += std::min<double>(f.dt, engine::Time::maximumDeltaTime);
  }
  if (total > lim.maxSeconds) return why = fmt::format("the input stream covers more than {} s", lim.maxSeconds), false;
  // Frames must strictly increase, since playback applies at most one scale change per frame: a
  // second one for the same frame would never match again and would block all later ones. Starting
  // at -1 also rejects negative frames.
  int32_t last = -1;
  for (const auto& v : in.scale) {
    if (v.frame <= last || size_t(v.frame) >= in.frames.size() || !(v.value >= 0 && v.value <= 1))
      return why = "a time scale change is out of order or range", false;
    last = v.frame;
  }
  last = -1;
  for (const auto& v : in.sensAt) {
    if (v.frame <= last || size_t(v.frame) >= in.frames.size() || !(v.value >= 0.1f && v.value <= 10))
      return why = "a sensitivity change is out of order or range", false;
    last = v.frame;
  }
  // Unlike the two lists above, several trap events may share a frame. A frame of -1 passes the
  // first test but becomes huge as size_t and fails the second.
  last = -1;
  for (const auto& v : in.traps) {
    if (v.frame < last || size_t(v.frame) >= in.frames.size() || !(v.value >= 0 && v.value < 1000) ||
        v.value != std::floor(v.value))
      return why = "a trap event is out of order or range", false;
    last = v.frame;
  }
  return true;
}

ResimOutcome ResimulateRun(const std::string& map, const DemoInputs& in, const VerifyLimits& lim) {
  ResimOutcome out;
  const double cpu0 = CpuNow();
  // Refused means the stream is at fault; otherwise the map or level could not be played.
  auto fail = [&](bool refused, std::string why) {
    out.ok = false;
    out.refused = refused;
    out.why = std::move(why);
    out.cpuSeconds = CpuNow() - cpu0;
    return out;
  };
  if (!CheckInputStream(in, lim, out.why)) return fail(true, out.why);
  std::string error;
  auto entry = ResolveMapEntry(map, error);
  if (!entry) return fail(false, error);
  if (!MapFile::Load(entry->sceneName, error)) return fail(false, error);

  // The run's settings, then the level as the game loads it.
  Prefs::SetSensivity(in.sens);
  Prefs::SetControlType(ControlTypes(in.control));
  GameState::analog_bunny_mult = in.analogBunny;
  GameState::JumpForceKolaylastir = in.jumpForce;
  GameState::JumpForceKolaylastirPuan = in.jumpForce != 1 ? 1 : 0;
  Prefs::Settoplam_puan(0);
  // A fixed seed, set before the level loads, starts every simulation from the same random
  // sequence.
  engine::Random::InitState(1);
  GameState::i()->ActiveMapScene = *entry;
  GameManager::keepLogging = false;
  RegisterGameScenes();
  engine::Input::Reset();
  engine::Input::Install();
  bool mapFailed = false, ended = false, finished = false;
  float endTime = 0;
  GameManager::onMapLoadFailed = [&mapFailed] { mapFailed = true; };
  // Only the first end counts, and its time is copied at once, before later frames can move the
  // timer.
  auto onEnd = GameManager::OnOyuncuDustu.Subscribe([&] {
    if (ended) return;
    ended = true;
    finished = GameState::b_levelTamamlandi;
    endTime = TimeManager::hudTimeFloat;
  });
  // Runs on every return from here on. Being declared after the flags and the subscription, it is
  // destroyed before them, so the runtime is reset while the locals captured by reference still
  // exist.
  struct Cleanup {
    ~Cleanup() {
      InputManager::replaying = false;
      InputManager::replayJumpButton = false;
      engine::Time::timeScale = 1;
      engine::Runtime::Get().Reset();
      GameManager::onMapLoadFailed = {};
    }
  } cleanup;

  GameState::gameStarted = false;  // whatever an earlier level in this process left
  GameState::b_levelTamamlandi = false;
  engine::SceneManager::LoadScene(GameState::GameSceneName);
  // The level starts its first run by itself within a few frames.
  for (int k = 0; k < 600 && !mapFailed; ++k) {
    // At most 600 frames of 1/60 s, or 10 s of game time, are spent waiting.
    engine::Runtime::Get().Frame(1.0f / 60);
    if (GameState::gameStarted && GameState::playerRigidBody) break;
  }
  if (mapFailed) return fail(false, MapFile::lastError);
  auto* ctl = GameState::playerRigidBody.get();
  if (!GameState::gameStarted || !ctl) return fail(false, "the level did not start a run");
  // The recorded start must be this map's start (within the start box's spread).
  const engine::Vec3 placed = ctl->transform()->position();
  // Opposite corners of the start box lie 3 apart sideways and 1 forward, about 3.16, just under
  // kStartSpread. Height gets only 0.05.
  const engine::Vec3 rec(in.start.pos[0], in.start.pos[1], in.start.pos[2]);
  const engine::Vec2 d(rec.x - placed.x, rec.z - placed.z);
  if (glm::length(d) > kStartSpread || std::abs(rec.y - placed.y) > 0.05f)
    return fail(true, "the run does not start at the map's start");

  // Forgets any end signalled while waiting, which would otherwise stop the replay before its
  // first frame.
  ended = false;
  RestoreRunStart(in.start);
  InputManager::replaying = true;
  size_t nextScale = 0, nextTrap = 0, nextSens = 0;
  for (size_t k = 0; k < in.frames.size() && !ended; ++k) {
    // Reads the clock every 64th frame only. The budget counts from cpu0, so map loading uses part
    // of it.
    if ((k & 63) == 0 && CpuNow() - cpu0 > lim.cpuSeconds)
      return fail(true, fmt::format("the input stream takes more than {} s of CPU to play", lim.cpuSeconds));
    // Changes, input and traps for frame k are all applied before the runtime advances, so that
    // frame already sees them.
    if (nextScale < in.scale.size() && size_t(in.scale[nextScale].frame) == k)
      engine::Time::timeScale = in.scale[nextScale++].value;
    if (nextSens < in.sensAt.size() && size_t(in.sensAt[nextSens].frame) == k)
      Prefs::SetSensivity(in.sensAt[nextSens++].value);
    ApplyInputSample(in.frames[k].in);
    for (; nextTrap < in.traps.size() && size_t(in.traps[nextTrap].frame) == k; ++nextTrap)
      if (auto* t = TrapManager::i()) t->OnNetworkTrap(int(in.traps[nextTrap].value));
    engine::Runtime::Get().Frame(in.frames[k].dt);
    ++out.frames;
  }
  // ok only means the stream was played; a run that never finished is still ok, with finished
  // false.
  out.ok = true;
  out.finished = ended && finished;
  out.time = ended ? endTime : TimeManager::hudTimeFloat;
  out.cpuSeconds = CpuNow() - cpu0;
  return out;
}

// Gives "none" when nothing can be judged, such as a missing stream or a map that fails to load,
// and "rejected" only when the stream or its result is at fault.
Verdict VerifyDemoRun(const std::string& map, double postedTime, const DemoData& demo, const VerifyLimits& lim) {
  Verdict v;
  auto say = [&](const char* verify, std::string message) {
    v.verify = verify;
    v.message = std::move(message);
    return v;
  };
  if (demo.inputs.empty()) return say("none", "the demo has no input stream");
  if (!(postedTime > 0 && postedTime <= lim.maxSeconds))
    return say("none", fmt::format("runs over {} s are not checked", lim.maxSeconds));
  DemoInputs in;
  std::string error;
  if (!ParseDemoInputs(demo.inputs, in, error)) return say("rejected", "the input stream is malformed: " + error);
  const ResimOutcome r = ResimulateRun(map, in, lim);
  v.cpuSeconds = r.cpuSeconds;
  v.time = r.time;
  if (!r.ok) return say(r.refused ? "rejected" : "none", r.refused ? "the input stream is refused: " + r.why : r.why);
  if (!r.finished)
    return say("rejected", fmt::format("the recorded inputs do not reach the finish (they end at {})", RenderTimeMS(r.time)));
  const double step = engine::Time::fixedDeltaTime;
  // The tolerance works both ways: with a 0.02 s step, a posted 41.52 accepts simulated times from
  // about 41.50 to 41.54.
  if (std::abs(double(r.time) - postedTime) <= step + 1e-6)
    return say("verified", fmt::format("the recorded inputs finish in {}", RenderTimeMS(r.time)));
  return say("rejected", fmt::format("the recorded inputs finish in {}, not in the posted {}", RenderTimeMS(r.time),
                                     RenderTimeMS(float(postedTime))));
}

}  // namespace game
