/*
 * Plays whole maps through RunHeadlessMap and checks the JSON report it writes to its out stream.
 * Most tests fill a HeadlessOptions, some after writing a map or input file into the fixture's
 * directory, and pass it to Run, which checks the return code and parses the report only when that
 * code is 0. The refused bot route calls RunHeadlessMap directly, since it looks at the error text
 * instead of a report. The input script errors need no map and go straight to InputScript::Parse.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "../support/PrefFixture.h"
#include "game/app/Headless.h"
#include "game/app/InputScript.h"

using namespace game;

class HeadlessTest : public PrefTest {
 protected:
  // A wrong return code does not stop the test here: it gets a null JSON value, and reading a
  // member of that as a bool or number throws, which ends the test as failed.
  nlohmann::ordered_json Run(HeadlessOptions o, int expectRc = 0) {
    std::ostringstream out, err;
    int rc = RunHeadlessMap(o, out, err);
    EXPECT_EQ(rc, expectRc) << err.str();
    lastErr = err.str();
    // Setting the variable to any value, even an empty one, prints the error stream of successful
    // runs too.
    if (getenv("SKARV_TRACE")) std::cerr << lastErr;
    if (rc != 0) return {};
    return nlohmann::ordered_json::parse(out.str());
  }
  std::string lastErr;
};

// The bot proves the maps and the physics together: it presses keys and moves the
// mouse only. Every shipped map with a bot route is finished.
TEST_F(HeadlessTest, BotFinishesEveryMapWithARoute) {
  for (const char* map : {"Speedrun-Starlight", "Speedrun-Careful", "Speedrun-Launch", "Surf-Deep", "Surf-Canyon",
                          "Surf-Drift", "Tutorial", "Parkour-Towers", "Parkour-Frost", "Casual-Islands",
                          "Casual-Garden", "Infinite-Columns", "Operation-SafeBounce", "Parkour-Gauntlet"}) {
    HeadlessOptions o;
    o.map = map;
    o.bot = true;
    o.seconds = 90;
    auto r = Run(o);
    EXPECT_TRUE(r["finished"].get<bool>()) << map << " " << r.dump();
    EXPECT_FALSE(r["fell"].get<bool>()) << map;
    // Rules out a finish reported right after the spawn.
    EXPECT_GT(r["time"].get<double>(), 5) << map;
  }
  // The -1 default stands for a missing key, so a positive value proves a write. The key drops the
  // mode prefix: Speedrun-Starlight is stored under mapbest_Starlight.
  EXPECT_GT(store->GetFloat("mapbest_Starlight", -1), 0) << "the best time is stored";
  EXPECT_GT(store->GetFloat("mapbest_Deep", -1), 0);
}

TEST_F(HeadlessTest, ScriptedRunForwardAndTurn) {
  std::string file = (dir.path / "in.json").string();
  // The temporary stream closes at the end of this statement, so the file is complete before Run
  // reads it.
  std::ofstream(file) << R"({"format":"skarv-input","version":1,"events":[
      {"t":0,"key":"w","down":true},{"t":0.2,"turn":25,"over":0.3},{"t":1.6,"key":"w","down":false}]})";
  HeadlessOptions o;
  o.map = "Speedrun-Starlight";
  o.inputFile = file;
  o.seconds = 3;
  auto r = Run(o);
  EXPECT_FALSE(r["finished"].get<bool>());
  EXPECT_FALSE(r["fell"].get<bool>());
  EXPECT_GT(r["maxSpeed"].get<double>(), 350) << "ran at ground speed";
  auto p = r["position"];
  EXPECT_GT(p[0].get<double>(), 1.5) << "turned right toward +X";
  EXPECT_GT(p[2].get<double>(), -8) << "ran forward from the spawn at z -14";
  EXPECT_EQ(r["stats"]["total_frame"].get<double>(), r["stats"]["total_frame"].get<double>());
  // More than 170 frames in 3 s means that the default frame step is shorter than 0.018 s.
  EXPECT_GT(r["frames"].get<int>(), 170);
}

// A spawn over nothing: every run ends in a fall within a second.
constexpr const char* kFallMap = R"({"format":"skarv-map","version":1,
    "manager":{"type":"GamaManagerSpeedrun","baslangic":"spawn"},"fall":{"ResetY":-3},
    "objects":[{"name":"spawn","position":[0,2,0]}]})";

TEST_F(HeadlessTest, SecondsAreWholeFramesAndAreHonouredPastTheDefaultLimit) {
  std::string file = (dir.path / "fall.json").string();
  std::ofstream(file) << kFallMap;
  // The frame count is seconds divided by dt, for example 4 / 0.04 = 100. The last row uses
  // one-second frames to reach 700 s quickly.
  struct {
    float seconds, dt;
    int frames;
  } cases[] = {{4, 0.02f, 200}, {4, 0.04f, 100}, {4, 0.01f, 400}, {700, 1.0f, 700}};
  for (auto& c : cases) {
    HeadlessOptions o;
    o.map = file;
    o.seconds = c.seconds;
    o.frameDt = c.dt;
    // The map ends a run within a second, which would otherwise stop the program long before the
    // requested time.
    o.stopAtRunEnd = false;
    auto r = Run(o);
    EXPECT_EQ(r["frames"].get<int>(), c.frames) << c.seconds << " s at " << c.dt;
  }
}

TEST_F(HeadlessTest, KeepRunningStartsTheNextRunAfterEachEnd) {
  std::string file = (dir.path / "fall.json").string();
  std::ofstream(file) << kFallMap;
  HeadlessOptions o;
  o.map = file;
  o.seconds = 6;
  o.frameDt = 0.02f;
  auto once = Run(o);
  EXPECT_EQ(once["runEnds"].get<int>(), 1) << "by default the first run end stops the program";
  EXPECT_LT(once["frames"].get<int>(), 100);
  o.stopAtRunEnd = false;
  auto r = Run(o);
  // 6 s at 0.02 s per frame, so the run ends in between cost no frames.
  EXPECT_EQ(r["frames"].get<int>(), 300);
  EXPECT_GE(r["runEnds"].get<int>(), 3) << "each fall restarts the run";
  EXPECT_TRUE(r["fell"].get<bool>());
}

TEST(InputScriptFile, ErrorsNameTheEventAndField) {
  struct {
    const char* text;
    const char* expect;
  } cases[] = {
      {R"([{"t":0,"key":"w"}])", "s.json: events[0].down"},
      {R"([{"t":0,"key":"nokey","down":true}])", "events[0].key: unknown key"},
      {R"([{"key":"w","down":true}])", "events[0].t"},
      {R"([{"t":1,"look":[1]}])", "events[0].look"},
      {R"([{"t":1,"button":"win"}])", "events[0].button"},
      {R"({"format":"other","events":[]})", "s.json: format"},
      {R"([{"t":1}])", "events[0]: expected one of"},
      {R"({"format":7,"events":[]})", "s.json: "},
  };
  for (auto& c : cases) {
    InputScript s;
    std::string err;
    // Each text has one fault, and the message must name its place: the first lacks "down" in
    // event 0, hence events[0].down.
    EXPECT_FALSE(InputScript::Parse(c.text, "s.json", s, err));
    EXPECT_NE(err.find(c.expect), std::string::npos) << c.text << " -> " << err;
  }
  InputScript s;
  std::string err;
  // The later event stands first in the text, so the order found below can only come from Parse.
  ASSERT_TRUE(InputScript::Parse(R"([{"t":2,"tap":"space"},{"t":1,"key":"w","down":true}])", "s.json", s, err)) << err;
  EXPECT_EQ(s.events[0].t, 1) << "sorted by time";
}

TEST_F(HeadlessTest, BadBotRouteIsRefusedWithItsPlace) {
  std::string file = (dir.path / "m.json").string();
  std::ofstream(file) << R"({"format":"skarv-map","version":1,"manager":{"type":"GamaManagerSpeedrun"},
      "objects":[{"name":"pad","shape":"box","size":[10,1,10]}],"bot":{"route":[{"to":[0,0,0],"hop":3}]}})";
  HeadlessOptions o;
  o.map = file;
  o.bot = true;
  o.seconds = 1;
  std::ostringstream out, err;
  // A refused map returns 2 and explains itself on the error stream, which is why no report is
  // parsed here.
  EXPECT_EQ(RunHeadlessMap(o, out, err), 2);
  EXPECT_NE(err.str().find("bot"), std::string::npos) << err.str();
}
