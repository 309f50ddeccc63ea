/*
 * Decodes and encodes WAV data, keeps the play state of each source, and mixes active sources into
 * a stereo stream queued to SDL. One shared State holds the device, the group settings and two
 * frame clocks, and Audio::Step drives Audio::Mix from a late-frame hook. With a device, Mix moves
 * the sources' positions itself; without one only the clocks move, and CatchUp later turns the
 * difference between a clock and a source's mark_ into clip position. Play state is therefore
 * brought up to date with CatchUp before it is read or changed, and audible mixing has to refresh
 * the marks afterwards.
 */
#include "engine/audio/Audio.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "engine/resources/Resources.h"

namespace engine::audio {

// ---------------------------------------------------------------- WAV

namespace {
uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
bool Fail(std::string* e, const char* why) {
  if (e) *e = why;
  return false;
}
}  // namespace

// Walks the chunks first and converts afterwards, so the format and data chunks may come in either
// order. out is written only once the checks have passed, so a failure leaves it as it was.
bool DecodeWav(const std::vector<uint8_t>& b, AudioClip& out, std::string* err) {
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0)
    return Fail(err, "not a WAV file");
  int format = 0, channels = 0, rate = 0, bits = 0;
  const uint8_t* data = nullptr;
  size_t dataSize = 0;
  size_t pos = 12;
  while (pos + 8 <= b.size()) {
    uint32_t size = U32(b.data() + pos + 4);
    const uint8_t* body = b.data() + pos + 8;
    size_t avail = b.size() - pos - 8;
    if (std::memcmp(b.data() + pos, "fmt ", 4) == 0) {
      if (size < 16 || avail < 16) return Fail(err, "short format chunk");
      format = U16(body);
      channels = U16(body + 2);
      rate = int(U32(body + 4));
      bits = U16(body + 14);
      // The extensible format stores the real sample format in the first two bytes of its
      // sub-format field, at offset 24, hence the need for 26 bytes.
      if (format == 0xFFFE && size >= 26 && avail >= 26) format = U16(body + 24);  // extensible
    } else if (std::memcmp(b.data() + pos, "data", 4) == 0) {
      data = body;
      dataSize = std::min<size_t>(size, avail);
    }
    // Chunks are padded to an even length that the size field leaves out: a size of 5 moves pos by
    // 8 + 5 + 1 = 14.
    pos += 8 + size_t(size) + (size & 1);
  }
  if (!data) return Fail(err, "no data chunk");
  if (channels < 1 || channels > 2) return Fail(err, "only mono and stereo are supported");
  if (rate < 8000 || rate > 192000) return Fail(err, "sample rate out of range");
  bool pcm = format == 1 && (bits == 8 || bits == 16);
  bool flt = format == 3 && bits == 32;
  if (!pcm && !flt) return Fail(err, "unsupported sample format");
  size_t bytesPer = size_t(bits / 8);
  size_t n = dataSize / bytesPer;
  // Drops a trailing partial frame: 7 stereo samples become 6, so frames() times channels matches
  // the sample count.
  n -= n % size_t(channels);
  out.samples.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* s = data + i * bytesPer;
    float v;
    if (bits == 8) v = (float(s[0]) - 128.0f) / 128.0f;
    else if (bits == 16) v = float(int16_t(U16(s))) / 32768.0f;
    else {
      std::memcpy(&v, s, 4);
      if (!std::isfinite(v)) v = 0;
    }
    out.samples[i] = std::clamp(v, -1.0f, 1.0f);
  }
  out.channels = channels;
  out.sampleRate = rate;
  return true;
}

std::vector<uint8_t> EncodeWav(const AudioClip& c) {
  std::vector<uint8_t> o;
  auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) o.push_back(uint8_t(v >> (8 * i))); };
  auto u16 = [&](uint16_t v) { o.push_back(uint8_t(v)); o.push_back(uint8_t(v >> 8)); };
  uint32_t dataBytes = uint32_t(c.samples.size() * 2);
  o.insert(o.end(), {'R', 'I', 'F', 'F'});
  // The RIFF size counts what follows this field: 4 bytes of WAVE, 24 of format chunk and 8 of
  // data header make 36, plus the samples.
  u32(36 + dataBytes);
  o.insert(o.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  u32(16);
  u16(1);
  u16(uint16_t(c.channels));
  u32(uint32_t(c.sampleRate));
  u32(uint32_t(c.sampleRate * c.channels * 2));
  u16(uint16_t(c.channels * 2));
  u16(16);
  o.insert(o.end(), {'d', 'a', 't', 'a'});
  u32(dataBytes);
  for (float s : c.samples) u16(uint16_t(int16_t(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767.0f))));
  return o;
}

// The cache holds weak pointers, so a clip is shared while someone keeps it and is decoded again
// after the last owner lets go. Failures aren't cached, so a later call tries again.
std::shared_ptr<AudioClip> AudioClip::Load(std::string_view name) {
  static std::map<std::string, std::weak_ptr<AudioClip>, std::less<>> cache;
  if (auto it = cache.find(name); it != cache.end())
    if (auto c = it->second.lock()) return c;
  auto file = Resources::Find(name, {".wav"});
  if (!file) return nullptr;
  auto bytes = Resources::LoadBytes(file->lexically_relative(Resources::ContentRoot()).generic_string());
  if (!bytes) return nullptr;
  auto clip = std::make_shared<AudioClip>();
  std::string err;
  if (!DecodeWav(*bytes, *clip, &err)) {
    Log::Warning("Audio: " + std::string(name) + ": " + err);
    return nullptr;
  }
  clip->name = std::string(name);
  cache[std::string(name)] = clip;
  return clip;
}

// ---------------------------------------------------------------- sources

void AudioSource::CatchUp() const {
  // Both marks move on every call, even when nothing plays or the source is paused; frames that
  // passed in that time are dropped rather than added later.
  uint64_t now[2] = {Audio::clock(AudioGroup::Effects), Audio::clock(AudioGroup::Music)};
  // Shutdown resets the clocks to 0, so a mark can be ahead of its clock; that counts as no frames
  // instead of wrapping round as unsigned.
  uint64_t n = now[int(group)] > mark_[int(group)] ? now[int(group)] - mark_[int(group)] : 0;
  mark_[0] = now[0];
  mark_[1] = now[1];
  if (n == 0 || paused_) return;
  int rate = Audio::sampleRate();
  if (playing_ && clip) {
    int total = clip->frames();
    // Clip frames per output frame: a 22050 Hz clip at pitch 1 on a 44100 Hz mixer gives 0.5, so
    // 1000 mixed frames move it 500.
    double step = std::max(0.0, double(pitch) * clip->sampleRate / rate);
    position_ += double(n) * step;
    if (total <= 0 || (position_ >= total && !loop)) {
      playing_ = false;
      position_ = 0;
    } else if (position_ >= total) {
      position_ = std::fmod(position_, double(total));
    }
  }
  for (auto& shot : oneShots_) shot.position += double(n) * double(pitch) * shot.clip->sampleRate / rate;
  std::erase_if(oneShots_, [](const Shot& sh) { return sh.position >= sh.clip->frames(); });
}

// CatchUp runs while the old state still holds, so frames counted before this call can't push the
// new playback forward. Without a clip the source is left not playing.
void AudioSource::Play() {
  CatchUp();
  playing_ = clip != nullptr;
  paused_ = false;
  position_ = 0;
  started_ = true;
}

void AudioSource::Stop() {
  CatchUp();
  playing_ = false;
  paused_ = false;
  position_ = 0;
  oneShots_.clear();
  fadeSeconds_ = 0;
}

void AudioSource::Pause() {
  CatchUp();
  // Set only while the clip plays, so a source with nothing but one-shots carries on. Once set, it
  // holds the one-shots back too.
  paused_ = playing_;
}
void AudioSource::UnPause() {
  CatchUp();
  paused_ = false;
}

float AudioSource::time() const {
  CatchUp();
  return clip && clip->sampleRate > 0 ? float(position_ / double(clip->sampleRate)) : 0.0f;
}

void AudioSource::SetTime(float s) {
  if (!clip) return;
  CatchUp();
  position_ = std::clamp(double(s) * clip->sampleRate, 0.0, double(std::max(0, clip->frames() - 1)));
}

void AudioSource::PlayOneShot(std::shared_ptr<AudioClip> c, float scale) {
  CatchUp();
  if (c && c->frames() > 0) oneShots_.push_back({std::move(c), scale, 0});
}

void AudioSource::FadeTo(float target, float seconds, bool stopAtZero) {
  fadeFrom_ = volume;
  fadeTo_ = std::clamp(target, 0.0f, 1.0f);
  fadeElapsed_ = 0;
  fadeStop_ = stopAtZero;
  // A value above 0 is what marks a fade as running, so a request for 0 seconds becomes 0.0001 and
  // still reaches its target in Update.
  fadeSeconds_ = std::max(seconds, 1e-4f);
}

void AudioSource::Awake() {
  if (!Audio::initialized()) Audio::Init(SDL_WasInit(SDL_INIT_VIDEO) != 0);
}

void AudioSource::Start() {
  // started_ is set by Play, so a source that code already played before Start isn't restarted
  // from the beginning.
  if (playOnAwake && !started_) Play();
}

void AudioSource::Update() {
  if (fadeSeconds_ <= 0) return;
  fadeElapsed_ += Time::unscaledDeltaTime;
  float t = std::clamp(fadeElapsed_ / fadeSeconds_, 0.0f, 1.0f);
  volume = fadeFrom_ + (fadeTo_ - fadeFrom_) * t;
  if (t >= 1) {
    fadeSeconds_ = 0;
    if (fadeStop_ && volume <= 0) Stop();
  }
}

void AudioSource::OnDisable() {
  CatchUp();
  playing_ = false;
  oneShots_.clear();
}

AudioListener* AudioListener::main() { return Registered<AudioListener>::FirstActive(); }

// ---------------------------------------------------------------- mixer

class Mixer {
 public:
  // Linear interpolation: pos 2.25 gives 0.75 of frame 2 plus 0.25 of frame 3. The last frame
  // blends with itself, and a mono clip serves both sides because ch is capped.
  static float Sample(const AudioClip& c, double pos, int ch) {
    int frames = c.frames();
    int i = int(pos);
    if (i < 0 || i >= frames) return 0;
    float f = float(pos - i);
    int j = std::min(i + 1, frames - 1);
    int cc = std::min(ch, c.channels - 1);
    return c.samples[size_t(i * c.channels + cc)] * (1 - f) + c.samples[size_t(j * c.channels + cc)] * f;
  }
  // Returns false when a non-looping sound ran out.
  static bool Render(const AudioClip& c, double& pos, double step, bool loop, float gl, float gr, float* out, int frames) {
    int total = c.frames();
    if (total <= 0) return false;
    for (int k = 0; k < frames; ++k) {
      if (pos >= total) {
        if (!loop) return false;
        pos = std::fmod(pos, double(total));
      }
      if (out) {
        out[2 * k] += Sample(c, pos, 0) * gl;
        out[2 * k + 1] += Sample(c, pos, 1) * gr;
      }
      pos += step;
    }
    if (!loop && pos >= total) return false;
    return true;
  }
  static void MixSource(AudioSource& s, float* out, int frames, int rate, const Vec3& lp, const Vec3& lr, float master,
                        const float* groups) {
    // Muting zeroes the gain but the sound is still rendered, so its position moves on and
    // unmuting picks up where it would have been.
    float g = s.mute ? 0.0f : s.volume * master * groups[int(s.group)];
    float pan = 0, att = 1;
    if (s.spatialBlend > 0) {
      Vec3 d = s.transform()->position() - lp;
      float dist = glm::length(d);
      // Inverse distance: minDistance 1 at distance 4 gives 0.25, and a spatialBlend of 0.5
      // softens that to att = 0.625.
      float a = dist <= s.minDistance ? 1.0f : s.minDistance / dist;
      if (dist >= s.maxDistance) a = 0;
      att = 1 + (a - 1) * s.spatialBlend;
      if (dist > 1e-3f) pan = glm::dot(d / dist, lr) * s.spatialBlend;
    }
    // Panning only lowers the far side: pan 0.5 gives left 0.5 and right 1, and a centred sound
    // keeps full gain on both.
    float gl = g * att * std::min(1.0f, 1 - pan), gr = g * att * std::min(1.0f, 1 + pan);
    if (s.playing_ && !s.paused_ && s.clip) {
      double step = double(s.pitch) * s.clip->sampleRate / rate;
      if (step <= 0) step = 0;
      if (!Render(*s.clip, s.position_, step, s.loop, gl, gr, out, frames)) {
        s.playing_ = false;
        s.position_ = 0;
      }
    }
    if (s.paused_) return;
    for (auto& shot : s.oneShots_) {
      double step = double(s.pitch) * shot.clip->sampleRate / rate;
      if (!Render(*shot.clip, shot.position, step, false, gl * shot.volume, gr * shot.volume, out, frames))
        shot.position = -1;
    }
    std::erase_if(s.oneShots_, [](const AudioSource::Shot& sh) { return sh.position < 0; });
  }
};

namespace {
struct State {
  bool inited = false;
  int hookId = -1;
  SDL_AudioDeviceID dev = 0;
  int rate = 44100;
  std::array<float, 2> groupVolume{1, 1};
  std::array<bool, 2> groupMuted{false, false};
  std::vector<float> buf;
  std::vector<int16_t> pcm;
  uint64_t clock[2] = {0, 0};  // frames mixed: effects (stands still while paused), music
};
State& S() {
  static State s;
  return s;
}
}  // namespace

namespace {
// Whether a sound server or card is there to open. Without one, asking SDL anyway
// only makes the sound library print a screen of errors before failing.
bool SoundOutputLikely() {
  if (std::getenv("SDL_AUDIODRIVER")) return true;  // the user chose: let SDL try
  std::error_code ec;
  if (std::filesystem::exists("/dev/snd", ec)) return true;
  if (const char* rt = std::getenv("XDG_RUNTIME_DIR")) {
    std::filesystem::path dir(rt);
    if (std::filesystem::exists(dir / "pulse" / "native", ec) || std::filesystem::exists(dir / "pipewire-0", ec))
      return true;
  }
  return std::getenv("PULSE_SERVER") != nullptr;
}
}  // namespace

void Audio::Init(bool device) {
  auto& s = S();
  if (s.inited) return;
  // Set before the device is tried, so silent mode also counts as initialised. The first call
  // decides: a later Init(true) returns early until Shutdown has run.
  s.inited = true;
  if (device && !SoundOutputLikely()) {
    Log::Warning("Audio: no sound card or sound server found; playing silently");
    device = false;
  }
  if (device) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
      SDL_AudioSpec want{}, have{};
      want.freq = 44100;
      want.format = AUDIO_S16SYS;
      want.channels = 2;
      want.samples = 1024;
      // want has no callback, which puts SDL in queue mode for Step to feed. A device opens
      // paused, hence the SDL_PauseAudioDevice call with 0.
      s.dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
      if (s.dev) {
        s.rate = have.freq;
        SDL_PauseAudioDevice(s.dev, 0);
      }
    }
    if (!s.dev) Log::Warning(std::string("Audio: no sound device (") + SDL_GetError() + "); playing silently");
  }
  s.hookId = Runtime::Get().AddLateFrameHook([] { Audio::Step(Time::unscaledDeltaTime); });
}

void Audio::Shutdown() {
  auto& s = S();
  if (!s.inited) return;
  Runtime::Get().RemoveHook(s.hookId);
  if (s.dev) {
    SDL_CloseAudioDevice(s.dev);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  // Resets group volumes, mutes and both clocks as well, so settings must be applied again after
  // the next Init.
  s = State{};
}

bool Audio::initialized() { return S().inited; }
bool Audio::deviceOpen() { return S().dev != 0; }
int Audio::sampleRate() { return S().rate; }
void Audio::SetGroupVolume(AudioGroup g, float v) { S().groupVolume[size_t(g)] = std::clamp(v, 0.0f, 1.0f); }
float Audio::GroupVolume(AudioGroup g) { return S().groupVolume[size_t(g)]; }
void Audio::SetGroupMuted(AudioGroup g, bool m) { S().groupMuted[size_t(g)] = m; }
bool Audio::GroupMuted(AudioGroup g) { return S().groupMuted[size_t(g)]; }

uint64_t Audio::clock(AudioGroup g) { return S().clock[int(g)]; }

void Audio::Mix(float* out, int frames) {
  auto& s = S();
  if (frames <= 0) return;
  auto advance = [&] {
    if (!AudioListener::pause) s.clock[int(AudioGroup::Effects)] += uint64_t(frames);
    s.clock[int(AudioGroup::Music)] += uint64_t(frames);
  };
  if (!out) {  // silent: sources catch up when they are next read
    advance();
    return;
  }
  std::fill(out, out + 2 * frames, 0.0f);
  Vec3 lp(0), lr(1, 0, 0);
  if (AudioListener* l = AudioListener::main()) {
    lp = l->transform()->position();
    lr = l->transform()->right();
  } else if (AudioListener::fallback && !AudioListener::fallback(lp, lr)) {
    lp = Vec3(0);
    lr = Vec3(1, 0, 0);
  }
  float groups[2];
  for (int i = 0; i < 2; ++i) groups[i] = s.groupMuted[size_t(i)] ? 0.0f : s.groupVolume[size_t(i)];
  float master = AudioListener::pause ? 0.0f : AudioListener::volume;
  AudioSource::ForEachActive([&](AudioSource* src) {
    src->CatchUp();
    if (AudioListener::pause && src->group != AudioGroup::Music) return;
    Mixer::MixSource(*src, out, frames, s.rate, lp, lr, master, groups);
  });
  advance();
  // What was just mixed is already in the sources' positions.
  AudioSource::ForEachActive([&](AudioSource* src) {
    // Without moving the marks past this block, the next CatchUp would add the same frames again
    // and sounds would run ahead of what was heard.
    src->mark_[0] = s.clock[0];
    src->mark_[1] = s.clock[1];
  });
}

void Audio::Step(float dt) {
  auto& s = S();
  int frames = int(std::lround(double(std::max(0.0f, dt)) * s.rate));
  if (s.dev) {
    // Keep about 80 ms queued ahead of the device.
    int queued = int(SDL_GetQueuedAudioSize(s.dev) / 4);
    int want = s.rate * 8 / 100;
    frames = std::clamp(want - queued, 0, s.rate / 4);
  }
  if (frames <= 0) return;
  if (!s.dev) {
    Mix(nullptr, frames);
    return;
  }
  s.buf.resize(size_t(frames) * 2);
  Mix(s.buf.data(), frames);
  s.pcm.resize(s.buf.size());
  // Summed sources can exceed 1; tanh brings them back into range, so 2.0 becomes about 31588
  // rather than overflowing int16_t.
  for (size_t i = 0; i < s.buf.size(); ++i)
    s.pcm[i] = int16_t(std::lround(std::tanh(s.buf[i]) * 32767.0f));  // soft clip
  SDL_QueueAudio(s.dev, s.pcm.data(), Uint32(s.pcm.size() * sizeof(int16_t)));
}

}  // namespace engine::audio
