#pragma once
// Records every run outside race mode: up to 60 samples a second of the player
// body's position and yaw, the camera's pitch and the speed read-out, under a
// header naming the player, the map, the cosmetics, the control scheme and the
// device. Beside the samples it keeps the run's input stream (DemoInputs: the state
// the run started from and what the movement read in every frame), so the services
// can play the run again. The level run manager starts and ends it; the upload step
// takes the record. A record handed out stays intact: the next recording fills a
// new one.
#include <memory>

#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/core/Instance.h"
#include "engine/core/Object.h"
#include "game/demos/DemoData.h"
#include "game/demos/DemoInputs.h"

namespace engine {
class Transform;
}

namespace game {

class RigidbodyFirstPersonController;

class DemoRecorder : public engine::Component, public engine::Instance<DemoRecorder> {
 public:
  std::shared_ptr<DemoData> demoData = std::make_shared<DemoData>();
  engine::Ref<engine::Transform> player, playerCam;
  engine::Ref<RigidbodyFirstPersonController> fpsChar;
  DemoFrame gp;
  float demoTime = 0;
  float fpsCap = 60;
  float fpsTimeLimit = 1.0f / 60;
  float fpsTimeTotal = 1;
  float totalFrameLimit = 36000;
  int speed = 0;

  // The game server's permission to record and upload demos ("meta2" == "v").
  static inline bool meta2Enabled = true;

  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;

  void StartNewRecording();
  // The record (nullptr in race mode); a second call only refreshes the header.
  std::shared_ptr<DemoData> EndRecording();
  void ReloadPlayerData();
  void On_Meta2Set(const std::string& meta2);
  void GetDemoJson() const;
  bool recording() const { return on_; }

  // One sample of body position and yaw, camera pitch and speed, scaled as stored.
  static DemoFrame Sample(float t, const engine::Transform& body, const engine::Transform* cam, int speed);

 private:
  void SwitchOn(bool on);
  void FrameBegins();  // a pump hook: the frame's input record, as the fixed steps will read it
  void EndInputs();
  bool on_ = false;
  engine::Subscription meta2Sub_;
  int pumpHook_ = -1;
  enum class Inputs { Off, Armed, On } inputsState_ = Inputs::Off;
  DemoInputs inputs_;
  float lastScale_ = 1, lastSens_ = 1;
  engine::Subscription trapSub_;
};

}  // namespace game
