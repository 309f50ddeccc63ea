// Ghosts over the services: player A's finished runs are recorded, written and
// stored by the real local services; player B races against them and the ghosts
// move along A's recorded paths and arrive in the order their times say. Bad input
// from a ghost service (wrong types, missing keys, huge numbers, too many moves,
// 404s, an empty id list, a failing id request) leaves that ghost out with one log
// line, and the race goes on or shows its fail screen.
#include "../online/OnlineFixture.h"

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "engine/core/GameObject.h"
#include "engine/resources/Resources.h"
#include "game/config/Util.h"
#include "game/ghosts/GhostGenerator.h"
#include "game/ghosts/GhostPlayer.h"
#include "game/ghosts/GhostRecorder.h"
#include "game/ghosts/GhostService.h"
#include "game/ghosts/HeadlessRace.h"
#include "game/level/GameManager.h"
#include "game/level/MapSceneList.h"
#include "game/profile/CachedPrefs.h"
#include "game/profile/Identity.h"
#include "game/profile/Prefs.h"

using namespace game;

namespace {

// Keeps the text of every line the log sink receives, so a test can assert how often a message was
// logged. The mutex guards the list because the sink and the counting may run on different
// threads.
class GhostServicesTest : public OnlineTest {
 protected:
  void SetUp() override {
    OnlineTest::SetUp();
    engine::Resources::SetContentRoot(SKARV_CONTENT_DIR);
    logSink = engine::Log::AddSink([this](const engine::LogLine& line) {
      std::lock_guard lock(logMu);
      logLines.push_back(line.text);
    });
  }
  // The sink goes first because its lambda writes to members of this fixture. The success count
  // hook and the logging flag are statics, so a value left here would carry over into the next
  // test.
  void TearDown() override {
    engine::Log::RemoveSink(logSink);
    GhostIdFetcher::successCountFor = {};
    GameManager::keepLogging = false;
    OnlineTest::TearDown();
  }
  // Both the info and the config address point at the same local port, so one peer answers
  // everything.
  void UseServices(int httpPort) {
    ConfigApiSettings s;
    s.infoBase = s.configService = "http://127.0.0.1:" + std::to_string(httpPort);
    ConfigApi::Configure(s);
    GhostService::Configure("", "");
  }
  // A fresh install: the next record exchange makes a new account.
  static void NewPlayer(const std::string& nick) {
    for (auto k : {PString::Guid, PString::u_key, PString::userid, PString::u_publicid}) CachedPrefs::SetString(k, "");
    Prefs::SetServerNick(nick);
  }
  // Counts lines, not occurrences: a line that holds the text twice still adds one. The list is
  // not cleared within a test, so a caller interested in one step must subtract the count from
  // before it.
  int LinesWith(const std::string& part) {
    std::lock_guard lock(logMu);
    int n = 0;
    for (auto& l : logLines) n += l.find(part) != std::string::npos;
    return n;
  }
  // Takes the options by value, so switching on the report leaves the caller's copy alone. Parsing
  // does not throw: output that is not JSON gives a discarded value, which is why callers check
  // is_object() before they index into the result.
  Json Run(GhostHeadlessOptions o) {
    o.run.report = true;
    o.run.verbose = true;
    std::ostringstream out, err;
    EXPECT_EQ(RunHeadlessGhosts(o, out, err), 0) << err.str();
    return Json::parse(out.str(), nullptr, false);
  }
  int logSink = 0;
  std::mutex logMu;
  std::vector<std::string> logLines;
};

// Shortest distance from a point to the line through the moves. Each segment is tried by
// projecting the point on it and clamping to its ends: for a segment from (0,0,0) to (10,0,0) and
// the point (12,0,0), t is 1.2, clamped to 1, and the distance is 2. With fewer than two moves the
// result stays 1e9, which fails the limits used here.
double DistanceToPath(const engine::Vec3& p, const std::vector<Move>& moves) {
  double best = 1e9;
  for (size_t i = 0; i + 1 < moves.size(); ++i) {
    const engine::Vec3 a = moves[i].Position(), b = moves[i + 1].Position();
    const engine::Vec3 ab = b - a;
    const float len2 = glm::dot(ab, ab);
    // Two equal moves in a row, a player standing still, make the segment's length zero; t = 0
    // then measures to that point instead of dividing by zero.
    const float t = len2 > 0 ? std::clamp(glm::dot(p - a, ab) / len2, 0.0f, 1.0f) : 0.0f;
    best = std::min(best, double(glm::length(p - (a + ab * t))));
  }
  return best;
}

// Compares positions exactly, with no tolerance, so a run must come back from the service with the
// same numbers it was stored with. Rotations are not compared.
bool SameMoves(const GhostData& a, const GhostData& b) {
  if (a.moves.size() != b.moves.size()) return false;
  for (size_t i = 0; i < a.moves.size(); ++i)
    if (a.moves[i].x != b.moves[i].x || a.moves[i].y != b.moves[i].y || a.moves[i].z != b.moves[i].z) return false;
  return true;
}

TEST_F(GhostServicesTest, RecordedRunsRaceAlongTheirPathsInTheOrderOfTheirTimes) {
  Peer peer("stack", (dir.path / "stack").string());
  // A peer that reports an error in its greeting skips the test instead of failing it.
  if (peer.hello.contains("error")) GTEST_SKIP() << peer.hello.dump();
  UseServices(peer.Port("http"));
  Network::UtcNow = {};
  Network::tuneClient = {};
  const std::vector<std::string> maps = {"Surf-Deep", "Speedrun-Starlight"};

  // Player A finishes each map three times (different start offsets); every run is
  // written to the map's one ghost file and sent with A's account (a new account per
  // map keeps within the service's uploads a minute).
  std::map<std::string, std::vector<GhostData>> recorded;
  for (const auto& map : maps) {
    NewPlayer("Ann");
    for (uint32_t seed = 1; seed <= 3; ++seed) {
      GhostHeadlessOptions o;
      o.run.map = map;
      o.run.bot = true;
      o.run.seed = seed;
      Json r = Run(o);
      ASSERT_TRUE(r.is_object());
      ASSERT_TRUE(r["finished"].get<bool>()) << r.dump();
      ASSERT_TRUE(r["ghost"]["recorded"].get<bool>()) << r.dump();
      EXPECT_EQ(r["ghost"]["type"], "success");
      // The file has to be read before the next seed runs, because all three runs of a map go to
      // this one path.
      std::ifstream in(GhostRecorder::Folder() / (map + ".json"));
      std::string text((std::istreambuf_iterator<char>(in)), {});
      auto g = GhostFromJson(Json::parse(text, nullptr, false), nullptr);
      ASSERT_TRUE(g) << text.substr(0, 200);
      EXPECT_EQ(g->nick, "Ann");
      EXPECT_EQ(g->mapid, map);
      EXPECT_GT(g->moves.size(), 50u);
      EXPECT_EQ(g->len, int(g->moves.size()));
      recorded[map].push_back(*g);
    }
    // NewPlayer emptied this key, so a value here shows that the record exchange created an
    // account.
    EXPECT_FALSE(CachedPrefs::GetString(PString::u_key, "").empty());
  }
  // Six runs leave two files, one for each map.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(GhostRecorder::Folder()), {}), 2);
  // Two maps with three seeds each make six uploads.
  EXPECT_EQ(LinesWith("Upload success"), 6);

  // Player B races on each map against them.
  NewPlayer("Bee");
  GhostIdFetcher::successCountFor = [](int cap) { return cap; };  // successful ghosts only
  for (const auto& map : maps) {
    struct Arrival {
      GhostData gd;
      float elapsed;
      engine::Vec3 at;
    };
    std::vector<Arrival> arrivals;
    // Copies the ghost's data and position at the moment of arrival, so the checks after the race
    // do not need the body any more. The elapsed time counts from the body's own start, not from
    // the start of the scene.
    auto arrived = GhostPlayer::OnGhostSuccess.Subscribe([&](const GhostData& gd, GhostPlayer* body) {
      arrivals.push_back({gd, engine::Time::time - body->startTime, body->transform()->position()});
    });
    double offPath = 0;
    int samples = 0;
    // Run drives the whole race and returns only at its end, so positions along the way have to be
    // taken from a hook. Ghosts at index 2 or lower are left out of the worst distance.
    const int hook = engine::Runtime::Get().AddLateFrameHook([&] {
      auto* gen = GhostGenerator::i();
      if (!gen) return;
      for (auto& ref : gen->AllGhosts)
        if (auto* g = ref.get(); g && g->playing && g->idxGhost > 2) {
          offPath = std::max(offPath, DistanceToPath(g->transform()->position(), g->gd.moves));
          ++samples;
        }
    });
    GhostHeadlessOptions o;
    o.race = true;
    o.run.map = map;
    o.run.bot = true;
    o.run.seed = 7;
    Json r = Run(o);
    // The hook holds references to offPath and samples, locals of this loop pass, so it must be
    // gone before they are.
    engine::Runtime::Get().RemoveHook(hook);
    ASSERT_TRUE(r.is_object());
    const Json& race = r["race"];
    ASSERT_EQ(race["status"], "raced") << r.dump();
    EXPECT_EQ(race["ghosts"], 3);
    ASSERT_EQ(arrivals.size(), 3u);
    // Each ghost is one of A's runs, shown under a made-up name, and it ends where the run ended.
    for (auto& a : arrivals) {
      int same = 0;
      // At least one match is asked for rather than exactly one, since two recorded runs with
      // equal moves would both count.
      for (auto& g : recorded[map]) same += SameMoves(a.gd, g);
      EXPECT_GE(same, 1);
      // The body glides behind its targets: at the last move it is on the path, within the last few samples.
      const size_t n = a.gd.moves.size();
      EXPECT_LT(DistanceToPath(a.at, a.gd.moves), 1.5);
      // The allowed gap is the distance between the fourth last move and the last, plus half a
      // unit. With the last moves one unit apart on a straight line that is 3.5 units. Index n - 4
      // relies on the runs being longer than 50 moves, as checked when they were recorded.
      EXPECT_LT(glm::length(a.at - a.gd.moves[n - 1].Position()),
                glm::length(a.gd.moves[n - 4].Position() - a.gd.moves[n - 1].Position()) + 0.5f);
      // One move stands for 0.1 s, so a ghost of 200 moves has to arrive about 20 s after its
      // start.
      EXPECT_NEAR(a.elapsed, 0.1f * float(a.gd.moves.size()), 0.15f);
      EXPECT_NEAR(a.elapsed, a.gd.time, 0.25f);
    }
    // The slack of 0.1 s is one move: ghosts whose times lie closer together than that may arrive
    // either way round.
    for (size_t i = 1; i < arrivals.size(); ++i) EXPECT_LE(arrivals[i - 1].gd.time, arrivals[i].gd.time + 0.1f);
    // Without this check a race in which no ghost was ever measured would pass, because offPath
    // would still be 0.
    EXPECT_GT(samples, 300);
    EXPECT_LT(offPath, 1.5) << "a ghost left its recorded path";
    // The finish screen: three ghosts and the player, finishers placed from the top.
    const Json& racers = race["racers"];
    ASSERT_EQ(racers.size(), 4u) << race.dump();
    int players = 0;
    for (size_t i = 0; i < racers.size(); ++i) {
      EXPECT_EQ(racers[i]["place"], int(i) + 1);
      EXPECT_EQ(racers[i]["result"], "finished");
      players += racers[i]["player"].get<bool>();
      if (racers[i]["player"].get<bool>()) EXPECT_EQ(racers[i]["nick"], "Bee");
      else EXPECT_NE(racers[i]["nick"], "Ann");
    }
    EXPECT_EQ(players, 1);
  }
}

// The ghost service stand-in of the recording peer serves what each case needs.
class BadGhostInputTest : public GhostServicesTest {
 protected:
  // The fake service is built on the peer, so the peer comes first. The scene is empty, which
  // leaves only the objects a test creates.
  void SetUp() override {
    GhostServicesTest::SetUp();
    peer = std::make_unique<Peer>("fake");
    info = std::make_unique<FakeInfoService>(*peer);
    UseServices(peer->Port("http"));
    MapScene m;
    m.oyunMode = OyunMode::Surf;
    m.serverMapName = "Surf-Deep";
    m.MaxSuccessGhost = 9;
    GameState::i()->ActiveMapScene = m;
    GameState::raceMode = false;  // the three-second check is called by hand
    engine::SceneManager::RegisterBuilder("ghosts_test", [](engine::Scene&) {});
    engine::SceneManager::LoadScene("ghosts_test");
    engine::Runtime::Get().Frame(0.02f);
  }
  // Takes things down in reverse: the running objects, then the fake service, then the peer it was
  // built on.
  void TearDown() override {
    engine::Runtime::Get().Reset();
    info.reset();
    peer.reset();
    GhostServicesTest::TearDown();
  }
  // The fetcher sits on the generator's own object, where the tests look it up. The frame runs
  // before the generator is handed out.
  GhostGenerator* Generator() {
    auto* go = engine::GameObject::Create("generator");
    go->AddComponent<GenAvatar>();
    auto* g = go->AddComponent<GhostGenerator>();
    go->AddComponent<GhostIdFetcher>();
    engine::Runtime::Get().Frame(0.02f);
    return g;
  }
  // A well formed answer of the ghost service, which the cases then damage. The time follows from
  // the moves at 0.1 s each, so Ghost(40) lasts 4 s.
  static Json Ghost(int moves, const char* type = "success") {
    Json list = Json::array();
    for (int i = 0; i < moves; ++i) list.push_back({{"x", i * 100}, {"y", 1000}, {"z", 0}, {"ry", 0}, {"rw", 1000}});
    return {{"_id", "x"}, {"nick", "A"}, {"ghost", {{"type", type}, {"time", moves * 0.1}, {"moves", list}}}};
  }
  std::unique_ptr<Peer> peer;
  std::unique_ptr<FakeInfoService> info;
};

TEST_F(BadGhostInputTest, EachBadGhostIsLeftOutWithOneLineAndTheRaceGoesOn) {
  Json ids = Json::array();
  // Lists the id and stores its file; a null file is only listed, so that its download finds
  // nothing. The list calls every id a success, even good2, whose file says "fail".
  auto add = [&](const std::string& id, Json file) {
    ids.push_back({{"id", id}, {"type", "success"}});
    if (!file.is_null()) info->Set("ghostfiles/" + id, std::move(file));
  };
  add("good1", Ghost(40));
  add("good2", Ghost(50, "fail"));
  add("good3", Ghost(60));
  Json wrongType = Ghost(5);
  wrongType["ghost"]["moves"][2]["x"] = "12";
  add("wrongtype", wrongType);
  Json noMoves = Ghost(5);
  noMoves["ghost"].erase("moves");
  add("nomoves", noMoves);
  Json ghostText = Ghost(5);
  ghostText["ghost"] = "{\"moves\":[]}";
  add("ghostastext", ghostText);
  Json huge = Ghost(5);
  huge["ghost"]["moves"][1]["z"] = 9.0e15;
  add("hugecoordinate", huge);
  // JSON has no spelling for NaN, so this body is written by hand as text instead of being built
  // as a Json value.
  add("nan", std::string("{\"ghost\":{\"type\":\"success\",\"moves\":[{\"x\":NaN,\"y\":0,\"z\":0,\"ry\":0,\"rw\":1}]}}"));
  // One move over the limit, the smallest count that has to be refused.
  add("manymoves", Ghost(int(GhostLimits::kMaxMoves) + 1));
  // Here the size of the body is what breaks the limit, each move being well formed. The loop ends
  // every entry with a comma, so the last one is added after it without.
  std::string millions = "{\"ghost\":{\"type\":\"success\",\"moves\":[";
  while (millions.size() < GhostLimits::kMaxBodyBytes + 1000) millions += "{\"x\":1,\"y\":2,\"z\":3,\"ry\":0,\"rw\":1},";
  millions += "{\"x\":1,\"y\":2,\"z\":3,\"ry\":0,\"rw\":1}]}}";
  add("millions", millions);
  add("missing404", Json());  // nothing stored: 404
  ids.push_back({{"id", "../../etc/passwd"}, {"type", "fail"}});  // never reaches a path
  info->Set("ghostids", {{"ghostIds", ids}});

  auto* gen = Generator();
  gen->GetComponent<GhostIdFetcher>()->GetGhostIds("Surf-Deep");
  // Twelve ids are listed and eleven requested, since the one with the path in it is dropped
  // beforehand. Waiting for the sum alone would not show that all eleven had been asked for.
  ASSERT_TRUE(Pump([&] { return gen->requested == 11 && int(gen->AllGhosts.size()) + gen->failed == 11; }, 20));
  EXPECT_EQ(gen->AllGhosts.size(), 3u);
  EXPECT_EQ(gen->failed, 8);
  EXPECT_EQ(LinesWith("Error fetching ghost"), 8);
  EXPECT_EQ(LinesWith("unusable ids left out"), 1);
  for (auto& r : info->Requests()) EXPECT_EQ(r["path"].get<std::string>().find(".."), std::string::npos);
  int abandoned = 0;
  auto sub = GhostGenerator::OnRaceAbandoned.Subscribe([&] { ++abandoned; });
  // Three usable ghosts are enough for a race, so the check neither abandons it nor needs the
  // eight that failed.
  gen->GhostFail();
  EXPECT_TRUE(gen->enough);
  EXPECT_EQ(abandoned, 0);
  // The three run through their moves: a success and a fall are reported, bodies go.
  int ok = 0, fell = 0;
  auto s1 = GhostPlayer::OnGhostSuccess.Subscribe([&](const GhostData&, GhostPlayer*) { ++ok; });
  auto s2 = GhostPlayer::OnGhostDeath.Subscribe([&](const GhostData&, GhostPlayer*) { ++fell; });
  gen->StartAllGhosts();
  // 400 frames of 0.02 s are 8 s, longer than the 6 s of the longest ghost with its 60 moves.
  // good1 and good3 then count as successes and good2 as the fall, by the type in their files.
  for (int k = 0; k < 400; ++k) engine::Runtime::Get().Frame(0.02f);
  EXPECT_EQ(ok, 2);
  EXPECT_EQ(fell, 1);
  EXPECT_EQ(gen->Alive(), 0);
}

TEST_F(BadGhostInputTest, NoUsableOpponentsShowTheFailScreen) {
  // One way to end up without enough opponents. The failures count is handed to the fake service
  // with the id list, and line is the log text that shows the case has been dealt with.
  struct Case {
    const char* what;
    Json ids;
    int failures;
    const char* line;
  } cases[] = {
      {"empty id list", Json{{"ghostIds", Json::array()}}, 0, "ghost bulamadi"},
      {"id list of the wrong type", Json{{"ghostIds", "none"}}, 0, "Error fetching ghost"},
      {"failing id request", Json{{"ghostIds", Json::array()}}, 1, "Error fetching ghost"},
      {"two ghosts only", Json{{"ghostIds", {{{"id", "g1"}, {"type", "success"}}, {{"id", "g2"}, {"type", "fail"}}}}},
       0, "Ghost nick"},
  };
  info->Set("ghostfiles/g1", Ghost(10));
  info->Set("ghostfiles/g2", Ghost(10, "fail"));
  for (auto& c : cases) {
    info->Set("ghostids", c.ids, c.failures);
    // Log lines add up over the cases and two of them wait for the same text, so only the
    // difference counts.
    const int before = LinesWith(c.line);
    auto* gen = Generator();
    auto* fail = engine::GameObject::Create("ghostFailCanvas");
    fail->SetActive(false);
    gen->ghostFailCanvas = fail;
    gen->GetComponent<GhostIdFetcher>()->GetGhostIds("Surf-Deep");
    // With an empty list the sums match at once, 0 and 0, so it is the log line that makes this
    // wait. With two ghosts the sums make it wait for both downloads.
    ASSERT_TRUE(Pump([&] {
      return LinesWith(c.line) > before && int(gen->AllGhosts.size()) + gen->failed == gen->requested;
    }, 10)) << c.what;
    // The case with two ghosts logs a line for each of them. Comparing with a std::string compares
    // the text, not the pointers.
    const int expected = c.what == std::string("two ghosts only") ? 2 : 1;
    EXPECT_EQ(LinesWith(c.line) - before, expected) << c.what;
    gen->GhostFail();
    EXPECT_FALSE(gen->enough) << c.what;
    EXPECT_TRUE(fail->activeSelf()) << c.what;
    // Each case builds its own generator and fail screen, so the old ones are destroyed and given
    // a frame to go.
    engine::Destroy(gen->gameObject());
    engine::Destroy(fail);
    engine::Runtime::Get().Frame(0.02f);
  }
}

}  // namespace
