#pragma once
// The game's generated pictures and sounds. Every function is deterministic: the
// same index gives the same bytes on every machine, so the content folder can be
// regenerated and compared.
#include <filesystem>
#include <string>
#include <vector>

#include "engine/audio/Audio.h"
#include "engine/resources/Resources.h"

namespace artgen {

constexpr int kRankCount = 19;    // 0 = no rank yet, 1..18 the rank table
constexpr int kFlagCount = 250;   // "flags_0" .. "flags_249"
constexpr int kAvatarCount = 24;  // 0 is the neutral picture
constexpr int kKnifeModels = 8;
constexpr int kKnifeSkins = 5;
constexpr int kGloveCount = 12;
constexpr int kCapeCount = 12;
constexpr int kEffectCount = 8;
constexpr int kRaceAnimCount = 6;
constexpr int kCaseCount = 6;

engine::Picture RankPicture(int index);       // 128×128 badge: chevrons, stars, wings by tier
engine::Picture FlagPicture(int index);       // 96×64: stripes, crosses, cantons, emblems
engine::Picture EmptyFlagPicture();
engine::Picture AvatarPicture(int index);     // 128×128 identicon (0: neutral head)
engine::Picture KnifePicture(int index);      // 128×128 silhouette, model index % 8, skin index / 8
engine::Picture GlovePicture(int index);
engine::Picture CapePicture(int index);
engine::Picture EffectPicture(int index);
engine::Picture RaceAnimPicture(int index);
engine::Picture CasePicture(int index);       // 160×160 crate
engine::Picture WheelPicture();               // 512×512 wheel face, 8 segments
engine::Picture WheelPointerPicture();        // 64×80
engine::Picture CoinPicture();                // 64×64
engine::Picture StarPicture(bool active);     // 64×64

engine::audio::AudioClip MovementLoop();  // seamless rushing-air loop
engine::audio::AudioClip JumpSound();
engine::audio::AudioClip LandingSound();
engine::audio::AudioClip ClaimSound();
engine::audio::AudioClip CaseOpenSound();
engine::audio::AudioClip CasePrizeSong();  // the "caseopen" music of a won item
engine::audio::AudioClip MenuSong();      // a looping tune
engine::audio::AudioClip AmbientLoop();

// One generated file: its path under content/ and its bytes.
struct Asset {
  std::string path;
  std::vector<uint8_t> bytes;
};
// Everything, in a fixed order (pictures as PNG, sounds as WAV, plus the manifest).
std::vector<Asset> GenerateAll(bool pictures = true, bool sounds = true);
// Writes GenerateAll() under `contentDir`; false (message in `error`) on a write failure.
bool WriteAll(const std::filesystem::path& contentDir, bool pictures, bool sounds, std::string* error);

}  // namespace artgen
