// The level shell "game2": player body, first-person camera, HUD, the run
// managers, the demo view and the map scoreboard. The map itself is loaded additively by
// GameManager.
#include <memory>

#include "engine/core/GameObject.h"
#include "game/ui/Lang.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/core/Transform.h"
#include "engine/input/Input.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Rigidbody.h"
#include "engine/render/Components.h"
#include "game/core/GameState.h"
#include "game/core/TextLabel.h"
#include "game/level/Elements.h"
#include "game/level/GameManager.h"
#include "game/level/Practice.h"
#include "game/level/RunTrace.h"
#include "game/level/Splits.h"
#include "game/level/MapFile.h"
#include "game/level/TimeManager.h"
#include "game/movement/InputManager.h"
#include "game/movement/PlayerAudioControl.h"
#include "game/movement/RigidbodyFirstPersonController.h"
#include "game/profile/Prefs.h"
#include "game/scenes/HudWidgets.h"
#include "game/ui/Theme.h"
#include "game/scenes/MovementSound.h"
#include "engine/audio/Audio.h"
#include "game/scenes/Scenes.h"
#include "game/demos/DemosLevel.h"
#include "game/demos/ScoreBoard.h"

namespace game {

using engine::GameObject;
using engine::Vec2;
using engine::Vec3;

namespace {

// Must equal kCanvas in HudWidgets.cpp: offsets are worked out with this size and laid out on that
// canvas.
constexpr Vec2 kHudCanvas{1280, 720};

// Positions below are given on the 1280x720 canvas and kept relative to `anchor`
// (0..1 from the top left), so they stay at their edge or corner in any window shape.
TextLabel* Label(const char* name, engine::Transform* parent, Vec2 at, float size, const std::string& text = "",
                 Vec2 anchor = Vec2(0)) {
  auto* g = GameObject::Create(name, parent);
  auto* l = g->AddComponent<TextLabel>();
  l->anchor = anchor;
  // Turns a canvas point into an offset from the anchor: (100, 560) with anchor (0, 1) becomes
  // (100, -160), that is 160 above the bottom edge.
  l->position = at - anchor * kHudCanvas;
  l->size = size;
  l->text = text;
  return l;
}

// A HUD figure: outlined text on a plate, with a small caption before it and a unit after it.
TextLabel* Figure(const char* name, engine::Transform* parent, Vec2 anchor, Vec2 offset, float size, float width,
                  TextLabel::Align align, const std::string& text, const std::string& caption,
                  const std::string& unit = "") {
  auto* l = GameObject::Create(name, parent)->AddComponent<TextLabel>();
  l->anchor = anchor;
  // Unlike Label and Button, a figure takes its offset from the anchor directly, with no canvas
  // point to convert.
  l->position = offset;
  l->size = size;
  l->width = width;
  l->align = align;
  // Makes HudWidgets build this label through the theme instead of as bare text.
  l->plate = true;
  l->text = text;
  // Caption and unit are translated once, here, and kept out of text, so whoever updates the
  // figure writes just the value. They must be in place before HudWidgets binds the label, which
  // happens at its next LateUpdate.
  if (!caption.empty()) l->prefix = "<size=15><color=#B3BFD9>" + lang::T(caption) + "</color></size>  ";
  if (!unit.empty()) l->suffix = "<size=20><color=#B3BFD9> " + lang::T(unit) + "</color></size>";
  return l;
}

HudButton* Button(const char* name, engine::Transform* parent, Vec2 at, Vec2 extent, const std::string& caption,
                  Vec2 anchor = Vec2(0)) {
  auto* g = GameObject::Create(name, parent);
  auto* b = g->AddComponent<HudButton>();
  b->anchor = anchor;
  // The same conversion as for labels: (1130, 560) with anchor (1, 1) becomes (-150, -160),
  // measured from the bottom-right corner to the button's top-left corner.
  b->position = at - anchor * kHudCanvas;
  b->extent = extent;
  b->caption = caption;
  return b;
}

// An on-screen control that holds an input direction while pressed.
GameObject* DirectionButton(const char* name, engine::Transform* parent, Vec2 at, const char* dir, const char* caption,
                            Vec2 anchor) {
  auto* b = Button(name, parent, at, Vec2(90, 90), caption, anchor);
  // Copied into a string that the handler owns, so it does not depend on the caller's pointer
  // staying valid.
  std::string d = dir;
  b->onHold = [d](bool down) {
    // The manager is looked up on each press and release; without one the press is ignored.
    if (auto* im = InputManager::i()) down ? im->PointerDown(d) : im->PointerUp(d);
  };
  return b->gameObject();
}

std::shared_ptr<engine::PhysicMaterial> ZeroFriction(const char* name) {
  auto m = std::make_shared<engine::PhysicMaterial>();
  m->name = name;
  m->dynamicFriction = 0;
  m->staticFriction = 0;
  // With Minimum the lower friction of the two touching materials counts, so the zero here wins
  // whatever the map's surfaces use.
  m->frictionCombine = engine::PhysicMaterialCombine::Minimum;
  return m;
}

}  // namespace

// Builds in order of dependence: the HUD labels exist before the managers that point to them, the
// control objects before DisableAll, and the scoreboard panel before GameManager receives it.
void BuildLevelShell(engine::Scene&) {
  // On the desktop the locked mouse is the right-half look drag.
  if (!RigidbodyFirstPersonController::mobilePlatform) engine::Input::mouseAsTouch = true;

  // Player body.
  auto* player = GameObject::Create("Player");
  player->tag = "Player";
  auto* rb = player->AddComponent<engine::Rigidbody>();
  rb->SetMass(RigidbodyFirstPersonController::kMass);
  // Keeps contacts from tipping the capsule over.
  rb->SetFreezeRotation(true);
  // Sweeps the body between physics steps, so that at high speed it does not pass through thin
  // geometry.
  rb->SetCollisionDetectionMode(engine::CollisionDetectionMode::Continuous);
  // Starts kinematic because the shell has no map under the player yet and gravity would pull the
  // body down. Nothing in this function switches it back.
  rb->SetKinematic(true);
  auto* capsule = player->AddComponent<engine::CapsuleCollider>();
  capsule->SetRadius(RigidbodyFirstPersonController::kCapsuleRadius);
  capsule->SetHeight(RigidbodyFirstPersonController::kCapsuleHeight);
  capsule->SetSharedMaterial(ZeroFriction("player"));
  auto* kol = player->AddComponent<engine::CapsuleCollider>();  // the arm collider
  kol->SetRadius(0.55f);
  kol->SetHeight(1.1f);
  kol->SetCenter(Vec3(0, 0.2f, 0));
  kol->SetSharedMaterial(ZeroFriction("player_kol"));
  auto* ctl = player->AddComponent<RigidbodyFirstPersonController>();
  // Two CapsuleColliders sit on the player, so a lookup by type could not tell them apart; the
  // controller is handed each one explicitly.
  ctl->capsule = capsule;
  ctl->kolCollider = kol;
  player->AddComponent<PlayerAudioControl>();
  // MovementSound finds this source with GetComponent, so it must sit on the player itself. The
  // source has no clip yet: MovementSound loads it in Start, and the loop then runs until it is
  // stopped.
  auto* loop = player->AddComponent<engine::audio::AudioSource>();
  loop->loop = true;
  player->AddComponent<MovementSound>();
  player->AddComponent<PlayerDownControl>();

  // First-person camera.
  auto* camGo = GameObject::Create("MainCamera", player->transform());
  camGo->tag = "MainCamera";
  camGo->transform()->SetLocalPosition(Vec3(0, 0.6f, 0));
  auto* cam = camGo->AddComponent<engine::render::Camera>();
  float fov = Prefs::Fov();
  // A stored value below 10, such as 0, falls back to 60; larger values are used as they are.
  cam->fieldOfView = fov < 10 ? 60 : fov;
  cam->nearClipPlane = 0.05f;
  cam->farClipPlane = 1000;
  ctl->cam = camGo->transform();

  // HUD: game labels and buttons, shown as widgets of one canvas.
  auto* hudCanvas = GameObject::Create("HUDCanvas");
  // The widgets live under this object, while the labels and buttons they mirror live under HUD,
  // so both are handed to AddDemosToLevel.
  hudCanvas->AddComponent<HudWidgets>();
  auto* hud = GameObject::Create("HUD");
  auto* ht = hud->transform();
  // Timer top centre, speed bottom centre, score and currency small in the top-left corner.
  using Align = TextLabel::Align;
  auto* timeLabel = Figure("txtTime", ht, Vec2(0.5f, 0), Vec2(0, 12), 38, 300, Align::Center, "00:00.000", "TIME");
  auto* speedLabel = Figure("txtSpeed", ht, Vec2(0.5f, 1), Vec2(0, -74), theme::kHudFigure, 240, Align::Center, "0",
                            "", "u/s");
  auto* scoreLabel = Figure("txtScore", ht, Vec2(0), Vec2(14, 12), theme::kHudCorner, 190, Align::Left, "0", "SCORE");
  auto* coinLabel = Figure("txtCoins", ht, Vec2(0), Vec2(14, 56), theme::kHudCorner, 190, Align::Left, "0", "COINS");
  hud->AddComponent<HudCoins>()->label = coinLabel;
  ctl->TextSpeed = speedLabel;
  auto* rankPanel = GameObject::Create("RankPanel3D", ht);
  auto* rankText = rankPanel->AddComponent<TextLabel>();
  rankText->anchor = Vec2(0.5f, 0);
  rankText->align = Align::Center;
  rankText->position = Vec2(0, 190);
  rankText->width = 800;
  rankText->size = 40;
  // The panel starts hidden, and HudWidgets hides its proxy along with it, since the proxy follows
  // whether the label is active.
  rankPanel->SetActive(false);

  // Managers.
  auto* mgr = GameObject::Create("GameManager");
  auto* input = mgr->AddComponent<InputManager>();
  (void)input;
  auto* schemes = mgr->AddComponent<ControlTypesManager>();
  auto* butons = mgr->AddComponent<ButonManager>();
  auto* timer = mgr->AddComponent<TimeManager>();
  timer->UITextTime = timeLabel;
  auto* score = mgr->AddComponent<ScoreManager>();
  score->UITextScore = scoreLabel;

  // On-screen controls of the schemes.
  schemes->joystick_dpad = GameObject::Create("joystick_dpad", ht);
  {
    // The four buttons share one parent, so the scheme switches them on or off as a group.
    auto* d = schemes->joystick_dpad.get()->transform();
    const Vec2 bottomLeft(0, 1);
    DirectionButton("dpad_fwd", d, Vec2(130, 470), "fwd", "W", bottomLeft);
    DirectionButton("dpad_bck", d, Vec2(130, 610), "bck", "S", bottomLeft);
    DirectionButton("dpad_left", d, Vec2(40, 540), "left", "A", bottomLeft);
    DirectionButton("dpad_right", d, Vec2(220, 540), "right", "D", bottomLeft);
  }
  schemes->joystick_jump = DirectionButton("joystick_jump", ht, Vec2(1130, 560), "jump", "JUMP", Vec2(1, 1));
  schemes->joystick_jump_pnl = GameObject::Create("joystick_jump_pnl", ht);
  schemes->joystick_leftWheel = GameObject::Create("joystick_leftWheel", ht);
  Label("wheel", schemes->joystick_leftWheel.get()->transform(), Vec2(100, 560), 28, "(     )", Vec2(0, 1));
  {
    auto* knob =
        Label("wheel_knob", schemes->joystick_leftWheel.get()->transform(), Vec2(122, 560), 28, "o", Vec2(0, 1));
    auto* img = schemes->joystick_leftWheel.get()->AddComponent<JoystickImg>();
    img->knob = knob;
    // Read back from the label, so it is the anchored offset (122, -160) and can be compared with
    // knob->position directly; the canvas point (122, 560) could not.
    img->rest = knob->position;
  }
  schemes->joystick_leftWheel_autowalk = GameObject::Create("joystick_leftWheel_autowalk", ht);
  {
    auto* b = Button("joystick_180", ht, Vec2(1130, 440), Vec2(90, 60), "180", Vec2(1, 1));
    b->onClick = [] {
      if (auto* c = GameState::playerRigidBody.get()) c->Don180();
    };
    schemes->joystick_180 = b->gameObject();
  }
  {
    // The tap zones are 300 wide and reach from y 300 to the bottom at 720, the right one from x
    // 980 to 1280. Anchored at mid-height, their offset is 300 - 360 = -60.
    auto* l = Button("tap_left", ht, Vec2(0, 300), Vec2(300, 420), "<", Vec2(0, 0.5f));
    l->onHold = [](bool held) {
      if (auto* b = ButonManager::i()) b->OnTabControllerLeft(held);
    };
    schemes->tap_left = l->gameObject();
    auto* r = Button("tap_right", ht, Vec2(980, 300), Vec2(300, 420), ">", Vec2(1, 0.5f));
    r->onHold = [](bool held) {
      if (auto* b = ButonManager::i()) b->OnTabControllerRight(held);
    };
    schemes->tap_right = r->gameObject();
    schemes->tap_leftHalf = GameObject::Create("tap_leftHalf", ht);
    schemes->tap_rightHalf = GameObject::Create("tap_rightHalf", ht);
  }
  // Called once all the scheme objects above are assigned; any earlier and some of the references
  // would still be empty.
  schemes->DisableAll();

  // Recorder, demo view and the map scoreboard (after every run).
  AfterRunPanel* panel = AddDemosToLevel(mgr, player, camGo, {hudCanvas, hud});

  auto* deaths = GameObject::Create("DeathControlPanel", ht);
  deaths->AddComponent<DeathControlPanel>();

  auto* gm = mgr->AddComponent<GameManager>();
  // Practice (P by default): its HUD line sits under the timer, hidden until it is on.
  auto* practice = mgr->AddComponent<PracticeMode>();
  // Clears the timer: that figure starts at 12 and asks for 38 * 1.6 = 60.8 units of height when
  // unwrapped, so it ends near 73, above this line at 80. The split line follows at 124.
  practice->label = Figure("txtPractice", ht, Vec2(0.5f, 0), Vec2(0, 80), theme::kHudCorner, 660, Align::Center,
                           "PRACTICE", "");
  practice->label.get()->color = theme::kGold;
  practice->label.get()->gameObject()->SetActive(false);
  // Splits against the best run: the live split sits under the timer as well.
  mgr->AddComponent<RunSplits>();
  // The component sits on the HUD object and not on its label, because it deactivates the label's
  // object; from there it would get no more updates and could not show the label again. HudStrafe
  // is placed on the HUD for the same reason.
  auto* splitHud = hud->AddComponent<HudSplits>();
  splitHud->label = Figure("txtSplit", ht, Vec2(0.5f, 0), Vec2(0, 124), theme::kHudCorner, 520, Align::Center, "",
                           "SPLIT");
  splitHud->label.get()->gameObject()->SetActive(false);
  // Speed over the run for the scoreboard's plot.
  mgr->AddComponent<RunTrace>();
  // The strafe trainer (a setting): the jump's figures and the keys held, over the speed.
  auto* strafe = hud->AddComponent<HudStrafe>();
  // Stacked upwards from the bottom edge: speed at -74, keys at -150, jump figures at -196. Moving
  // one means checking the others.
  strafe->keysLabel = Figure("txtKeys", ht, Vec2(0.5f, 1), Vec2(0, -150), theme::kHudCorner, 300, Align::Center, "", "");
  strafe->jumpLabel = Figure("txtStrafe", ht, Vec2(0.5f, 1), Vec2(0, -196), theme::kHudCorner, 460, Align::Center, "",
                             "JUMP");
  strafe->keysLabel.get()->gameObject()->SetActive(false);
  strafe->jumpLabel.get()->gameObject()->SetActive(false);
  gm->RankPanel3D = rankPanel;
  gm->RankText3D = rankText;
  gm->scoreBoard = panel;
  // Captures nothing and looks the manager up when called, so leaving after it is gone does
  // nothing.
  butons->onLeaveLevel = [] {
    if (auto* g = GameState::gameManagerSingle.get()) {
      g->AnalyticsBolumdenCikildi();
      if (auto* sb = g->scoreBoard.get()) sb->Hide();
    }
  };
}

namespace {
// The scoreboard's split table with a made-up run, for looking at it.
struct SplitsPreview : engine::Component {
  // Runs in Start, when the builder has already added the scoreboard and RunSplits; neither
  // instance is checked for null, so this component works only in a scene that has both.
  void Start() override {
    auto* s = RunSplits::i();
    s->names = {"star_1", "star_2", "star_3", "tower", "long_jump", RunSplits::kFinishName};
    // names, run and best are parallel and must have equal length. The figures cover different
    // cases: star_2 is 180 behind (5900 against 5720), the finish 175 ahead (25105 against 25280),
    // and long_jump has -1 in place of a run time.
    s->run = {4020, 5900, 7420, 9310, -1, 25105};
    s->best = {4100, 5720, 7500, 9120, 10760, 25280};
    auto* b = ScoreBoardManager::i();
    // Set before Show, so the board opens with the split table already chosen.
    b->splitsShown = true;
    b->Show(125);
  }
};
}  // namespace

// Only registers the builders; nothing is built until a scene is loaded by name, so this has to
// run before the first such load.
void RegisterGameScenes() {
  engine::SceneManager::RegisterBuilder("splits_preview", [](engine::Scene&) {
    auto* mgr = GameObject::Create("GameManager");
    BuildScoreBoard(mgr);
    mgr->AddComponent<RunSplits>();
    mgr->AddComponent<SplitsPreview>();
  });
  engine::SceneManager::RegisterBuilder(GameState::GameSceneName, BuildLevelShell);
  RegisterMapSceneLoader();
}

}  // namespace game
