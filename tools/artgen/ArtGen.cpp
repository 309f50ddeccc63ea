/*
 * Builds the game's pictures and sounds in memory and stores them as files. GenerateAll runs the
 * generators, encodes their results as PNG or WAV and closes with a JSON manifest of names and
 * counts; WriteAll puts that list on disk. The loops and the manifest take their counts from the
 * same constants, so a changed count reaches both, but a new kind of picture has to be added in
 * both places.
 */
#include "tools/artgen/ArtGen.h"

#include <fstream>

#include <nlohmann/json.hpp>

#include "engine/render/Png.h"

namespace artgen {

std::vector<Asset> GenerateAll(bool pictures, bool sounds) {
  std::vector<Asset> out;
  nlohmann::ordered_json manifest = {{"version", 1}};
  auto png = [&](std::string path, const engine::Picture& p) { out.push_back({std::move(path), engine::render::EncodePng(p)}); };
  if (pictures) {
    for (int i = 0; i < kRankCount; ++i) png("art/ranks/rank_" + std::to_string(i) + ".png", RankPicture(i));
    for (int i = 0; i < kFlagCount; ++i) png("art/Flags/flags_" + std::to_string(i) + ".png", FlagPicture(i));
    png("art/flag_empty.png", EmptyFlagPicture());
    for (int i = 0; i < kAvatarCount; ++i) png("art/avatars/avatar_" + std::to_string(i) + ".png", AvatarPicture(i));
    // One flat index covers models and skins: 8 * 5 gives knife_0 to knife_39. With model index %
    // 8 and skin index / 8, knife_23 is model 7 in skin 2.
    for (int i = 0; i < kKnifeModels * kKnifeSkins; ++i) png("art/items/knife_" + std::to_string(i) + ".png", KnifePicture(i));
    for (int i = 0; i < kGloveCount; ++i) png("art/items/glove_" + std::to_string(i) + ".png", GlovePicture(i));
    for (int i = 0; i < kCapeCount; ++i) png("art/items/cape_" + std::to_string(i) + ".png", CapePicture(i));
    for (int i = 0; i < kEffectCount; ++i) png("art/items/effect_" + std::to_string(i) + ".png", EffectPicture(i));
    for (int i = 0; i < kRaceAnimCount; ++i) png("art/items/raceanim_" + std::to_string(i) + ".png", RaceAnimPicture(i));
    for (int i = 0; i < kCaseCount; ++i) png("art/cases/case_" + std::to_string(i) + ".png", CasePicture(i));
    png("art/wheel/wheel.png", WheelPicture());
    png("art/wheel/pointer.png", WheelPointerPicture());
    png("art/ui/coin.png", CoinPicture());
    png("art/ui/star_active.png", StarPicture(true));
    png("art/ui/star_passive.png", StarPicture(false));
    // Names carry no extension, and {0} marks the place of the index, which runs from 0 to count -
    // 1. In these nested braces a list of pairs that start with a string becomes a JSON object,
    // while plain strings, as in wheel and ui, become an array.
    manifest["pictures"] = {
        {"ranks", {{"name", "art/ranks/rank_{0}"}, {"count", kRankCount}}},
        {"flags", {{"name", "art/Flags/flags_{0}"}, {"count", kFlagCount}, {"empty", "art/flag_empty"}}},
        {"avatars", {{"name", "art/avatars/avatar_{0}"}, {"count", kAvatarCount}}},
        {"knives", {{"name", "art/items/knife_{0}"}, {"count", kKnifeModels * kKnifeSkins}, {"models", kKnifeModels},
                    {"spinnerModel", kKnifeModels - 1}}},
        {"gloves", {{"name", "art/items/glove_{0}"}, {"count", kGloveCount}}},
        {"capes", {{"name", "art/items/cape_{0}"}, {"count", kCapeCount}}},
        {"effects", {{"name", "art/items/effect_{0}"}, {"count", kEffectCount}}},
        {"raceAnims", {{"name", "art/items/raceanim_{0}"}, {"count", kRaceAnimCount}}},
        {"cases", {{"name", "art/cases/case_{0}"}, {"count", kCaseCount}}},
        {"wheel", {"art/wheel/wheel", "art/wheel/pointer"}},
        {"ui", {"art/ui/coin", "art/ui/star_active", "art/ui/star_passive"}},
    };
  }
  if (sounds) {
    auto wav = [&](std::string path, const engine::audio::AudioClip& c) {
      out.push_back({std::move(path), engine::audio::EncodeWav(c)});
    };
    wav("sounds/movement_loop.wav", MovementLoop());
    wav("sounds/jump.wav", JumpSound());
    wav("sounds/landing.wav", LandingSound());
    wav("sounds/claim.wav", ClaimSound());
    wav("sounds/case_open.wav", CaseOpenSound());
    wav("sounds/case_prize.wav", CasePrizeSong());
    wav("sounds/menu_song.wav", MenuSong());
    wav("sounds/ambient.wav", AmbientLoop());
    manifest["sounds"] = {"sounds/movement_loop", "sounds/jump", "sounds/landing", "sounds/claim",
                          "sounds/case_open", "sounds/case_prize", "sounds/menu_song", "sounds/ambient"};
  }
  std::string text = manifest.dump(2) + "\n";
  // Only a run for sounds alone writes sounds/manifest.json. The other cases use
  // art/manifest.json, which holds both sections when both are asked for and just the version when
  // neither is.
  out.push_back({pictures && !sounds ? "art/manifest.json" : sounds && !pictures ? "sounds/manifest.json" : "art/manifest.json",
                 std::vector<uint8_t>(text.begin(), text.end())});
  return out;
}

// Stops at the first failure it sees and leaves the files before it on disk. Old files that are no
// longer generated aren't removed.
bool WriteAll(const std::filesystem::path& dir, bool pictures, bool sounds, std::string* error) {
  for (const Asset& a : GenerateAll(pictures, sounds)) {
    std::filesystem::path p = dir / a.path;
    std::error_code ec;
    // The error code isn't looked at: without the folder the stream below fails to open, and the
    // test of f then reports the path.
    std::filesystem::create_directories(p.parent_path(), ec);
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(a.bytes.data()), std::streamsize(a.bytes.size()));
    if (!f) {
      if (error) *error = "could not write " + p.string();
      return false;
    }
  }
  return true;
}

}  // namespace artgen
