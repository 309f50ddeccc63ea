/*
 * Pins the exact output of the text helpers for run times, UTC dates, room names, cutting, random
 * text and comparison.
 */
#include <gtest/gtest.h>

#include "server/core/Text.h"

using namespace server;

TEST(ServerText, RunTimeFormats) {
  // Rounding to milliseconds comes before the split into fields, so 59.9995 carries into a full
  // minute. Hours appear from 3600 s and wrap at a day: 90000.25 - 86400 = 3600.25. Negative times
  // show as zero.
  const struct {
    double seconds;
    const char* text;
  } cases[] = {
      {0.0, "00:00.000"},       {65.3, "01:05.300"},         {59.9995, "01:00.000"},
      {3599.999, "59:59.999"},  {3600.0, "01:00:00.000"},    {3723.5, "01:02:03.500"},
      {-1.0, "00:00.000"},      {90000.25, "01:00:00.250"},  // hours within a day
  };
  for (const auto& c : cases) EXPECT_EQ(RenderTimeMS(c.seconds), c.text) << c.seconds;
}

TEST(ServerText, UtcDayAndDateTexts) {
  const std::int64_t lastMsOf2025 = 1'767'225'600'000 - 1;  // 2025-12-31 23:59:59.999 UTC
  EXPECT_EQ(UtcDayKey(lastMsOf2025), "20251231");
  EXPECT_EQ(UtcDayKey(lastMsOf2025 + 1), "20260101");
  EXPECT_EQ(UtcDateText(lastMsOf2025 + 1), "01.01.2026");
  EXPECT_EQ(UtcIsoText(lastMsOf2025), "2025-12-31T23:59:59Z");
}

TEST(ServerText, NamesAndCuts) {
  EXPECT_TRUE(IsRoomName("Surf-Deep"));
  EXPECT_TRUE(IsRoomName("menu"));
  for (const char* bad : {"", "../etc", "a/b", "x'y", "semi;colon"}) EXPECT_FALSE(IsRoomName(bad)) << bad;
  // The limit counts code points: two of them take three bytes here, as the accented letter is two
  // bytes long.
  EXPECT_EQ(CutUtf8("h\xc3\xa9llo", 2), "h\xc3\xa9");  // never splits a code point
  EXPECT_EQ(RandomText(16).size(), 16u);
  EXPECT_TRUE(IsLowerAlnum(RandomText(64)));
  EXPECT_TRUE(SafeEquals("abc", "abc"));
  EXPECT_FALSE(SafeEquals("abc", "abd"));
  EXPECT_FALSE(SafeEquals("abc", "abcd"));
}
