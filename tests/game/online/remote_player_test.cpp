// Remote players: the glide toward targets, platforms, the idle check, cape and effect.
#include "OnlineFixture.h"

#include "engine/input/Input.h"
#include "engine/physics/Collider.h"
#include "engine/render/Components.h"
#include "game/level/Elements.h"

using namespace game;
using engine::Vec3;

namespace {

class RemotePlayerTest : public OnlineTest {
 protected:
  // Gives a player at the origin in an empty level, with no Start run yet: the tests call Frame
  // once before they rely on it. The "-" stands for no platform, the same text that makes
  // SetParent detach.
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
  // 0 + 2 * 0.1 = 0.2 for x and z; y uses double the factor, 2 * 0.2 = 0.4.
  EXPECT_NEAR(q.x, 0.2f, 1e-5);
  EXPECT_NEAR(q.z, 0.2f, 1e-5);
  EXPECT_NEAR(q.y, 0.4f, 1e-5) << "height follows twice as fast";
  // Each frame leaves 0.9 of the distance, so after 200 frames the rest is far below the
  // tolerance. It also puts the player at (2, 2, 2), which makes the next target exactly 10 away.
  for (int i = 0; i < 200; ++i) Frame(0.02f);
  EXPECT_NEAR(engine::math::Distance(p->transform()->position(), Vec3(2)), 0, 1e-3) << "approached over frames";
  p->targetPos = Vec3(12, 2, 2);  // 10 away: one frame
  Frame(0.02f);
  EXPECT_EQ(p->transform()->position(), Vec3(12, 2, 2));
  EXPECT_NEAR(p->pose.position.x, 12, 1e-5) << "the body animation gets the pose";
}

// On a platform the player glides in local space toward targetLocalPos with factor 1 * dt, where
// the free glide uses 5 * dt.
TEST_F(RemotePlayerTest, FollowsAMovingPlatformFiveTimesSlower) {
  auto* p = Make();
  auto* platform = engine::GameObject::Create("Lift");
  platform->transform()->SetPosition(Vec3(0, 10, 0));
  // The test supplies the name lookup itself. A null result is the unknown platform case, which
  // must leave both str_parent and the parent as they were.
  NetworkPlayer::PlatformCatcher = [platform](const std::string& name) -> engine::Transform* {
    return name == "Lift" ? platform->transform() : nullptr;
  };
  Frame(0.02f);
  p->SetParent("Nowhere");
  EXPECT_EQ(p->str_parent, "-") << "an unknown platform changes nothing";
  EXPECT_EQ(p->transform()->parent(), nullptr);
  p->SetParent("Lift");
  ASSERT_EQ(p->transform()->parent(), platform->transform());
  // Read after attaching, so the check does not depend on how SetParent converts the position.
  const Vec3 start = p->transform()->localPosition();
  p->targetPos = Vec3(1, 11, 0);
  p->targetLocalPos = start + Vec3(1, 0, 0);
  p->targetRot = engine::Quat(1, 0, 0, 0);
  Frame(0.02f);  // t = 0.02
  EXPECT_NEAR(p->transform()->localPosition().x - start.x, 0.02f, 1e-5);
  // Local x has covered about 0.04 of its 1 after two frames, so with the platform at 5 the world
  // x is about 5.04. A player left behind in the world would still be near 0.
  platform->transform()->SetPosition(Vec3(5, 10, 0));
  Frame(0.02f);
  EXPECT_GT(p->transform()->position().x, 5) << "carried by the platform";
  p->SetParent("-");
  EXPECT_EQ(p->transform()->parent(), nullptr);
}

// The check runs every 90 s and compares against the target at the previous check. The first loop
// covers 91 s and the second 90 s more, so the checks at 90 s and 180 s each fall inside one loop.
TEST_F(RemotePlayerTest, IdleForAWholeIntervalHidesUntilTheNextTarget) {
  auto* p = Make();
  Frame(0.02f);
  p->targetPos = Vec3(1, 0, 0);
  for (int i = 0; i < 91 * 4; ++i) Frame(0.25f);  // first check at 90 s: it moved, stays shown
  EXPECT_TRUE(p->Visible());
  for (int i = 0; i < 90 * 4; ++i) Frame(0.25f);  // no new target for a whole interval
  EXPECT_FALSE(p->Visible());
  EXPECT_FALSE(p->playerCanvas->activeSelf());
  // A new target shows the player on the next frame, without waiting for another check.
  p->targetPos = Vec3(2, 0, 0);
  Frame(0.02f);
  EXPECT_TRUE(p->Visible());
}

TEST_F(RemotePlayerTest, CapeOnceAndEffectsAccumulate) {
  // The material is the number modulo this count: "7" gives 7 % 5 = 2 and "4" gives 4. "5" gives
  // 0, which means no cape, as do text that is no number and negative values.
  NetworkPlayer::defaultCapeMaterialCount = 5;
  struct {
    const char* text;
    int material;  // -1: hidden
  } cases[] = {{"7", 2}, {"5", -1}, {"0", -1}, {"-", -1}, {"abc", -1}, {"-3", -1}, {"4", 4}};
  for (auto& c : cases) {
    // A new player for each case, because only the first CapeAyarla call on a player has an
    // effect.
    auto* p = NetworkPlayer::Create(Vec3(0), engine::math::Identity());
    p->CapeAyarla(c.text);
    EXPECT_EQ(p->goCape->activeSelf(), c.material > 0) << c.text;
    if (c.material > 0) {
      EXPECT_EQ(p->capeMaterial, c.material) << c.text;
    }
    // "1" would show a cape on a fresh player. The hidden cases must stay hidden, so a first call
    // that shows nothing still uses up the one chance.
    p->CapeAyarla("1");
    EXPECT_EQ(p->goCape->activeSelf(), c.material > 0) << "only the first call counts";
  }
  NetworkPlayer::defaultCapeMaterialCount = 10;
  auto* p = NetworkPlayer::Create(Vec3(0), engine::math::Identity());
  auto* fx = p->goPlayerEffect->transform();
  // Effect numbers start at 1 and children at 0: "3" turns on child 2 and "1" child 0. The second
  // call leaves the first effect on, and "99" has no child and changes nothing.
  p->PlayerEffectAyarla("3");
  p->PlayerEffectAyarla("1");
  p->PlayerEffectAyarla("99");
  EXPECT_TRUE(fx->GetChild(2)->gameObject()->activeSelf());
  EXPECT_TRUE(fx->GetChild(0)->gameObject()->activeSelf());
  EXPECT_FALSE(fx->GetChild(1)->gameObject()->activeSelf());
}

// The name tag sits over the head wherever the head is on screen, in any window
// shape: its anchor is the head's place as a fraction of the window.
TEST_F(RemotePlayerTest, NameTagFollowsTheHeadInAnyWindowShape) {
  auto* p = Make();
  auto* camGo = engine::GameObject::Create("cam");
  camGo->tag = "MainCamera";
  camGo->AddComponent<engine::render::Camera>();
  p->CanvasAyarla("Ayse", "", 0, 0);
  // The window size is global, so it is saved here and put back at the end for the tests that
  // follow.
  const int w0 = engine::Screen::width, h0 = engine::Screen::height;
  // One wide and one narrower shape: the centre is pixel 640 in one and 512 in the other, but the
  // fraction is 0.5 in both.
  for (auto [w, h] : {std::pair{1280, 720}, std::pair{1024, 768}}) {
    engine::Screen::width = w;
    engine::Screen::height = h;
    // The tag point is 2.3 above the player's position, so y = -2.3 puts it level with the camera
    // at the origin.
    p->transform()->SetPosition(Vec3(0, -2.3f, 10));  // head straight ahead of the camera
    // Target and last position are moved along, so the glide does not pull the player away during
    // the frame.
    p->targetPos = p->lastPos = p->transform()->position();
    Frame(0.02f);
    auto* tag = p->txtNick.get();
    ASSERT_NE(tag, nullptr);
    EXPECT_NEAR(tag->anchor.x, 0.5f, 1e-3) << w << "x" << h;
    EXPECT_NEAR(tag->anchor.y, 0.5f, 1e-3) << w << "x" << h;
    EXPECT_EQ(tag->align, TextLabel::Align::Center);
    EXPECT_EQ(tag->color.a, 1.0f) << "in view";
  }
  engine::Screen::width = w0;
  engine::Screen::height = h0;
}

// A remote player walking into the level's chosen start box reports itself there:
// its name goes to the death panel once per entry.
TEST_F(RemotePlayerTest, WalkingIntoTheStartBoxPutsTheNameOnTheDeathPanel) {
  auto* p = Make();
  auto* boxGo = engine::GameObject::Create("startBox");
  // With depth 6 the box reaches from z = 17 to 23. The player starts at 0, outside it, and so
  // really has to enter.
  boxGo->transform()->SetPosition(Vec3(0, 0, 20));
  boxGo->AddComponent<engine::BoxCollider>()->SetSize(Vec3(6, 4, 6));
  auto* box = boxGo->AddComponent<BaslangicKutu>();
  auto* panel = engine::GameObject::Create("deaths")->AddComponent<DeathControlPanel>();
  Frame(0.02f);
  box->SetEnabled(true);  // chosen, as the level's run manager would have it
  // Enabling the box is not enough for this setup; it is also made the current instance, the
  // chosen box that the entry is reported for.
  BaslangicKutu::SetInstance(box);
  p->CanvasAyarla("Ayse", "", 0, 0);
  p->targetRot = engine::Quat(1, 0, 0, 0);
  p->targetPos = Vec3(0, 0, 20);  // far: one frame takes it there
  Frame(0.02f);
  Frame(0.02f);
  // Exactly one entry after two frames. This is an ASSERT because the next line reads entries[0].
  ASSERT_EQ(panel->entries.size(), 1u);
  // The entry's object name is "death_" plus the nick given to CanvasAyarla.
  EXPECT_EQ(panel->entries[0]->name, "death_Ayse");
}

}  // namespace
