// Wiring of the item catalogue and inventory (when they are part of the build)
// into the shop, the wheel and the race buttons.
#include "game/menus/MenuScenes.h"

#include <random>

#include "engine/core/Random.h"
#include "engine/core/Scene.h"
#include "game/menus/ExtraCase.h"
#include "game/menus/LoadingManager.h"
#include "game/profile/Prefs.h"
#include "game/menus/MainMenuScript.h"
#include "game/menus/RaceButton.h"
#include "game/menus/Settings.h"
#include "game/menus/Shop.h"
#include "game/menus/Wheel.h"
#if SKARV_MENUS_ECONOMY
#include "game/economy/InventoryHelpers.h"
#include "game/economy/Kutu.h"
#include "game/economy/screens/EconomyScreens.h"
#endif
#if SKARV_MENUS_GHOSTS
#include "game/ghosts/Race.h"
#endif

namespace game {

// Assigns the static hooks through which the shop, wheel, case scene and race button reach the
// economy and ghost code. Hooks of a part that is switched off in the build are left untouched
// here.
void LinkMenuSubsystems() {
#if SKARV_MENUS_ECONOMY
  // The catalogue is looked up at each call, so it need not be there at link time; without one the
  // shop gets an empty stock.
  ShopLink::stock = [] {
    ShopStock s;
    const ItemBilgi* c = InventoryHelpers::itemBilgi();
    if (!c) return s;
    // Only the knives fill the fourth list, the base names; the other kinds leave it empty.
    s.knives = {c->Resimler, c->Fiyatlar, c->Isimler, c->IsimlerBase};
    s.gloves = {c->ResimlerGlove, c->FiyatlarEldiven, c->IsimlerEldiven, {}};
    s.capes = {c->ResimlerCape, c->FiyatlarCape, c->IsimlerCape, {}};
    s.effects = {c->ResimlerPlayerEffect, c->FiyatlarPlayerEffect, c->IsimlerPlayerEffect, {}};
    s.raceAnims = {c->ResimlerRaceAnim, c->FiyatlarRaceAnim, c->IsimlerRaceAnim, {}};
    return s;
  };
  ShopLink::inventoryAdd = [](int id) { InventoryHelpers::InventoryEkle(id); };
  // Tested once, here, so the inventory scene's builder must be registered before this function
  // runs, or neither hook is set.
  if (engine::SceneManager::HasBuilder("inventory")) {
    ShopLink::openInventory = [] { LoadingManager::ShowAndLoad("inventory"); };
    // The inventory's shop button comes back to the menu with the shop open.
    InventoryManager::openShop = [] {
      MainMenuScript::openOnStart = "shop";
      LoadingManager::ShowAndLoad(MenuScenes::MainMenu);
    };
  }
  WheelLink::drawItem = [](KutuCesidi kind) -> std::optional<WheelPrize> {
    const ItemBilgi* c = InventoryHelpers::itemBilgi();
    if (!c) return std::nullopt;
    static engine::Rng rng(std::random_device{}());
    OlasilikManager draw;
    draw.itemBilgi = c;
    draw.BaslangicDegerleriniAyarla();
    // The kind reaches the draw through the shared GameState, not as an argument. The previous
    // kind is put back before the id is tested, so the early return cannot leave the wheel's kind
    // behind.
    const KutuCesidi saved = GameState::KutuCesidi_;
    GameState::KutuCesidi_ = kind;
    const int id = draw.RastgeleItemId(rng);
    GameState::KutuCesidi_ = saved;
    if (id < 0) return std::nullopt;
    const KutuItemBilgi item = draw.ItemBilgiGetir(id);
    WheelPrize p;
    p.id = item.id;
    p.isim = item.isim;
    p.isimBase = item.isimBase;
    p.picture = item.resim;
    return p;
  };
  WheelLink::inventoryAdd = [](int id) { InventoryHelpers::InventoryEkle(id); };
  // The free-case offer over the case scene.
  ExtraCaseManager::coinYeterli = [] {
    // Reports false without a case manager or a catalogue. Coins equal to the price are enough:
    // 500 coins pass for a price of 500.
    auto* k = KutuAcManager::i();
    return k && InventoryHelpers::itemBilgi() && Prefs::coin() >= k->rules().KutuFiyat();
  };
  ExtraCaseManager::openCase = [] {
    if (auto* k = KutuAcManager::i()) k->KutuAc();
  };
  ExtraCaseManager::boosterShown = [] { return GameState::KutuCesidi_ == KutuCesidi::Booster; };
  // The case scene's music through the audio layer (made in the scene when it has none).
  KutuAcManager::playMusic = [](const std::string& name) {
    auto* audio = AudioManager::i();
    if (!audio) audio = engine::GameObject::Create("AudioManager")->AddComponent<AudioManager>();
    audio->soundMusic(name);
  };
  KutuAcManager::freeCaseOffer = [](bool ready) {
    if (auto* e = ExtraCaseManager::i()) {
      // Must be set first, because ExtraCaseCheck reads it. Calling the check here updates the
      // offer at once instead of at the next 0.1 s tick.
      e->anim_ready = ready;
      e->ExtraCaseCheck();
    }
  };
  // The static subscription outlives this call, and the active() test keeps a second call from
  // adding a handler that would build the free-case button twice.
  static engine::Subscription kutuLoaded;
  if (!kutuLoaded.active())
    kutuLoaded = engine::SceneManager::sceneLoaded().Subscribe([](engine::Scene& scene, engine::LoadSceneMode) {
      if (scene.name() != MenuScenes::Kutu) return;
      for (auto* root : scene.GetRootGameObjects())
        if (root->name == "KutuCanvas") ExtraCaseManager::Build(root->transform());
    });
#endif
#if SKARV_MENUS_GHOSTS
  RaceButton::drawMap = [](OyunMode mode) { return RaceFlow::DrawMap(mode); };
#endif
}

}  // namespace game
