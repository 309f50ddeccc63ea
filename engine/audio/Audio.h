#pragma once
// Sound: clips (decoded WAV, float samples), sources on GameObjects, one listener
// that follows the camera, and two groups (music, effects) the settings switch.
// The mixer runs on the main thread once per frame (a late-frame hook) and feeds
// SDL's audio queue; headless, or without a device, it is silent and does no work
// per frame: it only counts the frames it would have mixed, and each source catches
// up with that count when it is read or changed, so play state and time stay testable.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/core/Registry.h"

namespace engine::audio {

struct AudioClip {
  std::string name;
  int sampleRate = 44100;
  int channels = 1;            // 1 or 2, interleaved
  std::vector<float> samples;  // -1..1
  int frames() const { return channels > 0 ? int(samples.size()) / channels : 0; }
  float length() const { return sampleRate > 0 ? float(frames()) / float(sampleRate) : 0.0f; }

  // "sounds/jump" from the content folder (.wav); cached; nullptr (logged) when absent or bad.
  static std::shared_ptr<AudioClip> Load(std::string_view name);
};

// 8/16-bit PCM or 32-bit float WAV, mono or stereo; false with a reason when not.
bool DecodeWav(const std::vector<uint8_t>& bytes, AudioClip& out, std::string* error = nullptr);
// 16-bit PCM WAV of a clip.
std::vector<uint8_t> EncodeWav(const AudioClip& clip);

enum class AudioGroup { Effects = 0, Music = 1 };

class AudioSource : public Component, public Registered<AudioSource> {
 public:
  std::shared_ptr<AudioClip> clip;
  float volume = 1;
  float pitch = 1;
  bool loop = false;
  bool playOnAwake = false;
  bool mute = false;
  AudioGroup group = AudioGroup::Effects;
  float spatialBlend = 0;  // 0: 2D, 1: fully positioned
  float minDistance = 1, maxDistance = 200;

  void Play();
  void Stop();
  void Pause();
  void UnPause();
  bool isPlaying() const {
    CatchUp();
    return playing_ && !paused_;
  }
  float time() const;          // seconds into the clip
  void SetTime(float seconds);  // clamped to the clip
  void PlayOneShot(std::shared_ptr<AudioClip> c, float volumeScale = 1);
  int oneShotsPlaying() const {
    CatchUp();
    return int(oneShots_.size());
  }

  // Moves the volume to `target` over `seconds` (real time); stops when fading to 0
  // and `stopAtZero`.
  void FadeTo(float target, float seconds, bool stopAtZero = false);
  bool fading() const { return fadeSeconds_ > 0; }

  void Awake() override;  // starts the mixer on first use (with a device when a window is open)
  void Start() override;
  void Update() override;
  void OnDisable() override;

 private:
  friend class Mixer;
  friend class Audio;
  // Advances the clip and the one-shots by the frames the mixer counted since the
  // last catch-up (what the silent mixer would have played).
  void CatchUp() const;
  bool started_ = false;
  mutable bool playing_ = false;
  bool paused_ = false;
  mutable double position_ = 0;  // frames into the clip
  struct Shot { std::shared_ptr<AudioClip> clip; float volume; double position; };
  mutable std::vector<Shot> oneShots_;
  mutable uint64_t mark_[2] = {0, 0};  // the mixer's clocks at the last catch-up
  float fadeFrom_ = 0, fadeTo_ = 0, fadeSeconds_ = 0, fadeElapsed_ = 0;
  bool fadeStop_ = false;
};

class AudioListener : public Component, public Registered<AudioListener> {
 public:
  static AudioListener* main();  // first enabled listener
  // Where the ears are when no listener exists: the front end points this at the
  // main camera, so the listener follows the active camera by default.
  static inline std::function<bool(Vec3& position, Vec3& right)> fallback;
  static inline float volume = 1;
  static inline bool pause = false;
};

class Audio {
 public:
  // Registers the mixer; `device` opens SDL audio (falls back to silent when it fails).
  static void Init(bool device);
  static void Shutdown();
  static bool initialized();
  static bool deviceOpen();
  static int sampleRate();

  static void SetGroupVolume(AudioGroup g, float v);
  static float GroupVolume(AudioGroup g);
  static void SetGroupMuted(AudioGroup g, bool muted);
  static bool GroupMuted(AudioGroup g);

  // Mixes `frames` stereo frames of every playing source into out (2 × frames floats)
  // and advances them; the frame hook calls this, tests may call it directly. With
  // out == nullptr nothing is mixed: the clocks move and sources catch up when read.
  static void Mix(float* out, int frames);
  // Advances one frame of `dt` seconds (silent when there is no device).
  static void Step(float dt);
  // Frames mixed so far for a group: music always advances, effects stand still
  // while the listener is paused.
  static uint64_t clock(AudioGroup g);
};

}  // namespace engine::audio
