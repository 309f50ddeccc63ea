#pragma once
// The lucky wheel ("wheel"): 12 segments of 30 degrees; a spin costs one wheel
// credit and grants a knife, a glove, a spinner or coins at once; a free credit is
// offered once 1200 s of run time have passed since the last one.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/core/GameObject.h"
#include "engine/ui/Widgets.h"
#include "game/core/GameState.h"

namespace game {

// What a segment gives (KutuItemBilgi's fields the wheel uses).
struct WheelPrize {
  enum class Tip { None, Knife, Glove, Spinner, Sv } tip = Tip::None;
  int id = 0;   // catalogue index (gloves: without the 1000)
  int sv = 0;   // coins
  std::string isim, isimBase, picture;
};

// The item catalogue's side of the wheel: a weighted draw of a kind, and the inventory.
struct WheelLink {
  static inline std::function<std::optional<WheelPrize>(KutuCesidi)> drawItem;
  static inline std::function<void(int id)> inventoryAdd;
  static bool Ready() { return drawItem && inventoryAdd; }
};

// The wheel artwork: 12 wedges with their labels, drawn turned by `angle` degrees
// (counter-clockwise); the pointer sits at the top.
class WheelDisc : public engine::ui::Graphic {
 public:
  float angle = 0;
  std::vector<std::string> labels;
  void Draw(ImDrawList& list, const engine::ui::Rect& screen, const engine::Vec4& tint) override;
};

class LuckyWheelManager : public engine::Component {
 public:
  static constexpr int kSegments = 12;
  static constexpr int kBonusSeconds = 1200;
  static constexpr int kFirstVisitTimer = 999999;

  std::vector<std::string> WheelItemTipleri;  // one text per segment, in wheel order
  WheelPrize secilenItem;
  bool spinning = false;
  float wheelRotation = 15;  // degrees the wheel image is turned to (30 k + 15)
  float spinSeconds = 4;
  engine::Ref<WheelDisc> wheel;
  engine::Ref<engine::ui::Button> btnSpin, btnExtraSpin;
  engine::Ref<engine::ui::Text> txtSpin, txtCoin, txtCredit, txtNextBonus, lblNextBonus, txtBonusInfo, txtShowcase;
  engine::Ref<engine::ui::Image> imgShowcase;
  engine::Ref<engine::GameObject> loadingPanel;

  // The segment table: the full one with the item catalogue, coins only without it.
  static std::vector<std::string> DefaultSegments(bool items);

  void Start() override;
  void OnDestroy() override;
  void Update() override;

  void On_BtnLuckyWheel();
  void LuckyWheelCevir(int idx_sonuc);
  void SecilenItemBelirle(int carkid);
  void LuckyWheelAnimasyonBitti();
  void OdulluVideoIzlendi();
  void KalanSureGuncelle();
  void BtnKutuAcYenile();
  void ReloadCoinText();
  void On_BtnClose();

  // Next segment drawn (tests fix it); uniform 0..11 when unset.
  static inline std::function<int()> drawSegment;

 private:
  float spinFrom_ = 0, spinTo_ = 0, spinElapsed_ = -1;
};

void BuildWheel(engine::Scene& scene);

}  // namespace game
