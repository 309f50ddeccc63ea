#pragma once
// Records surf and speedrun runs as ghosts: ten samples a second of the player body
// from the first input to the finish ("success") or the fall ("fail"), written to
// persistent data + "/ghost_records/" + map + ".json" and, for runs of 5 to 120
// seconds, uploaded. The ghost service, the remote configuration and a random draw
// per run decide whether a run is recorded.
#include <filesystem>
#include <string>

#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/core/Instance.h"
#include "engine/core/Math.h"
#include "engine/core/Object.h"
#include "engine/core/Routine.h"
#include "game/ghosts/GhostData.h"

namespace engine {
class Rigidbody;
}

namespace game {

class GhostUploader;

class GhostRecorder : public engine::Component, public engine::Instance<GhostRecorder> {
 public:
  GhostData gd;
  engine::Ref<engine::Transform> player;
  Move move;
  bool paused = true;
  std::string filename;
  float uploadMinTime = 5;
  float uploadMaxTime = 120;
  bool recordEnabled = true;
  bool playerSuccess = false;
  engine::Vec3 startPos{0}, endPos{0};
  float startTime = 0;
  int distance = 0;
  bool armed = false;  // the level may record and the first-input listener is in place

  // Recordings ended and uploads in flight (headless runners wait for them).
  static inline int endsPending = 0;
  // Raised after a recording's file is written (tests, headless reports).
  static inline engine::Event<const GhostData&> OnRecordingWritten;

  void Awake() override { SetInstance(this); }
  void Start() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;
  void Update() override;  // the pause screen holds the recording with the run

  void OnFirstInput();
  void OnPlayerDied();
  void OnLevelSonuFinished();
  void StartNewRecording();
  void RecordPos();

  static std::filesystem::path Folder();  // persistent data + "/ghost_records/"

 private:
  engine::Routine LevelSetup();
  engine::Routine FindPlayer();
  engine::Routine WaitPlayerSuccess();
  engine::Routine EndRecordingRoutine(std::string type);
  engine::Subscription diedSub_, finishedSub_, firstInputSub_;
};

}  // namespace game
