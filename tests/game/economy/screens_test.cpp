// The case scene and the inventory screen driven headless through their components.
#include <gtest/gtest.h>

#include "../support/PrefFixture.h"
#include "engine/core/Runtime.h"
#include "engine/core/Scene.h"
#include "engine/core/Transform.h"
#include "engine/input/Input.h"
#include "game/economy/screens/EconomyScreens.h"
#include "game/presentation/Showcase.h"
#include "game/profile/Prefs.h"

using namespace game;

// Loads the case and inventory scenes without a window, steps the engine by hand and reads the
// widgets back through their components. Each test sets its preferences first, loads a scene by
// name, runs a few frames and then takes the live manager from its static accessor. Presses are
// made by calling the handlers or clicking a button component, and the results are checked both on
// the widgets and in the stored coins and inventory. Engine, input and catalogue are shared by the
// process, so the fixture resets them around each test.
class ScreensTest : public PrefTest {
 protected:
  void SetUp() override {
    PrefTest::SetUp();
    engine::Runtime::Get().Reset();
    engine::Input::Reset();
    engine::Input::Install();
    // Cleared first, so the assertion below proves that RuntimeInit supplied the catalogue and not
    // an earlier test.
    InventoryHelpers::SetItemBilgi(nullptr);
    InventoryHelpers::RuntimeInit();
    ASSERT_TRUE(InventoryHelpers::itemBilgi());
    RegisterEconomyScenes();
  }
  void TearDown() override {
    engine::Runtime::Get().Reset();
    PrefTest::TearDown();
  }
  // Time moves only through these calls. At the default step 20 frames make one second.
  static void Frames(int n, float dt = 0.05f) {
    for (int k = 0; k < n; ++k) engine::Runtime::Get().Frame(dt);
  }
  // The strip moves left, so its x falls below zero as it turns. The sign is flipped to give the
  // positive distance that EntryUnderMarker takes.
  static float ReelScroll(KutuAcManager* m) {
    return -m->reelContent.get()->gameObject()->GetComponent<engine::ui::RectTransform>()->anchoredPosition.x;
  }
  // Finds a label by the name of its object among the direct children of a card. A missing label
  // gives "?", which fails the comparison with a readable value instead of following a null
  // pointer.
  static std::string CardText(KutuAcManager* m, int card, const char* part) {
    auto* c = m->reelContent.get()->GetChild(size_t(card));
    for (auto* ch : c->children())
      if (ch->gameObject()->name == part) return ch->gameObject()->GetComponent<engine::ui::Text>()->text;
    return "?";
  }
};

TEST_F(ScreensTest, CaseSceneStopsOnThePrizeItGrantedAndShowsIt) {
  // Chosen before the load, because the scene opens on this kind and takes its header from it.
  GameState::KutuCesidi_ = KutuCesidi::Knife;
  // Enough for two openings at 500 each, with 200 left over if neither pays coins back.
  Prefs::Setcoin(1200);
  engine::SceneManager::LoadScene("kutu");
  Frames(2);
  auto* m = KutuAcManager::i();
  ASSERT_TRUE(m);
  std::vector<std::string> music;
  KutuAcManager::playMusic = [&](const std::string& name) { music.push_back(name); };
  EXPECT_EQ(m->txtHeader.get()->text, "KNIFE CASE");
  EXPECT_EQ(m->reelContent.get()->childCount(), 50u) << "a display reel before the first opening";
  EXPECT_EQ(Prefs::coin(), 1200) << "entering pays nothing";
  for (int opening = 0; opening < 2; ++opening) {
    const int before = Prefs::coin();
    m->KutuAc();
    ASSERT_TRUE(m->reelRunning());
    // Copied at the press, so the cards and the showcase are later compared with what was granted
    // at that moment.
    const KutuItemBilgi prize = m->secilenItem;
    // Granted at once, before the reel stops.
    EXPECT_EQ(Prefs::coin(), before - 500 + (prize.tip == KutuItemTipi::Sv ? prize.sv : 0));
    if (opening == 0) {
      EXPECT_EQ(prize.tip, KutuItemTipi::Knife) << "the first knife case";
    }
    // The balance is checked again after this press, since a second charge would show up there as
    // another 500 gone.
    m->KutuAc();  // a second press while it turns does nothing
    EXPECT_EQ(Prefs::coin(), before - 500 + (prize.tip == KutuItemTipi::Sv ? prize.sv : 0));
    // One second in, the reel must still turn with its button hidden and no music played.
    Frames(20);
    EXPECT_TRUE(m->reelRunning());
    EXPECT_FALSE(m->btnOpen.get()->gameObject()->activeSelf());
    EXPECT_TRUE(music.empty());
    // Ten more seconds, by which time the reel has to be at rest.
    Frames(200);
    ASSERT_FALSE(m->reelRunning());
    // The won item's music plays once the reel stops; a coin prize has none.
    EXPECT_EQ(music, prize.tip == KutuItemTipi::Sv ? std::vector<std::string>{} : std::vector<std::string>{"caseopen"});
    // The list is shared by both openings, so it is emptied for the next one.
    music.clear();
    // Where the strip stopped and what that card says are checked separately. Together they show
    // that the card under the marker is the prize already paid out, not just any card.
    EXPECT_EQ(KutuReelGeometry::EntryUnderMarker(ReelScroll(m)), KutuReel::kPrizeIndex);
    EXPECT_EQ(CardText(m, KutuReel::kPrizeIndex, "isimBase"), prize.isimBase);
    EXPECT_EQ(CardText(m, KutuReel::kPrizeIndex, "isim"), prize.isim);
    auto* show = KutuBicakSahneManager::i();
    ASSERT_TRUE(show);
    if (prize.tip == KutuItemTipi::Knife) {
      EXPECT_EQ(show->shownModel(), InventoryHelpers::itemBilgi()->ModelIdGetir(prize.isimBase));
      EXPECT_EQ(PanelBicakGoster::i()->txtName.get()->text, prize.isim);
      EXPECT_EQ(PanelBicakGoster::i()->txtBaseName.get()->text, "\u2605" + prize.isimBase);
    }
    EXPECT_TRUE(m->btnOpen.get()->gameObject()->activeSelf());
  }
  // Too few coins: pressing open changes nothing.
  Prefs::Setcoin(499);
  const std::string inv = CachedPrefs::GetString(PString::inventory, "");
  m->BtnKutuAcYenile();
  // The price stays on the button even when it cannot be paid. The text is compared exactly, with
  // its two trailing spaces.
  EXPECT_EQ(m->txtOpen.get()->text, "500  ");
  m->KutuAc();
  EXPECT_FALSE(m->reelRunning());
  EXPECT_EQ(Prefs::coin(), 499);
  EXPECT_EQ(CachedPrefs::GetString(PString::inventory, ""), inv);
  // Every kind has its tab and price; the booster without booster cases cannot open.
  m->SetKind(KutuCesidi::Booster);
  EXPECT_EQ(m->txtHeader.get()->text, "BOOSTER CASE");
  EXPECT_EQ(m->txtOpen.get()->text, "PLAY 01:00:00 TO GET BOOSTER CASE");
  EXPECT_FALSE(m->normalButtons.get()->activeSelf());
  EXPECT_EQ(m->kindButtons.size(), 4u);
  // The hook is static and holds a reference to the local music list, so it is emptied before that
  // list goes out of scope.
  KutuAcManager::playMusic = {};
}

TEST_F(ScreensTest, InventoryFiltersEquipsSellsAndInspects) {
  CachedPrefs::SetString(PString::inventory, "1005,2003,3002,4002,7,33,7");
  Prefs::Setcoin(0);
  engine::SceneManager::LoadScene("inventory");
  Frames(2);
  auto* m = InventoryManager::i();
  ASSERT_TRUE(m);
  const ItemBilgi& c = *InventoryHelpers::itemBilgi();
  // A copy of the owned ids from before the sale, used further down to work out what should
  // remain.
  auto ids = *InventoryHelpers::inventory_idler();
  EXPECT_EQ(m->txtCount.get()->text, ItemsCountText(int(ids.size())));
  EXPECT_EQ(m->items.size(), ids.size());
  const std::pair<const char*, size_t> filters[] = {{"spinner", 1}, {"knife", 4}, {"cape", 2}, {"raceanim", 2}};
  for (auto [f, n] : filters) {
    m->ChangeFilter(f);
    size_t expect = 0;
    // The expected number is worked out id by id from the filter rule. The number beside each
    // filter is only a floor, so an empty grid cannot pass by agreeing with an empty expectation.
    for (int id : ids) expect += FilterShows(*ItemFilterFromText(f), id);
    EXPECT_EQ(m->items.size(), expect) << f;
    EXPECT_GE(m->items.size(), n) << f;
    EXPECT_EQ(m->txtCount.get()->text, ItemsCountText(int(ids.size()))) << "the count is of every owned item";
  }
  m->ChangeFilter("nonsense");
  EXPECT_EQ(m->filter, ItemFilterType::RaceAnim) << "an unknown text keeps the filter";
  m->ChangeFilter("knife");
  // Equip the second copy of knife 7 by a tap.
  InventoryItem* seven = nullptr;
  // There is no break, so a later match replaces an earlier one and the last row holding id 7 is
  // kept.
  for (auto& r : m->items)
    if (r.get()->itembilgiIdx == 7) seven = r.get();
  ASSERT_TRUE(seven);
  seven->gameObject()->GetComponent<engine::ui::Button>()->Click();
  EXPECT_EQ(InventoryHelpers::aktifBicak(), 7);
  // Two copies share the id 7, so the position is stored with it to tell which one is equipped.
  EXPECT_EQ(InventoryHelpers::aktifBicakSiraIdx(), seven->siraIdx);
  // Inspect it: the showcase shows its model and the panel its price.
  seven->InspectItem();
  EXPECT_EQ(KutuBicakSahneManager::i()->shownModel(), c.ModelIdGetir(c.IsimlerBase[7]));
  EXPECT_EQ(PanelBicakGoster::i()->txtPrice.get()->text, InspectPriceText(c.Fiyatlar[7]));
  m->CloseInspection();
  // Sell it: half the price, one copy fewer, the knife slot back at 0 / 0.
  const int pos = seven->siraIdx;
  seven->ItemSat();
  // The coins started at 0, so the balance is the sale price itself.
  EXPECT_EQ(Prefs::coin(), c.Fiyatlar[7] / 2);
  EXPECT_EQ(InventoryHelpers::aktifBicak(), 0);
  EXPECT_EQ(InventoryHelpers::aktifBicakSiraIdx(), 0);
  auto after = *InventoryHelpers::inventory_idler();
  EXPECT_EQ(after.size(), ids.size() - 1);
  ids.erase(ids.begin() + pos);
  // Comparing the whole list shows that the right copy went, the other 7 stayed and the order was
  // kept.
  EXPECT_EQ(after, ids);
  // Free items offer no sell button.
  m->ChangeFilter("all");
  for (auto& r : m->items)
    EXPECT_EQ(r.get()->btnSell.get() != nullptr, r.get()->satisFiyat > 0) << r.get()->name;
}

TEST_F(ScreensTest, LevelKeyOpensAndClosesTheInventory) {
  CachedPrefs::SetString(PString::inventory, "2003,7");
  // Empty scenes are enough here. With a main menu registered, a Back that left the level would
  // have somewhere to go, and the last check on the scene name would show it.
  engine::SceneManager::RegisterBuilder("level-stand-in", [](engine::Scene&) {});
  engine::SceneManager::RegisterBuilder("mainmenu", [](engine::Scene&) {});
  engine::SceneManager::LoadScene("level-stand-in");
  Frames(1);
  auto* hotkey = engine::GameObject::Create("InventoryHotkey")->AddComponent<InventoryHotkey>();
  Frames(1);
  hotkey->Open();
  Frames(2);
  ASSERT_TRUE(hotkey->open());
  // The screen is opened on a canvas of its own inside the running level, so the manager is looked
  // up below that canvas.
  auto* canvas = engine::GameObject::Find("LevelInventoryCanvas");
  ASSERT_TRUE(canvas);
  auto* m = canvas->GetComponentInChildren<InventoryManager>();
  ASSERT_TRUE(m);
  InventoryHelpers::InventoryDuzenle();
  EXPECT_EQ(m->items.size(), InventoryHelpers::inventory_idler()->size()) << "cape 3, knife 7 and the free items";
  m->On_PanelInventoryKapatClicked();  // the screen's Back
  Frames(2);
  EXPECT_FALSE(hotkey->open());
  EXPECT_EQ(engine::SceneManager::GetActiveScene()->name(), "level-stand-in") << "Back inside a level stays in it";
}

// Nothing of either screen lies off the canvas, at 16:9 or 4:3 (a fault that would
// otherwise only show on a screenshot).
TEST_F(ScreensTest, EveryWidgetStaysOnScreenAt16by9And4by3) {
  const std::pair<int, int> sizes[] = {{1280, 720}, {1024, 768}, {1920, 1080}};
  // Several owned items, so that the inventory grid has rows to lay out.
  CachedPrefs::SetString(PString::inventory, "1005,2003,3002,4002,7,33,7");
  for (const char* scene : {"kutu", "inventory"})
    for (auto [w, h] : sizes) {
      // The size is set before the load, so the scene is built for it from the start.
      engine::Screen::width = w;
      engine::Screen::height = h;
      engine::SceneManager::LoadScene(scene);
      Frames(3);
      int checked = 0;
      std::vector<engine::ui::RectTransform*> rects;
      for (auto* root : engine::SceneManager::GetActiveScene()->GetRootGameObjects())
        root->GetComponentsInChildren(rects, false);
      for (auto* rt : rects) {
        if (!rt->gameObject()->activeInHierarchy() || !rt->canvas()) continue;
        // What scrolls inside a clipping view (the reel strip, the item grid) may run past it.
        bool scrolled = false;
        // Climbs from the widget to the root and asks each parent for a ScrollRect. The widget
        // itself is not asked, so a scrolling view must still fit the screen and only its contents
        // are excused.
        for (auto* t = rt->transform(); t && t->parent(); t = t->parent())
          scrolled = scrolled || t->parent()->gameObject()->GetComponent<engine::ui::ScrollRect>() != nullptr;
        if (scrolled) continue;
        const auto r = rt->ScreenRect();
        // One pixel of slack on each side absorbs rounding in the layout.
        EXPECT_GE(r.x, -1.0f) << scene << " " << w << "x" << h << " " << rt->gameObject()->name;
        EXPECT_GE(r.y, -1.0f) << scene << " " << w << "x" << h << " " << rt->gameObject()->name;
        EXPECT_LE(r.x + r.width, float(w) + 1) << scene << " " << w << "x" << h << " " << rt->gameObject()->name;
        EXPECT_LE(r.y + r.height, float(h) + 1) << scene << " " << w << "x" << h << " " << rt->gameObject()->name;
        ++checked;
      }
      // Without a lower bound, a scene that built nothing would pass with no widget looked at.
      EXPECT_GE(checked, 15) << scene;
    }
  // The screen size is static and would otherwise carry over into later tests.
  engine::Screen::width = 1280;
  engine::Screen::height = 720;
}
