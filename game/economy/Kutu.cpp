/*
 * Draws case prizes from weight tables, builds the reel that shows them and books an opening in
 * the preference store. KutuKurallari turns one catalogue into cumulative tables, KutuAcHazirla
 * calls its RastgeleItem for the reel entries, and KutuAc takes the prize from that reel and
 * commits balances and inventory together. The prize is therefore settled before the reel moves,
 * and KutuReelGeometry just works out where the cards stand. OlasilikManager draws from its own
 * tables, with the case kind read from GameState.
 */
#include "game/economy/Kutu.h"
#include "game/ui/Lang.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "engine/core/Log.h"
#include "game/economy/InventoryHelpers.h"
#include "game/profile/CachedPrefs.h"
#include "game/profile/Prefs.h"
#include "game/core/TimeTexts.h"
#include <cmath>

namespace game {

namespace {
std::string Upper(std::string s) {
  for (char& ch : s) ch = char(std::toupper(static_cast<unsigned char>(ch)));
  return s;
}
// An index outside the list gives a shared empty string, static so that the returned reference
// stays valid.
const std::string& At(const std::vector<std::string>& v, int i) {
  static const std::string kEmpty;
  return i >= 0 && size_t(i) < v.size() ? v[size_t(i)] : kEmpty;
}
}  // namespace

// Stores where the share of each index begins. Weights {5, 0, 3} give starts {0, 5, 5} and a total
// of 8; a negative weight counts as 0.
OlasilikTablosu OlasilikTablosu::Of(const std::vector<int>& w) {
  OlasilikTablosu t;
  t.kumulatif.resize(w.size());
  for (size_t i = 0; i < w.size(); ++i) {
    t.kumulatif[i] = t.toplam;
    t.toplam += std::max(0, w[i]);
  }
  return t;
}

int OlasilikTablosu::Pick(engine::Rng& rng) const {
  if (toplam <= 0) return -1;
  // d in 0 .. T-1; the last index whose cumulative start is at or below d.
  // (the catalogue keeps T within 32 bits; a larger table takes a 64-bit draw)
  const int64_t d = toplam <= INT32_MAX
                        ? rng.Range(0, int(toplam))
                        : int64_t(((uint64_t(rng.NextU32()) << 32) | rng.NextU32()) % uint64_t(toplam));
  // Searching from the end passes over zero weights, which share their start with the next index:
  // with starts {0, 5, 5}, d = 5 finds index 2 and not 1. A trailing zero weight starts at T,
  // above the largest d.
  for (size_t i = kumulatif.size(); i-- > 0;)
    if (kumulatif[i] <= d) return int(i);
  return 0;
}

std::optional<KutuCesidi> KutuCesidiFromText(const std::string& t) {
  if (t == "knife") return KutuCesidi::Knife;
  if (t == "glove") return KutuCesidi::Glove;
  if (t == "spinner") return KutuCesidi::Spinner;
  if (t == "booster") return KutuCesidi::Booster;
  return std::nullopt;
}

std::string KutuHeader(KutuCesidi kind) {
  switch (kind) {
    case KutuCesidi::Knife: return "KNIFE CASE";
    case KutuCesidi::Glove: return "GLOVE CASE";
    case KutuCesidi::Spinner: return "SPINNER CASE";
    case KutuCesidi::Booster: return "BOOSTER CASE";
  }
  return "CASE";
}

// The catalogue is held by reference and has to outlive this object. Its weights are summed into
// tables here, so later changes to them do not reach the draws.
KutuKurallari::KutuKurallari(const ItemBilgi& c, KutuCesidi kind)
    : c_(c),
      kind_(kind),
      knives_(OlasilikTablosu::Of(c.Kuru1Olasilik)),
      gloves_(OlasilikTablosu::Of(c.KutuEldivenOlasiliklar)),
      spinners_(OlasilikTablosu::Of(c.KutuSpinnerOlasiliklar)),
      coins_(OlasilikTablosu::Of(c.KutuSvOlasilik)) {
  // Weight 0 stays out, since the table can never give such a knife either.
  for (size_t i = 0; i < c.Kuru1Olasilik.size(); ++i)
    if (c.Kuru1Olasilik[i] >= 1 && c.Kuru1Olasilik[i] <= 19) rare_.push_back(int(i));
}

int KutuKurallari::KutuFiyat() const {
  switch (kind_) {
    case KutuCesidi::Knife: return c_.KutuFiyatBicak;
    case KutuCesidi::Glove: return c_.KutuFiyatEldiven;
    case KutuCesidi::Spinner: return c_.KutuFiyatSpinner;
    case KutuCesidi::Booster: return 999999;
  }
  return 999999;
}

// RastgeleItem takes the item branch when its draw lies above this value, so 0 for the booster
// means an item for any draw above 0.
float KutuKurallari::KutuOlasilik() const {
  switch (kind_) {
    case KutuCesidi::Knife: return c_.KutuBicakOlasilik;
    case KutuCesidi::Glove: return c_.KutuEldivenOlasilik;
    case KutuCesidi::Spinner: return c_.KutuSpinnerOlasilik;
    case KutuCesidi::Booster: return 0;
  }
  return 0;
}

// Spinner and booster prizes are of kind Knife too, so their ids are looked up in the knife name
// lists and stored without the glove offset.
KutuItemTipi KutuKurallari::RareItemTipi() const {
  return kind_ == KutuCesidi::Glove ? KutuItemTipi::Glove : KutuItemTipi::Knife;
}

const OlasilikTablosu& KutuKurallari::ItemTable() const {
  switch (kind_) {
    case KutuCesidi::Glove: return gloves_;
    case KutuCesidi::Spinner: return spinners_;
    default: return knives_;
  }
}

KutuItemBilgi KutuKurallari::RastgeleItem(engine::Rng& rng, bool thisBooster, bool firstCaseAdvantage) const {
  const float r = rng.value();
  KutuItemBilgi out;
  // The first-case advantage forces the item branch whatever r is; currency can then come only
  // from an empty item table.
  if (r > KutuOlasilik() || firstCaseAdvantage) {
    int b = ItemTable().Pick(rng);
    if (b >= 0) {
      if (kind_ == KutuCesidi::Booster && !rare_.empty()) {
        // About one display entry in three of a booster reel is swapped for a rare knife. The
        // prize, drawn with thisBooster, keeps its weighted result.
        const int pos = rng.Range(0, int(rare_.size()));
        if (!thisBooster && rng.Range(0, 3) == 2) b = rare_[size_t(pos)];
      }
      out.tip = RareItemTipi();
      out.id = b;
      if (kind_ == KutuCesidi::Booster) {
        out.isimBase = Upper(At(c_.Isimler, b));
        out.resim = At(c_.Resimler, b);
      } else {
        out.isimBase = "RARE ITEM";
        out.resim = c_.KutuRareResim;
      }
      return out;
    }
    // An empty item table leaves only currency to give.
  }
  const int i = coins_.Pick(rng);
  out.tip = KutuItemTipi::Sv;
  // The index from the coin weights is used on KutuSvler and KutuSvResimler directly, so both must
  // be at least as long as KutuSvOlasilik.
  out.sv = i >= 0 ? c_.KutuSvler[size_t(i)] : 0;
  out.isim = std::to_string(out.sv);
  out.isimBase = "SV COIN";
  out.resim = i >= 0 ? c_.KutuSvResimler[size_t(i)] : std::string();
  return out;
}

KutuReel KutuAcHazirla(const KutuKurallari& rules, engine::Rng& rng, bool firstCaseUsed) {
  KutuReel reel;
  reel.offset = rng.Range(-210, 105);
  reel.entries.reserve(KutuReel::kEntries);
  const ItemBilgi* c = &rules.catalogue();
  // Counting from 47 down to -2 makes 50 entries. n = 0 is the 48th and lands at kPrizeIndex, with
  // two more cards after it.
  for (int n = 47; n >= -2; --n) {
    KutuItemBilgi item = rules.RastgeleItem(rng, false, false);
    if (n == 0) {
      // A booster case and the first knife case draw again under the prize rules and drop the
      // display draw; otherwise the display draw is the prize.
      if (rules.kind() == KutuCesidi::Booster) item = rules.RastgeleItem(rng, true, false);
      else if (rules.kind() == KutuCesidi::Knife && !firstCaseUsed) item = rules.RastgeleItem(rng, true, true);
      if (c && item.tip == KutuItemTipi::Knife) {
        item.isim = At(c->Isimler, item.id);
        item.isimBase = At(c->IsimlerBase, item.id);
      } else if (c && item.tip == KutuItemTipi::Glove) {
        item.isim = At(c->IsimlerEldiven, item.id);
        item.isimBase = "Glove";
      }
      // Copied before the move below empties item.
      reel.secilenItem = item;
    }
    reel.entries.push_back(std::move(item));
  }
  return reel;
}

// Works on local copies of the balances, so an early return leaves the store as it was.
std::optional<KutuAcSonuc> KutuAc(const KutuKurallari& rules, engine::Rng& rng) {
  KutuAcSonuc out;
  int coin = Prefs::coin();
  int extra = Prefs::ExtraCase();
  int boost = Prefs::BoostCaseCount();
  if (rules.kind() == KutuCesidi::Booster) {
    if (boost <= 0) return std::nullopt;
    --boost;
    out.odeme = KutuOdeme::BoosterCase;
  } else {
    if (coin < rules.KutuFiyat() && extra <= 0) return std::nullopt;
    // An extra case goes first even if the coins would do: with 100 coins, a price of 500 and one
    // extra case, the opening succeeds and the coins stay at 100.
    if (extra > 0) {
      --extra;
      out.odeme = KutuOdeme::ExtraCase;
    } else {
      coin -= rules.KutuFiyat();
      out.odeme = KutuOdeme::Coins;
    }
  }
  // The inventory must be readable before anything is paid: the prize goes in it.
  auto ids = InventoryHelpers::inventory_idler();
  const ItemBilgi* c = &rules.catalogue();
  if (!ids) {
    engine::Log::Error("KutuAc: the inventory cannot take a prize now; nothing paid");
    return std::nullopt;
  }
  out.reel = KutuAcHazirla(rules, rng, CachedPrefs::GetBool(PBool::FirstCaseUsed, false));
  const KutuItemBilgi& prize = out.reel.secilenItem;
  if (prize.tip == KutuItemTipi::Sv) {
    // Summed in 64 bits and capped: 2147483000 + 1000 gives 2147483647 instead of overflowing.
    coin = int(std::min<int64_t>(int64_t(coin) + prize.sv, INT32_MAX));
  } else {
    // Knives and gloves share one id list, and kGlove shifts the glove ids apart.
    ids->push_back(prize.tip == KutuItemTipi::Glove ? itemid::kGlove + prize.id : prize.id);
    if (auto arranged = InventoryHelpers::Arranged(*c, *ids)) *ids = std::move(*arranged);
  }
  CachedPrefs::Batch b;
  b.Int(PInt::coin, coin).Int(PInt::ExtraCase, extra).Int(PInt::BoostCaseCount, boost);
  b.String(PString::inventory, InventoryHelpers::FormatInventory(*ids));
  // Any knife opening uses up the advantage, however it was paid. Being in the same batch, the
  // mark is not set without the prize.
  if (rules.kind() == KutuCesidi::Knife) b.Bool(PBool::FirstCaseUsed, true);
  if (!b.Commit()) {
    engine::Log::Error("KutuAc: the store refused the opening; nothing paid");
    return std::nullopt;
  }
  return out;
}

// Has to run after itemBilgi is set and before the first draw; until then the tables are empty and
// draws give -1.
void OlasilikManager::BaslangicDegerleriniAyarla() {
  if (!itemBilgi) return;
  knives_ = OlasilikTablosu::Of(itemBilgi->Kuru1Olasilik);
  gloves_ = OlasilikTablosu::Of(itemBilgi->KutuEldivenOlasiliklar);
  spinners_ = OlasilikTablosu::Of(itemBilgi->KutuSpinnerOlasiliklar);
}

int OlasilikManager::RastgeleItemId(engine::Rng& rng) const {
  switch (GameState::KutuCesidi_) {
    case KutuCesidi::Knife: return knives_.Pick(rng);
    case KutuCesidi::Glove: return gloves_.Pick(rng);
    case KutuCesidi::Spinner: return spinners_.Pick(rng);
    case KutuCesidi::Booster: break;
  }
  return -1;
}

// The id does not tell which list it belongs to, so GameState's case kind must still be the one it
// was drawn under. An id outside the lists gives empty texts.
KutuItemBilgi OlasilikManager::ItemBilgiGetir(int id) const {
  KutuItemBilgi out;
  if (!itemBilgi) return out;
  if (GameState::KutuCesidi_ == KutuCesidi::Glove) {
    out.tip = KutuItemTipi::Glove;
    out.isim = At(itemBilgi->IsimlerEldiven, id);
    out.isimBase = "Glove";
    out.resim = At(itemBilgi->ResimlerGlove, id);
  } else {
    out.tip = KutuItemTipi::Knife;
    out.isim = At(itemBilgi->Isimler, id);
    out.isimBase = At(itemBilgi->IsimlerBase, id);
    out.resim = At(itemBilgi->Resimler, id);
  }
  out.id = id;
  return out;
}

int RandomCosmetic(const ItemBilgi& c, KutuItemTipi kind, engine::Rng& rng) {
  const int n = c.Count(kind);
  if (n <= 0) return 0;
  // With 5 capes the result is 1 to 4; with a single one it is 0.
  const bool skipNone = (kind == KutuItemTipi::Cape || kind == KutuItemTipi::PlayerEffect) && n > 1;
  if (kind == KutuItemTipi::Knife) {
    // Knives and spinners alike, as a player might hold either.
    return rng.Range(0, n);
  }
  return skipNone ? rng.Range(1, n) : rng.Range(0, n);
}

std::string BoosterText(int count, int timer) {
  if (count <= 0) return lang::F("PLAY {0} TO GET BOOSTER CASE", {RenderTime(3600 - timer)});
  return lang::F("{0}x BOOSTER CASE", {std::to_string(count)});
}

// Cards fill 320 of every 330 units. At 1000, k = 3 and into = 10, so entry 3; at 985, k = 2 and
// into = 325, a gap. Nothing limits k to the reel's length.
int KutuReelGeometry::EntryUnderMarker(float scroll) {
  if (scroll < 0) return -1;
  const int k = int(std::floor(scroll / kPitch));
  const float into = scroll - float(k) * kPitch;
  return into < kCard ? k : -1;
}

// With offset 0 the shift runs from 528 to 15722. At t = 0.5 eased is 0.9375 and the shift about
// 14772, already on entry 44.
float KutuReelGeometry::ScrollAt(int offset, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  const float eased = 1 - std::pow(1 - t, 4.0f);  // fast start, long slow-down
  return kStartScroll + (StopScroll(offset) - kStartScroll) * eased;
}

}  // namespace game
