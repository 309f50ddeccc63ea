/*
 * Drives the AudioSource beside it from PlayerAudioControl's fields, once per frame.
 */
#include "game/scenes/MovementSound.h"

#include "engine/audio/Audio.h"
#include "engine/core/GameObject.h"
#include "game/movement/PlayerAudioControl.h"

namespace game {

void MovementSound::Start() {
  auto* src = GetComponent<engine::audio::AudioSource>();
  if (src && !src->clip) src->clip = engine::audio::AudioClip::Load("sounds/movement_loop");
  // Landings counted before Start are taken as already handled.
  if (auto* a = GetComponent<PlayerAudioControl>()) restarts_ = a->restarts;
}

void MovementSound::LateUpdate() {
  auto* a = GetComponent<PlayerAudioControl>();
  auto* src = GetComponent<engine::audio::AudioSource>();
  if (!a || !src || !src->clip) return;
  src->volume = a->volume;
  bool want = a->playing && a->soundEnabled;
  if (a->restarts != restarts_) {
    // Noted even while silent, so a landing missed then causes no restart later.
    restarts_ = a->restarts;
    if (want) {
      // Stopping first makes Play begin from the start of the clip.
      src->Stop();
      src->Play();
    }
  }
  if (want && !src->isPlaying()) src->Play();
  if (!want && src->isPlaying()) src->Stop();
}

}  // namespace game
