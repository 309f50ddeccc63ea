// Settings screens: each setting changes what it names and survives a restart;
// stored values out of range are repaired; the pause screen pauses a started run.
#include <gtest/gtest.h>

#include "MenuFixture.h"
#include "engine/audio/Audio.h"
#include "engine/render/RenderSettings.h"
#include "game/demos/DemoPlayer.h"
#include "game/demos/ScoreBoard.h"
#include "game/level/Practice.h"
#include "game/menus/Settings.h"
#include "game/menus/SettingsScreens.h"
#include "game/movement/KeyBindings.h"
#include "game/movement/RigidbodyFirstPersonController.h"
#include "game/profile/Prefs.h"

using namespace game;
using engine::KeyCode;
using engine::render::QualitySettings;
namespace audio = engine::audio;

class SettingsTest : public MainMenuTest {
 protected:
  void TearDown() override {
    QualitySettings::SetQualityLevel("Good");
    QualitySettings::shadowsEnabled = true;
    QualitySettings::SetAntiAliasing(-1);
    audio::Audio::SetGroupVolume(audio::AudioGroup::Music, 1);
    audio::Audio::SetGroupVolume(audio::AudioGroup::Effects, 1);
    MainMenuTest::TearDown();
    KeyBindings::Reload();
  }
  // A new process on the same data folder: the store reopened, the engine's
  // settings back at their start values.
  void Restart() {
    CachedPrefs::SetStore(nullptr);
    store.reset();  // the file's lock goes with it, as when a process ends
    store = std::make_unique<engine::PrefStore>(dir.path / "prefs.sqlite");
    CachedPrefs::SetStore(store.get());
    CachedPrefs::RuntimeInit();
    GameState::ResetForTests();
    KeyBindings::Reload();
    QualitySettings::SetQualityLevel("Good");
    QualitySettings::shadowsEnabled = true;
    audio::Audio::SetGroupVolume(audio::AudioGroup::Music, 1);
    audio::Audio::SetGroupVolume(audio::AudioGroup::Effects, 1);
  }
  static engine::ui::Slider* Slider(const char* name) {
    auto* g = engine::GameObject::Find(name);
    return g ? g->GetComponent<engine::ui::Slider>() : nullptr;
  }
  void OpenSettings() {
    engine::SceneManager::LoadScene("mainmenu");
    Frames(3);
    auto* m = MainMenuScript::i();
    ASSERT_TRUE(m);
    m->MenuPopGoster(m->pnlOptions.get());
    Frames(1);
    ASSERT_TRUE(OptionsManager::i());
  }
  void PlayFlatMap() {
    ASSERT_TRUE(Click("btnSpeedrun"));
    Frames(1);
    ASSERT_TRUE(Click("tile-Speedrun-Flat"));
    ASSERT_TRUE(Reach("game2", 20));
    Frames(60);  // the run starts and the body settles on the pad
  }
};

TEST_F(SettingsTest, EverySettingActsOnItsTargetAndSurvivesARestart) {
  SmallCatalogue();
  OpenSettings();
  // Graphics: the level reaches the renderer (after the overlay's 0.1 s); the two
  // lowest levels switch shadows off.
  ASSERT_TRUE(Click("tabGraphics"));
  ASSERT_TRUE(Prefs::Golge());
  ASSERT_TRUE(Click("ButtonFast"));
  Frames(10);
  EXPECT_EQ(QualitySettings::GetQualityLevel(), 1);
  EXPECT_FALSE(Prefs::Golge());
  EXPECT_FALSE(QualitySettings::shadowsEnabled);
  EXPECT_EQ(OptionsManager::i()->txtShadows->text, "Shadows Off");
  ASSERT_TRUE(Click("4"));
  EXPECT_EQ(QualitySettings::antiAliasing(), 4);
  // Sound: the volumes are the mixer's.
  ASSERT_TRUE(Click("tabSound"));
  Slider("sldMusicVolume")->SetValue(0.3f);
  Slider("sldFxVolume")->SetValue(0.6f);
  EXPECT_FLOAT_EQ(audio::Audio::GroupVolume(audio::AudioGroup::Music), 0.3f);
  EXPECT_FLOAT_EQ(audio::Audio::GroupVolume(audio::AudioGroup::Effects), 0.6f);
  // Controls: field of view, sensitivity, scheme.
  ASSERT_TRUE(Click("tabControls"));
  Slider("sldFov")->SetValue(90);
  Slider("sldSens")->SetValue(2);
  ASSERT_TRUE(Click("btnControlStandart"));
  // Keys: Forward moves to the up arrow; taking it for Back is refused.
  ASSERT_TRUE(Click("tabKeys"));
  ASSERT_TRUE(Click("btnKey_forward"));
  Press(KeyCode::UpArrow);
  EXPECT_EQ(KeyBindings::Get(KeyAction::Forward), KeyCode::UpArrow);
  ASSERT_TRUE(Click("btnKey_back"));
  Press(KeyCode::UpArrow);
  EXPECT_EQ(KeyBindings::Get(KeyAction::Back), KeyCode::S);
  EXPECT_NE(engine::GameObject::Find("txtKeyMessage")->GetComponent<engine::ui::Text>()->text.find("already Forward"),
            std::string::npos);

  Restart();
  SmallCatalogue();
  engine::SceneManager::LoadScene("mainmenu");
  Frames(3);
  EXPECT_EQ(QualitySettings::current().name, "Fast");
  EXPECT_FALSE(QualitySettings::shadowsEnabled);
  EXPECT_EQ(QualitySettings::antiAliasing(), 4);
  EXPECT_FLOAT_EQ(audio::Audio::GroupVolume(audio::AudioGroup::Music), 0.3f);
  EXPECT_FLOAT_EQ(audio::Audio::GroupVolume(audio::AudioGroup::Effects), 0.6f);
  EXPECT_EQ(Prefs::ControlType(), ControlTypes::Standart);
  PlayFlatMap();
  auto* cam = engine::GameObject::FindWithTag("MainCamera")->GetComponent<engine::render::Camera>();
  EXPECT_FLOAT_EQ(cam->fieldOfView, 90);

  // The look turns by the sensitivity's degrees per count.
  auto* c = ctl();
  ASSERT_TRUE(c && c->m_IsGrounded);
  engine::Cursor::SetLockState(engine::CursorLockMode::Locked);
  Frames(2);
  const float yaw0 = c->transform()->eulerAngles().y;
  engine::Input::QueueMouseMotion(engine::Vec2(10, 0));
  Frames(3);
  float turned = c->transform()->eulerAngles().y - yaw0;
  if (turned > 180) turned -= 360;
  if (turned < -180) turned += 360;
  const float expected = 10 * settings::YawPerCount(2, 1280, 720, engine::Screen::dpi);
  EXPECT_NEAR(turned, expected, expected * 0.02f);
  Frames(2);

  // The rebound key walks; the old one no longer does.
  const engine::Vec3 at = c->transform()->position();
  engine::Input::QueueKey(KeyCode::W, true);
  Frames(25);
  engine::Input::QueueKey(KeyCode::W, false);
  Frames(1);
  EXPECT_LT(glm::distance(at, c->transform()->position()), 0.05f);
  engine::Input::QueueKey(KeyCode::UpArrow, true);
  Frames(25);
  engine::Input::QueueKey(KeyCode::UpArrow, false);
  EXPECT_GT(glm::distance(at, c->transform()->position()), 0.5f);
}

TEST_F(SettingsTest, LevelRepairsStoredValuesAndPausesOnlyAStartedRun) {
  SmallCatalogue();
  Prefs::SetFov(5);
  Prefs::SetSensivity(0.05f);
  engine::SceneManager::LoadScene("mainmenu");
  Frames(3);
  GameState::gameStarted = false;
  PlayFlatMap();
  auto* opt = OptionsIngameManager::i();
  ASSERT_TRUE(opt);
  EXPECT_FLOAT_EQ(Prefs::Fov(), 60);
  EXPECT_FLOAT_EQ(Prefs::Sensivity(), 1);
  EXPECT_FLOAT_EQ(engine::GameObject::FindWithTag("MainCamera")->GetComponent<engine::render::Camera>()->fieldOfView,
                  60);
  ASSERT_TRUE(GameState::gameStarted);
  Press(KeyCode::Escape);
  EXPECT_TRUE(GameState::Paused);
  EXPECT_TRUE(Visible("pnlOptionsIngame"));
  // The field-of-view slider drives the camera at once; hide-GUI hides the HUD.
  Slider("sldFov")->SetValue(100);
  EXPECT_FLOAT_EQ(engine::GameObject::FindWithTag("MainCamera")->GetComponent<engine::render::Camera>()->fieldOfView,
                  100);
  ASSERT_TRUE(Click("btnHideGui"));
  EXPECT_FALSE(Visible("HUD"));
  EXPECT_EQ(opt->txtHideGui->text, "Hide GUI On");
  ASSERT_TRUE(Click("btnBack"));  // Resume
  EXPECT_FALSE(GameState::Paused);
  EXPECT_FALSE(Visible("pnlOptionsIngame"));
  // A hidden interface stays hidden through a king announcement and a demo's close;
  // switched back on, the announcement is there.
  auto* board = ScoreBoardManager::i();
  auto* view = DemoPlayerInGame::i();
  ASSERT_TRUE(board && view);
  board->MultiLevelSonuAyarla("King", 30, 100);
  EXPECT_FALSE(Visible("txtKingKose"));
  auto demo = std::make_shared<DemoData>();
  demo->frames = {DemoFrame{0.02f, 0, 0, 0, 0, 0, 0}, DemoFrame{0.04f, 0, 0, 0, 0, 0, 0}};
  view->PlayDemo(demo);
  view->On_CloseDemoMode();
  EXPECT_FALSE(Visible("HUD"));
  opt->On_HideGuiClicked();
  EXPECT_TRUE(Visible("HUD"));
  EXPECT_TRUE(Visible("txtKingKose"));
  // The open board clears the top right corner of the room's boxes, and gives it back.
  auto* corner = engine::GameObject::Create("roomCodeBox");
  board->Show(100);
  Frames(1);
  ASSERT_TRUE(corner->GetComponent<engine::ui::CanvasGroup>());
  EXPECT_EQ(corner->GetComponent<engine::ui::CanvasGroup>()->alpha, 0.0f);
  EXPECT_TRUE(corner->activeSelf()) << "faded, not switched off: its routines keep running";
  board->Hide();
  Frames(1);
  EXPECT_EQ(corner->GetComponent<engine::ui::CanvasGroup>()->alpha, 1.0f);
  // Before a run has started the pause screen stays shut.
  GameState::gameStarted = false;
  opt->ShowOptions();
  EXPECT_FALSE(Visible("pnlOptionsIngame"));
}

// While the pause screen shows, the run holds: the clock stands, the body stays where
// it was and gets its speed back on resume. Closing the screen carries a new nickname
// to the scoreboard's own line; its practice button restarts the run as practice.
TEST_F(SettingsTest, ThePauseScreenHoldsTheRunAndSwitchesPractice) {
  SmallCatalogue();
  engine::SceneManager::LoadScene("mainmenu");
  Frames(3);
  PlayFlatMap();
  auto* opt = OptionsIngameManager::i();
  ASSERT_TRUE(opt && GameState::gameStarted);
  Frames(50);
  body()->SetVelocity(engine::Vec3(0, 3, 6));  // on its way somewhere
  Frames(1);
  const float shown = TimeManager::hudTimeFloat;
  ASSERT_GT(shown, 0.5f);
  Press(KeyCode::Escape);
  ASSERT_TRUE(GameState::Paused);
  const float atPause = TimeManager::hudTimeFloat;
  const engine::Vec3 where = body()->position();
  Frames(250);  // five seconds on the pause screen
  EXPECT_NEAR(TimeManager::hudTimeFloat, atPause, 1e-4f) << "the run timer stands while paused";
  EXPECT_NEAR(TimeManager::i()->Seconds(), int(atPause), 1);
  EXPECT_LT(glm::length(body()->position() - where), 1e-3f) << "the body does not fly on while paused";
  opt->inputNick.get()->SetText("Renamed");
  Press(KeyCode::Escape);
  ASSERT_FALSE(GameState::Paused);
  EXPECT_GT(body()->velocity().z, 5) << "the speed comes back on resume";
  Frames(50);
  EXPECT_NEAR(TimeManager::hudTimeFloat, atPause + 52 * 0.02f, 0.05f) << "the clock goes on from where it stood";
  ASSERT_TRUE(ScoreBoxPlayerItem::i());
  EXPECT_EQ(ScoreBoxPlayerItem::i()->txtNick->text, "Renamed");

  // The practice button: the screen closes and a practice run starts from zero.
  Press(KeyCode::Escape);
  EXPECT_EQ(opt->txtPractice->text, "Practice Off");
  ASSERT_TRUE(Click("btnPractice"));
  EXPECT_TRUE(PracticeMode::On());
  EXPECT_FALSE(GameState::Paused);
  EXPECT_FALSE(Visible("pnlOptionsIngame"));
  EXPECT_LT(TimeManager::hudTimeFloat, 0.1f);
  Press(KeyCode::Escape);
  EXPECT_EQ(opt->txtPractice->text, "Practice On");
  ASSERT_TRUE(Click("btnPractice"));
  EXPECT_FALSE(PracticeMode::On());
}

TEST(SettingsRules, RepairsAndSensitivityUnits) {
  struct {
    float stored, menu, level, fov;
  } cases[] = {{0.05f, 1, 1, 60}, {0.3f, 1, 0.3f, 60}, {0.5f, 0.5f, 0.5f, 60}, {9.9f, 9.9f, 9.9f, 60},
               {10, 10, 10, 10}, {75, 75, 75, 75}};
  for (auto c : cases) {
    EXPECT_FLOAT_EQ(settings::RepairSensMenu(c.stored), c.menu) << c.stored;
    EXPECT_FLOAT_EQ(settings::RepairSensLevel(c.stored), c.level) << c.stored;
    EXPECT_FLOAT_EQ(settings::RepairFov(c.stored), c.fov) << c.stored;
  }
  // Bhop units round-trip and scale with the look sensitivity.
  for (float bhop : {3.5f, 5.0f, 12.0f}) {
    const float s = settings::SensFromBhop(bhop, 1920, 1080, 96);
    EXPECT_NEAR(settings::BhopFromSens(s, 1920, 1080, 96), bhop, 1e-4f);
    EXPECT_NEAR(settings::YawPerCount(s, 1920, 1080, 96), bhop * settings::kBhopYaw, 1e-5f);
  }
  // 0.022°/count at 800 counts per inch: a full turn is 51.95 cm.
  EXPECT_NEAR(settings::CmPer360(0.022f, 800), 51.95f, 0.01f);
}

TEST_F(SettingsTest, KeyBindingsRefuseClashesAndRepairStoredClashes) {
  KeyAction clash = KeyAction::Count;
  EXPECT_FALSE(KeyBindings::Rebind(KeyAction::Jump, KeyCode::W, &clash));
  EXPECT_EQ(clash, KeyAction::Forward);
  EXPECT_FALSE(KeyBindings::Rebind(KeyAction::Jump, KeyCode::Escape)) << "Escape belongs to the pause key";
  // Practice keys are in the same table: taken keys are refused, slot keys move.
  EXPECT_FALSE(KeyBindings::Rebind(KeyAction::Jump, KeyCode::P, &clash));
  EXPECT_EQ(clash, KeyAction::Practice);
  EXPECT_FALSE(KeyBindings::Rebind(KeyAction::Restart, KeyCode::F7, &clash));
  EXPECT_EQ(clash, KeyAction::Load3);
  EXPECT_TRUE(KeyBindings::Rebind(KeyAction::Save1, KeyCode::Alpha1));
  EXPECT_EQ(KeyBindings::Get(SaveSlotAction(0)), KeyCode::Alpha1);
  EXPECT_EQ(KeyBindings::Shown(KeyBindings::Get(LoadSlotAction(3))), "F8");
  EXPECT_TRUE(KeyBindings::Rebind(KeyAction::Jump, KeyCode::Mouse1));
  EXPECT_EQ(CachedPrefs::GetStringDyna("key_jump", ""), "mouse 1");
  // A hand-edited store: two actions on one key, and a name nobody knows.
  CachedPrefs::SetStringDyna("key_back", "w");
  CachedPrefs::SetStringDyna("key_left", "no such key");
  KeyBindings::Reload();
  EXPECT_EQ(KeyBindings::Get(KeyAction::Forward), KeyCode::W);
  EXPECT_EQ(KeyBindings::Get(KeyAction::Back), KeyCode::S);
  EXPECT_EQ(KeyBindings::Get(KeyAction::Left), KeyCode::A);
}

TEST_F(SettingsTest, NamedSoundsFollowTheSwitchesExactly) {
  auto* g = engine::GameObject::Create("audio");
  auto* a = g->AddComponent<AudioManager>();
  Frames(1);
  auto playing = [&](const char* n) {
    auto* s = g->transform()->Find(std::string("sound_") + n);
    return s && s->gameObject()->GetComponent<audio::AudioSource>()->isPlaying();
  };
  // A fresh install has stored neither switch: nothing plays.
  a->soundMusic("menusong");
  a->soundSfx("claim");
  EXPECT_FALSE(playing("menusong"));
  EXPECT_FALSE(playing("claim"));
  CachedPrefs::SetString(PString::b_music, "True");
  CachedPrefs::SetString(PString::b_fx, "true");  // not exactly "True"
  a->soundMusic("menusong", true);
  a->soundSfx("claim");
  EXPECT_TRUE(playing("menusong"));
  EXPECT_FALSE(playing("claim"));
  CachedPrefs::SetString(PString::b_music, "False");
  a->soundStop("menusong");  // stops whatever the switches say
  EXPECT_FALSE(playing("menusong"));
  a->soundSfx("no such sound");
}

// The frame-rate choice paces the window and comes back after a restart; before a
// choice the window keeps the pacing it started with. The frame-rate changer lowers
// the rate and gives back what it found.
TEST_F(SettingsTest, TheFrameRateChoicePacesTheWindowAndSurvivesARestart) {
  settings::FramePacing window{true, 60};
  auto keepRead = settings::readFramePacing;
  auto keepApply = settings::applyFramePacing;
  settings::readFramePacing = [&] { return window; };
  settings::applyFramePacing = [&](settings::FramePacing p) { window = p; };
  settings::ApplyStored();
  EXPECT_EQ(window, (settings::FramePacing{true, 60})) << "no choice yet";
  OpenSettings();
  ASSERT_TRUE(Click("tabGraphics"));
  ASSERT_TRUE(Click("btnFps_144"));
  EXPECT_EQ(window, (settings::FramePacing{false, 144}));
  Restart();
  window = {true, 60};
  settings::ApplyStored();
  EXPECT_EQ(window, (settings::FramePacing{false, 144})) << "the choice survives a restart";
  settings::SetFrameRate(-1);
  EXPECT_EQ(window, (settings::FramePacing{true, 144})) << "vsync keeps the cap for when it is off again";
  settings::SetFrameRate(75);
  EXPECT_EQ(settings::StoredFrameRate(), -1) << "a rate not offered is refused";
  CachedPrefs::SetIntDyna("opt_fps", 999);
  EXPECT_FALSE(settings::StoredFrameRate()) << "a stored value no build writes reads as no choice";

  auto* changer = engine::GameObject::Create("fps")->AddComponent<FrameRateChanger>();
  Frames(1);
  changer->SetFrameRate();
  EXPECT_EQ(window, (settings::FramePacing{false, 10}));
  changer->ResetFrameRate();
  EXPECT_EQ(window, (settings::FramePacing{true, 144}));
  settings::readFramePacing = keepRead;
  settings::applyFramePacing = keepApply;
}

// Showing the current window size must not count as the player's choice: the menu
// only moves the window to a size the player picked (the command line's size stays).
TEST_F(SettingsTest, ReadingTheWindowSizeIsNotAChoice) {
  EXPECT_EQ(settings::WindowSize().width, 1280);
  EXPECT_EQ(settings::WindowSize().height, 720);
  EXPECT_EQ(CachedPrefs::GetIntDyna("opt_width", 0), 0);
  int moves = 0;
  auto keep = settings::applyDisplay;
  settings::applyDisplay = [&](bool, int w, int h) {
    ++moves;
    EXPECT_EQ(w, 1600);
    EXPECT_EQ(h, 900);
  };
  settings::SetDisplay(false, {1600, 900});
  EXPECT_EQ(moves, 1);
  EXPECT_EQ(CachedPrefs::GetIntDyna("opt_width", 0), 1600);
  settings::applyDisplay = keep;
}
