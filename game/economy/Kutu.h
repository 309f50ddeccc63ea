#pragma once
// Cases: the weighted draws of each case kind, the 50-entry reel whose 48th entry
// is the prize, and the opening that pays and grants the prize in one write of the
// preference store (a process killed while the reel turns keeps what was paid for).
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Random.h"
#include "game/core/GameState.h"
#include "game/economy/ItemBilgi.h"

namespace game {

// What a draw gives: an item (knife or glove index) or an amount of currency.
struct KutuItemBilgi {
  KutuItemTipi tip = KutuItemTipi::Sv;
  std::string isimBase;  // upper line of the reel entry
  std::string isim;      // lower line
  int id = 0;            // catalogue index; 0 for currency
  int sv = 0;            // currency amount; 0 for items
  std::string resim;     // picture name
  bool operator==(const KutuItemBilgi&) const = default;
};

// Cumulative form of a weight table: c[i] = w[0] + ... + w[i-1], total T.
struct OlasilikTablosu {
  std::vector<int64_t> kumulatif;
  int64_t toplam = 0;
  static OlasilikTablosu Of(const std::vector<int>& weights);
  // Index i with probability w[i] / T; -1 when T is 0.
  int Pick(engine::Rng& rng) const;
};

// The name of a case kind from the menu's texts ("knife", "glove", "spinner",
// "booster"); nullopt for anything else.
std::optional<KutuCesidi> KutuCesidiFromText(const std::string& text);
// "KNIFE CASE" ...
std::string KutuHeader(KutuCesidi kind);

// The draw rules of one case kind over one catalogue (tables built once).
class KutuKurallari {
 public:
  KutuKurallari(const ItemBilgi& catalogue, KutuCesidi kind);

  KutuCesidi kind() const { return kind_; }
  const ItemBilgi& catalogue() const { return c_; }
  int KutuFiyat() const;             // price in coins (Booster: 999999, never paid)
  float KutuOlasilik() const;        // chance of the currency branch
  KutuItemTipi RareItemTipi() const;  // kind of an item prize
  const OlasilikTablosu& ItemTable() const;
  const OlasilikTablosu& CoinTable() const { return coins_; }
  // The booster's rare list: knives whose knife weight lies in 1..19.
  const std::vector<int>& RareList() const { return rare_; }

  // One draw (the Part's RastgeleItem).
  KutuItemBilgi RastgeleItem(engine::Rng& rng, bool thisBooster, bool firstCaseAdvantage) const;

 private:
  const ItemBilgi& c_;
  KutuCesidi kind_;
  OlasilikTablosu knives_, gloves_, spinners_, coins_;
  std::vector<int> rare_;
};

// A built reel: 50 entries, the prize at index kPrizeIndex, the panel offset.
struct KutuReel {
  static constexpr int kEntries = 50;
  static constexpr int kPrizeIndex = 47;  // the 48th entry
  std::vector<KutuItemBilgi> entries;
  KutuItemBilgi secilenItem;  // the prize as drawn (its entry shows the item's names)
  int offset = 0;             // horizontal shift of the reel panel, -210 .. 104
};
KutuReel KutuAcHazirla(const KutuKurallari& rules, engine::Rng& rng, bool firstCaseUsed);

// Opening a case: pay (booster case, extra case before coins, or the price), build
// the reel, grant the prize and mark the first knife case, all in one write.
enum class KutuOdeme { BoosterCase, ExtraCase, Coins };
struct KutuAcSonuc {
  KutuReel reel;
  KutuOdeme odeme = KutuOdeme::Coins;
};
// nullopt when the player lacks the means, or the inventory cannot be read or
// written; then nothing at all changed.
std::optional<KutuAcSonuc> KutuAc(const KutuKurallari& rules, engine::Rng& rng);

// The booster case button: "PLAY {0} TO GET BOOSTER CASE" with the play time still
// needed (3600 s minus the timer) while none is held, else "{n}x BOOSTER CASE".
std::string BoosterText(int boostCaseCount, int boostCaseTimer);

// Where the reel stops. Entries sit side by side every kPitch canvas units; the
// marker is at the view's centre. The reel stops with the marker kBase + offset
// units into the prize entry, so the offset (-210 .. 104) moves the stopping point
// inside that entry and never out of it.
struct KutuReelGeometry {
  static constexpr float kPitch = 330, kCard = 320, kBase = 212;
  static constexpr float kStartScroll = 1.6f * kPitch;  // the view starts full of entries
  // Content shift (how far entry 0's left edge lies left of the marker) at the stop.
  static float StopScroll(int offset) { return KutuReel::kPrizeIndex * kPitch + kBase + float(offset); }
  // The entry under the marker at a content shift; -1 in a gap between cards.
  static int EntryUnderMarker(float scroll);
  // Eased shift from kStartScroll to StopScroll over the reel's run (t 0..1).
  static float ScrollAt(int offset, float t);
};

// The weighted draw without the booster rules, for the lucky wheel.
class OlasilikManager {
 public:
  const ItemBilgi* itemBilgi = nullptr;
  void BaslangicDegerleriniAyarla();
  // By GameState's case kind (Knife, Glove, Spinner); -1 when the table is empty.
  int RastgeleItemId(engine::Rng& rng) const;
  KutuItemBilgi ItemBilgiGetir(int itemId) const;

 private:
  OlasilikTablosu knives_, gloves_, spinners_;
};

// Random cosmetics (ghost bodies, bots): a uniformly chosen catalogue index of a
// kind, never the "none" entry 0 of capes and effects when others exist.
int RandomCosmetic(const ItemBilgi& catalogue, KutuItemTipi kind, engine::Rng& rng);

}  // namespace game
