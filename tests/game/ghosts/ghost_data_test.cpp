// The ghost record: its file form (key order, compact text, round trip), the upload
// body, and the guarded readers of what the ghost service sends.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/Math.h"
#include "game/ghosts/GhostData.h"
#include "game/ghosts/GhostPlayer.h"
#include "engine/core/GameObject.h"
#include "engine/core/Runtime.h"
#include "engine/core/Transform.h"

using namespace game;
using Json = nlohmann::ordered_json;

namespace {

// Builds the small ghost that the file and upload tests share, then checks the record on its way
// out and back in. Positions and rotations are kept as whole thousandths, so 1000 is one unit and
// a ry and rw of 707 each mean a turn of 90 degrees. Writing is tested down to the exact text,
// reading by feeding broken service replies that must be refused with a reason as well as good
// ones. The last test moves a body toward such samples as playback does.
GhostData Sample() {
  GhostData g;
  g.nick = "Ann";
  g.mapname = g.mapid = "Surf-Deep";
  g.flag = "flags_30";
  g.time = 12.345f;
  g.type = "success";
  g.distance = 4321;
  g.moves = {Move{1000, 2000, -3000, 707, 707}, Move{1500, 2000, -2500, 0, 1000}};
  g.len = 2;
  return g;
}

TEST(GhostFile, KeysInOrderCompactAndReadBack) {
  const std::string text = GhostFileText(Sample());
  // Searching backwards from position 0 can match only at the very start, so a result of 0 means
  // the text begins with these keys in this order.
  EXPECT_EQ(text.rfind("{\"nick\":\"Ann\",\"mapname\":\"Surf-Deep\",\"mapid\":\"Surf-Deep\",\"flag\":\"flags_30\",\"len\":2,"
                      "\"distance\":4321,\"time\":12.345",
                      0),
            0u)
      << text;
  EXPECT_NE(text.find("\"type\":\"success\",\"moves\":[{\"x\":1000,\"y\":2000,\"z\":-3000,\"ry\":707,\"rw\":707},"),
            std::string::npos)
      << text;
  // None of the sample's values contains a space, so any space found would come from the
  // formatting.
  EXPECT_EQ(text.find(' '), std::string::npos);
  auto back = GhostFromJson(Json::parse(text), nullptr);
  ASSERT_TRUE(back);
  // The text holds 12.345, not the longer digits the float has when widened to a double, and must
  // still give back the same float.
  EXPECT_EQ(back->time, 12.345f);  // the float reads back exactly
  EXPECT_EQ(back->moves.size(), 2u);
  EXPECT_EQ(back->moves[1].z, -2500);
  // Writing the record again must give the same text, which also covers the fields not compared
  // one by one.
  EXPECT_EQ(GhostFileText(*back), text);
}

TEST(GhostFile, SamplesAreFixedPointTruncatedTowardZero) {
  // A body yaw of 90 degrees: sin and cos of 45 degrees x 1000, truncated.
  Move m = Move::From(engine::Vec3(1.23456f, -0.0009f, -7.9999f), engine::math::Euler(0, 90, 0));
  EXPECT_EQ(m.ry, 707);
  EXPECT_EQ(m.rw, 707);
  EXPECT_EQ(m.x, 1234);
  EXPECT_EQ(m.y, 0);
  EXPECT_EQ(m.z, -7999);
  // Reading back only divides by 1000. The squares of 0.707 and 0.707 add up to about 0.9997, so
  // the result is slightly short of a unit rotation and whoever blends it must normalise.
  const engine::Quat q = m.Rotation();
  EXPECT_FLOAT_EQ(q.y, 0.707f);
  EXPECT_FLOAT_EQ(q.w, 0.707f);
  EXPECT_EQ(q.x, 0);
}

TEST(GhostUpload, BodyCarriesTheFileTextAsOneStringAndTheAccount) {
  const GhostData g = Sample();
  const std::string file = GhostFileText(g);
  Json body = UploadPayload(g, file, "1.2.3", {"u1", "k1"});
  // The ordered JSON type keeps keys as they were inserted, so this list checks their order as
  // well as their names.
  std::vector<std::string> keys;
  for (auto& [k, v] : body.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"nick", "flag", "mapname", "mapid", "type", "time", "len", "distance",
                                            "version", "ghost", "guid", "u_key"}));
  ASSERT_TRUE(body["ghost"].is_string());
  // The ghost is JSON text inside a JSON string and has to be parsed a second time before it can
  // be compared.
  EXPECT_EQ(Json::parse(body["ghost"].get<std::string>()), Json::parse(file));
  EXPECT_EQ(body["version"], "1.2.3");
}

// Wraps a ghost in the outer object the service sends. The ghost text is pasted in unquoted, so a
// case can place any value or even broken JSON there. The extra part must end with its own comma.
std::string FileWith(const std::string& ghost, const std::string& extra = "") {
  return "{\"_id\":\"abc\",\"nick\":\"Ann\"," + extra + "\"ghost\":" + ghost + "}";
}

TEST(GhostServiceInput, BadGhostFilesAreRefusedWithAReason) {
  const std::string goodMove = "{\"x\":1,\"y\":2,\"z\":3,\"ry\":0,\"rw\":1000}";
  std::string many = "{\"type\":\"success\",\"moves\":[";
  // The loop includes the limit itself, which makes exactly one move too many.
  for (size_t i = 0; i <= GhostLimits::kMaxMoves; ++i) many += (i ? "," : "") + goodMove;
  many += "]}";
  std::string huge = "{\"type\":\"success\",\"moves\":[";
  while (huge.size() <= GhostLimits::kMaxBodyBytes) huge += goodMove + ",";
  // The last move has no comma after it, so the text is valid JSON and its refusal cannot be put
  // down to syntax.
  huge += goodMove + "]}";
  // Each row breaks one rule and names a piece of the error it must produce. For example,
  // 5000000000 is a whole number but does not fit 32 bits, and an rw of 5000 would stand for 5.0
  // where a unit rotation reaches 1.0.
  struct Case {
    const char* what;
    std::string body;
    const char* reason;  // part of the error text
  } cases[] = {
      {"not JSON", "{\"ghost\":", "not JSON"},
      {"NaN literal", FileWith("{\"type\":\"success\",\"moves\":[{\"x\":NaN,\"y\":0,\"z\":0,\"ry\":0,\"rw\":1}]}"),
       "not JSON"},
      {"a list", "[1,2]", "not a JSON object"},
      {"ghost missing", "{\"nick\":\"Ann\"}", "\"ghost\""},
      {"ghost as a string", FileWith("\"{}\""), "\"ghost\""},
      {"moves missing", FileWith("{\"type\":\"success\"}"), "\"moves\""},
      {"moves not a list", FileWith("{\"type\":\"success\",\"moves\":{}}"), "\"moves\""},
      {"coordinate as text", FileWith("{\"type\":\"success\",\"moves\":[{\"x\":\"1\",\"y\":0,\"z\":0,\"ry\":0,\"rw\":1}]}"),
       "\"x\" is not a number"},
      {"coordinate missing", FileWith("{\"type\":\"success\",\"moves\":[{\"x\":1,\"z\":0,\"ry\":0,\"rw\":1}]}"),
       "\"y\" is missing"},
      {"huge coordinate", FileWith("{\"type\":\"success\",\"moves\":[{\"x\":5000000000,\"y\":0,\"z\":0,\"ry\":0,\"rw\":1}]}"),
       "out of range"},
      {"huge float", FileWith("{\"type\":\"success\",\"moves\":[{\"x\":1e300,\"y\":0,\"z\":0,\"ry\":0,\"rw\":1}]}"),
       "out of range"},
      {"rotation beyond a unit", FileWith("{\"type\":\"success\",\"moves\":[{\"x\":0,\"y\":0,\"z\":0,\"ry\":0,\"rw\":5000}]}"),
       "out of range"},
      {"a move not an object", FileWith("{\"type\":\"success\",\"moves\":[7]}"), "not an object"},
      {"nick of a wrong type", "{\"nick\":5,\"ghost\":{\"type\":\"success\",\"moves\":[]}}", "\"nick\""},
      {"time of a wrong type", FileWith("{\"type\":\"success\",\"time\":\"10\",\"moves\":[]}"), "\"time\""},
      {"unknown type", FileWith("{\"type\":\"maybe\",\"moves\":[]}"), "neither"},
      {"too many moves", FileWith(many), "more than"},
      {"too large", FileWith(huge), "too large"},
  };
  for (auto& c : cases) {
    // Fresh for each row, so the text of an earlier refusal cannot satisfy the check.
    std::string error;
    EXPECT_FALSE(ParseGhostFile(c.body, &error)) << c.what;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
  }
}

TEST(GhostServiceInput, GoodFilesAndIdListsRead) {
  std::string error;
  auto f = ParseGhostFile(
      FileWith("{\"nick\":\"x\",\"type\":\"fail\",\"time\":3.5,\"unknown\":[1],\"moves\":[{\"x\":-1,\"y\":2,\"z\":3,\"ry\":4,\"rw\":5}]}",
               "\"time\":3.5,\"len\":1,\"extra\":{\"deep\":[]},"),
      &error);
  ASSERT_TRUE(f) << error;
  // Both levels carry a nick, and the outer one is used for the file. Unknown keys at either level
  // are passed over without an error.
  EXPECT_EQ(f->nick, "Ann");
  EXPECT_EQ(f->ghost.type, "fail");
  ASSERT_EQ(f->ghost.moves.size(), 1u);
  EXPECT_EQ(f->ghost.moves[0].x, -1);

  int skipped = 0;
  // A bad entry is dropped and counted while the rest of the list is kept. Out of six, the
  // path-like id, the number, the empty id and the bare string go, leaving a1 and b_2-c in their
  // order.
  auto ids = ParseGhostIds(
      "{\"ghostIds\":[{\"id\":\"a1\",\"type\":\"success\"},{\"id\":\"../etc\",\"type\":\"fail\"},{\"id\":7},"
      "{\"id\":\"\"},\"x\",{\"id\":\"b_2-c\",\"type\":\"fail\"}]}",
      &error, &skipped);
  ASSERT_TRUE(ids) << error;
  ASSERT_EQ(ids->size(), 2u);
  EXPECT_EQ((*ids)[1].id, "b_2-c");
  EXPECT_EQ(skipped, 4);
  auto empty = ParseGhostIds("{\"ghostIds\":[]}", &error);
  ASSERT_TRUE(empty);
  // An empty list is a valid answer and differs from a failure, which returns nothing at all.
  EXPECT_TRUE(empty->empty());
  EXPECT_FALSE(ParseGhostIds("{\"ghostIds\":{}}", &error));
  EXPECT_FALSE(ParseGhostIds("{}", &error));

  auto count = ParseGhostCount("{\"ghostCount\":3,\"enableGhostRecording\":true}", &error);
  ASSERT_TRUE(count);
  EXPECT_EQ(count->ghostCount, 3);
  EXPECT_TRUE(count->enableGhostRecording);
  // The text "yes" is not converted to a boolean, so the whole reply is refused.
  EXPECT_FALSE(ParseGhostCount("{\"ghostCount\":3,\"enableGhostRecording\":\"yes\"}", &error));
  EXPECT_FALSE(ParseGhostCount("{\"ghostCount\":-1}", &error));
}

// The body's glide toward its target: jump beyond 8 units, else ease by k = clamp(dt*5, 0, 0.45)
// (height twice as fast).
TEST(GhostGlide, EasesNearTargetsAndJumpsToFarOnes) {
  engine::Runtime::Get().Reset();
  auto* body = engine::GameObject::Create("b")->transform();
  // Each row starts at the origin, so the expected position is the target times the blend factor.
  // In the third row 0.6 / 12 gives 0.05 along x, while the height covers twice that, 0.1.
  struct Case {
    engine::Vec3 target;
    float dt;
    engine::Vec3 expect;
  } cases[] = {
      {{10, 0, 0}, 1.0f / 60, {10, 0, 0}},                           // far: jumps
      {{1, 0, 0}, 1.0f / 60, {1.0f / 12, 0, 0}},                     // k = 0.0833
      {{0.6f, 0.6f, 0}, 1.0f / 60, {0.6f / 12, 0.6f / 6, 0}},        // height at 2k
      {{1, 1, 1}, 0.2f, {0.45f, 0.9f, 0.45f}},                       // a long frame clamps k at 0.45
  };
  for (auto& c : cases) {
    // Glide continues from wherever the body stands, so without this reset each row would start at
    // the end of the one before.
    body->SetPosition(engine::Vec3(0));
    body->SetRotation(engine::math::Identity());
    GhostPlayer::Glide(body, c.target, engine::math::Identity(), c.dt, 8);
    EXPECT_NEAR(body->position().x, c.expect.x, 1e-4f);
    EXPECT_NEAR(body->position().y, c.expect.y, 1e-4f);
    EXPECT_NEAR(body->position().z, c.expect.z, 1e-4f);
  }
  // Rotation: the normalised blend toward the (not quite unit) stored rotation.
  body->SetRotation(engine::math::Identity());
  // The body still stands where the last row left it, well within 8 units of this target, so the
  // turn is eased and not jumped. With k at 0.45 the blend gives y of about 0.32 and w of about
  // 0.87, a yaw near 40 degrees.
  GhostPlayer::Glide(body, engine::Vec3(0.5f, 0, 0), Move{0, 0, 0, 707, 707}.Rotation(), 0.2f, 8);
  const float yaw = engine::math::ToEuler(body->rotation()).y;
  EXPECT_GT(yaw, 30);
  EXPECT_LT(yaw, 50);
  // This test has no fixture, so it clears its own body out of the shared runtime.
  engine::Runtime::Get().Reset();
}

}  // namespace
