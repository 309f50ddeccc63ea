// Start-up and the main menu, driven through their widgets.
#include "MenuFixture.h"

#include "engine/core/Contact.h"
#include "game/level/Elements.h"
#include "game/movement/InputManager.h"
#include "game/profile/CachedPrefs.h"
#include "game/profile/Prefs.h"

using namespace game;

namespace {

// Counts inactive objects too, and returns true from the callback to keep the walk going. Finding
// an object by name would not reveal a second copy.
int Count(const std::string& name) {
  int n = 0;
  engine::detail::ForEachGameObject(true, [&](engine::GameObject* g) {
    n += g->name == name;
    return true;
  });
  return n;
}

// Both launches run in one process: the second load of preinit finds the stored consent and the
// persistent objects of the first.
TEST_F(MainMenuTest, FirstLaunchAsksForPrivacyThenSignsInToTheMenuAndLaterLaunchesSkipIt) {
  engine::SceneManager::LoadScene("preinit");
  Frames(3);
  ASSERT_TRUE(Visible("pnlPrivacy"));
  EXPECT_FALSE(Click("btnOk")) << "OK is disabled until the toggle is on";
  EXPECT_EQ(Active(), "preinit");
  ASSERT_TRUE(Click("tglAccept"));
  ASSERT_TRUE(Click("btnOk"));
  ASSERT_TRUE(Reach("init", 5));
  EXPECT_EQ(CachedPrefs::Store().GetString("privacy2"), "True");
  Frames(3);
  auto* loading = engine::GameObject::Find("txtLoading")->GetComponent<engine::ui::Text>();
  // Only the start of the text is compared, so whatever follows "loading" is free to change.
  EXPECT_EQ(loading->text.rfind("loading", 0), 0u);
  ASSERT_TRUE(Reach("mainmenu", 30));
  Frames(2);
  EXPECT_TRUE(Visible("pnlMods"));
  EXPECT_EQ(Count("PersistentCanvas"), 1) << "DontDestroys is loaded once";

  // A later launch: straight through to the menu, the persistent scene not loaded again.
  engine::SceneManager::LoadScene("preinit");
  Frames(2);
  EXPECT_FALSE(Visible("pnlPrivacy"));
  ASSERT_TRUE(Reach("mainmenu", 40));
  EXPECT_EQ(Count("PersistentCanvas"), 1);
}

TEST_F(MainMenuTest, MapTilePlaysOfflineOnceThenLeaveComesBackWithTheBestTime) {
  SmallCatalogue();
  engine::SceneManager::LoadScene("mainmenu");
  Frames(3);
  ASSERT_TRUE(Click("btnSpeedrun"));
  Frames(1);
  EXPECT_FALSE(Visible("pnlMods"));
  ASSERT_TRUE(Visible("tile-Speedrun-Flat"));
  EXPECT_FALSE(Visible("tile-Surf-Flat")) << "each list holds its own mode";
  EXPECT_EQ(engine::GameObject::Find("tile-Speedrun-Flat")->GetComponent<PnlMapStars>()->txtBest->text, "Best -");

  // Loads are counted because a second load of game2 would leave the same scene name active and
  // pass unnoticed.
  int shells = 0;
  auto sub = engine::SceneManager::sceneLoaded().Subscribe([&](engine::Scene& s, engine::LoadSceneMode) {
    shells += s.name() == "game2";
  });
  // With no online counts the click goes straight to the map; an entry here would make it ask for
  // a server first.
  ASSERT_TRUE(GameState::dictMapOnline.empty());
  ASSERT_TRUE(Click("tile-Speedrun-Flat"));
  EXPECT_TRUE(Click("tile-Speedrun-Flat")) << "the tile still takes the click …";
  ASSERT_TRUE(Reach("game2", 10));
  Frames(10);
  EXPECT_EQ(shells, 1) << "… but a second click while the map loads does nothing";
  ASSERT_NE(gm(), nullptr);
  EXPECT_EQ(GameState::i()->ActiveMapScene->serverMapName, "Speedrun-Flat");

  // Finish the run, then leave through the after-run panel's button.
  TimeManager::hudTimeFloat = 0;
  // A hand-made collision carrying the player's object is given to the goal's handler, so the run
  // ends without steering the body there.
  engine::Collision c;
  c.gameObject = ctl()->gameObject();
  c.transform = ctl()->transform();
  // Lets the clock, just set to zero, move on before the finish: 20 frames of 0.02 s are about 0.4
  // s, and the best time below must be above 0.
  Frames(20);
  engine::GameObject::Find("goal")->GetComponent<LevelSonu>()->OnCollisionEnter(c);
  // The default of -1 tells a missing record from a stored time. The key carries the map's name
  // without its mode.
  const float best = CachedPrefs::Store().GetFloat("mapbest_Flat", -1);
  ASSERT_GT(best, 0);
  bool left = false;
  // The button cannot be hit until the after-run panel is up, so the click is retried once a
  // frame, for at most 300 frames.
  for (int k = 0; k < 300 && !left; ++k) {
    Frames(1);
    left = Click("btnLeave");  // the scoreboard's leave button
  }
  ASSERT_TRUE(left);
  ASSERT_TRUE(Reach("mainmenu", 20));
  Frames(3);
  ASSERT_TRUE(Click("btnSpeedrun"));
  Frames(1);
  // Looked up again because the menu was loaded anew and the earlier tile went with its scene.
  auto* stars = engine::GameObject::Find("tile-Speedrun-Flat")->GetComponent<PnlMapStars>();
  EXPECT_EQ(stars->txtBest->text, "Best " + RenderTimeMS(best));
  // The limits 40 and 30 have to match those the small catalogue gives this map.
  EXPECT_EQ(stars->shown, StarsFor(best, 40, 30));
  EXPECT_TRUE(Click("tile-Speedrun-Flat")) << "the menu takes a map click again after a visit";
  EXPECT_TRUE(Reach("game2", 10));
}

TEST_F(MainMenuTest, StartRulesForSensitivityStatisticsAndAvatar) {
  // A value below 0.5 is replaced by 1, not raised to the limit: 0.4 becomes 1 while 0.5 stays.
  struct {
    float stored, expected;
  } cases[] = {{0.4f, 1.0f}, {0.5f, 0.5f}, {0.0f, 1.0f}, {2.0f, 2.0f}};
  // The repair happens as the menu starts, so each case needs its own load.
  for (auto c : cases) {
    Prefs::SetSensivity(c.stored);
    engine::SceneManager::LoadScene("mainmenu");
    Frames(2);
    EXPECT_FLOAT_EQ(Prefs::Sensivity(), c.expected) << "stored " << c.stored;
  }
  // Worked through: 1234 points over 0 games count as 1234 / 1, 1234 points over 100 seconds are
  // 12.34 a second, and 100 seconds show as 01:40.
  Prefs::Settoplam_puan(1234);
  Prefs::Settoplam_oyun(0);
  Prefs::Settoplam_sure(100);
  engine::SceneManager::LoadScene("mainmenu");
  Frames(2);
  // Searches hidden panels too; the question mark makes a missing widget fail the comparison.
  auto text = [](const char* name) {
    for (auto* t : engine::FindObjectsOfType<engine::ui::Text>(true))
      if (t->gameObject()->name == name) return t->text;
    return std::string("?");
  };
  EXPECT_EQ(text("txtAvgScore"), "1234.00") << "no games: divided by 1";
  EXPECT_EQ(text("txtScoreTime"), "12.34");
  EXPECT_EQ(text("txtPlayTime"), "01:40");
  // The test stores no avatar, so only the range of the menu's pick is checked: 1 to 23.
  const int avatar = Prefs::SelectedAvatar();
  EXPECT_GE(avatar, 1);
  EXPECT_LT(avatar, 24);
  EXPECT_EQ(CachedPrefs::GetInt(PInt::version, 0), 110);
}

TEST_F(MainMenuTest, StarsFollowTheSharedRule) {
  // Under 30 earns three stars, 30 to just under 40 two, above 40 one. Zero and negative times
  // earn none, and exactly 40 is pinned at none.
  struct {
    float best;
    int stars;
  } cases[] = {{29, 3}, {35, 2}, {45, 1}, {40, 0}, {-1, 0}, {0, 0}, {30, 2}};
  for (auto c : cases) EXPECT_EQ(StarsFor(c.best, 40, 30), c.stars) << c.best;
}

// Escape depends on what is showing: on the home panel it opens or closes the quit panel, in a
// list it goes home and leaves the quit panel shut.
TEST_F(MainMenuTest, BackKeyTogglesQuitOnHomeAndReturnsHomeFromAList) {
  SmallCatalogue();
  engine::SceneManager::LoadScene("mainmenu");
  Frames(3);
  Press(engine::KeyCode::Escape);
  EXPECT_TRUE(Visible("pnlQuit"));
  Press(engine::KeyCode::Escape);
  EXPECT_FALSE(Visible("pnlQuit"));
  ASSERT_TRUE(Click("btnSurf"));
  Frames(1);
  EXPECT_TRUE(Visible("pnlSurf"));
  Press(engine::KeyCode::Escape);
  EXPECT_FALSE(Visible("pnlSurf"));
  EXPECT_TRUE(Visible("pnlMods"));
  EXPECT_FALSE(Visible("pnlQuit"));
  // The list's own back button does the same.
  ASSERT_TRUE(Click("btnSurf"));
  Frames(1);
  // Searched beneath pnlSurf, so a btnBack belonging to another panel cannot be picked up.
  auto* back = engine::GameObject::Find("pnlSurf")->transform()->Find("btnBack");
  ASSERT_NE(back, nullptr);
  back->gameObject()->GetComponent<engine::ui::Button>()->Click();
  EXPECT_TRUE(Visible("pnlMods"));
}

}  // namespace
