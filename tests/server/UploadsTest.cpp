/*
 * Tests the two upload paths, demos and ghosts, from the request body to the stored file, its
 * database row and the later download. A demo is tied to a score by the token given to
 * Scores::Submit, so an account and a submitted run must come before a demo upload can succeed. A
 * ghost needs an account key, a known map and room within the rate, daily and per-map limits. The
 * later tests feed both paths deep, wide or highly compressed JSON and check that it is refused
 * early, with little memory, and that files stored earlier are checked when read.
 */
#include <cstring>
#include <fstream>
#include <map>
#include <set>

#include "Fixture.h"
#include "server/domain/Uploads.h"

using namespace server;
using namespace server::test;

namespace {
// A small valid demo. The padding is one repeated letter, which gzip shrinks to almost nothing, so
// a huge plain text still makes a small upload.
std::string DemoGz(std::size_t padding = 0) {
  Json d{{"nick", "n"}, {"mapname", "Surf-Deep"}, {"frames", Json::array({Json{{"t", 0.02}}})},
         {"pad", std::string(padding, 'a')}};
  return Gzip(d.dump());
}
const std::set<std::string> kMaps = {"Surf-Deep", "Speedrun-Careful"};
// Arrays inside each other: Nested(3) is "[[[]]]". It is valid JSON, so only a depth limit can
// refuse it.
std::string Nested(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// Resident-memory peak growth while `f` runs (the kernel's high-water mark, reset
// first); nullopt where the kernel does not offer the reset.
template <class F>
std::optional<long> PeakGrowthKiB(F f) {
  // Returns the number after a label in the process status. stol skips the blanks before the
  // number and stops at the unit; -1 means the label was not found.
  auto field = [](const char* name) {
    std::ifstream st("/proc/self/status");
    std::string line;
    while (std::getline(st, line))
      if (line.rfind(name, 0) == 0) return std::stol(line.substr(std::strlen(name)));
    return -1L;
  };
  {
    // Writing 5 here resets the peak to the current resident size. The enclosing block closes the
    // stream, so the write is flushed before the readings below.
    std::ofstream reset("/proc/self/clear_refs");
    reset << "5";
    if (!reset) return std::nullopt;
  }
  const long before = field("VmRSS:");
  // After a reset the peak sits close to the current size. More than 1 MiB above it means an older
  // peak is still there and would hide the growth caused by f.
  if (field("VmHWM:") > before + 1024) return std::nullopt;  // the reset did not take
  f();
  return field("VmHWM:") - before;
}

}  // namespace

class UploadsTest : public StoreFixture {
 protected:
  // A ghost upload body from account number `who` (created on first use).
  Json GhostBody(const std::string& type, double time, int distance, int who = 0,
                 const std::string& map = "Surf-Deep") {
    // The same who gives the same guid, so tests choose between one account and several by number.
    // Account 0 is GHOSTPLAYER1000==.
    const std::string guid = "GHOSTPLAYER" + std::to_string(1000 + who) + "==";
    // The account is saved once and its key kept in keys_, because each later body from this
    // account has to carry it.
    if (!keys_.count(guid))
      keys_[guid] = Acc().Save(Json{{"guid", guid}, {"deviceid", "d"}, {"toplam_sure", 1}}, true)
                        .answer["result"]["u_key"];
    // The ghost is JSON text inside a JSON string, so an upload is parsed twice: the body first,
    // then this field.
    return Json{{"nick", "g"}, {"flag", "tr"}, {"mapname", map}, {"mapid", "7"}, {"type", type},
                {"time", time}, {"len", 3}, {"distance", distance}, {"version", "1.0"},
                {"ghost", Json{{"nick", "g"}, {"moves", Json::array()}}.dump()}, {"guid", guid},
                {"u_key", keys_[guid]}};
  }
  // Made on first use, when db_ is already open. It refers to *db_, and as a member of the derived
  // class it is destroyed before the fixture's own members.
  Accounts& Acc() {
    if (!accounts_) accounts_ = std::make_unique<Accounts>(*db_, clock_);
    return *accounts_;
  }
  std::unique_ptr<Accounts> accounts_;
  std::map<std::string, std::string> keys_;

  // Demo tokens belong to a run of an existing account.
  void Account(const std::string& userid) {
    // Written straight to the table because Scores and Demos need the account row but no usable
    // key.
    db_->Exec("INSERT INTO accounts (userid, guid, key_hash, u_publicid, refcode, created, updated) "
              "VALUES (?, ?, 'h', ?, ?, 0, 0)",
              {userid, "guid-of-" + userid, "pub-" + userid, "REF" + userid});
  }
};

TEST_P(UploadsTest, DemoUploadChecksAndTies) {
  FileStore files(dir_ / "store");
  Scores scores(*db_, clock_);
  Demos demos(*db_, files, scores, clock_);
  const std::string token = "abcdefghijklmnop";
  Account("u");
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
  // A malformed token gives 400 and a well-formed unknown one 403. None of these refusals uses up
  // the good token, which the upload below depends on.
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
  Account("u");
  scores.Submit({"Surf-Deep", "g", "u", "n", "tr", "r", 30, "bombbombbombbomb"});
  const std::string bomb = DemoGz(Demos::kMaxUncompressed + 1);
  // Keeps the test honest: a larger file would be refused for its compressed size, and the limit
  // on the plain text would go untested.
  ASSERT_LT(bomb.size(), Demos::kMaxCompressed);
  EXPECT_EQ(demos.Upload("bombbombbombbomb", "Surf-Deep~g", bomb).status, 400);
}

TEST_P(UploadsTest, GhostUploadCountIdsAndFiles) {
  FileStore files(dir_ / "store");
  // The last argument caps the ghosts kept per map. The uploads below fill it exactly with 5
  // successes and 3 failures, each from its own account so that no per-account limit interferes.
  Ghosts ghosts(*db_, files, clock_, Acc(), kMaps, 8);
  EXPECT_EQ(ghosts.Count("Surf-Deep"), (Json{{"ghostCount", 0}, {"enableGhostRecording", true}}));
  for (int i = 0; i < 5; ++i) ASSERT_EQ(ghosts.Upload(GhostBody("success", 10.0 + i, 100, i).dump(), "").status, 200);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(ghosts.Upload(GhostBody("fail", 5, 10 * i, 5 + i).dump(), "").status, 200);
  EXPECT_EQ(ghosts.Count("Surf-Deep"), (Json{{"ghostCount", 8}, {"enableGhostRecording", false}}));
  EXPECT_EQ(ghosts.Upload(GhostBody("fail", 5, 1, 9).dump(), "").status, 409);  // the map's store is full

  Json badType = GhostBody("maybe", 5, 1), notGhost = GhostBody("fail", 5, 1);
  notGhost["ghost"] = "[]";
  // The map is full at this point, yet these give 400 and not 409, so the content is checked
  // before the free space.
  for (const Json& b : {badType, notGhost, Json::array()}) EXPECT_EQ(ghosts.Upload(b.dump(), "").status, 400);

  // Rank 18 (best) gets the fastest success ghosts, rank 1 the slowest.
  auto times = [&](int rank) {
    std::vector<double> t;
    // Asks for no failed ghosts and two successful ones, then opens each file to read its time.
    const Json list = ghosts.Ids("Surf-Deep", 0, 2, rank);
    for (const auto& g : list["ghostIds"]) t.push_back(Json::parse(*ghosts.File(g["id"])).at("time"));
    return t;
  };
  // Success times are 10 to 14. The best rank gets the fastest two and rank 0 the slowest two, in
  // both cases with the slower ghost first.
  EXPECT_EQ(times(18), (std::vector<double>{11, 10}));
  EXPECT_EQ(times(0), (std::vector<double>{14, 13}));
  const Json mixed = ghosts.Ids("Surf-Deep", 9, 9, 9)["ghostIds"];
  EXPECT_EQ(mixed.size(), 8u);  // as many as exist

  const std::string id = mixed[0]["id"];
  const auto text = ghosts.File(id);
  ASSERT_TRUE(text);
  const Json file = Json::parse(*text);
  // The ghost text from the upload is stored as a nested object, not as a string.
  EXPECT_EQ(file["ghost"], (Json{{"nick", "g"}, {"moves", Json::array()}}));
  EXPECT_EQ(file["_id"], id);
  EXPECT_EQ(file["flag"], "tr");
  EXPECT_EQ(file.back(), "tr");  // "flag" closes the document, after "ghost"
  for (const char* bad : {"../../skarv.db", "", "UPPERCASEUPPERCASEUPPERC"}) EXPECT_FALSE(ghosts.File(bad)) << bad;
}

TEST_P(UploadsTest, GhostUploadsNeedAnAccountAKnownMapAndStayWithinTheAllowance) {
  FileStore files(dir_ / "store");
  // A cap of 300 per map is high enough that only the account limits can refuse an upload here.
  Ghosts ghosts(*db_, files, clock_, Acc(), kMaps, 300);
  Json anonymous = GhostBody("success", 10, 1), wrongKey = GhostBody("success", 10, 1),
       freeForm = GhostBody("success", 10, 1, 0, "Surf-Anything-Goes");
  anonymous.erase("guid");
  anonymous.erase("u_key");
  wrongKey["u_key"] = "not-the-key";
  const struct {
    Json body;
    int status;
    std::string error;
  } refused[] = {{anonymous, 401, "account-required"},
                 {wrongKey, 401, "account-required"},
                 {freeForm, 400, "unknown-map"}};
  for (const auto& r : refused) {
    const ApiAnswer a = ghosts.Upload(r.body.dump(), "");
    EXPECT_EQ(a.status, r.status) << r.error;
    EXPECT_EQ(a.body["error"], r.error);
  }
  // The map has no ghosts and so is not full; recording is off because it is not in kMaps.
  EXPECT_EQ(ghosts.Count("Surf-Anything-Goes")["enableGhostRecording"], false);

  // A rate per minute; the next minute takes uploads again.
  std::vector<std::string> firstIds;
  // The clock stands still, so these uploads all fall within one minute and use up the account's
  // whole rate.
  for (int i = 0; i < Ghosts::kPerMinute; ++i)
    ASSERT_EQ(ghosts.Upload(GhostBody("success", 10 + i, 1).dump(), "").status, 200) << i;
  EXPECT_EQ(ghosts.Upload(GhostBody("success", 20, 1).dump(), "").body["error"], "ghost-upload-rate");
  EXPECT_EQ(ghosts.Upload(GhostBody("success", 20, 1, 1).dump(), "").status, 200);  // another account
  // An account keeps at most kPerAccountPerMap on a map: newer runs replace its oldest.
  const std::string oldest =
      db_->Query("SELECT id FROM ghosts WHERE userid = (SELECT userid FROM accounts WHERE guid = ?) "
                 "ORDER BY created, id LIMIT 1",
                 {GhostBody("fail", 1, 1)["guid"].get<std::string>()})[0]
          .Text(0);
  // 61 seconds clear the minute's rate each time. These three go over the account's allowance for
  // the map, so its oldest ghosts are removed.
  for (int i = 0; i < 3; ++i) {
    clock_.AdvanceMs(61'000);
    ASSERT_EQ(ghosts.Upload(GhostBody("success", 30 + i, 1).dump(), "").status, 200);
  }
  // The extra one belongs to the second account, which has its own allowance.
  EXPECT_EQ(db_->Query("SELECT COUNT(*) FROM ghosts WHERE map = 'Surf-Deep'")[0].Int(0), Ghosts::kPerAccountPerMap + 1);
  EXPECT_FALSE(ghosts.File(oldest));
  // And at most kPerDay a day.
  int taken = Ghosts::kPerMinute + 3;
  for (; taken < Ghosts::kPerDay; ++taken) {
    // One every 20 seconds is three a minute, which stays below the rate so that only the daily
    // quota can run out.
    clock_.AdvanceMs(20'000);
    ASSERT_EQ(ghosts.Upload(GhostBody("fail", 5, 1, 0, "Speedrun-Careful").dump(), "").status, 200) << taken;
  }
  // Lets the minute's rate clear first, so the error below can only be the daily quota.
  clock_.AdvanceMs(61'000);
  EXPECT_EQ(ghosts.Upload(GhostBody("fail", 5, 1).dump(), "").body["error"], "ghost-upload-quota");
  clock_.AdvanceMs(86'400'000);
  EXPECT_EQ(ghosts.Upload(GhostBody("fail", 5, 1).dump(), "").status, 200);
}

TEST_P(UploadsTest, GhostMapsComeFromTheGameCatalogue) {
  std::string error;
  const auto maps = LoadGhostMaps(std::string(SKARV_CONTENT_DIR) + "/maps/catalogue.json", &error);
  EXPECT_TRUE(error.empty()) << error;
  EXPECT_TRUE(maps.count("Surf-Deep"));
  EXPECT_TRUE(maps.count("Speedrun-Careful"));
  for (const char* other : {"Parkour-Frost", "Casual-Garden", "Infinite-Columns", "Showcase-Gallery"})
    EXPECT_FALSE(maps.count(other)) << other;  // no ghost recorder runs there
  // An unreadable catalogue gives an empty set plus an error text, not an exception.
  EXPECT_TRUE(LoadGhostMaps(dir_ / "missing.json", &error).empty());
  EXPECT_FALSE(error.empty());
}

TEST_P(UploadsTest, NestingAndValueCapsHoldForEveryHttpJson) {
  // The cap itself: 100 levels parse, 101 do not, and the reason is named.
  JsonFault fault = JsonFault::None;
  EXPECT_TRUE(ParseBounded(Nested(kMaxJsonDepth), {}, &fault).is_array());
  EXPECT_TRUE(ParseBounded(Nested(kMaxJsonDepth + 1), {}, &fault).is_null());
  EXPECT_EQ(fault, JsonFault::TooDeep);
  // The array counts as a value itself, so three numbers make four values against a limit of 3.
  EXPECT_TRUE(ParseBounded("[1,2,3]", {kMaxJsonDepth, 3}, &fault).is_null());
  EXPECT_EQ(fault, JsonFault::TooManyValues);
  EXPECT_TRUE(ParseOrNull(Nested(100'000)).is_null());

  FileStore files(dir_ / "store");
  Ghosts ghosts(*db_, files, clock_, Acc(), kMaps, 300);
  Json deepGhost = GhostBody("success", 10, 1), wideBody = GhostBody("success", 10, 1),
       wideGhost = GhostBody("success", 10, 1), edgeGhost = GhostBody("success", 10, 1);
  deepGhost["ghost"] = "{\"moves\":[" + Nested(100'000) + "]}";
  for (int i = 0; i < 300; ++i) wideBody["extra" + std::to_string(i)] = i;
  std::string many = "{\"moves\":[0";
  // One zero is already there and maxValues more are added, so the numbers alone exceed the limit
  // by one.
  for (std::size_t i = 0; i < Ghosts::kGhostLimits.maxValues; ++i) many += ",0";
  wideGhost["ghost"] = many + "]}";
  // The object is the first level and the arrays add kMaxJsonDepth - 1, which makes exactly
  // kMaxJsonDepth.
  edgeGhost["ghost"] = "{\"moves\":" + Nested(kMaxJsonDepth - 1) + "}";  // exactly at the cap
  const struct {
    std::string body;
    int status;
  } cases[] = {
      {std::string(Ghosts::kMaxUploadBytes, '['), 400},
      {deepGhost.dump(), 400},
      {wideBody.dump(), 400},
      {wideGhost.dump(), 400},
      {edgeGhost.dump(), 200},
  };
  for (const auto& c : cases) EXPECT_EQ(ghosts.Upload(c.body, "").status, c.status) << c.body.substr(0, 60);
  EXPECT_EQ(ghosts.Count("Surf-Deep")["ghostCount"], 1);

  // A too-deep file kept before the cap existed is never answered, and its id is no
  // longer handed out.
  const std::string old = "oldghostoldghostoldghost";
  // Writes the file and its row directly, as Upload would refuse this content. Both are needed:
  // Ids works from the row and File reads the document.
  std::ofstream(dir_ / "store" / "ghosts" / (old + ".json")) << "{\"moves\":[" << Nested(100'000) << "]}";
  db_->Exec("INSERT INTO ghosts (id, map, mapid, type, nick, flag, time, len, distance, version, created) "
            "VALUES (?, 'Surf-Deep', '7', 'success', 'n', 'tr', 1, 1, 1, '1.0', 0)",
            {old});
  // Ids does not open the files, so the bad ghost is still offered next to the one accepted above.
  // The File call that follows finds the fault and removes both row and file.
  EXPECT_EQ(ghosts.Ids("Surf-Deep", 0, 5, 9)["ghostIds"].size(), 2u);
  EXPECT_FALSE(ghosts.File(old));
  EXPECT_EQ(ghosts.Ids("Surf-Deep", 0, 5, 9)["ghostIds"].size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "store" / "ghosts" / (old + ".json")));
}

TEST_P(UploadsTest, DemosStoredBeforeTheCheckAreCheckedAtTheirFirstDownload) {
  FileStore files(dir_ / "store");
  Scores scores(*db_, clock_);
  Demos demos(*db_, files, scores, clock_);
  const std::string bad = "olddemobadolddemobadold0.json.gz", good = "olddemogoodolddemogood00.json.gz";
  std::filesystem::create_directories(dir_ / "store" / "demos");
  std::ofstream(dir_ / "store" / "demos" / bad, std::ios::binary) << Gzip(Nested(100'000));
  std::ofstream(dir_ / "store" / "demos" / good, std::ios::binary) << DemoGz();
  // The insert leaves out the checked column, so both demos count as not yet checked.
  for (const std::string& f : {bad, good})
    db_->Exec("INSERT INTO demos (file, token, map, guidsub, bytes, created) VALUES (?, 't', 'Surf-Deep', 'g', 1, 0)", {f});
  scores.Submit({"Surf-Deep", "g", "u", "n", "tr", "r", 30, ""});
  db_->Exec("UPDATE scores SET demo_file = ?", {bad});

  // Find reads the demo in full the first time. On failure it deletes the file and clears it from
  // the score, so the board stops offering a demo that cannot be fetched.
  EXPECT_FALSE(demos.Find(bad));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "store" / "demos" / bad));
  EXPECT_FALSE(scores.Board("Surf-Deep")["scores"][0].contains("demoFile"));  // no row offers it
  EXPECT_TRUE(demos.Find(good));
  // A demo that passes is marked, and the mark must not stop the second download below.
  EXPECT_EQ(db_->Query("SELECT checked FROM demos WHERE file = ?", {good})[0].Int(0), 1);
  EXPECT_TRUE(demos.Find(good));
}

TEST_P(UploadsTest, HostileUploadsCostBoundedMemoryAndTheTokenIsCheckedFirst) {
  FileStore files(dir_ / "store");
  Scores scores(*db_, clock_);
  Demos demos(*db_, files, scores, clock_);
  Ghosts ghosts(*db_, files, clock_, Acc(), kMaps, 300);
  Account("u");
  const std::string token = "tokentokentoken0";
  scores.Submit({"Surf-Deep", "g", "u", "n", "tr", "r", 30, token});
  // 64 MiB of "[" gzip to about 65 KB.
  const std::string bracketBomb = Gzip(std::string(Demos::kMaxUncompressed, '['));
  std::string zeros = "{\"frames\":[0";
  zeros.reserve(Demos::kMaxUncompressed);
  while (zeros.size() + 2 < Demos::kMaxUncompressed - 2) zeros += ",0";
  // About 33 million zeros in valid JSON, ending two bytes below the size limit, so only the cap
  // on values can refuse it.
  const std::string zeroBomb = Gzip(zeros + "]}");
  zeros = std::string();

  // Nothing is inflated for a token that is not a live one.
  EXPECT_EQ(demos.Upload("unknown000000000", "Surf-Deep~g", bracketBomb).status, 403);
  // With a live token the check stops in the first inflated chunk (nesting) or at
  // the value cap, never holding the plain text.
  const auto deep = CheckGzipJson(bracketBomb, Demos::kMaxUncompressed, Demos::kDemoLimits, "frames");
  EXPECT_FALSE(deep.ok);
  EXPECT_EQ(deep.why, "nested too deeply");
  // The depth limit is passed after about a hundred brackets, so a single chunk is all that gets
  // inflated.
  EXPECT_LE(deep.inflated, 64u * 1024);
  const auto wide = CheckGzipJson(zeroBomb, Demos::kMaxUncompressed, Demos::kDemoLimits, "frames");
  EXPECT_EQ(wide.why, "too many values");
  EXPECT_LT(wide.inflated, Demos::kMaxUncompressed / 2);

  // Both compressed bodies were built before the measurement and are part of its starting level;
  // the growth comes from the uploads alone.
  const auto peak = PeakGrowthKiB([&] {
    EXPECT_EQ(demos.Upload(token, "Surf-Deep~g", bracketBomb).status, 400);
    EXPECT_EQ(demos.Upload(token, "Surf-Deep~g", zeroBomb).status, 400);
    EXPECT_EQ(ghosts.Upload(std::string(Ghosts::kMaxUploadBytes, '['), "").status, 400);
  });
  // Without a reading from the kernel the limit is skipped, though the status checks inside the
  // lambda have still run.
  if (peak) {
    EXPECT_LT(*peak, 16 * 1024) << "KiB";  // the plain text of either bomb alone is 64 MiB
  }
  // Refused uploads do not use up the run's token.
  EXPECT_EQ(demos.Upload(token, "Surf-Deep~g", DemoGz()).status, 200);
}

SKARV_STORE_SUITE(UploadsTest);
