#pragma once
// The free-case offer of the case scene: free cases (used before coins) granted
// again every GameState::ExtraCaseTime seconds, shown while the player cannot pay
// the case or has free cases waiting.
#include <cstdint>
#include <functional>
#include <string>

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/core/Instance.h"
#include "engine/ui/Widgets.h"

namespace game {

class ExtraCaseManager : public engine::Component, public engine::Instance<ExtraCaseManager> {
 public:
  engine::Ref<engine::ui::Button> btnFree, btnBanner;  // the banner may be absent
  engine::Ref<engine::ui::Text> txtFree, txtBanner;
  int64_t kalanSure = 0;
  bool anim_ready = true;
  engine::Vec4 activeColor{0.10980392f, 0.70980394f, 0.23921569f, 1};
  engine::Vec4 passiveColor{0, 0, 0, 0.1f};
  std::string tmplGet = "GET _ FREE CASE", tmplWait = "GET __ FREE CASE IN _", tmplExtra = "EXTRA CASE: _";

  // The case scene's side: can the player pay the case shown, open one, is it the booster.
  static inline std::function<bool()> coinYeterli;
  static inline std::function<void()> openCase;
  static inline std::function<bool()> boosterShown;

  void Awake() override;
  void Start() override;
  void OnDestroy() override { ClearInstance(this); }
  void ExtraCaseCheck();
  void BannerCheck();
  void On_FreeCase();
  void On_Banner();

  // Builds the offer over the case scene's canvas.
  static ExtraCaseManager* Build(engine::Transform* canvas);

 private:
  void Grant();
  void Show(engine::ui::Button* b, engine::ui::Text* t, const std::string& text, bool active);
};

}  // namespace game
