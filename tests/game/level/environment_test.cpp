// The level's look as the mode managers set it: the sun found once the map is
// built (shadow preference applied), the chosen sky shown, far clip and snow
// applied, and remote players' platform lookup wired to the map's platforms.
#include <gtest/gtest.h>

#include "../support/LevelFixture.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/render/Components.h"
#include "engine/render/RenderSettings.h"
#include "game/level/MapFile.h"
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

// Each sky brings its ambient intensity, relative to the first sky's (under which
// the map's ambient colour is set): the map's list where it gives one, else the
// sky's own. A bad list is a load error.
TEST_F(EnvironmentTest, EachSkyBringsItsAmbientIntensity) {
  using engine::render::RenderSettings;
  auto withSkies = [](const std::string& skies) {
    std::string m = kLiftMap;
    const std::string was = R"("skies": ["Day", "Night"])";
    return m.replace(m.find(was), was.size(), skies);
  };
  Load(OyunMode::Speedrun,
       withSkies(R"("skies": ["Sunset", "Day", "Night"], "skyAmbient": [0.5, 1.5], "ambient": [0.2, 0.4, 0.6])"));
  auto* env = LevelEnvironment::i();
  ASSERT_NE(env, nullptr);
  const engine::Vec3 base(0.2f, 0.4f, 0.6f);
  EXPECT_EQ(RenderSettings::ambientLight, base) << "the map's colour under its first sky";
  env->SkyboxDegistir(1);
  EXPECT_LT(glm::distance(RenderSettings::ambientLight, base * 3.0f), 1e-5f);
  env->SkyboxDegistir(2);  // no entry: the Night sky's own 0.45
  EXPECT_LT(glm::distance(RenderSettings::ambientLight, base * 0.9f), 1e-5f);
  env->SkyboxDegistir(0);
  EXPECT_LT(glm::distance(RenderSettings::ambientLight, base), 1e-5f);
  env->SkyboxDegistir(9);
  EXPECT_LT(glm::distance(RenderSettings::ambientLight, base), 1e-5f) << "an index outside the list keeps it";

  for (const char* bad : {R"("skies": ["Day"], "skyAmbient": [1, "x"])", R"("skies": ["Day"], "skyAmbient": [-1])",
                          R"("skies": ["Day"], "skyAmbient": [9])"}) {
    std::string error;
    const std::string doc = R"({"format":"skarv-map","version":1,)" + withSkies(bad) + "}";
    EXPECT_FALSE(MapFile::Parse(doc, "bad.json", error)) << bad;
    EXPECT_NE(error.find("skyAmbient"), std::string::npos) << error;
  }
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
