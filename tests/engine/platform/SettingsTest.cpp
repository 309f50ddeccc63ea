/*
 * Checks how settings from a JSON file combine with key=value overrides, and what happens to a
 * malformed or missing file. The settings are static, so each test clears them before use.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "engine/core/Log.h"
#include "engine/platform/Settings.h"
#include "TempDir.h"

using namespace engine;

TEST(Settings, FileThenCommandLineWins) {
  TempDir dir;
  auto file = dir.path / "settings.json";
  std::ofstream(file) << R"({"game.port": 9000, "info.url": "http://127.0.0.1:60007", "flag": true, "bad": [1]})";
  Settings::Clear();
  // Set before the file is loaded, so 9100 surviving the file's 9000 shows that the source
  // decides, not the order of calls.
  ASSERT_TRUE(Settings::Override("game.port=9100"));
  LogCapture cap;
  ASSERT_TRUE(Settings::LoadFile(file));
  EXPECT_EQ(Settings::GetInt("game.port", 0), 9100) << "the flag beats the file";
  EXPECT_EQ(Settings::GetString("info.url"), "http://127.0.0.1:60007");
  EXPECT_TRUE(Settings::GetBool("flag", false));
  // The array value is skipped with a single log line, while the file's other keys still load.
  EXPECT_FALSE(Settings::Has("bad"));
  EXPECT_EQ(cap.Count("bad"), 1u);
  EXPECT_EQ(Settings::Sources()["game.port"], "command line");
  EXPECT_FALSE(Settings::Override("novalue"));
  Settings::Set("n", "12x");
  EXPECT_EQ(Settings::GetInt("n", 5), 5) << "not a number: fallback";
  Settings::Clear();
}

TEST(Settings, BrokenFileIsIgnoredAndKept) {
  TempDir dir;
  auto file = dir.path / "settings.json";
  std::ofstream(file) << "{ not json";
  Settings::Clear();
  LogCapture cap;
  EXPECT_FALSE(Settings::LoadFile(file));
  EXPECT_EQ(cap.Lines().size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_TRUE(Settings::LoadFile(dir.path / "missing.json")) << "no file is fine";
}
