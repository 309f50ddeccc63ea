/*
 * Exercises the WAV encoder and decoder, then playback through a mixer started in silent mode.
 * Sources play constant-value tones, so a mixed sample is simply that value times the gains in
 * force. Runtime frames move time for playback positions, fades and clip ends, while direct calls
 * to Audio::Mix expose the output samples. The runtime, the mixer and the AudioListener statics
 * are shared state: the fixture renews the first two around each test, and a test that sets a
 * listener static puts it back itself.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/audio/Audio.h"
#include "engine/core/GameObject.h"
#include "engine/core/Runtime.h"
#include "engine/core/Transform.h"

using namespace engine;
using namespace engine::audio;

namespace {

// The sample count is seconds times rate, truncated: 0.05 s at 44100 gives 2205 samples. A rate of
// 44100 equals the mixer's, so the level tests need no rate conversion.
std::shared_ptr<AudioClip> Tone(float seconds, float value = 0.5f, int rate = 1000) {
  auto c = std::make_shared<AudioClip>();
  c->sampleRate = rate;
  c->samples.assign(size_t(seconds * float(rate)), value);
  return c;
}

struct AudioTest : ::testing::Test {
  void SetUp() override {
    Runtime::Get().Reset();
    Audio::Init(false);  // silent mixer at 44100
  }
  // The world is emptied first, so sources go away while the mixer still exists.
  void TearDown() override {
    Runtime::Get().Reset();
    Audio::Shutdown();
  }
  // The world owns the source, so the pointer is good only until the next Reset. A null clip is
  // accepted, for sources that play one-shots or nothing.
  AudioSource* Source(std::shared_ptr<AudioClip> clip) {
    auto* s = GameObject::Create("src")->AddComponent<AudioSource>();
    s->clip = std::move(clip);
    return s;
  }
  // Output is interleaved stereo: n frames fill 2n floats, left at even indices and right at odd
  // ones.
  static std::vector<float> MixFrames(int n) {
    std::vector<float> out(size_t(n) * 2);
    Audio::Mix(out.data(), n);
    return out;
  }
};

}  // namespace

TEST(Wav, RoundTripAndRejectsBadFiles) {
  AudioClip c;
  c.sampleRate = 22050;
  c.channels = 2;
  // 100 interleaved samples over two channels make the 50 frames checked below. The 0.8 factor
  // keeps the wave inside -1 to 1, so nothing clips.
  for (int i = 0; i < 100; ++i) c.samples.push_back(std::sin(float(i) * 0.1f) * 0.8f);
  auto bytes = EncodeWav(c);
  AudioClip back;
  ASSERT_TRUE(DecodeWav(bytes, back));
  EXPECT_EQ(back.sampleRate, 22050);
  EXPECT_EQ(back.channels, 2);
  ASSERT_EQ(back.samples.size(), c.samples.size());
  // Encoding rounds the samples. The tolerance of 0.0000625 is about two steps of a 16-bit sample,
  // each 1/32768.
  for (size_t i = 0; i < c.samples.size(); ++i) EXPECT_NEAR(back.samples[i], c.samples[i], 1.0f / 16000);
  EXPECT_EQ(back.frames(), 50);

  std::string err;
  // The 12-byte file header is valid but no chunk follows, so decoding must fail at the missing
  // data and not at the signature.
  std::vector<uint8_t> junk = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
  EXPECT_FALSE(DecodeWav(junk, back, &err));
  EXPECT_EQ(err, "no data chunk");
  auto truncated = bytes;
  truncated.resize(30);  // inside the format chunk
  EXPECT_FALSE(DecodeWav(truncated, back, &err));
  auto six = bytes;
  // Byte 22 is the low byte of the little-endian channel count in a WAV header.
  six[22] = 6;  // six channels
  EXPECT_FALSE(DecodeWav(six, back, &err));
  EXPECT_FALSE(DecodeWav({}, back, &err));
}

TEST_F(AudioTest, SilentMixerTracksTimeLoopAndEnd) {
  auto* once = Source(Tone(1.0f));
  auto* looped = Source(Tone(1.0f));
  looped->loop = true;
  auto* fast = Source(Tone(1.0f));
  fast->pitch = 2;
  once->Play();
  looped->Play();
  fast->Play();
  for (int i = 0; i < 15; ++i) Runtime::Get().Frame(1.0f / 60);  // 0.25 s
  EXPECT_NEAR(fast->time(), 0.5f, 0.01f);                          // twice as fast
  for (int i = 0; i < 15; ++i) Runtime::Get().Frame(1.0f / 60);  // 0.5 s
  EXPECT_NEAR(once->time(), 0.5f, 0.01f);
  // After 66 frames the looped clip has wrapped once and stands near 0.1 s, while the one-second
  // clip has ended and reads time 0.
  for (int i = 0; i < 36; ++i) Runtime::Get().Frame(1.0f / 60);  // 1.1 s
  EXPECT_FALSE(once->isPlaying());
  EXPECT_EQ(once->time(), 0);
  EXPECT_TRUE(looped->isPlaying());
  EXPECT_NEAR(looped->time(), 0.1f, 0.02f);
  EXPECT_FALSE(fast->isPlaying());

  looped->Pause();
  float t = looped->time();
  Runtime::Get().Frame(0.1f);
  EXPECT_EQ(looped->time(), t);
  looped->UnPause();
  // The limit is below the clip length, not at it, so the position stays on a playable sample.
  looped->SetTime(5);  // clamped into the clip
  EXPECT_LT(looped->time(), 1.0f);
  looped->Stop();
  EXPECT_FALSE(looped->isPlaying());
  auto* empty = Source(nullptr);
  empty->Play();  // no clip: nothing to play, no crash
  EXPECT_FALSE(empty->isPlaying());
}

TEST_F(AudioTest, GroupsVolumeFadeAndOneShots) {
  auto* music = Source(Tone(10, 0.5f, 44100));
  music->group = AudioGroup::Music;
  music->loop = true;
  music->Play();
  auto out = MixFrames(4);
  EXPECT_NEAR(out[0], 0.5f, 1e-4f);
  Audio::SetGroupMuted(AudioGroup::Music, true);
  EXPECT_EQ(MixFrames(4)[0], 0.0f);
  Audio::SetGroupMuted(AudioGroup::Music, false);
  Audio::SetGroupVolume(AudioGroup::Music, 0.5f);
  // 0.5 from the clip times 0.5 from the group gives 0.25. Index 1 is the right channel, which
  // carries the same level because the source is not positioned.
  EXPECT_NEAR(MixFrames(4)[1], 0.25f, 1e-4f);
  Audio::SetGroupVolume(AudioGroup::Effects, 0);  // effects off leaves music alone
  EXPECT_NEAR(MixFrames(4)[1], 0.25f, 1e-4f);
  Audio::SetGroupVolume(AudioGroup::Music, 1);
  Audio::SetGroupVolume(AudioGroup::Effects, 1);

  // The fade moves the volume field itself: 6 frames are 0.1 s, half of the 0.2 s, so 0.5 is left.
  // After 14 frames, 0.23 s, the fade is over and the source has stopped.
  music->FadeTo(0, 0.2f, /*stopAtZero=*/true);
  for (int i = 0; i < 6; ++i) Runtime::Get().Frame(1.0f / 60);
  EXPECT_NEAR(music->volume, 0.5f, 0.05f);
  EXPECT_TRUE(music->isPlaying());
  for (int i = 0; i < 8; ++i) Runtime::Get().Frame(1.0f / 60);
  EXPECT_FALSE(music->isPlaying());
  EXPECT_FALSE(music->fading());

  // One-shots bring their own clips, so the source needs none. Music has stopped by now and adds
  // nothing to the mix.
  auto* fx = Source(nullptr);
  fx->PlayOneShot(Tone(0.05f, 0.4f, 44100), 0.5f);
  fx->PlayOneShot(Tone(0.05f, 0.4f, 44100), 0.5f);
  EXPECT_EQ(fx->oneShotsPlaying(), 2);
  EXPECT_NEAR(MixFrames(1)[0], 0.4f, 1e-4f);  // two shots, each at half
  for (int i = 0; i < 6; ++i) Runtime::Get().Frame(1.0f / 60);
  EXPECT_EQ(fx->oneShotsPlaying(), 0);
}

TEST_F(AudioTest, PositionedSourcesPanAndFadeWithDistance) {
  GameObject* lis = GameObject::Create("listener");
  lis->AddComponent<AudioListener>();
  auto* s = Source(Tone(10, 0.5f, 44100));
  s->spatialBlend = 1;
  s->loop = true;
  s->minDistance = 1;
  s->Play();
  s->transform()->SetPosition({5, 0, 0});  // to the right
  auto out = MixFrames(2);
  EXPECT_GT(out[1], out[0]);
  // Gain falls as minDistance over distance, here 1/5, which leaves 0.1 of the 0.5 tone on the
  // nearer side.
  EXPECT_NEAR(out[1], 0.5f / 5, 1e-3f);
  s->transform()->SetPosition({0, 0, 1000});  // beyond max distance
  out = MixFrames(2);
  EXPECT_EQ(out[0], 0);
  // The listener follows its object: turned around, right becomes left.
  s->transform()->SetPosition({5, 0, 0});
  lis->transform()->SetEulerAngles({0, 180, 0});
  out = MixFrames(2);
  EXPECT_GT(out[0], out[1]);
}

TEST_F(AudioTest, WithoutAListenerTheFallbackPoseIsUsed) {
  auto* s = Source(Tone(10, 0.5f, 44100));
  s->spatialBlend = 1;
  s->loop = true;
  s->Play();
  s->transform()->SetPosition({4, 0, 0});
  AudioListener::fallback = [](Vec3& p, Vec3& r) {
    // The source at 4 lies 4 units behind this position along the right vector, hence on the left.
    p = Vec3(8, 0, 0);  // the "camera" stands to the right of the source
    r = Vec3(1, 0, 0);
    return true;
  };
  auto out = MixFrames(2);
  // The fallback is static and would otherwise stay in force for later tests.
  AudioListener::fallback = nullptr;
  EXPECT_GT(out[0], out[1]);  // heard on the left
}

// The silent mixer counts frames and sources catch up when read: a paused listener
// holds the effects where they are while music goes on.
TEST_F(AudioTest, SilentMixerHoldsEffectsWhileTheListenerIsPaused) {
  auto* fx = Source(Tone(2.0f));
  auto* music = Source(Tone(2.0f));
  music->group = AudioGroup::Music;
  fx->Play();
  music->Play();
  for (int i = 0; i < 30; ++i) Runtime::Get().Frame(1.0f / 60);  // 0.5 s
  AudioListener::pause = true;
  for (int i = 0; i < 30; ++i) Runtime::Get().Frame(1.0f / 60);  // 0.5 s more
  AudioListener::pause = false;
  // Neither time was read during the pause, so the catch-up has to leave out the held half second
  // for the effect alone.
  EXPECT_NEAR(fx->time(), 0.5f, 0.01f);
  EXPECT_NEAR(music->time(), 1.0f, 0.01f);
  // The effect reaches 0.5 + 1.1 = 1.6 s of its 2 s clip, while music would be at 2.1 s and has
  // ended.
  for (int i = 0; i < 66; ++i) Runtime::Get().Frame(1.0f / 60);  // 1.1 s
  EXPECT_TRUE(fx->isPlaying());
  EXPECT_FALSE(music->isPlaying());
}
