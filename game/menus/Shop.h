#pragma once
// The shop: every catalogue item with a price, sold for coins; owned items stay on
// sale (a second purchase adds a second copy).
#include <functional>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/core/Instance.h"
#include "engine/ui/Widgets.h"

namespace game {

class MainMenuScript;

enum class ShopFilter { All, Knife, Glove, Spinner, Effect, Cape, RaceAnim };

// What the shop sells, per kind in catalogue order: picture, price, names. The
// item catalogue fills it; until then the shop has nothing to sell and stays shut.
struct ShopStock {
  struct Kind {
    std::vector<std::string> pictures;
    std::vector<int> prices;
    std::vector<std::string> names;      // Isimler…
    std::vector<std::string> baseNames;  // knives: the model name (IsimlerBase)
  };
  Kind knives, gloves, capes, effects, raceAnims;
  bool empty() const;
};

struct ShopLink {
  static inline std::function<ShopStock()> stock;
  static inline std::function<void(int id)> inventoryAdd;  // InventoryEkle: adds and arranges
  static inline std::function<void()> openInventory;       // the inventory screen, when there is one
  static bool Ready() { return stock && inventoryAdd; }
};

class ShopItem : public engine::Component {
 public:
  int bicakIdx = 0;
  int PlayerCoin = 0;
  int price = 0;
  engine::Ref<engine::ui::Image> picture;
  engine::Ref<engine::ui::Text> txtPrice, txtBaseName, txtName;
  engine::Ref<engine::ui::Button> btnBuy;
  engine::Vec4 buyColor{1};
  void Start() override;
  void Refresh();
  void On_SatinalTiklandi();
};

class ShopManager : public engine::Component, public engine::Instance<ShopManager> {
 public:
  engine::Ref<engine::GameObject> shopPanel;
  engine::Ref<engine::Transform> content;
  engine::Ref<engine::ui::Text> txtCoin, emptyText;
  engine::Ref<engine::ui::ScrollRect> scroll;
  ShopFilter filter = ShopFilter::All;
  std::vector<engine::Ref<ShopItem>> itemler;

  void Awake() override { SetInstance(this); }
  void OnDestroy() override { ClearInstance(this); }
  void Start() override;

  void Open();
  void Reload();
  void ChangeFilter(const std::string& f);
  void ShopHazirla();
  void ShopBosalt();
  bool SatinAlDene(int bicakIdx);
  void ButonlariGuncelle();
  void On_PanelKapatClicked();
  void On_InventoryClicked();

  // The entry of an id: picture, price and the two names; false for an unknown id.
  static bool Describe(const ShopStock& stock, int id, std::string& picture, int& price, std::string& baseName,
                       std::string& name);
  // "You have bought ___ for ###" text part: "Glove Arctic", "Butterfly Fade" …
  static std::string Description(const ShopStock& stock, int id);
  // The ids listed for a filter, in the shop's order.
  static std::vector<int> Listed(const ShopStock& stock, ShopFilter filter);
};

// Builds the shop panel into the main menu canvas.
void AddShop(MainMenuScript& menu, engine::Transform* canvas);

}  // namespace game
