#pragma once
// Practice: a level's runs stop counting while it is on. The map elements talk to
// this manager instead of the mode manager, so a platform gives nothing, the finish
// and a fall put the player back (at the last loaded slot, else at the start), and
// no demo, ghost, score, currency, counter or post comes of it. Positions, speeds
// and views are saved to slots and loaded back. Switching it on or off restarts
// the run clean; leaving the level switches it off.
#include <array>

#include "engine/core/Component.h"
#include "engine/core/Instance.h"
#include "engine/core/Math.h"
#include "engine/core/Object.h"
#include "game/core/GameState.h"
#include "game/core/IGameManager.h"
#include "game/core/TextLabel.h"

namespace game {

class PracticeMode : public engine::Component, public IGameManager, public engine::Instance<PracticeMode> {
 public:
  static constexpr int kSlots = 4;  // keys: KeyBindings (Practice, Save1..4, Load1..4)

  struct Slot {
    bool used = false;
    engine::Vec3 position{0}, velocity{0};
    engine::Quat body{1, 0, 0, 0}, camera{1, 0, 0, 0};
    float runTime = 0;  // what the timer showed when it was saved
  };
  std::array<Slot, kSlots> slots{};
  int lastSlot = -1;  // the slot a fall or the finish goes back to

  engine::Ref<TextLabel> label;  // the HUD's practice line
  static bool On();

  void Awake() override { SetInstance(this); }
  void OnDestroy() override;
  void Update() override;

  // False when practice cannot be switched here (a race, no mode manager).
  bool SetOn(bool on);
  bool Toggle() { return SetOn(!On()); }
  bool Save(int slot);
  bool Load(int slot);

  // The elements' calls while practice is on.
  void Olay_CarpismaSkorKutusu(engine::Component* gonderen, void* veri) override;
  void Olay_CarpismaZiplamaKutusu(engine::Component* gonderen, void* veri) override;
  void Olay_LevelTamamlandi(engine::Component* gonderen, void* veri) override;
  void Olay_OyuncuDustu(engine::Component* gonderen, void* veri) override;
  void baslangicAyarlama() override;
  void SkyBoxAyarla() override;
  void StartGame() override;

 private:
  void BackToPoint();
  void ShowLabel(const std::string& note = {});
  InterfaceRef<IGameManager> mode_;
};

}  // namespace game
