// Generated sounds: small synthesisers (oscillators, noise, envelopes, one-pole
// filters, a short echo). All deterministic.
#include <algorithm>
#include <cmath>

#include "tools/artgen/ArtGen.h"
#include "tools/artgen/Raster.h"

namespace artgen {
namespace {

using engine::audio::AudioClip;
// Builds each sound as one mono clip. A builder gets silence from Clip, then walks the samples
// once, turning the index into a time and summing oscillators and filtered noise shaped by
// envelopes. Echo and MakeLoop follow where used, and Normalise comes last, since the earlier
// steps change the peak. Noise and filters keep state between samples, so the loops must run in
// order; they are locals with a fixed seed, so a rebuild gives the same noise.
constexpr int kRate = 22050;
constexpr float kTau = 6.28318530718f;

// The length is truncated to whole samples: 2.25 s gives 49612.
AudioClip Clip(float seconds) {
  AudioClip c;
  c.sampleRate = kRate;
  c.channels = 1;
  c.samples.assign(size_t(seconds * kRate), 0.0f);
  return c;
}

struct Noise {
  Rng r{12345};
  float Next() { return r.Float() * 2 - 1; }
};

struct OnePole {  // low-pass
  float y = 0;
  float Run(float x, float cutoffHz) {
    // A positive cutoff keeps `a` between 0 and 1, so y moves toward x without overshooting; 900
    // Hz gives about 0.23. It is worked out per call, which lets callers sweep the cutoff.
    float a = 1 - std::exp(-kTau * cutoffHz / kRate);
    y += a * (x - y);
    return y;
  }
};

// Peaks at 1 when t equals attack, then falls to about 0.37 one decay time later. Negative times
// are silent, so a note may be evaluated before it starts.
float Env(float t, float attack, float decay) {  // quick rise, exponential fall
  if (t < 0) return 0;
  if (t < attack) return t / attack;
  return std::exp(-(t - attack) / decay);
}

void Normalise(AudioClip& c, float peak) {
  float m = 0;
  for (float s : c.samples) m = std::max(m, std::fabs(s));
  // A silent clip has no peak to divide by and stays as it is.
  if (m > 0)
    for (float& s : c.samples) s *= peak / m;
}

// Blends the end into the start so the clip loops without a click.
void MakeLoop(AudioClip& c, float fadeSeconds) {
  size_t n = size_t(fadeSeconds * kRate);
  // The faded head and the tail must not overlap, so a clip this short is left unchanged.
  if (n * 2 >= c.samples.size()) return;
  size_t len = c.samples.size() - n;
  for (size_t i = 0; i < n; ++i) {
    float t = float(i) / float(n);
    // Sample 0 becomes the old sample `len`, the one that followed the last sample kept, so the
    // wrap continues the waveform. The clip gets shorter by the fade: 2.25 s with 0.25 s leaves 2
    // s.
    c.samples[i] = c.samples[i] * t + c.samples[len + i] * (1 - t);
  }
  c.samples.resize(len);
}

void Echo(AudioClip& c, float delaySeconds, float feedback) {
  size_t d = size_t(delaySeconds * kRate);
  // Runs forward in place, so it reads samples that already hold echoes and the repeats go on:
  // feedback 0.25 gives 0.25, then 0.0625. The clip is not lengthened, so later repeats are cut
  // off.
  for (size_t i = d; i < c.samples.size(); ++i) c.samples[i] += c.samples[i - d] * feedback;
}

float Midi(float note) { return 440.0f * std::pow(2.0f, (note - 69) / 12.0f); }

}  // namespace

AudioClip MovementLoop() {
  AudioClip c = Clip(2.25f);
  Noise n;
  OnePole lp, lp2;
  for (size_t i = 0; i < c.samples.size(); ++i) {
    float t = float(i) / kRate;
    // Stays within 0.2 to 1, which keeps the cutoff below between 800 and 1200 Hz.
    float gust = 0.6f + 0.4f * std::sin(t * kTau * 0.9f) * std::sin(t * kTau * 0.45f + 1);
    float v = lp.Run(n.Next(), 700 + 500 * gust);
    float rumble = lp2.Run(n.Next(), 120);
    c.samples[i] = v * gust + rumble * 1.5f;
  }
  MakeLoop(c, 0.25f);
  Normalise(c, 0.6f);
  return c;
}

AudioClip JumpSound() {
  AudioClip c = Clip(0.28f);
  Noise n;
  OnePole lp;
  float phase = 0;
  for (size_t i = 0; i < c.samples.size(); ++i) {
    float t = float(i) / kRate;
    float f = 260 + 520 * (t / 0.28f);
    // The pitch glides from 260 to 780 Hz, so phase is accumulated; multiplying the current f by t
    // would bend the glide too far.
    phase += kTau * f / kRate;
    float tone = std::sin(phase) * Env(t, 0.01f, 0.07f);
    float puff = lp.Run(n.Next(), 1800) * Env(t, 0.004f, 0.04f);
    c.samples[i] = tone * 0.7f + puff * 0.8f;
  }
  Normalise(c, 0.8f);
  return c;
}

AudioClip LandingSound() {
  AudioClip c = Clip(0.3f);
  Noise n;
  OnePole lp;
  float phase = 0;
  for (size_t i = 0; i < c.samples.size(); ++i) {
    float t = float(i) / kRate;
    // Falls from 155 Hz toward 45 Hz.
    float f = 110 * std::exp(-t * 9) + 45;
    phase += kTau * f / kRate;
    float thump = std::sin(phase) * Env(t, 0.002f, 0.08f);
    float scuff = lp.Run(n.Next(), 900) * Env(t, 0.001f, 0.03f);
    c.samples[i] = thump + scuff * 0.9f;
  }
  Normalise(c, 0.85f);
  return c;
}

AudioClip ClaimSound() {
  AudioClip c = Clip(0.7f);
  const float notes[2] = {Midi(83), Midi(88)};  // B5 then E6
  for (size_t i = 0; i < c.samples.size(); ++i) {
    float t = float(i) / kRate;
    float v = 0;
    for (int k = 0; k < 2; ++k) {
      // Time since this note began; the second enters 0.08 s later. Using it in the sines starts
      // each note at phase zero, without a jump.
      float st = t - float(k) * 0.08f;
      if (st < 0) continue;
      float f = notes[k];
      float e = Env(st, 0.003f, 0.18f);
      v += (std::sin(kTau * f * st) + 0.35f * std::sin(kTau * f * 2.01f * st) + 0.15f * std::sin(kTau * f * 3.98f * st)) * e;
    }
    c.samples[i] = v;
  }
  Echo(c, 0.09f, 0.25f);
  Normalise(c, 0.75f);
  return c;
}

AudioClip CaseOpenSound() {
  AudioClip c = Clip(1.4f);
  Noise n;
  OnePole lp;
  const float arp[5] = {Midi(72), Midi(76), Midi(79), Midi(84), Midi(88)};
  for (size_t i = 0; i < c.samples.size(); ++i) {
    float t = float(i) / kRate;
    float sweep = 300 + 5000 * std::min(1.0f, t / 0.6f);
    // Half a sine: loudest at 0.35 s and practically silent from 0.7 s, while the notes enter from
    // 0.55 s.
    float whoosh = lp.Run(n.Next(), sweep) * std::sin(std::min(1.0f, t / 0.7f) * 3.14159f);
    float sparkle = 0;
    for (int k = 0; k < 5; ++k) {
      float st = t - 0.55f - float(k) * 0.07f;
      if (st >= 0) sparkle += std::sin(kTau * arp[k] * st) * Env(st, 0.002f, 0.22f);
    }
    c.samples[i] = whoosh * 0.8f + sparkle * 0.45f;
  }
  Echo(c, 0.12f, 0.3f);
  Normalise(c, 0.8f);
  return c;
}

AudioClip CasePrizeSong() {
  // A short brass-like fanfare for a won item: C - E - G, a held high C over a
  // C major chord, with a shimmer on top.
  AudioClip c = Clip(3.2f);
  struct Note {
    float start, length, midi;
  };
  const Note notes[] = {{0.0f, 0.16f, 72}, {0.16f, 0.16f, 76}, {0.32f, 0.16f, 79}, {0.5f, 2.2f, 84},
                        {0.5f, 2.2f, 76}, {0.5f, 2.2f, 79}, {0.5f, 2.4f, 60}};
  OnePole lp;
  for (size_t i = 0; i < c.samples.size(); ++i) {
    float t = float(i) / kRate;
    float v = 0;
    for (const Note& n : notes) {
      float st = t - n.start;
      // Lets a note ring 0.4 s past its length, when `fall` is down to about 0.03, so stopping it
      // is barely heard.
      if (st < 0 || st > n.length + 0.4f) continue;
      float f = Midi(n.midi);
      float rise = std::min(1.0f, st / 0.02f);
      float fall = st > n.length ? std::exp(-(st - n.length) * 9) : 1.0f;
      float vib = 1 + 0.004f * std::sin(kTau * 5.5f * st) * std::min(1.0f, st / 0.4f);
      float brass = 0;
      // Six harmonics at 1/h level approximate a saw. The highest, about 6.3 kHz for note 84,
      // stays below half the sample rate; more harmonics or higher notes could alias.
      for (int h = 1; h <= 6; ++h) brass += std::sin(kTau * f * vib * float(h) * st) / float(h);
      v += brass * rise * fall * (n.midi < 64 ? 0.5f : 0.35f);
    }
    float shimmer = 0;
    if (t > 0.5f) {
      float st = t - 0.5f;
      for (int k = 0; k < 4; ++k) {
        // Each voice restarts every 0.44 s, staggered by 0.11 s, so one of the four pitches
        // strikes every 0.11 s.
        float sk = std::fmod(st + float(k) * 0.11f, 0.44f);
        shimmer += std::sin(kTau * Midi(96 + float(k) * 4) * sk) * Env(sk, 0.002f, 0.08f);
      }
      shimmer *= 0.08f * std::exp(-st * 0.9f);
    }
    // The shimmer is added after the low-pass so that it stays bright.
    c.samples[i] = lp.Run(v, 5200) + shimmer;
  }
  Echo(c, 0.12f, 0.22f);
  Normalise(c, 0.72f);
  return c;
}

AudioClip MenuSong() {
  // 110 beats a minute, 8 bars of Am - F - C - G (twice): pad, bass, plucked
  // arpeggio, kick and hat.
  const float bpm = 110, beat = 60 / bpm;
  const int bars = 8;
  // The extra half second is the tail that MakeLoop folds back, leaving exactly eight bars; keep
  // the two values equal.
  AudioClip c = Clip(float(bars * 4) * beat + 0.5f);
  const int chords[4][3] = {{57, 60, 64}, {53, 57, 60}, {48, 52, 55}, {55, 59, 62}};
  Noise n;
  OnePole padLp, hatLp;
  for (size_t i = 0; i < c.samples.size(); ++i) {
    float t = float(i) / kRate;
    // Holds the extra tail in the last beat, so it rings out the final chord instead of starting a
    // ninth bar.
    int b = std::min(bars * 4 - 1, int(t / beat));
    int bar = b / 4;
    const int* ch = chords[bar % 4];
    float inBar = t - float(bar * 4) * beat, inBeat = t - float(b) * beat;
    // Pad: detuned saws, softened.
    float pad = 0;
    for (int k = 0; k < 3; ++k)
      for (float det : {0.997f, 1.003f}) {
        float f = Midi(float(ch[k])) * det;
        // A saw from -1 to 1: t * f = 2.75 gives 2 * (2.75 - 3) = -0.5.
        pad += 2 * (t * f - std::floor(t * f + 0.5f));
      }
    // The fade-in at each bar hides the jump between chords.
    pad = padLp.Run(pad, 900) * 0.12f * std::min(1.0f, inBar / 0.3f);
    // Bass on each beat.
    float bf = Midi(float(ch[0] - 12));
    float bass = std::sin(kTau * bf * inBeat) * Env(inBeat, 0.01f, 0.25f) * 0.5f;
    // Arpeggio in eighths.
    int eighth = int(inBar / (beat / 2));
    float inEighth = inBar - float(eighth) * beat / 2;
    // Three chord notes an octave up, the same three another octave up, then back down. In the
    // first bar eighth 4 gives 60 + 12 + 12 = 84.
    float af = Midi(float(ch[eighth % 3] + 12 + (eighth / 3 % 2) * 12));
    float arp = (std::sin(kTau * af * inEighth) + 0.3f * std::sin(kTau * af * 2 * inEighth)) * Env(inEighth, 0.002f, 0.09f) * 0.22f;
    // Drums.
    float kick = std::sin(kTau * (50 + 90 * std::exp(-inBeat * 30)) * inBeat) * Env(inBeat, 0.001f, 0.12f) * 0.8f;
    // Zero halfway through each beat, which puts the hat between the kicks.
    float offBeat = std::fmod(t + beat / 2, beat);
    float hat = (n.Next() - hatLp.Run(n.Next(), 3000)) * Env(offBeat, 0.001f, 0.03f) * 0.25f;
    c.samples[i] = pad + bass + arp + kick + hat;
  }
  // Echo goes before MakeLoop so that repeats ringing in the tail carry over into the loop's
  // start.
  Echo(c, beat * 0.75f, 0.2f);
  MakeLoop(c, 0.5f);
  Normalise(c, 0.7f);
  return c;
}

AudioClip AmbientLoop() {
  AudioClip c = Clip(8.5f);
  Noise n;
  OnePole lp;
  for (size_t i = 0; i < c.samples.size(); ++i) {
    float t = float(i) / kRate;
    float wind = lp.Run(n.Next(), 380 + 200 * std::sin(t * kTau / 8.5f)) * (0.7f + 0.3f * std::sin(t * kTau / 4.25f));
    // The finished loop lasts 8 s, which holds 440 and 660 whole cycles of these tones, so they
    // meet in phase in the crossfade. Other lengths or pitches could make them partly cancel
    // there.
    float drone = (std::sin(kTau * 55 * t) + 0.5f * std::sin(kTau * 82.5f * t)) * 0.08f;
    c.samples[i] = wind * 2.2f + drone;
  }
  MakeLoop(c, 0.5f);
  Normalise(c, 0.45f);
  return c;
}

}  // namespace artgen
