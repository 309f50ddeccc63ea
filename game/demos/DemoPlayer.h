#pragma once
// Replaying a demo inside the level: the main camera, its listener and the HUD
// switch off, a demo camera with its own listener follows the recorded body
// positions and view angles, the demo viewmodel wears the recorded knife and glove,
// and the demo screen shows who ran, the recorded finish time, the running time and
// the speed; at the end a replay button shows, and close returns to the scoreboard.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/core/Instance.h"
#include "engine/core/Object.h"
#include "engine/ui/Widgets.h"
#include "game/config/RemoteTunables.h"
#include "game/demos/DemoData.h"

namespace engine {
class GameObject;
class Transform;
namespace render {
class Camera;
}
namespace audio {
class AudioListener;
}
namespace anim {
class Animator;
}
}  // namespace engine

namespace game {

// Advances through the frames once per rendered frame and moves the demo body.
class DemoPlayer : public engine::Component, public engine::Instance<DemoPlayer> {
 public:
  std::shared_ptr<const DemoData> demoData;
  engine::Ref<engine::Transform> player;  // the demo body; the demo camera hangs on it
  size_t idxDemoData = 0;
  float demoTime = 0;
  uint64_t framesApplied = 0;  // since the last StartDemo (reports, tests)

  static inline engine::Event<const DemoFrame&> OnDemoFrameChanged;
  static inline engine::Event<> OnDemoEnded;

  void Awake() override { SetInstance(this); }
  void OnDestroy() override { ClearInstance(this); }
  void Update() override;

  void StartDemo();  // frame 0, time 0, playing
  void StopDemo();   // pause
  bool playing() const { return on_; }
  void SwitchOn(bool on) { on_ = on; }
  // One playback step of dt seconds (what Update does).
  void Step(float dt);

 private:
  bool on_ = false;
};

// The demo viewmodel's knife and glove. The models and materials are the item
// view's (built elsewhere, under this object); this keeps the recorded slots, fires
// the model's animator trigger (again whenever the viewmodel is switched on) and
// gives the arms' idle animation its variety.
class DemoKnifeController : public engine::Component, public engine::Instance<DemoKnifeController> {
 public:
  int knifeId = -1, gloveId = -1;
  std::string animTrigger;  // the shown model's trigger, set by dressKnife
  engine::Ref<engine::anim::Animator> animator;  // the demo arms'
  // Dresses the demo viewmodel; returns the knife's model index (-1: none). Set by
  // the item view when it is part of the build.
  static inline std::function<int(DemoKnifeController&, int knifeId)> dressKnife;
  static inline std::function<void(DemoKnifeController&, int gloveId)> dressGlove;
  static inline engine::Event<int> OnDemoKnifeChanged;  // model index

  void Awake() override { SetInstance(this); }
  void Start() override;
  void OnEnable() override;
  void OnDestroy() override { ClearInstance(this); }
  void SetKnifeSkin(int id);
  void SetGloveSkin(int id);
  // "randomanim" of the arms' animator: a whole number from 0 to 99, every 2 s.
  void RandomAnim();

 private:
  void FireTrigger();
};

// The demo screen.
class DemoCanvasIngame : public engine::Component, public engine::Instance<DemoCanvasIngame> {
 public:
  engine::Ref<engine::ui::Text> txtRanking, txtNick, txtRecordTime, txtCurrentTime, txtSpeed;
  engine::Ref<engine::ui::Image> flagImage, rankImage, avatarImg;
  engine::Ref<engine::ui::Button> btnPlay;
  engine::Ref<engine::GameObject> speedBox;
  std::vector<std::string> AvatarImages;  // picture names
  static inline bool isActive = false;
  bool hasCurrentTime = false;

  void Awake() override;
  void Start() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;
  void On_PlayButtonClicked();
  void SetAvatarImage(int avatar_id);
  void OnDemoEnded();

 private:
  engine::Subscription endedSub_;
};

// The touch layout of a control scheme over the demo view: the analog stick and
// jump, the d-pad and jump, or jump alone. Demo frames carry no touch input, so it
// shows the layout only (the stick's knob rests); the demo view sets the scheme the
// demo was recorded with.
class DemoControlsPanel : public engine::Component {
 public:
  int controlType = 0;  // a ControlTypes value
  engine::Ref<engine::GameObject> analog, dpad, jump;
  engine::Ref<engine::ui::RectTransform> knob;
  engine::Vec2 knobRest{0};
  bool horizontalOnly = false;
  void Update() override;
};

// A stick image kept within 100 units of its rest position on each axis (only
// sideways when horizontal-only).
engine::Vec2 ClampStick(engine::Vec2 position, engine::Vec2 rest, bool horizontalOnly);

class DemoJoystickImage : public engine::Component {
 public:
  engine::Vec2 rest{0};
  bool horizontalOnly = false;
  void LateUpdate() override;
};

// Switches between the normal view and the demo view.
class DemoPlayerInGame : public engine::Component, public engine::Instance<DemoPlayerInGame> {
 public:
  engine::Ref<engine::render::Camera> mainCamera, demoCamera;
  engine::Ref<engine::audio::AudioListener> mainListener, demoListener;
  std::vector<engine::Ref<engine::GameObject>> hudCanvas;  // the HUD's objects
  engine::Ref<engine::GameObject> scoreboardCanvas, demoCanvas;
  engine::Ref<DemoPlayer> demoPlayer;
  engine::Ref<DemoKnifeController> demoKnifeController;
  std::vector<engine::Ref<engine::GameObject>> controlButtons;  // the touch overlay
  engine::Ref<DemoControlsPanel> controlsPanel;
  static inline bool& controlButtonsActive = RemoteTunables::controlButtonsActive;
  // A demo to play as soon as the level is up (skarv --demo FILE).
  static inline std::shared_ptr<const DemoData> playOnStart;

  void Awake() override;
  void Start() override;
  void OnDestroy() override;

  void PlayDemo(std::shared_ptr<const DemoData> demoData);
  void On_CloseDemoMode();
  void StopDemoMode();
  bool demoMode() const { return demoMode_; }

 private:
  void NormalView(bool showScoreboard);
  void PlayPending();
  void OnFrame(const DemoFrame& f);
  engine::Subscription frameSub_;
  bool demoMode_ = false;
};

// Fills the demo screen for a demo picked from the scoreboard: the row's place,
// the demo's nick, finish time, flag, rank and avatar.
void FillDemoCanvas(const DemoData& demo, const std::string& placeText);

// Builds the demo body with its camera and listener, the demo viewmodel and the
// demo screen into the scene being built; returns the switcher.
DemoPlayerInGame* BuildDemoView(engine::GameObject* mainCamera, std::vector<engine::GameObject*> hud,
                                engine::GameObject* scoreboardCanvas);

}  // namespace game
