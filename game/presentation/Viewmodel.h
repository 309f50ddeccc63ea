#pragma once
// How the player is shown: the first/third-person camera switch, the first-person
// hands holding the equipped knife in the equipped glove, the third-person body
// with its animation parameters, cape and player effect, and a few small view
// components. Remote players get the same body (RemoteLook.h).
#include <optional>
#include <string>
#include <vector>

#include "engine/anim/Animator.h"
#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/core/GameObject.h"
#include "engine/core/Instance.h"
#include "engine/input/Input.h"
#include "engine/render/Components.h"
#include "game/economy/ItemBilgi.h"

namespace game {

class RigidbodyFirstPersonController;

enum class CameraMode : int32_t { Fps = 0, Tps = 1 };

class CameraManager : public engine::Component, public engine::Instance<CameraManager> {
 public:
  engine::Ref<engine::GameObject> fpsCameraObject, tpsCameraObject;
  engine::Ref<engine::render::Camera> fpsCamera, tpsCamera;
  engine::Ref<engine::GameObject> tpsModel, go_fpseller, go_fpsbicak;
  static inline CameraMode activeMode = CameraMode::Fps;
  // The key that switches the view in a level (the options' third-person button too).
  static inline engine::KeyCode toggleKey = engine::KeyCode::V;

  void Awake() override { SetInstance(this); }
  void OnDestroy() override { ClearInstance(this); }
  // The level starts in first person (the developer switch dev.thirdPerson starts in third).
  void Start() override;
  void Update() override;
  void changeCameraMode(CameraMode mode);
  void toggleCameraMode();
};

// Lifts and pushes the third-person camera as the view pitches down.
class TPSCameraHelper : public engine::Component {
 public:
  engine::Ref<engine::Transform> pitchSource;  // the first-person camera (pitch)
  engine::Vec3 startLocalPosition{0, 0.35f, -3.2f};
  float carpan = 6.8f, carpan2 = 6.8f;
  void LateUpdate() override;
};

// The first-person hands: knife models in the right hand, gloves on both hands.
class KnifeController : public engine::Component, public engine::Instance<KnifeController> {
 public:
  // The demo view's hands are another KnifeController: not the process-wide
  // instance, no knife-changed event of its own, and its idle variety comes from
  // the demo viewmodel (game/demos DemoKnifeController) through the animator.
  explicit KnifeController(bool demoView = false) : demoView_(demoView) {}
  const ItemBilgi* itemBilgi = nullptr;
  std::vector<engine::Ref<engine::GameObject>> Modeller;  // by model id
  std::vector<engine::Ref<engine::GameObject>> PlayerMeshRenderer;  // the gloved hands
  engine::Ref<engine::anim::Animator> PlayerAnimator;
  engine::Ref<engine::GameObject> rendBicak;  // the knife shown
  engine::Ref<engine::Transform> handsRoot;   // what the draw, idle and inspect moves act on
  bool bicakResimMode = false;
  int materyal_index = 0;
  int knifePicsModelId = -1;
  // Which scenes show the equipped glove on the hands.
  std::vector<std::string> gloveScenes{"game2", "demo"};

  static inline engine::Event<int> OnKnifeChanged;  // model id

  void Awake() override;
  void OnDestroy() override { ClearInstance(this); }
  void Start() override;
  void Update() override;
  void Yenile();
  void RandomAnim();

  // For demo playback: show this knife (catalogue index) or glove instead of the
  // equipped ones; -1 goes back to the equipped item.
  void ShowKnife(int knifeIndex);
  void ShowGlove(int gloveIndex);
  int knifeShown() const { return knifeShown_; }  // catalogue index on show, -1 none
  int gloveShown() const { return gloveShown_; }
  int modelShown() const { return modelShown_; }  // model id on show, -1 none
  const std::string& drawTrigger() const { return drawTrigger_; }  // the shown model's animator trigger
  bool demoView() const { return demoView_; }
  bool drawing() const { return draw_ < 1; }
  bool inspecting() const { return inspect_ < 1; }

 private:
  void ApplyGlove();
  bool demoView_ = false;
  int knifeOverride_ = -1, gloveOverride_ = -1;
  int knifeShown_ = -1, gloveShown_ = -1, modelShown_ = -1;
  int lastRandomAnim_ = -1;
  std::string drawTrigger_;
  float draw_ = 1, inspect_ = 1, time_ = 0, bobPhase_ = 0;
};

// Animation parameters of the player's own third-person body.
class TpsGroundCheck : public engine::Component {
 public:
  engine::Ref<engine::anim::Animator> animator;
  engine::Ref<RigidbodyFirstPersonController> controller;
  float dist = 10, distRayCast = 1.1f, mag2mult = 10;
  void Update() override;
};

// The same for a remote player's body, from the positions the network hands it.
class MpGroundCheck : public engine::Component {
 public:
  engine::Ref<engine::anim::Animator> animator;
  float dist = 10, dist3 = 1.1f;
  engine::Vec3 lastLocal{0}, lastWorld{0}, deltaLocal{0}, deltaWorld{0};
  void SetPosition(const engine::Vec3& p);
  void SetLocalPosition(const engine::Vec3& p);
  void SetRotation(const engine::Quat& q);
  void SetIsOnMovingPlatform(bool v) { onMovingPlatform = v; }
  bool onMovingPlatform = false;
  void Update() override;
};

// Poses the body's limbs and cape from the animator's parameters.
class BodyPose : public engine::Component {
 public:
  engine::Ref<engine::anim::Animator> animator;
  engine::Ref<engine::Transform> armL, armR, legL, legR, torso, cape;
  void Update() override;

 private:
  float phase_ = 0, capeLift_ = 0;
};

// Shows the equipped cape (its catalogue material) and the equipped effect.
class TpsCape : public engine::Component {
 public:
  engine::Ref<engine::GameObject> cape, playerEffectParent;
  const ItemBilgi* itemBilgi = nullptr;
  void Start() override { Apply(); }
  void Apply();
  // The same from explicit indices (remote players, ghosts): 0 hides.
  void Apply(int capeIndex, int effectIndex);
};

// The animator every body uses (parameters only; the pose is BodyPose's).
engine::anim::Animator* AddBodyAnimator(engine::GameObject* g);

// ---- small view components
// While the player is inside its trigger, the ghost models wear the ghost material.
class GhostVfx : public engine::Component {
 public:
  std::vector<engine::Ref<engine::render::MeshRenderer>> models;
  std::shared_ptr<engine::render::Material> pbrMat, ghostMat;
  void Start() override { Apply(false); }
  void OnTriggerEnter(engine::Collider& other) override;
  void OnTriggerExit(engine::Collider& other) override;
  bool inside() const { return inside_; }

 private:
  void Apply(bool ghost);
  bool inside_ = false;
};

class MainCameraHandle : public engine::Component {
 public:
  static inline engine::Ref<engine::render::Camera> Camera;
  void OnEnable() override;
  void OnDisable() override;
};

// Gives the main camera its rendering path once the level's camera registered itself
// (the camera may come later than this component).
class MainCameraDeferred : public engine::Component {
 public:
  engine::render::RenderingPath renderingPath = engine::render::RenderingPath::Deferred;
  void Update() override;
  bool done() const { return done_; }

 private:
  bool done_ = false, waitLogged_ = false;
};

class Billboard : public engine::Component {
 public:
  void LateUpdate() override;
};

class HideMeshRenderer : public engine::Component {
 public:
  void Start() override;
};

class CamAnim : public engine::Component {
 public:
  float rotateAngle = 20, rotateSpeed = 10, targetAngleDiff = 2;
  bool rotatingLeft = true;
  void Start() override;
  void Update() override;

 private:
  engine::Quat start_{1, 0, 0, 0};
};

// First-person hands holding the knife models, under `parent` (a camera or the
// demo viewmodel); the KnifeController is on the hands object.
struct FirstPersonHands {
  engine::GameObject *hands = nullptr, *knife = nullptr;
  KnifeController* controller = nullptr;
};
FirstPersonHands BuildFirstPersonHands(engine::Transform* parent, bool demoView = false);

// Adds the hands, the third-person camera and body and the camera switch to the
// level shell's player each time "game2" (or "demo") loads, and hands to the demo
// view's viewmodel, which then wears the demo's knife and glove.
void EnablePresentationInLevelShell();
// The same hands on a demo viewmodel object (what the hook does).
KnifeController* DressDemoViewmodel(engine::GameObject* viewmodel);
// The same on a given player body and its first-person camera (what the hook does).
CameraManager* AddPlayerPresentation(engine::GameObject* player, engine::GameObject* fpsCamera);

}  // namespace game
