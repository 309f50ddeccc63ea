// The level's look as the mode managers set it: the sun found once the map is
// built (shadow preference applied), the chosen sky shown, far clip and snow
// applied, and remote players' platform lookup wired to the map's platforms.
#include <gtest/gtest.h>

#include "../support/LevelFixture.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/render/Components.h"
#include "engine/render/RenderSettings.h"
#include "game/level/ModeManagers.h"
#include "game/online/NetworkPlayer.h"
#include "game/online/OnlineLink.h"
#include "game/profile/Prefs.h"

namespace game {
namespace {

const char* kLiftMap = R"(
  "manager": { "type": "GamaManagerSpeedrun", "baslangic": "spawn" },
  "physics": {}, "fall": { "ResetY": -5 }, "environment": { "skies": ["Day", "Night"] },
  "objects": [
    { "name": "spawn", "tag": "spawn", "position": [0, 1.3, 0] },
    { "name": "pad", "shape": "box", "position": [0, 0, 0], "size": [10, 1, 10] },
    { "name": "Lift", "shape": "box", "position": [20, 3, 0], "size": [4, 1, 4],
      "components": [{ "type": "PlatformCatcher" }] }
  ])";

class EnvironmentTest : public LevelTest {
 protected:
  void TearDown() override {
    GameManager::keepLogging = false;
    NetworkPlayer::PlatformCatcher = {};
    LevelTest::TearDown();
  }
};

TEST_F(EnvironmentTest, SunIsFoundOnceTheMapIsBuiltAndTheShadowPreferenceApplies) {
  Prefs::SetGolge(false);
  GameManager::keepLogging = true;
  engine::LogCapture log;
  Load(OyunMode::Speedrun, kLiftMap);
  EXPECT_FALSE(log.Contains("directionalLight not found"));
  auto* sun = gm()->directionalLight.get();
  ASSERT_NE(sun, nullptr);
  EXPECT_EQ(sun->GetComponent<engine::render::Light>()->shadows, engine::render::LightShadows::None);
}

TEST_F(EnvironmentTest, SkyFarClipAndSnowReachTheView) {
  Load(OyunMode::Speedrun, kLiftMap);
  auto* env = LevelEnvironment::i();
  ASSERT_NE(env, nullptr);
  env->SkyboxDegistir(1);
  ASSERT_NE(engine::render::RenderSettings::skybox, nullptr);
  EXPECT_EQ(engine::render::RenderSettings::skybox->name, "Night");
  env->SkyboxDegistir(7);  // not in the list: the sky stays
  EXPECT_EQ(engine::render::RenderSettings::skybox->name, "Night");

  env->farClip = 30;
  env->snow = true;
  Frames(2);
  EXPECT_EQ(engine::render::Camera::main()->farClipPlane, 30);
  ASSERT_NE(engine::GameObject::Find("Snowfall"), nullptr);
  env->snow = false;
  Frames(1);
  EXPECT_EQ(engine::GameObject::Find("Snowfall"), nullptr);
}

TEST_F(EnvironmentTest, RemotePlayersFindTheMapsMovingPlatformsByName) {
  Load(OyunMode::Speedrun, kLiftMap);
  LinkOnlineToLevel();
  ASSERT_TRUE(NetworkPlayer::PlatformCatcher);
  EXPECT_EQ(NetworkPlayer::PlatformCatcher("Lift"), engine::GameObject::Find("Lift")->transform());
  EXPECT_EQ(NetworkPlayer::PlatformCatcher("nothing"), nullptr);
}

}  // namespace
}  // namespace game
