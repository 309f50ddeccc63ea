/*
 * Feeds the pure movement code from the engine and writes its results back. Update turns view and
 * body and sets m_Jump per frame; FixedUpdate copies body, flags and input into plain structs,
 * runs MovePhysicsStep, applies its output and then raises the events. The component is itself the
 * MoveState handed to the step, so the speed and angle left there steer the turning of the frames
 * that follow. Without a rigid body the physics step does nothing, while the view still turns.
 */
#include "game/movement/RigidbodyFirstPersonController.h"

#include <cmath>
#include <limits>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "engine/input/Input.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Physics.h"
#include "engine/physics/Rigidbody.h"
#include "game/core/GameState.h"
#include "game/core/LevelFlags.h"
#include "game/movement/InputManager.h"
#include "game/movement/PlayerAudioControl.h"
#include "game/profile/Prefs.h"

namespace game {

using engine::Vec3;

namespace {
// Downward sphere casts from the body's position against all layers, no triggers.
class PhysicsGround final : public MoveWorld {
 public:
  explicit PhysicsGround(Vec3 origin) : origin_(origin) {}
  bool SphereCastDown(float radius, float distance, GroundHit& hit) const override {
    engine::RaycastHit h;
    if (!engine::Physics::SphereCast(origin_, radius, Vec3(0, -1, 0), h, distance, engine::Physics::kAllLayers,
                                     engine::QueryTriggerInteraction::Ignore))
      return false;
    hit.normal = h.normal;
    engine::GameObject* g = h.gameObject();
    // The match is case-sensitive, and a hit without an object counts as no slide.
    hit.nameHasSlide = g && g->name.find("slide") != std::string::npos;
    return true;
  }

 private:
  Vec3 origin_;
};
}  // namespace

Vec3 RigidbodyFirstPersonController::Velocity() const {
  auto* b = rb.get();
  return b ? b->velocity() : Vec3(0);
}

void RigidbodyFirstPersonController::Start() {
  GameState::playerRigidBody = this;
  rb = GetComponent<engine::Rigidbody>();
  if (!capsule) capsule = GetComponent<engine::CapsuleCollider>();
  engine::Transform* camT = cam.get();
  mouseLook.Init(transform()->localRotation(), camT ? camT->localRotation() : engine::math::Identity());
  auto& active = GameState::i()->ActiveMapScene;
  if (active && active->player_kol_material) {
    if (auto* kol = kolCollider.get()) {
      const auto& d = *active->player_kol_material;
      // A new material per start, so the map's friction and bounce reach only this collider; a map
      // without one leaves the collider as it was.
      auto m = std::make_shared<engine::PhysicMaterial>();
      m->name = d.name;
      m->dynamicFriction = d.dynamicFriction;
      m->staticFriction = d.staticFriction;
      m->bounciness = d.bounciness;
      auto mode = [](const std::string& s) {
        if (s == "Minimum") return engine::PhysicMaterialCombine::Minimum;
        if (s == "Multiply") return engine::PhysicMaterialCombine::Multiply;
        if (s == "Maximum") return engine::PhysicMaterialCombine::Maximum;
        return engine::PhysicMaterialCombine::Average;
      };
      m->frictionCombine = mode(d.frictionCombine);
      m->bounceCombine = mode(d.bounceCombine);
      kol->SetSharedMaterial(m);
    }
  }
}

engine::Vec2 RigidbodyFirstPersonController::GetInput() {
  auto* im = InputManager::i();
  if (!im) return {0, 0};
  engine::Vec2 m = MapInput(im->controlEnabled, im->GetInputData(), ButonManager::GetTapX(),
                            GameState::ControlTypeCache, mapping);
  // Only switched on here: once a tap zone has given a turn value, later calls with tapX 0 leave
  // the mode on.
  if (mapping.setTapMode) GameState::TapMode = true;
  return m;
}

void RigidbodyFirstPersonController::FixedUpdate() {
  auto* im = InputManager::i();
  engine::Rigidbody* body = rb.get();
  if (!im || !body) return;
  if (GameState::Paused) return;  // the pause holds the body and its movement state
  const InputData d = im->GetInputData();
  MoveBody mb;
  mb.velocity = body->velocity();
  mb.rotation = transform()->rotation();
  mb.mass = body->mass();
  mb.kinematic = body->isKinematic();
  if (auto* c = capsule.get()) {
    mb.capsuleRadius = c->radius();
    mb.capsuleHeight = c->height();
  }
  MoveContext ctx;
  ctx.TapMode = GameState::TapMode;
  ctx.SurfSliding = GameState::SurfSliding;
  ctx.SurfModeFizik = GameState::SurfModeFizik();
  ctx.mapIsSurf = GameState::ActiveModeIs(OyunMode::Surf);
  ctx.MaxHizYDisabled = LevelFlags::MaxHizYDisabled;
  ctx.JumpForceCarpan = GameState::JumpForceCarpan;
  ctx.analog_bunny_mult = GameState::analog_bunny_mult;
  ctx.Sensivity = Prefs::Sensivity();
  ctx.time = engine::Time::time;
  ctx.fixedDt = engine::Time::fixedDeltaTime;
  const Vec3 before = mb.velocity;
  PhysicsGround world(body->position());
  // The component goes in twice, as the state to change and as the tuning to read. mb.velocity may
  // come back changed, which is why its old value was kept.
  MoveOutput o = MovePhysicsStep(*this, mb, *this, d, GetInput(), ctx, world);

  // A kinematic body gets no velocity, force or move, but its sounds and events still go out
  // below.
  if (!mb.kinematic) {
    if (o.sleep) {
      // The view turned the body since the last step; hand the pose over now, or
      // the physics step would see a moved transform, wake the body and let it
      // slide a little down any slope every step.
      body->SetPosition(transform()->position());
      body->SetRotation(transform()->rotation());
      body->Sleep();
    } else {
      // The assigned velocity goes first because the pending change is added on top of it; the
      // other way round it could overwrite a jump. VelocityChange leaves mass out, as
      // pendingDeltaV is already a velocity.
      if (mb.velocity != before) body->SetVelocity(mb.velocity);
      if (o.pendingDeltaV != Vec3(0)) body->AddForce(o.pendingDeltaV, engine::ForceMode::VelocityChange);
    }
    if (o.positionDelta != Vec3(0)) body->MovePosition(body->position() + o.positionDelta);
  }
  if (auto* a = PlayerAudioControl::i()) {
    if (o.sound > 0) a->SesiAc();
    if (o.sound < 0) a->SesiKis();
  }
  // Events follow the sound request, so on a landing step OnGround has the last word on the
  // volume. With a jump and air in one step, the fade starts and OnAir then stops the sound.
  if (o.jumped) JumpEvent.Invoke(this);
  if (o.landed) GroundEvent.Invoke(this);
  if (o.airborne) AirEvent.Invoke(this);
}

void RigidbodyFirstPersonController::ViewRotation(const InputData& d) {
  // True only for a time scale of exactly 0, as there is no smaller positive float; slow motion
  // still turns the view.
  if (std::abs(engine::Time::timeScale) < std::numeric_limits<float>::denorm_min()) return;  // paused
  engine::Transform* tf = transform();
  const float y0 = tf->eulerAngles().y;
  const engine::Vec2 m = GetInput();
  if (!mobilePlatform) sensMultiplier = 0.25f;
  const float s = Prefs::Sensivity();
  // LookRotation multiplies by XSensitivity as well: look_x 1 at sensitivity 1 on the desktop
  // gives 1.75 here and, by default, 8.75 degrees of yaw.
  mouseLook.mouse_x = d.look_x * s * 7 * sensMultiplier;
  mouseLook.mouse_y = d.look_y * s * 2 * sensMultiplier;
  engine::Quat bodyRot = tf->localRotation();
  engine::Transform* camT = cam.get();
  engine::Quat camRot = camT ? camT->localRotation() : engine::math::Identity();
  mouseLook.LookRotation(bodyRot, camRot);
  if (camT) camT->SetLocalRotation(camRot);

  TurnInputs ti;
  ti.m = m;
  ti.s = s;
  ti.mag = mag;
  ti.ag = ag;
  ti.bodySpeed = glm::length(Velocity());
  ti.dt = engine::Time::deltaTime;
  ti.DonmeHizi = DonmeHizi;
  ti.DonmeHizKatlayici = DonmeHizKatlayici;
  ti.BunnyMaxHiz = BunnyMaxHiz;
  ti.dururkenHizliDon = dururkenHizliDon;
  const float dy = TurnStep(ti);
  bodyRot = bodyRot * engine::math::Euler(0, dy, 0);
  tf->SetLocalRotation(engine::math::Normalize(bodyRot));

  if (m_IsGrounded || advancedSettings.airControl) {
    if (auto* body = rb.get(); body && !body->isKinematic()) {
      // Covers mouse look and turn step together, so the velocity follows the whole turn. A wrap
      // needs no care: 350 to 10 degrees gives -340, the same rotation as +20.
      float change = tf->eulerAngles().y - y0;
      Vec3 v = body->velocity();
      if (change != 0 && v != Vec3(0)) body->SetVelocity(engine::math::AngleAxis(change, Vec3(0, 1, 0)) * v);
    }
  }
}

void RigidbodyFirstPersonController::Update() {
  auto* im = InputManager::i();
  const InputData d = im ? im->GetInputData() : InputData{};
  ViewRotation(d);
  // In tap mode outside Surf the request stands in every frame, so the player needs no jump
  // button.
  m_Jump = d.jump || InputManager::JumpButton() || (GameState::TapMode && !GameState::ActiveModeIs(OyunMode::Surf));
  if (auto* l = TextSpeed.get()) l->SetText(std::to_string(int(std::lround(speed))));
}

void RigidbodyFirstPersonController::On_WallMaxSpeed(float maxspeed) {
  engine::Rigidbody* body = rb.get();
  if (!body || body->isKinematic()) return;
  MoveBody mb;
  mb.velocity = body->velocity();
  mb.rotation = transform()->rotation();
  body->SetVelocity(WallMaxSpeedVelocity(*this, mb, GetInput(), maxspeed));
}

// Scales the horizontal velocity only, leaving falls and jumps alone. The loss compounds per call:
// ratio 0.25 keeps 0.75, a second call 0.5625. A ratio above 1 stops the body instead of reversing
// it.
void RigidbodyFirstPersonController::On_OnSlowWallStay(float ratio) {
  engine::Rigidbody* body = rb.get();
  if (!body || body->isKinematic()) return;
  Vec3 v = body->velocity();
  float k = std::max(1 - ratio, 0.0f);
  body->SetVelocity(Vec3(v.x * k, v.y, v.z * k));
}

// The half turn leaves active180 set when it ends; this call clears it.
void RigidbodyFirstPersonController::aktif180Sifirla(engine::Component*, void*) { active180 = false; }

void RigidbodyFirstPersonController::Don180() { StartRoutine(Turn180()); }

// Turns at 360 degrees a second, 7.2 per 0.02 s frame, so about half a second in all. It rotates
// the transform outside ViewRotation, so the velocity is not turned along with the body.
engine::Routine RigidbodyFirstPersonController::Turn180() {
  active180 = true;
  float total = 0;
  while (total < 180) {
    co_await engine::NextFrame{};
    float step = 360 * engine::Time::deltaTime;
    transform()->Rotate(Vec3(0, 1, 0), step, engine::Space::Self);
    total += step;
  }
}

}  // namespace game
