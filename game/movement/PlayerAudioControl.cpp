/*
 * Keeps the running sound's playing flag and volume in step with the controller's ground, jump and
 * air events; a jump starts a fade that Update carries out, and a landing cancels it.
 */
#include "game/movement/PlayerAudioControl.h"

#include "engine/core/GameObject.h"
#include "engine/core/Time.h"
#include "game/movement/RigidbodyFirstPersonController.h"

namespace game {

void PlayerAudioControl::Awake() {
  SetInstance(this);
  volume = startVolume;
}

void PlayerAudioControl::Start() {
  if (auto* c = GetComponent<RigidbodyFirstPersonController>()) {
    ground_ = c->GroundEvent.Subscribe([this](RigidbodyFirstPersonController*) { OnGround(); });
    jump_ = c->JumpEvent.Subscribe([this](RigidbodyFirstPersonController*) { OnJump(); });
    air_ = c->AirEvent.Subscribe([this](RigidbodyFirstPersonController*) { OnAir(); });
  }
  playing = false;
}

void PlayerAudioControl::OnGround() {
  fading_ = false;
  volume = startVolume;
  if (sourceActive && soundEnabled) {
    playing = true;
    ++restarts;
  }
}

void PlayerAudioControl::Update() {
  if (!fading_) return;
  // Linear from startVolume: at 0.6 a frame of 0.02 s takes off 0.08.
  volume -= startVolume * engine::Time::deltaTime / FadeTime;
  if (volume <= 0) {
    playing = false;
    volume = startVolume;
    fading_ = false;
  }
}

}  // namespace game
