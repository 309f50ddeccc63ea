/*
 * Sells knives, gloves, capes, effects and race animations for coins, from a stock that ShopLink
 * supplies. One integer id names an item of whatever kind: Listed makes the ids for a filter,
 * Describe turns an id back into price, texts and picture, and the tiles and the purchase both go
 * through it. Opening, filtering and buying all end in Reload, which throws the tiles away and
 * builds new ones from the current stock and coin balance. AddShop builds the panel and wires its
 * widgets into the manager, which does little without them.
 */
#include "game/menus/Shop.h"
#include "game/ui/Lang.h"

#include "engine/core/Log.h"
#include "engine/render/Texture.h"
#include "game/menus/MainMenuScript.h"
#include "game/menus/MenuBuild.h"
#include "game/profile/Prefs.h"
#include "game/ui/Theme.h"

namespace game {

namespace th = theme;
namespace ui = engine::ui;
using th::Vec2;
using th::Vec4;

// Prices alone decide, as they do in Listed and Describe. A stock holding only zero prices is not
// empty here, although Listed shows nothing from it.
bool ShopStock::empty() const {
  return knives.prices.empty() && gloves.prices.empty() && capes.prices.empty() && effects.prices.empty() &&
         raceAnims.prices.empty();
}

namespace {

// Start of each kind's id block; knives begin at 0. An id is base plus index, so 3007 is effect 7.
// A kind must stay within 1000 entries: knife index 1000 would read as glove 0.
constexpr int kGlove = 1000, kCape = 2000, kEffect = 3000, kRaceAnim = 4000;

// Spinners live in the knife lists and are told apart only by base name. An index past the end of
// baseNames counts as an ordinary knife.
bool IsSpinner(const ShopStock& s, size_t i) {
  return i < s.knives.baseNames.size() && s.knives.baseNames[i].find("Hand Spinner") != std::string::npos;
}

// Bounds-checked lookup that gives null for a negative or too large index, so the parallel lists
// of a kind may differ in length.
template <class T>
const T* At(const std::vector<T>& v, int i) {
  return i >= 0 && size_t(i) < v.size() ? &v[size_t(i)] : nullptr;
}

}  // namespace

// Collects the ids to show, kind by kind, each kind from its last entry to its first. With prices
// {100, 0, 300} for gloves the result is 1002, 1000, as a zero price keeps an entry out.
std::vector<int> ShopManager::Listed(const ShopStock& s, ShopFilter f) {
  std::vector<int> out;
  auto walk = [&](const ShopStock::Kind& k, int base, bool knives, bool spinners) {
    for (int i = int(k.prices.size()) - 1; i >= 0; --i) {
      const int price = k.prices[size_t(i)];
      if (knives ? price <= 0 : price == 0) continue;
      if (knives && IsSpinner(s, size_t(i)) != spinners) continue;
      out.push_back(base + i);
    }
  };
  const bool all = f == ShopFilter::All;
  // Knives and spinners walk the same list with opposite tests, so All shows each priced entry
  // once, with spinners after the knives.
  if (all || f == ShopFilter::Knife) walk(s.knives, 0, true, false);
  if (all || f == ShopFilter::Spinner) walk(s.knives, 0, true, true);
  if (all || f == ShopFilter::Glove) walk(s.gloves, kGlove, false, false);
  if (all || f == ShopFilter::Effect) walk(s.effects, kEffect, false, false);
  if (all || f == ShopFilter::Cape) walk(s.capes, kCape, false, false);
  if (all || f == ShopFilter::RaceAnim) walk(s.raceAnims, kRaceAnim, false, false);
  return out;
}

// Resolves an id against the stock. Returns false, with the outputs untouched, when the price list
// has no such index; a missing picture or name only becomes an empty string.
bool ShopManager::Describe(const ShopStock& s, int id, std::string& picture, int& price, std::string& baseName,
                           std::string& name) {
  const ShopStock::Kind* k = nullptr;
  int i = id;
  std::string fixedBase;
  // The highest base must be tested first, because an id of 4002 also passes the tests for the
  // lower kinds.
  if (id >= kRaceAnim) k = &s.raceAnims, i -= kRaceAnim, fixedBase = "Race Finish Animation";
  else if (id >= kEffect) k = &s.effects, i -= kEffect, fixedBase = "PlayerEffect";
  else if (id >= kCape) k = &s.capes, i -= kCape, fixedBase = "Cape";
  else if (id >= kGlove) k = &s.gloves, i -= kGlove, fixedBase = "Glove";
  else k = &s.knives;
  const int* p = At(k->prices, i);
  if (!p) return false;
  price = *p;
  const std::string* pic = At(k->pictures, i);
  picture = pic ? *pic : "";
  const std::string* n = At(k->names, i);
  name = n ? *n : "";
  // Only knives leave fixedBase empty, and they take their base name from the stock.
  if (fixedBase.empty()) {
    const std::string* b = At(k->baseNames, i);
    baseName = b ? *b : "";
  } else {
    baseName = fixedBase;
  }
  return true;
}

// One-line item name for the purchase messages, or an empty string for an unknown id. The prefixes
// are set here separately from Describe's base names: a race animation reads "Race Animation" here
// and "Race Finish Animation" on its tile.
std::string ShopManager::Description(const ShopStock& s, int id) {
  std::string pic, base, name;
  int price = 0;
  if (!Describe(s, id, pic, price, base, name)) return "";
  if (id >= kRaceAnim) return "Race Animation " + name;
  if (id >= kEffect) return "PlayerEffect " + name;
  if (id >= kCape) return "Cape " + name;
  if (id >= kGlove) return "Glove " + name;
  return base + " " + name;
}

// ---- entries

void ShopItem::Start() {
  // Keeps the button's own colour before Refresh can grey it, so that it can be put back later.
  if (auto* b = btnBuy.get()) buyColor = b->colors.normal;
  Refresh();
}

// Changes the colour only; the button still takes clicks, and SatinAlDene does the real coin
// check. Coins equal to the price are enough.
void ShopItem::Refresh() {
  auto* b = btnBuy.get();
  if (!b) return;
  const bool poor = PlayerCoin < price;
  b->colors.normal = poor ? Vec4(0.5f, 0.5f, 0.5f, 1) : buyColor;
}

void ShopItem::On_SatinalTiklandi() {
  if (auto* s = ShopManager::i())
    if (s->SatinAlDene(bicakIdx)) engine::Destroy(gameObject());
}

// ---- the shop

void ShopManager::Start() {
  if (auto* p = shopPanel.get()) p->SetActive(false);
  Reload();
}

// Goes through the menu's pop-up handling when there is a menu, otherwise just activates the
// panel. The reload picks up coins and stock changed since the last visit.
void ShopManager::Open() {
  if (auto* m = MainMenuScript::i()) m->MenuPopGoster(shopPanel.get());
  else if (auto* p = shopPanel.get()) p->SetActive(true);
  Reload();
}

// Old tiles must go before new ones are built, since ShopHazirla only appends to itemler.
void ShopManager::Reload() {
  ShopBosalt();
  ShopHazirla();
  if (auto* t = txtCoin.get()) t->text = std::to_string(Prefs::coin());
}

// An unknown key keeps the current filter, but the list is still rebuilt and scrolled to the top.
void ShopManager::ChangeFilter(const std::string& f) {
  if (f == "all") filter = ShopFilter::All;
  else if (f == "knife") filter = ShopFilter::Knife;
  else if (f == "glove") filter = ShopFilter::Glove;
  else if (f == "spinner") filter = ShopFilter::Spinner;
  else if (f == "effect") filter = ShopFilter::Effect;
  else if (f == "cape") filter = ShopFilter::Cape;
  else if (f == "raceanim") filter = ShopFilter::RaceAnim;
  Reload();
  if (auto* s = scroll.get()) s->ScrollToTop();
}

void ShopManager::ShopBosalt() {
  for (auto& r : itemler)
    if (auto* it = r.get()) {
      // Detaching takes the tile out of the content right away, so the Arrange that ends
      // ShopHazirla does not depend on when Destroy takes effect.
      it->transform()->SetParent(nullptr);
      engine::Destroy(it->gameObject());
    }
  itemler.clear();
}

void ShopManager::ShopHazirla() {
  auto* c = content.get();
  if (!c) return;
  // With no stock source linked, the list is simply empty and emptyText shows.
  const ShopStock stock = ShopLink::stock ? ShopLink::stock() : ShopStock{};
  const int coin = Prefs::coin();
  const auto ids = Listed(stock, filter);
  for (int id : ids) {
    std::string pic, base, name;
    int price = 0;
    if (!Describe(stock, id, pic, price, base, name)) continue;
    auto* tile = engine::GameObject::Create("shopItem-" + std::to_string(id), c);
    th::Place(tile, th::kTopLeft, Vec2(0), Vec2(220, 250));
    auto* bg = tile->AddComponent<ui::Image>();
    bg->color = Vec4(0, 0, 0, 1);  // the entries' opaque black
    bg->cornerRadius = th::kRadius;
    auto* item = tile->AddComponent<ShopItem>();
    item->bicakIdx = id;
    // Refresh compares these two values, so the tile carries its own copy of the balance;
    // ButonlariGuncelle renews it.
    item->PlayerCoin = coin;
    item->price = price;
    auto* t = tile->transform();
    item->picture = th::Picture(t, "imgItem", pic, th::kTop, Vec2(0, -10), Vec2(180, 110));
    item->txtBaseName = th::Label(t, "txtBaseName", base, th::kSmall, ui::TextAnchor::MiddleCenter, th::kTop,
                                  Vec2(0, -124), Vec2(200, 22), th::kTextDim);
    item->txtName = th::Label(t, "txtName", name, th::kBody, ui::TextAnchor::MiddleCenter, th::kTop, Vec2(0, -148),
                              Vec2(200, 28));
    th::FitText(item->txtBaseName.get());
    th::FitText(item->txtName.get());
    // The click handler holds a Ref and checks it, because a reload can destroy the tile.
    engine::Ref<ShopItem> ref(item);
    item->btnBuy = th::Button(t, "btnBuy", std::to_string(price), th::kBottom, Vec2(0, 12), Vec2(180, 46),
                              th::ButtonKind::Primary, [ref] {
                                if (auto* i = ref.get()) i->On_SatinalTiklandi();
                              });
    item->txtPrice = th::Caption(item->btnBuy.get());
    itemler.emplace_back(item);
  }
  if (auto* e = emptyText.get()) e->gameObject()->SetActive(itemler.empty());
  if (auto* g = c->gameObject()->GetComponent<ui::GridLayoutGroup>()) g->Arrange();
}

// Buys one item and returns true only when it was added and paid for. The price is read again from
// the stock rather than taken from the tile, and without an inventory link it stops before any
// coins move.
bool ShopManager::SatinAlDene(int id) {
  const ShopStock stock = ShopLink::stock ? ShopLink::stock() : ShopStock{};
  std::string pic, base, name;
  int price = 0;
  if (!Describe(stock, id, pic, price, base, name) || !ShopLink::inventoryAdd) return false;
  const std::string what = Description(stock, id);
  if (Prefs::coin() < price) {
    // The rebuild brings the coin label and the greyed buttons in line with the real balance.
    Reload();
    if (auto* m = MainMenuScript::i()) m->ShowNotEnoughCoins();
    return false;
  }
  // Item first, then the coins: with 500 coins and a price of 500 the balance ends at 0. The
  // label, the menu and the tiles are updated after that, as they show the new balance.
  ShopLink::inventoryAdd(id);
  Prefs::Setcoin(Prefs::coin() - price);
  if (auto* t = txtCoin.get()) t->text = std::to_string(Prefs::coin());
  if (auto* m = MainMenuScript::i()) m->coinGuncelle();
  Reload();
  std::string text = "You have bought ___ for ###";
  text.replace(text.find("___"), 3, what);
  text.replace(text.find("###"), 3, std::to_string(price));
  engine::Log::Info(text);
  if (auto* m = MainMenuScript::i()) m->ShowPurchaseComplete(lang::F("You have bought {0} for {1}", {what, std::to_string(price)}));
  return true;
}

// Recolours the existing tiles for a changed balance without rebuilding them. It leaves txtCoin
// alone.
void ShopManager::ButonlariGuncelle() {
  const int coin = Prefs::coin();
  for (auto& r : itemler)
    if (auto* it = r.get()) {
      it->PlayerCoin = coin;
      it->Refresh();
    }
}

void ShopManager::On_PanelKapatClicked() {
  if (auto* p = shopPanel.get()) p->SetActive(false);
}

// Without an inventory link the shop stays open.
void ShopManager::On_InventoryClicked() {
  if (!ShopLink::openInventory) return;
  ShopLink::openInventory();
  On_PanelKapatClicked();
}

// Builds the shop under the canvas. The fields set at the end must be in place before
// ShopManager's Start, which hides shopPanel and fills content.
void AddShop(MainMenuScript& menu, engine::Transform* canvas) {
  engine::Ref<MainMenuScript> mref(&menu);
  auto* pop = PopPanel(canvas, "pnlShop", "Shop", Vec2(1200, 640), nullptr);
  auto* shop = canvas->gameObject()->AddComponent<ShopManager>();  // awake while the panel is hidden
  engine::Ref<ShopManager> ref(shop);
  auto* p = PanelOf(pop)->transform();
  th::BackButton(p, [ref] {
    if (auto* s = ref.get()) s->On_PanelKapatClicked();
  }, "Close");
  th::Picture(p, "imgCoin", "art/ui/coin", th::kTopRight, Vec2(-190, -14), Vec2(32, 32));
  shop->txtCoin = th::Label(p, "txtShopCoin", "0", th::kHeading, ui::TextAnchor::MiddleRight, th::kTopRight,
                            Vec2(-20, -12), Vec2(160, 38), th::kGold);
  struct {
    const char* key;
    const char* caption;
  } filters[] = {{"all", "All"},         {"knife", "Knives"}, {"spinner", "Spinners"}, {"glove", "Gloves"},
                 {"cape", "Capes"},      {"effect", "Effects"}, {"raceanim", "Race finishes"}};
  // Buttons run left to right with a gap of 8: 20, 158, 296 and so on. The seventh starts at 848
  // and is 170 wide for its longer caption.
  float x = 20;
  for (auto& f : filters) {
    std::string key = f.key;
    const float w = key == "raceanim" ? 170.0f : 130.0f;
    th::Button(p, std::string("btnFilter-") + key, f.caption, th::kTopLeft, Vec2(x, -66), Vec2(w, 40),
               th::ButtonKind::Secondary, [ref, key] {
                 if (auto* s = ref.get()) s->ChangeFilter(key);
               });
    x += w + 8;
  }
  auto inv = th::Button(p, "btnInventory", "Inventory", th::kTopRight, Vec2(-20, -66), Vec2(150, 40),
                        th::ButtonKind::Secondary, [ref] {
                          if (auto* s = ref.get()) s->On_InventoryClicked();
                        });
  // The link is tested once, here, so it has to be set before AddShop runs for the button to show.
  inv->gameObject()->SetActive(bool(ShopLink::openInventory));
  // The 220 by 250 cell matches the tile size in ShopHazirla; change both together.
  auto list = th::MakeGridList(p, "items", th::kTop, Vec2(0, -118), Vec2(1160, 500), Vec2(220, 250),
                               "Nothing for sale right now");
  shop->content = list.content;
  shop->scroll = list.scroll;
  shop->emptyText = list.empty;
  shop->shopPanel = pop;
  (void)mref;
}

}  // namespace game
