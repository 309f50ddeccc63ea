/*
 * Checks the generated pictures and sounds in two ways: general properties such as size, coverage,
 * peak level and distinctness, and a comparison with files stored under the content folder. The
 * comparison helpers read and decode a file, then measure it against a freshly generated result
 * within a tolerance. An intended change to a compared picture or sound therefore needs its stored
 * file updated too.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "engine/render/Png.h"
#include "engine/resources/Resources.h"
#include "tools/artgen/ArtGen.h"

using namespace artgen;

namespace {
// Pixels are four bytes each with alpha last, so the walk starts at byte 3 and counts alpha values
// above 128.
size_t Opaque(const engine::Picture& p) {
  size_t n = 0;
  for (size_t i = 3; i < p.pixels.size(); i += 4) n += p.pixels[i] > 128;
  return n;
}
// A file that can't be opened gives an empty vector; the callers' decode checks then report it by
// name.
std::vector<uint8_t> ReadFile(const std::string& rel) {
  std::ifstream f(std::string(SKARV_CONTENT_DIR) + "/" + rel, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}
}  // namespace

TEST(ArtGen, PicturesHaveTheirSizesAndDifferFromEachOther) {
  std::vector<engine::Picture> ranks;
  for (int i = 0; i < kRankCount; ++i) {
    ranks.push_back(RankPicture(i));
    EXPECT_EQ(ranks.back().width, 128);
    // At least an eighth of the area has to be covered: 128 * 128 / 8 = 2048 pixels.
    EXPECT_GT(Opaque(ranks.back()), 128u * 128 / 8) << "rank " << i;
  }
  for (int i = 0; i < kRankCount; ++i)
    for (int j = i + 1; j < kRankCount; ++j) EXPECT_NE(ranks[size_t(i)].pixels, ranks[size_t(j)].pixels) << i << " " << j;
  for (int i = 0; i < 24; ++i) {
    auto f = FlagPicture(i);
    EXPECT_EQ(f.width, 96);
    EXPECT_EQ(Opaque(f), size_t(96 * 64)) << "flags are full rectangles";
  }
  EXPECT_NE(AvatarPicture(1).pixels, AvatarPicture(2).pixels);
  // Here the floor is a twentieth of the picture's area, enough to catch an empty or nearly empty
  // drawing.
  for (auto p : {KnifePicture(0), KnifePicture(7), GlovePicture(3), CapePicture(2), EffectPicture(5), RaceAnimPicture(1),
                 CasePicture(4), CoinPicture(), StarPicture(true)})
    EXPECT_GT(Opaque(p), size_t(p.width * p.height / 20));
  // Out-of-range indices still give a picture.
  EXPECT_EQ(RankPicture(99).width, 128);
  EXPECT_EQ(KnifePicture(-5).width, 128);
}

TEST(ArtGen, SoundsAreBoundedAndLoopsJoin) {
  for (auto c : {JumpSound(), LandingSound(), ClaimSound(), MovementLoop()}) {
    ASSERT_GT(c.frames(), 1000);
    float peak = 0;
    // The largest absolute sample must lie above 0.3, so the sound isn't near silence, and at most
    // 1.0, so it stays within full scale.
    for (float s : c.samples) peak = std::max(peak, std::fabs(s));
    EXPECT_GT(peak, 0.3f);
    EXPECT_LE(peak, 1.0f);
  }
  // When the loop repeats, its last sample is followed by its first; a large jump between them
  // would be heard as a click.
  auto loop = MovementLoop();
  EXPECT_NEAR(loop.samples.front(), loop.samples.back(), 0.1f);
}

// The committed content is what the generator makes today. Compared by pixels and
// samples with a small tolerance, so a last-bit difference of the maths library on
// another machine does not fail it, while a changed picture or sound does.
namespace {
// The fatal checks leave only this helper, so one bad file doesn't stop the caller's remaining
// comparisons.
void ExpectSamePicture(const std::string& rel, const engine::Picture& made) {
  auto file = engine::DecodePicture(ReadFile(rel));
  ASSERT_TRUE(file.has_value()) << rel;
  ASSERT_EQ(file->width, made.width) << rel;
  ASSERT_EQ(file->height, made.height) << rel;
  size_t off = 0;
  // Counts colour bytes, not pixels. A 128 by 128 picture has 65536 of them, so up to 65 may
  // differ by more than 16.
  for (size_t i = 0; i < made.pixels.size(); ++i)
    if (std::abs(int(file->pixels[i]) - int(made.pixels[i])) > 16) ++off;
  EXPECT_LE(off, made.pixels.size() / 1000) << rel;
}
void ExpectSameSound(const std::string& rel, const engine::audio::AudioClip& made) {
  engine::audio::AudioClip file;
  ASSERT_TRUE(engine::audio::DecodeWav(ReadFile(rel), file)) << rel;
  ASSERT_EQ(file.samples.size(), made.samples.size()) << rel;
  float worst = 0;
  for (size_t i = 0; i < made.samples.size(); ++i) worst = std::max(worst, std::fabs(file.samples[i] - made.samples[i]));
  // The limit is three steps of a 16-bit sample, which leaves room for the rounding done when the
  // file was written.
  EXPECT_LT(worst, 3.0f / 32768) << rel;
}
}  // namespace

TEST(ArtGen, CommittedContentMatchesTheGenerator) {
  ExpectSamePicture("art/ranks/rank_7.png", RankPicture(7));
  ExpectSamePicture("art/ranks/rank_18.png", RankPicture(18));
  ExpectSamePicture("art/Flags/flags_30.png", FlagPicture(30));
  ExpectSamePicture("art/avatars/avatar_3.png", AvatarPicture(3));
  ExpectSamePicture("art/items/knife_9.png", KnifePicture(9));
  ExpectSameSound("sounds/jump.wav", JumpSound());
  ExpectSameSound("sounds/claim.wav", ClaimSound());
  ExpectSameSound("sounds/case_prize.wav", CasePrizeSong());
}
