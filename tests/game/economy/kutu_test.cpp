/*
 * Checks the opening of cases, from the weighted draw to the saved prize. KutuKurallari combines
 * the catalogue with a case kind and supplies price, coin chance and draws; KutuAcHazirla builds
 * the 50-entry reel around a prize, and KutuAc also takes the payment and stores the result. The
 * tests use the game's own catalogue for both the rules and the inventory, so ids and prices
 * agree. Fixed seeds make the statistical checks repeatable. One test hands the preference file to
 * a child process and back, which makes its order of steps strict.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <map>

#include "../support/PrefFixture.h"
#include "Catalogue.h"
#include "game/economy/InventoryHelpers.h"
#include "game/economy/Kutu.h"
#include "game/profile/Prefs.h"

using namespace game;

namespace {

// Pearson's statistic over bins (expected counts below 5 are pooled into one bin),
// against the chi-square quantile at significance 0.001 (Wilson-Hilferty).
struct ChiSquare {
  // The draws fit the tables when statistic is below critical. dof is kept for the failure message
  // and for checking that enough bins took part.
  double statistic = 0, critical = 0;
  int dof = 0;
};
// p must list every possible outcome, and n must be the number of draws in observed. At least two
// bins are needed, because the critical value divides by dof.
ChiSquare PearsonTest(const std::map<std::pair<int, int>, int>& observed, const std::map<std::pair<int, int>, double>& p,
               int n) {
  ChiSquare r;
  double pooledO = 0, pooledE = 0;
  int bins = 0;
  // Runs over the expected outcomes rather than the seen ones, so an outcome that never came up
  // still adds its full expected count to the statistic.
  for (auto& [key, prob] : p) {
    const double e = prob * n;
    const double o = observed.contains(key) ? observed.at(key) : 0;
    // The chi-square approximation is poor for small expected counts. With 100,000 draws, a
    // probability of 0.00004 expects 4 and goes into the shared bin.
    if (e < 5) {
      pooledO += o;
      pooledE += e;
      continue;
    }
    r.statistic += (o - e) * (o - e) / e;
    ++bins;
  }
  if (pooledE > 0) {
    r.statistic += (pooledO - pooledE) * (pooledO - pooledE) / pooledE;
    ++bins;
  }
  for (auto& [key, o] : observed)
    if (!p.contains(key) || p.at(key) == 0) r.statistic += 1e9;  // drawn with probability 0
  // One degree of freedom is lost because the counts must add up to n.
  r.dof = bins - 1;
  const double k = r.dof, z = 3.0902;  // upper 0.1 % point of the normal
  // For ten degrees of freedom this gives about 29.8, so a correct table fails only about once in
  // a thousand seeds.
  r.critical = k * std::pow(1 - 2 / (9 * k) + z * std::sqrt(2 / (9 * k)), 3);
  return r;
}

using Key = std::pair<int, int>;  // (kind, index or coin amount)
// Coin prizes are told apart by amount and items by index; the kind in front keeps glove 7 and
// knife 7 separate.
Key KeyOf(const KutuItemBilgi& d) { return {int(d.tip), d.tip == KutuItemTipi::Sv ? d.sv : d.id}; }

}  // namespace

// Runs on the game's own catalogue. game_ is a copy that lives as long as the test, so rules and
// managers can be built on it, while UseCatalogue installs a second copy for InventoryHelpers.
class KutuTest : public PrefTest {
 protected:
  void SetUp() override {
    PrefTest::SetUp();
    auto c = ItemBilgi::Load();
    ASSERT_TRUE(c);
    game_ = *c;
    UseCatalogue(game_);
  }
  void TearDown() override {
    InventoryHelpers::SetItemBilgi(nullptr);
    PrefTest::TearDown();
  }
  ItemBilgi game_;
};

TEST_F(KutuTest, WeightedPickFollowsTheWeightsAndNeverPicksWeightZero) {
  auto t = OlasilikTablosu::Of({5, 0, 3});
  // kumulatif holds the sum of the weights before each entry: 0, then 5, then 5 again because
  // entry 1 adds nothing. Entry 1 thus covers an empty range of the total 8 and cannot be hit.
  EXPECT_EQ(t.kumulatif, (std::vector<int64_t>{0, 5, 5}));
  EXPECT_EQ(t.toplam, 8);
  engine::Rng rng(7);
  int counts[3] = {};
  // At this many draws the standard deviation of a share is about 0.0017, so the tolerance of 0.01
  // is nearly six of them.
  const int n = 80000;
  for (int i = 0; i < n; ++i) ++counts[t.Pick(rng)];
  EXPECT_EQ(counts[1], 0);
  EXPECT_NEAR(counts[0] / double(n), 5.0 / 8, 0.01);
  EXPECT_NEAR(counts[2] / double(n), 3.0 / 8, 0.01);
  // With no weight to draw from, Pick answers -1 instead of an index.
  EXPECT_EQ(OlasilikTablosu::Of({0, 0}).Pick(rng), -1);
  EXPECT_EQ(OlasilikTablosu::Of({}).Pick(rng), -1);
}

// 100,000 seeded draws per case kind against the probabilities the tables give.
TEST_F(KutuTest, DrawsMatchTheTablesPerCaseKind) {
  const ItemBilgi& c = game_;
  // Splits the coin chance by the coin weights; weights 3 and 1 would get three quarters and one
  // quarter of it. Adding with += merges entries that pay the same amount, as KeyOf cannot tell
  // them apart.
  auto coinProbs = [&](double coinChance, std::map<Key, double>& p) {
    double total = 0;
    for (int w : c.KutuSvOlasilik) total += w;
    for (size_t i = 0; i < c.KutuSvler.size(); ++i)
      p[{int(KutuItemTipi::Sv), c.KutuSvler[i]}] += coinChance * c.KutuSvOlasilik[i] / total;
  };
  // Entries of weight 0 stay in the map with probability 0, and PearsonTest fails the run if one
  // of them is drawn.
  auto itemProbs = [&](const std::vector<int>& w, KutuItemTipi tip, double share, std::map<Key, double>& p) {
    double total = 0;
    for (int v : w) total += v;
    for (size_t i = 0; i < w.size(); ++i) p[{int(tip), int(i)}] += share * w[i] / total;
  };
  struct Case {
    const char* name;
    KutuCesidi kind;
    // For the booster case, tells the draw of the prize from that of a passing reel entry, which
    // follow different odds. The prize uses the knife weights alone.
    bool thisBooster;
  };
  const Case cases[] = {{"knife", KutuCesidi::Knife, false},
                        {"glove", KutuCesidi::Glove, false},
                        {"spinner", KutuCesidi::Spinner, false},
                        {"booster reel entry", KutuCesidi::Booster, false},
                        {"booster prize", KutuCesidi::Booster, true}};
  for (const Case& k : cases) {
    KutuKurallari rules(c, k.kind);
    std::map<Key, double> p;
    const double coin = rules.KutuOlasilik();
    coinProbs(coin, p);
    const std::vector<int>& table = k.kind == KutuCesidi::Glove     ? c.KutuEldivenOlasiliklar
                                    : k.kind == KutuCesidi::Spinner ? c.KutuSpinnerOlasiliklar
                                                                    : c.Kuru1Olasilik;
    if (k.kind == KutuCesidi::Booster && !k.thisBooster) {
      // One in three reel entries is swapped for a uniformly chosen rare knife.
      itemProbs(table, rules.RareItemTipi(), (1 - coin) * 2 / 3, p);
      // A rare knife thus has two sources, its weighted part of the two thirds and an equal part
      // of the last third. Together with the coin chance the shares add up to 1.
      for (int r : rules.RareList()) p[{int(KutuItemTipi::Knife), r}] += (1 - coin) / 3 / double(rules.RareList().size());
    } else {
      itemProbs(table, rules.RareItemTipi(), 1 - coin, p);
    }
    // The seed depends on the kind only, so both booster rows start from the same one.
    engine::Rng rng(1400 + uint32_t(k.kind));
    std::map<Key, int> seen;
    const int n = 100000;
    for (int i = 0; i < n; ++i) ++seen[KeyOf(rules.RastgeleItem(rng, k.thisBooster, false))];
    ChiSquare x = PearsonTest(seen, p, n);
    EXPECT_LT(x.statistic, x.critical) << k.name << ": chi-square " << x.statistic << " with " << x.dof
                                       << " degrees of freedom";
    // Guards against a hollow pass in which nearly all outcomes were pooled into one bin.
    EXPECT_GT(x.dof, 5) << k.name;
  }
  // Spinner cases give spinners only.
  KutuKurallari spin(c, KutuCesidi::Spinner);
  engine::Rng rng(3);
  for (int i = 0; i < 2000; ++i) {
    auto d = spin.RastgeleItem(rng, false, false);
    if (d.tip != KutuItemTipi::Sv) {
      EXPECT_TRUE(itemid::IsSpinner(d.id)) << d.id;
    }
  }
}

// The reel must not give the prize away: in a knife case, passing items show only a common label
// and picture, and just the prize entry carries its real name.
TEST_F(KutuTest, ReelEntriesShowTheDrawsAndEntry48IsThePrize) {
  KutuKurallari knife(game_, KutuCesidi::Knife);
  KutuKurallari booster(game_, KutuCesidi::Booster);
  // Both start outside the possible range on the wrong side, so the first reel replaces them.
  int minOffset = 1000, maxOffset = -1000;
  for (uint32_t seed = 0; seed < 400; ++seed) {
    engine::Rng rng(seed);
    KutuReel r = KutuAcHazirla(knife, rng, true);
    ASSERT_EQ(r.entries.size(), 50u);
    EXPECT_EQ(r.entries[KutuReel::kPrizeIndex], r.secilenItem);
    minOffset = std::min(minOffset, r.offset);
    maxOffset = std::max(maxOffset, r.offset);
    for (int i = 0; i < 50; ++i) {
      const auto& e = r.entries[size_t(i)];
      // The prize has its real name and picture, so the rules for hidden entries do not hold for
      // it.
      if (i == KutuReel::kPrizeIndex) continue;
      if (e.tip == KutuItemTipi::Sv) {
        EXPECT_EQ(e.isimBase, "SV COIN");
        EXPECT_EQ(e.isim, std::to_string(e.sv));
      } else {
        EXPECT_EQ(e.isimBase, "RARE ITEM");
        EXPECT_EQ(e.resim, game_.KutuRareResim);
      }
    }
    if (r.secilenItem.tip == KutuItemTipi::Knife) {
      EXPECT_EQ(r.secilenItem.isim, game_.Isimler[size_t(r.secilenItem.id)]);
      EXPECT_EQ(r.secilenItem.isimBase, game_.IsimlerBase[size_t(r.secilenItem.id)]);
    }
    KutuReel b = KutuAcHazirla(booster, rng, true);
    const auto& e = b.entries[20];  // booster entries reveal the knife
    if (e.tip == KutuItemTipi::Knife) {
      std::string upper = game_.Isimler[size_t(e.id)];
      // toupper is undefined for negative values, which a plain char can have, hence the cast.
      for (char& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
      EXPECT_EQ(e.isimBase, upper);
      EXPECT_EQ(e.resim, game_.Resimler[size_t(e.id)]);
    }
  }
  EXPECT_GE(minOffset, -210);
  EXPECT_LE(maxOffset, 104);
  // The 400 seeds must also come close to both ends, so a range that had shrunk would be noticed.
  EXPECT_LT(minOffset, -180);
  EXPECT_GT(maxOffset, 80);
  // Whatever the offset, the reel comes to rest with the marker on entry 48.
  for (int offset = -210; offset <= 104; ++offset) {
    EXPECT_EQ(KutuReelGeometry::EntryUnderMarker(KutuReelGeometry::StopScroll(offset)), KutuReel::kPrizeIndex) << offset;
    EXPECT_FLOAT_EQ(KutuReelGeometry::ScrollAt(offset, 1), KutuReelGeometry::StopScroll(offset));
  }
  // Halfway through the time the reel has still some way to go.
  EXPECT_LT(KutuReelGeometry::ScrollAt(0, 0.5f), KutuReelGeometry::StopScroll(0));
}

// An extra case is spent before coins. A booster case opens only with a held booster: neither
// 999,999,999 coins nor five extra cases will do. A refused opening changes nothing, and odeme is
// not compared for it.
TEST_F(KutuTest, PaymentRules) {
  struct Case {
    const char* name;
    KutuCesidi kind;
    int coin, extra, boost;
    bool opens;
    KutuOdeme odeme;
    int coinAfter, extraAfter, boostAfter;  // before the prize is counted
  };
  const int knife = game_.KutuFiyatBicak, glove = game_.KutuFiyatEldiven;
  const Case cases[] = {
      {"coins pay", KutuCesidi::Knife, knife + 5, 0, 0, true, KutuOdeme::Coins, 5, 0, 0},
      {"exact price", KutuCesidi::Glove, glove, 0, 0, true, KutuOdeme::Coins, 0, 0, 0},
      {"extra case before coins", KutuCesidi::Knife, 10000, 3, 0, true, KutuOdeme::ExtraCase, 10000, 2, 0},
      {"extra case without coins", KutuCesidi::Spinner, 0, 1, 0, true, KutuOdeme::ExtraCase, 0, 0, 0},
      {"too few coins", KutuCesidi::Knife, knife - 1, 0, 0, false, {}, knife - 1, 0, 0},
      {"booster case", KutuCesidi::Booster, 50, 2, 2, true, KutuOdeme::BoosterCase, 50, 2, 1},
      {"no booster case", KutuCesidi::Booster, 999999999, 5, 0, false, {}, 999999999, 5, 0},
  };
  for (const Case& k : cases) {
    CachedPrefs::SetString(PString::inventory, "1001,2000,3000,7");
    // Turns off the rule that the first knife case gives an item, so every row draws by the
    // ordinary odds.
    CachedPrefs::SetBool(PBool::FirstCaseUsed, true);
    Prefs::Setcoin(k.coin);
    Prefs::SetExtraCase(k.extra);
    Prefs::SetBoostCaseCount(k.boost);
    engine::Rng rng(11);
    KutuKurallari rules(game_, k.kind);
    auto r = KutuAc(rules, rng);
    CachedPrefs::ResetPrefCache();  // read back what the store holds
    EXPECT_EQ(r.has_value(), k.opens) << k.name;
    // A coin prize lands in the same balance as the payment, so it is added to the expected value.
    const int won = r && r->reel.secilenItem.tip == KutuItemTipi::Sv ? r->reel.secilenItem.sv : 0;
    EXPECT_EQ(Prefs::coin(), k.coinAfter + won) << k.name;
    EXPECT_EQ(Prefs::ExtraCase(), k.extraAfter) << k.name;
    EXPECT_EQ(Prefs::BoostCaseCount(), k.boostAfter) << k.name;
    if (!r) {
      EXPECT_EQ(CachedPrefs::GetString(PString::inventory, ""), "1001,2000,3000,7") << k.name << ": nothing changes";
      continue;
    }
    EXPECT_EQ(r->odeme, k.odeme) << k.name;
    const KutuItemBilgi& prize = r->reel.secilenItem;
    auto ids = *InventoryHelpers::inventory_idler();
    if (prize.tip == KutuItemTipi::Sv) {
      // 0 and 48 are free knives of the game's catalogue, which arranging adds even when the prize
      // is coins.
      EXPECT_EQ(ids, (std::vector<int>{1001, 2000, 3000, 0, 7, 48})) << k.name << ": only arranged";
    } else {
      // The prize holds an index within its kind, while the inventory holds ids; gloves start at
      // 1000, and knives and spinners share the range from 0.
      const int id = prize.tip == KutuItemTipi::Glove ? 1000 + prize.id : prize.id;
      // The starting text already holds 7 and 1001, so winning one of these has to leave two
      // copies.
      EXPECT_EQ(std::count(ids.begin(), ids.end(), id), 1 + (id == 7 || id == 1001)) << k.name;
    }
  }
}

TEST_F(KutuTest, FirstKnifeCaseAlwaysGivesAnItem) {
  ItemBilgi c = game_;
  // With the coin chance at 1, an item can come only from the first-case rule.
  c.KutuBicakOlasilik = c.KutuEldivenOlasilik = c.KutuSpinnerOlasilik = 1;  // every draw would be currency
  UseCatalogue(c);
  Prefs::Setcoin(100000);
  engine::Rng rng(5);
  // These kinds go first to show that they neither benefit from the rule nor use it up for the
  // knife case.
  for (KutuCesidi kind : {KutuCesidi::Glove, KutuCesidi::Spinner}) {
    auto r = KutuAc(KutuKurallari(c, kind), rng);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->reel.secilenItem.tip, KutuItemTipi::Sv) << "no first-case rule for this kind";
    EXPECT_FALSE(CachedPrefs::GetBool(PBool::FirstCaseUsed, false));
  }
  KutuKurallari knife(c, KutuCesidi::Knife);
  auto first = KutuAc(knife, rng);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->reel.secilenItem.tip, KutuItemTipi::Knife);
  // Read from the store directly, where the flag is the text "True".
  EXPECT_TRUE(store->GetString("FirstCaseUsed") == "True");
  auto second = KutuAc(knife, rng);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->reel.secilenItem.tip, KutuItemTipi::Sv);
  auto ids = *InventoryHelpers::inventory_idler();
  // One copy is the prize; a second is expected when the knife is free and therefore owned anyway.
  EXPECT_EQ(std::count(ids.begin(), ids.end(), first->reel.secilenItem.id), 1 + (c.Fiyatlar[size_t(first->reel.secilenItem.id)] == 0));
}

// The inventory has to be found readable before anything is paid; otherwise the coins would be
// gone with nowhere to put the prize. The first-case flag must survive too.
TEST_F(KutuTest, AnUnreadableInventoryTakesNoPayment) {
  CachedPrefs::SetString(PString::inventory, "1,,2");
  Prefs::Setcoin(100000);
  engine::Rng rng(1);
  EXPECT_FALSE(KutuAc(KutuKurallari(game_, KutuCesidi::Knife), rng));
  EXPECT_EQ(Prefs::coin(), 100000);
  EXPECT_EQ(CachedPrefs::GetString(PString::inventory, ""), "1,,2");
  EXPECT_FALSE(CachedPrefs::GetBool(PBool::FirstCaseUsed, false));
}

// The prize is in the store when the payment is: a process killed while the reel
// turns keeps both.
TEST_F(KutuTest, KilledDuringTheReelKeepsThePaidPrize) {
  // Exactly one case price, so a balance of 0 at the end proves the payment. The first-case rule
  // excludes a coin prize that would blur it.
  Prefs::Setcoin(game_.KutuFiyatBicak);
  CachedPrefs::SetString(PString::inventory, "");
  int pipefd[2];
  ASSERT_EQ(pipe(pipefd), 0);
  // Taken now, because the store that knows the path is closed before the fork.
  const auto file = store->File();
  // This game ends here (one process owns the store file at a time); the child is
  // the next start of the game.
  CachedPrefs::SetStore(nullptr);
  // CachedPrefs works through a plain pointer, so it is detached before the store is destroyed.
  // Closing before the fork keeps the child from inheriting the open store.
  store.reset();
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The child has its own connection to the same file, as a fresh game would.
    engine::PrefStore own(file);
    CachedPrefs::SetStore(&own);
    // The fork copied the parent's cached values; dropping them makes the child read the file.
    CachedPrefs::ResetPrefCache();
    engine::Rng rng(99);
    auto r = KutuAc(KutuKurallari(game_, KutuCesidi::Knife), rng);
    // The child's memory dies with it, so the pipe carries whether the case opened, the kind of
    // the prize and its id.
    int prize[3] = {r ? 1 : 0, r ? int(r->reel.secilenItem.tip) : 0, r ? r->reel.secilenItem.id : 0};
    (void)!write(pipefd[1], prize, sizeof prize);
    // SIGKILL cannot be caught, so no destructor or later save runs. Only what KutuAc had stored
    // before it returned can be found afterwards.
    raise(SIGKILL);  // the reel is still turning
    _exit(0);
  }
  // With the parent's write end closed, read sees the end of the pipe if the child dies early,
  // instead of waiting forever.
  close(pipefd[1]);
  int prize[3] = {};
  ASSERT_EQ(read(pipefd[0], prize, sizeof prize), ssize_t(sizeof prize));
  close(pipefd[0]);
  int status = 0;
  // The child must be gone before the parent opens the same file again.
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  ASSERT_EQ(prize[0], 1);
  // A new start of the game reads the store afresh.
  store.reset();
  // Put back into the fixture's own member, so that TearDown finds an open store as after any
  // other test.
  store = std::make_unique<engine::PrefStore>(file);
  CachedPrefs::SetStore(store.get());
  CachedPrefs::ResetPrefCache();
  EXPECT_EQ(Prefs::coin(), 0) << "paid";
  EXPECT_EQ(prize[1], int(KutuItemTipi::Knife)) << "the first knife case gives a knife";
  auto ids = *InventoryHelpers::inventory_idler();
  // A search rather than an exact list, because arranging also adds the free items.
  EXPECT_NE(std::find(ids.begin(), ids.end(), prize[2]), ids.end()) << "and the knife is owned";
  EXPECT_TRUE(CachedPrefs::GetBool(PBool::FirstCaseUsed, false));
}

TEST_F(KutuTest, TextsOfTheCaseScreen) {
  // A booster takes an hour of play: 3600 - 2400 leaves 1200 seconds, shown as 20:00. The hours
  // appear only when needed, and a held booster replaces the countdown with the count.
  EXPECT_EQ(BoosterText(0, 2400), "PLAY 20:00 TO GET BOOSTER CASE");
  EXPECT_EQ(BoosterText(0, 0), "PLAY 01:00:00 TO GET BOOSTER CASE");
  EXPECT_EQ(BoosterText(2, 100), "2x BOOSTER CASE");
  EXPECT_EQ(KutuHeader(KutuCesidi::Spinner), "SPINNER CASE");
  EXPECT_EQ(KutuCesidiFromText("glove"), KutuCesidi::Glove);
  EXPECT_EQ(KutuCesidiFromText("booster"), KutuCesidi::Booster);
  EXPECT_FALSE(KutuCesidiFromText("wheel"));
  // Not a price anyone can pay, as PaymentRules shows with a far larger balance.
  EXPECT_EQ(KutuKurallari(game_, KutuCesidi::Booster).KutuFiyat(), 999999);
}

TEST_F(KutuTest, WheelDrawsAndRandomCosmetics) {
  OlasilikManager m;
  // The manager keeps a pointer, so the catalogue must outlive it, and it has to be set before the
  // starting values are computed.
  m.itemBilgi = &game_;
  m.BaslangicDegerleriniAyarla();
  engine::Rng rng(2);
  // The manager reads the case kind from this global at each call, so changing it later switches
  // tables without a new setup.
  GameState::KutuCesidi_ = KutuCesidi::Spinner;
  for (int i = 0; i < 200; ++i) EXPECT_TRUE(itemid::IsSpinner(m.RastgeleItemId(rng)));
  // A spinner is of the knife kind; only its base name sets it apart.
  auto info = m.ItemBilgiGetir(33);
  EXPECT_EQ(info.tip, KutuItemTipi::Knife);
  EXPECT_EQ(info.isimBase, "Spinner");
  GameState::KutuCesidi_ = KutuCesidi::Glove;
  // The same call now reads its argument as a glove index.
  EXPECT_EQ(m.ItemBilgiGetir(2).isimBase, "Glove");
  GameState::KutuCesidi_ = KutuCesidi::Booster;
  // The wheel has no table for the booster kind, so there is nothing to draw.
  EXPECT_EQ(m.RastgeleItemId(rng), -1);
  // Cape 0 and effect 0 stand for "none" and must not be chosen, whereas knife 0 is a real knife
  // and may be.
  for (int i = 0; i < 200; ++i) {
    const int cape = RandomCosmetic(game_, KutuItemTipi::Cape, rng);
    EXPECT_TRUE(cape >= 1 && cape < game_.Count(KutuItemTipi::Cape));
    const int fx = RandomCosmetic(game_, KutuItemTipi::PlayerEffect, rng);
    EXPECT_TRUE(fx >= 1 && fx < game_.Count(KutuItemTipi::PlayerEffect));
    const int knife = RandomCosmetic(game_, KutuItemTipi::Knife, rng);
    EXPECT_TRUE(knife >= 0 && knife < game_.Count(KutuItemTipi::Knife));
  }
}
