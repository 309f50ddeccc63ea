/*
 * Builds the record of a run from two sources: a pump hook appends one entry per unpaused frame to
 * the input stream, and Update adds the jump button to that entry and, at a capped rate, a sample
 * of the body to the demo. StartNewRecording puts in a fresh record and arms the stream, the next
 * unpaused pump captures the start state, and EndRecording refreshes the header, encodes the
 * stream into the record and hands it out. The two parts can stop separately: when the stream
 * drops out, the samples go on.
 */
#include "game/demos/DemoRecorder.h"

#include <cmath>

#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "engine/input/Input.h"
#include "engine/platform/Application.h"
#include "game/core/ExtensionMath.h"
#include "game/core/GameState.h"
#include "game/demos/DemoJson.h"
#include "game/demos/InputStream.h"
#include "game/level/Elements.h"
#include "game/level/MapSceneList.h"
#include "game/movement/InputManager.h"
#include "game/level/Ranks.h"
#include "game/movement/RigidbodyFirstPersonController.h"
#include "game/online/Network.h"
#include "game/profile/CachedPrefs.h"
#include "game/profile/Prefs.h"

namespace game {

using engine::Log;

namespace {
// std::fmod keeps the sign of its first argument, so -10 stays -10 and is lifted to 350, while 725
// gives 5.
float Degrees360(float a) {
  a = std::fmod(a, 360.0f);
  return a < 0 ? a + 360.0f : a;
}
}  // namespace

DemoFrame DemoRecorder::Sample(float t, const engine::Transform& body, const engine::Transform* cam, int spd) {
  DemoFrame f;
  f.t = t;
  const engine::Vec3 p = body.position();
  f.x = ExtensionMath::ToIntPow5(p.x);
  f.y = ExtensionMath::ToIntPow5(p.y);
  f.z = ExtensionMath::ToIntPow5(p.z);
  f.rx = cam ? ExtensionMath::ToIntPow5(Degrees360(cam->eulerAngles().x)) : 0;
  f.ry = ExtensionMath::ToIntPow5(Degrees360(body.eulerAngles().y));
  f.s = spd;
  return f;
}

void DemoRecorder::Awake() { SetInstance(this); }

void DemoRecorder::Start() {
  fpsTimeLimit = 1.0f / fpsCap;
  // Fills the header of the initial record; StartNewRecording carries it over into the next one.
  ReloadPlayerData();
  engine::Ref<DemoRecorder> self = this;
  pumpHook_ = engine::Runtime::Get().AddPumpHook([self] {
    if (auto* r = self.get()) r->FrameBegins();
  });
}

void DemoRecorder::OnDestroy() {
  meta2Sub_.Reset();
  trapSub_.Reset();
  // The hook number stays -1 until Start has run, so a component destroyed before that removes
  // nothing.
  if (pumpHook_ >= 0) engine::Runtime::Get().RemoveHook(pumpHook_);
  ClearInstance(this);
}

void DemoRecorder::FrameBegins() {
  if (inputsState_ == Inputs::Off) return;
  // The pause holds the run (timer, body, controller): its frames are no part of it,
  // so the stream played again gives the same run.
  if (GameState::Paused) return;
  if (inputsState_ == Inputs::Armed) {
    // The first frame after the run's start: everything it starts from.
    if (!CaptureRunStart(inputs_.start)) {
      // A run whose start state can't be captured is still sampled, but its record gets no input
      // stream.
      inputsState_ = Inputs::Off;
      return;
    }
    inputsState_ = Inputs::On;
    // Starting from 1 makes a run that begins at another time scale store that scale as an event
    // at frame 0. The sensitivity starts from the value held in the stream, so only a change from
    // it makes an event.
    lastScale_ = 1;
    lastSens_ = inputs_.sens;
  }
  if (inputs_.frames.size() >= kMaxInputFrames) {
    // Longer than any reader takes: the record keeps no stream.
    inputsState_ = Inputs::Off;
    inputs_ = DemoInputs{};
    return;
  }
  // The index of the entry pushed at the end of this call: with 120 entries stored, a change seen
  // now is filed under 120, the first frame it holds for.
  const auto at = int32_t(inputs_.frames.size());
  if (engine::Time::timeScale != lastScale_) {
    lastScale_ = engine::Time::timeScale;
    inputs_.scale.push_back({at, lastScale_});
  }
  if (const float sens = Prefs::Sensivity(); sens != lastSens_ && inputs_.sensAt.size() < kMaxInputEvents) {
    lastSens_ = sens;
    inputs_.sensAt.push_back({at, sens});
  }
  inputs_.frames.push_back({engine::Time::unscaledDeltaTime, CurrentInputSample()});
}

void DemoRecorder::EndInputs() {
  // Only a running stream with at least one frame is encoded. After a first call the state is Off,
  // so a second one leaves the inputs already stored in the record alone.
  if (inputsState_ == Inputs::On && !inputs_.frames.empty() && demoData) demoData->inputs = EncodeDemoInputs(inputs_);
  inputsState_ = Inputs::Off;
  inputs_ = DemoInputs{};
  trapSub_.Reset();
}

void DemoRecorder::SwitchOn(bool on) {
  on_ = on;
  // A restart comes here while recording is still on, so the subscription is made only when none
  // is active.
  if (on && !meta2Sub_.active())
    meta2Sub_ = Network::OnMeta2Set.Subscribe([this](std::string m) { On_Meta2Set(m); });
  else if (!on)
    meta2Sub_.Reset();
}

void DemoRecorder::StartNewRecording() {
  if (GameState::raceMode) {
    SwitchOn(false);
    return;
  }
  Log::Info("DemoRecorder StartNewRecording");
  const int controlType = CachedPrefs::GetInt(PInt::ControlType, 0);
  const std::string controlTypeStr = CachedPrefs::GetString(PString::ControlTypeStr, "");
  Log::Infof("controlType: {}", controlType);
  Log::Info("controlTypeStr: " + controlTypeStr);
  if (!meta2Enabled) return;
  demoTime = 0;
  fpsTimeLimit = 1.0f / fpsCap;
  // A new record: one handed out earlier (an upload waiting) is left as it was.
  auto fresh = std::make_shared<DemoData>();
  // The header is read from the profile only in Start and EndRecording, so the new record takes
  // over the last known one until the run ends.
  if (demoData) {
    fresh->nick = demoData->nick;
    fresh->mapname = demoData->mapname;
    fresh->flagId = demoData->flagId;
    fresh->avatarId = demoData->avatarId;
    fresh->knifeId = demoData->knifeId;
    fresh->capeId = demoData->capeId;
    fresh->gloveId = demoData->gloveId;
    fresh->effectId = demoData->effectId;
    fresh->rankStr = demoData->rankStr;
    fresh->rankIdx = demoData->rankIdx;
  }
  demoData = std::move(fresh);
  // Room for two minutes at 60 samples a second (7200 / 60 = 120 s), so that shorter runs don't
  // reallocate while playing.
  demoData->frames.reserve(7200);
  demoData->screenWidth = float(engine::Screen::width);
  demoData->screenHeight = float(engine::Screen::height);
  demoData->controlType = controlType;
  demoData->controlTypeStr = controlTypeStr;
  demoData->appVer = engine::Application::Version();
  inputs_ = DemoInputs{};
  CaptureRunSettings(inputs_);
  inputs_.frames.reserve(7200);
  inputsState_ = Inputs::Armed;
  trapSub_ = TrapManager::RoomTrap.Subscribe([this](int idx) {
    // A trap belongs to the frame pushed last: with 5 entries stored it gets index 4. The check
    // for an empty list keeps the index from becoming -1.
    if (inputsState_ == Inputs::On && !inputs_.frames.empty() && inputs_.traps.size() < kMaxInputEvents)
      inputs_.traps.push_back({int32_t(inputs_.frames.size() - 1), float(idx)});
  });
  SwitchOn(true);
}

void DemoRecorder::Update() {
  // The jump button the controller read this frame (the devices are in by now).
  if (inputsState_ == Inputs::On && !inputs_.frames.empty() && !GameState::Paused && InputManager::JumpButton())
    inputs_.frames.back().in.keys |= InputSample::kJumpButton;
  if (!on_) return;
  if (!meta2Enabled || GameState::raceMode) return;
  if (GameState::Paused) return;  // the pause holds the run; the demo skips it
  const float dt = engine::Time::deltaTime;
  fpsTimeTotal += dt;
  demoTime += dt;
  if (auto* c = fpsChar.get()) speed = ToInt(c->speed);
  // At 144 frames a second two steps make 0.0139 s, below the limit of 0.0167 s, and three make
  // 0.0208 s, so each third frame is sampled. Samples needn't be evenly spaced, since each carries
  // its own demoTime.
  if (fpsTimeTotal < fpsTimeLimit) return;
  if (totalFrameLimit < float(demoData->frames.size())) return;
  fpsTimeTotal = 0;
  auto* body = player.get();
  if (!body) return;
  gp = Sample(demoTime, *body, playerCam.get(), speed);
  demoData->frames.push_back(gp);
  demoData->len = int32_t(demoData->frames.size());
}

void DemoRecorder::ReloadPlayerData() {
  DemoData& d = *demoData;
  d.mapname = MapIsimHelpers::ServerMapIsimGetir();
  d.nick = Prefs::ServerNick();
  d.flagId = Prefs::SelectedFlag();
  d.avatarId = Prefs::SelectedAvatar();
  d.knifeId = Prefs::aktifbicak();
  d.capeId = CachedPrefs::GetInt(PInt::aktifCape, 0);
  d.gloveId = CachedPrefs::GetInt(PInt::aktifeldiven, 0);
  d.effectId = CachedPrefs::GetInt(PInt::aktifPlayerEffect, 0);
  d.rankStr = GameManagerHelpers::RankBelirle();
  // Looked up from the rank string stored just above, so the two lines must keep their order.
  d.rankIdx = GameManagerHelpers::RankIndexBul(d.rankStr);
}

std::shared_ptr<DemoData> DemoRecorder::EndRecording() {
  if (GameState::raceMode) return nullptr;
  ReloadPlayerData();
  Log::Info("DemoRecorder EndRecording");
  EndInputs();
  SwitchOn(false);
  return demoData;
}

void DemoRecorder::On_Meta2Set(const std::string& meta2) {
  Log::Info("On_Meta2Set: " + meta2);
  if (meta2 == "v") {
    meta2Enabled = true;
  } else {
    meta2Enabled = false;
    // Set directly instead of through EndInputs, so the stream is not encoded into the record; the
    // samples taken so far stay in demoData.
    inputsState_ = Inputs::Off;
    SwitchOn(false);
  }
}

void DemoRecorder::GetDemoJson() const { Log::Info(DemoJson(*demoData)); }

}  // namespace game
