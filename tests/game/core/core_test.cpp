/*
 * Pins down the small rules the rest of the game builds on: turning floats into fixed-point
 * integers, writing times as text, choosing surf physics, shortening map names and ranking
 * players. Much of it is tables of inputs and exact outputs, with the rows placed on boundaries
 * where rounding, clamping or a rank changes. The surf test works on GameState's statics and
 * resets them before and after. The rank tests run on a preference fixture, because the current
 * rank and the best results are read from stored values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "../support/PrefFixture.h"
#include "game/core/ExtensionMath.h"
#include "game/core/GameState.h"
#include "game/core/TimeTexts.h"
#include "game/level/MapSceneList.h"
#include "game/level/Ranks.h"
#include "game/level/TimeManager.h"
#include "game/profile/Prefs.h"

using namespace game;

// Scaling cuts toward zero, so 1.2345678 gives 1234 and its negative -1234. 3e6 times 1000 is 3e9,
// beyond the int32 maximum of 2147483647, so it clamps. The 0.0009 row needs the product in
// double: about 89.999998 is cut to 89, while a float product would round to 90 first.
TEST(FixedPoint, ScalesInDoubleAndSaturates) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    float v;
    int32_t pow3, pow5;
  } cases[] = {
      {1.2345678f, 1234, 123456},
      {-1.2345678f, -1234, -123456},
      {0.0009f, 0, 89}  /* the float 0.00089999998 scaled in double */,
      {3e6f, 2147483647, 2147483647},
      {-3e6f, INT32_MIN, INT32_MIN},
      {float(inf), INT32_MIN, INT32_MIN},  // +inf gives the most negative value
      {float(-inf), INT32_MIN, INT32_MIN},
      {std::numeric_limits<float>::quiet_NaN(), 0, 0},
  };
  for (auto& c : cases) {
    EXPECT_EQ(ExtensionMath::ToIntPow3(c.v), c.pow3) << c.v;
    EXPECT_EQ(ExtensionMath::ToIntPow5(c.v), c.pow5) << c.v;
  }
  EXPECT_FLOAT_EQ(ExtensionMath::Truncate(2.71899f), 2.718f);
  EXPECT_FLOAT_EQ(ExtensionMath::Truncate(-2.71899f), -2.718f);
  EXPECT_FLOAT_EQ(ExtensionMath::ToFloatPow3(1234), 1.234f);
}

// x sits in the low 32 bits and y in the high 32, as the last two checks show. A negative x is the
// risky case: if its sign spilled into the upper half, y would come back wrong. Fractions are cut
// toward zero and the z of a Vec3 is dropped.
TEST(FixedPoint, PackedVectorKeepsSignsInBothHalves) {
  auto v = ExtensionMath::ToVector2(ExtensionMath::ToVector2Int(engine::Vec2(-3.7f, 2.9f)));
  EXPECT_EQ(v, engine::Vec2(-3, 2));
  v = ExtensionMath::ToVector2(ExtensionMath::ToVector2Int(engine::Vec3(5.5f, -7.2f, 99)));
  EXPECT_EQ(v, engine::Vec2(5, -7));
  EXPECT_EQ(ExtensionMath::ToVector2Int(engine::Vec2(1, 0)), 1);
  EXPECT_EQ(ExtensionMath::ToVector2Int(engine::Vec2(0, 1)), int64_t(1) << 32);
}

TEST(TimeTexts, RunPlayAndRemainingFormats) {
  struct {
    float s;
    const char* text;
  } ms[] = {
      {65.25f, "01:05.250"},
      {3600 + 120 + 5.5f, "01:02:05.500"},
      {0, "00:00.000"},
      {0.0005f, "00:00.001"},   // a half rounds away from zero
      {0.1f, "00:00.100"},      // the float's 7 digits, not its binary value
      {59.9996f, "01:00.000"},  // rounding carries into the minutes
      {3599.9996f, "01:00:00.000"},  // rounds up to the hour: long form
      {90000.0f, "01:00:00.000"},  // hours within a day
  };
  for (auto& c : ms) EXPECT_EQ(RenderTimeMS(c.s), c.text) << c.s;
  // RenderTime adds the hour field only from 3600 s on, whereas KalanSureText shows it even for 0
  // and turns negative input into zero. 90000 s is 25 hours, which wraps to 01.
  EXPECT_EQ(RenderTime(59), "00:59");
  EXPECT_EQ(RenderTime(3599), "59:59");
  EXPECT_EQ(RenderTime(3600), "01:00:00");
  EXPECT_EQ(GameManagerHelpers::FormatSeconds(3725), "01:02:05");
  EXPECT_EQ(GameUtils::KalanSureText(0), "00:00:00");
  EXPECT_EQ(GameUtils::KalanSureText(-5), "00:00:00");
  EXPECT_EQ(GameUtils::KalanSureText(3725), "01:02:05");
  EXPECT_EQ(GameUtils::KalanSureText(90000), "01:00:00");
}

TEST(GameStateFlags, SurfPhysicsFromModeOrLevel) {
  GameState::ResetForTests();
  EXPECT_FALSE(GameState::SurfModeFizik());
  MapScene m;
  m.oyunMode = OyunMode::Surf;
  GameState::i()->ActiveMapScene = m;
  EXPECT_TRUE(GameState::SurfModeFizik());
  EXPECT_TRUE(GameState::SurfModeAnim());
  m.oyunMode = OyunMode::Speedrun;
  GameState::i()->ActiveMapScene = m;
  EXPECT_FALSE(GameState::SurfModeFizik());
  // The flag turns on surf physics in a Speedrun map but leaves the animation alone, which follows
  // the map's mode.
  GameState::b_SurfModeFizik = true;
  EXPECT_TRUE(GameState::SurfModeFizik());
  EXPECT_FALSE(GameState::SurfModeAnim());
  GameState::ResetForTests();
  EXPECT_EQ(OyunModeName(OyunMode::CasualNew), "CasualNew");
  EXPECT_EQ(int(OyunMode::Kz), 8);
}

TEST(MapNames, PrefixesRemovedInOrder) {
  EXPECT_EQ(MapIsimHelpers::MapIsimKisalt("Surf-Deep"), "Deep");
  EXPECT_EQ(MapIsimHelpers::MapIsimKisalt("Casual-Surf-Deep"), "Deep");
  EXPECT_EQ(MapIsimHelpers::MapIsimKisalt("Starlight"), "Starlight");
  // "Surf-" goes after "Speedrun-", so a prefix rebuilt by an earlier removal stays.
  EXPECT_EQ(MapIsimHelpers::MapIsimKisalt("SuSurf-rf-X"), "Surf-X");
}

class RankTest : public PrefTest {};

// A title needs every condition of its row: 600000 points with 799 runs misses the top rank by one
// run, and 499999 with 800 misses it by one point. Below 250 points there is no title.
TEST_F(RankTest, TableRowsAndBoundaries) {
  const auto& t = GameManagerHelpers::ranklar();
  ASSERT_EQ(t.size(), 18u);
  EXPECT_EQ(t.front().isim, "Silver I");
  EXPECT_EQ(t.back().isim, "The Skarvane");
  struct {
    int p, g, s;
    const char* title;
  } cases[] = {
      {249, 0, 0, ""},
      {250, 0, 0, "Silver I"},
      {10000, 5, 100, "Silver III"},  // the 10-run condition of Silver IV fails
      {10000, 10, 100, "Silver IV"},
      {7000, 20, 0, "Silver Skarver"},
      {600000, 799, 0, "Supreme Skarver First Class"},
      {600000, 800, 0, "The Skarvane"},
      {500000, 800, 0, "The Skarvane"},
      {499999, 800, 0, "Supreme Skarver First Class"},
  };
  for (auto& c : cases) EXPECT_EQ(GameManagerHelpers::RankFor(c.p, c.g, c.s), c.title) << c.p << "/" << c.g;
  // Indices count from 1, leaving 0 for a name that is not found; the lookup is case-sensitive.
  // RankBul goes the other way and gives an empty name past the 18th row.
  EXPECT_EQ(GameManagerHelpers::RankIndexBul("Silver III"), 3);
  EXPECT_EQ(GameManagerHelpers::RankIndexBul("silver iii"), 0);
  EXPECT_EQ(GameManagerHelpers::RankIndexBul(""), 0);
  EXPECT_EQ(GameManagerHelpers::RankBul(18), "The Skarvane");
  EXPECT_EQ(GameManagerHelpers::RankBul(19), "");

  // 2000 stored points rank as Silver III, index 3, so a change is reported against the old index
  // 2 but not against 3.
  Prefs::Settoplam_puan(2000);
  EXPECT_EQ(GameManagerHelpers::RankBelirle(), "Silver III");
  EXPECT_FALSE(GameManagerHelpers::rankDegisimKontrol(3));
  EXPECT_TRUE(GameManagerHelpers::rankDegisimKontrol(2));
}

TEST_F(RankTest, ScoreRegisterRaisesEachBestOnItsOwn) {
  GameManagerHelpers::ScoreRegister(100, 30);
  GameManagerHelpers::ScoreRegister(50, 40);  // lower score, longer time
  EXPECT_EQ(Prefs::hiScore(), 100);
  EXPECT_EQ(Prefs::hiTime(), 40);
  // Reads the store by its key, to show the new best was written through and not just kept in
  // memory.
  EXPECT_EQ(store->GetInt("hiTime"), 40);
}
