// The player's identity (avatar, flag, registration date, PIN) and the generator of
// made-up ghost identities, including its nickname content.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "../support/PrefFixture.h"
#include "engine/core/GameObject.h"
#include "engine/core/Random.h"
#include "engine/core/Runtime.h"
#include "engine/core/Scene.h"
#include "engine/input/Input.h"
#include "engine/render/Texture.h"
#include "engine/resources/Resources.h"
#include "game/core/GameState.h"
#include "game/profile/Identity.h"
#include "game/profile/IdentityScreens.h"
#include "game/profile/Prefs.h"
#include "game/ui/Theme.h"

using namespace game;

namespace {

// Starts each test in an empty scene on a reset runtime and counts in sent how often the identity
// code asks for the player's info to be sent to the room.
class IdentityTest : public PrefTest {
 protected:
  void SetUp() override {
    PrefTest::SetUp();
    engine::Resources::SetContentRoot(SKARV_CONTENT_DIR);
    engine::Runtime::Get().Reset();
    engine::SceneManager::RegisterBuilder("identity_test", [](engine::Scene&) {});
    engine::SceneManager::LoadScene("identity_test");
    engine::Runtime::Get().Frame(1.0f / 60);
    Identity::sendPlayerInfo = [this] { ++sent; };
  }
  // The send hook is a static that captures this fixture, so it has to be emptied before the
  // fixture is destroyed.
  void TearDown() override {
    Identity::sendPlayerInfo = {};
    engine::Runtime::Get().Reset();
    PrefTest::TearDown();
  }
  GenAvatar* MakeGenerator() { return engine::GameObject::Create("GenAvatar")->AddComponent<GenAvatar>(); }
  int sent = 0;
};

// Gets at the 2D texture, whose name tells which picture is shown. A null pointer or another kind
// of texture gives null.
const engine::render::Texture2D* Tex(const engine::render::Texture* t) {
  return dynamic_cast<const engine::render::Texture2D*>(t);
}

TEST_F(IdentityTest, EveryNicknameFileIsANamesListOfManyNames) {
  std::set<std::string> all;
  for (int f = 0; f < GenAvatar::kNicknameFiles; ++f) {
    // A new generator for each file keeps the count below to the names of that file.
    auto* g = MakeGenerator();
    ASSERT_TRUE(g->LoadNicknames(f)) << f;
    EXPECT_GE(g->nicknames.size(), 50u) << f;
    for (auto& n : g->nicknames) {
      EXPECT_FALSE(n.empty());
      // The limit is in bytes, so a name with letters outside ASCII reaches it with fewer than 16
      // characters.
      EXPECT_LE(n.size(), 16u) << n;
      all.insert(n);
    }
  }
  // The set drops names that repeat within a file or between files, so only distinct names count.
  EXPECT_GT(all.size(), 3000u);  // files are not copies of each other
}

// Covers three failures: file 0 does not exist, file 1 is cut off in the middle and file 2 is
// valid JSON with an object where the list should be.
TEST_F(IdentityTest, MissingOrBrokenNicknameFilesFallBackToPlayerNames) {
  TempFolder content;
  std::filesystem::create_directories(content.path / "nicknames");
  // The stream is a temporary that closes at the end of the statement, so the file is complete
  // before anything reads it.
  std::ofstream(content.path / "nicknames" / "1") << "{\"names\": [";  // cut off
  std::ofstream(content.path / "nicknames" / "2") << "{\"names\": {\"n\": \"x\"}}";  // wrong type
  // The content root stays changed after this test; SetUp points it back for the next one.
  engine::Resources::SetContentRoot(content.path);
  for (int file : {0, 1, 2}) {
    auto* g = MakeGenerator();
    // Emptied first, so that the check after the load speaks only of what this load added.
    g->nicknames.clear();
    EXPECT_FALSE(g->LoadNicknames(file)) << file;
    EXPECT_TRUE(g->nicknames.empty());
    const std::string n = g->GenNick();
    // "Player" has six letters and the number five digits, eleven in all. The check is fatal
    // because the number is cut out at position 6 below.
    ASSERT_EQ(n.size(), 11u) << n;
    EXPECT_EQ(n.substr(0, 6), "Player");
    const int number = std::stoi(n.substr(6));
    EXPECT_GE(number, 10000);
    EXPECT_LE(number, 99998);
  }
}

TEST_F(IdentityTest, GeneratedIdentitiesUseTheirPictureSets) {
  auto* g = MakeGenerator();
  ASSERT_FALSE(g->flags.empty());
  ASSERT_EQ(g->rankPictures, 19);
  // A fixed seed repeats the same draws on each run, so the shares measured below do not vary by
  // chance.
  engine::Random::InitState(7);
  int none = 0, favourite = 0, other = 0;
  std::set<int> ranks;
  for (int k = 0; k < 4000; ++k) {
    GhostInfoData d = g->GetRandomGhostInfoData();
    EXPECT_FALSE(d.nick.empty());
    EXPECT_GE(d.rankId, 3);
    EXPECT_LE(d.rankId, 18);
    ranks.insert(d.rankId);
    EXPECT_EQ(d.rankSprite, "art/ranks/rank_" + std::to_string(d.rankId));
    // Searching backwards from position 0 can only match at the very start, so this is a test for
    // the prefix.
    EXPECT_EQ(d.avatarSprite.rfind("art/avatars/avatar_", 0), 0u);
    // A ghost without a flag has no flag number to read, so it is counted and left before the
    // parsing.
    if (d.flagSprite == IdentityArt::kEmptyFlag) {
      ++none;
      continue;
    }
    // The number is what follows the last underscore: a name ending in "flags_30" gives 30.
    const int n = std::stoi(d.flagSprite.substr(d.flagSprite.rfind('_') + 1));
    bool fav = false;
    for (int f : GenAvatar::kFavouriteFlags) fav |= f == n;
    (fav ? favourite : other)++;
  }
  // Ranks 3 to 18 are 16 values, and each of them has to turn up.
  EXPECT_EQ(ranks.size(), 16u);
  // About 30 % without a flag, 50 % favourites (plus the few any-flag draws that hit one), 20 % any.
  EXPECT_NEAR(none / 4000.0, 0.30, 0.04);
  // The tolerance of 0.04 is 160 of the 4000 draws.
  EXPECT_NEAR(favourite / 4000.0, 0.51, 0.04);
  EXPECT_NEAR(other / 4000.0, 0.19, 0.04);
  // Rank pictures beyond the set fall back to the first rank.
  EXPECT_EQ(g->getRankSpriteFromId(5), "art/ranks/rank_5");
  // With 19 pictures the highest id that has one is 18, so 19 is the first to fall back.
  EXPECT_EQ(g->getRankSpriteFromId(19), "art/ranks/rank_1");
  EXPECT_EQ(g->getRankSpriteFromId(400), "art/ranks/rank_1");
}

TEST_F(IdentityTest, AFreshInstallNeverDrawsAvatarZeroButAChoiceOfZeroStays) {
  const int count = int(IdentityArt::Avatars().size());
  ASSERT_EQ(count, 24);
  std::set<int> seen;
  // Setting -1 brings back the state without a choice, so each pass makes a new draw. 500 draws
  // over 23 avatars leave little chance that one end of the range is missed.
  for (int k = 0; k < 500; ++k) {
    Prefs::SetSelectedAvatar(-1);
    Identity::EnsureAvatar();
    seen.insert(Prefs::SelectedAvatar());
  }
  // The set is sorted: its first element is the lowest avatar drawn and its last the highest.
  // Together they show that 0 is left out and that the last picture can still be reached.
  EXPECT_EQ(*seen.begin(), 1);
  EXPECT_EQ(*seen.rbegin(), count - 1);
  // Zero is a real choice. Code that took it for "nothing chosen yet" would draw another avatar in
  // the next call.
  Identity::On_AvatarSelectItemClicked(0);
  Identity::EnsureAvatar();
  EXPECT_EQ(Prefs::SelectedAvatar(), 0);
}

TEST_F(IdentityTest, ChoicesAreAnnouncedAndSentToTheRoomOnlyInALevel) {
  int avatarEvents = 0, flagEvents = 0;
  auto a = Identity::OnPlayerAvatarChanged.Subscribe([&] { ++avatarEvents; });
  auto f = Identity::OnPlayerFlagChanged.Subscribe([&] { ++flagEvents; });
  Identity::On_AvatarSelectItemClicked(5);
  Identity::On_FlagClicked("flags_30");
  EXPECT_EQ(Prefs::SelectedAvatar(), 5);
  EXPECT_EQ(Prefs::SelectedFlag(), "flags_30");
  EXPECT_EQ(avatarEvents, 1);
  EXPECT_EQ(flagEvents, 1);
  EXPECT_EQ(sent, 0);  // not in a level
  engine::SceneManager::RegisterBuilder(GameState::GameSceneName, [](engine::Scene&) {});
  engine::SceneManager::LoadScene(GameState::GameSceneName);
  engine::Runtime::Get().Frame(1.0f / 60);
  Identity::On_AvatarSelectItemClicked(6);
  Identity::On_FlagClicked("");
  // One send for the avatar and one for the flag; clearing the flag is a choice too and is sent
  // like any other.
  EXPECT_EQ(sent, 2);
  EXPECT_EQ(Prefs::SelectedFlag(), "");
}

// The clock counts ten-thousandths of a second: 17016987091234 is 1701698709 whole seconds and the
// fraction 1234. The text is the year in four digits, then month, day, hour, minute and second in
// two each, then the fraction, 4 + 10 + 4 = 18 digits.
TEST_F(IdentityTest, RegistrationDateIsWrittenOnceAsEighteenDigits) {
  // 14:05:09.1234 on 4 December 2023, local time.
  EXPECT_EQ(Kullanici::FormatKayitTarihi(17016987091234), "202312041405091234");
  // The clock is a static function shared with other tests, so it is kept here and put back at the
  // end.
  auto saved = Kullanici::Now;
  Kullanici::Now = [] { return 17016987091234; };
  Kullanici::KayitKontrol();
  EXPECT_EQ(Kullanici::KayitTarihi, "202312041405091234");
  // This clock is 100,000,000 seconds later, more than three years. The date staying the same
  // shows that a second check keeps the first registration.
  Kullanici::Now = [] { return 18016987090000; };
  Kullanici::KayitKontrol();
  EXPECT_EQ(Kullanici::KayitTarihi, "202312041405091234");
  Kullanici::Now = saved;
}

TEST_F(IdentityTest, OnlyTheExactDecimalPinPasses) {
  // A leading zero, a space or a plus sign would give the same number once parsed, so these cases
  // pass only if the typed text itself is compared with the PIN's decimal digits.
  struct Case {
    const char* typed;
    int pin;
    bool ok;
  } cases[] = {{"123456", 123456, true}, {"0123456", 123456, false}, {" 123456", 123456, false},
               {"123456 ", 123456, false}, {"12345", 123456, false}, {"", 123456, false},
               {"+123456", 123456, false}, {"100000", 100000, true}};
  for (auto& c : cases) EXPECT_EQ(PinCheck::Matches(c.typed, c.pin), c.ok) << c.typed;
}

TEST_F(IdentityTest, PinPanelOpensTheDeletionPanelOnlyOnAMatch) {
  Prefs::SetUserPin(482913);
  auto* canvas = theme::Canvas("c");
  auto* confirm = engine::GameObject::Create("confirm", canvas->transform());
  // Starts hidden, so that finding it active later can only come from the matching PIN.
  confirm->SetActive(false);
  auto* p = PanelUserPin::Build(canvas->transform(), confirm);
  p->input.get()->SetText("482914");
  p->PinControl();
  EXPECT_TRUE(p->wrongMsg.get()->activeSelf());
  EXPECT_FALSE(confirm->activeSelf());
  // 70 frames at 60 a second are about 1.17 s, just past the second for which the message stays.
  for (int k = 0; k < 70; ++k) engine::Runtime::Get().Frame(1.0f / 60);
  EXPECT_FALSE(p->wrongMsg.get()->activeSelf());  // hidden a second later
  p->input.get()->SetText("482913");
  p->PinControl();
  EXPECT_TRUE(confirm->activeSelf());
  EXPECT_FALSE(p->panel.get()->activeSelf());
}

TEST_F(IdentityTest, PickersStoreTheTappedChoiceAndRefreshTheTopBar) {
  Prefs::SetServerNick("Tester");
  auto* canvas = theme::Canvas("c");
  auto* avatars = AvatarSelectCanvas::Build(canvas->transform());
  auto* flags = FlagsSelectCanvas::Build(canvas->transform());
  auto* bar = StaticCanvas::Build(canvas->transform(), avatars, flags);
  engine::Runtime::Get().Frame(1.0f / 60);
  ASSERT_EQ(avatars->items.size(), 24u);
  // The picker has one item more than there are flags, so item k + 1 stands for flag k.
  ASSERT_EQ(flags->items.size(), IdentityArt::FlagNames().size() + 1);
  EXPECT_EQ(bar->nickText.get()->text, "Tester");
  avatars->Open();
  // Avatar 0 is tapped on purpose: it must be stored and shown like the others, not treated as no
  // choice.
  avatars->items[0].get()->Click();
  EXPECT_EQ(Prefs::SelectedAvatar(), 0);
  EXPECT_FALSE(avatars->window.get()->activeSelf());
  // The top bar was built before the tap and is not touched by the test, so the new picture shows
  // that it follows the change by itself.
  EXPECT_EQ(Tex(bar->avatarImage.get()->sprite.get())->name(), "art/avatars/avatar_0");
  flags->Open();
  flags->items[31].get()->Click();  // item 0 is "no flag"
  EXPECT_EQ(Prefs::SelectedFlag(), IdentityArt::FlagNames()[30]);
  EXPECT_FALSE(flags->window.get()->activeSelf());
  EXPECT_EQ(Tex(bar->flagImage.get()->sprite.get())->name(), "art/Flags/" + IdentityArt::FlagNames()[30]);
  flags->Open();
  flags->items[0].get()->Click();
  EXPECT_EQ(Prefs::SelectedFlag(), "");
  EXPECT_EQ(Tex(bar->flagImage.get()->sprite.get())->name(), IdentityArt::kEmptyFlag);
}

// What a screen beneath the windows does with Escape (the main menu's back action).
struct BackProbe : engine::Component {
  int backs = 0;
  void Update() override {
    // The order of the conditions matters: only in the frame of the key press is TakeEscape asked
    // whether a window uses the key, and a back step counts only when none does.
    if (engine::Input::GetKeyDown(engine::KeyCode::Escape) && !theme::EscapeCloses::TakeEscape()) ++backs;
  }
};

TEST_F(IdentityTest, EscapeClosesTheNewestWindowBeforeTheScreenBeneathActs) {
  auto* menu = engine::GameObject::Create("menu")->AddComponent<BackProbe>();  // updates before the windows
  auto* canvas = theme::Canvas("c");
  auto* avatars = AvatarSelectCanvas::Build(canvas->transform());
  auto* flags = FlagsSelectCanvas::Build(canvas->transform());
  auto* pin = PanelUserPin::Build(canvas->transform(), nullptr);
  pin->panel.get()->SetActive(false);
  engine::Runtime::Get().Frame(1.0f / 60);
  // The release gets a frame of its own, so that the next call is seen as a new key press and not
  // as a key still held.
  auto escape = [] {
    engine::Input::QueueKey(engine::KeyCode::Escape, true);
    engine::Runtime::Get().Frame(1.0f / 60);
    engine::Input::QueueKey(engine::KeyCode::Escape, false);
    engine::Runtime::Get().Frame(1.0f / 60);
  };
  avatars->Open();
  escape();
  EXPECT_FALSE(avatars->window.get()->activeSelf());
  EXPECT_EQ(menu->backs, 0);
  flags->Open();
  pin->panel.get()->SetActive(true);  // the PIN panel over the flag picker
  // The PIN panel was opened last, so this press closes it alone and the flag picker needs a press
  // of its own.
  escape();
  EXPECT_FALSE(pin->panel.get()->activeSelf());
  EXPECT_TRUE(flags->window.get()->activeSelf());
  escape();
  EXPECT_FALSE(flags->window.get()->activeSelf());
  EXPECT_EQ(menu->backs, 0);
  // No window is open now, so this press is the first to reach the menu.
  escape();
  EXPECT_EQ(menu->backs, 1);
  // Closed windows must also leave the list of open ones; an entry left behind could go on taking
  // the key.
  EXPECT_EQ(theme::EscapeCloses::openCount(), 0u);
}

}  // namespace

namespace {

TEST_F(IdentityTest, AvatarPanelShowsTheRoomUpToItsLimit) {
  auto* canvas = theme::Canvas("c");
  auto* panel = AvatarPanel::Build(canvas->transform(), theme::kTopRight, engine::Vec2(-10, -10));
  engine::Runtime::Get().Frame(1.0f / 60);
  // Twelve players; -1 (no avatar yet) is skipped without counting, 99 is beyond the pictures.
  std::vector<int> room = {3, -1, 5, 99, 0, 7, -1, 2, 4, 6, 8, 9};
  // The hook refers to the local list, so it has to be replaced before this test returns.
  Identity::roomAvatarIds = [&]() -> std::optional<std::vector<int>> { return room; };
  Identity::OnRoomPlayersUpdated.Invoke();
  // The eight shown are 3, 5, 99 as 0, 0, 7, 2, 4 and 6. Both -1 entries are skipped without using
  // up a place, and 8 and 9 no longer fit.
  ASSERT_EQ(panel->items.size(), 8u);
  EXPECT_FALSE(panel->mainAvatar.get()->gameObject()->activeSelf());
  auto picture = [&](size_t i) {
    auto* img = panel->items[i].get()->GetComponent<engine::ui::Image>();
    return Tex(img->sprite.get())->name();
  };
  EXPECT_EQ(picture(0), "art/avatars/avatar_3");
  EXPECT_EQ(picture(2), "art/avatars/avatar_0");  // 99: beyond the list
  EXPECT_EQ(picture(7), "art/avatars/avatar_6");
  // Without a room client's list nothing changes.
  Identity::roomAvatarIds = [] { return std::optional<std::vector<int>>(); };
  // The hook now returns no list at all, which is different from an empty room: the panel keeps
  // the items it has.
  Identity::OnRoomPlayersUpdated.Invoke();
  EXPECT_EQ(panel->items.size(), 8u);
  Identity::roomAvatarIds = {};
  // A race lobby: six random avatars, one every 0.1 s.
  panel->StartRaceLoadAvatars();
  // 60 frames are one second, while six avatars at 0.1 s need about 0.6 s, so the count also shows
  // that the filling stops at six.
  for (int k = 0; k < 60; ++k) engine::Runtime::Get().Frame(1.0f / 60);
  EXPECT_EQ(panel->items.size(), 6u);
}

TEST_F(IdentityTest, OnlineLevelsShowTheRoomsAvatarsOnTheHudButRacesDoNot) {
  engine::SceneManager::RegisterBuilder(GameState::GameSceneName,
                                        [](engine::Scene&) { engine::GameObject::Create("HUD"); });
  EnableRoomAvatarsInLevelShell();
  // Finds the first avatar panel under the HUD, inactive ones included, and gives null when the
  // HUD or the panel does not exist.
  auto hudPanel = [] {
    auto* hud = engine::GameObject::Find("HUD");
    std::vector<AvatarPanel*> found;
    if (hud) hud->GetComponentsInChildren(found, true);
    return found.empty() ? nullptr : found.front();
  };
  engine::SceneManager::LoadScene(GameState::GameSceneName);
  for (int k = 0; k < 2; ++k) engine::Runtime::Get().Frame(1.0f / 60);
  auto* panel = hudPanel();
  ASSERT_TRUE(panel);
  Identity::roomAvatarIds = []() -> std::optional<std::vector<int>> { return std::vector<int>{4, -1, 6}; };
  Identity::OnRoomPlayersUpdated.Invoke();
  // Two of the three entries have an avatar; the -1 gets no item here either.
  EXPECT_EQ(panel->items.size(), 2u);
  Identity::roomAvatarIds = {};
  // Race mode is set before the level loads again, so that the new HUD is built under it.
  GameState::raceMode = true;
  engine::SceneManager::LoadScene(GameState::GameSceneName);
  engine::Runtime::Get().Frame(1.0f / 60);
  EXPECT_FALSE(hudPanel());
  // This fixture's TearDown does not reset the static flag, so the test does it itself.
  GameState::raceMode = false;
}

}  // namespace
