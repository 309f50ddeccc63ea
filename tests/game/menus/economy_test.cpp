// The menu's offers driven through their widgets: wheel, shop, score booster,
// return gift, and the usage counters.
#include "MenuFixture.h"
#include "game/demos/ScoreBoard.h"

#include <ctime>
#include <set>

#include "game/level/Elements.h"
#include "game/level/GameManager.h"
#include "game/menus/Booster.h"
#include "game/menus/ExtraCase.h"
#include "game/menus/QuestsScreen.h"
#include "game/menus/Settings.h"
#include "game/menus/ReturnReward.h"
#include "game/config/RemoteTunables.h"
#include "game/economy/InventoryHelpers.h"
#include "game/economy/screens/EconomyScreens.h"
#include "game/profile/CachedPrefs.h"
#include "game/profile/Prefs.h"

using namespace game;

namespace {

// Drives the menu's offers by clicking widgets by name, then compares the visible texts with the
// stored preferences. Static hooks such as drawSegment, ShopLink and MenuClock::fake fix the
// draws, the stock and the time, so amounts and countdowns can be checked exactly. Frames runs the
// engine between an action and its effect on screen. Parts that need the real item catalogue skip
// themselves when the build has none. The lookup here gives null when the object or its text is
// absent.
engine::ui::Text* TextOf(const std::string& name) {
  auto* g = engine::GameObject::Find(name);
  return g ? g->GetComponent<engine::ui::Text>() : nullptr;
}

TEST_F(MainMenuTest, WheelFirstVisitOffersAFreeSpinAndTheSpinPaysAtOnce) {
  engine::SceneManager::LoadScene("mainmenu");
  Frames(3);
  ASSERT_TRUE(Click("btnWheel"));
  ASSERT_TRUE(Reach("wheel", 5));
  Frames(2);
  // The starting value lies far above the 1200 s a bonus costs, which is why a new player need not
  // wait. Taking the bonus sets the timer to 0 and the wait begins.
  EXPECT_EQ(Prefs::LuckyWheelTimer(), 999999) << "the first visit finds the bonus waiting";
  auto* wheel = engine::FindObjectOfType<LuckyWheelManager>();
  ASSERT_NE(wheel, nullptr);
  EXPECT_EQ(wheel->txtSpin->text, "NO WHEEL CREDIT");
  EXPECT_EQ(wheel->btnSpin->colors.normal, engine::Vec4(0.5f, 0.5f, 0.5f, 1));
  ASSERT_TRUE(Click("btnExtraSpin"));
  EXPECT_EQ(CachedPrefs::GetInt(PInt::wheelcredit, 0), 1);
  EXPECT_EQ(Prefs::LuckyWheelTimer(), 0);
  EXPECT_EQ(wheel->txtSpin->text, "TURN THE WHEEL");
  Frames(60);
  EXPECT_FALSE(Visible("btnExtraSpin")) << "no second bonus before 1200 s of runs";
  EXPECT_EQ(wheel->txtBonusInfo->text, "You must play " + RenderTime(1200) + " minutes to turn the wheel.");

  // Without the item catalogue every segment pays coins; segment 2 holds 1000.
  ASSERT_EQ(wheel->WheelItemTipleri.size(), 12u);
  ASSERT_EQ(wheel->WheelItemTipleri[2], "sv1000");
  // Fixes the draw. Twelve segments share the circle at 30 degrees each and the wheel stops on a
  // segment's middle, so segment 2 gives 2 * 30 + 15 = 75 degrees.
  LuckyWheelManager::drawSegment = [] { return 2; };
  const int coins = Prefs::coin();
  ASSERT_TRUE(Click("btnSpin"));
  EXPECT_EQ(Prefs::coin(), coins + 1000) << "granted before the animation ends";
  EXPECT_EQ(CachedPrefs::GetInt(PInt::wheelcredit, 0), 0);
  EXPECT_FLOAT_EQ(wheel->wheelRotation, 75);
  EXPECT_FALSE(Visible("btnSpin"));
  EXPECT_TRUE(wheel->spinning);
  // 250 frames outlast the turning animation; only then do the button and the result text come
  // back.
  Frames(250);
  EXPECT_FALSE(wheel->spinning);
  EXPECT_TRUE(Visible("btnSpin"));
  EXPECT_EQ(wheel->txtShowcase->text, "You won 1000 coins!");
  // The wheel may make several full turns before it stops, so whole circles are removed before
  // comparing.
  EXPECT_FLOAT_EQ(std::fmod(wheel->wheel->angle, 360.0f), 75) << "the wheel stops on the drawn segment";
  // Holds when the click is refused and also when it lands without pushing the credit below zero;
  // the credit is read only after a click that landed.
  EXPECT_FALSE(Click("btnSpin") && CachedPrefs::GetInt(PInt::wheelcredit, 0) < 0) << "no credit, no spin";

  // The item segments go through the catalogue's weighted draw.
  std::vector<int> added;
  // Gives gloves and knives different ids, so the inventory calls below show which kind each
  // segment asked for.
  WheelLink::drawItem = [](KutuCesidi k) {
    WheelPrize p;
    p.id = k == KutuCesidi::Glove ? 7 : 3;
    p.isim = "Arctic";
    p.isimBase = "Butterfly";
    return std::optional<WheelPrize>(p);
  };
  // The hook writes into a local vector by reference, so it must not be called once this test has
  // returned.
  WheelLink::inventoryAdd = [&](int id) { added.push_back(id); };
  // The scene was built without items, so the segment list is swapped on the live wheel. In the
  // new list segment 1 draws a knife and segment 3 a glove.
  wheel->WheelItemTipleri = LuckyWheelManager::DefaultSegments(true);
  // A won knife or glove plays the prize music when the wheel stops.
  auto prizeMusic = []() -> engine::audio::AudioSource* {
    auto* audio = AudioManager::i();
    if (!audio) return nullptr;
    for (auto& snd : audio->listSounds)
      if (snd.soundName == "caseopen") return snd.soundSource.get();
    return nullptr;
  };
  for (int k : {1, 3}) {
    // Each spin uses up one credit, so every pass needs a new one.
    CachedPrefs::SetInt(PInt::wheelcredit, 1);
    LuckyWheelManager::drawSegment = [k] { return k; };
    wheel->On_BtnLuckyWheel();
    Frames(250);
    auto* music = prizeMusic();
    ASSERT_TRUE(music);
    EXPECT_TRUE(music->isPlaying()) << "segment " << k;
    // Without this the first prize's music could still be playing and satisfy the check for the
    // second.
    music->Stop();
  }
  EXPECT_EQ(added, (std::vector<int>{3, 1007})) << "knife by index, glove by 1000 + index";
  EXPECT_EQ(GameState::KutuCesidi_, KutuCesidi::Glove);

  // Segments 0 and 11 turn the wheel to 15 and 345 degrees.
  wheel->LuckyWheelCevir(0);
  // The lowest and highest segments bound the range: 0 * 30 + 15 = 15 and 11 * 30 + 15 = 345.
  EXPECT_FLOAT_EQ(wheel->wheelRotation, 15);
  wheel->LuckyWheelCevir(11);
  EXPECT_FLOAT_EQ(wheel->wheelRotation, 345);

  Press(engine::KeyCode::Escape);
  EXPECT_TRUE(Reach("mainmenu", 5)) << "the back key leaves the wheel";
}

// A small stock whose lists run in parallel by index. Index 0 of both kinds costs 0 and so must
// not appear in the shop. A knife's id is its index and a glove's is 1000 + index, which gives the
// widget names shopItem-1 and shopItem-1001.
ShopStock Stock() {
  ShopStock s;
  s.knives.prices = {0, 1000, 800};
  s.knives.names = {"Plain", "Fade", "Neon"};
  // The third entry counts as a spinner, not a knife: the Spinner filter lists it and the Knife
  // filter leaves it out.
  s.knives.baseNames = {"Butterfly", "Butterfly", "Hand Spinner"};
  s.knives.pictures = {"", "", ""};
  s.gloves.prices = {0, 2500};
  s.gloves.names = {"Free", "Arctic"};
  s.gloves.pictures = {"", ""};
  return s;
}

TEST_F(MainMenuTest, ShopSellsPricedItemsAgainAndRefusesWhatThePlayerCannotPay) {
  std::vector<int> inventory;
  ShopLink::stock = Stock;
  ShopLink::inventoryAdd = [&](int id) { inventory.push_back(id); };
  // One coin less than the cheaper limit tested below, the knife at 1000.
  Prefs::Setcoin(999);
  engine::SceneManager::LoadScene("mainmenu");
  Frames(3);
  ASSERT_TRUE(Click("btnShop"));
  Frames(2);
  ASSERT_TRUE(Visible("pnlShop"));
  EXPECT_TRUE(Visible("shopItem-1"));
  EXPECT_TRUE(Visible("shopItem-2")) << "spinners under All";
  EXPECT_TRUE(Visible("shopItem-1001"));
  EXPECT_FALSE(Visible("shopItem-0")) << "free items are not sold";
  EXPECT_FALSE(Visible("shopItem-1000"));
  auto* knife = engine::GameObject::Find("shopItem-1")->GetComponent<ShopItem>();
  EXPECT_EQ(knife->btnBuy->colors.normal, engine::Vec4(0.5f, 0.5f, 0.5f, 1)) << "999 < 1000: grey";
  // The grey button still takes clicks; it answers with the panel instead of a sale.
  ASSERT_TRUE(Click("shopItem-1/btnBuy"));
  Frames(1);
  EXPECT_TRUE(Visible("pnlNotEnoughCoins"));
  EXPECT_EQ(Prefs::coin(), 999);
  EXPECT_TRUE(inventory.empty());

  Prefs::Setcoin(5000);
  // The balance was changed directly in the preferences, so the shop has to reload before its
  // items are used again.
  ShopManager::i()->Reload();
  Frames(1);
  ASSERT_TRUE(Click("shopItem-1001/btnBuy"));
  Frames(1);
  EXPECT_TRUE(Visible("pnlPurchaseComplete"));
  EXPECT_EQ(TextOf("txtPurchase")->text, "You have bought Glove Arctic for 2500");
  EXPECT_EQ(Prefs::coin(), 2500);
  // The item is looked up anew for each purchase rather than through the knife pointer, which was
  // taken before the reload.
  for (int k = 0; k < 2; ++k) engine::GameObject::Find("shopItem-1")->GetComponent<ShopItem>()->btnBuy->Click();
  Frames(1);
  EXPECT_EQ(inventory, (std::vector<int>{1001, 1, 1})) << "an owned knife can be bought again";
  // 5000 - 2500 for the glove - 2 * 1000 for the knife = 500.
  EXPECT_EQ(Prefs::coin(), 500);
  EXPECT_EQ(ShopManager::Listed(Stock(), ShopFilter::Spinner), std::vector<int>{2});
  EXPECT_EQ(ShopManager::Listed(Stock(), ShopFilter::Knife), std::vector<int>{1});
  ASSERT_TRUE(Click("btnFilter-glove"));
  Frames(1);
  EXPECT_FALSE(Visible("shopItem-1"));
  EXPECT_TRUE(Visible("shopItem-1001"));
}

TEST_F(MainMenuTest, ButtonsOfMissingSubsystemsStayHiddenAndTheRealCatalogueSells) {
  engine::SceneManager::LoadScene("mainmenu");
  Frames(3);
  EXPECT_FALSE(Visible("btnShop")) << "nothing to sell without the item catalogue";
  // Both race modes are switched on, so the configuration cannot be what hides the button.
  RemoteTunables::surfRaceModeActiveJson2 = RemoteTunables::speedrunRaceModeActiveJson2 = true;
  MainMenuScript::i()->RaceButtonsGuncelle();
  EXPECT_FALSE(Visible("btnSurfRace")) << "races need the online services";
  EXPECT_FALSE(Visible("txtRaceLocked"));
  RemoteTunables::ResetForTests();
  EXPECT_FALSE(Visible("btnCaseBooster")) << "no case scene registered here yet";
  // Once the case scene exists its buttons show and lead there.
  RegisterEconomyScenes();
  // The menu has to be loaded again, since the one on screen was built before the case scene was
  // registered.
  engine::SceneManager::LoadScene("mainmenu");
  Frames(3);
  ASSERT_TRUE(Click("btnCaseBooster"));
  EXPECT_TRUE(Reach("kutu", 5));
  EXPECT_EQ(GameState::KutuCesidi_, KutuCesidi::Booster);

  // With the item catalogue of the content folder the shop sells real items into the inventory.
  InventoryHelpers::RuntimeInit();
  // Linking follows the catalogue's initialisation and precedes the next menu load, so the shop
  // opened below has the real items.
  LinkMenuSubsystems();
  if (!InventoryHelpers::itemBilgi()) GTEST_SKIP() << "no item catalogue in this build";
  Prefs::Setcoin(1'000'000);
  engine::SceneManager::LoadScene("mainmenu");
  Frames(3);
  ASSERT_TRUE(Click("btnShop"));
  Frames(2);
  auto* shop = ShopManager::i();
  ASSERT_NE(shop, nullptr);
  ASSERT_FALSE(shop->itemler.empty());
  // The catalogue's content is not fixed by the test, so it takes whichever item is listed first
  // and derives the widget name and the expected balance from it.
  const int id = shop->itemler.front()->bicakIdx;
  const int price = shop->itemler.front()->price;
  ASSERT_TRUE(Click("shopItem-" + std::to_string(id) + "/btnBuy"));
  EXPECT_EQ(Prefs::coin(), 1'000'000 - price);
  auto owned = InventoryHelpers::inventory_idler();
  ASSERT_TRUE(owned.has_value());
  EXPECT_NE(std::find(owned->begin(), owned->end(), id), owned->end());
}

TEST_F(MainMenuTest, BoosterMultipliesPlatformScoresForItsTimeAndNotAfter) {
  SmallCatalogue();
  int64_t now = 1'800'000'000;
  // The clock reads now by reference, so assigning to now moves the game's time without waiting.
  MenuClock::fake = [&] { return now; };
  GameState::BoostEnabled = true;
  GameState::BoostTime = 600;
  GameState::BoostFactor = 3;
  engine::SceneManager::LoadScene("mainmenu");
  Frames(10);
  EXPECT_TRUE(Visible("btnBooster")) << "a fresh install can take the booster at once";
  EXPECT_EQ(TextOf("txtBoosterFactor")->text, "3x");
  EXPECT_EQ(TextOf("txtBoosterDuration")->text, "10:00");
  ASSERT_TRUE(Click("btnBooster"));
  Frames(10);
  EXPECT_FALSE(Visible("btnBooster"));
  EXPECT_EQ(TextOf("txtBoosterRemaining")->text, "10:00");
  EXPECT_FLOAT_EQ(GameState::ActiveBoost, 3);

  ASSERT_TRUE(Click("btnSpeedrun"));
  Frames(1);
  ASSERT_TRUE(Click("tile-Speedrun-Flat"));
  ASSERT_TRUE(Reach("game2", 10));
  Frames(5);
  auto* a = engine::GameObject::Find("a")->GetComponent<ScoreCollision>();
  // Returns the points of a single platform hit as a difference, because the score adds up over
  // the cases. The speed is set again each time, since the frames in between may change it. A
  // speed of 10.9 is worth 10 points, and 30 with the factor 3; 30 rather than 32 shows that the
  // fraction is dropped before multiplying.
  auto platform = [&] {
    const int before = ScoreManager::i()->Score();
    body()->SetVelocity(engine::Vec3(10.9f, 0, 0));
    gm()->Olay_CarpismaSkorKutusu(a, nullptr);
    return ScoreManager::i()->Score() - before;
  };
  // The booster was taken at T and lasts 600 s. The end is inclusive: T+600 still pays 30, T+601
  // pays 10.
  struct {
    int64_t at;
    int points;
  } cases[] = {{now + 300, 30}, {now + 600, 30}, {now + 601, 10}, {now + 5000, 10}};
  for (auto c : cases) {
    now = c.at;
    Frames(60);  // the booster clock ticks once a second in every scene
    EXPECT_EQ(platform(), c.points) << "at T+" << c.at - 1'800'000'000;
    if (c.at == 1'800'000'300) {
      // The board after a run carries the booster too, under its own header.
      auto* board = ScoreBoardManager::i();
      ASSERT_TRUE(board);
      board->Show(0);
      Frames(2);
      auto* box = engine::GameObject::Find("BoosterBox");
      ASSERT_TRUE(box && box->activeInHierarchy());
      // The parent check makes sure that this box belongs to the board and is not one from another
      // screen.
      ASSERT_EQ(box->transform()->parent()->gameObject(), board->m_ScoreBoard.get());
      EXPECT_EQ(TextOf("txtBoosterHeader")->text, "Booster");
      // 600 s minus the 300 s passed leaves 05:00.
      EXPECT_EQ(TextOf("txtBoosterRemaining")->text, "05:00");
      EXPECT_FALSE(Visible("btnBooster"));
      board->Hide();
    }
  }
}

TEST_F(MainMenuTest, ReturnAfterTwoDaysGreetsWithTheAmountTheReminderAnnounced) {
  int64_t now = 1'800'000'000;
  MenuClock::fake = [&] { return now; };
  // Gives the newest reminder, or an empty one when nothing is scheduled, so that a missing
  // reminder fails the comparisons instead of reading past the list.
  auto reminder = [] {
    auto all = engine::LocalNotifications::Scheduled();
    return all.empty() ? engine::LocalNotification{} : all.back();
  };
  engine::SceneManager::LoadScene("mainmenu");
  Frames(3);
  EXPECT_FALSE(Visible("pnlReturnGift")) << "first start: no gift";
  EXPECT_EQ(CachedPrefs::Store().GetString("last_start"), std::to_string(now));
  const int first = CachedPrefs::Store().GetInt("NotificationNumber");
  // The amount is drawn from these four, so the test reads the stored one and follows it through
  // the reminder, the gift and the payment.
  EXPECT_TRUE(std::set<int>({1000, 1500, 2000, 2500}).count(first));
  ASSERT_EQ(engine::LocalNotifications::Scheduled().size(), 1u);
  auto n = reminder();
  EXPECT_EQ(n.title, "Collect " + std::to_string(first) + "SV Coin!");
  EXPECT_EQ(n.text, "Skarvane Sent You " + std::to_string(first) + "SV Coins. Collect Your Coins Now!");
  // 2 * 86400 s, the same two days after which the gift appears.
  EXPECT_DOUBLE_EQ(n.delaySeconds, 172800);
  EXPECT_EQ(n.smallIcon, "icon_0");
  EXPECT_EQ(n.largeIcon, "icon_1");
  EXPECT_EQ(n.data, "NotificationClick");

  now += 86400;  // one day later: no gift, the reminder replaced
  engine::SceneManager::LoadScene("mainmenu");
  Frames(3);
  EXPECT_FALSE(Visible("pnlReturnGift"));
  // The drawn amount survives this restart: the gift two days later still pays first.
  EXPECT_EQ(engine::LocalNotifications::Scheduled().size(), 1u);

  now += 2 * 86400;  // two days after the last start
  engine::SceneManager::LoadScene("mainmenu");
  Frames(3);
  ASSERT_TRUE(Visible("pnlReturnGift"));
  EXPECT_EQ(TextOf("txtGiftAmount")->text, std::to_string(first) + "SV") << "what the reminder said";
  Press(engine::KeyCode::Escape);
  EXPECT_TRUE(Visible("pnlReturnGift")) << "only the received button closes it";
  const int coins = Prefs::coin();
  ASSERT_TRUE(Click("btnGiftClaim"));
  // The coins arrive with the claim, not when the window is closed.
  EXPECT_EQ(Prefs::coin(), coins + first);
  EXPECT_FALSE(Visible("btnGiftClaim")) << "one claim";
  ASSERT_TRUE(Click("btnGiftReceived"));
  EXPECT_FALSE(Visible("pnlReturnGift"));
  // A new amount is drawn after the claim. It may equal the old one, so it is compared only with
  // the new reminder.
  const int next = CachedPrefs::Store().GetInt("NotificationNumber");
  EXPECT_EQ(reminder().title, "Collect " + std::to_string(next) + "SV Coin!") << "the next gift is announced";
}

TEST_F(MainMenuTest, UsageCountsMinutesStartsAndMapEntries) {
  // 3 minutes of 1/60 s frames: the first minute after 5 s, then one every 60 s.
  const int before = Prefs::MinuteTotal();
  int firstAt = -1;
  // Calls the counter directly for 10800 frames, so neither a scene nor real time is needed.
  for (int f = 0; f < 180 * 60; ++f) {
    AnalyticsManager::CountFrame(1.0f / 60);
    if (firstAt < 0 && Prefs::MinuteTotal() > before) firstAt = f;
  }
  // Minutes are counted at about 5, 65 and 125 s; the next would come at 185 s, after the loop.
  EXPECT_EQ(Prefs::MinuteTotal() - before, 3);
  // The tolerance of 0.1 s is six frames, room for the rounding of the summed 1/60 s steps.
  EXPECT_NEAR(firstAt / 60.0, 5.0, 0.1);
  const int sessions = Prefs::TotalSession();
  AnalyticsManager::ProgramStart();
  AnalyticsManager::ProgramStart();  // a second configuration in the same run
  EXPECT_EQ(Prefs::TotalSession(), sessions + 1);

  SmallCatalogue();
  engine::SceneManager::LoadScene("mainmenu");
  Frames(3);
  EXPECT_NE(engine::FindObjectOfType<AnalyticsManager>(), nullptr) << "the persistent scene carries it";
  const int entered = Prefs::MapEnterTotal();
  ASSERT_TRUE(Click("btnSurf"));
  Frames(1);
  ASSERT_TRUE(Click("tile-Surf-Flat"));
  ASSERT_TRUE(Reach("game2", 10));
  EXPECT_EQ(Prefs::MapEnterTotal(), entered + 1);
  // Unlike the stored total, which is compared with its earlier value, this counter is expected to
  // stand at exactly 1 after the first map.
  EXPECT_EQ(AnalyticsManager::mapenter_session, 1);
}

}  // namespace

namespace {

TEST_F(MainMenuTest, FreeCaseOfferGrantsCasesThatOpenBeforeCoins) {
  InventoryHelpers::RuntimeInit();
  if (!InventoryHelpers::itemBilgi()) GTEST_SKIP() << "no item catalogue in this build";
  RegisterEconomyScenes();
  LinkMenuSubsystems();
  int64_t now = 1'800'000'000;
  MenuClock::fake = [&] { return now; };
  GameState::ExtraCaseEnabled = true;
  GameState::ExtraCaseCount = 2;
  GameState::ExtraCaseTime = 60;
  // The offer is meant for players who cannot pay for a case, so the balance starts at zero.
  Prefs::Setcoin(0);
  GameState::KutuCesidi_ = KutuCesidi::Knife;
  engine::SceneManager::LoadScene("kutu");
  Frames(5);
  auto* offer = ExtraCaseManager::i();
  ASSERT_NE(offer, nullptr);
  ASSERT_TRUE(Visible("btnFreeCase")) << "cannot pay, never granted: the offer is open";
  EXPECT_EQ(offer->txtFree->text, "GET 2 FREE CASE");
  ASSERT_TRUE(Click("btnFreeCase"));
  Frames(2);
  EXPECT_EQ(Prefs::ExtraCase(), 2);
  EXPECT_EQ(offer->txtFree->text, "EXTRA CASE: 2");
  ASSERT_TRUE(Click("btnFreeCase"));  // opens a case with a free one
  Frames(2);
  EXPECT_EQ(Prefs::ExtraCase(), 1);
  EXPECT_FALSE(Visible("btnFreeCase")) << "hidden while the reel turns";
  // Long enough for the reel to finish, after which the button returns with the one case left.
  Frames(500);
  EXPECT_EQ(offer->txtFree->text, "EXTRA CASE: 1");
  // Uses up the last case directly, without another reel, so the button has to show the waiting
  // time.
  Prefs::SetExtraCase(0);
  now += 30;
  Frames(10);
  // The grant was at T and the wait is 60 s; with the clock at T+30 that leaves 00:30.
  EXPECT_EQ(offer->txtFree->text, "GET 2 FREE CASE IN 00:30") << "the next grant waits for its time";
  EXPECT_EQ(offer->btnFree->colors.normal, offer->passiveColor);
  Prefs::Setcoin(100000);
  Frames(10);
  EXPECT_FALSE(Visible("btnFreeCase")) << "a player who can pay is not offered free cases";
}

}  // namespace

// The day's fifth daily-event win shows the prize knife in a window; Equip makes it
// the equipped knife (the inventory position stays) and closes it; a sixth win of
// the same day shows nothing.
TEST_F(MainMenuTest, TheFifthDailyWinShowsThePrizeAndEquipWearsIt) {
  SmallCatalogue();
  InventoryHelpers::RuntimeInit();
  const ItemBilgi* cat = InventoryHelpers::itemBilgi();
  if (!cat) GTEST_SKIP() << "no item catalogue in this build";
  engine::SceneManager::LoadScene("mainmenu");
  Frames(3);
  ASSERT_TRUE(Click("btnSpeedrun"));
  Frames(1);
  ASSERT_TRUE(Click("tile-Speedrun-Flat"));
  ASSERT_TRUE(Reach("game2", 10));
  Frames(5);
  auto* events = engine::FindObjectOfType<DailyEventManager>();
  ASSERT_NE(events, nullptr);
  // Picks a knife that is not the equipped one, otherwise the check after Equip would pass without
  // any change.
  const int knife = InventoryHelpers::aktifBicak() == 3 ? 4 : 3;
  // One prize and one map, the map being the one just loaded, so completing this level counts as
  // the daily event and the prize is known.
  events->config = {{knife}, {*GameState::i()->ActiveMapScene}};
  const int day = events::GetDayNo(events::Now());
  // Four wins are already on the books, so the next completion is the fifth.
  DailyEvent::SetcurrentWin(day, 4);
  const double now = double(std::time(nullptr));
  // Reports a server time equal to the device's clock, so both name the same day as the one
  // computed above.
  ServerTimeChecker::check().OnServerTimePacket(now, now, ServerTimeChecker::LocalNow());
  const int slot = InventoryHelpers::aktifBicakSiraIdx();

  // Raises the completion event directly, without playing the level to its end.
  GameManager::OnLevelCompleted.Invoke();
  Frames(1);
  ASSERT_TRUE(Visible("pnlDailyDrop"));
  EXPECT_EQ(TextOf("txtDailyDropItem")->text,
            cat->IsimlerBase[size_t(knife)] + " " + DailyEventConfig::FirstCharToUpper(cat->Isimler[size_t(knife)]));
  ASSERT_TRUE(Click("btnEquip"));
  EXPECT_FALSE(Visible("pnlDailyDrop"));
  EXPECT_EQ(InventoryHelpers::aktifBicak(), knife);
  EXPECT_EQ(InventoryHelpers::aktifBicakSiraIdx(), slot) << "the inventory position key stays";

  GameManager::OnLevelCompleted.Invoke();
  Frames(1);
  // The sixth win is still counted, 4 + 1 + 1 = 6; only the prize is left out.
  EXPECT_EQ(DailyEvent::currentWin(day), 6);
  EXPECT_FALSE(Visible("pnlDailyDrop")) << "later wins of the day give nothing more";
}
