#pragma once
// Map elements: reusable parts a map places. Each reacts to contact with the
// player (tagged "Player") and reports to the mode manager in GameState, or acts
// on the controller through its hooks.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/core/Instance.h"
#include "engine/core/Math.h"
#include "engine/core/Object.h"
#include "game/core/LevelFlags.h"
#include "game/core/TextLabel.h"

namespace engine {
class Transform;
class GameObject;
}  // namespace engine

namespace game {

class RigidbodyFirstPersonController;
bool IsPlayer(const engine::GameObject* g);
RigidbodyFirstPersonController* PlayerController();

class ScoreCollision : public engine::Component {
 public:
  float SkorCarpani = 1;
  std::string split;  // a named split point (see RunSplits); empty: none named
  static inline engine::Ref<ScoreCollision> LastTrigger;
  static inline std::string LastPlane;
  static inline int totalScoreCollision = 0;
  void OnCollisionEnter(const engine::Collision& c) override;
};

// The finish.
class LevelSonu : public engine::Component {
 public:
  static inline int KaydedilenPuan = 0;
  void OnCollisionEnter(const engine::Collision& c) override;
  // Last-run and best-time preferences of the active map for the current run time.
  static void BestTimeRecord();
};

// Fall detector on the player: below ResetY (checked once a second) or on a floor
// tagged "zemin" (with a cooldown).
class PlayerDownControl : public engine::Component {
 public:
  float ResetY = -5;
  float collisionCooldown = 0.2f;
  static inline float lastCollisionTime = -1;
  void Start() override;
  void OnCollisionEnter(const engine::Collision& c) override;
  void CheckHeight();

 private:
  void Report();
};

class JumpForce : public engine::Component {
 public:
  float JumpForcePower = 30;
  bool disableMaxHizY = false;
  void Start() override { LevelFlags::MaxHizYDisabled = false; }
  void OnCollisionEnter(const engine::Collision& c) override;
};

class WallMaxSpeed : public engine::Component {
 public:
  float maxSpeed = 400;
  void OnCollisionStay(const engine::Collision& c) override;
  void OnCollisionEnter(const engine::Collision& c) override { OnCollisionStay(c); }
};

class SlowWall : public engine::Component {
 public:
  float slowDownRatio = 0.2f;
  void OnCollisionStay(const engine::Collision& c) override;
  void OnCollisionEnter(const engine::Collision& c) override { OnCollisionStay(c); }
};

class WallCountDown : public engine::Component {
 public:
  int CountDown = 0;
  engine::Ref<TextLabel> txtWallCountDown;
  bool animationEnabled = false;
  void Start() override;

 private:
  void Tick();
  void Show();
};

class Teleporter : public engine::Component {
 public:
  engine::Ref<engine::Transform> TeleportTarget;
  bool DieOnLevelComplete = false;
  bool SendKing = false;
  void OnCollisionEnter(const engine::Collision& c) override;
  void OnTriggerEnter(engine::Collider& other) override;

 private:
  void Teleport();
};

class Portal : public engine::Component {
 public:
  engine::Ref<engine::Transform> Target;
  float minFrameDiff = 10;
  static inline int64_t lastTeleportFrame = 0;
  void OnEnable() override { lastTeleportFrame = 0; }
  void OnTriggerEnter(engine::Collider& other) override;
};

class PortalManager : public engine::Component {
 public:
  void Awake() override;
  void Update() override;
};

class PlatformCatcher : public engine::Component, public engine::Instance<PlatformCatcher> {
 public:
  static inline std::map<std::string, engine::Ref<PlatformCatcher>> platforms;
  void Awake() override;
  void Start() override;
  void OnDestroy() override;
  void OnTriggerEnter(engine::Collider& other) override;
  void OnTriggerExit(engine::Collider& other) override;
};

// A moving hazard: on activation it moves by `offset` over `duration`, waits
// `hold`, and goes back.
class Trap : public engine::Component {
 public:
  engine::Vec3 offset{0};
  float duration = 0.5f;
  float hold = 1.5f;
  bool animationEnabled = false;
  int plays = 0;
  void Start() override;
  void Update() override;
  void Play();

 private:
  engine::Vec3 rest_{0};
  float t_ = -1;
};

// A platform that moves back and forth by `offset` once every `period` seconds,
// in phase with the game clock.
class Mover : public engine::Component {
 public:
  engine::Vec3 offset{0};
  float period = 4;
  double phaseShift = 0;  // seconds added to game time (ServerTimeAnimSync)
  void Start() override;
  void Update() override;

 private:
  engine::Vec3 rest_{0};
};

class TrapTrigger : public engine::Component {
 public:
  engine::Ref<Trap> trap;
  int TrapIdx = -1;
  bool aktiflesetirmeKoruma = false;
  bool animationEnabled = false;
  int sent = 0;
  void Start() override;
  void OnTriggerEnter(engine::Collider& other) override;
  void OnCollisionEnter(const engine::Collision& c) override;

 private:
  void Activate();
  void Unlock() { aktiflesetirmeKoruma = false; }
};

class TrapManager : public engine::Component, public engine::Instance<TrapManager> {
 public:
  std::vector<engine::Ref<Trap>> ListTraps;
  std::vector<engine::Ref<TrapTrigger>> ListTrapsTriggers;
  void Awake() override { SetInstance(this); }
  void OnDestroy() override { ClearInstance(this); }
  void OnNetworkTrap(int trapIdx);
  // A trap another player in the room sprang, as it arrives (before it fires here).
  static inline engine::Event<int> RoomTrap;
};

class BaslangicKutu : public engine::Component, public engine::Instance<BaslangicKutu> {
 public:
  void Start() override;
  // Each remote player reports where it is once per frame, with the text of its
  // name label. One entering the chosen box has respawned: its name goes to the
  // death panel (a label still reading "nickname", or empty, has no name yet).
  static void RemotePlayerAt(uint64_t who, const std::string& label, const engine::Vec3& position);
  // Inside the box collider of this object.
  bool Contains(const engine::Vec3& position) const;

 private:
  void Choose();
  std::set<uint64_t> inside_;  // remote players in the box as of their last report
};

class DeathControlPanel : public engine::Component, public engine::Instance<DeathControlPanel> {
 public:
  float DestroyTime = 3;
  static inline std::map<std::string, float> last_DeathTimes;
  std::vector<engine::Ref<engine::GameObject>> entries;
  void Awake() override { SetInstance(this); }
  void Start() override;
  void OnDestroy() override { ClearInstance(this); }
  static void AddDeath(const std::string& nick);
};

class PlayeraTasi : public engine::Component {
 public:
  engine::Vec3 offset{0};
  void Update() override;
};

struct LevelFizikConfig {
  bool SurfModeAnim = false;
  bool SurfModeFizik = false;
  float BunnyMaxHiz = 14;
  float SurfMaxHiz = 16;
  float BunnyMaxHizTap = 20;
  float SurfSlideMaxSpeed = 14;
  float BunnyArtisHizi = 80;
  float BunnysizYavaslamaHizi = 55;
  float HavadaGazKesme = 0.99f;
  float JumpForce = 45;
  float Gravity = 9.8f;
  float YerdeMaxHiz = 8;
  float MaxHizY = 15;
  float SurfMaxHizDikey = 16;
  float Don180MaxHiz = 8;
  float YerdeHizlanma = 0.1f;
  float YerdeYavaslama = 0.1f;
};

class LevelFizik : public engine::Component {
 public:
  std::optional<LevelFizikConfig> levelFizik;
  static inline bool& MaxHizYDisabled = LevelFlags::MaxHizYDisabled;
  void Update() override;
  // Copies the settings onto the controller (and the world gravity).
  static void Apply(const LevelFizikConfig& c, RigidbodyFirstPersonController& ctl);
};

class TutorialCollusion : public engine::Component {
 public:
  int TutorialIdx = 0;
  static inline engine::Ref<TutorialCollusion> LastTrigger;
  void OnCollisionEnter(const engine::Collision& c) override;
  void OnTriggerEnter(engine::Collider& other) override;

 private:
  void Touch();
};

}  // namespace game
