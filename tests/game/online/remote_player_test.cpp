// Remote players: the glide toward targets, platforms, the idle check, cape and effect.
#include "OnlineFixture.h"

using namespace game;
using engine::Vec3;

namespace {

class RemotePlayerTest : public OnlineTest {
 protected:
  NetworkPlayer* Make() {
    engine::SceneManager::RegisterBuilder("level", [](engine::Scene&) {});
    engine::SceneManager::LoadScene("level");
    engine::Runtime::Get().Frame(0.02f);
    auto* p = NetworkPlayer::Create(Vec3(0), engine::math::Identity());
    p->str_parent = "-";
    return p;
  }
  void Frame(float dt) { engine::Runtime::Get().Frame(dt); }
};

TEST_F(RemotePlayerTest, GlidesInTheWorldAndJumpsWhenFar) {
  auto* p = Make();
  Frame(0.02f);  // Start
  p->targetPos = Vec3(2, 2, 2);
  p->targetRot = engine::Quat(1, 0, 0, 0);
  Frame(0.02f);  // t = 5 * 0.02 = 0.1
  const Vec3 q = p->transform()->position();
  EXPECT_NEAR(q.x, 0.2f, 1e-5);
  EXPECT_NEAR(q.z, 0.2f, 1e-5);
  EXPECT_NEAR(q.y, 0.4f, 1e-5) << "height follows twice as fast";
  for (int i = 0; i < 200; ++i) Frame(0.02f);
  EXPECT_NEAR(engine::math::Distance(p->transform()->position(), Vec3(2)), 0, 1e-3) << "approached over frames";
  p->targetPos = Vec3(12, 2, 2);  // 10 away: one frame
  Frame(0.02f);
  EXPECT_EQ(p->transform()->position(), Vec3(12, 2, 2));
  EXPECT_NEAR(p->pose.position.x, 12, 1e-5) << "the body animation gets the pose";
}

TEST_F(RemotePlayerTest, FollowsAMovingPlatformFiveTimesSlower) {
  auto* p = Make();
  auto* platform = engine::GameObject::Create("Lift");
  platform->transform()->SetPosition(Vec3(0, 10, 0));
  NetworkPlayer::PlatformCatcher = [platform](const std::string& name) -> engine::Transform* {
    return name == "Lift" ? platform->transform() : nullptr;
  };
  Frame(0.02f);
  p->SetParent("Nowhere");
  EXPECT_EQ(p->str_parent, "-") << "an unknown platform changes nothing";
  EXPECT_EQ(p->transform()->parent(), nullptr);
  p->SetParent("Lift");
  ASSERT_EQ(p->transform()->parent(), platform->transform());
  const Vec3 start = p->transform()->localPosition();
  p->targetPos = Vec3(1, 11, 0);
  p->targetLocalPos = start + Vec3(1, 0, 0);
  p->targetRot = engine::Quat(1, 0, 0, 0);
  Frame(0.02f);  // t = 0.02
  EXPECT_NEAR(p->transform()->localPosition().x - start.x, 0.02f, 1e-5);
  platform->transform()->SetPosition(Vec3(5, 10, 0));
  Frame(0.02f);
  EXPECT_GT(p->transform()->position().x, 5) << "carried by the platform";
  p->SetParent("-");
  EXPECT_EQ(p->transform()->parent(), nullptr);
}

TEST_F(RemotePlayerTest, IdleForAWholeIntervalHidesUntilTheNextTarget) {
  auto* p = Make();
  Frame(0.02f);
  p->targetPos = Vec3(1, 0, 0);
  for (int i = 0; i < 91 * 4; ++i) Frame(0.25f);  // first check at 90 s: it moved, stays shown
  EXPECT_TRUE(p->Visible());
  for (int i = 0; i < 90 * 4; ++i) Frame(0.25f);  // no new target for a whole interval
  EXPECT_FALSE(p->Visible());
  EXPECT_FALSE(p->playerCanvas->activeSelf());
  p->targetPos = Vec3(2, 0, 0);
  Frame(0.02f);
  EXPECT_TRUE(p->Visible());
}

TEST_F(RemotePlayerTest, CapeOnceAndEffectsAccumulate) {
  NetworkPlayer::defaultCapeMaterialCount = 5;
  struct {
    const char* text;
    int material;  // -1: hidden
  } cases[] = {{"7", 2}, {"5", -1}, {"0", -1}, {"-", -1}, {"abc", -1}, {"-3", -1}, {"4", 4}};
  for (auto& c : cases) {
    auto* p = NetworkPlayer::Create(Vec3(0), engine::math::Identity());
    p->CapeAyarla(c.text);
    EXPECT_EQ(p->goCape->activeSelf(), c.material > 0) << c.text;
    if (c.material > 0) {
      EXPECT_EQ(p->capeMaterial, c.material) << c.text;
    }
    p->CapeAyarla("1");
    EXPECT_EQ(p->goCape->activeSelf(), c.material > 0) << "only the first call counts";
  }
  NetworkPlayer::defaultCapeMaterialCount = 10;
  auto* p = NetworkPlayer::Create(Vec3(0), engine::math::Identity());
  auto* fx = p->goPlayerEffect->transform();
  p->PlayerEffectAyarla("3");
  p->PlayerEffectAyarla("1");
  p->PlayerEffectAyarla("99");
  EXPECT_TRUE(fx->GetChild(2)->gameObject()->activeSelf());
  EXPECT_TRUE(fx->GetChild(0)->gameObject()->activeSelf());
  EXPECT_FALSE(fx->GetChild(1)->gameObject()->activeSelf());
}

}  // namespace
