// Level runs in a real shell scene with small maps: rewards, run flow, falls,
// mode rules.
#include <gtest/gtest.h>

#include "../support/CountingAlloc.h"

#include <cstdlib>
#include <new>

#include "../support/LevelFixture.h"
#include "engine/core/Contact.h"
#include "engine/core/Log.h"
#include "engine/physics/Collider.h"
#include "engine/render/Components.h"
#include "game/core/LevelFlags.h"
#include "game/level/Elements.h"
#include "game/level/ModeManagers.h"
#include "game/movement/InputManager.h"
#include "game/profile/Prefs.h"
#include "engine/ui/UI.h"
#include "engine/ui/Widgets.h"

using namespace game;
using engine::Vec3;

namespace {
// Gives null both when no object has the name and when the object lacks the component, so a test
// that dereferences the result depends on the map text above it. Objects that are switched off are
// not found either, as the surf map test relies on.
template <class T>
T* Element(const char* name) {
  auto* g = engine::GameObject::Find(name);
  return g ? g->GetComponent<T>() : nullptr;
}
}  // namespace

// Checks the state that the other tests take for granted after Load: the map parsed, a manager and
// a controller exist, the run and its timer are going, and the body is moved by physics rather
// than kinematic.
TEST_F(LevelTest, RunStartsWithTheMapAndTimerRunning) {
  Load(OyunMode::Speedrun, kFlatMap);
  ASSERT_FALSE(mapFailed);
  ASSERT_NE(gm(), nullptr);
  ASSERT_NE(ctl(), nullptr);
  EXPECT_TRUE(GameState::gameStarted);
  EXPECT_TRUE(TimeManager::i()->running);
  EXPECT_FALSE(body()->isKinematic());
  EXPECT_EQ(ctl()->MaxHizY, 15);
  EXPECT_FALSE(Prefs::FirstStart()) << "a level start clears the first-start flag";
  // The level physics settings reach the controller every frame.
  EXPECT_EQ(ctl()->BunnyArtisHizi, 80);
  EXPECT_EQ(ctl()->movementSettings.JumpForce, 45);
}

// The reward starts from the player's speed: 10.9 is cut to 10 before anything else. With a boost
// of 3 the score rises by 30, while the coins stay at 3, because 10 / 3 varied by 5 percent lies
// between 3.17 and 3.5 and is cut again.
TEST_F(LevelTest, PlatformRewardTruncatesAndBoosterMultipliesPointsOnly) {
  Load(OyunMode::Speedrun, kFlatMap);
  auto* a = Element<ScoreCollision>("a");
  ASSERT_NE(a, nullptr);
  struct {
    float boost;
    int points;
  } cases[] = {{1, 10}, {3, 30}};
  for (auto& c : cases) {
    GameState::ActiveBoost = c.boost;
    // Score and coins carry over from one case to the next, so each case compares with its own
    // starting values.
    int score0 = ScoreManager::i()->Score();
    int coin0 = Prefs::coin();
    body()->SetVelocity(Vec3(10.9f, 0, 0));
    gm()->Olay_CarpismaSkorKutusu(a, nullptr);
    EXPECT_EQ(ScoreManager::i()->Score() - score0, c.points) << c.boost;
    EXPECT_EQ(Prefs::coin() - coin0, 3) << "10 / 3 x [0.95, 1.05] truncated, booster not applied";
    EXPECT_EQ(GameState::ServerScore, ScoreManager::i()->Score());
  }
  // A sender that is not a score platform is an error and changes nothing.
  int score0 = ScoreManager::i()->Score();
  // The goal carries a LevelSonu, not a ScoreCollision, so the handler gets a sender of the wrong
  // type.
  gm()->Olay_CarpismaSkorKutusu(Element<LevelSonu>("goal"), nullptr);
  EXPECT_EQ(ScoreManager::i()->Score(), score0);
  EXPECT_GT(Prefs::toplam_puan(), 0) << "the lifetime total follows the score";
}

// A platform scores only when it differs from the last one touched. The count goes 0 for pad, 1
// for a, still 1 for a again, 2 for b and 3 for a. The touch by the floor object then makes b the
// last platform, so the player's own touch of b right after it adds nothing.
TEST_F(LevelTest, SamePlatformTwiceScoresOnceAndAnyContactIsRemembered) {
  Load(OyunMode::Speedrun, kFlatMap);
  auto* player = ctl()->gameObject();
  auto* pad = Element<ScoreCollision>("pad");
  auto* a = Element<ScoreCollision>("a");
  auto* b = Element<ScoreCollision>("b");
  auto* other = engine::GameObject::Find("floor");
  // Both members are static and could hold values from contacts made while the level loaded, so
  // the count starts from a known state.
  ScoreCollision::LastTrigger.reset();
  ScoreCollision::totalScoreCollision = 0;
  ctl()->active180 = true;
  pad->OnCollisionEnter(With(player));  // the first platform never scores
  EXPECT_EQ(ScoreCollision::totalScoreCollision, 0);
  a->OnCollisionEnter(With(player));
  a->OnCollisionEnter(With(player));
  EXPECT_EQ(ScoreCollision::totalScoreCollision, 1);
  EXPECT_FALSE(ctl()->active180) << "a scoring platform clears the 180 turn";
  b->OnCollisionEnter(With(player));
  a->OnCollisionEnter(With(player));
  EXPECT_EQ(ScoreCollision::totalScoreCollision, 3);
  EXPECT_EQ(GameState::LastPlane.value_or(""), "a");
  b->OnCollisionEnter(With(other));  // not the player: remembered, no score
  b->OnCollisionEnter(With(player));
  EXPECT_EQ(ScoreCollision::totalScoreCollision, 3);
  // Raised by hand to show that the next scoring platform lowers it; a follows b here, so the
  // contact does score.
  LevelFlags::MaxHizYDisabled = true;
  a->OnCollisionEnter(With(player));
  EXPECT_FALSE(LevelFlags::MaxHizYDisabled);
}

// The finish works in two stages. Touching the goal at once updates the counters, stops the timer,
// freezes the body and raises the run end; the completed event follows from a later frame.
// Listeners can therefore rely on the run end coming first.
TEST_F(LevelTest, FinishThenRunEndInOrderWithTheirCounters) {
  Load(OyunMode::Speedrun, kFlatMap);
  std::vector<std::string> calls;
  auto s1 = GameManager::OnOyuncuDustu.Subscribe([&] { calls.push_back("run end"); });
  auto s2 = GameManager::OnLevelCompleted.Subscribe([&] { calls.push_back("completed"); });
  // Lets 0.6 s pass, so the finish has a time above zero to store as the best.
  Frames(30);
  // Taken before the goal is touched, because the store may already hold counts; each must rise by
  // exactly one.
  int won = Prefs::GamesWon(), games = Prefs::toplam_oyun(), daily = Prefs::QuestDailyLevelComplete();
  Vec3 where = ctl()->transform()->position();
  Element<LevelSonu>("goal")->OnCollisionEnter(With(ctl()->gameObject()));
  EXPECT_EQ(Prefs::GamesWon(), won + 1);
  EXPECT_EQ(Prefs::toplam_oyun(), games + 1);
  EXPECT_EQ(Prefs::QuestDailyLevelComplete(), daily + 1);
  EXPECT_TRUE(GameState::b_levelTamamlandi);
  EXPECT_FALSE(GameState::gameStarted);
  EXPECT_FALSE(TimeManager::i()->running);
  EXPECT_TRUE(body()->isKinematic());
  EXPECT_EQ(calls, std::vector<std::string>{"run end"});
  // The default of -1 cannot pass for a run time, so a missing record fails the comparison.
  float best = store->GetFloat("mapbest_T", -1);
  EXPECT_NEAR(best, TimeManager::hudTimeFloat, 1e-5);
  EXPECT_NEAR(store->GetFloat("maplastrun_T", -1), best, 1e-5);
  // Three frames are 0.06 s, still short of the delay; the five that follow bring it to 0.16 s,
  // past it.
  Frames(3);
  EXPECT_EQ(calls, std::vector<std::string>{"run end"}) << "completion is raised 0.1 s later";
  Frames(5);
  EXPECT_EQ(calls, (std::vector<std::string>{"run end", "completed"}));
  EXPECT_LT(glm::distance(ctl()->transform()->position(), where), 0.01f) << "a finished run stays where it ended";
  // A slower finish keeps the best.
  GameState::i()->ActiveMapScene->listingMapName = "T";
  // Calls the record step directly with a time 5 s worse: the last run must take the new value
  // while the best keeps the old one.
  TimeManager::hudTimeFloat = best + 5;
  LevelSonu::BestTimeRecord();
  EXPECT_NEAR(store->GetFloat("mapbest_T", -1), best, 1e-5);
  EXPECT_NEAR(store->GetFloat("maplastrun_T", -1), best + 5, 1e-5);
  // Try again starts a fresh run.
  ButonManager::i()->OnTryAgain();
  EXPECT_TRUE(GameState::gameStarted);
  EXPECT_FALSE(GameState::b_levelTamamlandi);
  EXPECT_EQ(ScoreManager::i()->Score(), 0);
}

// The height check runs about once a second, not every frame, so the test counts frames until the
// run end instead of expecting it at once. The loop gives up after 100 frames, which are 2 s.
TEST_F(LevelTest, FallBelowResetYIsCaughtWithinASecondAndRestartsAtTheSpawn) {
  Load(OyunMode::Speedrun, kFlatMap);
  int ends = 0;
  auto s = GameManager::OnOyuncuDustu.Subscribe([&] { ++ends; });
  int games = Prefs::toplam_oyun();
  body()->SetPosition(Vec3(100, -6, 100));  // over nothing, below ResetY
  int frames = 0;
  while (ends == 0 && frames < 100) Frames(1), ++frames;
  EXPECT_EQ(ends, 1);
  // One second is 50 frames of 0.02 s; two more are allowed for where in its cycle the check
  // stood.
  EXPECT_LE(frames, 52) << "once a second";
  EXPECT_EQ(Prefs::toplam_oyun(), games + 1);
  EXPECT_FALSE(InputManager::i()->controlEnabled) << "a fall disables the controls";
  Vec3 p = ctl()->transform()->position();
  // The spawn need not be hit exactly sideways: x may be off by 1.6 and z by 0.6, while the height
  // is held to 0.05.
  EXPECT_LT(std::abs(p.x), 1.6f);
  EXPECT_LT(std::abs(p.z), 0.6f);
  EXPECT_NEAR(p.y, 1.3f, 0.05f) << "back at the spawn at once";
}

// The cooldown counts from the last reported touch. The second touch comes after 0.1 s and is
// dropped; the third comes 0.22 s after the first but only 0.12 s after the dropped one, and it
// counts. A dropped touch must therefore not restart the window.
TEST_F(LevelTest, ZeminTouchesWithinTheCooldownReportOneFall) {
  Load(OyunMode::Speedrun, kFlatMap);
  int ends = 0;
  auto s = GameManager::OnOyuncuDustu.Subscribe([&] { ++ends; });
  auto* down = ctl()->GetComponent<PlayerDownControl>();
  auto* floor = engine::GameObject::Find("floor");
  auto* pad = engine::GameObject::Find("pad");
  // Puts the last touch before the start of time, so the first floor contact is not swallowed by
  // the cooldown.
  PlayerDownControl::lastCollisionTime = -1;
  down->OnCollisionEnter(With(pad));  // not "zemin"
  EXPECT_EQ(ends, 0);
  down->OnCollisionEnter(With(floor));
  Frames(5);  // 0.1 s
  down->OnCollisionEnter(With(floor));
  EXPECT_EQ(ends, 1);
  Frames(6);  // past 0.2 s
  down->OnCollisionEnter(With(floor));
  EXPECT_EQ(ends, 2);
}

TEST_F(LevelTest, FirstInputSamplesTenPhysicsSteps) {
  Load(OyunMode::Speedrun, kFlatMap);
  InputManager::i()->PointerDown("fwd");
  EXPECT_TRUE(InputManager::i()->firstInput);
  // Five frames are 0.1 s, so ten samples in that time need two physics steps in each frame.
  Frames(5);
  EXPECT_EQ(gm()->speedList.size(), 10u);
  Frames(10);
  // By now the list holds its ten samples from the start of the run, where forward input is still
  // speeding the body up.
  EXPECT_GT(gm()->speedList[9], gm()->speedList[1]) << "samples follow the body's speed";
  InputManager::i()->PointerUp("fwd");
}

// The slow wall scales the horizontal velocity by one minus its argument and leaves the vertical
// alone: 0.2 turns (10, 3, -5) into (8, 3, -4). An argument of 1.5 would give a factor of -0.5 and
// reverse the player, so the factor stops at 0.
TEST_F(LevelTest, JumpPadSlowWallAndTheirFlags) {
  Load(OyunMode::Speedrun, R"(
    "manager": { "type": "GamaManagerSpeedrun", "baslangic": "spawn" }, "physics": {},
    "objects": [ { "name": "spawn", "position": [0, 1.3, 0] },
                 { "name": "pad", "shape": "box", "size": [10, 1, 10] },
                 { "name": "jp", "shape": "box", "position": [0, 0, 20], "size": [2, 1, 2],
                   "components": [{ "type": "JumpForce", "JumpForcePower": 12, "disableMaxHizY": true }] } ])");
  auto* jp = Element<JumpForce>("jp");
  // Both flags start opposite to what the pad must leave behind, so the checks cannot pass on old
  // values.
  ctl()->active180 = true;
  LevelFlags::MaxHizYDisabled = false;
  // The falling speed of -5 must be replaced, not added to, or the height of the jump would depend
  // on the fall before it.
  body()->SetVelocity(Vec3(3, -5, 4));
  jp->OnCollisionEnter(With(ctl()->gameObject()));
  EXPECT_EQ(body()->velocity(), Vec3(3, 0.2f, 4)) << "vertical set to 0.2, the push waits for the step";
  EXPECT_FALSE(ctl()->active180);
  EXPECT_TRUE(LevelFlags::MaxHizYDisabled);
  body()->SetVelocity(Vec3(10, 3, -5));
  ctl()->On_OnSlowWallStay(0.2f);
  EXPECT_EQ(body()->velocity(), Vec3(8, 3, -4));
  ctl()->On_OnSlowWallStay(1.5f);
  EXPECT_EQ(body()->velocity(), Vec3(0, 3, 0)) << "the factor never goes below 0";
}

TEST_F(LevelTest, ShowcaseNeverStartsARun) {
  Load(OyunMode::Showcase, R"(
    "manager": { "type": "GamaManagerShowcase", "baslangicShowcase": "spot" }, "physics": {},
    "objects": [ { "name": "spot", "position": [0, 1.3, 0] }, { "name": "pad", "shape": "box", "size": [10, 1, 10] } ])");
  // Waits 1.2 s, so a start that is merely delayed would show up as well.
  Frames(60);
  EXPECT_FALSE(GameState::gameStarted);
  EXPECT_FALSE(TimeManager::i()->running);
  EXPECT_TRUE(body()->isKinematic());
  // The cast turns the found manager into the interface pointer that GameState holds, so both
  // sides compare as the same type.
  EXPECT_EQ(GameState::GameManager.get(), static_cast<IGameManager*>(engine::FindObjectOfType<GamaManagerShowcase>()));
}

TEST_F(LevelTest, CasualSkyChangesAfterAFallNotAfterTryAgainAndPlatformsGrow) {
  // The value is static and may be left over from another level; -1 means that no sky is chosen
  // yet, so loading has to pick one.
  GameState::downRandomSky = -1;
  Load(OyunMode::CasualNew, R"(
    "manager": { "type": "GameManagerCasualNew", "baslangic": "spawn", "kutulariBuyut": true, "KolayModeScale": 1.25 },
    "physics": {}, "environment": { "skies": ["Day", "Sunset", "Night", "Dawn"] },
    "objects": [ { "name": "spawn", "position": [0, 1.3, 0] },
                 { "name": "kutular", "tag": "kutular", "children": [
                    { "name": "k1", "shape": "box", "size": [10, 1, 10] },
                    { "name": "k2", "children": [ { "name": "k2a", "shape": "box", "position": [0, 0, 20], "size": [4, 1, 4] } ] } ] } ])");
  auto* env = LevelEnvironment::i();
  ASSERT_NE(env, nullptr);
  EXPECT_EQ(env->randomPicks, 1) << "none chosen yet: random";
  EXPECT_EQ(gm()->SvCarpan, 0.5f);
  EXPECT_EQ(gm()->SkorCarpan, 0.35f);
  auto s = engine::GameObject::Find("k1")->transform()->localScale();
  // Only x and z grow. The height stays at 1, so the tops of the platforms do not rise.
  EXPECT_EQ(s, Vec3(1.25f, 1, 1.25f));
  EXPECT_EQ(engine::GameObject::Find("k2a")->transform()->localScale(), Vec3(1.25f, 1, 1.25f))
      << "a child with children scales its children";
  // The group itself must stay at 1: scaling it as well would multiply with its child and widen
  // k2a by 1.25 x 1.25 = 1.5625.
  EXPECT_EQ(engine::GameObject::Find("k2")->transform()->localScale(), Vec3(1));
  ButonManager::i()->OnTryAgain();
  EXPECT_EQ(env->randomPicks, 1) << "try again keeps the sky";
  // Goes through the interface pointer with the fall detector as sender, the route that counts as
  // a fall, unlike the try-again button above.
  GameState::GameManager->Olay_OyuncuDustu(ctl()->GetComponent<PlayerDownControl>(), nullptr);
  EXPECT_EQ(env->randomPicks, 2) << "a fall picks a new sky";
}

// Builds thirteen starts, s0 to s12, each 50 units further along x, and thirteen groups with one
// platform each. Index 12 must switch on g12 and place the player at 12 x 50 = 600.
TEST_F(LevelTest, SurfMapIndexSelectsGroupAndStart) {
  std::string objects = R"("objects": [)";
  std::string starts, groups;
  for (int k = 0; k < 13; ++k) {
    std::string n = std::to_string(k);
    objects += R"({ "name": "s)" + n + R"(", "position": [)" + std::to_string(k * 50) + R"(, 1.3, 0] },)";
    objects += R"({ "name": "g)" + n + R"(", "children": [ { "name": "p)" + n + R"(", "shape": "box", "position": [)" +
               std::to_string(k * 50) + R"(, 0, 0], "size": [10, 1, 10] } ] },)";
    starts += (k ? "," : "") + std::string("\"s") + n + "\"";
    groups += (k ? "," : "") + std::string("\"g") + n + "\"";
  }
  // Drops the comma after the last object, which would make the JSON invalid.
  objects.pop_back();
  objects += "]";
  Load(OyunMode::Surf, R"("manager": { "type": "GamaManagerSurf", "SurfBaslangiclar": [)" + starts +
                            R"(], "SurfHaritalar": [)" + groups + R"(] }, "physics": { "SurfModeFizik": true }, )" + objects);
  EXPECT_EQ(GameState::mapIdx, 12);
  EXPECT_TRUE(engine::GameObject::Find("g12") != nullptr);
  EXPECT_EQ(engine::GameObject::Find("g3"), nullptr) << "other surf maps are switched off";
  // The tolerance of 1.6 is far below the 50 units between starts, so a neighbouring start cannot
  // pass.
  EXPECT_NEAR(ctl()->transform()->position().x, 600, 1.6f);
  EXPECT_TRUE(GameState::SurfModeFizik());
}

// Follows the screen through a run, a fall and a new run. The scoreboard has to be absent while
// running, because its button is the one that restarts.
TEST_F(LevelTest, HudLabelsAndButtonsAppearAsWidgets) {
  Load(OyunMode::Speedrun, kFlatMap);
  Frames(3);
  auto* time = engine::GameObject::Find("ui_txtTime");
  ASSERT_NE(time, nullptr);
  const std::string& shown = time->GetComponent<engine::ui::Text>()->text;
  EXPECT_TRUE(shown.ends_with("  " + TimeManager::hudTime) && shown.find("TIME") != std::string::npos)
      << "the timer with its caption: " << shown;
  // The widget count is read after the draw data has been built, so this call has to come first.
  engine::ui::UI::BuildDrawData();
  EXPECT_GE(engine::ui::UI::lastWidgetCount(), 3) << "time, score and speed are drawn";
  auto r = time->GetComponent<engine::ui::RectTransform>()->ScreenRect();
  EXPECT_GT(r.y, 0);
  EXPECT_LE(r.y + r.height, float(engine::Screen::height) + 1);
  EXPECT_EQ(engine::GameObject::Find("m_ScoreBoard"), nullptr) << "the scoreboard is hidden while running";
  // A fall shows the scoreboard; its try-again button starts a new run.
  gm()->Olay_OyuncuDustu(nullptr, nullptr);
  Frames(2);
  EXPECT_FALSE(GameState::gameStarted);
  EXPECT_NE(engine::GameObject::Find("m_ScoreBoard"), nullptr);
  auto* retry = engine::GameObject::Find("btnTryAgain");
  ASSERT_NE(retry, nullptr);
  // Uses the button's own click instead of calling the manager, so the wiring between the two is
  // tested as well.
  retry->GetComponent<engine::ui::Button>()->Click();
  EXPECT_TRUE(GameState::gameStarted);
}

// Timer top centre, speed bottom centre, score and coins in the top-left corner, the
// crosshair in the middle and the fall feed at the right edge, whatever the window's
// shape; nothing leaves the screen.
TEST_F(LevelTest, HudKeepsItsPlacesInAnyWindowShape) {
  Load(OyunMode::Speedrun, kFlatMap);
  // Two names go in but one entry comes out, since the second is the local player's own nick. The
  // remaining entry also gives the loop below a feed label to measure.
  DeathControlPanel::AddDeath("SomeoneElse");
  DeathControlPanel::AddDeath(Prefs::ServerNick());
  EXPECT_EQ(DeathControlPanel::i()->entries.size(), 1u) << "the player's own falls are not in the feed";
  // The screen size is static, so it is kept here and put back at the end, or later tests would
  // run in an 800 x 600 window.
  const int w0 = engine::Screen::width, h0 = engine::Screen::height;
  struct {
    int w, h;
  } windows[] = {{1280, 720}, {1024, 768}, {1920, 1080}, {800, 600}};
  for (auto& win : windows) {
    engine::Screen::width = win.w;
    engine::Screen::height = win.h;
    // Gives the layout frames in which to follow the new size before the rectangles are measured.
    Frames(2);
    const float W = float(win.w), H = float(win.h);
    // The lambda returns a value, so it cannot use a fatal assertion, which needs a void function.
    // A missing object is reported and gives an empty rectangle, and the remaining checks still
    // run.
    auto rect = [](const char* name) {
      auto* g = engine::GameObject::Find(name);
      EXPECT_NE(g, nullptr) << name;
      return g ? g->GetComponent<engine::ui::RectTransform>()->ScreenRect() : engine::ui::Rect{};
    };
    for (const char* name : {"ui_txtTime_plate", "ui_txtSpeed_plate", "ui_txtScore_plate", "ui_txtCoins_plate",
                             "crosshair", "ui_death_SomeoneElse"}) {
      auto r = rect(name);
      EXPECT_GE(r.x, 0) << name << " at " << win.w << "x" << win.h;
      EXPECT_GE(r.y, 0) << name << " at " << win.w << "x" << win.h;
      EXPECT_LE(r.x + r.width, W + 0.5f) << name << " at " << win.w << "x" << win.h;
      EXPECT_LE(r.y + r.height, H + 0.5f) << name << " at " << win.w << "x" << win.h;
    }
    EXPECT_NEAR(rect("ui_txtTime_plate").center().x, W / 2, 1) << win.w;
    // At a height of 720 the timer's centre must lie above 612, and the speed below must lie under
    // 108.
    EXPECT_GT(rect("ui_txtTime_plate").center().y, H * 0.85f) << "top (y grows upward)";
    EXPECT_NEAR(rect("ui_txtSpeed_plate").center().x, W / 2, 1) << win.w;
    EXPECT_LT(rect("ui_txtSpeed_plate").center().y, H * 0.15f) << "bottom";
    EXPECT_LT(rect("ui_txtScore_plate").x, W * 0.05f) << "left corner";
    EXPECT_NEAR(rect("crosshair").center().x, W / 2, 1);
    EXPECT_NEAR(rect("crosshair").center().y, H / 2, 1);
    EXPECT_GT(rect("ui_death_SomeoneElse").x + rect("ui_death_SomeoneElse").width, W * 0.95f) << "right edge";
  }
  engine::Screen::width = w0;
  engine::Screen::height = h0;
}

// The tutorial greets with its first stage, wraps long stage texts inside the view
// (4:3 too), and the jump key or Enter continues as the button does.
TEST_F(LevelTest, TutorialStagePanelsShowFitAndCloseByKey) {
  // The second stage is long on purpose: it has to wrap to fit the panel, and its last words are
  // looked up below to show that nothing was cut off.
  Load(OyunMode::Speedrun, R"(
    "manager": { "type": "GameManagerTutorial", "baslangiclar": ["spawn"],
                 "stages": ["Hold W to run, move the mouse to look.",
                            "Hold SPACE and W and turn with the mouse in the air: each turn gains speed, a lot of it."] },
    "physics": {},
    "objects": [ { "name": "spawn", "position": [0, 1.3, 0] },
                 { "name": "pad", "shape": "box", "position": [0, 0, 0], "size": [10, 1, 10] } ])");
  auto* tut = GameManagerTutorial::i();
  ASSERT_NE(tut, nullptr);
  EXPECT_TRUE(tut->videoPlaying) << "the first stage is shown at the start";
  EXPECT_NE(tut->txtVideo->text.find("Hold W to run"), std::string::npos);
  EXPECT_EQ(engine::Cursor::lockState(), engine::CursorLockMode::None) << "its button can be clicked";
  // A queued key takes effect in the next frame. Press and release each get a frame, so the key is
  // up again before the next stage opens.
  engine::Input::QueueKey(engine::KeyCode::Space, true);
  Frames(1);
  engine::Input::QueueKey(engine::KeyCode::Space, false);
  Frames(1);
  EXPECT_FALSE(tut->videoPlaying) << "Space continues";
  EXPECT_FALSE(body()->isKinematic());
  EXPECT_EQ(engine::Cursor::lockState(), engine::CursorLockMode::Locked) << "back to play";
  const int w0 = engine::Screen::width, h0 = engine::Screen::height;
  // A narrower view than the usual wide one, where a panel of fixed width is most likely to run
  // over the edge.
  engine::Screen::width = 1024;
  engine::Screen::height = 768;
  // Stages are counted from 0, so 1 opens the second text.
  tut->OnTutorialCollusion(1);
  Frames(2);
  auto* text = engine::GameObject::Find("ui_TutorialVideo")->GetComponent<engine::ui::Text>();
  ASSERT_NE(text, nullptr);
  EXPECT_NE(text->text.find("a lot of it."), std::string::npos);
  // The text's parent is the panel behind it, and that is the part that must not leave the window.
  auto* plate = text->transform()->parent()->GetComponent<engine::ui::RectTransform>();
  const auto r = plate->ScreenRect();
  EXPECT_GE(r.x, 0);
  EXPECT_LE(r.x + r.width, 1024.5f) << "the stage text stays inside a 4:3 window";
  // Asks how much room the text needs when wrapped at the width of its own box. The width checks
  // that no single line sticks out, the height that all lines fit.
  const engine::Vec2 need = text->PreferredSize(text->GetComponent<engine::ui::RectTransform>()->sizeDelta.x);
  EXPECT_LE(need.x, text->GetComponent<engine::ui::RectTransform>()->sizeDelta.x + 0.5f);
  EXPECT_LE(need.y, text->GetComponent<engine::ui::RectTransform>()->sizeDelta.y) << "wrapped, all lines inside";
  engine::Input::QueueKey(engine::KeyCode::Return, true);
  Frames(1);
  engine::Input::QueueKey(engine::KeyCode::Return, false);
  EXPECT_FALSE(tut->videoPlaying) << "Enter continues";
  engine::Screen::width = w0;
  engine::Screen::height = h0;
}

// ---- the controller's fixed step on the engine body allocates nothing ----

TEST_F(LevelTest, ControllerFixedStepAllocatesNothing) {
  // Warms up first: 20 frames of running let buffers and caches reach their size, so that one-time
  // allocations do not count. The 50 steps are then called directly on the controller, which
  // leaves the rest of the engine's frame out of the count.
  Load(OyunMode::Speedrun, kFlatMap);
  InputManager::i()->PointerDown("fwd");
  Frames(20);
  alloc_probe::count = 0;
  alloc_probe::counting = true;
  for (int k = 0; k < 50; ++k) ctl()->FixedUpdate();
  // Counting stops before the check, because the test library may allocate while it reports.
  alloc_probe::counting = false;
  EXPECT_EQ(alloc_probe::count, 0);
}

// A time scale of 0 must block the turning of the view but not the jump request, so the same mouse
// motion and key are tried in both states. The yaw at the start is the reference for both halves.
TEST_F(LevelTest, PausedViewStaysButJumpIsStillRequestedAndTapJumpsOffSurf) {
  Load(OyunMode::Speedrun, kFlatMap);
  engine::Input::mouseAsTouch = true;
  engine::Cursor::SetLockState(engine::CursorLockMode::Locked);
  Frames(2);
  float yaw0 = ctl()->transform()->eulerAngles().y;
  engine::Time::timeScale = 0;
  engine::Input::QueueKey(engine::KeyCode::Space, true);
  // Five motions of 40 would turn the view clearly if any one of them got through.
  for (int k = 0; k < 5; ++k) {
    engine::Input::QueueMouseMotion(engine::Vec2(40, 0));
    Frames(1);
  }
  EXPECT_NEAR(ctl()->transform()->eulerAngles().y, yaw0, 1e-4) << "paused: look does not turn";
  EXPECT_TRUE(ctl()->m_Jump);
  engine::Time::timeScale = 1;
  engine::Input::QueueKey(engine::KeyCode::Space, false);
  for (int k = 0; k < 3; ++k) {
    engine::Input::QueueMouseMotion(engine::Vec2(40, 0));
    Frames(1);
  }
  // Uses the wrapped difference, since a plain subtraction would take a turn from 359 to 1 degrees
  // as 358 instead of 2.
  EXPECT_GT(std::abs(engine::math::DeltaAngle(yaw0, ctl()->transform()->eulerAngles().y)), 1) << "running: it turns";
  EXPECT_FALSE(ctl()->m_Jump);
  GameState::TapMode = true;  // the tap scheme jumps by itself, except on surf maps
  Frames(1);
  EXPECT_TRUE(ctl()->m_Jump);
  // Changes the mode of the running level, so the only difference from the check before it is the
  // surf rule.
  GameState::i()->ActiveMapScene->oyunMode = OyunMode::Surf;
  Frames(1);
  EXPECT_FALSE(ctl()->m_Jump);
}

// The scheme is read when a run starts. Each case writes the preference, empties the cache and
// starts a new run; without emptying the cache the run could still see the value before it.
TEST_F(LevelTest, StoredControlSchemeIsAppliedAtRunStart) {
  struct {
    ControlTypes stored;
    bool tapMode;
    float forward;  // move input with no key held
  } cases[] = {{ControlTypes::SplitTouch, false, 0}, {ControlTypes::Tap, true, 1}, {ControlTypes::Autowalk, false, 1}};
  // Has to be stored before Load, because loading already starts the first run.
  store->SetInt("ControlType", int(ControlTypes::Analog));  // what an earlier session chose
  Load(OyunMode::Speedrun, kFlatMap);
  EXPECT_EQ(GameState::ControlTypeCache, int(ControlTypes::Analog)) << "the first run reads the stored scheme";
  for (auto& c : cases) {
    store->SetInt("ControlType", int(c.stored));
    CachedPrefs::ResetPrefCache();
    gm()->StartGame();
    Frames(1);
    EXPECT_EQ(GameState::ControlTypeCache, int(c.stored));
    EXPECT_EQ(GameState::TapMode, c.tapMode) << int(c.stored);
    // No key is held, so a forward value of 1 comes from the scheme itself, as with Tap and
    // Autowalk.
    EXPECT_EQ(ctl()->GetInput().y, c.forward) << int(c.stored);
  }
}

// The tag sits on the marker alone, but its child must vanish too, so hiding has to reach down the
// hierarchy. Only the renderers go off; the objects stay active, and with them the collider the
// player stands on.
TEST_F(LevelTest, SpawnMarkersLoseTheirLooksNotTheirColliders) {
  Load(OyunMode::Speedrun, R"(
    "manager": { "type": "GamaManagerSpeedrun", "baslangic": "spawn" }, "physics": {},
    "objects": [ { "name": "spawn", "position": [0, 1.3, 0] },
                 { "name": "marker", "tag": "spawn", "shape": "box", "position": [0, 0, 0], "size": [10, 1, 10],
                   "children": [ { "name": "flag", "shape": "box", "position": [0, 2, 4] } ] } ])");
  for (const char* name : {"marker", "flag"}) {
    auto* g = engine::GameObject::Find(name);
    ASSERT_NE(g, nullptr) << name;
    EXPECT_TRUE(g->activeInHierarchy()) << name;
    auto* r = g->GetComponent<engine::render::MeshRenderer>();
    ASSERT_NE(r, nullptr) << name;
    EXPECT_FALSE(r->enabled()) << name;
  }
  EXPECT_TRUE(engine::GameObject::Find("marker")->GetComponent<engine::Collider>()->isActiveAndEnabled());
  Frames(50);
  // The marker's top is at 0.5, half its height above the origin. After a second without a floor
  // the player would be far below that.
  EXPECT_GT(ctl()->transform()->position().y, 0.4f) << "the hidden marker is still the floor";
}

// On a slope of 20 degrees gravity keeps pulling the body downhill, so staying put depends on it
// falling asleep. Turning the view must not make it slide, while forward input must still move it.
TEST_F(LevelTest, ABodyAtRestOnASlopeStaysPut) {
  Load(OyunMode::Speedrun, R"(
    "manager": { "type": "GamaManagerSpeedrun", "baslangic": "spawn" }, "physics": {},
    "objects": [ { "name": "spawn", "position": [0, 2.5, 0] },
                 { "name": "slope", "shape": "box", "position": [0, 0, 0], "rotation": [20, 0, 0], "size": [20, 1, 40] } ])");
  Frames(100);  // landed and settled
  ASSERT_TRUE(ctl()->m_IsGrounded);
  // Fatal, because the distances measured below mean nothing unless the body has come to rest
  // first.
  ASSERT_TRUE(body()->IsSleeping());
  const Vec3 rest = ctl()->transform()->position();
  Frames(250);  // five seconds
  EXPECT_LT(glm::distance(rest, ctl()->transform()->position()), 0.01f);
  // Looking around turns the body; it still stays where it rests.
  engine::Input::mouseAsTouch = true;
  engine::Cursor::SetLockState(engine::CursorLockMode::Locked);
  // 50 frames one way and 50 back cancel out, so the view ends near where it began while the body
  // has been turned a hundred times.
  for (int k = 0; k < 100; ++k) {
    engine::Input::QueueMouseMotion(engine::Vec2(k < 50 ? 30 : -30, 0));
    Frames(1);
  }
  const Vec3 later = ctl()->transform()->position();
  EXPECT_LT(glm::distance(rest, later), 0.01f) << "moved from " << rest.z << " to " << later.z;
  // The step wakes it: forward input walks it off again.
  engine::Input::QueueKey(engine::KeyCode::W, true);
  // Half a second of walking must cover more than 0.5 units, far above the 0.01 allowed at rest.
  Frames(25);
  EXPECT_GT(glm::distance(later, ctl()->transform()->position()), 0.5f);
  engine::Input::QueueKey(engine::KeyCode::W, false);
}

// An entry is added on the change from outside to inside, tracked by player id, so repeated
// positions inside the box add nothing. Only the chosen box counts: a player in the middle of
// farBox is treated as being outside.
TEST_F(LevelTest, RemotePlayerEnteringTheChosenStartBoxGoesToTheDeathPanel) {
  Load(OyunMode::Speedrun, R"(
    "manager": { "type": "GamaManagerSpeedrun", "baslangic": "spawn" }, "physics": {},
    "objects": [ { "name": "spawn", "position": [0, 1.3, 0] },
                 { "name": "pad", "shape": "box", "position": [0, 0, 0], "size": [10, 1, 10] },
                 { "name": "nearBox", "shape": "box", "trigger": true, "position": [0, 2, 0], "size": [6, 4, 6],
                   "components": [{ "type": "BaslangicKutu" }] },
                 { "name": "farBox", "shape": "box", "trigger": true, "position": [0, 2, 80], "size": [6, 4, 6],
                   "components": [{ "type": "BaslangicKutu" }] } ])");
  ASSERT_EQ(BaslangicKutu::i(), Element<BaslangicKutu>("nearBox")) << "the box nearest the player is chosen";
  auto* panel = DeathControlPanel::i();
  ASSERT_NE(panel, nullptr);
  auto entries = [&] { return panel->entries.size(); };
  // nearBox reaches 3 units from its centre in x and z and from 0 to 4 in height, so (1, 1, 1) is
  // inside and z = 20 is outside.
  const Vec3 in(1, 1, 1), out(0, 1, 20), far(0, 2, 80);
  BaslangicKutu::RemotePlayerAt(7, "Ayse", out);
  EXPECT_EQ(entries(), 0u);
  BaslangicKutu::RemotePlayerAt(7, "Ayse", in);
  ASSERT_EQ(entries(), 1u) << "entering adds the name";
  EXPECT_EQ(panel->entries[0]->name, "death_Ayse");
  BaslangicKutu::RemotePlayerAt(7, "Ayse", in);
  EXPECT_EQ(entries(), 1u) << "staying inside adds nothing";
  // Both players stand inside the box, so only the placeholder and the empty name can keep them
  // off the panel.
  BaslangicKutu::RemotePlayerAt(8, "nickname", in);
  BaslangicKutu::RemotePlayerAt(9, "", in);
  BaslangicKutu::RemotePlayerAt(10, "Bora", far);
  EXPECT_EQ(entries(), 1u) << "no name yet, or another box than the chosen one";
  // 60 frames are 1.2 s; without the wait the return of the same name would be dropped by the
  // guard.
  Frames(60);  // past the panel's one-second guard
  BaslangicKutu::RemotePlayerAt(7, "Ayse", out);
  BaslangicKutu::RemotePlayerAt(7, "Ayse", in);
  EXPECT_EQ(entries(), 2u) << "leaving and coming back adds it again";
}

// The teleporter stops the player, while a portal keeps the speed. Portals share a guard counted
// in frames, so that an arrival inside another portal does not send the player straight on.
TEST_F(LevelTest, TeleporterAndPortalsWithTheirFrameGuard) {
  Load(OyunMode::Speedrun, R"(
    "manager": { "type": "GamaManagerSpeedrun", "baslangic": "spawn" }, "physics": {},
    "objects": [ { "name": "spawn", "position": [0, 1.3, 0] },
                 { "name": "pad", "shape": "box", "size": [10, 1, 10] },
                 { "name": "far", "position": [50, 5, 50], "rotation": [0, 90, 0] },
                 { "name": "tp", "shape": "box", "position": [0, 0, 20], "size": [2, 1, 2],
                   "components": [{ "type": "Teleporter", "TeleportTarget": "far", "DieOnLevelComplete": true }] },
                 { "name": "p1", "shape": "box", "position": [0, 0, 30], "size": [2, 2, 2], "trigger": true,
                   "components": [{ "type": "Portal", "Target": "far" }] },
                 { "name": "p2", "shape": "box", "position": [0, 0, 40], "size": [2, 2, 2], "trigger": true,
                   "components": [{ "type": "Portal", "Target": "spawn" }] } ])");
  auto* player = ctl()->gameObject();
  // A speed well above zero, so the zero found after the teleport is the teleporter's work.
  body()->SetVelocity(Vec3(0, 0, 9));
  Element<Teleporter>("tp")->OnCollisionEnter(With(player));
  EXPECT_NEAR(glm::distance(ctl()->transform()->position(), Vec3(50, 5, 50)), 0, 1e-3);
  EXPECT_EQ(body()->velocity(), Vec3(0));
  EXPECT_TRUE(GameState::DieOnLevelComplete);
  Frames(12);  // more than 10 frames since any portal
  // Sets the velocity along the facing direction; the portal turns the player towards the target's
  // rotation, so the length is compared and not the components.
  body()->SetVelocity(ctl()->transform()->forward() * 6.0f);
  auto* collider = player->GetComponent<engine::Collider>();
  Element<Portal>("p1")->OnTriggerEnter(*collider);
  EXPECT_NEAR(glm::distance(ctl()->transform()->position(), Vec3(50, 5, 50)), 0, 1e-3);
  EXPECT_NEAR(glm::length(body()->velocity()), 6, 1e-3) << "keeps its speed relative to its facing";
  Frames(3);
  Element<Portal>("p2")->OnTriggerEnter(*collider);  // within 10 frames: ignored
  // p2 leads to the spawn, some 70 units away, so still being near the far point shows that it did
  // nothing. The 0.5 leaves room for three frames of movement at speed 6, about 0.36.
  EXPECT_NEAR(glm::distance(ctl()->transform()->position(), Vec3(50, 5, 50)), 0, 0.5f);
  ButonManager::i()->OnTryAgain();
  EXPECT_FALSE(GameState::DieOnLevelComplete) << "cleared at run start";
}

// The map has no "physics" block, unlike the others here, which is what leaves the controller with
// its own values. The same level then tests the trap's lock in time.
TEST_F(LevelTest, TrapTriggerRearmsAfterTenSecondsAndMissingPhysicsKeepsControllerValues) {
  Load(OyunMode::Parkour, R"(
    "manager": { "type": "GamaManagerParkour", "baslangicParkour": "spawn" },
    "objects": [ { "name": "spawn", "position": [0, 1.3, 0] },
                 { "name": "pad", "shape": "box", "size": [10, 1, 10] },
                 { "name": "trap", "shape": "box", "position": [0, 5, 20], "size": [2, 1, 2],
                   "components": [{ "type": "Trap", "offset": [0, -3, 0] }] },
                 { "name": "plate", "shape": "box", "position": [0, 1, 14], "size": [4, 2, 1], "trigger": true,
                   "components": [{ "type": "TrapTrigger", "trap": "trap" }] } ])");
  EXPECT_EQ(ctl()->BunnyArtisHizi, 0) << "no level physics: the controller keeps its own values";
  EXPECT_EQ(ctl()->SurfMaxHiz, 25);
  auto* trigger = Element<TrapTrigger>("plate");
  auto* trap = Element<Trap>("trap");
  ASSERT_TRUE(trigger && trap);
  EXPECT_EQ(trigger->TrapIdx, 0);
  auto* collider = ctl()->gameObject()->GetComponent<engine::Collider>();
  // Three entries spread over 0.6 s all fall inside the lock, so only the first may send and fire.
  for (int k = 0; k < 3; ++k) {
    trigger->OnTriggerEnter(*collider);
    Frames(10);
  }
  EXPECT_EQ(trigger->sent, 1);
  EXPECT_EQ(trap->plays, 1) << "played alone, the trap fires at once";
  EXPECT_TRUE(trigger->animationEnabled);
  // With the 30 frames above this makes 530, or 10.6 s since the first entry, just past the lock.
  Frames(500);  // past the 10 s lock
  trigger->OnTriggerEnter(*collider);
  EXPECT_EQ(trigger->sent, 2);
}
