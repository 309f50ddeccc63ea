// The demo subsystem inside a level: recording, playback and the demo view, the
// map scoreboard's rows and boxes, and the upload rules.
#include <gtest/gtest.h>

#include "../support/LevelFixture.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/render/Components.h"
#include "engine/audio/Audio.h"
#include "game/online/Network.h"
#include "game/core/GameState.h"
#include "game/demos/DemoLoadSave.h"
#include "game/demos/DemoPlayer.h"
#include "game/demos/DemoRecorder.h"
#include "game/demos/DemoUploader.h"
#include "game/demos/ScoreBoard.h"
#include "game/profile/Prefs.h"
#include "game/ui/Theme.h"
#include "game/config/ConfigApi.h"
#include "game/config/RemoteTunables.h"
#include "game/core/ControlTypes.h"
#include "game/level/Ranks.h"

namespace game {
namespace {

using engine::GameObject;
using engine::Vec3;
using Json = net::json::Value;

// The tests change process-wide state: the recorder's permission, race mode, the player's demo
// file and the log switch. TearDown resets it even when an assertion ends a test early; otherwise
// the forbidden recorder, for one, would stay off in every later test.
class DemosTest : public LevelTest {
 protected:
  void TearDown() override {
    DemoRecorder::meta2Enabled = true;
    GameState::raceMode = false;
    ScoreBoxItem::playerDemoFile.clear();
    GameManager::keepLogging = false;
    LevelTest::TearDown();
  }
  DemoRecorder* rec() { return DemoRecorder::i(); }
};

TEST_F(DemosTest, SamplesAreScaledTruncatedAndAnglesKeptInZeroTo360) {
  Load(OyunMode::Speedrun, kFlatMap);
  auto* body = GameObject::Create("b");
  auto* cam = GameObject::Create("c", body->transform());
  body->transform()->SetPosition(Vec3(1.5f, -2.25f, 100.123456f));
  body->transform()->SetEulerAngles(Vec3(0, -90, 0));
  cam->transform()->SetLocalRotation(engine::math::Euler(350, 0, 0));
  const DemoFrame f = DemoRecorder::Sample(0.5f, *body->transform(), cam->transform(), 12);
  // Positions and angles are multiplied by 100000 and cut, not rounded: 100.123456 gives about
  // 10012345.9 and is stored as 10012345. A product taken in float would already round up to
  // 10012346. The pitch of 350 comes from the camera, and the body's yaw of -90 is stored as 270.
  EXPECT_EQ(f, (DemoFrame{0.5f, 150000, -225000, 10012345, 35000000, 27000000, 12}));
  // 30000 * 100000 is 3,000,000,000, above the 32-bit maximum of 2,147,483,647, so the values stop
  // at the ends of the range and do not wrap to the other sign. The call also shows that a null
  // camera is accepted.
  body->transform()->SetPosition(Vec3(30000, -30000, 0));  // past what 32 bits hold
  const DemoFrame g = DemoRecorder::Sample(0, *body->transform(), nullptr, 0);
  EXPECT_EQ(g.x, INT32_MAX);
  EXPECT_EQ(g.y, INT32_MIN);
}

TEST_F(DemosTest, EveryRunRecordsAtMost60SamplesASecondUpToTheFrameLimit) {
  Load(OyunMode::Speedrun, kFlatMap);
  ASSERT_NE(rec(), nullptr);
  EXPECT_TRUE(rec()->recording()) << "the run start starts a recording";
  gm()->StartGame();
  // Half a second at 60 samples gives about 30. The bounds of 28 and 31 leave room for where the
  // first sample falls and for the rounding of frame times.
  Frames(120, 1.0f / 240);  // half a second at 240 frames a second
  const auto& d = *rec()->demoData;
  EXPECT_GE(d.frames.size(), 28u);
  EXPECT_LE(d.frames.size(), 31u);
  for (size_t k = 1; k < d.frames.size(); ++k) ASSERT_GT(d.frames[k].t, d.frames[k - 1].t);
  // len follows the frame count while the recording is still running, whereas time, distance and
  // finishTime stay 0 until something else fills them in.
  EXPECT_EQ(d.len, int32_t(d.frames.size()));
  EXPECT_EQ(d.time, 0);
  EXPECT_EQ(d.distance, 0);
  EXPECT_EQ(d.finishTime, 0);
  EXPECT_EQ(d.mapname, "Test-T");
  EXPECT_EQ(d.nick, Prefs::ServerNick());
  // With a limit of 10 the record ends up with 11 samples: sampling stops once the count is above
  // the limit, not when it reaches it.
  rec()->totalFrameLimit = 10;
  gm()->StartGame();
  Frames(40);
  EXPECT_EQ(rec()->demoData->frames.size(), 11u) << "the limit stops sampling, the run goes on";
  EXPECT_TRUE(GameState::gameStarted);
}

TEST_F(DemosTest, AHandedOutRecordStaysIntactWhileTheNextRunRecords) {
  Load(OyunMode::Speedrun, kFlatMap);
  Frames(10);
  auto first = rec()->EndRecording();
  ASSERT_NE(first, nullptr);
  // Taken by value, because first only shares the record. If the next run wrote into the same
  // object, first would change and the copy would not.
  const DemoData copy = *first;
  EXPECT_EQ(rec()->EndRecording(), first) << "a second end hands out the same record";
  gm()->StartGame();
  Frames(10);
  EXPECT_EQ(*first, copy);
  // StartGame gives the recorder a new record object, so whoever still holds the old one, such as
  // an upload, can go on reading it.
  EXPECT_NE(rec()->demoData, first);
  EXPECT_FALSE(rec()->demoData->frames.empty());
}

TEST_F(DemosTest, RaceModeAndAForbiddingMeta2KeepTheRecorderOff) {
  Load(OyunMode::Speedrun, kFlatMap);
  GameState::raceMode = true;
  gm()->StartGame();
  EXPECT_FALSE(rec()->recording());
  // No recording was started under race mode, so there is nothing to hand out and callers must
  // expect null.
  EXPECT_EQ(rec()->EndRecording(), nullptr);
  GameState::raceMode = false;

  gm()->StartGame();
  Network::OnMeta2Set.Invoke("v");
  Frames(5);
  EXPECT_TRUE(rec()->recording());
  // The first value, "v", left recording on; "x" turns it off in the middle of a run. The ban is
  // kept in static state, which is why the next StartGame does not record either.
  Network::OnMeta2Set.Invoke("x");
  const size_t kept = rec()->demoData->frames.size();
  EXPECT_GT(kept, 0u);
  EXPECT_FALSE(rec()->recording()) << "stopped at once";
  Frames(5);
  EXPECT_EQ(rec()->demoData->frames.size(), kept) << "the samples so far stay";
  gm()->StartGame();
  Frames(5);
  EXPECT_FALSE(rec()->recording()) << "no later run records";
}

// Four frames at t = 0.02, 0.04, 0.06 and 0.08 with x at 1, 2, 3 and 4 units, all facing 90
// degrees and with no speed. Playback tests can read the shown frame directly from the x position.
DemoData Frames4() {
  DemoData d;
  d.finishTime = 12.5f;
  for (int k = 1; k <= 4; ++k) d.frames.push_back({0.02f * float(k), k * 100000, 0, 0, 0, 9000000, 0});
  return d;
}

TEST_F(DemosTest, PlaybackShowsTheFirstFrameNotEarlierThanTheTimeAndEndsOnTheLast) {
  Load(OyunMode::Speedrun, kFlatMap);
  auto* p = DemoPlayer::i();
  ASSERT_NE(p, nullptr);
  p->demoData = std::make_shared<DemoData>(Frames4());
  p->StartDemo();
  int ended = 0;
  auto sub = DemoPlayer::OnDemoEnded.Subscribe([&] { ++ended; });
  // At 0.05 the first frame that is not earlier is index 2 at t = 0.06, so x is exactly 3.
  // Blending between neighbours would give 2.5.
  p->Step(0.05f);
  EXPECT_EQ(p->idxDemoData, 2u) << "t 0.06, no in-between position";
  EXPECT_NEAR(p->player.get()->position().x, 3.0f, 1e-5f);
  EXPECT_NEAR(p->player.get()->eulerAngles().y, 90.0f, 1e-3f);
  // Passing the last frame fires the end event once, rewinds index and time to zero and stops
  // playback, so SwitchOn(true) alone is enough for a replay.
  p->Step(1.0f);
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(p->idxDemoData, 0u);
  EXPECT_EQ(p->demoTime, 0.0f);
  EXPECT_FALSE(p->playing());
  p->SwitchOn(true);  // replay starts from the first frame
  p->Step(0.001f);
  EXPECT_NEAR(p->player.get()->position().x, 1.0f, 1e-5f);

  // One frame: shown, and the end on the first step; none: the end without a move.
  DemoData one;
  one.frames.push_back({0.5f, -100000, 0, 0, 0, 0, 0});
  p->demoData = std::make_shared<DemoData>(one);
  p->StartDemo();
  // The step reaches only 0.01 and the frame is at 0.5, yet the demo ends: the first frame not
  // earlier than the time is already the last one.
  p->Step(0.01f);
  EXPECT_EQ(ended, 2);
  EXPECT_NEAR(p->player.get()->position().x, -1.0f, 1e-5f);
  p->demoData = std::make_shared<DemoData>();
  p->StartDemo();
  p->Step(0.01f);
  EXPECT_EQ(ended, 3);
  // The player still stands at -1 from the demo before, so an empty record fires the end event
  // without touching the position.
  EXPECT_NEAR(p->player.get()->position().x, -1.0f, 1e-5f);
}

TEST_F(DemosTest, DemoViewSwitchesCamerasHudAndScoreboardAndCloseBringsTheBoardBack) {
  Load(OyunMode::Speedrun, kFlatMap);
  gm()->Olay_OyuncuDustu(nullptr, nullptr);  // the board is up
  Frames(2);
  auto* view = DemoPlayerInGame::i();
  auto* screen = DemoCanvasIngame::i();
  ASSERT_TRUE(view && screen);
  auto* mainCam = view->mainCamera.get();
  auto* viewmodel = view->demoKnifeController.get()->gameObject();
  EXPECT_FALSE(viewmodel->activeSelf()) << "the demo hands only in the demo view";
  DemoData d = Frames4();
  view->PlayDemo(std::make_shared<DemoData>(d));
  Frames(1);
  EXPECT_TRUE(viewmodel->activeSelf());
  EXPECT_FALSE(mainCam->enabled());
  EXPECT_TRUE(view->demoCamera.get()->enabled());
  EXPECT_TRUE(view->demoListener.get()->enabled());
  // The lookups by name serve as the visibility check: HUD and scoreboard are not found during the
  // demo and are found again after the close, with DemoCanvas the other way round.
  EXPECT_EQ(GameObject::Find("HUD"), nullptr);
  EXPECT_EQ(GameObject::Find("m_ScoreBoard"), nullptr);
  EXPECT_NE(GameObject::Find("DemoCanvas"), nullptr);
  EXPECT_FALSE(screen->speedBox.get()->activeSelf()) << "no speed recorded";
  EXPECT_EQ(engine::render::Camera::main(), view->demoCamera.get());
  screen->txtRecordTime.get()->text = "00:12.500";
  Frames(10);
  EXPECT_FALSE(view->demoPlayer.get()->playing());
  EXPECT_TRUE(screen->btnPlay.get()->gameObject()->activeSelf()) << "the end offers a replay";
  // Frames4 has a finish time of 12.5 s but its last frame is at 0.08 s, so this text cannot come
  // from the playback clock.
  EXPECT_EQ(screen->txtCurrentTime.get()->text, "00:12.500") << "the screen ends on the finish time";
  screen->btnPlay.get()->Click();
  EXPECT_TRUE(view->demoPlayer.get()->playing());
  EXPECT_FALSE(screen->btnPlay.get()->gameObject()->activeSelf());

  d.frames[2].s = 1;  // one frame with speed shows the box
  // A demo can be started while the view is already open; the speed box is then decided anew from
  // the new record's frames.
  view->PlayDemo(std::make_shared<DemoData>(d));
  EXPECT_TRUE(screen->speedBox.get()->activeSelf());
  view->On_CloseDemoMode();
  Frames(1);
  EXPECT_FALSE(viewmodel->activeSelf());
  EXPECT_TRUE(mainCam->enabled());
  EXPECT_FALSE(view->demoCamera.get()->enabled());
  EXPECT_NE(GameObject::Find("HUD"), nullptr);
  EXPECT_NE(GameObject::Find("m_ScoreBoard"), nullptr);
  EXPECT_EQ(GameObject::Find("DemoCanvas"), nullptr);

  // Avatar ids outside the table show the first picture.
  auto* img = screen->avatarImg.get();
  screen->SetAvatarImage(0);
  auto first = img->sprite;
  ASSERT_NE(first, nullptr);
  for (int id : {-1, int(screen->AvatarImages.size())}) {
    // Picture 3 is set first so that the fallback has something to change. Without it, an id that
    // was simply ignored would still show the first picture and pass.
    screen->SetAvatarImage(3);
    screen->SetAvatarImage(id);
    EXPECT_EQ(img->sprite, first) << id;
  }
}

// The touch overlay of the demo screen: hidden unless the remote configuration asks
// for it; then the layout of the scheme the demo was recorded with, the stick's
// knob kept within 100 units of its rest.
TEST_F(DemosTest, TouchOverlayShowsTheRecordedSchemesLayoutOnlyWhenConfigured) {
  Load(OyunMode::Speedrun, kFlatMap);
  auto* view = DemoPlayerInGame::i();
  ASSERT_NE(view, nullptr);
  auto* overlay = view->controlButtons.at(0).get();
  DemoData d = Frames4();
  d.frames.assign(200, d.frames[0]);  // long enough to look at
  d.controlType = int(ControlTypes::Standart);
  view->PlayDemo(std::make_shared<DemoData>(d));
  Frames(1);
  EXPECT_FALSE(overlay->activeInHierarchy()) << "off by default";

  // The switch has to be on while the level loads, since the overlay is set up from it then. It
  // goes back right after Load, so a failed assertion further down cannot leave it on for other
  // tests.
  RemoteTunables::controlButtonsActive = true;
  Load(OyunMode::Speedrun, kFlatMap);
  RemoteTunables::controlButtonsActive = false;
  // The second Load built a new level, so the view and the overlay from the first one must not be
  // used any more.
  view = DemoPlayerInGame::i();
  auto* panel = view->controlsPanel.get();
  ASSERT_NE(panel, nullptr);
  // Analog shows the stick and the jump button, Standart the direction pad and the jump button,
  // Autowalk the jump button alone. For SplitTouch and Tap the panel is active but has none of the
  // three.
  struct Case {
    ControlTypes type;
    bool analog, dpad, jump;
  } cases[] = {{ControlTypes::Analog, true, false, true},
               {ControlTypes::Standart, false, true, true},
               {ControlTypes::Autowalk, false, false, true},
               {ControlTypes::SplitTouch, false, false, false},
               {ControlTypes::Tap, false, false, false}};
  for (const Case& c : cases) {
    d.controlType = int(c.type);
    view->PlayDemo(std::make_shared<DemoData>(d));
    Frames(1);
    EXPECT_TRUE(panel->gameObject()->activeInHierarchy());
    EXPECT_EQ(panel->analog.get()->activeSelf(), c.analog) << int(c.type);
    EXPECT_EQ(panel->dpad.get()->activeSelf(), c.dpad) << int(c.type);
    EXPECT_EQ(panel->jump.get()->activeSelf(), c.jump) << int(c.type);
  }
  d.controlType = int(ControlTypes::Analog);
  view->PlayDemo(std::make_shared<DemoData>(d));
  auto* knob = panel->knob.get();
  knob->anchoredPosition = panel->knobRest + engine::Vec2(300, -40);
  Frames(1);
  // Each axis is limited on its own: 300 becomes 100 while -40 stays. A limit on the distance
  // would also have shortened this result, as (100, -40) is about 108 long.
  EXPECT_EQ(knob->anchoredPosition, panel->knobRest + engine::Vec2(100, -40));
  panel->horizontalOnly = true;
  Frames(1);
  EXPECT_EQ(knob->anchoredPosition, panel->knobRest + engine::Vec2(100, 0));
  // The limits are taken around the rest point: 10 - 100 = -90 and 20 + 100 = 120.
  EXPECT_EQ(ClampStick({-500, 500}, {10, 20}, false), engine::Vec2(-90, 120));
}

// With the default null the demoFile key is left out altogether, while an empty string writes the
// key with an empty name. The rows have to treat both as having no demo.
Json Entry(const std::string& nick, const std::string& guidsub, const Json& demoFile = nullptr) {
  Json e = {{"flag", "tr"}, {"rank", "Silver I"}, {"time", "00:30.000"}, {"nick", nick}, {"guidsub", guidsub}};
  if (!demoFile.is_null()) e["demoFile"] = demoFile;
  return e;
}

TEST_F(DemosTest, ScoreboardRowsFollowTheListAndTheOwnRowKeepsItsUploadedDemo) {
  GameManager::keepLogging = true;
  Load(OyunMode::Speedrun, kFlatMap);
  auto* board = GameScoreBoard::i();
  ASSERT_NE(board, nullptr);
  const std::string me = Prefs::GuidSub();
  // The bare 5 and the object with a numeric nick are malformed on purpose. Both are dropped with
  // a log line, and the entries after them must still become rows, so six entries give four rows.
  Json list = Json::array({Entry("Ann", "g-ann", "ann.json.gz"), Entry("Bob", "g-bob", ""), 5,
                           Json{{"nick", 7}, {"time", "x"}}, Entry("Me", me), Entry("Cy", "g-cy")});
  list[5]["rank"] = "no such rank";
  list[0]["verified"] = true;
  list[1]["verified"] = false;
  list[4]["verified"] = "yes";  // not a mark: unmarked, and the row still shows
  engine::LogCapture log;
  board->UpdateScores(list);
  EXPECT_TRUE(log.Contains("sc null"));
  EXPECT_TRUE(log.Contains("UpdateScores error:"));
  auto rows = board->Rows();
  ASSERT_EQ(rows.size(), 4u);
  const char* nicks[] = {"Ann", "Bob", "Me", "Cy"};
  const bool demo[] = {true, false, false, false};
  const bool verified[] = {true, false, false, false};
  for (size_t k = 0; k < rows.size(); ++k) {
    EXPECT_EQ(rows[k]->verifiedMark.get()->gameObject()->activeSelf(), verified[k]) << nicks[k];
    EXPECT_EQ(rows[k]->nick.get()->text, nicks[k]);
    // The rank counts the rows shown, not places in the list: "Me" is the fifth entry but is
    // ranked 3.
    EXPECT_EQ(rows[k]->txtRanking.get()->text, std::to_string(k + 1));
    EXPECT_EQ(rows[k]->btnDemo.get()->gameObject()->activeSelf(), demo[k]) << nicks[k];
  }
  // Loads picture 0 on a separate image to have a sprite to compare with; the rank names that pass
  // are 0 to 18, and anything outside falls back to 0.
  auto* probe = GameObject::Create("probe")->AddComponent<engine::ui::Image>();
  theme::SetPicture(probe, RankSpriteName(0));
  ASSERT_NE(probe->sprite, nullptr);
  EXPECT_EQ(rows[3]->imgRank.get()->sprite, probe->sprite) << "an unknown rank title shows picture 0";
  EXPECT_EQ(RankSpriteName(GameManagerHelpers::RankIndexBul("no such rank")), RankSpriteName(0));
  EXPECT_EQ(RankSpriteName(19), RankSpriteName(0));
  EXPECT_EQ(RankSpriteName(-1), RankSpriteName(0));
  EXPECT_NE(RankSpriteName(18), RankSpriteName(0));
  // The own row is found by the player's GuidSub, not by nick, and is kept so that
  // SetPlayerDemoFile can reach it.
  ASSERT_EQ(ScoreBoxItem::playerScoreLine.get(), rows[2]);

  ScoreBoxItem::SetPlayerDemoFile("mine.json.gz");
  EXPECT_TRUE(rows[2]->btnDemo.get()->gameObject()->activeSelf());
  // The update builds the rows again from a list without the file name, so the name must be
  // remembered outside the row and put back into the new one.
  board->UpdateScores(list);  // the server does not name it yet
  rows = board->Rows();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[2]->scoreData.demoFile, "mine.json.gz");
  EXPECT_TRUE(rows[2]->btnDemo.get()->gameObject()->activeSelf());
  // Shown, the board takes the room's next list once a run check has its verdict.
  auto* manager = ScoreBoardManager::i();
  ASSERT_NE(manager, nullptr);
  manager->Show(100);
  Network::scoresData2 = list;
  Network::scoresChanged = true;
  Frames(2);
  ASSERT_FALSE(board->Rows()[2]->verifiedMark.get()->gameObject()->activeSelf());
  // No new list arrives during the two frames that follow, so the request has to stay pending
  // until scoresChanged is set again.
  manager->ReloadOnNextScores();
  Frames(2);
  list[4]["verified"] = true;
  Network::scoresData2 = list;
  Network::scoresChanged = true;
  Frames(2);
  EXPECT_TRUE(board->Rows()[2]->verifiedMark.get()->gameObject()->activeSelf()) << "her own run, now verified";
  board->UpdateScores(Json::array());
  EXPECT_TRUE(board->Rows().empty());
  EXPECT_TRUE(board->emptyText.get()->gameObject()->activeSelf());
}

TEST_F(DemosTest, RankingBoxInfoTextsAndKingAnnouncement) {
  Load(OyunMode::Speedrun, kFlatMap);
  auto* m = ScoreBoardManager::i();
  ASSERT_NE(m, nullptr);
  EXPECT_FALSE(m->m_PnlRankingBox.get()->activeSelf());
  // A best time of "-" means there is none, and then both the value and its label are hidden. A
  // real time is shown in square brackets.
  m->UpdateRankingBox(3, 120, "-");
  EXPECT_TRUE(m->m_PnlRankingBox.get()->activeSelf());
  EXPECT_EQ(m->m_txtRanking.get()->text, "3 / 120");
  EXPECT_FALSE(m->m_txtBestTime.get()->gameObject()->activeSelf());
  EXPECT_FALSE(m->m_lblBesttime.get()->gameObject()->activeSelf());
  m->UpdateRankingBox(1, 2, "01:02.345");
  EXPECT_EQ(m->m_txtBestTime.get()->text, "[01:02.345]");
  EXPECT_TRUE(m->m_txtBestTime.get()->gameObject()->activeSelf());

  m->InfoGoster("hello", 1.0f, true);
  EXPECT_EQ(m->txtInfo.get()->text, "hello");
  EXPECT_TRUE(m->goInfo.get()->activeSelf());
  m->MultiLevelSonuAyarla("King", 30, 100);
  EXPECT_TRUE(m->goTxtOrta.get()->activeSelf());
  // 80 frames of 0.05 s make 4 s, past both the 1 s info text and the 3 s middle text.
  Frames(80, 0.05f);  // four seconds
  EXPECT_FALSE(m->goInfo.get()->activeSelf());
  EXPECT_FALSE(m->goTxtOrta.get()->activeSelf()) << "the middle text goes after 3 s";
  EXPECT_TRUE(m->goTxtKose.get()->activeSelf()) << "the corner text stays";
  EXPECT_EQ(m->txtKingKose.get()->text, "King");
}

TEST(DemoRules, StarsAgainstTheTwoThresholds) {
  struct {
    float best;
    int stars;
  } cases[] = {{29, 3}, {35, 2}, {45, 1}, {40, 0}, {-1, 0}, {0, 0}};
  for (auto& c : cases) EXPECT_EQ(ScoreStars(c.best, 40, 30), c.stars) << c.best;
}

TEST(DemoRules, UploadDecisionFirstMatchingRuleWins) {
  ScoreTable none;
  ScoreTable own;
  own.fetched = true;
  // The player's own best is 30.0. An equal time is turned down, while 29.9 passes this rule and
  // is then accepted because the table holds only 3 of 10 entries.
  own.bestByGuidSub = {{"me", 30.0f}};
  own.count = 3;
  own.limit = 10;
  ScoreTable notFull;
  notFull.fetched = true;
  notFull.count = 9;
  notFull.limit = 10;
  // The time of 99 in the cases is far worse than this 20 and is still uploaded, because a table
  // with room is accepted before the worst time is looked at. Once the table is full, 44.9 beats
  // 45 and an equal 45.0 does not.
  notFull.worstTime = 20;
  ScoreTable full;
  full.fetched = true;
  full.count = 10;
  full.limit = 10;
  full.worstTime = 45;
  // The table is held by reference, so the four tables above have to outlive the array.
  struct {
    const ScoreTable& t;
    float time;
    bool upload;
    const char* line;
  } cases[] = {
      {none, 1.0f, false, "Scoreboard gelmemis"},
      {own, 30.0f, false, "Player (me) in daha iyi skoru var"},
      {own, 29.9f, true, "Scoreboard henuz dolmamis"},
      {notFull, 99.0f, true, "Scoreboard henuz dolmamis"},
      {full, 44.9f, true, "Demo scoreboarddaki en kotu sureden iyi"},
      {full, 45.0f, false, "Sure kurtarmiyor"},
  };
  for (auto& c : cases) {
    std::string why;
    // The reason text is checked along with the answer, since several rules give the same true or
    // false and only the text shows which one decided.
    EXPECT_EQ(ShouldUploadFor(c.t, "me", c.time, &why), c.upload) << c.line;
    EXPECT_NE(why.find(c.line), std::string::npos) << why;
  }
  for (int k = 0; k < 20; ++k) {
    const std::string s = DemoUploader::RandomString(16);
    ASSERT_EQ(s.size(), 16u);
    for (char ch : s) ASSERT_TRUE((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')) << s;
  }
}

TEST(DemoRules, DownloadAddressAndDemoNames) {
  ConfigApiSettings s;
  s.demoFilesBase = "http://127.0.0.1:1/demos/";
  ConfigApi::Configure(s);
  // The address is the configured base with the file name appended, so the base has to end with a
  // slash itself.
  EXPECT_EQ(DemoLoadSave::DownloadUrl("abc.json.gz"), "http://127.0.0.1:1/demos/abc.json.gz");
  for (const char* ok : {"abc.json.gz", "20261225-ab_c.json.gz"}) EXPECT_TRUE(IsPlainDemoName(ok)) << ok;
  // Empty names, slashes, a leading dot, query characters and spaces are refused, so a name
  // accepted here stays one plain path segment when it is joined to the base.
  for (const char* bad : {"", "../x.json.gz", "a/b.json.gz", ".hidden", "a?b=c", "a b"})
    EXPECT_FALSE(IsPlainDemoName(bad)) << bad;
  // The configuration is shared by the whole process, so the defaults go back in for the tests
  // that follow.
  ConfigApi::Configure(ConfigApiSettings{});
}

}  // namespace
}  // namespace game
