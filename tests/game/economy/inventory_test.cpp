/*
 * Checks the inventory, which is kept in the preferences as one comma-separated text of item ids.
 * Most tests store a text, call an InventoryHelpers operation and then compare the text and the
 * coin balance left behind. The thousands of an id give its kind: knives from 0, gloves from 1000,
 * capes from 2000, effects from 3000, race animations from 4000. The installed catalogue supplies
 * the prices, and a price of 0 means that everyone owns the item. The last two tests turn to the
 * game's own catalogue and to the errors its parser reports.
 */
#include <gtest/gtest.h>

#include "../support/PrefFixture.h"
#include "Catalogue.h"
#include "engine/resources/Resources.h"
#include "game/economy/InventoryHelpers.h"
#include "game/profile/Prefs.h"

using namespace game;
using IH = InventoryHelpers;

namespace {
// Reads through the preference cache; a test that wants to see what was really saved must reset
// the cache first.
std::string Stored() { return CachedPrefs::GetString(PString::inventory, ""); }
void Store(const std::string& t) { CachedPrefs::SetString(PString::inventory, t); }
}  // namespace

// Each test starts with 40 knives, 4 gloves, 3 capes, 3 effects and 2 race animations. The
// catalogue is global to InventoryHelpers, so TearDown removes it before the next test.
class InventoryTest : public PrefTest {
 protected:
  void SetUp() override {
    PrefTest::SetUp();
    UseCatalogue(SmallCatalogue());
  }
  void TearDown() override {
    IH::SetItemBilgi(nullptr);
    PrefTest::TearDown();
  }
};

TEST_F(InventoryTest, TextParsesAndFormatsOrFailsWithoutChangingAnything) {
  EXPECT_EQ(IH::ParseInventory(""), std::vector<int>{});
  EXPECT_EQ(IH::ParseInventory("1000,4000,2000,3000,48,7"), (std::vector<int>{1000, 4000, 2000, 3000, 48, 7}));
  EXPECT_EQ(IH::FormatInventory({1000, 4000, 2000, 3000, 48, 7}), "1000,4000,2000,3000,48,7");
  EXPECT_EQ(IH::FormatInventory({}), "");
  // Empty fields, letters and spaces all make the whole text unreadable, as does 4294967296, which
  // is 2^32 and does not fit an int. The empty text, by contrast, is a valid empty inventory.
  for (const char* bad : {"1,,2", ",1", "1,", "x", "12a", "1 ,2", "4294967296"}) {
    EXPECT_FALSE(IH::ParseInventory(bad)) << bad;
    Store(bad);
    // A known balance, so that a sale which failed but still paid would show.
    Prefs::Setcoin(10);
    EXPECT_FALSE(IH::InventoryDuzenle()) << bad;
    EXPECT_FALSE(IH::InventoryEkle(5)) << bad;
    EXPECT_FALSE(IH::ItemSat(0)) << bad;
    EXPECT_FALSE(IH::InventoryTotalValue()) << bad;
    EXPECT_EQ(Stored(), bad) << "an unreadable inventory is left as it was";
    EXPECT_EQ(Prefs::coin(), 10);
  }
}

TEST_F(InventoryTest, ArrangeStep) {
  // freeGloves and freeKnives are indexes into the price tables, not inventory ids: glove 3 in the
  // first row comes out as 1003.
  struct Case {
    const char* name;
    std::vector<int> freeGloves, freeKnives;
    std::string before, after;
    bool freeCape1 = false;
  };
  // In the third row glove 1 and knife 2 are free, so 1001, 2000, 3000 and 2 are taken out and put
  // back once at their fixed places. The paid cape 2001 stays, and 5000 and 77777 are dropped. In
  // the fourth row cape 1 is free but only cape 0 is put back, so 2001 disappears.
  const Case cases[] = {
      {"fresh install, gloves 0 and 3 and knife 5 free", {0, 3}, {5}, "", "1000,1003,2000,3000,5"},
      {"no free items, duplicates kept", {}, {}, "12,12,1001", "1001,2000,3000,12,12"},
      {"free items come back once, no-kind ids dropped", {1}, {2}, "2,1001,5000,2000,2001,3000,77777", "1001,2001,2000,3000,2"},
      {"free capes and effects past index 0 are not kept", {}, {}, "3001,2001,2000", "3001,2000,3000", true},
      {"order: free gloves, free races, kept non-knives, cape 0, effect 0, free knives, knives", {}, {}, "7,4001,1002,2002",
       "4001,1002,2002,2000,3000,7"},
      {"negative ids belong to no kind", {}, {}, "-3,4", "2000,3000,4"},
  };
  for (const Case& k : cases) {
    // A fresh catalogue for each row, so that the free items of one row do not carry over to the
    // next.
    ItemBilgi c = SmallCatalogue();
    for (int g : k.freeGloves) c.FiyatlarEldiven[size_t(g)] = 0;
    for (int n : k.freeKnives) c.Fiyatlar[size_t(n)] = 0;
    if (k.freeCape1) c.FiyatlarCape[1] = 0;
    UseCatalogue(c);
    Store(k.before);
    EXPECT_TRUE(IH::InventoryDuzenle()) << k.name;
    EXPECT_EQ(Stored(), k.after) << k.name;
  }
}

TEST_F(InventoryTest, IdOutsideItsPriceTableFailsBeforeAnythingIsWritten) {
  // 4 gloves: 1004 has no price; 40 knives: 40 has none.
  const std::pair<const char*, int> cases[] = {{"1004", 0}, {"12,40", 1}, {"2003", 0}, {"3999", 0}, {"4002", 0}};
  // bad is the position of the unpriced id, not the id: in "12,40" it is 1, and knife 12 in front
  // of it does not save the operation.
  for (auto [inv, bad] : cases) {
    Store(inv);
    Prefs::Setcoin(7);
    EXPECT_FALSE(IH::InventoryDuzenle()) << inv;
    EXPECT_FALSE(IH::ItemSat(bad)) << inv;
    EXPECT_FALSE(IH::InventoryTotalValue()) << inv;
    EXPECT_EQ(Stored(), inv) << inv;
    EXPECT_EQ(Prefs::coin(), 7) << inv;
  }
}

// Starting from nothing, the first call also brings in the free cape 0 and effect 0. Gloves go
// before knives, and a second knife 12 is kept, as duplicates are separate items.
TEST_F(InventoryTest, AddingAppendsThenArranges) {
  EXPECT_TRUE(IH::InventoryEkle(12));
  EXPECT_EQ(Stored(), "2000,3000,12");
  EXPECT_TRUE(IH::InventoryEkle(1001));
  EXPECT_TRUE(IH::InventoryEkle(12));
  EXPECT_EQ(Stored(), "1001,2000,3000,12,12");
}

// A sale does not arrange the rest: "2002,3001,4001" becomes "2002,4001" without the free 2000 and
// 3000 being added. A position outside the list still counts as success, but changes nothing.
TEST_F(InventoryTest, SellingPaysHalfThePriceAndRemovesOnePosition) {
  struct Case {
    std::string before;
    int position;
    int paid;
    std::string after;
  };
  ItemBilgi c = SmallCatalogue();
  // An odd price, to fix the rounding: 301 pays 150.
  c.Fiyatlar[12] = 301;
  UseCatalogue(c);
  const Case cases[] = {
      {"1001,2000,3000,12,12", 3, 150, "1001,2000,3000,12"},  // 301 / 2 rounds down
      {"1001,2000,3000,12", 0, 100, "2000,3000,12"},          // glove 1 costs 200
      {"2002,3001,4001", 1, 100, "2002,4001"},  // effect 1: 200, race 1: 200
      {"2002,4001", 1, 100, "2002"},
      {"5000,7", 0, 0, "7"},                                   // no kind: removed, nothing paid
      {"7", 1, 0, "7"},                                        // past the end: nothing
      {"7", -1, 0, "7"},
  };
  for (const Case& k : cases) {
    Store(k.before);
    Prefs::Setcoin(1000);
    EXPECT_TRUE(IH::ItemSat(k.position)) << k.before << " @" << k.position;
    EXPECT_EQ(Prefs::coin(), 1000 + k.paid) << k.before << " @" << k.position;
    EXPECT_EQ(Stored(), k.after) << k.before << " @" << k.position;
    CachedPrefs::ResetPrefCache();  // what the store holds, not only the cache
    EXPECT_EQ(Stored(), k.after);
    EXPECT_EQ(Prefs::coin(), 1000 + k.paid);
  }
}

TEST_F(InventoryTest, SellingFromTheScreenUnequipsTheSoldKind) {
  Store("1001,2002,3001,12,13");
  // Equip takes the kind, the index within the kind and the position in the inventory; knife 13 is
  // at position 4 of the stored text.
  IH::Equip(KutuItemTipi::Knife, 13, 4);
  IH::Equip(KutuItemTipi::Glove, 1, 0);
  IH::Equip(KutuItemTipi::Cape, 2, 1);
  // Selling any knife puts knife 0 in hand, even though 13 stays owned. A sale shifts the later
  // positions, so the remembered position could otherwise point at another item.
  EXPECT_TRUE(IH::SellAndUnequip(3));  // another knife than the equipped one
  EXPECT_EQ(IH::aktifBicak(), 0);
  EXPECT_EQ(IH::aktifBicakSiraIdx(), 0);
  EXPECT_EQ(IH::aktifEldiven(), 1) << "other kinds stay equipped";
  EXPECT_EQ(IH::aktifCape(), 2);
  // The knife sold before stood behind position 1, so this position still holds cape 2.
  EXPECT_TRUE(IH::SellAndUnequip(1));
  EXPECT_EQ(IH::aktifCape(), 0);
  EXPECT_EQ(IH::aktifCapeSiraIdx(), 0);
  EXPECT_EQ(Stored(), "1001,3001,13");
}

TEST_F(InventoryTest, TotalValueAndEquipKeys) {
  Store("1001,2000,3000,12,12,5000");
  // Glove 1 costs 200 and each knife 12 costs 1300, at full price rather than the half paid on a
  // sale. The free cape and effect add nothing, nor does 5000, which has no kind.
  EXPECT_EQ(IH::InventoryTotalValue(), 200 + 0 + 0 + 1300 + 1300);
  EXPECT_EQ(IH::InventoryValueForServers(), 2800);
  Store("");
  EXPECT_EQ(IH::InventoryTotalValue(), 0);
  EXPECT_EQ(IH::aktifBicak(), 48) << "never set";
  IH::Equip(KutuItemTipi::Knife, 33, 5);
  IH::Equip(KutuItemTipi::PlayerEffect, 2, 6);
  IH::Equip(KutuItemTipi::RaceAnim, 1, 7);
  IH::Equip(KutuItemTipi::Glove, 3, 8);
  // Reads the store by its literal keys, past the cache. The spelling differs between kinds,
  // invindex for knife and glove but SiraIdx for effect and race animation, and changing a key
  // would lose the saved choice.
  EXPECT_EQ(store->GetInt("aktifbicak"), 33);
  EXPECT_EQ(store->GetInt("aktifbicakinvindex"), 5);
  EXPECT_EQ(store->GetInt("aktifPlayerEffect"), 2);
  EXPECT_EQ(store->GetInt("aktifPlayerEffectSiraIdx"), 6);
  EXPECT_EQ(store->GetInt("aktifRaceAnim"), 1);
  EXPECT_EQ(store->GetInt("aktifRaceAnimSiraIdx"), 7);
  EXPECT_EQ(store->GetInt("aktifeldiven"), 3);
  EXPECT_EQ(store->GetInt("aktifeldiveninvindex"), 8);
  IH::Equip(KutuItemTipi::Cape, 4, 2);
  // The small catalogue ends at cape 2, so the text comes from the stored index and not from a
  // catalogue lookup.
  EXPECT_EQ(IH::CapeWireText(), "cape-4");
  EXPECT_EQ(IH::PlayerEffectWireText(), "playereffect-2");
}

TEST_F(InventoryTest, FiltersEntriesAndTexts) {
  // 30 and 39 are spinners, while 40 is an ordinary knife again. 5000 has no kind, so it appears
  // only under "all".
  const int ids[] = {5, 30, 39, 40, 1002, 2001, 3001, 4001, 5000};
  struct Case {
    const char* text;
    std::vector<int> shown;
  };
  const Case cases[] = {{"all", {5, 30, 39, 40, 1002, 2001, 3001, 4001, 5000}},
                        {"knife", {5, 40}},
                        {"spinner", {30, 39}},
                        {"glove", {1002}},
                        {"effect", {3001}},
                        {"cape", {2001}},
                        {"raceanim", {4001}}};
  for (const Case& k : cases) {
    auto f = ItemFilterFromText(k.text);
    ASSERT_TRUE(f) << k.text;
    std::vector<int> shown;
    for (int id : ids)
      if (FilterShows(*f, id)) shown.push_back(id);
    EXPECT_EQ(shown, k.shown) << k.text;
  }
  EXPECT_FALSE(ItemFilterFromText("Knife"));
  EXPECT_FALSE(ItemFilterFromText(""));

  // EntryTextFor gets the catalogue as an argument, so these price changes need no UseCatalogue.
  ItemBilgi c = SmallCatalogue();
  c.FiyatlarEldiven[0] = 0;
  c.Fiyatlar[3] = 301;
  auto knife = EntryTextFor(c, 3);
  ASSERT_TRUE(knife);
  EXPECT_EQ(knife->baseName, "Bayonet");
  EXPECT_EQ(knife->name, "finish3");
  // The button shows what a sale pays, half of 301 rounded down, and not the price.
  EXPECT_EQ(knife->salePriceText, "150 SV");
  EXPECT_TRUE(knife->sellShown && knife->inspectShown);
  auto glove = EntryTextFor(c, 1000);
  ASSERT_TRUE(glove);
  EXPECT_EQ(glove->baseName, "Glove");
  EXPECT_FALSE(glove->sellShown) << "a free item has no sell button";
  EXPECT_TRUE(glove->inspectShown);
  // For these kinds there is nothing to inspect, and the entry's index is the id without its
  // thousands: 2001 gives cape 1.
  const std::pair<int, const char*> bases[] = {{2001, "Cape"}, {3001, "Player Effect"}, {4001, "Race Animation"}};
  for (auto [id, base] : bases) {
    auto e = EntryTextFor(c, id);
    ASSERT_TRUE(e) << id;
    EXPECT_EQ(e->baseName, base);
    EXPECT_FALSE(e->inspectShown);
    EXPECT_EQ(e->index, id % 1000);
  }
  // No text for an id without a kind, nor for glove 4 when the table ends at glove 3.
  EXPECT_FALSE(EntryTextFor(c, 5000));
  EXPECT_FALSE(EntryTextFor(c, 1004));

  EXPECT_EQ(ItemsCountText(12), "items: 12");
  EXPECT_EQ(InspectPriceText(12000), "12,000 $SV");
  EXPECT_EQ(InspectPriceText(999), "999 $SV");
  EXPECT_EQ(InspectPriceText(1234567), "1,234,567 $SV");
  EXPECT_EQ(ShareText("M9 Bayonet", "koi"), "Check out my M9 Bayonet koi in skarvane!");
}

// These rules tie the catalogue data to the code: default and fallback items must exist and be
// free, and the tables of one kind must agree index by index.
TEST_F(InventoryTest, TheGamesCatalogueLoadsAndKeepsItsPromises) {
  auto c = ItemBilgi::Load();
  ASSERT_TRUE(c);
  for (auto kind : {KutuItemTipi::Knife, KutuItemTipi::Glove, KutuItemTipi::Cape, KutuItemTipi::PlayerEffect,
                    KutuItemTipi::RaceAnim})
    EXPECT_GE(c->Count(kind), 12) << int(kind);
  EXPECT_GE(c->Count(KutuItemTipi::Knife), 49) << "the default equipped knife 48 exists";
  EXPECT_EQ(c->Fiyatlar[0], 0) << "knife 0 (equipped after a sale) is owned by everyone";
  EXPECT_EQ(c->Fiyatlar[48], 0);
  EXPECT_EQ(c->FiyatlarCape[0], 0);
  EXPECT_EQ(c->FiyatlarPlayerEffect[0], 0);
  int rare = 0;
  // Whether a knife is a spinner is decided by its index alone, so the base name and both weight
  // tables have to match it. Otherwise a spinner case could give an ordinary knife, or a knife
  // case a spinner.
  for (size_t i = 0; i < c->Fiyatlar.size(); ++i) {
    const bool spinner = itemid::IsSpinner(int(i));
    EXPECT_EQ(c->IsimlerBase[i] == "Spinner", spinner) << i;
    EXPECT_EQ(c->KutuSpinnerOlasiliklar[i] > 0, spinner) << i;
    if (spinner) {
      EXPECT_EQ(c->Kuru1Olasilik[i], 0) << i;
    }
    EXPECT_NO_THROW(c->ModelIdGetir(c->IsimlerBase[i]));
    // Weights 1 to 19 count as rare here; a weight of 0 is never drawn and so does not count.
    if (c->Kuru1Olasilik[i] >= 1 && c->Kuru1Olasilik[i] <= 19) ++rare;
  }
  EXPECT_GE(rare, 5) << "the knife and booster cases have a rare tier";
  EXPECT_THROW(c->ModelIdGetir("No Such Model"), ModelIdError);
  // Every picture the catalogue names exists.
  auto pictures = c->Resimler;
  // pictures is a copy of the knife list, so the other lists can be appended without changing the
  // catalogue.
  for (auto* v : {&c->ResimlerGlove, &c->ResimlerCape, &c->ResimlerPlayerEffect, &c->ResimlerRaceAnim,
                  &c->KutuSvResimler, &c->CaseImages})
    pictures.insert(pictures.end(), v->begin(), v->end());
  pictures.push_back(c->KutuRareResim);
  for (auto& p : pictures) EXPECT_TRUE(engine::Resources::Find(p, {".png"})) << p;
}

TEST_F(InventoryTest, MalformedCataloguesAreRefusedWithAReason) {
  auto doc = engine::Resources::LoadJson("catalogue/items");
  ASSERT_TRUE(doc);
  struct Case {
    // Names the row and is also the text the error must contain, so the parser has to say which
    // field failed.
    const char* what;
    std::function<void(nlohmann::ordered_json&)> breakIt;
  };
  // Cutting the knives to the first 20 removes the indexes from 30 on that the spinners need.
  const Case cases[] = {
      {"knives[3].price", [](auto& d) { d["knives"][3]["price"] = "cheap"; }},
      {"knives[2].model", [](auto& d) { d["knives"][2]["model"] = "Unknown"; }},
      {"spinners", [](auto& d) { d["knives"].erase(d["knives"].begin() + 20, d["knives"].end()); }},
      {"gloves[1].material", [](auto& d) { d["gloves"][1]["material"] = "gloves/none"; }},
      {"capes[0].material.color", [](auto& d) { d["capes"][0]["material"]["color"] = "#12"; }},
      {"cases.coins", [](auto& d) { d["cases"]["coins"] = 5; }},
      {"more than 1000", [](auto& d) {
         // A kind has room for 1000 ids; glove 1000 would get the id 2000, which is cape 0.
         for (int i = 0; i < 1001; ++i) d["gloves"].push_back(d["gloves"][0]);
       }},
  };
  for (const Case& k : cases) {
    // Works on a copy, so that each row breaks a sound document in one place only.
    auto d = *doc;
    k.breakIt(d);
    std::string error;
    EXPECT_FALSE(ItemBilgi::Parse(d, &error)) << k.what;
    EXPECT_NE(error.find(k.what), std::string::npos) << k.what << ": " << error;
  }
}
