/*
 * Builds and drives what the player sees of their own character. A scene-load hook attaches hands,
 * a third-person camera and a body to the player, and the camera switch then shows one view's
 * parts at a time. Animator parameters carry the control flow: ground checks write them and
 * BodyPose turns them into limb angles, while KnifeController uses them to start its draw and
 * inspect moves. Knife and glove indices come from the inventory unless a demo sets an override,
 * and the catalogue turns a knife index into a model and its materials.
 */
#include "game/presentation/Viewmodel.h"

#include <cmath>

#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/core/Scene.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Physics.h"
#include "engine/platform/Settings.h"
#include "game/core/GameState.h"
#include "game/demos/DemoPlayer.h"
#include "game/economy/InventoryHelpers.h"
#include "game/movement/RigidbodyFirstPersonController.h"
#include "game/presentation/GameCamera.h"
#include "game/presentation/ItemModels.h"
#include "game/presentation/RemoteLook.h"
#include "game/presentation/SpinnerMount.h"

namespace game {

using engine::GameObject;
using engine::Vec3;

namespace {
// An empty reference is skipped, so callers can switch parts that were never assigned.
void SetActive(const engine::Ref<GameObject>& g, bool on) {
  if (auto* p = g.get()) p->SetActive(on);
}
// Where the right hand holds the knife and where the left hand rests (camera space).
const Vec3 kRightHand(0.17f, -0.17f, 0.4f);
const Vec3 kLeftHand(-0.21f, -0.21f, 0.38f);
}  // namespace

// ---------------------------------------------------------------- camera switch

void CameraManager::changeCameraMode(CameraMode mode) {
  // Everything goes off before the chosen mode's parts come on, so no part of the old view stays
  // behind. The first-person camera is disabled as a component only: the third-person camera hangs
  // under its object and still needs that transform to follow the view.
  if (auto* c = fpsCamera.get()) c->SetEnabled(false);
  SetActive(tpsCameraObject, false);
  SetActive(tpsModel, false);
  SetActive(go_fpseller, false);
  SetActive(go_fpsbicak, false);
  if (mode == CameraMode::Tps) {
    SetActive(tpsCameraObject, true);
    SetActive(tpsModel, true);
  } else {
    SetActive(go_fpseller, true);
    SetActive(go_fpsbicak, true);
    if (auto* c = fpsCamera.get()) c->SetEnabled(true);
  }
  activeMode = mode;
}

void CameraManager::Start() {
  changeCameraMode(engine::Settings::GetBool("dev.thirdPerson", false) ? CameraMode::Tps : CameraMode::Fps);
}

void CameraManager::toggleCameraMode() {
  changeCameraMode(activeMode == CameraMode::Fps ? CameraMode::Tps : CameraMode::Fps);
}

void CameraManager::Update() {
  if (engine::Input::GetKeyDown(toggleKey)) toggleCameraMode();
}

void TPSCameraHelper::LateUpdate() {
  // This is the quaternion's x component, not an angle in degrees. A pure pitch of 30 degrees
  // gives sin 15, about 0.26, which at a factor of 6.8 moves the camera about 1.76 up and as much
  // forward. Without a source the camera rests at its start position.
  const float qx = pitchSource.get() ? pitchSource.get()->localRotation().x : 0.0f;
  transform()->SetLocalPosition(startLocalPosition + Vec3(0, qx * carpan2, qx * carpan));
}

// ---------------------------------------------------------------- first-person hands

void KnifeController::Awake() {
  if (!demoView_) SetInstance(this);
  if (!itemBilgi) itemBilgi = InventoryHelpers::itemBilgi();
}

void KnifeController::Start() {
  Yenile();
  ApplyGlove();
  if (!demoView_) InvokeRepeating(&KnifeController::RandomAnim, 0.1f, 2.0f);
}

void KnifeController::RandomAnim() {
  if (auto* a = PlayerAnimator.get()) a->SetInteger("randomanim", engine::Random::Range(0, 100));
}

void KnifeController::ShowKnife(int knifeIndex) {
  // Stored before the refresh because Yenile reads it; later refreshes keep using it until a
  // negative index replaces it.
  knifeOverride_ = knifeIndex;
  Yenile();
}

void KnifeController::ShowGlove(int gloveIndex) {
  gloveOverride_ = gloveIndex;
  ApplyGlove();
}

void KnifeController::ApplyGlove() {
  if (!itemBilgi) return;
  const std::string scene = gameObject()->scene() ? gameObject()->scene()->name() : "";
  // An override is shown in whatever scene the hands are in; the equipped glove needs the scene's
  // name in gloveScenes. If neither applies, the hands keep the material they already have and
  // gloveShown_ does not change.
  bool wanted = gloveOverride_ >= 0;
  for (auto& s : gloveScenes) wanted = wanted || s == scene;
  if (!wanted) return;
  const int g = gloveOverride_ >= 0 ? gloveOverride_ : InventoryHelpers::aktifEldiven();
  for (auto& h : PlayerMeshRenderer) ApplyGloveMaterial(h.get(), *itemBilgi, g);
  gloveShown_ = g;
}

// Refreshes the knife on show: catalogue index to model id, then the visible model, the draw
// trigger, the materials and the event. With no catalogue, an empty one, or a ModelIdError, it
// returns before touching any of these, so the previous knife stays on show.
void KnifeController::Yenile() {
  engine::Log::Info("KnifeController Yenile");
  if (!itemBilgi) return;
  int m = knifeOverride_ >= 0 ? knifeOverride_ : InventoryHelpers::aktifBicak();
  if (m < 0 || size_t(m) >= itemBilgi->IsimlerBase.size()) {
    engine::Log::Warning("KnifeController: no knife " + std::to_string(m) + " in the catalogue; showing knife 0");
    m = 0;
    if (itemBilgi->IsimlerBase.empty()) return;
  }
  int model = -1;
  try {
    model = itemBilgi->ModelIdGetir(itemBilgi->IsimlerBase[size_t(m)]);
  } catch (const ModelIdError& e) {
    engine::Log::Error(e.what());
    return;
  }
  for (auto& g : Modeller) SetActive(g, false);
  // knifePicsModelId swaps only the object on screen; the draw trigger, modelShown_ and the event
  // still use the knife's own model id. An id outside Modeller leaves every model hidden and
  // rendBicak empty.
  const int showModel = knifePicsModelId >= 0 ? knifePicsModelId : model;
  GameObject* shown = size_t(showModel) < Modeller.size() ? Modeller[size_t(showModel)].get() : nullptr;
  if (shown) shown->SetActive(true);
  rendBicak = shown;
  // In this mode materyal_index picks the material and also ends up in knifeShown_, and no draw is
  // triggered.
  if (bicakResimMode) {
    m = materyal_index;
  } else if (auto* a = PlayerAnimator.get()) {
    drawTrigger_ = KnifeModelObjectName(itemBilgi->IsimlerBaseTekil[size_t(model)]);
    // Triggers are registered on first use, one per model name, so the list of models need not be
    // known when the animator is built.
    if (!a->HasParameter(drawTrigger_)) a->AddParameter(drawTrigger_, engine::anim::ParamType::Trigger);
    a->SetTrigger(drawTrigger_);  // the draw: the hands come up into view (Update plays it)
  } else {
    engine::Log::Info("PlayerAnimator null");
  }
  ApplyKnifeMaterials(shown, *itemBilgi, m);
  // The state is stored before the event goes out, so a listener that asks for modelShown() gets
  // the new id.
  knifeShown_ = m;
  modelShown_ = model;
  if (!demoView_) OnKnifeChanged.Invoke(model);
}

void KnifeController::Update() {
  // The animator's parameters drive the moves: the model's trigger plays the draw,
  // a new "randomanim" value now and then the inspect turn.
  if (auto* a = PlayerAnimator.get()) {
    // The trigger is taken down by hand here, so one SetTrigger restarts the draw exactly once,
    // even when an earlier draw is still running.
    if (!drawTrigger_.empty() && a->GetTrigger(drawTrigger_)) {
      a->ResetTrigger(drawTrigger_);
      draw_ = 0;
    }
    const int v = a->GetInteger("randomanim");
    // Only a change of value counts, so the same roll twice in a row starts nothing.
    if (v != lastRandomAnim_) {
      lastRandomAnim_ = v;
      // A roll below 12 starts the turn if neither a draw nor another turn is running. Otherwise
      // the roll is lost, because lastRandomAnim_ has already taken it.
      if (v < 12 && inspect_ >= 1 && draw_ >= 1) inspect_ = 0;
    }
  }
  const float dt = engine::Time::deltaTime;
  time_ += dt;
  // Both values run from 0 to 1 and rest at 1, which is what drawing() and inspecting() test. A
  // full draw lasts 0.45 s and an inspect turn 1.6 s.
  draw_ = std::min(1.0f, draw_ + dt / 0.45f);
  inspect_ = std::min(1.0f, inspect_ + dt / 1.6f);
  auto* root = handsRoot.get();
  // The timers above have already advanced, so a draw or turn still comes to its end when there is
  // no root to move.
  if (!root) return;
  // Idle sway, the draw (from below, turned), and the inspect turn of the knife.
  const float d = 1 - std::pow(1 - draw_, 3.0f);
  // Idle sway, plus a bob that grows with the body's speed on the ground (the
  // player's own hands; demo frames say nothing of the ground).
  float bob = 0;
  if (auto* c = demoView_ ? nullptr : GameState::playerRigidBody.get())
    if (c->m_IsGrounded) bob = std::min(1.0f, engine::math::Magnitude(c->Velocity()) / 8.0f);
  // The phase is summed up frame by frame, so a change of speed alters the pace without making the
  // hands jump. At speed 4, bob is 0.5 and the phase runs at 6.5 radians per second.
  bobPhase_ += dt * (2 + 9 * bob);
  const Vec3 sway(0.004f * std::sin(time_ * 1.3f) + 0.012f * bob * std::sin(bobPhase_),
                  0.005f * std::sin(time_ * 2.1f) - 0.008f * bob * std::abs(std::cos(bobPhase_)), 0);
  // d eases out: fast at first, slow at the end. With draw_ at 0 the hands are 0.25 low and
  // pitched 35 degrees; at 0.5, d is 0.875, leaving about 0.03 and 4.4 degrees.
  root->SetLocalPosition(sway + Vec3(0, -0.25f * (1 - d), 0));
  root->SetLocalRotation(engine::math::Euler(35 * (1 - d), 0, 0));
  if (auto* k = rendBicak.get()) {
    // Half a sine wave goes from 0 to 1 and back, so the knife ends where it began. The full turn
    // of -20, -50 and 70 degrees is reached halfway through.
    const float t = inspect_ < 1 ? std::sin(inspect_ * engine::kPi) : 0.0f;
    auto* mount = k->transform()->parent();
    // A spinner's direct parent is its tilt mount, and writing the turn there would overwrite the
    // pitch set for the model. One level up is the knife object, the same one the other models
    // hang from directly.
    if (mount && mount->gameObject()->GetComponent<SpinnerRotationOffset>()) mount = mount->parent();  // the tilt stays
    if (mount) mount->SetLocalRotation(engine::math::Euler(-20 * t, -50 * t, 70 * t));
  }
}

// ---------------------------------------------------------------- third-person animation

engine::anim::Animator* AddBodyAnimator(GameObject* g) {
  auto* a = g->AddComponent<engine::anim::Animator>();
  a->applyToTransform = false;
  for (const char* b : {"isSurfMode", "isRunning", "isIdle", "isJumping"}) a->AddParameter(b, engine::anim::ParamType::Bool);
  a->AddParameter("speed", engine::anim::ParamType::Float);
  a->AddState({"Idle", {}, 1, 1, true});
  return a;
}

void TpsGroundCheck::Update() {
  auto* c = controller.get();
  auto* a = animator.get();
  bool running = false, jumping = false;
  engine::RaycastHit hit;
  const Vec3 from = transform()->position() + Vec3(0, 0.5f, 0);  // inside the body, so the ray misses its own capsule
  // The start point is 0.5 above the body's origin, so with the defaults a hit within 0.5 + 1.1 =
  // 1.6 counts as ground, which is 1.1 below the origin. dist only sets how far the ray is cast.
  const bool ray = engine::Physics::Raycast(from, Vec3(0, -1, 0), hit, dist) && hit.distance < 0.5f + distRayCast;
  if (c && (c->m_Jumping || c->m_Jump || !c->m_IsGrounded)) jumping = true;
  if (ray) {
    // Ground in reach outranks the controller's jump flags set just above, so a body that has
    // barely left the ground is not shown as jumping yet.
    running = true;
    jumping = false;
  }
  const float mag = c ? c->mag : 0, mag2 = c ? c->mag2 : 0;
  if (mag < 0.0001f) running = false;
  // mag2 alone can turn running back on after a tiny mag has cleared it, but not during a jump.
  if (mag2 > 0 && !jumping) running = true;
  if (!a || !a->initialized()) return;
  // In surf mode the controller's ground contact replaces the ray's verdict. Running is already
  // settled by now, so both flags can be true at once; BodyPose then lets the jump pose win.
  if (GameState::SurfModeAnim() && c) jumping = !c->m_IsGrounded;
  // The larger of the two scaled values counts: mag 8 with mag2 0 gives 1.2. Backward input makes
  // it negative, which runs BodyPose's stride in reverse.
  float speed = std::max(mag * 0.15f, mag2 * mag2mult);
  if (c && c->GetInput().y < 0) speed = -speed;
  a->SetBool("isSurfMode", GameState::SurfModeAnim());
  a->SetBool("isRunning", running);
  a->SetBool("isIdle", !running);
  a->SetBool("isJumping", jumping);
  a->SetFloat("speed", speed);
}

void MpGroundCheck::SetPosition(const Vec3& p) {
  // The step is the distance from the last position handed in. lastWorld starts at zero, so unless
  // it is set beforehand the first call records the whole position as one step.
  deltaWorld = p - lastWorld;
  lastWorld = p;
}
void MpGroundCheck::SetLocalPosition(const Vec3& p) {
  deltaLocal = p - lastLocal;
  lastLocal = p;
}
void MpGroundCheck::SetRotation(const engine::Quat&) {}

void MpGroundCheck::Update() {
  auto* a = animator.get();
  if (!a || !a->initialized()) return;
  bool running = false, jumping = false;
  float magmin = 0, angle = 0;
  engine::RaycastHit hit;
  const Vec3 from = transform()->position() + Vec3(0, 0.5f, 0);
  if (engine::Physics::Raycast(from, Vec3(0, -1, 0), hit, dist) && hit.distance < 0.5f + dist3) {
    running = true;
    // The body must have moved in both local and world terms to run. A world step of 0.3 with a
    // local step of 0 gives 0, so a body that is merely carried along stands still.
    magmin = std::min(engine::math::Magnitude(deltaLocal), engine::math::Magnitude(deltaWorld));
    if (magmin < 0.01f) running = false;
    angle = engine::math::Angle(deltaLocal, transform()->forward());
  } else {
    jumping = true;
  }
  a->SetBool("isSurfMode", GameState::SurfModeAnim());
  a->SetBool("isRunning", running);
  a->SetBool("isIdle", !running);
  a->SetBool("isJumping", jumping);
  // The speed comes from the size of one position step, not from a rate per second. A step of 0.2
  // gives 1.5, or -1.5 when it points more than 90 degrees away from the facing. In the air magmin
  // is still 0, and so is the speed.
  a->SetFloat("speed", angle > 90 ? -magmin * 7.5f : magmin * 7.5f);
}

void BodyPose::Update() {
  auto* a = animator.get();
  if (!a) return;
  const float dt = engine::Time::deltaTime;
  const bool running = a->GetBool("isRunning"), jumping = a->GetBool("isJumping"), surf = a->GetBool("isSurfMode");
  const float speed = a->GetFloat("speed");
  // Radians of stride per second: a running speed of 1.2 gives 7.2, and the clamp keeps it between
  // 3.6 and 18. A standing body idles at 2, enough for a slight arm swing.
  const float rate = running ? std::clamp(std::abs(speed), 0.6f, 3.0f) * 6.0f : 2.0f;
  phase_ += dt * rate * (speed < 0 ? -1.0f : 1.0f);
  float leg = running ? 38 * std::sin(phase_) : 0, arm = running ? -30 * std::sin(phase_) : 4 * std::sin(phase_ * 0.5f);
  float armSpread = 8, legTuck = 0;
  // Applied after the running pose and replacing its leg and arm angles, so a body flagged as both
  // running and jumping shows the jump.
  if (jumping) {
    leg = 0;
    arm = -20;
    legTuck = 25;
    armSpread = surf ? 70 : 30;
  }
  auto rot = [](const engine::Ref<engine::Transform>& t, float x, float z) {
    if (auto* p = t.get()) p->SetLocalRotation(engine::math::Euler(x, 0, z));
  };
  // The swing changes sign between left and right but the tuck does not: running legs move in
  // opposition, while in a jump both sit at -25 degrees.
  rot(legL, leg - legTuck, 0);
  rot(legR, -leg - legTuck, 0);
  rot(armL, arm, -armSpread);
  rot(armR, -arm, armSpread);
  if (auto* t = torso.get()) t->SetLocalRotation(engine::math::Euler(running ? 8.0f : 0.0f, 0, 0));
  // The cape streams back with speed and flutters.
  const float target = (running || jumping ? 25.0f + 12.0f * std::min(std::abs(speed), 2.0f) : 6.0f) +
                       3.0f * std::sin(phase_ * 1.7f);
  // Closes a share of the remaining gap each frame, 6.4 percent at a dt of 0.016. The cap at 1
  // keeps a frame longer than 0.25 s from overshooting the target.
  capeLift_ += (target - capeLift_) * std::min(1.0f, dt * 4);
  if (auto* c = cape.get()) c->SetLocalRotation(engine::math::Euler(capeLift_, 0, 0));  // the hem swings back, away from the body
}

void TpsCape::Apply() { Apply(InventoryHelpers::aktifCape(), InventoryHelpers::aktifPlayerEffect()); }

void TpsCape::Apply(int c, int e) {
  if (!itemBilgi) itemBilgi = InventoryHelpers::itemBilgi();
  const int count = itemBilgi ? int(itemBilgi->MaterialsCape.size()) : 0;
  // Indices past the end wrap round: 12 in a catalogue of 10 shows cape 2. One that wraps onto 0
  // hides the cape, and so does a negative one, whose remainder is never above 0.
  const int k = count > 0 ? c % count : 0;
  if (auto* g = cape.get()) {
    const bool show = c != 0 && k > 0;
    g->SetActive(show);
    if (show)
      for (auto* child : g->transform()->children())
        if (auto* mr = child->gameObject()->GetComponent<engine::render::MeshRenderer>())
          mr->SetMaterial(RenderMaterial(itemBilgi->MaterialsCape[size_t(k)]));
  }
  // Effect numbers start at 1 and follow the order of the children: 3 shows the third child and
  // hides the rest. With 0, or a number past the last child, all are hidden.
  if (auto* fx = playerEffectParent.get()) {
    size_t i = 0;
    for (auto* child : fx->transform()->children()) child->gameObject()->SetActive(e != 0 && int(i++) == e - 1);
  }
}

// ---------------------------------------------------------------- small components

void GhostVfx::OnTriggerEnter(engine::Collider& other) {
  if (other.gameObject()->tag != "Player") return;
  inside_ = true;
  Apply(true);
}

void GhostVfx::OnTriggerExit(engine::Collider& other) {
  if (other.gameObject()->tag != "Player") return;
  inside_ = false;
  Apply(false);
}

void GhostVfx::Apply(bool ghost) {
  auto& m = ghost ? ghostMat : pbrMat;
  // With no material set for this state, the models keep the one they wear.
  if (!m) return;
  for (auto& r : models)
    if (auto* mr = r.get()) mr->SetMaterial(m);
}

void MainCameraHandle::OnEnable() { Camera = gameObject()->GetComponent<engine::render::Camera>(); }
void MainCameraHandle::OnDisable() {
  // The handle is cleared only if it still points at this object's camera. When a new camera is
  // enabled before the old one is disabled, the new entry survives.
  if (Camera.get() == gameObject()->GetComponent<engine::render::Camera>()) Camera = nullptr;
}

void MainCameraDeferred::Update() {
  // Polls until MainCameraHandle has published a camera, then sets the path once. waitLogged_
  // keeps the wait from writing a log line every frame.
  if (done_) return;
  auto* cam = MainCameraHandle::Camera.get();
  if (!cam) {
    if (!waitLogged_) engine::Log::Info("MainCameraDeferred Waiting for main camera...");
    waitLogged_ = true;
    return;
  }
  cam->renderingPath = renderingPath;
  done_ = true;
  engine::Log::Info("MainCameraDeferred found main camera");
}

void Billboard::LateUpdate() {
  // Copies the camera's rotation instead of aiming at its position, so the object stays parallel
  // to the screen wherever it stands in view.
  if (auto* cam = engine::render::Camera::main()) transform()->SetRotation(cam->transform()->rotation());
}

void HideMeshRenderer::Start() {
  if (auto* mr = gameObject()->GetComponent<engine::render::MeshRenderer>()) mr->SetEnabled(false);
}

void CamAnim::Start() { start_ = transform()->rotation(); }

void CamAnim::Update() {
  const float sign = rotatingLeft ? -1.0f : 1.0f;
  // Both end points are measured from the rotation saved in Start, so repeated swings do not
  // drift.
  const engine::Quat target = start_ * engine::math::AngleAxis(sign * rotateAngle, Vec3(0, 1, 0));
  transform()->SetRotation(engine::math::Lerp(transform()->rotation(), target, engine::Time::deltaTime * rotateSpeed / 100));
  // The Lerp covers a fraction of what is left, so it slows down near the target and may never
  // land on it; the tolerance is what turns it round. With an angle of 20 and a tolerance of 2, it
  // swings about 18 degrees to each side.
  if (engine::math::Angle(transform()->rotation(), target) < targetAngleDiff) rotatingLeft = !rotatingLeft;
}

// ---------------------------------------------------------------- level shell

FirstPersonHands BuildFirstPersonHands(engine::Transform* parent, bool demoView) {
  const ItemBilgi* c = InventoryHelpers::itemBilgi();
  auto* hands = GameObject::Create(demoView ? "demo_fpseller" : "go_fpseller", parent);
  auto* right = BuildGlove(hands->transform(), "hand_right", false);
  right->transform()->SetLocalPosition(kRightHand);
  right->transform()->SetLocalRotation(engine::math::Euler(-28, -38, 12));
  auto* left = BuildGlove(hands->transform(), "hand_left", true);
  left->transform()->SetLocalPosition(kLeftHand);
  left->transform()->SetLocalRotation(engine::math::Euler(-10, 18, -20));
  auto* knife = GameObject::Create(demoView ? "demo_fpsbicak" : "go_fpsbicak", right->transform());
  auto* kc = hands->AddComponent<KnifeController>(demoView);
  // These fields have to be filled before the controller's Start, which shows the knife and
  // dresses the gloves from them.
  kc->itemBilgi = c;
  kc->handsRoot = hands->transform();
  kc->PlayerMeshRenderer = {right, left};
  auto* anim = hands->AddComponent<engine::anim::Animator>();
  anim->applyToTransform = false;
  anim->AddParameter("randomanim", engine::anim::ParamType::Int);
  anim->AddState({"Idle", {}, 1, 1, true});
  kc->PlayerAnimator = anim;
  // Without a catalogue the hands are still built, but they hold no knife models.
  if (c)
    for (auto* m : BuildKnifeModels(*c, knife->transform())) {
      // Held at the grip: the handle in the fist, the blade forward and slightly up.
      if (m->name.rfind("spinner", 0) == 0) {
        // On its mount, which tilts per shown model; the spinner turns the mount's
        // usual tilt back so it sits square in the fingers.
        auto* mount = GameObject::Create("spinnerMount", knife->transform());
        mount->transform()->SetLocalPosition(Vec3(-0.01f, 0.045f, 0.02f));
        SpinnerRotationOffset* offset = demoView ? mount->AddComponent<SpinnerRotationDemo>()
                                                 : mount->AddComponent<SpinnerRotationOffset>();
        m->transform()->SetParent(mount->transform(), false);
        m->transform()->SetLocalPosition(Vec3(0));
        // 360 - 327.12 = 32.88 degrees, which cancels the mount's usual pitch. When the mount goes
        // to 324 for model 3, the spinner is left pitched by -3.12 degrees.
        m->transform()->SetLocalRotation(engine::math::Euler(360 - offset->pitchOther, 0, 0));
        m->transform()->SetLocalScale(Vec3(1.3f));
      } else {
        m->transform()->SetLocalPosition(Vec3(0, 0, 0.05f));
        m->transform()->SetLocalScale(Vec3(1.15f));
      }
      std::vector<engine::render::MeshRenderer*> rs;
      m->GetComponentsInChildren(rs, true);
      for (auto* r : rs) r->castShadows = false;
      // Yenile uses the model id as an index into this list, so the models must arrive in id order
      // and none may be skipped.
      kc->Modeller.push_back(m);
    }
  for (auto* g : {right, left})
    if (auto* mr = g->GetComponent<engine::render::MeshRenderer>()) mr->castShadows = false;
  return {hands, knife, kc};
}

CameraManager* AddPlayerPresentation(GameObject* player, GameObject* fpsCam) {
  const ItemBilgi* c = InventoryHelpers::itemBilgi();
  auto* cm = player->AddComponent<CameraManager>();
  cm->fpsCameraObject = fpsCam;
  cm->fpsCamera = fpsCam->GetComponent<engine::render::Camera>();
  // Hands and knife under the first-person camera.
  const FirstPersonHands h = BuildFirstPersonHands(fpsCam->transform());
  cm->go_fpseller = h.hands;
  cm->go_fpsbicak = h.knife;
  // Third-person camera behind and above, under the first-person camera so it follows the view.
  auto* tpsCam = GameObject::Create("TPSCamera", fpsCam->transform());
  auto* cam = tpsCam->AddComponent<engine::render::Camera>();
  // Field of view and far plane are copied once, so both views start with the same zoom and view
  // distance.
  if (auto* f = cm->fpsCamera.get()) {
    cam->fieldOfView = f->fieldOfView;
    cam->farClipPlane = f->farClipPlane;
  }
  cam->nearClipPlane = 0.1f;
  auto* helper = tpsCam->AddComponent<TPSCameraHelper>();
  helper->pitchSource = fpsCam->transform();
  tpsCam->transform()->SetLocalPosition(helper->startLocalPosition);
  cm->tpsCameraObject = tpsCam;
  cm->tpsCamera = cam;
  // Third-person body at the feet of the capsule.
  BodyParts body = BuildBody(player->transform(), c);
  body.root->transform()->SetLocalPosition(Vec3(0, -RigidbodyFirstPersonController::kCapsuleHeight * 0.5f, 0));
  body.root->transform()->SetLocalScale(Vec3(0.92f));
  auto* a = AddBodyAnimator(body.root);
  auto* ground = body.root->AddComponent<TpsGroundCheck>();
  ground->animator = a;
  // For a player without this controller the reference is empty, and TpsGroundCheck then reports
  // the body as idle with a speed of 0.
  ground->controller = player->GetComponent<RigidbodyFirstPersonController>();
  auto* pose = body.root->AddComponent<BodyPose>();
  pose->animator = a;
  pose->armL = body.armL->transform();
  pose->armR = body.armR->transform();
  pose->legL = body.legL->transform();
  pose->legR = body.legR->transform();
  pose->torso = body.torso->transform();
  pose->cape = body.cape->transform();
  auto* tc = body.root->AddComponent<TpsCape>();
  tc->itemBilgi = c;
  tc->cape = body.cape;
  tc->playerEffectParent = body.playerEffect;
  cm->tpsModel = body.root;
  return cm;
}

KnifeController* DressDemoViewmodel(GameObject* viewmodel) {
  // A missing viewmodel, or one without a DemoKnifeController, ends here before anything is built.
  auto* dk = viewmodel ? viewmodel->GetComponent<DemoKnifeController>() : nullptr;
  if (!dk) return nullptr;
  const FirstPersonHands h = BuildFirstPersonHands(viewmodel->transform(), true);
  dk->animator = h.controller->PlayerAnimator;
  // The demo's ids index the item tables directly; an id outside them shows item 0
  // (KnifeController::Yenile says so in the log), never the viewer's own item.
  DemoKnifeController::dressKnife = [](DemoKnifeController& d, int id) {
    // The hook captures no hands and looks them up under the viewmodel it is given, so the same
    // function serves each viewmodel dressed later.
    auto* kc = d.gameObject()->GetComponentInChildren<KnifeController>(true);
    if (!kc) return -1;
    // A negative id has to become 0 here, because ShowKnife takes it as a return to the equipped
    // knife.
    kc->ShowKnife(std::max(id, 0));
    // Read after ShowKnife, whose refresh picks the trigger name for the new model.
    d.animTrigger = kc->drawTrigger();
    return kc->modelShown();
  };
  DemoKnifeController::dressGlove = [](DemoKnifeController& d, int id) {
    auto* kc = d.gameObject()->GetComponentInChildren<KnifeController>(true);
    const ItemBilgi* c = kc ? kc->itemBilgi : nullptr;
    if (!c) return;
    // The range is checked here because ApplyGlove hands its index on as it is.
    kc->ShowGlove(id >= 0 && size_t(id) < c->MaterialPathEldivenler.size() ? id : 0);
  };
  return h.controller;
}

void EnablePresentationInLevelShell() {
  EnableRemotePlayerLook();
  static engine::Subscription sub;
  // The subscription is static and outlives the call; a second call finds it active and adds no
  // second handler, which would run the setup twice per load.
  if (sub.active()) return;
  sub = engine::SceneManager::sceneLoaded().Subscribe([](engine::Scene& scene, engine::LoadSceneMode) {
    if (scene.name() != GameState::GameSceneName && scene.name() != GameState::DemoSceneName) return;
    if (scene.name() == GameState::GameSceneName)  // the level blurred behind its panels
      if (auto* camGo = GameObject::FindWithTag("MainCamera"); camGo && !camGo->GetComponent<GameCamera>()) {
        camGo->AddComponent<GameCamera>();
        // The handle publishes the camera that MainCameraDeferred waits for, so the two belong
        // together.
        if (!camGo->GetComponent<MainCameraHandle>()) camGo->AddComponent<MainCameraHandle>();
        if (!camGo->GetComponent<MainCameraDeferred>()) camGo->AddComponent<MainCameraDeferred>();
      }
    // From here on an early return skips only the hands and body; the game scene's camera
    // components have already been added.
    if (CameraManager::i()) return;  // the scene brought its own
    if (!engine::Settings::GetBool("dev.presentation", true)) return;  // benches compare without it
    auto* player = GameObject::FindWithTag("Player");
    auto* cam = GameObject::FindWithTag("MainCamera");
    if (!player || !cam) return;
    AddPlayerPresentation(player, cam);
    if (auto* dk = DemoKnifeController::i()) DressDemoViewmodel(dk->gameObject());
  });
}

}  // namespace game
