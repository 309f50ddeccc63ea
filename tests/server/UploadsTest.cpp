#include "Fixture.h"
#include "server/domain/Uploads.h"

using namespace server;
using namespace server::test;

namespace {
std::string DemoGz(std::size_t padding = 0) {
  Json d{{"nick", "n"}, {"mapname", "Surf-Deep"}, {"frames", Json::array({Json{{"t", 0.02}}})},
         {"pad", std::string(padding, 'a')}};
  return Gzip(d.dump());
}
Json GhostBody(const std::string& type, double time, int distance) {
  return Json{{"nick", "g"}, {"flag", "tr"}, {"mapname", "Surf-Deep"}, {"mapid", "7"}, {"type", type},
              {"time", time}, {"len", 3}, {"distance", distance}, {"version", "1.0"},
              {"ghost", Json{{"nick", "g"}, {"moves", Json::array()}}.dump()}};
}
}  // namespace

class UploadsTest : public StoreFixture {};

TEST_P(UploadsTest, DemoUploadChecksAndTies) {
  FileStore files(dir_ / "store");
  Scores scores(*db_, clock_);
  Demos demos(*db_, files, scores, clock_);
  const std::string token = "abcdefghijklmnop";
  scores.Submit({"Surf-Deep", "guidsub00000", "u", "n", "tr", "r", 30, token});

  const struct {
    std::string token, roomGuid, body;
    int status;
  } bad[] = {
      {token, "Surf-Deep~g", "not gzip at all, not at all", 400},
      {token, "Surf-Deep~g", Gzip("{not json"), 400},
      {token, "Surf-Deep~g", Gzip("[1,2]"), 400},
      {token, "Surf-Deep~g", std::string(Demos::kMaxCompressed + 1, 'x'), 413},
      {"unknown000000000", "Surf-Deep~g", DemoGz(), 403},
      {"../../etc/passwd", "Surf-Deep~g", DemoGz(), 400},
  };
  for (const auto& b : bad) EXPECT_EQ(demos.Upload(b.token, b.roomGuid, b.body).status, b.status) << b.status;

  const auto ok = demos.Upload(token, "Surf-Deep~somefullguid", DemoGz());
  ASSERT_EQ(ok.status, 200) << ok.body.dump();
  const std::string file = ok.body["fileName"];
  EXPECT_TRUE(FileStore::IsOurName(file, ".json.gz"));
  EXPECT_EQ(scores.Board("Surf-Deep")["scores"][0]["demoFile"], file);
  EXPECT_TRUE(demos.Find(file));
  EXPECT_EQ(demos.Upload(token, "Surf-Deep~g", DemoGz()).status, 403);  // token used
  for (const char* name : {"../skarv.db", "x.json.gz", "", "/etc/passwd"}) EXPECT_FALSE(demos.Find(name)) << name;
}

TEST_P(UploadsTest, DemoThatInflatesPast64MiBIsRefused) {
  FileStore files(dir_ / "store");
  Scores scores(*db_, clock_);
  Demos demos(*db_, files, scores, clock_);
  scores.Submit({"Surf-Deep", "g", "u", "n", "tr", "r", 30, "bombbombbombbomb"});
  const std::string bomb = DemoGz(Demos::kMaxUncompressed + 1);
  ASSERT_LT(bomb.size(), Demos::kMaxCompressed);
  EXPECT_EQ(demos.Upload("bombbombbombbomb", "Surf-Deep~g", bomb).status, 400);
}

TEST_P(UploadsTest, GhostUploadCountIdsAndFiles) {
  FileStore files(dir_ / "store");
  Ghosts ghosts(*db_, files, clock_, 8);
  EXPECT_EQ(ghosts.Count("Surf-Deep"), (Json{{"ghostCount", 0}, {"enableGhostRecording", true}}));
  for (int i = 0; i < 5; ++i) ASSERT_EQ(ghosts.Upload(GhostBody("success", 10.0 + i, 100).dump(), "").status, 200);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(ghosts.Upload(GhostBody("fail", 5, 10 * i).dump(), "").status, 200);
  EXPECT_EQ(ghosts.Count("Surf-Deep"), (Json{{"ghostCount", 8}, {"enableGhostRecording", false}}));
  EXPECT_EQ(ghosts.Upload(GhostBody("fail", 5, 1).dump(), "").status, 409);  // the map's store is full

  Json badType = GhostBody("maybe", 5, 1), notGhost = GhostBody("fail", 5, 1);
  notGhost["ghost"] = "[]";
  for (const Json& b : {badType, notGhost, Json::array()}) EXPECT_EQ(ghosts.Upload(b.dump(), "").status, 400);

  // Rank 18 (best) gets the fastest success ghosts, rank 1 the slowest.
  auto times = [&](int rank) {
    std::vector<double> t;
    const Json list = ghosts.Ids("Surf-Deep", 0, 2, rank);
    for (const auto& g : list["ghostIds"]) t.push_back(ghosts.File(g["id"])->at("time"));
    return t;
  };
  EXPECT_EQ(times(18), (std::vector<double>{11, 10}));
  EXPECT_EQ(times(0), (std::vector<double>{14, 13}));
  const Json mixed = ghosts.Ids("Surf-Deep", 9, 9, 9)["ghostIds"];
  EXPECT_EQ(mixed.size(), 8u);  // as many as exist

  const std::string id = mixed[0]["id"];
  const auto file = ghosts.File(id);
  ASSERT_TRUE(file);
  EXPECT_TRUE((*file)["ghost"].is_object());
  EXPECT_EQ((*file)["_id"], id);
  for (const char* bad : {"../../skarv.db", "", "UPPERCASEUPPERCASEUPPERC"}) EXPECT_FALSE(ghosts.File(bad)) << bad;
}

SKARV_STORE_SUITE(UploadsTest);
