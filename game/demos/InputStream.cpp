/*
 * Copies a level's run state and one frame's input into plain float arrays and bit flags, and
 * writes them back. Capture and restore of the run start cover the clocks, timer, body, camera and
 * view, while the sample functions cover keys, look, analog values and tap turn. The two
 * directions have to handle the same fields, or a replayed run drifts away from the recorded one.
 */
#include "game/demos/InputStream.h"

#include "engine/core/Runtime.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "engine/physics/Rigidbody.h"
#include "game/core/GameState.h"
#include "game/level/TimeManager.h"
#include "game/movement/InputManager.h"
#include "game/movement/RigidbodyFirstPersonController.h"
#include "game/profile/CachedPrefs.h"
#include "game/profile/Prefs.h"

namespace game {

namespace {

void Put(float* dst, const engine::Vec3& v) { dst[0] = v.x, dst[1] = v.y, dst[2] = v.z; }
void Put(float* dst, const engine::Quat& q) { dst[0] = q.x, dst[1] = q.y, dst[2] = q.z, dst[3] = q.w; }
engine::Vec3 V3(const float* v) { return {v[0], v[1], v[2]}; }
// The arrays hold x, y, z, w as Put writes them, but this constructor takes w first; {0, 0, 0, 1}
// gives the identity.
engine::Quat Q(const float* v) { return engine::Quat(v[3], v[0], v[1], v[2]); }  // (w, x, y, z)

struct KeyBit {
  bool InputData::*flag;
  uint16_t bit;
};
// One table serves both directions, so a key added here is recorded and replayed alike.
// kJumpButton has no row because it maps to no InputData flag.
constexpr KeyBit kBits[] = {
    {&InputData::left, InputSample::kLeft}, {&InputData::right, InputSample::kRight},
    {&InputData::fwd, InputSample::kFwd},   {&InputData::bck, InputSample::kBck},
    {&InputData::jump, InputSample::kJump}, {&InputData::run, InputSample::kRun},
    {&InputData::up, InputSample::kUp},     {&InputData::down, InputSample::kDown},
};

}  // namespace

InputSample CurrentInputSample() {
  InputSample s;
  if (auto* im = InputManager::i()) {
    const InputData& d = im->input;
    for (const auto& k : kBits)
      if (d.*k.flag) s.keys |= k.bit;
    s.look_x = d.look_x;
    s.look_y = d.look_y;
    s.analog_x = d.analog_x;
    s.analog_y = d.analog_y;
  }
  s.tapX = ButonManager::GetTapX();
  return s;
}

void ApplyInputSample(const InputSample& s) {
  if (auto* im = InputManager::i()) {
    InputData& d = im->input;
    // Writes false as well as true, so a key held in the previous sample does not stay down.
    for (const auto& k : kBits) d.*k.flag = (s.keys & k.bit) != 0;
    d.look_x = s.look_x;
    d.look_y = s.look_y;
    d.analog_x = s.analog_x;
    d.analog_y = s.analog_y;
  }
  if (auto* b = ButonManager::i()) b->tapX = s.tapX;
  InputManager::replayJumpButton = (s.keys & InputSample::kJumpButton) != 0;
}

bool CaptureRunStart(RunStartState& s) {
  auto* ctl = GameState::playerRigidBody.get();
  if (!ctl) return false;
  s = RunStartState{};
  s.gameTime = engine::Time::gameTime;
  s.fixedTime = engine::Time::fixedGameTime;
  // The time not yet used up by fixed steps decides on which frame the next physics step falls.
  s.accumulator = engine::Runtime::Get().FixedAccumulator();
  s.levelLoadTime = engine::Time::levelLoadTime;
  // Taken as a frame begins: the count of the frame before, as between frames.
  s.frameCount = engine::Time::frameCount - 1;
  if (auto* t = TimeManager::i()) s.timerStart = t->unixTime;
  const engine::Transform* body = ctl->transform();
  Put(s.pos, body->position());
  Put(s.rot, body->rotation());
  if (auto* cam = ctl->cam.get()) Put(s.cam, cam->localRotation());
  if (auto* rb = ctl->rb.get()) {
    Put(s.vel, rb->velocity());
    Put(s.angVel, rb->angularVelocity());
    s.kinematic = rb->isKinematic();
  }
  Put(s.lookBody, ctl->mouseLook.m_CharacterTargetRot);
  Put(s.lookCam, ctl->mouseLook.m_CameraTargetRot);
  if (auto* im = InputManager::i()) s.controlEnabled = im->controlEnabled;
  return true;
}

void RestoreRunStart(const RunStartState& s) {
  engine::Time::gameTime = s.gameTime;
  engine::Time::fixedGameTime = s.fixedTime;
  engine::Time::levelLoadTime = s.levelLoadTime;
  // The float clocks are derived from the restored values, so the two sets agree from the first
  // frame.
  engine::Time::time = float(s.gameTime);
  engine::Time::fixedTime = float(s.fixedTime);
  engine::Time::timeSinceLevelLoad = float(s.gameTime - s.levelLoadTime);
  engine::Time::frameCount = s.frameCount;
  engine::Runtime::Get().SetFixedAccumulator(s.accumulator);
  if (auto* t = TimeManager::i()) t->unixTime = s.timerStart;
  auto* ctl = GameState::playerRigidBody.get();
  if (!ctl) return;
  engine::Transform* body = ctl->transform();
  body->SetPositionAndRotation(V3(s.pos), Q(s.rot));
  if (auto* cam = ctl->cam.get()) cam->SetLocalRotation(Q(s.cam));
  if (auto* rb = ctl->rb.get()) {
    rb->SetKinematic(s.kinematic);
    rb->SetPosition(V3(s.pos));
    rb->SetRotation(Q(s.rot));
    // The kinematic flag is set first, and velocities go only to a body that physics moves.
    if (!s.kinematic) {
      rb->SetVelocity(V3(s.vel));
      rb->SetAngularVelocity(V3(s.angVel));
    }
  }
  ctl->mouseLook.m_CharacterTargetRot = Q(s.lookBody);
  ctl->mouseLook.m_CameraTargetRot = Q(s.lookCam);
  if (auto* im = InputManager::i()) {
    im->controlEnabled = s.controlEnabled;
    // The frame counter may just have jumped back, and an older mark could lie ahead of it.
    im->input.inputLastFrame = int(s.frameCount);
  }
}

void CaptureRunSettings(DemoInputs& out) {
  out.sens = Prefs::Sensivity();
  out.control = CachedPrefs::GetInt(PInt::ControlType, 0);
  out.jumpForce = GameState::JumpForceCarpan;
  out.analogBunny = GameState::analog_bunny_mult;
}

}  // namespace game
