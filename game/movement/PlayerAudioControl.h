#pragma once
// The player's looping movement sound: on while running on the ground, faded out
// over 0.15 s on a jump, stopped in the air. The front-end's audio source follows
// `playing` and `volume`; headless nothing is heard.
#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/core/Instance.h"

namespace game {

class PlayerAudioControl : public engine::Component, public engine::Instance<PlayerAudioControl> {
 public:
  static constexpr float FadeTime = 0.15f;
  float startVolume = 0.6f;
  float volume = 0.6f;
  bool playing = false;
  bool soundEnabled = true;
  bool sourceActive = true;
  int restarts = 0;  // times the sound restarted from its beginning (landings)

  void Awake() override;
  void Start() override;
  void OnDestroy() override { ClearInstance(this); }
  void Update() override;

  void SesiAc() { volume = startVolume; }
  void SesiKis() { volume = 0; }
  void FadeOut(float = FadeTime) { fading_ = true; }
  void EnableSound() { soundEnabled = true; }
  void DisableSound() {
    soundEnabled = false;
    playing = false;
  }
  void OnGround();
  void OnJump() { FadeOut(FadeTime); }
  void OnAir() { playing = false; }

 private:
  bool fading_ = false;
  engine::Subscription ground_, jump_, air_;
};

}  // namespace game
