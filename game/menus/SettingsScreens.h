#pragma once
// The two settings screens: the main menu's (OptionsManager) and the one that pauses
// a running level (OptionsIngameManager), with the key-binding capture they share.
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/core/Instance.h"
#include "engine/render/Components.h"
#include "engine/ui/Widgets.h"
#include "game/core/ControlTypes.h"
#include "game/movement/KeyBindings.h"

namespace game {

// Waits for the next key after a binding button was pressed; Escape cancels (unless
// the pause action is being bound). A refused key shows why.
class KeyCapture : public engine::Component {
 public:
  std::vector<engine::Ref<engine::ui::Text>> keyTexts;  // one per action
  engine::Ref<engine::ui::Text> txtMessage;
  KeyAction waiting = KeyAction::Count;
  void Begin(KeyAction a);
  void Update() override;
  void Refresh();
};

// Control-type buttons of a settings screen (the desktop schemes first).
struct ControlTypeButtons {
  std::vector<std::pair<ControlTypes, engine::Ref<engine::ui::Button>>> buttons;
  void Refresh() const;  // the current type in the accent colour
};

class OptionsManager : public engine::Component, public engine::Instance<OptionsManager> {
 public:
  engine::Ref<engine::GameObject> panel;
  std::vector<engine::Ref<engine::GameObject>> pages;
  std::vector<engine::Ref<engine::ui::Button>> tabs;
  engine::Ref<engine::ui::Slider> sldSens, sldBhop, sldFov, sldMusic, sldFx;
  engine::Ref<engine::ui::Text> txtSens, txtBhop, txtFov, txtMusicVol, txtFxVol, txtShadows, txt180, txtPin, txtTrainer;
  engine::Ref<engine::ui::Text> txtGraphicsStatus;
  engine::Ref<engine::ui::InputField> inputNick;
  ControlTypeButtons controlButtons;
  std::vector<std::pair<std::string, engine::Ref<engine::ui::Button>>> qualityButtons, aaButtons, displayButtons;
  std::vector<std::pair<int, engine::Ref<engine::ui::Button>>> fpsButtons;  // by frame-rate choice
  std::vector<std::pair<std::string, engine::Ref<engine::ui::Button>>> langButtons;  // by language code

  void Awake() override { SetInstance(this); }
  void OnDestroy() override { ClearInstance(this); }
  void OnEnable() override;
  void OnDisable() override;

  void ShowPage(int page);
  void Refresh();
  void OnNickChanged(const std::string& text);
  void On_UserPinClicked();
  void OnSensChanged(float v);
  void OnBhopChanged(float bhop);
  void On_ResetSens();
  void OnFovChanged(float v);
  void ControlTypeDegistir(ControlTypes c);
  void On_180Clicked();
  void On_TrainerClicked();  // the strafe trainer's setting
  void On_GolgeClicked();
  void On_OptionsAADegistir(const std::string& text);
  void GrafikAyarla(const std::string& name);
  void SetDisplay(bool fullscreen, int width, int height);

 private:
  void ApplyLevel();
  std::string wantedLevel_;
};

class OptionsIngameManager : public engine::Component, public engine::Instance<OptionsIngameManager> {
 public:
  static inline bool tps_button_disabled = true;
  engine::Ref<engine::GameObject> panel;
  engine::Ref<engine::ui::Slider> sldSens, sldFov;
  engine::Ref<engine::ui::Text> txtSens, txtFov, txtMusic, txtFx, txt180, txtHideGui, txtPractice, txtTrainer;
  engine::Ref<engine::ui::Button> btnPractice;
  engine::Ref<engine::ui::InputField> inputNick;
  engine::Ref<engine::render::Camera> cam;  // follows the field-of-view slider
  std::vector<engine::Ref<engine::GameObject>> hideGuiObjects;
  ControlTypeButtons controlButtons;
  bool showing = false;

  void Awake() override;
  void Start() override;
  void OnDestroy() override;
  void Update() override;

  void ShowOptions();
  void HideOptions();
  void Refresh();
  // The hide-interface setting applied to the HUD objects (hideGuiObjects).
  void RefreshHudVisibility();
  void On_Music();
  void On_Fx();
  void OnSensChanged(float v);
  void On_ResetSens();
  void OnFovChanged(float v);
  void On_ResetFov();
  void ControlTypeDegistir(ControlTypes c);
  void On_180Clicked();
  void On_HideGuiClicked();
  void On_TrainerClicked();
  // Switches practice for this level; the screen closes and the run starts again.
  void On_PracticeClicked();
  void On_RestartRun();
  void On_BackToMenu();

  // Builds the pause screen into the level shell (player camera `cam`).
  static OptionsIngameManager* Build(engine::render::Camera* cam);

 private:
  void ReloadControls();
  void ApplyAudio();
  // The body stands still while the screen shows; its speed comes back on resume.
  bool holding_ = false;
  engine::Vec3 heldVelocity_{0};
};

}  // namespace game
