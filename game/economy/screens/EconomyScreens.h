#pragma once
// The case scene "kutu" (every case kind and price, the 50-entry reel, the prize
// showcase) and the inventory screen (filters, equip, sell, inspection with share).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/core/Instance.h"
#include "engine/core/Random.h"
#include "engine/core/Routine.h"
#include "engine/input/Input.h"
#include "engine/ui/Widgets.h"
#include "game/economy/InventoryHelpers.h"
#include "game/economy/Kutu.h"

namespace game {

// The inspection panel over the showcase: names, price, the player's nickname and
// rank, share and close.
class PanelBicakGoster : public engine::Component, public engine::Instance<PanelBicakGoster> {
 public:
  engine::Ref<engine::ui::Text> txtName, txtBaseName, txtPrice, txtNick;
  engine::Ref<engine::ui::Image> imgPrice, imgRank;
  engine::Ref<engine::GameObject> header, btnShare, btnClose;
  std::function<void()> onClose;
  std::string lastShareFile;  // where the last share picture went (tests)

  // Makes the panel's widgets (called by the screen that owns it, so they exist
  // while the panel is still hidden).
  void Build();
  void Awake() override { SetInstance(this); }
  void OnDestroy() override { ClearInstance(this); }
  void OnEnable() override { RefleshPlayerInfo(); }
  void SetPrice(int price);
  void RefleshPlayerInfo();
  void ShowShare(bool on);
  void Share();

 private:
  engine::Routine ShareRoutine();
};

class KutuAcManager : public engine::Component, public engine::Instance<KutuAcManager> {
 public:
  // Parts of the screen (made by the scene builder).
  engine::Ref<engine::Transform> reelContent;
  engine::Ref<engine::ui::Text> txtHeader, txtCoin, txtOpen, txtExtra;
  engine::Ref<engine::ui::Button> btnOpen, btnExtra;
  engine::Ref<engine::ui::Image> caseImage, currencyImage;
  engine::Ref<engine::GameObject> normalButtons, reelPanel, casePanel;
  std::vector<engine::Ref<engine::ui::Button>> kindButtons;

  // The free-case offer of the menu (cleared while the reel turns); may be empty.
  static inline std::function<void(bool ready)> freeCaseOffer;
  // Plays a named music of the audio layer ("caseopen" when an item is won); may be empty.
  static inline std::function<void(const std::string& name)> playMusic;
  float reelSeconds = 6.5f;

  // Per visit (usage counters only).
  int say_kutu = 0, say_sn = 0, toplam_bicak = 0, toplam_coin = 0, toplam_glove = 0;

  KutuItemBilgi secilenItem;
  const KutuReel& reel() const { return reel_; }
  bool reelRunning() const { return reelT_ < 1; }
  float reelProgress() const { return reelT_; }

  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;

  void KutuAc();
  void KutuAcHazirla();  // a display reel (no prize)
  void KutuAcBosalt();
  void Reload();
  void KutuAcAnimasyonBitti();
  void BtnKutuAcYenile();
  void On_BtnClose();
  void SetKind(KutuCesidi kind);  // the tabs of every case kind
  const KutuKurallari& rules() const { return *rules_; }
  // Jumps the running reel to a fraction of its run (screenshots, tests).
  void SeekReel(float t) { reelT_ = std::clamp(t, 0.0f, 1.0f); }
  engine::Rng rng;

 private:
  void ShowReel(const KutuReel& r);
  void PlaceReel(float t);
  void ShowBalance();
  void CountSecond() { ++say_sn; }
  std::unique_ptr<KutuKurallari> rules_;
  KutuReel reel_;
  float reelT_ = 1;
  bool opened_ = false;
};

class InventoryManager;

class InventoryItem : public engine::Component {
 public:
  KutuItemTipi kind = KutuItemTipi::Knife;
  int itembilgiIdx = 0, siraIdx = 0, satisFiyat = 0;
  engine::Ref<engine::ui::Image> background, picture;
  engine::Ref<engine::ui::Text> txtBase, txtName, txtPrice;
  engine::Ref<engine::GameObject> btnSell, btnInspect;
  engine::Ref<InventoryManager> owner;
  std::string baseName, name;
  void On_InventoryItemClicked();  // equip
  void SeciliAyarla();
  void ItemSat();
  void InspectItem();
};

class InventoryManager : public engine::Component, public engine::Instance<InventoryManager> {
 public:
  engine::Ref<engine::GameObject> panel;
  engine::Ref<engine::Transform> content;
  engine::Ref<engine::ui::ScrollRect> scroll;
  engine::Ref<engine::ui::Text> txtCount, txtCoin, txtEmpty;
  std::vector<std::pair<ItemFilterType, engine::Ref<engine::ui::Button>>> filterButtons;
  engine::Ref<engine::GameObject> inspection;  // the inspection layer (panel + showcase)
  ItemFilterType filter = ItemFilterType::All;
  std::vector<engine::Ref<InventoryItem>> items;

  void Awake() override { SetInstance(this); }
  void Start() override;
  void OnDestroy() override { ClearInstance(this); }
  void Update() override;
  void Reload();
  void ChangeFilter(const std::string& text);
  void PanelBosalt();
  void PanelDoldur();
  void On_PanelInventoryKapatClicked();
  void On_ShopClicked();
  void Paint(int selectedSiraIdx);
  void CloseInspection();
  void DevInspect();
  void DevShare();

  // The shop screen (the menu's); empty: the button is hidden.
  static inline std::function<void()> openShop;
};

// The inventory over a running level, on a key.
class InventoryHotkey : public engine::Component {
 public:
  engine::KeyCode key = engine::KeyCode::I;
  void Start() override;  // developer switch dev.levelInventoryMs opens it after a while
  void Update() override;
  void Open();
  void Close();
  bool open() const { return screen_.get() != nullptr; }

 private:
  engine::Ref<engine::GameObject> screen_, showcase_;
};
// Adds the inventory key to every level shell ("game2") that loads.
void EnableInventoryKeyInLevel();

// Registers "kutu" and "inventory" with the scene manager.
void RegisterEconomyScenes();
// The inventory screen built into the current scene (also the level's key).
InventoryManager* BuildInventoryScreen(engine::Transform* parentCanvas = nullptr);

}  // namespace game
