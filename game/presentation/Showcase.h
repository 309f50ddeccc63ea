#pragma once
// The 3D showcase of an item (the case prize, the inventory's inspection): every
// knife model and a glove on a slow turntable in front of the scene's camera.
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/core/Instance.h"
#include "engine/ui/Widgets.h"
#include "game/economy/ItemBilgi.h"

namespace game {

class KutuBicakSahneManager : public engine::Component, public engine::Instance<KutuBicakSahneManager> {
 public:
  const ItemBilgi* itemBilgi = nullptr;
  std::vector<engine::Ref<engine::GameObject>> models;  // by model id
  engine::Ref<engine::GameObject> turntable, glove;
  // The inspection panel and its texts (set by the screen that owns them).
  engine::Ref<engine::GameObject> panel;
  engine::Ref<engine::ui::Text> txtName, txtBaseName;
  float spinDegreesPerSecond = 35;

  // The showcase of the scene, made under a new object at `position` when there is none.
  static KutuBicakSahneManager* FindOrCreate(const engine::Vec3& position = engine::Vec3(0, 0, 2.2f));

  void Awake() override;
  void OnDestroy() override { ClearInstance(this); }
  void Update() override;

  // Shows knife `materyalIndex` (model found by its model name); false when the
  // model name is unknown ("Model Id bulunamadi" logged), nothing shown then.
  bool Degistir(const std::string& isim, const std::string& isimBase, int materyalIndex);
  void DegistirEldiven(const std::string& isim, int eldivenIndex);
  void Hide();

  // What is on show (tests): model id, -2 for the glove, -1 for nothing.
  int shownModel() const { return shown_; }

 private:
  void Oynat();
  void ShowPanel(const std::string& isim, const std::string& base);
  int shown_ = -1;
  float intro_ = 1;  // 0..1 of the "Oynat" pop-in
  float angle_ = 0;
};

}  // namespace game
