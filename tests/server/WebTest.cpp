// The web pages' routes on a running stack: the page folder (names, types,
// nothing outside it) and the JSON the pages read.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "HttpProbe.h"
#include "server/core/Text.h"
#include "server/domain/FileStore.h"
#include "server/domain/Scores.h"
#include "server/stack/Stack.h"
#include "server/stack/WebRoutes.h"
#include "server/store/Db.h"

using namespace server;
using server::test::HttpAnswer;
using server::test::HttpCall;
namespace fs = std::filesystem;

namespace {

// Makes the parent folders first, since ofstream doesn't create them and would fail silently.
// Binary mode keeps the bytes exact for the body comparisons.
void Write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

class WebTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("skarv-web-" + RandomText(8));
    Write(dir_ / "pages" / "index.html", "<!doctype html><p>boards</p>");
    Write(dir_ / "pages" / "board.js", "export {};");
    Write(dir_ / "pages" / "style.css", "body {}");
    // This file and the ones down to folder.html must not be served: a wrong extension, an
    // upper-case name, a file outside the folder, a symlink to it and a directory named like a
    // page. The last two have valid page names, so only a look at the file itself can refuse them.
    Write(dir_ / "pages" / "notes.txt", "not a page");
    Write(dir_ / "pages" / "Upper.html", "upper case");
    Write(dir_ / "secret.html", "outside the folder");
    fs::create_symlink(dir_ / "secret.html", dir_ / "pages" / "link.html");
    fs::create_directories(dir_ / "pages" / "folder.html");
    // Three entries for three cases: surf_deep is listed and has a file, speedrun_launch is listed
    // without one, and the third has a scene that climbs out of the folder.
    Write(dir_ / "maps" / "catalogue.json", R"({"version":1,"scenes":[
      {"oyunMode":"Surf","sceneName":"surf_deep","serverMapName":"Surf-Deep","listingMapName":"Deep"},
      {"oyunMode":"Speedrun","sceneName":"speedrun_launch","serverMapName":"Speedrun-Launch","listingMapName":"Launch"},
      {"oyunMode":"Surf","sceneName":"../secret","serverMapName":"Surf-Bad","listingMapName":"Bad"}]})");
    Write(dir_ / "maps" / "surf_deep.json", R"({"format":"skarv-map","version":1,"objects":[]})");

    Settings s;
    s.dataDir = (dir_ / "data").string();
    // Port 0 lets the system choose a free port, so tests don't collide; Get asks HttpPort() for
    // the real one.
    s.gamePort = s.friendsPort = s.httpPort = s.metricsPort = 0;
    s.runGame = s.runFriends = false;
    s.mapCatalogue = (dir_ / "maps" / "catalogue.json").string();
    s.webRoot = (dir_ / "pages").string();
    stack_ = std::make_unique<Stack>(s, &clock_);
    std::string err;
    ASSERT_TRUE(stack_->Start(&err)) << err;
    // A second connection to the stack's database, opened once Start has succeeded. Tests store
    // rows through it and read them back over HTTP.
    db_ = OpenSqlite((dir_ / "data" / "skarv.db").string());
  }
  // The server stops before the connection closes and the folder goes, so no request meets a
  // half-removed tree.
  void TearDown() override {
    if (stack_) stack_->Stop();
    db_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  HttpAnswer Get(const std::string& target) { return HttpCall(stack_->HttpPort(), "GET", target); }
  Json GetJson(const std::string& target) {
    const HttpAnswer a = Get(target);
    EXPECT_EQ(a.status, 200) << target;
    EXPECT_EQ(a.contentType, "application/json") << target;
    return Json::parse(a.body, nullptr, false);
  }

  fs::path dir_;
  // Members are destroyed in reverse order, so the clock outlives the stack that was given a
  // pointer to it.
  FakeClock clock_;
  std::unique_ptr<Stack> stack_;
  std::unique_ptr<Db> db_;
};

}  // namespace

// The stem takes 1 to 64 characters: 64 letters pass, 65 don't, and .html alone has none. The name
// ending in a line feed is there because a loose end-of-text match would let it through.
TEST(WebPageNames, OnlyFlatPageNamesOfThreeKindsHaveAType) {
  const std::pair<const char*, const char*> cases[] = {
      {"index.html", "text/html; charset=utf-8"}, {"viewer-2.js", "text/javascript; charset=utf-8"},
      {"style_x.css", "text/css; charset=utf-8"}, {"notes.txt", ""}, {"Index.html", ""}, {".html", ""},
      {"a/b.js", ""}, {"..", ""}, {"a.b.js", ""}, {"x.html\n", ""}, {"x.JS", ""}, {"", ""}, {"index", ""},
      {"x.svg", ""}};
  for (const auto& [name, type] : cases) EXPECT_EQ(WebPageType(name), type) << name;
  EXPECT_EQ(WebPageType(std::string(64, 'a') + ".js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(WebPageType(std::string(65, 'a') + ".js"), "");
}

TEST_F(WebTest, PagesComeFromTheirFolderWithFixedTypesAndNothingElse) {
  const HttpAnswer index = Get("/web/");
  EXPECT_EQ(index.status, 200);
  EXPECT_EQ(index.body, "<!doctype html><p>boards</p>");
  EXPECT_EQ(index.contentType, "text/html; charset=utf-8");
  EXPECT_NE(index.csp.find("script-src 'self'"), std::string::npos);
  EXPECT_EQ(index.nosniff, "nosniff");
  // Without the closing slash a browser would resolve a relative link such as board.js to
  // /board.js, so the bare path has to redirect.
  const HttpAnswer bare = Get("/web");
  EXPECT_EQ(bare.status, 301);
  EXPECT_EQ(bare.location, "/web/");
  EXPECT_EQ(Get("/web/board.js").contentType, "text/javascript; charset=utf-8");
  EXPECT_EQ(Get("/web/style.css").contentType, "text/css; charset=utf-8");
  EXPECT_EQ(Get("/web/style.css").nosniff, "nosniff");
  // %2f stands for a slash, %2e for a dot and %00 for a zero byte, so a check made only before
  // decoding would miss them.
  for (const char* target : {"/web/notes.txt", "/web/Upper.html", "/web/link.html", "/web/folder.html",
                             "/web/..%2fsecret.html", "/web/%2e%2e/secret.html", "/web/../secret.html",
                             "/web/missing.html", "/web/index.html%00.js", "/web/sub/index.html"}) {
    const HttpAnswer a = Get(target);
    EXPECT_EQ(a.status, 404) << target;
    // The text of secret.html must not leak in an error's body either.
    EXPECT_EQ(a.body.find("outside the folder"), std::string::npos) << target;
  }
}

// Day one has a at 30; day two has a at 35 and b at 33. So today lists b then a, and all time
// lists a (30) then b: a slower run on a new day counts for that day and leaves the old best
// alone.
TEST_F(WebTest, BoardsListEveryCatalogueMapWithTodayAndAllTime) {
  Scores scores(*db_, clock_);
  // The empty last field is the run's demo token; the demo test below fills it so that AttachDemo
  // can find the run.
  auto run = [](const std::string& map, const std::string& who, double t) {
    return ScoreInput{map, who, "user-" + who, "<b>" + who + "</b>", "tr", "Silver I", t, {}};
  };
  ASSERT_TRUE(scores.Submit(run("Surf-Deep", "a", 30)));
  clock_.AdvanceMs(86'400'000);
  ASSERT_TRUE(scores.Submit(run("Surf-Deep", "a", 35)));
  ASSERT_TRUE(scores.Submit(run("Surf-Deep", "b", 33)));
  ASSERT_TRUE(scores.Submit(run("Kz-Other", "c", 12)));

  const Json doc = GetJson("/api/boards");
  EXPECT_EQ(doc["day"], "20260102");
  ASSERT_EQ(doc["maps"].size(), 3u);  // the two usable catalogue maps, then other boards with runs
  const Json& deep = doc["maps"][0];
  EXPECT_EQ(deep["map"], "Surf-Deep");
  EXPECT_EQ(deep["scene"], "surf_deep");
  EXPECT_EQ(deep["name"], "Deep");
  EXPECT_EQ(deep["mode"], "Surf");
  EXPECT_EQ(deep["players"], (Json{{"today", 2}, {"alltime", 2}}));
  ASSERT_EQ(deep["today"]["scores"].size(), 2u);
  EXPECT_EQ(deep["today"]["scores"][0]["guidsub"], "b");
  EXPECT_EQ(deep["today"]["scores"][1]["timef"], 35.0);
  ASSERT_EQ(deep["alltime"]["scores"].size(), 2u);
  EXPECT_EQ(deep["alltime"]["scores"][0]["guidsub"], "a");
  EXPECT_EQ(deep["alltime"]["scores"][0]["timef"], 30.0);
  EXPECT_EQ(deep["alltime"]["scores"][0]["nick"], "<b>a</b>");  // data, escaped by the page
  EXPECT_EQ(doc["maps"][1]["map"], "Speedrun-Launch");
  EXPECT_EQ(doc["maps"][1]["today"]["count"], 0);
  EXPECT_EQ(doc["maps"][2]["map"], "Kz-Other");
  EXPECT_EQ(doc["maps"][2]["scene"], "");

  EXPECT_EQ(GetJson("/api/boards/Surf-Deep"), deep);
  // A name with a slash in it is a 404, while a well-formed name without runs answers 200 with an
  // empty board.
  EXPECT_EQ(Get("/api/boards/bad%2Fname").status, 404);
  EXPECT_EQ(GetJson("/api/boards/Unplayed-Map")["alltime"]["count"], 0);

  // The document is built at most once in WebBoards::kCacheMs, whoever asks.
  ASSERT_TRUE(scores.Submit(run("Surf-Deep", "d", 20)));
  // deep still holds the answer from before d's run. One millisecond short of the limit the old
  // document comes back; at the limit it is rebuilt, and d leads with 20 against b's 33.
  clock_.AdvanceMs(WebBoards::kCacheMs - 1);
  EXPECT_EQ(GetJson("/api/boards")["maps"][0], deep);
  clock_.AdvanceMs(1);
  EXPECT_EQ(GetJson("/api/boards")["maps"][0]["today"]["scores"][0]["guidsub"], "d");
}

TEST_F(WebTest, MapFilesByCatalogueSceneAndTheStoredDemos) {
  const Json maps = GetJson("/api/maps");
  ASSERT_EQ(maps["maps"].size(), 2u);  // the entry whose scene is a path is left out
  EXPECT_EQ(maps["maps"][0], (Json{{"scene", "surf_deep"}, {"map", "Surf-Deep"}, {"name", "Deep"}, {"mode", "Surf"}}));
  const HttpAnswer map = Get("/api/maps/surf_deep");
  EXPECT_EQ(map.status, 200);
  EXPECT_EQ(map.contentType, "application/json");
  EXPECT_EQ(map.body, R"({"format":"skarv-map","version":1,"objects":[]})");
  // catalogue matches a real file in the same folder but is no scene, so it must not be served;
  // nor is a scene name with its extension.
  for (const char* target : {"/api/maps/speedrun_launch" /* listed, no file */, "/api/maps/catalogue",
                             "/api/maps/..%2Fsecret", "/api/maps/surf_deep.json", "/api/maps/nothing"})
    EXPECT_EQ(Get(target).status, 404) << target;

  // Two stored demos: one tied to its run's board entry, one whose run was not the best.
  Scores scores(*db_, clock_);
  ASSERT_TRUE(scores.Submit({"Surf-Deep", "a", "user-a", "Ann", "tr", "Silver I", 30, "aaaaaaaaaaaaaaaa"}));
  FileStore files(dir_ / "data" / "store");
  const auto tied = files.Put("demos", ".json.gz", Gzip(R"({"frames":[]})"));
  const auto loose = files.Put("demos", ".json.gz", Gzip(R"({"frames":[]})"));
  ASSERT_TRUE(tied && loose);
  db_->Exec("INSERT INTO demos (file, token, map, guidsub, bytes, created, checked) VALUES (?, 't', 'Surf-Deep', 'a', 1, 100, 1)", {*tied});
  db_->Exec("INSERT INTO demos (file, token, map, guidsub, bytes, created, checked, verify) VALUES (?, 't', 'Kz-Other', 'a', 1, 200, 1, 'rejected')", {*loose});
  // Ties the file to the run by the run's own token. The list can then show Ann and 00:30.000 for
  // it, while the other demo gets nulls for nick and time.
  ASSERT_TRUE(scores.AttachDemo("aaaaaaaaaaaaaaaa", *tied));

  const Json all = GetJson("/api/demos");
  ASSERT_EQ(all["demos"].size(), 2u);
  // Newest first: created 200 comes before 100.
  EXPECT_EQ(all["demos"][0], (Json{{"file", *loose}, {"map", "Kz-Other"}, {"created", 200}, {"nick", nullptr},
                                   {"time", nullptr}, {"timef", nullptr}, {"verify", "rejected"}}));
  EXPECT_EQ(all["demos"][1], (Json{{"file", *tied}, {"map", "Surf-Deep"}, {"created", 100}, {"nick", "Ann"},
                                   {"time", "00:30.000"}, {"timef", 30.0}, {"verify", "none"}}));
  const Json one = GetJson("/api/demos?map=Surf-Deep");
  ASSERT_EQ(one["demos"].size(), 1u);
  EXPECT_EQ(one["demos"][0]["file"], *tied);
  // Unlike the boards route, a bad map name here gives 200 and an empty list.
  EXPECT_TRUE(GetJson("/api/demos?map=..%2F..")["demos"].empty());
  // The board links to the demo, which the demo service answers.
  EXPECT_EQ(GetJson("/api/boards/Surf-Deep")["alltime"]["scores"][0]["demoFile"], *tied);
  EXPECT_EQ(Get("/demos/" + *tied).status, 200);
}
