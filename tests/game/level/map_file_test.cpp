/*
 * Checks map loading from JSON text up to a full headless run. The MapFileErrors tests hand text
 * straight to MapFile::Parse with the label "m.json", so they need no map files, and they read
 * either the returned definition or the error string. The CatalogueTest tests go through
 * MapSceneList, MapFile::Load and RunHeadlessMap, and judge a run by its exit code and two output
 * streams. Errors are matched as substrings, so rewording a message or changing how a field path
 * is built breaks these tests.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "../support/PrefFixture.h"
#include "game/app/Headless.h"
#include "game/level/MapFile.h"
#include "game/level/MapSceneList.h"

using namespace game;

// Each text has one fault, and the expected string pins both the field path and the reason.
// Indices count from 0: in the negative size case the first object is valid, so the error must
// name objects[1].
TEST(MapFileErrors, NameFilePlaceAndField) {
  struct {
    const char* text;
    const char* expect;
  } cases[] = {
      {R"({"format":"skarv-map","version":1,"manager":{"type":"GamaManagerSpeedrun"},"objects":[)", "m.json: syntax"},
      {R"({"version":1,"manager":{"type":"GamaManagerSpeedrun"},"objects":[]})", "m.json.format: missing"},
      {R"({"format":"skarv-map","version":2,"manager":{"type":"GamaManagerSpeedrun"},"objects":[]})", "m.json.version"},
      {R"({"format":"skarv-map","version":1,"manager":{"type":"Nope"},"objects":[]})", "m.json: manager.type: unknown mode manager"},
      {R"({"format":"skarv-map","version":1,"manager":{"type":"GamaManagerSpeedrun"},"objects":[{"shape":"blob"}]})",
       "m.json: objects[0].shape: unknown shape"},
      {R"({"format":"skarv-map","version":1,"manager":{"type":"GamaManagerSpeedrun"},"objects":[{"name":"a"},{"name":"b","shape":"box","size":[1,-1,1]}]})",
       "m.json: objects[1].size"},
      {R"({"format":"skarv-map","version":1,"manager":{"type":"GamaManagerSpeedrun"},"objects":[{"name":"a","components":[{"type":"Teleporter"}]}]})",
       "m.json: objects[0].components[0].TeleportTarget: missing"},
      {R"({"format":"skarv-map","version":1,"manager":{"type":"GamaManagerSpeedrun","baslangic":"nowhere"},"objects":[]})",
       "m.json: manager.baslangic: no object named \"nowhere\""},
      {R"({"format":"skarv-map","version":1,"manager":{"type":"GamaManagerSpeedrun"},"objects":[{"name":"a"},{"name":"a"}]})",
       "m.json: objects[1].name: another object is already named \"a\""},
      {R"({"format":"skarv-map","version":1,"manager":{"type":"GamaManagerSpeedrun"},"physics":{"Gravity":"high"},"objects":[]})",
       "m.json: physics.Gravity: expected a number"},
      {R"({"format":"skarv-map","version":1,"manager":{"type":"GamaManagerSpeedrun"},"objects":[{"name":"a","repeat":{"count":100000}}]})",
       "m.json: objects[0].repeat.count"},
  };
  // EXPECT rather than ASSERT lets the remaining cases run after one fails; printing the text or
  // the error tells which case it was.
  for (auto& c : cases) {
    std::string err;
    EXPECT_FALSE(MapFile::Parse(c.text, "m.json", err).has_value()) << c.text;
    EXPECT_NE(err.find(c.expect), std::string::npos) << "got: " << err;
  }
}

// Copy k sits at position + k * offset, so p_2 is at (0, 0 + 2*1, 1 + 2*10) = (0, 2, 21). The
// manager's baslangic refers to p_2, a name that exists only after expansion, so names must be
// resolved against the expanded objects.
TEST(MapFileErrors, RepeatMakesNamedCopies) {
  std::string err;
  auto def = MapFile::Parse(
      R"({"format":"skarv-map","version":1,"manager":{"type":"GamaManagerSpeedrun","baslangic":"p_2"},
          "objects":[{"name":"p","shape":"box","position":[0,0,1],"repeat":{"count":3,"offset":[0,1,10]}}]})",
      "m.json", err);
  ASSERT_TRUE(def) << err;
  // Must stop the test on a mismatch, because objects[2] is indexed next.
  ASSERT_EQ(def->objects.size(), 3u);
  EXPECT_EQ(def->objects[2].name, "p_2");
  EXPECT_EQ(def->objects[2].position, engine::Vec3(0, 2, 21));
}

// Nested "children" and "repeat" are bounded before anything is copied or built;
// each limit is named in the error, and a map just inside the limits loads.
TEST(MapFileErrors, NestingAndObjectCountAreBounded) {
  auto map = [](const std::string& objects) {
    return R"({"format":"skarv-map","version":1,"manager":{"type":"GamaManagerSpeedrun"},"objects":)" + objects + "}";
  };
  // Each level adds two brackets, "[" and "{". With the limit at 32, one level too many is 33*2 +
  // 2 + 1 = 69 brackets deep with the outer object, still under 100, so the "children" limit is
  // the one reported. At 10000 levels the general nesting limit answers first.
  auto chain = [](int levels) {  // an object with `levels` levels of children below it
    std::string open, close;
    for (int k = 0; k < levels; ++k) open += "[{\"children\":", close += "}]";
    return open + "[{}]" + close;
  };
  // Expands to outer * (1 + inner) objects, as every copy of p brings its own children: 500 * 41 =
  // 20500 is over the limit. No single count is too large here, so only the total can be refused.
  auto grid = [](int outer, int inner) {  // outer copies, each with `inner` child copies
    return R"([{"name":"p","repeat":{"count":)" + std::to_string(outer) + R"(},"children":[{"name":"c","repeat":{"count":)" +
           std::to_string(inner) + "}}]}]";
  };
  struct {
    std::string objects;
    const char* expect;  // nullptr: loads
  } cases[] = {
      {chain(MapFile::kMaxChildDepth), nullptr},
      {chain(MapFile::kMaxChildDepth + 1), "\"children\" nest deeper than 32 levels"},
      {chain(10000), "nested deeper than 100 levels"},
      {std::string(5000, '[') + std::string(5000, ']'), "nested deeper than 100 levels"},
      {grid(500, 39), nullptr},  // 500 x (1 + 39) = 20000
      {grid(500, 40), "more than 20000 objects"},
      {R"([{"name":"a","repeat":{"count":500},"children":[{"name":"b","repeat":{"count":500},"children":[{"name":"c","repeat":{"count":500}}]}]}])",
       "the map expands to more than 20000 objects"},
  };
  for (auto& c : cases) {
    std::string err;
    auto def = MapFile::Parse(map(c.objects), "m.json", err);
    if (!c.expect) {
      EXPECT_TRUE(def.has_value()) << err;
      continue;
    }
    EXPECT_FALSE(def.has_value()) << c.expect;
    EXPECT_NE(err.find(c.expect), std::string::npos) << "got: " << err;
  }
  // Brackets inside texts are not nesting.
  std::string err;
  // The name holds 500 brackets, well past the limit of 100, so a depth count that ignored string
  // quoting would refuse this valid map.
  EXPECT_TRUE(MapFile::Parse(map(R"([{"name":")" + std::string(500, '[') + R"("}])"), "m.json", err)) << err;
}

class CatalogueTest : public PrefTest {};

TEST_F(CatalogueTest, EveryShippedMapLoadsAndHoldsThePlayer) {
  auto* list = MapSceneList::i();
  ASSERT_GE(list->scenes.size(), 15u);
  // Indexed by the numeric value of oyunMode, so every mode must stay below 9; enlarge the array
  // when adding modes beyond that.
  int modes[9] = {};
  for (auto& s : list->scenes) {
    ++modes[int(s.oyunMode)];
    std::string err;
    auto def = MapFile::Load(s.sceneName, err);
    ASSERT_TRUE(def) << err;
    bool finish = false;
    // A std::function, since the lambda calls itself to reach children at any depth. It captures
    // finish by reference, so one LevelSonu anywhere in the tree is enough.
    std::function<void(const std::vector<ObjectDef>&)> scan = [&](const std::vector<ObjectDef>& objs) {
      for (auto& o : objs) {
        for (auto& c : o.components) finish |= c.type == "LevelSonu";
        scan(o.children);
      }
    };
    scan(def->objects);
    EXPECT_TRUE(finish) << s.serverMapName << " has a finish";
    EXPECT_TRUE(def->physics.has_value()) << s.serverMapName;
    // Two seconds standing at the start: no fall, no finish.
    HeadlessOptions o;
    o.map = s.serverMapName;
    o.seconds = 2;
    std::ostringstream out, errs;
    // Has to succeed before the output is parsed as JSON, because the parser throws on text that
    // isn't valid JSON.
    ASSERT_EQ(RunHeadlessMap(o, out, errs), 0) << errs.str();
    auto r = nlohmann::ordered_json::parse(out.str());
    EXPECT_FALSE(r["fell"].get<bool>()) << s.serverMapName;
  }
  EXPECT_GE(modes[int(OyunMode::Surf)], 3);
  EXPECT_GE(modes[int(OyunMode::Speedrun)], 3);
  EXPECT_NE(list->FindSceneByServerMapName("Speedrun-Careful"), nullptr);
  EXPECT_NE(list->FindSceneByServerMapName("Surf-Deep"), nullptr);
  EXPECT_EQ(list->FindSceneByServerMapName("menu"), nullptr);
}

TEST_F(CatalogueTest, BadMapsExitWithOneLineAndTouchNothing) {
  std::string broken = (dir.path / "broken.json").string();
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before any run reads it.
  std::ofstream(broken) << R"({"format":"skarv-map","version":1,"manager":{"type":"GamaManagerSpeedrun"},"objects":[{"shape":"box","size":[1,1]}]})";
  struct {
    std::string map;
    const char* expect;
  } cases[] = {{"No-Such-Map", "No-Such-Map: unknown map"}, {broken, "objects[0].size: expected 3 numbers"}};
  // The map option accepts a catalogue name or a file path; one case covers each. Both failures
  // return 2 and leave the normal output empty, with the reason on the error stream only.
  for (auto& c : cases) {
    HeadlessOptions o;
    o.map = c.map;
    o.seconds = 1;
    std::ostringstream out, err;
    EXPECT_EQ(RunHeadlessMap(o, out, err), 2);
    EXPECT_NE(err.str().find(c.expect), std::string::npos) << err.str();
    EXPECT_TRUE(out.str().empty());
  }
  EXPECT_FALSE(store->HasKey("FirstStart")) << "nothing stored is touched";
  // Here the map name is a good one and the input file is absent, so the error must name that file
  // while the exit code is again 2.
  HeadlessOptions o;
  o.map = "Speedrun-Starlight";
  o.inputFile = (dir.path / "missing.json").string();
  std::ostringstream out, err;
  EXPECT_EQ(RunHeadlessMap(o, out, err), 2);
  EXPECT_NE(err.str().find("missing.json: cannot be read"), std::string::npos);
}
