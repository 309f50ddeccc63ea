#pragma once
// The player's items: the inventory text (ids joined by ","), the arrange step
// that also makes every free item owned, selling for half the price, the total
// value, and the equipped item of each kind. The stored text is the only copy:
// every operation reads it, changes it and writes it at once.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "game/economy/ItemBilgi.h"

namespace game {

class InventoryHelpers {
 public:
  // The catalogue shared by every screen: loaded by RuntimeInit (content
  // "catalogue/items"), replaced by tests or screens with their own.
  static void RuntimeInit();
  static const ItemBilgi* itemBilgi();  // null before RuntimeInit or when it failed
  static void SetItemBilgi(std::shared_ptr<const ItemBilgi> catalogue);

  static int Coin();
  static void SetCoin(int v);
  static int WheelCredit();
  static void SetWheelCredit(int v);

  // The stored list; nullopt (logged) when the text does not parse.
  static std::optional<std::vector<int>> inventory_idler();
  static void Setinventory_idler(const std::vector<int>& ids);

  // Append, write, then arrange. False (nothing written) when the list or the
  // catalogue cannot be read.
  static bool InventoryEkle(int id);
  // The arrange step over the stored list. False (nothing written) on an
  // unreadable list or an id whose index lies outside its kind's price table.
  static bool InventoryDuzenle();
  // Sells the item at an inventory position for half its price (coin and list in
  // one write). A position outside the list changes nothing. False on errors.
  static bool ItemSat(int siraIdx);
  // Sum of the full prices of every owned item; nullopt on errors.
  static std::optional<int> InventoryTotalValue();
  // The value the online clients send as "inv_value" (0 when it cannot be known).
  static int InventoryValueForServers();

  // Equipped items: catalogue index and inventory position per kind.
  static int aktifBicak();
  static void SetaktifBicak(int v);
  static int aktifBicakSiraIdx();
  static void SetaktifBicakSiraIdx(int v);
  static int aktifEldiven();
  static void SetaktifEldiven(int v);
  static int aktifEldivenSiraIdx();
  static void SetaktifEldivenSiraIdx(int v);
  static int aktifCape();
  static void SetaktifCape(int v);
  static int aktifCapeSiraIdx();
  static void SetaktifCapeSiraIdx(int v);
  static int aktifPlayerEffect();
  static void SetaktifPlayerEffect(int v);
  static int aktifPlayerEffectSiraIdx();
  static void SetaktifPlayerEffectSiraIdx(int v);
  static int aktifRaceAnim();
  static void SetaktifRaceAnim(int v);
  static int aktifRaceAnimSiraIdx();
  static void SetaktifRaceAnimSiraIdx(int v);
  // Equip by kind (both keys), as a tap on an inventory entry does; and the reset
  // to index 0 at position 0 after the equipped kind's item was sold.
  static void Equip(KutuItemTipi kind, int catalogueIndex, int siraIdx);
  static void ResetEquipped(KutuItemTipi kind);

  // ---- pure forms (what the operations above compute), for tests and for callers
  // that write several keys together.
  static std::optional<std::vector<int>> ParseInventory(const std::string& text, std::string* error = nullptr);
  static std::string FormatInventory(const std::vector<int>& ids);
  // The arranged list; nullopt (message in error) on an id outside its price table.
  static std::optional<std::vector<int>> Arranged(const ItemBilgi& c, const std::vector<int>& ids,
                                                  std::string* error = nullptr);
  // Half the full price (rounded down); 0 for ids of no kind; nullopt outside the table.
  static std::optional<int> SalePrice(const ItemBilgi& c, int id);
  static std::optional<int> TotalValue(const ItemBilgi& c, const std::vector<int>& ids);

  // Selling from the inventory screen: sell, then the sold item's kind is equipped
  // back at catalogue index 0, position 0 (whichever item of it had been equipped).
  static bool SellAndUnequip(int siraIdx);

  // The wire texts of the equipped cape and effect ("cape-3", "playereffect-1").
  static std::string CapeWireText();
  static std::string PlayerEffectWireText();
};

// The inventory screen's filters and the texts its filter buttons pass.
enum class ItemFilterType { All = 0, Knife = 1, Glove = 2, Spinner = 3, Effect = 4, Cape = 5, RaceAnim = 6 };
std::optional<ItemFilterType> ItemFilterFromText(const std::string& text);
bool FilterShows(ItemFilterType filter, int id);

// What an inventory entry shows for an id.
struct InventoryEntryText {
  KutuItemTipi kind = KutuItemTipi::Knife;
  int index = 0;           // catalogue index
  std::string picture;
  std::string baseName;    // "Glove", "Cape", ... or the knife's model name
  std::string name;
  int salePrice = 0;
  std::string salePriceText;  // "{0} SV"
  bool sellShown = false;     // free items cannot be sold
  bool inspectShown = false;  // knives and gloves
};
// nullopt for ids of no kind or outside their table.
std::optional<InventoryEntryText> EntryTextFor(const ItemBilgi& c, int id);

// "items: {0}"
std::string ItemsCountText(int count);
// The inspection panel's price: "{0:n0} $SV" (digit groups, no decimals).
std::string InspectPriceText(int price);
// "Check out my {0} {1} in skarvane!"
std::string ShareText(const std::string& baseName, const std::string& name);

}  // namespace game
