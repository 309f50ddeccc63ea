/*
 * Runs the player's inventory as stored preference text and works out prices, filters and display
 * strings from one shared catalogue. An operation such as InventoryEkle or ItemSat fetches the
 * catalogue and the parsed id list, gives both to a pure function such as Arranged or SalePrice,
 * and writes the result back as text. The pure functions take their catalogue as an argument and
 * touch no preferences, so they can run on made-up data. RuntimeInit or SetItemBilgi has to
 * install a catalogue before items are added, arranged, sold or valued; until then those calls log
 * an error and report failure.
 */
#include "game/economy/InventoryHelpers.h"

#include <charconv>

#include <fmt/format.h>

#include "engine/core/Log.h"
#include "game/profile/CachedPrefs.h"
#include "game/profile/Prefs.h"

namespace game {

namespace {
// Holds the one shared catalogue in a function-local static, built on first use and null until
// something is assigned. It returns a reference so that RuntimeInit and SetItemBilgi can replace
// the pointer in place.
std::shared_ptr<const ItemBilgi>& Catalogue() {
  static std::shared_ptr<const ItemBilgi> c;
  return c;
}

const ItemBilgi* NeedCatalogue(const char* op) {
  const ItemBilgi* c = InventoryHelpers::itemBilgi();
  if (!c) engine::Log::Error(std::string(op) + ": no item catalogue");
  return c;
}

int Get(PInt k, int def = 0) { return CachedPrefs::GetInt(k, def); }
void Set(PInt k, int v) { CachedPrefs::SetInt(k, v); }
}  // namespace

void InventoryHelpers::RuntimeInit() {
  // A failed load leaves the catalogue that was set before, if there was one, and ItemBilgi::Load
  // has already logged the reason.
  if (auto c = ItemBilgi::Load()) Catalogue() = std::make_shared<const ItemBilgi>(std::move(*c));
}
// The raw pointer carries no ownership. Replacing the catalogue can destroy the object it points
// to, so fetch it again for each operation, as the methods here do, instead of storing it.
const ItemBilgi* InventoryHelpers::itemBilgi() { return Catalogue().get(); }
void InventoryHelpers::SetItemBilgi(std::shared_ptr<const ItemBilgi> c) { Catalogue() = std::move(c); }

int InventoryHelpers::Coin() { return Get(PInt::coin); }
void InventoryHelpers::SetCoin(int v) { Set(PInt::coin, v); }
int InventoryHelpers::WheelCredit() { return Get(PInt::wheelcredit); }
void InventoryHelpers::SetWheelCredit(int v) { Set(PInt::wheelcredit, v); }

// Cuts the text at commas and demands that each piece is wholly a number, so one bad piece rejects
// the list. "1000,5" gives {1000, 5}, while "1000,,5" fails at piece 1 and "1000," fails on the
// empty piece after the comma. Ids are not checked against any kind or catalogue here.
std::optional<std::vector<int>> InventoryHelpers::ParseInventory(const std::string& text, std::string* error) {
  std::vector<int> ids;
  // Empty text means an empty inventory, not an error. Without this early return the loop would
  // see one empty piece and fail.
  if (text.empty()) return ids;
  size_t start = 0;
  while (true) {
    size_t end = text.find(',', start);
    std::string_view piece(text.data() + start, (end == std::string::npos ? text.size() : end) - start);
    int v = 0;
    const char* b = piece.data();
    const char* e = b + piece.size();
    if (b != e && *b == '+') ++b;  // a leading sign is what an integer parse accepts
    auto r = std::from_chars(b, e, v);
    // The b == e test catches a lone "+", the error code catches values too large for an int, and
    // the pointer test catches trailing characters such as "12x". Spaces are refused too, because
    // from_chars does not skip them.
    if (piece.empty() || b == e || r.ec != std::errc() || r.ptr != e) {
      if (error) *error = fmt::format("inventory piece {} \"{}\" is not a 32-bit number", ids.size(), piece);
      return std::nullopt;
    }
    ids.push_back(v);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return ids;
}

std::string InventoryHelpers::FormatInventory(const std::vector<int>& ids) {
  std::string s;
  // Room for four digits and a comma per id, which fits ids of the four-digit ranges; it is only a
  // size hint.
  s.reserve(ids.size() * 5);
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i) s += ',';
    s += std::to_string(ids[i]);
  }
  return s;
}

// Nullopt is different from an empty list. The methods of this class stop on nullopt before they
// write, so text that does not parse stays stored as it was.
std::optional<std::vector<int>> InventoryHelpers::inventory_idler() {
  std::string error;
  auto ids = ParseInventory(CachedPrefs::GetString(PString::inventory, ""), &error);
  if (!ids) engine::Log::Error("inventory_idler: " + error);
  return ids;
}

void InventoryHelpers::Setinventory_idler(const std::vector<int>& ids) {
  CachedPrefs::SetString(PString::inventory, FormatInventory(ids));
}

// Rebuilds the list in a fixed order: free gloves, free race animations, paid items above the
// knife range, cape 0, player effect 0, free knives, paid knives. With glove 0, race animation 0
// and knife 0 as the only free ones of their kinds, and 5 and 1003 paid, {5, 1003} becomes {1000,
// 4000, 1003, 2000, 3000, 0, 5}. Positions can therefore shift whenever the list is arranged.
std::optional<std::vector<int>> InventoryHelpers::Arranged(const ItemBilgi& c, const std::vector<int>& ids,
                                                           std::string* error) {
  // Every id must have a price before anything is decided.
  for (int id : ids)
    if (!c.Price(id)) {
      if (error) *error = fmt::format("item {} lies outside its kind's price table", id);
      return std::nullopt;
    }
  std::vector<int> out;
  out.reserve(ids.size() + 8);
  for (size_t i = 0; i < c.FiyatlarEldiven.size(); ++i)
    if (c.FiyatlarEldiven[i] == 0) out.push_back(itemid::kGlove + int(i));
  for (size_t i = 0; i < c.FiyatlarRaceAnim.size(); ++i)
    if (c.FiyatlarRaceAnim[i] == 0) out.push_back(itemid::kRaceAnim + int(i));
  // Paid items keep their stored order and their duplicates. Free gloves and race animations are
  // skipped because the loops above have just added them once. Dereferencing Price relies on the
  // check at the top, which has already turned away ids without a price.
  for (int id : ids)
    if (id >= itemid::kGlove && id < itemid::kNoKind && *c.Price(id) != 0) out.push_back(id);
  out.push_back(itemid::kCape);
  out.push_back(itemid::kPlayerEffect);
  for (size_t i = 0; i < c.Fiyatlar.size(); ++i)
    if (c.Fiyatlar[i] == 0) out.push_back(int(i));
  // The two range tests together leave out ids of no kind: -3 or 6000 passes the price check with
  // a price of 0 but matches neither loop, so arranging drops it.
  for (int id : ids)
    if (id >= 0 && id < itemid::kGlove && *c.Price(id) != 0) out.push_back(id);
  return out;
}

std::optional<int> InventoryHelpers::SalePrice(const ItemBilgi& c, int id) {
  auto p = c.Price(id);
  if (!p) return std::nullopt;
  // Integer division drops the odd half, so a price of 75 sells for 37.
  return *p / 2;
}

std::optional<int> InventoryHelpers::TotalValue(const ItemBilgi& c, const std::vector<int>& ids) {
  // Summed in 64 bits and capped at the end. Three items at 1,000,000,000 add up to 3,000,000,000,
  // which does not fit an int and is returned as 2,147,483,647.
  int64_t sum = 0;
  for (int id : ids) {
    auto p = c.Price(id);
    if (!p) return std::nullopt;
    sum += *p;
  }
  return int(std::min<int64_t>(sum, INT32_MAX));
}

bool InventoryHelpers::InventoryDuzenle() {
  const ItemBilgi* c = NeedCatalogue("InventoryDuzenle");
  // Both reads come before the test, so a missing catalogue and an unreadable list are each logged
  // in the same call.
  auto ids = inventory_idler();
  if (!c || !ids) return false;
  std::string error;
  auto out = Arranged(*c, *ids, &error);
  if (!out) {
    engine::Log::Error("InventoryDuzenle: " + error);
    return false;
  }
  Setinventory_idler(*out);
  return true;
}

bool InventoryHelpers::InventoryEkle(int id) {
  const ItemBilgi* c = NeedCatalogue("InventoryEkle");
  auto ids = inventory_idler();
  if (!c || !ids) return false;
  // Appended at the end on purpose: Arranged keeps the stored order of paid items, so a new paid
  // item lands last within its group.
  ids->push_back(id);
  std::string error;
  auto out = Arranged(*c, *ids, &error);
  if (!out) {
    // The new id is kept unarranged rather than lost.
    engine::Log::Error("InventoryEkle: " + error);
    Setinventory_idler(*ids);
    return false;
  }
  Setinventory_idler(*out);
  return true;
}

bool InventoryHelpers::ItemSat(int siraIdx) {
  const ItemBilgi* c = NeedCatalogue("ItemSat");
  auto ids = inventory_idler();
  if (!c || !ids) return false;
  // The result reports the absence of errors, not that a sale took place, so callers cannot take
  // true as proof that coins were paid.
  if (siraIdx < 0 || size_t(siraIdx) >= ids->size()) return true;  // nothing there, nothing paid
  const int id = (*ids)[size_t(siraIdx)];
  // The price must be looked up before the erase, and a failure here returns while the stored list
  // is still untouched.
  auto price = SalePrice(*c, id);
  if (!price) {
    engine::Log::Error(fmt::format("ItemSat: item {} lies outside its kind's price table", id));
    return false;
  }
  ids->erase(ids->begin() + siraIdx);
  // Coin and list together: a crash never pays without removing, or removes without paying.
  return CachedPrefs::Batch()
      .Int(PInt::coin, int(std::min<int64_t>(int64_t(Coin()) + *price, INT32_MAX)))
      .String(PString::inventory, FormatInventory(*ids))
      .Commit();
}

std::optional<int> InventoryHelpers::InventoryTotalValue() {
  const ItemBilgi* c = NeedCatalogue("InventoryTotalValue");
  auto ids = inventory_idler();
  if (!c || !ids) return std::nullopt;
  auto v = TotalValue(*c, *ids);
  if (!v) engine::Log::Error("InventoryTotalValue: an item lies outside its kind's price table");
  return v;
}

int InventoryHelpers::InventoryValueForServers() { return InventoryTotalValue().value_or(0); }

int InventoryHelpers::aktifBicak() { return Prefs::aktifbicak(); }
void InventoryHelpers::SetaktifBicak(int v) { Set(PInt::aktifbicak, v); }
int InventoryHelpers::aktifBicakSiraIdx() { return Get(PInt::aktifbicakinvindex); }
void InventoryHelpers::SetaktifBicakSiraIdx(int v) { Set(PInt::aktifbicakinvindex, v); }
int InventoryHelpers::aktifEldiven() { return Get(PInt::aktifeldiven); }
void InventoryHelpers::SetaktifEldiven(int v) { Set(PInt::aktifeldiven, v); }
int InventoryHelpers::aktifEldivenSiraIdx() { return Get(PInt::aktifeldiveninvindex); }
void InventoryHelpers::SetaktifEldivenSiraIdx(int v) { Set(PInt::aktifeldiveninvindex, v); }
int InventoryHelpers::aktifCape() { return Get(PInt::aktifCape); }
void InventoryHelpers::SetaktifCape(int v) { Set(PInt::aktifCape, v); }
int InventoryHelpers::aktifCapeSiraIdx() { return Get(PInt::aktifCapeSiraIdx); }
void InventoryHelpers::SetaktifCapeSiraIdx(int v) { Set(PInt::aktifCapeSiraIdx, v); }
int InventoryHelpers::aktifPlayerEffect() { return Get(PInt::aktifPlayerEffect); }
void InventoryHelpers::SetaktifPlayerEffect(int v) { Set(PInt::aktifPlayerEffect, v); }
int InventoryHelpers::aktifPlayerEffectSiraIdx() { return Get(PInt::aktifPlayerEffectSiraIdx); }
void InventoryHelpers::SetaktifPlayerEffectSiraIdx(int v) { Set(PInt::aktifPlayerEffectSiraIdx, v); }
int InventoryHelpers::aktifRaceAnim() { return Get(PInt::aktifRaceAnim); }
void InventoryHelpers::SetaktifRaceAnim(int v) { Set(PInt::aktifRaceAnim, v); }
int InventoryHelpers::aktifRaceAnimSiraIdx() { return Get(PInt::aktifRaceAnimSiraIdx); }
void InventoryHelpers::SetaktifRaceAnimSiraIdx(int v) { Set(PInt::aktifRaceAnimSiraIdx, v); }

// Each kind has its own pair of keys, the inventory position and the catalogue index, and both
// must change together. Spinners are knives by id range and share the knife pair. Sv is a coin
// prize with nothing to equip, so it writes nothing.
void InventoryHelpers::Equip(KutuItemTipi kind, int index, int siraIdx) {
  switch (kind) {
    case KutuItemTipi::Knife: SetaktifBicakSiraIdx(siraIdx); SetaktifBicak(index); break;
    case KutuItemTipi::Glove: SetaktifEldivenSiraIdx(siraIdx); SetaktifEldiven(index); break;
    case KutuItemTipi::Cape: SetaktifCapeSiraIdx(siraIdx); SetaktifCape(index); break;
    case KutuItemTipi::PlayerEffect: SetaktifPlayerEffectSiraIdx(siraIdx); SetaktifPlayerEffect(index); break;
    case KutuItemTipi::RaceAnim: SetaktifRaceAnimSiraIdx(siraIdx); SetaktifRaceAnim(index); break;
    case KutuItemTipi::Sv: break;
  }
}

void InventoryHelpers::ResetEquipped(KutuItemTipi kind) { Equip(kind, 0, 0); }

std::string InventoryHelpers::CapeWireText() { return "cape-" + std::to_string(aktifCape()); }
std::string InventoryHelpers::PlayerEffectWireText() { return "playereffect-" + std::to_string(aktifPlayerEffect()); }

bool InventoryHelpers::SellAndUnequip(int siraIdx) {
  auto ids = inventory_idler();
  if (!ids) return false;
  std::optional<KutuItemTipi> kind;
  // The kind has to be read before ItemSat, which erases the id from the stored list. It stays
  // empty for a position outside the list or an id of no kind, and then no equipped keys are
  // reset. Selling id 1003, for example, resets the glove keys.
  if (siraIdx >= 0 && size_t(siraIdx) < ids->size()) kind = itemid::KindOf((*ids)[size_t(siraIdx)]);
  if (!ItemSat(siraIdx)) return false;
  if (kind) ResetEquipped(*kind);
  return true;
}

std::optional<ItemFilterType> ItemFilterFromText(const std::string& t) {
  static const std::pair<const char*, ItemFilterType> kTexts[] = {
      {"all", ItemFilterType::All},         {"knife", ItemFilterType::Knife}, {"glove", ItemFilterType::Glove},
      {"spinner", ItemFilterType::Spinner}, {"effect", ItemFilterType::Effect}, {"cape", ItemFilterType::Cape},
      {"raceanim", ItemFilterType::RaceAnim}};
  // The match is exact and case-sensitive: "knife" is found, "Knife" gives nullopt.
  for (auto& [text, f] : kTexts)
    if (t == text) return f;
  return std::nullopt;
}

// Spinners lie inside the knife id range, so KindOf alone cannot tell them apart. The Knife filter
// excludes them explicitly: id 35 shows under Spinner and All but not under Knife. All also
// accepts ids of no kind.
bool FilterShows(ItemFilterType f, int id) {
  auto kind = itemid::KindOf(id);
  switch (f) {
    case ItemFilterType::All: return true;
    case ItemFilterType::Knife: return kind == KutuItemTipi::Knife && !itemid::IsSpinner(id);
    case ItemFilterType::Spinner: return itemid::IsSpinner(id);
    case ItemFilterType::Glove: return kind == KutuItemTipi::Glove;
    case ItemFilterType::Effect: return kind == KutuItemTipi::PlayerEffect;
    case ItemFilterType::Cape: return kind == KutuItemTipi::Cape;
    case ItemFilterType::RaceAnim: return kind == KutuItemTipi::RaceAnim;
  }
  return false;
}

std::optional<InventoryEntryText> EntryTextFor(const ItemBilgi& c, int id) {
  auto kind = itemid::KindOf(id);
  auto price = c.Price(id);
  // Both tests are needed, because Price answers 0 and not nullopt for an id of no kind. A price
  // also proves that the index fits the price table; the reads below rely on the name and picture
  // arrays having the same length, which Parse ensures by filling them together.
  if (!kind || !price) return std::nullopt;
  InventoryEntryText e;
  e.kind = *kind;
  e.index = itemid::IndexOf(id);
  const size_t i = size_t(e.index);
  switch (*kind) {
    case KutuItemTipi::Knife:
      e.picture = c.Resimler[i];
      e.baseName = c.IsimlerBase[i];
      e.name = c.Isimler[i];
      e.inspectShown = true;
      break;
    case KutuItemTipi::Glove:
      e.picture = c.ResimlerGlove[i];
      e.baseName = "Glove";
      e.name = c.IsimlerEldiven[i];
      e.inspectShown = true;
      break;
    case KutuItemTipi::Cape:
      e.picture = c.ResimlerCape[i];
      e.baseName = "Cape";
      e.name = c.IsimlerCape[i];
      break;
    case KutuItemTipi::PlayerEffect:
      e.picture = c.ResimlerPlayerEffect[i];
      e.baseName = "Player Effect";
      e.name = c.IsimlerPlayerEffect[i];
      break;
    case KutuItemTipi::RaceAnim:
      e.picture = c.ResimlerRaceAnim[i];
      e.baseName = "Race Animation";
      e.name = c.IsimlerRaceAnim[i];
      break;
    case KutuItemTipi::Sv: return std::nullopt;
  }
  e.salePrice = *price / 2;
  e.salePriceText = std::to_string(e.salePrice) + " SV";
  // This tests the halved price, so an item priced at 1 also hides the sell button, since 1 / 2 is
  // 0.
  e.sellShown = e.salePrice != 0;
  return e;
}

std::string ItemsCountText(int count) { return "items: " + std::to_string(count); }

std::string InspectPriceText(int price) {
  // Widened before negating because the lowest int has no positive counterpart in 32 bits. The
  // sign is put back at the end so that it does not count as a digit.
  std::string digits = std::to_string(price < 0 ? -int64_t(price) : int64_t(price));
  std::string grouped;
  for (size_t k = 0; k < digits.size(); ++k) {
    // A comma goes in wherever the number of digits left is a multiple of three, except at the
    // start. For 1234567 that is before k = 1 (six left) and k = 4 (three left), which gives
    // "1,234,567".
    if (k && (digits.size() - k) % 3 == 0) grouped += ',';
    grouped += digits[k];
  }
  return (price < 0 ? "-" : "") + grouped + " $SV";
}

std::string ShareText(const std::string& baseName, const std::string& name) {
  return "Check out my " + baseName + " " + name + " in skarvane!";
}

}  // namespace game
