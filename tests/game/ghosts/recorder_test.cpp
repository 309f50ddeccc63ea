// The ghost recorder in a level: which runs are recorded, written and sent. The
// ghost service is the recording stand-in of the online tests' peer.
#include "../support/LevelFixture.h"

#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "../online/OnlineFixture.h"
#include "engine/platform/Application.h"
#include "game/config/ConfigApi.h"
#include "game/config/RemoteTunables.h"
#include "game/core/GameState.h"
#include "game/ghosts/GhostRecorder.h"
#include "game/ghosts/GhostService.h"
#include "game/ghosts/GhostsLink.h"
#include "game/movement/InputManager.h"

using namespace game;

namespace {

// The fake peer answers the ghost count request and keeps the uploads it receives, while the log
// sink gathers lines as a second witness. Tests change the service's answer or RemoteTunables
// first and call Load afterwards, so that the level starts under the new values.
class RecorderTest : public LevelTest {
 protected:
  void SetUp() override {
    LevelTest::SetUp();
    engine::Application::SetPersistentDataPath(dir.path / "data");
    peer = std::make_unique<Peer>("fake");
    info = std::make_unique<FakeInfoService>(*peer);
    ConfigApiSettings s;
    s.infoBase = "http://127.0.0.1:" + std::to_string(peer->Port("http"));
    ConfigApi::Configure(s);
    GhostService::Configure("", "");
    info->Set("ghostcount", {{"ghostCount", 4}, {"enableGhostRecording", true}});
    RemoteTunables::enableGhostRecordingsJson = true;
    // The ratio-zero case below turns the recorder off; at 1 the first test can expect all of its
    // runs to be recorded.
    RemoteTunables::ghostRecordingsRatio = 1;
    GameManager::keepLogging = true;
    EnableGhostsInLevelShell();
    // The callback captures this and appends under mu, the lock that Lines takes to read, so a
    // line logged from another thread cannot disturb a count.
    sink = engine::Log::AddSink([this](const engine::LogLine& l) {
      std::lock_guard lock(mu);
      lines.push_back(l.text);
    });
  }
  // The sink goes first, so nothing is appended to lines during the rest of the teardown. info was
  // built on *peer and is therefore released before it.
  void TearDown() override {
    engine::Log::RemoveSink(sink);
    RemoteTunables::ResetForTests();
    GameManager::keepLogging = false;
    LevelTest::TearDown();
    info.reset();
    peer.reset();
  }
  int Lines(const std::string& part) {
    std::lock_guard lock(mu);
    int n = 0;
    for (auto& l : lines) n += l.find(part) != std::string::npos;
    return n;
  }
  // Frames with a little wall time each, so the service's answers come in.
  bool PumpUntil(const std::function<bool()>& cond) {
    // Each round sleeps at least 1 ms, so a condition that stays false holds the test for two
    // seconds or more.
    for (int k = 0; k < 2000; ++k) {
      if (cond()) return true;
      Frames(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The last frame may have met the condition after the check at the top of the loop.
    return cond();
  }
  // The result covers the whole test so far, not just the latest run, so callers compare its size
  // with an earlier one.
  std::vector<Json> Uploads() {
    std::vector<Json> out;
    for (auto& r : info->Requests())
      if (r["path"] == "/ghostupload") out.push_back(Json::parse(r["body"].get<std::string>()));
    return out;
  }
  // One run: first input, `seconds` of play, then a fall or the finish. The recording
  // ends 0.1 s after the run end in both cases, so it lasts seconds + 0.1.
  void Run(float seconds, bool finish) {
    auto* m = GameState::GameManager.get();
    // A fatal assertion here returns from Run only; the calling test goes on to its own checks.
    ASSERT_TRUE(m);
    m->StartGame();  // as the try-again button does
    Frames(2);
    auto* im = InputManager::i();
    ASSERT_TRUE(im);
    im->OnFirstInput.Invoke();
    // Rounds to the nearest 0.02 s frame, because truncation could lose one: 4.8 s gives 240
    // frames.
    Frames(int(seconds / 0.02f + 0.5f));
    if (finish)
      m->Olay_LevelTamamlandi(nullptr, nullptr);
    else
      m->Olay_OyuncuDustu(nullptr, nullptr);
    // 15 frames are 0.3 s, enough for the recording to close. Both counters must then reach 0
    // before the file and the uploads are read.
    Frames(15);
    PumpUntil([] { return GhostRecorder::endsPending == 0 && GhostUploader::inFlight == 0; });
  }
  std::filesystem::path File() const { return GhostRecorder::Folder() / "Test-T.json"; }
  std::unique_ptr<Peer> peer;
  std::unique_ptr<FakeInfoService> info;
  int sink = 0;
  std::mutex mu;
  std::vector<std::string> lines;
};

TEST_F(RecorderTest, RunsOfFiveToOneHundredTwentySecondsAreSentAndEveryRecordingIsWritten) {
  Load(OyunMode::Speedrun, kFlatMap);
  ASSERT_TRUE(PumpUntil([] { return GhostRecorder::i() && GhostRecorder::i()->armed; }));
  struct Case {
    float seconds;
    bool finish;
    bool sent;
    const char* type;
  } cases[] = {{4.9f, false, false, "fail"},
               {5.1f, false, true, "fail"},
               {6.0f, true, true, "success"},
               {120.5f, true, false, "success"},
               {119.5f, false, true, "fail"}};
  size_t uploads = 0;
  for (auto& c : cases) {
    Run(c.seconds - 0.1f, c.finish);
    std::ifstream in(File());
    // With exceptions off, a missing or broken file gives a discarded value, which the is_object
    // check reports together with the case.
    const Json file = Json::parse(std::string((std::istreambuf_iterator<char>(in)), {}), nullptr, false);
    ASSERT_TRUE(file.is_object()) << c.seconds;
    EXPECT_EQ(file["type"], c.type) << c.seconds;
    EXPECT_NEAR(file["time"].get<double>(), c.seconds, 0.05) << c.seconds;
    // Ten samples a second from the first input.
    EXPECT_NEAR(double(file["moves"].size()), c.seconds * 10, 2) << c.seconds;
    EXPECT_EQ(file["len"], file["moves"].size());
    const auto sent = Uploads();
    // The expected totals over the five cases are 0, 1, 2, 2 and 3.
    ASSERT_EQ(sent.size(), uploads + (c.sent ? 1 : 0)) << c.seconds;
    if (c.sent) {
      // The body's "ghost" is the file's text; a finished run is sent once, as "success".
      EXPECT_EQ(Json::parse(sent.back()["ghost"].get<std::string>()), file);
      EXPECT_EQ(sent.back()["type"], c.type);
      EXPECT_EQ(sent.back()["mapname"], "Test-T");
    }
    uploads = sent.size();
  }
  EXPECT_EQ(Lines("Dont Send Ghost gd.time < 5"), 1);
  EXPECT_EQ(Lines("Dont Send Ghost gd.time > 120"), 1);
  EXPECT_EQ(Lines("fail gonderilmeyecek"), 2);  // both finishes ended as "success" only
  // One file per map, holding the last run.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(GhostRecorder::Folder()), {}), 1);
}

TEST_F(RecorderTest, NothingIsRecordedWhereTheServiceTheConfigurationOrTheModeSaysNo) {
  struct Case {
    const char* what;
    OyunMode mode;
    bool serviceAllows, configAllows;
    float ratio;
    const char* line;
  } cases[] = {
      {"casual map", OyunMode::Casual, true, true, 1, "oyunMode Surf veya Speedrun"},
      {"service refuses", OyunMode::Surf, false, true, 1, "kayit iptal"},
      {"configuration off", OyunMode::Speedrun, true, false, 1, "enableGhostRecordingsJson false"},
      {"ratio zero", OyunMode::Speedrun, true, true, 0, "GhostRecorder disabled: randRatio"},
  };
  for (auto& c : cases) {
    // Each case turns just one condition against recording and leaves the others permissive, so
    // the refusal has a single cause.
    info->Set("ghostcount", {{"ghostCount", 1}, {"enableGhostRecording", c.serviceAllows}});
    RemoteTunables::enableGhostRecordingsJson = c.configAllows;
    RemoteTunables::ghostRecordingsRatio = c.ratio;
    // Lines pile up over the cases, so a refusal shows as growth over this count.
    const int before = Lines(c.line);
    Load(c.mode, kFlatMap);
    // Waiting for armed as well ends the wait early when a recorder starts against expectation;
    // the checks below then fail.
    ASSERT_TRUE(PumpUntil([&] { return Lines(c.line) > before || GhostRecorder::i()->armed; })) << c.what;
    // A finished run of 6.1 s lies inside the 5 to 120 s range, so its length is no reason for the
    // missing upload.
    Run(6, true);
    EXPECT_GT(Lines(c.line), before) << c.what;
    EXPECT_FALSE(std::filesystem::exists(File())) << c.what;
    EXPECT_TRUE(Uploads().empty()) << c.what;
  }
}

}  // namespace
