// The race screens without services: the countdown's texts and the controls it
// holds, the places of the finish screen, and the next race.
#include <gtest/gtest.h>

#include <tuple>

#include "../support/PrefFixture.h"
#include "engine/core/GameObject.h"
#include "engine/core/Runtime.h"
#include "engine/core/Scene.h"
#include "engine/core/Transform.h"
#include "engine/input/Input.h"
#include "engine/render/Components.h"
#include "engine/resources/Resources.h"
#include "game/ghosts/GhostGenerator.h"
#include "game/economy/InventoryHelpers.h"
#include "game/ghosts/Race.h"
#include "game/ghosts/RacePodium.h"
#include "game/presentation/RaceAnimation.h"
#include "game/level/MapSceneList.h"
#include "game/level/TimeManager.h"
#include "game/movement/InputManager.h"
#include "game/ui/Theme.h"

using namespace game;

namespace {

// Registers an empty scene under the real level's name as well, so that a test can go on to the
// next race without loading a level.
class RaceTest : public PrefTest {
 protected:
  void SetUp() override {
    PrefTest::SetUp();
    engine::Resources::SetContentRoot(SKARV_CONTENT_DIR);
    engine::Runtime::Get().Reset();
    engine::SceneManager::RegisterBuilder("race_test", [](engine::Scene&) {});
    engine::SceneManager::RegisterBuilder(GameState::GameSceneName, [](engine::Scene&) {});
    engine::SceneManager::LoadScene("race_test");
    engine::Runtime::Get().Frame(0.02f);
  }
  // Race mode is a static, so it is switched off here for the tests that follow.
  void TearDown() override {
    engine::Runtime::Get().Reset();
    GameState::raceMode = false;
    PrefTest::TearDown();
  }
};

TEST_F(RaceTest, CountdownShowsFiveToOneThenGoAndOnlyThenLetsEverybodyGo) {
  GameState::raceMode = true;
  auto* managers = engine::GameObject::Create("managers");
  auto* im = managers->AddComponent<InputManager>();
  auto* timer = managers->AddComponent<TimeManager>();
  auto* gen = managers->AddComponent<GhostGenerator>();
  auto* canvas = theme::Canvas("c");
  auto* text = theme::Label(canvas->transform(), "t", "", 100, engine::ui::TextAnchor::MiddleCenter, theme::kCenter,
                            engine::Vec2(0), engine::Vec2(300, 200));
  auto* cd = managers->AddComponent<RaceCountdown>();
  // The text and its object are assigned by hand before the first frame, so the countdown has them
  // when it begins to run.
  cd->countdownText = text;
  cd->countdownObj = text->gameObject();
  std::vector<std::string> shown;
  bool controlsBeforeGo = false;
  // 300 frames of 0.02 s are 6 s: five for the numbers, then "GO" and the half second until the
  // text is hidden.
  for (int k = 0; k < 6 * 50; ++k) {
    engine::Runtime::Get().Frame(0.02f);
    // A text is noted only when it differs from the one before, so each appears once however many
    // frames it stays, while one that came back would show up again.
    if (shown.empty() || shown.back() != text->text) shown.push_back(text->text);
    // Looks at the controls in each frame and keeps the result, so even a single frame of early
    // control is caught.
    if (text->text != "GO" && im->controlEnabled) controlsBeforeGo = true;
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"5", "4", "3", "2", "1", "GO"}));
  EXPECT_FALSE(controlsBeforeGo);
  EXPECT_TRUE(im->controlEnabled);
  EXPECT_TRUE(timer->running);
  EXPECT_TRUE(gen->started);
  EXPECT_FALSE(RaceCountdown::isCounting);
  EXPECT_FALSE(text->gameObject()->activeSelf());  // hidden half a second after "GO"
  EXPECT_NEAR(text->color.a, 0.6f, 0.01f);
}

TEST_F(RaceTest, FinishersArePlacedFromTheTopAndFallersFromTheBottom) {
  // The animation names compared further down come from the item data, which is loaded here only
  // if it is not there yet.
  if (!InventoryHelpers::itemBilgi()) InventoryHelpers::RuntimeInit();
  auto* canvas = theme::Canvas("c");
  auto* f = RaceFinishCanvas::Build(canvas->transform());
  f->gameObject()->SetActive(true);
  engine::Runtime::Get().Frame(0.02f);
  // The player finishes first, two ghosts fall, seven ghosts finish.
  f->AddScoreboardItem("", "", "me", "00:20.000", "success", true, 0, 0, 0);
  // Fallers fill the ten places from the bottom in the order in which they fall: fall1 takes place
  // 10 and fall2, who lasted longer, place 9. The ghosts that finish later still go between the
  // player and them.
  f->AddScoreboardItem("", "", "fall1", "00:03.000", "fail", false, 0, 0, 0);
  f->AddScoreboardItem("", "", "fall2", "00:04.000", "fail", false, 0, 0, 0);
  for (int i = 0; i < 7; ++i) {
    // Checked before each row is added, because the tenth racer, 1 + 2 + 7, is the one that ends
    // the waiting.
    EXPECT_TRUE(f->waitingObj.get()->activeSelf());
    // Only ghost0 has something equipped: cape 3, effect 2 and race animation 3. The others pass
    // zeros, which stand for nothing equipped.
    f->AddScoreboardItem("", "", "ghost" + std::to_string(i), "00:2" + std::to_string(i) + ".500", "success", false,
                         i == 0 ? 3 : 0, i == 0 ? 2 : 0, i == 0 ? 3 : 0);
  }
  std::vector<std::pair<int, std::string>> places;
  for (auto& r : f->rows) places.emplace_back(r.ranking, r.nickText);
  const std::vector<std::pair<int, std::string>> expected = {
      {1, "me"}, {2, "ghost0"}, {3, "ghost1"}, {4, "ghost2"}, {5, "ghost3"},
      {6, "ghost4"}, {7, "ghost5"}, {8, "ghost6"}, {9, "fall2"}, {10, "fall1"}};
  EXPECT_EQ(places, expected);
  // The time given for a faller is not shown; "DNF" takes its place.
  EXPECT_EQ(f->rows[9].timeText, "DNF");
  EXPECT_EQ(f->playerRankingPos, 1);
  EXPECT_FALSE(f->waitingObj.get()->activeSelf());
  EXPECT_EQ(f->finishPosTxt.get()->text, "You finished the race in 1th place!");
  // The podium: first, second and third with their names; the second wears its
  // cape and effect and plays its race animation, the first plays the plain finish.
  EXPECT_EQ(f->racePlayer[0].nickTxt.get()->text, "me");
  EXPECT_EQ(f->racePlayer[1].nickTxt.get()->text, "ghost0");
  EXPECT_EQ(f->racePlayer[1].capeId, 3);
  EXPECT_TRUE(f->racePlayer[1].cape.get()->activeSelf());
  EXPECT_FALSE(f->racePlayer[0].cape.get()->activeSelf());
  const auto& fx = f->racePlayer[1].playerEffects.get()->transform()->children();
  ASSERT_GE(fx.size(), 2u);
  // Effect 2 switches on the child at index 1, so effect ids are one ahead of the child indexes.
  EXPECT_FALSE(fx[0]->gameObject()->activeSelf());
  EXPECT_TRUE(fx[1]->gameObject()->activeSelf());
  const auto& anims = InventoryHelpers::itemBilgi()->RaceAnimAnimators;
  // Race animations index their list directly: 3 is entry 3, and 0 is the plain finish in entry 0.
  EXPECT_EQ(f->racePlayer[1].animator.get()->clipName(), anims[3]);
  EXPECT_EQ(f->racePlayer[0].animator.get()->clipName(), anims[0]);
  EXPECT_TRUE(f->racePlayer[2].root.get()->activeSelf());
  // The rows are laid out in place order.
  auto* content = f->scoreboardContent.get();
  // Fatal, because the next line reaches for the child at index 9.
  ASSERT_EQ(content->childCount(), 10u);
  EXPECT_EQ(content->GetChild(9)->gameObject(), f->rows[9].row.get());
}

TEST_F(RaceTest, PodiumCameraDrawsAloneWhileShownAndMovesOnlyForFourByThreeScreens) {
  // Tries both edges of the range: 1.30 and 1.40 still move the camera while 1.29 and 1.41 do not.
  // 1024x768 is about 1.33 and lies inside, 1920x1080 is about 1.78 and lies outside.
  for (auto [w, h, moves] : std::vector<std::tuple<int, int, bool>>{
           {1024, 768, true}, {1920, 1080, false}, {1280, 720, false}, {1300, 1000, true}, {1400, 1000, true},
           {1290, 1000, false}, {1410, 1000, false}})
    EXPECT_EQ(RaceFinishCamera::MovesFor(float(w) / float(h)), moves) << w << "x" << h;

  auto* levelCam = engine::GameObject::Create("Main Camera")->AddComponent<engine::render::Camera>();
  auto* canvas = theme::Canvas("c");
  auto* f = RaceFinishCanvas::Build(canvas->transform());
  engine::Runtime::Get().Frame(0.02f);
  auto* podium = f->Kursu.get()->GetComponent<RacePodium>();
  ASSERT_TRUE(podium);
  f->Kursu.get()->SetActive(true);
  engine::Runtime::Get().Frame(0.02f);
  EXPECT_FALSE(levelCam->enabled());
  EXPECT_EQ(engine::render::Camera::main(), podium->camera.get());
  // The mask has a single bit set, so the podium camera draws the podium's layer and nothing of
  // the level.
  EXPECT_EQ(podium->camera.get()->cullingMask, 1 << kPodiumLayer);
  f->Kursu.get()->SetActive(false);
  // No frame runs in between, so the level's camera has to come back in the very call that hides
  // the podium.
  EXPECT_TRUE(levelCam->enabled());
}

// The finish screen's widgets stay on screen and the podium's three figures stand in
// view left of the scoreboard, on wide and 4:3 screens alike.
TEST_F(RaceTest, FinishScreenFitsAndThePodiumStandsBesideTheScoreboard) {
  if (!InventoryHelpers::itemBilgi()) InventoryHelpers::RuntimeInit();
  for (auto [w, h] : std::vector<std::pair<int, int>>{{1280, 720}, {1024, 768}, {1920, 1080}}) {
    // The size is set before the scene and the canvas are made, so the layout is built for it from
    // the start.
    engine::Screen::width = w;
    engine::Screen::height = h;
    engine::SceneManager::LoadScene("race_test");
    engine::Runtime::Get().Frame(0.02f);
    auto* canvas = theme::Canvas("c");
    auto* f = RaceFinishCanvas::Build(canvas->transform());
    f->gameObject()->SetActive(true);
    for (int i = 0; i < 3; ++i) f->AddScoreboardItem("", "", "racer" + std::to_string(i), "00:20.000", "success", i == 0, 0, 0, 0);
    f->Kursu.get()->SetActive(true);
    for (int k = 0; k < 3; ++k) engine::Runtime::Get().Frame(0.02f);
    std::vector<engine::ui::RectTransform*> rects;
    f->gameObject()->GetComponentsInChildren(rects, false);
    // Starts at the full width, so that a missing panel fails the check after the loop instead of
    // passing unnoticed.
    float panelLeft = float(w);
    for (auto* rt : rects) {
      bool scrolled = false;
      // Walks up through the parents. Rows inside a scroll area may lie outside the screen and are
      // skipped, while the scroll area itself is still measured, since only its descendants have
      // it as a parent.
      for (auto* t = rt->transform(); t && t->parent(); t = t->parent())
        scrolled = scrolled || t->parent()->gameObject()->GetComponent<engine::ui::ScrollRect>() != nullptr;
      if (scrolled) continue;
      const auto r = rt->ScreenRect();
      // One pixel of slack on each side allows for rounding in the layout.
      EXPECT_GE(r.x, -1.0f) << w << "x" << h << " " << rt->gameObject()->name;
      EXPECT_GE(r.y, -1.0f) << w << "x" << h << " " << rt->gameObject()->name;
      EXPECT_LE(r.x + r.width, float(w) + 1) << w << "x" << h << " " << rt->gameObject()->name;
      EXPECT_LE(r.y + r.height, float(h) + 1) << w << "x" << h << " " << rt->gameObject()->name;
      if (rt->gameObject()->name == "panel") panelLeft = r.x;
    }
    ASSERT_LT(panelLeft, float(w) * 0.6f);
    auto* cam = engine::render::Camera::main();
    ASSERT_TRUE(cam);
    for (auto& fig : f->racePlayer) {
      auto* body = fig.root.get()->transform();
      for (float y : {0.0f, 2.0f}) {  // feet and head
        const engine::Vec3 p = cam->WorldToScreenPoint(body->TransformPoint(engine::Vec3(0, y, 0)));
        // A point behind the camera has no useful screen position, so the depth is checked before
        // x and y.
        EXPECT_GT(p.z, 0) << w << "x" << h;
        EXPECT_GT(p.x, 0.02f * float(w)) << w << "x" << h << " " << fig.root.get()->name;
        EXPECT_LT(p.x, panelLeft) << w << "x" << h << " " << fig.root.get()->name << " behind the scoreboard";
        // Screen y grows upwards here: on a screen 720 high, feet and head must lie between 36 and
        // 612.
        EXPECT_GT(p.y, 0.05f * float(h)) << w << "x" << h;
        EXPECT_LT(p.y, 0.85f * float(h)) << w << "x" << h << " under the title";
      }
    }
  }
  // The screen size is static and outlives the scene, so the later tests get 1280x720 back.
  engine::Screen::width = 1280;
  engine::Screen::height = 720;
}

TEST_F(RaceTest, NextRaceDrawsAMapOfTheSameModeAndKeepsRaceMode) {
  const MapScene* surf = nullptr;
  // Any map of the mode will do; the loop keeps the last one it meets.
  for (auto& s : MapSceneList::i()->scenes)
    if (s.oyunMode == OyunMode::Surf) surf = &s;
  ASSERT_TRUE(surf);
  GameState::i()->ActiveMapScene = *surf;
  GameState::raceMode = true;
  auto* canvas = theme::Canvas("c");
  auto* f = RaceFinishCanvas::Build(canvas->transform());
  f->gameObject()->SetActive(true);
  engine::Runtime::Get().Frame(0.02f);
  f->OnNextRace();
  EXPECT_TRUE(f->raceLoadingCanvas.get()->activeSelf());
  // A copy of the name, since the active map may be replaced by the second press that is tested
  // next.
  const std::string drawn = GameState::i()->ActiveMapScene->serverMapName;
  EXPECT_EQ(GameState::i()->ActiveMapScene->oyunMode, OyunMode::Surf);
  f->OnNextRace();  // a second press while it loads changes nothing
  EXPECT_EQ(GameState::i()->ActiveMapScene->serverMapName, drawn);
  // 110 frames are 2.2 s, the time the loading screen is given before the level has to be active.
  for (int k = 0; k < 110; ++k) engine::Runtime::Get().Frame(0.02f);
  ASSERT_TRUE(engine::SceneManager::GetActiveScene());
  EXPECT_EQ(engine::SceneManager::GetActiveScene()->name(), GameState::GameSceneName);
  EXPECT_TRUE(GameState::raceMode);
  // With no map to draw for a mode the result is empty, so callers have to check it before using
  // it.
  EXPECT_FALSE(RaceFlow::DrawMap(OyunMode::Kz).has_value());
}

}  // namespace
