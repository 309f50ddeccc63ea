/*
 * Samples the player's body during a run, writes the samples to a per-map file when the run ends
 * and hands that file to the uploader. Start runs LevelSetup, which settles whether this level may
 * record, starts the repeating sampler while paused and then lets FindPlayer wait for the body.
 * The first input opens a recording; a death or a level completion closes it through
 * EndRecordingRoutine. Two flags carry the state between these steps: recordEnabled permits
 * recording, and paused is lifted when a recording opens and set again when it closes.
 */
#include "game/core/ExtensionMath.h"
#include "game/ghosts/GhostRecorder.h"

#include <fstream>

#include <fmt/format.h>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "engine/platform/Application.h"
#include "game/config/RemoteTunables.h"
#include "game/core/GameState.h"
#include "game/core/LevelFlags.h"
#include "game/ghosts/GhostService.h"
#include "game/level/GameManager.h"
#include "game/movement/InputManager.h"
#include "game/movement/RigidbodyFirstPersonController.h"
#include "game/profile/Prefs.h"

namespace game {

using engine::Log;

std::filesystem::path GhostRecorder::Folder() { return engine::Application::PersistentDataPath() / "ghost_records"; }

void GhostRecorder::OnEnable() {
  diedSub_ = GameManager::OnOyuncuDustu.Subscribe([this] { OnPlayerDied(); });
  finishedSub_ = GameManager::OnLevelCompleted.Subscribe([this] { OnLevelSonuFinished(); });
}

void GhostRecorder::OnDisable() {
  diedSub_.Reset();
  finishedSub_.Reset();
}

void GhostRecorder::OnDestroy() {
  firstInputSub_.Reset();
  ClearInstance(this);
}

void GhostRecorder::Start() { StartRoutine(LevelSetup()); }

engine::Routine GhostRecorder::LevelSetup() {
  Log::Info("GhostRecorder Start");
  auto& map = GameState::i()->ActiveMapScene;
  const std::string mapname = map ? map->serverMapName : "";
  bool answered = false;
  std::optional<CheckGhostResponse> answer;
  // The callback writes into this routine's own locals, which live on because the loop below does
  // not let the routine pass before answered is set. answer is stored first, so the loop does not
  // see the flag without the result.
  StartRoutine(CheckGhostCountCo(mapname, [&answered, &answer](std::optional<CheckGhostResponse> a,
                                                              std::optional<std::string>) {
    answer = a;
    answered = true;
  }));
  while (!answered) co_await engine::NextFrame{};
  if (answer) {
    Log::Info(fmt::format("GhostRecorder GhostCheck: {}, {} {}", mapname, answer->ghostCount,
                          answer->enableGhostRecording ? "True" : "False"));
    if (!answer->enableGhostRecording) {
      Log::Info("GhostRecorder CheckGhostCountCo enableGhostRecording false, kayit iptal");
      recordEnabled = false;
    }
  } else {
    recordEnabled = false;
  }
  // Leaving here also skips the sampler and FindPlayer, so armed stays false and no first input
  // can open a recording.
  if (!recordEnabled) co_return;
  if (!RemoteTunables::enableGhostRecordingsJson) {
    Log::Warning("GhostRecorder json disabled: enableGhostRecordingsJson false");
    recordEnabled = false;
    co_return;
  }
  const OyunMode mode = map ? map->oyunMode : OyunMode::Casual;
  if (mode != OyunMode::Surf && mode != OyunMode::Speedrun) {
    Log::Warning("GhostRecorder: oyunMode Surf veya Speedrun değil, ghost kayıt iptal");
    recordEnabled = false;
    co_return;
  }
  gd.mapname = gd.mapid = mapname;
  gd.type = "-";
  paused = true;
  InvokeRepeating(&GhostRecorder::RecordPos, 0.1f, 0.1f);
  std::error_code ec;
  std::filesystem::create_directories(Folder(), ec);
  if (ec) Log::Warning("GhostRecorder: " + Folder().string() + ": " + ec.message());
  filename = (Folder() / (gd.mapid + ".json")).string();
  StartRoutine(FindPlayer());
}

engine::Routine GhostRecorder::FindPlayer() {
  while (!GameState::playerRigidBody.get()) co_await engine::NextFrame{};
  player = GameState::playerRigidBody.get()->transform();
  Log::Info("Player bulundu, ghostrecorder");
  if (auto* im = InputManager::i()) {
    firstInputSub_ = im->OnFirstInput.Subscribe([this] { OnFirstInput(); });
  }
  armed = true;
}

void GhostRecorder::OnFirstInput() {
  Log::Info("GhostRecorder OnFirstInput");
  StartNewRecording();
}

void GhostRecorder::StartNewRecording() {
  if (LevelFlags::Practice) {  // a practice run leaves no ghost
    paused = true;
    return;
  }
  const float r = engine::Random::value();
  // The draw is made anew for each recording. With a ratio of 0.25 a draw of 0.4 switches
  // recording off, while 0.25 or less records; since recordEnabled is not checked on entry, a
  // later call can switch it on again.
  if (r > RemoteTunables::ghostRecordingsRatio) {
    Log::Warning(fmt::format("GhostRecorder disabled: randRatio: {} > ghostRecordingsRatio: {}", r,
                             RemoteTunables::ghostRecordingsRatio));
    recordEnabled = false;
    return;
  }
  Log::Warning(fmt::format("GhostRecorder ENABLED: randRatio: {}", r));
  recordEnabled = true;
  playerSuccess = false;
  startTime = engine::Time::time;
  Log::Info("StartNewRecording");
  gd.moves.clear();
  gd.len = 0;
  gd.type = "-";
  if (auto* p = player.get()) startPos = p->position();
  paused = false;
}

// Moving startTime forward by each paused frame takes the pause out of the length: a start at 10,
// a pause that adds 3 seconds and an end at 40 give startTime 13 and a recorded time of 27.
void GhostRecorder::Update() {
  // A paused run's clock stands (TimeManager); the ghost's time stands with it.
  if (GameState::Paused && recordEnabled && !paused) startTime += engine::Time::deltaTime;
}

void GhostRecorder::RecordPos() {
  if (paused || !recordEnabled || LevelFlags::Practice || GameState::Paused) return;
  auto* p = player.get();
  if (!p) return;
  // A run that somehow outlasts the file's limit stops sampling instead of growing without end.
  if (gd.moves.size() >= GhostLimits::kMaxMoves) return;
  move = Move::From(p->position(), p->rotation());
  gd.moves.push_back(move);
  gd.len = int32_t(gd.moves.size());
}

void GhostRecorder::OnPlayerDied() {
  if (!recordEnabled) {
    Log::Info("GhostRecorder PlayerDied - recordEnabled disabled, ghost yollanmayacak");
    return;
  }
  Log::Info("GhostRecorder PlayerDied, WaitPlayerSuccess cagrilacak");
  StartRoutine(WaitPlayerSuccess());
}

namespace {
// Counts a recording's end while its routine lives (a routine stopped with its
// level still gives the count back).
struct EndPending {
  EndPending() { ++GhostRecorder::endsPending; }
  ~EndPending() { --GhostRecorder::endsPending; }
  EndPending(const EndPending&) = delete;
  EndPending& operator=(const EndPending&) = delete;
};
}  // namespace

engine::Routine GhostRecorder::WaitPlayerSuccess() {
  EndPending pending;
  Log::Info("xxx GhostRecorder WaitPlayerSuccess");
  // A death and a completion can arrive together. The wait gives OnLevelSonuFinished 0.1 s to set
  // playerSuccess, and then the run is not closed as a fail.
  co_await engine::Seconds{0.1f};
  if (playerSuccess) {
    Log::Info("xxx GhostRecorder WaitPlayerSuccess bölündü, fail gonderilmeyecek, success gonderilmis olmali");
  } else {
    Log::Info("xxx GhostRecorder WaitPlayerSuccess beklendi, fail gonderilecek");
    engine::Routine end = EndRecordingRoutine(std::string("fail"));
    co_await std::move(end);
  }
}

void GhostRecorder::OnLevelSonuFinished() {
  if (!recordEnabled) {
    Log::Info("GhostRecorder OnLevelSonuFinished - recordEnabled disabled, ghost yollanmayacak");
    return;
  }
  playerSuccess = true;
  Log::Info("GhostRecorder OnLevelSonuFinished");
  // self is a parameter and not a capture because a coroutine copies its parameters into its
  // frame, while captures stay in the lambda object, which is gone once this statement ends.
  StartRoutine([](GhostRecorder* self) -> engine::Routine {
    EndPending pending;
    engine::Routine end = self->EndRecordingRoutine(std::string("success"));
    co_await std::move(end);
  }(this));
}

engine::Routine GhostRecorder::EndRecordingRoutine(std::string type) {
  if (!recordEnabled || paused) co_return;  // nothing is being recorded (ended already, or never started)
  Log::Info("EndRecording");
  if (auto* p = player.get()) endPos = p->position();
  // Straight line from start to end in hundredths of a unit: an offset of (3, 0, 4) has length 5
  // and gives 500.
  distance = ToInt(double(glm::length(endPos - startPos)) * 100.0);
  // Set before the first co_await, so when both endings arrive the second one returns at the check
  // above and the file is written once.
  paused = true;
  gd.nick = Prefs::ServerNick();
  gd.time = engine::Time::time - startTime;
  gd.type = type;
  gd.flag = Prefs::SelectedFlag();
  gd.distance = distance;
  {
    // The inner block closes the stream, and so flushes it, before SendRecordingRoutine reads the
    // file back by name.
    std::ofstream out(filename, std::ios::binary | std::ios::trunc);
    out << GhostFileText(gd);
    if (!out) Log::Error("GhostRecorder: the ghost file " + filename + " could not be written");
  }
  Log::Info("EndRecording");
  Log::Info("gd.moves.count: " + std::to_string(gd.moves.size()));
  OnRecordingWritten.Invoke(gd);
  // Both limits are inclusive: with the defaults, 5.0 and 120.0 seconds are sent, 4.9 and 120.1
  // are not.
  if (gd.time < uploadMinTime) {
    Log::Warning(fmt::format("Dont Send Ghost gd.time < {}  --  {}", uploadMinTime, gd.time));
    co_return;
  }
  if (gd.time > uploadMaxTime) {
    Log::Warning(fmt::format("Dont Send Ghost gd.time > {}  --  {}", uploadMaxTime, gd.time));
    co_return;
  }
  auto* up = GetComponent<GhostUploader>();
  if (!up) up = gameObject()->AddComponent<GhostUploader>();
  // The callback and the routine are named locals: temporaries inside a co_await
  // expression are not kept alive reliably by our compiler.
  GhostUploadCallback done = [sentType = gd.type](std::optional<ResultGhostUpload>, std::optional<std::string> error) {
    Log::Info("SendRecording complete: " + sentType);
    Log::Info("ghost sent: " + error.value_or(""));
  };
  // gd goes by value, so a new recording that clears gd.moves during the upload does not touch the
  // data being sent.
  engine::Routine send = up->SendRecordingRoutine(gd, filename, std::move(done));
  co_await std::move(send);
}

}  // namespace game
