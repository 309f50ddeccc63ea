/*
 * Stores the demo of a finished run and replays a demo file with no window. DemoCapture takes the
 * recorder's data through an event subscription. PrepareDemoReplay puts the loaded demo and its
 * map into static game state, where the game scene can pick them up. RunHeadlessDemo does that
 * before it loads the scene, then steps frames until the player reports the end, the map fails to
 * load or a time limit passes.
 */
#include "game/app/HeadlessDemo.h"

#include <ostream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "engine/core/Runtime.h"
#include "engine/core/Scene.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "engine/input/Input.h"
#include "game/app/Headless.h"
#include "game/core/GameState.h"
#include "game/demos/DemoFiles.h"
#include "game/demos/DemoPlayer.h"
#include "game/demos/DemoRecorder.h"
#include "game/level/GameManager.h"
#include "game/scenes/Scenes.h"

namespace game {

DemoCapture::DemoCapture() {
  sub_ = GameManager::OnOyuncuDustu.Subscribe([this] {
    // The first event that finds a recorder fills record; later ones leave it alone, so restarts
    // cannot replace the first run.
    if (!record)
      if (auto* r = DemoRecorder::i()) record = r->demoData;
  });
}

bool DemoCapture::Save(const std::string& path, std::ostream& err) const {
  if (!record) {
    err << path << ": no run was recorded\n";
    return false;
  }
  std::string error;
  if (!SaveDemoFile(path, *record, error)) {
    err << error << "\n";
    return false;
  }
  return true;
}

bool PrepareDemoReplay(const std::string& path, std::string& error, const std::string& map) {
  auto demo = std::make_shared<DemoData>();
  if (!LoadDemoFile(path, *demo, error)) return false;
  auto entry = ResolveMapEntry(map.empty() ? demo->mapname : map, error);
  if (!entry) {
    error = path + ": the demo's map " + error;
    return false;
  }
  GameState::i()->ActiveMapScene = *entry;
  DemoPlayerInGame::playOnStart = std::move(demo);
  return true;
}

int RunHeadlessDemo(const HeadlessDemoOptions& o, std::ostream& out, std::ostream& err) {
  std::string error;
  if (!PrepareDemoReplay(o.file, error, o.map)) {
    err << error << "\n";
    return 2;
  }
  // A second owner of the demo, so the report can still read it if playOnStart is cleared during
  // the replay.
  const auto demo = DemoPlayerInGame::playOnStart;
  const float length = demo->frames.empty() ? 0 : demo->frames.back().t;
  RegisterGameScenes();
  engine::Input::Reset();
  engine::Input::Install();
  bool mapFailed = false;
  GameManager::onMapLoadFailed = [&mapFailed] { mapFailed = true; };
  struct Seen {
    bool started = false, ended = false;
    uint64_t frames = 0;
    DemoFrame last;
  } seen;
  auto frameSub = DemoPlayer::OnDemoFrameChanged.Subscribe([&](const DemoFrame& f) {
    seen.started = true;
    ++seen.frames;
    seen.last = f;
  });
  auto endSub = DemoPlayer::OnDemoEnded.Subscribe([&] { seen.ended = true; });
  engine::SceneManager::LoadScene(GameState::GameSceneName);
  const double t0 = engine::Time::gameTime;
  // The limit counts game time from the scene load. A 20 second demo with the default 10 extra
  // seconds is given up after 30, about 1800 frames at 1/60.
  while (!seen.ended && !mapFailed && engine::Time::gameTime - t0 < double(length + o.extraSeconds))
    engine::Runtime::Get().Frame(o.frameDt);
  engine::Vec3 position{0};
  if (auto* p = DemoPlayer::i())
    if (auto* body = p->player.get()) position = body->position();
  if (o.report) {
    nlohmann::ordered_json r = {
        {"demo", o.file},
        {"map", demo->mapname},
        {"nick", demo->nick},
        {"frames", demo->frames.size()},
        {"framesPlayed", seen.frames},
        {"ended", seen.ended},
        {"lastSampleTime", seen.last.t},
        {"lastSample", {seen.last.x, seen.last.y, seen.last.z, seen.last.rx, seen.last.ry, seen.last.s}},
        {"position", {position.x, position.y, position.z}},
    };
    out << r.dump() << "\n";
  }
  DemoPlayerInGame::playOnStart.reset();
  // The callback refers to a local variable of this function, so it must be gone before the
  // function returns.
  GameManager::onMapLoadFailed = {};
  engine::Runtime::Get().Reset();
  // A failed map load outranks the ended flag.
  if (mapFailed) return 2;
  return seen.ended ? 0 : 1;
}

}  // namespace game
