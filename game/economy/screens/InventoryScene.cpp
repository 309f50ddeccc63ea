// The inventory screen: filters, one entry per owned id (equip on tap, sell, inspect)
// and the inspection panel with its share action.
#include <chrono>

#include "engine/core/Log.h"
#include "game/ui/Lang.h"
#include "engine/core/Scene.h"
#include "engine/core/Transform.h"
#include "engine/input/Input.h"
#include "engine/platform/Application.h"
#include "engine/platform/Services.h"
#include "engine/platform/Settings.h"
#include "engine/render/Renderer.h"
#include "engine/render/Texture.h"
#include "game/economy/screens/EconomyScreens.h"
#include "game/level/Ranks.h"
#include "game/presentation/Showcase.h"
#include "game/profile/Prefs.h"
#include "game/ui/Theme.h"

namespace game {

namespace th = theme;
namespace ui = engine::ui;
using engine::GameObject;
using engine::Vec2;
using engine::Vec4;

namespace {
// The same size goes to the grid list and to each card, so the two stay in step. The widths inside
// a card follow from it: labels are 186 - 12 = 174 wide.
constexpr Vec2 kCell{186, 236};
constexpr Vec4 kSelected{0.20f, 0.42f, 0.75f, 0.95f};
}  // namespace

// ---------------------------------------------------------------- inspection panel

void PanelBicakGoster::Build() {
  // Registers the panel directly, so i() finds it even while its object is inactive. Both screens
  // call Build right after adding the component, and only then copy txtName and txtBaseName to the
  // showcase, because the labels do not exist earlier.
  SetInstance(this);
  auto* p = transform();
  txtName = th::Label(p, "txtName", "", th::kTitle, ui::TextAnchor::MiddleCenter, th::kTop, Vec2(0, -28), Vec2(700, 46));
  txtName.get()->bold = true;
  txtBaseName = th::Label(p, "txtBaseName", "", th::kBody, ui::TextAnchor::MiddleCenter, th::kTop, Vec2(0, -64),
                          Vec2(700, 28), th::kGold);
  auto* priceIcon = GameObject::Create("imgPrice", p);
  th::Place(priceIcon, th::kBottomLeft, Vec2(24, 22), Vec2(30, 30));
  imgPrice = priceIcon->AddComponent<ui::Image>();
  imgPrice.get()->sprite = engine::render::Texture2D::Load("art/ui/coin");
  txtPrice = th::Label(p, "txtPrice", "", th::kBody, ui::TextAnchor::MiddleLeft, th::kBottomLeft, Vec2(62, 22),
                       Vec2(220, 30), th::kGold);
  auto* rank = GameObject::Create("imgRank", p);
  th::Place(rank, th::kBottomLeft, Vec2(290, 16), Vec2(42, 42));
  imgRank = rank->AddComponent<ui::Image>();
  txtNick = th::Label(p, "txtNick", "", th::kSmall, ui::TextAnchor::MiddleLeft, th::kBottomLeft, Vec2(340, 22),
                      Vec2(150, 30), th::kTextDim);
  header = th::Label(p, "imgHeader", "INSPECT", th::kSmall, ui::TextAnchor::MiddleLeft, th::kTopLeft, Vec2(16, -14),
                     Vec2(200, 22), th::kTextDim)
               ->gameObject();
  // The click handlers hold a Ref and resolve it at click time, so a click does nothing once the
  // panel can no longer be reached.
  engine::Ref<PanelBicakGoster> self(this);
  btnShare = th::Button(p, "btnShare", "Share", th::kBottomRight, Vec2(-150, 16), Vec2(120, 46), th::ButtonKind::Primary,
                        [self] {
                          if (auto* s = self.get()) s->Share();
                        })
                 ->gameObject();
  btnClose = th::Button(p, "btnClose", "Close", th::kBottomRight, Vec2(-16, 16), Vec2(120, 46),
                        th::ButtonKind::Secondary, [self] {
                          auto* s = self.get();
                          if (!s) return;
                          // The panel hides itself first, then the host decides what returns: the
                          // inventory runs CloseInspection, the case scene shows its reel again.
                          // Since the panel object itself goes inactive, whoever shows the next
                          // item has to activate it again.
                          s->gameObject()->SetActive(false);
                          if (s->onClose) s->onClose();
                        })
                 ->gameObject();
  // Hidden until an item is inspected.
  btnShare.get()->SetActive(false);
  txtPrice.get()->gameObject()->SetActive(false);
  imgPrice.get()->gameObject()->SetActive(false);
  header.get()->SetActive(false);
  RefleshPlayerInfo();
}

// Copies the nickname and turns the rank index into an asset name: index 3 loads
// "art/ranks/rank_3". Either part is skipped if its widget is gone.
void PanelBicakGoster::RefleshPlayerInfo() {
  if (auto* t = txtNick.get()) t->text = Prefs::ServerNick();
  if (auto* r = imgRank.get()) {
    const int rank = GameManagerHelpers::RankIndexBul(GameManagerHelpers::RankBelirle());
    r->sprite = engine::render::Texture2D::Load("art/ranks/rank_" + std::to_string(rank));
  }
}

// Zero or less means there is no price to show, and the coin icon disappears together with the
// text. The case screen relies on this by passing 0 when the catalogue has no price for a prize.
void PanelBicakGoster::SetPrice(int price) {
  if (price <= 0) {
    if (auto* i = imgPrice.get()) i->gameObject()->SetActive(false);
    if (auto* t = txtPrice.get()) t->gameObject()->SetActive(false);
    return;
  }
  if (auto* t = txtPrice.get()) {
    t->text = InspectPriceText(price);
    t->gameObject()->SetActive(true);
  }
  if (auto* i = imgPrice.get()) i->gameObject()->SetActive(true);
}

// The share button and the "INSPECT" header form one state: Build hides both, and showing an item
// brings both back.
void PanelBicakGoster::ShowShare(bool on) {
  if (auto* b = btnShare.get()) b->SetActive(on);
  if (auto* h = header.get()) h->SetActive(on);
}

// Runs as a routine because the capture has to wait for later frames, which a click handler cannot
// do.
void PanelBicakGoster::Share() { StartRoutine(ShareRoutine()); }

// Both buttons are hidden for the picture and restored at the end, whether or not the capture
// works. There is no early exit between the two steps; adding one would have to restore the
// buttons too, or the panel could no longer be closed with its own button.
engine::Routine PanelBicakGoster::ShareRoutine() {
  if (auto* b = btnShare.get()) b->SetActive(false);
  if (auto* b = btnClose.get()) b->SetActive(false);
  // The base-name line carries a leading star; the share text names the model itself.
  std::string base = txtBaseName.get() ? txtBaseName.get()->text : "";
  // rfind with position 0 is a prefix test, so a star further inside the name is kept. The erase
  // length is counted in bytes, not characters: in UTF-8 the star takes three, and removing just
  // one would leave a broken character.
  if (base.rfind("\u2605", 0) == 0) base.erase(0, std::string("\u2605").size());
  const std::string text = ShareText(base, txtName.get() ? txtName.get()->text : "");
  // One frame drawn without the buttons, then the screen is taken at the end of the next.
  co_await engine::NextFrame{};
  co_await engine::EndOfFrame{};
  // The name is fixed, so repeated shares reuse one file instead of piling up in the cache folder.
  const auto file = engine::Application::TemporaryCachePath() / "share-skarv.png";
  // With an error_code, a failed directory creation does not throw. The result of the capture
  // below decides between the share sheet and the warning.
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (engine::render::Renderer::Get().CaptureScreenshot(file)) {
    lastShareFile = file.string();
    engine::Log::Info("Share: " + lastShareFile + " \"" + text + "\"");
    engine::ShareSheet::Share(file, "skarvane", text);
  } else {
    engine::Log::Warning("Share: the screen could not be captured");
  }
  if (auto* b = btnShare.get()) b->SetActive(true);
  if (auto* b = btnClose.get()) b->SetActive(true);
}

// ---------------------------------------------------------------- entries

void InventoryItem::On_InventoryItemClicked() { SeciliAyarla(); }

// Equipping changes no entry, so the cards are repainted rather than rebuilt, which also keeps the
// scroll position. Equip receives both the catalogue index and the position in the owned list.
void InventoryItem::SeciliAyarla() {
  InventoryHelpers::Equip(kind, itembilgiIdx, siraIdx);
  if (auto* o = owner.get()) o->Paint(siraIdx);
}

// Cards remember positions in the owned list as it was when they were built, so a sale needs a
// full Reload and not just one card fewer. Reload destroys this entry's own object, so it has to
// stay the last step.
void InventoryItem::ItemSat() {
  gameObject()->SetActive(false);
  InventoryHelpers::SellAndUnequip(siraIdx);
  if (auto* o = owner.get()) o->Reload();
}

void InventoryItem::InspectItem() {
  auto* o = owner.get();
  auto* layer = o ? o->inspection.get() : nullptr;
  if (!layer) return;
  layer->SetActive(true);
  // The level hotkey takes the screen for closed when neither this panel nor the inspection layer
  // is active. Hiding one therefore has to go with showing the other, as here and in
  // CloseInspection.
  if (auto* p = o->panel.get()) p->SetActive(false);
  auto* show = KutuBicakSahneManager::i();
  const ItemBilgi* c = InventoryHelpers::itemBilgi();
  if (!show || !c) return;
  int price = 0;
  // Gloves have their own price table and showcase call. The index counts within the chosen table:
  // index 5 reads FiyatlarEldiven[5] for a glove and Fiyatlar[5] otherwise, so it must be valid
  // for that table.
  if (baseName == "Glove") {
    show->DegistirEldiven(name, itembilgiIdx);
    price = c->FiyatlarEldiven[size_t(itembilgiIdx)];
  } else {
    show->Degistir(name, baseName, itembilgiIdx);
    price = c->Fiyatlar[size_t(itembilgiIdx)];
  }
  if (auto* p = PanelBicakGoster::i()) {
    // The panel's Close button deactivates the panel itself, not just the layer around it, so
    // activating the layer alone would not bring it back for a second inspection.
    p->gameObject()->SetActive(true);
    p->SetPrice(price);
    p->ShowShare(true);
  }
}

// ---------------------------------------------------------------- the screen

void InventoryManager::Start() {
  // Reload draws nothing without the catalogue, so it is loaded here if no earlier screen has done
  // so.
  if (!InventoryHelpers::itemBilgi()) InventoryHelpers::RuntimeInit();
  if (auto* s = KutuBicakSahneManager::i())
    if (auto* p = PanelBicakGoster::i()) {
      s->txtName = p->txtName;
      s->txtBaseName = p->txtBaseName;
    }
  // Runs before the first Reload because the cards store list positions. Rearranging the list
  // after they are built would leave them pointing at other entries.
  InventoryHelpers::InventoryDuzenle();
  Reload();
  // Developer switches for screenshots: a filter, an entry to inspect, a share.
  if (auto f = engine::Settings::Get("dev.inventoryFilter")) ChangeFilter(*f);
  // The delay lets the screen settle first. The filter above is applied earlier, so the number
  // counts the cards that are shown, not the owned list.
  if (engine::Settings::GetInt("dev.inventoryInspect", -1) >= 0) Invoke(&InventoryManager::DevInspect, 0.3f);
}

void InventoryManager::DevInspect() {
  const int n = engine::Settings::GetInt("dev.inventoryInspect", -1);
  // With four cards shown, 3 is the last number accepted; a larger one does nothing.
  if (n < 0 || size_t(n) >= items.size()) return;
  if (auto* i = items[size_t(n)].get()) i->InspectItem();
  if (engine::Settings::GetBool("dev.inventoryShare", false)) Invoke(&InventoryManager::DevShare, 1.5f);
}

void InventoryManager::DevShare() {
  if (auto* p = PanelBicakGoster::i()) p->Share();
}

// Escape steps back one level at a time: an open inspection returns to the list, and a second
// press closes the list.
void InventoryManager::Update() {
  if (!engine::Input::GetKeyDown(engine::KeyCode::Escape)) return;
  if (auto* l = inspection.get(); l && l->activeSelf()) CloseInspection();
  else On_PanelInventoryKapatClicked();
}

// The list is shown again without a Reload, so its scroll position and highlight are as the player
// left them.
void InventoryManager::CloseInspection() {
  if (auto* l = inspection.get()) l->SetActive(false);
  if (auto* s = KutuBicakSahneManager::i()) s->Hide();
  if (auto* p = panel.get()) p->SetActive(true);
}

void InventoryManager::PanelBosalt() {
  if (auto* c = content.get()) {
    // Works on a copy, since destroying a child changes the list of children that is being walked.
    std::vector<engine::Transform*> old(c->children().begin(), c->children().end());
    // Last first: the scene finds the newest objects quickest.
    for (auto it = old.rbegin(); it != old.rend(); ++it) engine::DestroyImmediate((*it)->gameObject());
  }
  items.clear();
}

// Appends one card per owned id that passes the filter, so PanelBosalt has to run first. If the
// list, the catalogue or the ids are missing, items stays empty and Reload shows the empty text.
void InventoryManager::PanelDoldur() {
  auto* c = content.get();
  const ItemBilgi* cat = InventoryHelpers::itemBilgi();
  auto ids = InventoryHelpers::inventory_idler();
  if (!c || !cat || !ids) return;
  engine::Ref<InventoryManager> self(this);
  const int equippedKnife = InventoryHelpers::aktifBicakSiraIdx();
  // pos counts through the whole owned list, including ids that the filter or a missing catalogue
  // entry skips. If the first of three ids is filtered out, the first card drawn carries siraIdx
  // 1, which is the position that equipping and selling need.
  for (size_t pos = 0; pos < ids->size(); ++pos) {
    const int id = (*ids)[pos];
    if (!FilterShows(filter, id)) continue;
    auto e = EntryTextFor(*cat, id);
    if (!e) continue;
    auto* cell = GameObject::Create("InventoryItem", c);
    th::Place(cell, th::kTopLeft, Vec2(0), kCell);
    auto* bg = cell->AddComponent<ui::Image>();
    bg->cornerRadius = th::kRadius * 0.6f;
    auto* item = cell->AddComponent<InventoryItem>();
    item->kind = e->kind;
    item->itembilgiIdx = e->index;
    item->siraIdx = int(pos);
    item->satisFiyat = e->salePrice;
    item->baseName = e->baseName;
    item->name = e->name;
    item->owner = self;
    item->background = bg;
    // Tapping the card equips it.
    auto* tap = cell->AddComponent<ui::Button>();
    tap->targetGraphic = bg;
    engine::Ref<InventoryItem> ref(item);
    tap->onClick.AddListener([ref] {
      if (auto* i = ref.get()) i->On_InventoryItemClicked();
    });
    // A freshly built list highlights the equipped knife; the kind test keeps other kinds in the
    // plain colour.
    bg->color = int(pos) == equippedKnife && e->kind == KutuItemTipi::Knife ? kSelected : th::kPanelRaised;
    item->picture = th::Picture(cell->transform(), "resim", e->picture, th::kTop, Vec2(0, -6), Vec2(120, 120));
    item->txtBase = th::Label(cell->transform(), "txtBase", e->baseName, th::kSmall, ui::TextAnchor::MiddleCenter, th::kTop,
                              Vec2(0, -130), Vec2(kCell.x - 12, 22), th::kTextDim);
    th::FitText(item->txtBase.get());
    item->txtName = th::Label(cell->transform(), "txtName", e->name, th::kSmall + 1, ui::TextAnchor::MiddleCenter, th::kTop,
                              Vec2(0, -152), Vec2(kCell.x - 12, 24));
    item->txtName.get()->bold = true;
    th::FitText(item->txtName.get());
    if (e->sellShown) {
      // Beside the View button the widths add up to the cell: 6 + 112 + 4 + 58 + 6 = 186. Alone,
      // the sell button takes 174, leaving 6 on either side.
      auto* sell = th::Button(cell->transform(), "btnSell", "Sell " + e->salePriceText, th::kBottomLeft, Vec2(6, 6),
                              Vec2(e->inspectShown ? 112 : 174, 38), th::ButtonKind::Danger, [ref] {
                                if (auto* i = ref.get()) i->ItemSat();
                              });
      th::FitText(th::Caption(sell));
      item->btnSell = sell->gameObject();
    }
    if (e->inspectShown) {
      auto* insp = th::Button(cell->transform(), "btnInspect", "View", th::kBottomRight, Vec2(-6, 6), Vec2(58, 38),
                              th::ButtonKind::Secondary, [ref] {
                                if (auto* i = ref.get()) i->InspectItem();
                              });
      item->btnInspect = insp->gameObject();
    }
    items.push_back(item);
  }
}

// Compares list positions, not card order, so it stays correct under a filter. Every other card
// returns to the plain colour, which leaves at most one highlighted.
void InventoryManager::Paint(int selected) {
  for (auto& r : items)
    if (auto* i = r.get())
      if (auto* bg = i->background.get()) bg->color = i->siraIdx == selected ? kSelected : th::kPanelRaised;
}

// Redraws everything that depends on the profile or the filter. The count covers all owned ids
// while the empty text follows the cards drawn, so a filter without matches can show "items: 12"
// above an empty list. That text has to be set after PanelDoldur has filled items.
void InventoryManager::Reload() {
  auto ids = InventoryHelpers::inventory_idler();
  if (auto* t = txtCount.get()) t->text = lang::F("items: {0}", {std::to_string(ids ? int(ids->size()) : 0)});
  if (auto* t = txtCoin.get()) t->text = std::to_string(Prefs::coin()) + " SV";
  PanelBosalt();
  PanelDoldur();
  if (auto* t = txtEmpty.get()) t->gameObject()->SetActive(items.empty());
  for (auto& [f, b] : filterButtons)
    if (auto* btn = b.get())
      if (auto* img = btn->gameObject()->GetComponent<ui::Image>()) img->color = f == filter ? th::kAccent : th::kSecondary;
}

// An unknown text keeps the current filter but still reloads. Scrolling to the top matters because
// the old position may lie beyond the end of a shorter list.
void InventoryManager::ChangeFilter(const std::string& text) {
  if (auto f = ItemFilterFromText(text)) filter = *f;
  Reload();
  if (auto* s = scroll.get()) s->ScrollToTop();
}

// In the "inventory" scene this leads to the main menu if one is registered. Over a level it just
// hides the panel; the hotkey notices that on its next Update and destroys the whole screen.
void InventoryManager::On_PanelInventoryKapatClicked() {
  if (auto* p = panel.get()) p->SetActive(false);
  if (engine::SceneManager::GetActiveScene() && engine::SceneManager::GetActiveScene()->name() == "inventory" &&
      engine::SceneManager::HasBuilder("mainmenu"))
    engine::SceneManager::LoadScene("mainmenu");
}

void InventoryManager::On_ShopClicked() {
  if (!openShop) return;
  if (auto* p = panel.get()) p->SetActive(false);
  openShop();
}

InventoryManager* BuildInventoryScreen(engine::Transform* parentCanvas) {
  // Without a parent the screen makes its own canvas, as the "inventory" scene does; the level
  // hotkey passes one in.
  auto* canvas = parentCanvas ? parentCanvas->gameObject() : th::Canvas("InventoryCanvas", 10);
  auto* ct = canvas->transform();
  auto* root = GameObject::Create("InventoryScreen", ct);
  th::Place(root, th::kCenter, Vec2(0), th::kReference);
  auto* mgr = root->AddComponent<InventoryManager>();
  engine::Ref<InventoryManager> ref(mgr);
  auto* panel = th::Panel(root->transform(), "pnlInventory", th::kCenter, Vec2(0), Vec2(1240, 690), "INVENTORY");
  mgr->panel = panel;
  th::BackButton(panel->transform(), [ref] {
    if (auto* m = ref.get()) m->On_PanelInventoryKapatClicked();
  });
  mgr->txtCount = th::Label(panel->transform(), "txtCount", "", th::kBody, ui::TextAnchor::MiddleRight, th::kTopRight,
                            Vec2(-220, -24), Vec2(180, 30), th::kTextDim);
  mgr->txtCoin = th::Label(panel->transform(), "txtCoin", "0 SV", th::kBody, ui::TextAnchor::MiddleRight, th::kTopRight,
                           Vec2(-24, -24), Vec2(180, 30), th::kGold);
  const std::pair<const char*, const char*> filters[] = {{"all", "All"},         {"knife", "Knives"}, {"spinner", "Spinners"},
                                                         {"glove", "Gloves"},    {"cape", "Capes"},   {"effect", "Effects"},
                                                         {"raceanim", "Race anims"}};
  float x = 20;
  for (auto [text, caption] : filters) {
    std::string t = text;
    auto* b = th::Button(panel->transform(), std::string("btnFilter_") + text, caption, th::kTopLeft, Vec2(x, -74),
                         Vec2(140, 42), th::ButtonKind::Secondary, [ref, t] {
                           if (auto* m = ref.get()) m->ChangeFilter(t);
                         });
    th::FitText(th::Caption(b));
    // The result is dereferenced unchecked, so each text in the table above has to be one that
    // ItemFilterFromText knows.
    mgr->filterButtons.emplace_back(*ItemFilterFromText(text), b);
    // The seventh button starts at 20 + 6 * 148 = 908 and ends at 1048; the shop button starts at
    // 1240 - 24 - 110 = 1106. An eighth would end at 1196 and cover it.
    x += 148;  // seven filters end before the shop button
  }
  // The button is created only if openShop is already set, so the callback has to be assigned
  // before the screen is built.
  if (InventoryManager::openShop)
    th::Button(panel->transform(), "btnShop", "Shop", th::kTopRight, Vec2(-24, -74), Vec2(110, 42), th::ButtonKind::Primary,
               [ref] {
                 if (auto* m = ref.get()) m->On_ShopClicked();
               });
  auto list = th::MakeGridList(panel->transform(), "lstItems", th::kBottom, Vec2(0, 16), Vec2(1200, 560), kCell,
                               "No items yet: open a case");
  mgr->content = list.content;
  mgr->scroll = list.scroll;
  mgr->txtEmpty = list.empty;
  // Inspection: the showcase in the 3D view with the panel below it.
  auto* layer = GameObject::Create("pnlInspect", root->transform());
  th::Place(layer, th::kCenter, Vec2(0), th::kReference);
  auto* inspect = th::Panel(layer->transform(), "PanelBicakGoster", th::kBottom, Vec2(0, 40), Vec2(760, 150));
  auto* p = inspect->AddComponent<PanelBicakGoster>();
  p->Build();
  p->onClose = [ref] {
    if (auto* m = ref.get()) m->CloseInspection();
  };
  auto* show = KutuBicakSahneManager::FindOrCreate(engine::Vec3(0, 0.3f, 3.0f));
  show->panel = inspect;
  show->txtName = p->txtName;
  show->txtBaseName = p->txtBaseName;
  mgr->inspection = layer;
  // Switched off last, once everything inside is wired. InspectItem switches it on again.
  layer->SetActive(false);
  return mgr;
}

}  // namespace game
