#pragma once
// The first two scenes of a launch: privacy acceptance ("preinit") and sign-in with
// the loading animation ("init").
#include <string>

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/ui/Widgets.h"

namespace game {

class PreInitScene : public engine::Component {
 public:
  engine::Ref<engine::ui::Toggle> acceptToggle;
  engine::Ref<engine::ui::Button> btnOk;
  engine::Ref<engine::GameObject> privacyPanel;
  engine::Ref<engine::GameObject> loadingText;
  std::string prefkey = "privacy2";
  // The privacy policy page (setting "services.privacyPage").
  static std::string PrivacyPageUrl();

  void Start() override;
  void On_AcceptToggle(bool accepted);
  void On_Ok();
  void On_PrivacyPolicy();

 private:
  engine::Routine LoadInitAtEndOfFrame();
};

class InitManager : public engine::Component {
 public:
  engine::Ref<engine::ui::Text> loadingText;
  engine::Ref<engine::GameObject> console;  // made first when the console mode is set
  int dots = 0;

  void Start() override;
  void SignIn();
  void LoadingTick();
};

// Builders of the two scenes.
void BuildPreInit(engine::Scene& scene);
void BuildInit(engine::Scene& scene);

}  // namespace game
