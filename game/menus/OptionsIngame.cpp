// The pause screen of a running level, the restart and pause keys, and the stored
// settings the level shell applies when it loads.
#include <cstdio>

#include "engine/core/Log.h"
#include "game/ui/Lang.h"
#include "engine/core/Scene.h"
#include "engine/input/Input.h"
#include "engine/physics/Rigidbody.h"
#include "engine/platform/Settings.h"
#include "game/core/GameState.h"
#include "game/core/Pending.h"
#include "game/demos/ScoreBoard.h"
#include "game/level/GameManager.h"
#include "game/level/Practice.h"
#include "game/menus/Booster.h"
#include "game/menus/LoadingManager.h"
#include "game/menus/Settings.h"
#include "game/menus/SettingsScreens.h"
#include "game/movement/InputManager.h"
#include "game/movement/StrafeMeter.h"
#include "game/movement/RigidbodyFirstPersonController.h"
#include "game/online/Network.h"
#include "game/profile/Prefs.h"
#include "game/ui/Theme.h"
#if SKARV_MENUS_WINDOW
#include "engine/window/Window.h"
#endif

namespace game {

namespace th = game::theme;
namespace ui = engine::ui;
using engine::GameObject;
using engine::Vec2;

namespace {
// Formats a value with two decimals for the sensitivity and field-of-view labels, so 1 becomes
// "1.00" and 62.456 becomes "62.46". snprintf cuts a longer result to the 31 characters that fit.
std::string F2(float v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.2f", double(v));
  return b;
}
// Builds the whole phrase, such as "Music On" or "180 Off", before handing it to lang::T, so the
// state word is part of the lookup. A null text is skipped, which lets Refresh run before a widget
// is set.
void Caption(ui::Text* t, bool on, const char* what) {
  if (t) t->text = lang::T(std::string(what) + (on ? " On" : " Off"));
}
// The order here is the left-to-right order of the control buttons in Build, where four fill the
// width of the row.
constexpr ControlTypes kSchemes[] = {ControlTypes::Standart, ControlTypes::Autowalk, ControlTypes::Both,
                                     ControlTypes::Joystick};
}  // namespace

// Publishes this instance to the code that must reach the pause screen. The hook captures nothing
// and looks the instance up on each call, so it does nothing when no pause screen exists.
void OptionsIngameManager::Awake() {
  SetInstance(this);
  GameState::OptionsInGame = this;
  pending::OptionsInGameLink::refreshHudVisibility = [] {
    if (auto* o = OptionsIngameManager::i()) o->RefreshHudVisibility();
  };
}

// GameState is cleared only if it still points here, so a newer instance that has already
// registered itself is left in place.
void OptionsIngameManager::OnDestroy() {
  ClearInstance(this);
  if (GameState::OptionsInGame.get() == this) GameState::OptionsInGame = {};
}

// Stored values are repaired first, then applied, then shown. With another order the settings or
// the widgets would start from the unrepaired numbers.
void OptionsIngameManager::Start() {
  // The level's repairs of stored values.
  Prefs::SetSensivity(settings::RepairSensLevel(Prefs::Sensivity()));
  // Only a value below 10 is written back. Refresh passes the stored value through RepairFov again
  // before it reaches the camera and the slider.
  const float fov = Prefs::Fov();
  if (fov < 10) Prefs::SetFov(settings::RepairFov(fov));
  settings::ApplyStored();
  ApplyAudio();
  Refresh();
}

// Handles at most one action a frame. The pause key is tested before the restart key and returns,
// so pressing both in one frame opens or closes the screen and does not restart.
void OptionsIngameManager::Update() {
  using engine::Input;
  // Developer switch "dev.pause": the pause screen opens once the first run started (screenshots).
  static bool devPauseDone = false;
  // The flag is static, so the switch works once per process and a reloaded level does not pause
  // itself again.
  if (!devPauseDone && GameState::gameStarted && engine::Settings::GetBool("dev.pause", false)) {
    devPauseDone = true;
    ShowOptions();
    return;
  }
  if (Input::GetKeyDown(KeyBindings::Get(KeyAction::Pause))) {
    if (showing) HideOptions();
    else ShowOptions();
    return;
  }
  // The restart key is ignored while the screen is open; the button on the panel covers that case.
  if (!showing && Input::GetKeyDown(KeyBindings::Get(KeyAction::Restart))) On_RestartRun();
}

// Opens the screen and freezes the run; HideOptions undoes these steps. Nothing happens before the
// run has started, so there is no pausing ahead of the first start.
void OptionsIngameManager::ShowOptions() {
  if (!GameState::gameStarted) return;
  showing = true;
  Refresh();
  if (auto* p = panel.get()) p->SetActive(true);
  if (auto* c = ControlTypesManager::i()) c->DisableAll();
  if (auto* im = InputManager::i()) im->DisableControls();
  GameState::Paused = true;
  // The run holds while paused: the timer stops (TimeManager) and so does the body,
  // or it would fly on, and fall or finish, with the clock standing.
  if (auto* body = GameState::playerRigidBody.get())
    if (auto* rb = body->rb.get(); rb && !rb->isKinematic() && !holding_) {
      // The velocity is read before the body turns kinematic, because HideOptions must give back
      // the speed of the moving body. The holding_ test above keeps a second call from overwriting
      // the saved value.
      heldVelocity_ = rb->velocity();
      holding_ = true;
      rb->SetKinematic(true);
    }
  engine::Cursor::SetLockState(engine::CursorLockMode::None);
  engine::Cursor::SetVisible(true);
  SettingsCanvas::OnEnabled.Invoke();
}

// Closes the screen and lets the run go on. Also reached from the control type, practice and
// restart actions, so closing must leave controls, body, cursor and pause flag ready for play by
// itself.
void OptionsIngameManager::HideOptions() {
  if (auto* p = panel.get()) p->SetActive(false);
  const bool wasShowing = showing;
  // Must be cleared before ReloadControls, which returns at once while showing is true.
  showing = false;
  ReloadControls();
  if (GameState::gameStarted)
    if (auto* body = GameState::playerRigidBody.get())
      if (auto* rb = body->GetComponent<engine::Rigidbody>()) {
        rb->SetKinematic(false);
        // The body is made dynamic first and then gets its velocity. A speed is restored only if
        // ShowOptions saved one; otherwise heldVelocity_ would be a leftover from an earlier
        // pause.
        if (holding_) rb->SetVelocity(heldVelocity_);
      }
  holding_ = false;
  GameState::Paused = false;
  // Reloads the controls a second time shortly after closing. If the screen has been opened again
  // within that 0.1 seconds, the showing test in ReloadControls turns the late call into nothing.
  Invoke(&OptionsIngameManager::ReloadControls, 0.1f);
  // The nickname is stored on closing, not while typing. An empty or unchanged field is ignored,
  // and the server is told only while the connection is open.
  if (auto* f = inputNick.get(); f && !f->text().empty() && f->text() != Prefs::ServerNick()) {
    Prefs::SetServerNick(f->text());
    if (auto* n = Network::i(); n && n->IsOpen()) n->SendPlayerInfo();
  }
  // The scoreboard's own row carries the name too.
  if (auto* gm = GameState::gameManagerSingle.get())
    if (auto* sb = gm->scoreBoard.get()) sb->RefreshOwnNick();
  engine::Cursor::SetLockState(engine::CursorLockMode::Locked);
  engine::Cursor::SetVisible(false);
  // OnDisabled answers the OnEnabled sent by ShowOptions, so it is skipped when this method runs
  // with the screen already closed.
  if (wasShowing) SettingsCanvas::OnDisabled.Invoke();
}

// Gives the controls back after a pause. In race mode they stay off until the run has started;
// outside race mode they are turned on regardless.
void OptionsIngameManager::ReloadControls() {
  if (showing) return;
  if (auto* im = InputManager::i()) im->controlEnabled = !GameState::raceMode || GameState::gameStarted;
  if (auto* c = ControlTypesManager::i()) c->Reload();
}

// Brings the widgets and the camera in line with the stored settings. The handlers below store a
// value and then call this, so no handler has to update its own widget.
void OptionsIngameManager::Refresh() {
  const float s = Prefs::Sensivity();
  if (auto* t = txtSens.get()) t->text = F2(s);
  // Set without notifying, because the slider's callback is OnSensChanged, which stores the value
  // and calls Refresh again. The field-of-view slider below needs the same care.
  if (auto* sl = sldSens.get()) sl->SetValueWithoutNotify(s);
  const float fov = settings::RepairFov(Prefs::Fov());
  if (auto* sl = sldFov.get()) sl->SetValueWithoutNotify(fov);
  if (auto* t = txtFov.get()) t->text = F2(fov);
  if (auto* c = cam.get()) c->fieldOfView = fov;
  controlButtons.Refresh();
  Caption(txt180.get(), Prefs::btn180Enabled(), "180");
  Caption(txtHideGui.get(), Prefs::HideGuiEnabled(), "Hide GUI");
  Caption(txtMusic.get(), settings::MusicOn(), "Music");
  Caption(txtFx.get(), settings::EffectsOn(), "Effects");
  Caption(txtPractice.get(), PracticeMode::On(), "Practice");
  Caption(txtTrainer.get(), StrafeTrainerOn(), "Trainer");
  // The same two conditions guard On_PracticeClicked, so the button looks usable just when a click
  // would have an effect.
  if (auto* b = btnPractice.get()) th::SetInteractable(b, !GameState::raceMode && PracticeMode::i());
  RefreshHudVisibility();
  // A focused field is left alone, or a refresh would wipe out the name being typed.
  if (auto* f = inputNick.get(); f && !f->isFocused()) f->SetText(Prefs::ServerNick());
}

// Switches an object only when its state is the wrong one. With hiding on, an object whose
// activeSelf is true matches and is turned off; one already off is not touched. Destroyed objects
// in the list are skipped.
void OptionsIngameManager::RefreshHudVisibility() {
  const bool hide = Prefs::HideGuiEnabled();
  for (auto& r : hideGuiObjects)
    if (auto* g = r.get(); g && g->activeSelf() == hide) g->SetActive(!hide);
}

// Muting covers the whole group, while the ambient track is also started or stopped to match.
// Without an AudioManager only the muting takes effect.
void OptionsIngameManager::ApplyAudio() {
  engine::audio::Audio::SetGroupMuted(engine::audio::AudioGroup::Music, !settings::MusicOn());
  engine::audio::Audio::SetGroupMuted(engine::audio::AudioGroup::Effects, !settings::EffectsOn());
  if (auto* a = AudioManager::i()) {
    if (settings::MusicOn()) a->soundMusic("ambient", true);
    else a->soundStop("ambient");
  }
}

// The setting is stored as the text "True" or "False", so the toggle writes the opposite of the
// current state. It is stored before ApplyAudio and Refresh, which both read it back. On_Fx works
// the same way.
void OptionsIngameManager::On_Music() {
  CachedPrefs::SetString(PString::b_music, settings::MusicOn() ? "False" : "True");
  ApplyAudio();
  Refresh();
}

void OptionsIngameManager::On_Fx() {
  CachedPrefs::SetString(PString::b_fx, settings::EffectsOn() ? "False" : "True");
  ApplyAudio();
  Refresh();
}

// Stores the value as given; the limits come from the slider's range in Build. The reset button
// passes 1 through here, so it takes the same path as a drag.
void OptionsIngameManager::OnSensChanged(float v) {
  Prefs::SetSensivity(v);
  Refresh();
}
void OptionsIngameManager::On_ResetSens() { OnSensChanged(1); }
// Refresh then carries the new angle to the camera, so the view changes behind the panel while the
// slider is dragged.
void OptionsIngameManager::OnFovChanged(float v) {
  Prefs::SetFov(v);
  Refresh();
}
void OptionsIngameManager::On_ResetFov() { OnFovChanged(60); }

// Picking a scheme also closes the screen. The choice is stored first, because HideOptions reloads
// the controls.
void OptionsIngameManager::ControlTypeDegistir(ControlTypes c) {
  Prefs::SetControlType(c);
  Refresh();
  HideOptions();
}

void OptionsIngameManager::On_180Clicked() {
  Prefs::Setbtn180Enabled(!Prefs::btn180Enabled());
  Refresh();
}

void OptionsIngameManager::On_HideGuiClicked() {
  Prefs::SetHideGuiEnabled(!Prefs::HideGuiEnabled());
  Refresh();
}

void OptionsIngameManager::On_TrainerClicked() {
  SetStrafeTrainerOn(!StrafeTrainerOn());
  Refresh();
}

// The screen is closed before the mode is switched, so the body is released and the pause flag
// cleared by the time Toggle runs.
void OptionsIngameManager::On_PracticeClicked() {
  auto* p = PracticeMode::i();
  if (!p || GameState::raceMode) return;
  HideOptions();
  p->Toggle();
}

// Shared by the restart key and the panel's button. An open screen is closed first, so the new
// attempt does not begin paused or with a held body.
void OptionsIngameManager::On_RestartRun() {
  if (showing) HideOptions();
  if (auto* b = ButonManager::i()) b->OnTryAgain();
}

// Leaves without HideOptions, so the cursor is not locked on the way to the menu. With no
// ButonManager the menu scene is loaded directly.
void OptionsIngameManager::On_BackToMenu() {
  if (auto* b = ButonManager::i()) {
    showing = false;
    GameState::Paused = false;
    b->OnMainMenu();
    return;
  }
  LoadingManager::ShowAndLoad(GameState::MainMenuSceneName);
}

// Creates the canvas, the manager and the widgets, and returns the manager with its panel hidden.
// The manager sits on its own holder beside the backdrop, so its Update still sees the pause key
// while the panel is inactive. Toggle captions start empty and get their text from Refresh.
OptionsIngameManager* OptionsIngameManager::Build(engine::render::Camera* camera) {
  auto* canvas = th::Canvas("OptionsIngameCanvas", 40);
  auto* holder = GameObject::Create("OptionsIngame", canvas->transform());
  auto* om = holder->AddComponent<OptionsIngameManager>();
  om->cam = camera;
  auto* bg = th::Backdrop(canvas->transform(), "pnlOptionsIngame");
  auto* panel = th::Panel(bg->transform(), "panel", th::kCenter, Vec2(0), Vec2(900, 600), "Paused");
  om->panel = bg;
  auto* pt = panel->transform();
  engine::Ref<OptionsIngameManager> ref(om);
  // Wraps a method as a click handler that looks the manager up through the Ref at each click, so
  // a click after its destruction does nothing.
  auto act = [ref](auto f) {
    return [ref, f] {
      if (auto* o = ref.get()) (o->*f)();
    };
  };
  th::BackButton(pt, act(&OptionsIngameManager::HideOptions), "Resume");
  auto row = [&](const char* name, const char* text, float y) {
    th::Label(pt, name, text, th::kBody, ui::TextAnchor::MiddleLeft, th::kTopLeft, Vec2(40, y), Vec2(200, 44));
  };
  // Values sit at x 680, in the gap between the slider's end at 240 + 430 = 670 and the reset
  // button at 770.
  auto value = [&](const char* name, float y) {
    return th::Label(pt, name, "", th::kBody, ui::TextAnchor::MiddleRight, th::kTopLeft, Vec2(680, y), Vec2(80, 44),
                     th::kGold);
  };
  row("lblSens", "Sensivty:", -80);
  om->sldSens = th::Slider(pt, "sldSens", th::kTopLeft, Vec2(240, -80), Vec2(430, 44), settings::kSensMin,
                           settings::kSensMax, 1, [ref](float v) {
                             if (auto* o = ref.get()) o->OnSensChanged(v);
                           });
  om->txtSens = value("txtSens", -80);
  th::Button(pt, "btnResetSens", "Reset", th::kTopLeft, Vec2(770, -80), Vec2(100, 44), th::ButtonKind::Secondary,
             act(&OptionsIngameManager::On_ResetSens));
  row("lblFov", "Field of view", -136);
  om->sldFov = th::Slider(pt, "sldFov", th::kTopLeft, Vec2(240, -136), Vec2(430, 44), settings::kFovMin,
                          settings::kFovMax, 60, [ref](float v) {
                            if (auto* o = ref.get()) o->OnFovChanged(v);
                          });
  om->txtFov = value("txtFov", -136);
  th::Button(pt, "btnResetFov", "Reset", th::kTopLeft, Vec2(770, -136), Vec2(100, 44), th::ButtonKind::Secondary,
             act(&OptionsIngameManager::On_ResetFov));
  row("lblControls", "Control type", -196);
  int k = 0;
  for (ControlTypes c : kSchemes) {
    // Buttons are 150 wide at steps of 158, leaving gaps of 8. The fourth starts at 240 + 3 * 158
    // = 714 and ends at 864, inside the 900 wide panel.
    auto* b = th::Button(pt, "btnControl" + std::string(ControlTypesName(c)), std::string(ControlTypesName(c)),
                         th::kTopLeft, Vec2(240 + float(k) * 158, -196), Vec2(150, 44), th::ButtonKind::Secondary,
                         [ref, c] {
                           if (auto* o = ref.get()) o->ControlTypeDegistir(c);
                         });
    om->controlButtons.buttons.emplace_back(c, b);
    ++k;
  }
  // Returns the button's caption, not the button, since Refresh rewrites that text to show the
  // state.
  auto toggle = [&](const char* name, float x, float y, void (OptionsIngameManager::*f)()) {
    return th::Caption(
        th::Button(pt, name, "", th::kTopLeft, Vec2(x, y), Vec2(158, 46), th::ButtonKind::Secondary, act(f)));
  };
  om->txtMusic = toggle("btnMusic", 40, -262, &OptionsIngameManager::On_Music);
  om->txtFx = toggle("btnFx", 206, -262, &OptionsIngameManager::On_Fx);
  om->txtHideGui = toggle("btnHideGui", 372, -262, &OptionsIngameManager::On_HideGuiClicked);
  om->txt180 = toggle("btn180", 538, -262, &OptionsIngameManager::On_180Clicked);
  om->txtTrainer = toggle("btnTrainer", 704, -262, &OptionsIngameManager::On_TrainerClicked);
  row("lblNick", "Nickname", -330);
  om->inputNick = th::TextField(pt, "inputNick", "Your name", th::kTopLeft, Vec2(240, -330), Vec2(320, 44));
  om->inputNick.get()->characterLimit = 20;
  om->btnPractice = th::Button(pt, "btnPractice", "", th::kTopLeft, Vec2(620, -330), Vec2(240, 46),
                               th::ButtonKind::Secondary, act(&OptionsIngameManager::On_PracticeClicked));
  om->txtPractice = th::Caption(om->btnPractice.get());
  auto* hint = th::Label(pt, "txtKeysHint", "", th::kSmall, ui::TextAnchor::MiddleLeft, th::kTopLeft, Vec2(40, -390),
                         Vec2(820, 30), th::kTextDim);
  // The keys as bound.
  th::SetText(hint, lang::F("{0}: settings    {1}: restart run    {2}: practice",
                            {KeyBindings::Shown(KeyBindings::Get(KeyAction::Pause)),
                             KeyBindings::Shown(KeyBindings::Get(KeyAction::Restart)),
                             KeyBindings::Shown(KeyBindings::Get(KeyAction::Practice))}));
  th::Button(pt, "btnRestartRun", "Restart run", th::kBottomLeft, Vec2(40, 30), Vec2(240, 52),
             th::ButtonKind::Primary, act(&OptionsIngameManager::On_RestartRun));
  th::Button(pt, "btnBackToMenu", "Main menu", th::kBottomRight, Vec2(-40, 30), Vec2(240, 52),
             th::ButtonKind::Danger, act(&OptionsIngameManager::On_BackToMenu));
  // Hidden last; ShowOptions turns the backdrop on again, and the panel inside it follows.
  bg->SetActive(false);
  return om;
}


namespace {
// While the after-run board is open, the room-code box and the room's avatars (top
// right, on canvases drawn above the board) step aside: faded out and not hit, still
// running, so the room code keeps its refresh.
class BoardClearsTheCorner : public engine::Component {
 public:
  // Works only on the frame where the board opens or closes. The group is added on first need and
  // then reused.
  void LateUpdate() override {
    const bool board = ScoreboardCanvas::isActive;
    if (board == cleared_) return;
    cleared_ = board;
    for (const char* name : {"roomCodeBox", "RoomAvatarsCanvas"})
      if (auto* g = GameObject::Find(name)) {
        auto* group = g->GetComponent<engine::ui::CanvasGroup>();
        if (!group) group = g->AddComponent<engine::ui::CanvasGroup>();
        group->alpha = board ? 0.0f : 1.0f;
        group->interactable = group->blocksRaycasts = !board;
      }
  }

 private:
  bool cleared_ = false;
};
}  // namespace

// Hooks the pause screen and the display settings into scene loading. Call it before the level
// loads, since it reacts to the load event. The static subscription makes a second call do
// nothing.
void EnableSettingsInLevelShell() {
  static engine::Subscription sub;
  if (sub.active()) return;
#if SKARV_MENUS_WINDOW
  settings::applyDisplay = [](bool fullscreen, int width, int height) {
    auto* w = engine::window::Window::Get();
    if (!w) return;
    if (!fullscreen) {
      // Fullscreen is left before the size is set, so the size goes to a normal window. Going
      // fullscreen ignores width and height.
      if (w->fullscreen()) w->SetFullscreen(false);
      w->SetSize(width, height);
    } else if (!w->fullscreen()) {
      w->SetFullscreen(true);
    }
  };
  settings::readFramePacing = []() -> settings::FramePacing {
    auto* w = engine::window::Window::Get();
    return w ? settings::FramePacing{w->vsync(), w->targetFrameRate} : settings::FramePacing{};
  };
  settings::applyFramePacing = [](settings::FramePacing p) {
    auto* w = engine::window::Window::Get();
    if (!w) return;
    // Vsync is touched only on a real change, while the frame rate target is simply overwritten.
    if (w->vsync() != p.vsync) w->SetVsync(p.vsync);
    w->targetFrameRate = p.targetFrameRate;
  };
#endif
  sub = engine::SceneManager::sceneLoaded().Subscribe([](engine::Scene& scene, engine::LoadSceneMode) {
    if (scene.name() == GameState::MainMenuSceneName) {
      settings::ApplyStored();
      return;
    }
    if (scene.name() != GameState::GameSceneName) return;
    // One pause screen is enough: if an instance is still alive, the canvas and the audio object
    // are not built again.
    if (OptionsIngameManager::i()) return;
    auto* camGo = GameObject::FindWithTag("MainCamera");
    // A missing camera is allowed; Refresh then just skips the field of view.
    auto* cam = camGo ? camGo->GetComponent<engine::render::Camera>() : nullptr;
    auto* om = OptionsIngameManager::Build(cam);
    if (auto* hud = GameObject::Find("HUD")) om->hideGuiObjects.emplace_back(hud);
    // The room's announcements (king, information texts) belong to the interface too.
    if (auto* ann = GameObject::Find("RoomAnnouncements")) om->hideGuiObjects.emplace_back(ann);
    auto* audio = GameObject::Create("AudioManager");
    audio->AddComponent<AudioManager>();
    AddBoosterToScoreBoard();  // the score booster on the map scoreboard
    om->gameObject()->AddComponent<BoardClearsTheCorner>();
  });
}

}  // namespace game
