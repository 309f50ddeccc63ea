// Looping animations on the servers' clock: the phase of a loop at a server time,
// and every copy (animator or moving platform) at the same point after a sync,
// however long each has been running.
#include "../support/LevelFixture.h"

#include "engine/anim/Animator.h"
#include "game/core/GameState.h"
#include "game/level/Elements.h"
#include "game/level/ServerTimeAnimSync.h"

using namespace game;

TEST(ServerTimeAnimSyncRules, PhaseOfTheLoopAtTheServersTime) {
  struct {
    double serverTime, elapsed, length, phase;
  } cases[] = {
      {1000.25, 0, 1, 0.25},         {1000, 0.5, 2, 0.25}, {7, 3.5, 4, 0.625},
      {1'735'000'000.3, 0, 2, 0.15}, {12, 0, 3, 0},       {5, 1, 0, 0},  // no loop: start
  };
  for (auto c : cases)
    EXPECT_NEAR(ServerTimeAnimSync::Phase(c.serverTime, c.elapsed, c.length), c.phase, 1e-6)
        << c.serverTime << " + " << c.elapsed << " in " << c.length;
}

TEST_F(LevelTest, EveryLoopMeetsAtTheSamePointAfterASync) {
  Load(OyunMode::Speedrun, R"(
    "manager": { "type": "GamaManagerSpeedrun", "baslangic": "spawn" },
    "physics": {}, "fall": { "ResetY": -5 },
    "objects": [
      { "name": "spawn", "tag": "spawn", "position": [0, 1.3, 0] },
      { "name": "pad", "shape": "box", "position": [0, 0, 0], "size": [10, 1, 10] },
      { "name": "lift", "shape": "box", "position": [20, 0, 0], "size": [4, 1, 4],
        "components": [{ "type": "Mover", "offset": [0, 8, 0], "period": 4 }, { "type": "ServerTimeAnimSync" }] }
    ])");
  // Two animated copies that started at different moments.
  auto animated = [](const char* name) {
    auto* g = engine::GameObject::Create(name);
    auto* a = g->AddComponent<engine::anim::Animator>();
    engine::anim::AnimState s;
    s.name = "spin";
    s.length = 2;
    a->AddState(s);
    g->AddComponent<ServerTimeAnimSync>();
    return a;
  };
  auto* early = animated("early");
  Frames(37);
  auto* late = animated("late");
  Frames(11);
  ASSERT_NE(early->normalizedTime(), late->normalizedTime());
  GameState::ServerTime = 1'735'000'000.5;
  GameState::ServerTimeChecked = engine::Time::realtimeSinceStartup - 0.25f;
  ServerTimeAnimSync::SyncAll();
  const double want = ServerTimeAnimSync::Phase(GameState::ServerTime, 0.25, 2);
  EXPECT_NEAR(early->normalizedTime(), want, 1e-3);
  EXPECT_NEAR(late->normalizedTime(), want, 1e-3);
  // The platform: where its loop is at the server time (half the offset at a quarter and three quarters).
  Frames(1);
  const double at = ServerTimeAnimSync::Phase(GameState::ServerTime, 0.25 + 0.02, 4);
  const float k = float(0.5 - 0.5 * std::cos(at * 2 * engine::kPi));
  EXPECT_NEAR(engine::GameObject::Find("lift")->transform()->position().y, 8 * k, 0.05f);
}
