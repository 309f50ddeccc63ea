/*
 * Plays a recorded demo back inside the running scene and switches between the normal view and the
 * demo view. BuildDemoView creates the body, camera, screen and touch overlay and wires them to
 * one DemoPlayerInGame. Its PlayDemo hands the record to the DemoPlayer, swaps cameras and
 * interface, and starts playback last. Each step then poses the body and raises
 * OnDemoFrameChanged, which refreshes the time and speed texts; the last frame also raises
 * OnDemoEnded, which brings up the replay button. Screen and switcher are reached through their
 * instances, set in Awake and cleared in OnDestroy.
 */
#include "game/demos/DemoPlayer.h"

#include "engine/anim/Animator.h"
#include "engine/audio/Audio.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "engine/platform/Settings.h"
#include "engine/render/Components.h"
#include "game/core/ControlTypes.h"
#include "game/core/Pending.h"
#include "game/core/ExtensionMath.h"
#include "game/core/TimeTexts.h"
#include "game/profile/Identity.h"
#include "game/ui/Theme.h"

namespace game {

using engine::GameObject;
using engine::Log;
using engine::Vec2;
namespace ui = engine::ui;

// ---------------------------------------------------------------- DemoPlayer

void DemoPlayer::StartDemo() {
  // Clock and index are reset together: the index only moves forward during playback, so a clock
  // set back alone would leave the body on a late frame.
  idxDemoData = 0;
  demoTime = 0;
  framesApplied = 0;
  on_ = true;
}

void DemoPlayer::StopDemo() { on_ = false; }

void DemoPlayer::Update() {
  if (on_) Step(engine::Time::deltaTime);
}

// Advances the clock and applies one frame, the first whose time is not below the clock, or the
// last one if all are. With frames at times 1, 2 and 3 and a clock of 1.5, the index passes 1 and
// stops on 2. Frames passed over in a long step are never applied and raise no event.
void DemoPlayer::Step(float dt) {
  if (!on_) return;
  // Stands in for a missing record, so that the reference below has a lasting empty list to bind
  // to and both cases share one check.
  static const std::vector<DemoFrame> kNone;
  const std::vector<DemoFrame>& frames = demoData ? demoData->frames : kNone;
  // A missing or empty record counts as ended at once, so listeners still get their end event
  // instead of waiting for frames that cannot come.
  if (frames.empty()) {
    idxDemoData = 0;
    demoTime = 0;
    on_ = false;
    OnDemoEnded.Invoke();
    return;
  }
  demoTime += dt;
  // demoData can be replaced while the index still stands where the previous record left it; a
  // shorter record would then be read past its end.
  if (idxDemoData >= frames.size()) idxDemoData = 0;
  while (frames[idxDemoData].t < demoTime && idxDemoData + 1 < frames.size()) ++idxDemoData;
  const DemoFrame& f = frames[idxDemoData];
  // Only two angles are taken from the frame, and the third is fixed at 0, so the view never
  // rolls.
  if (auto* body = player.get()) {
    body->SetPosition(engine::Vec3(ExtensionMath::ToFloatPow5(f.x), ExtensionMath::ToFloatPow5(f.y),
                                   ExtensionMath::ToFloatPow5(f.z)));
    body->SetRotation(engine::math::Euler(ExtensionMath::ToFloatPow5(f.rx), ExtensionMath::ToFloatPow5(f.ry), 0));
  }
  ++framesApplied;
  OnDemoFrameChanged.Invoke(f);
  // Reaching the last frame ends the demo in the same step that applies it, so a record with one
  // frame ends on its first step. The frame event goes out before the end event, which lets the
  // screen replace the last frame's time with the record time. State is reset before the end
  // event, so a listener that starts playback again is not undone here.
  if (idxDemoData + 1 == frames.size()) {
    idxDemoData = 0;
    demoTime = 0;
    on_ = false;
    OnDemoEnded.Invoke();
  }
}

// ---------------------------------------------------------------- viewmodel

void DemoKnifeController::Start() { InvokeRepeating(&DemoKnifeController::RandomAnim, 0.1f, 2.0f); }

// An inactive viewmodel gets its trigger again when shown, which PlayDemo relies on: it dresses
// the knife first and activates the object afterwards.
void DemoKnifeController::OnEnable() { FireTrigger(); }

void DemoKnifeController::RandomAnim() {
  if (auto* a = animator.get()) {
    // The parameter is added on first use, so an animator without it can still take the value.
    if (!a->HasParameter("randomanim")) a->AddParameter("randomanim", engine::anim::ParamType::Int);
    a->SetInteger("randomanim", engine::Random::Range(0, 100));
  }
}

void DemoKnifeController::FireTrigger() {
  auto* a = animator.get();
  if (!a || animTrigger.empty()) return;
  if (!a->HasParameter(animTrigger)) a->AddParameter(animTrigger, engine::anim::ParamType::Trigger);
  a->SetTrigger(animTrigger);
}

// The dressing callback returns the model number that listeners receive, or -1 stands in when no
// callback is set. The trigger fires after dressing, so it acts on the animator and trigger name
// the callback leaves behind.
void DemoKnifeController::SetKnifeSkin(int id) {
  knifeId = id;
  const int model = dressKnife ? dressKnife(*this, id) : -1;
  FireTrigger();
  OnDemoKnifeChanged.Invoke(model);
}

void DemoKnifeController::SetGloveSkin(int id) {
  gloveId = id;
  if (dressGlove) dressGlove(*this, id);
}

// ---------------------------------------------------------------- demo screen

void DemoCanvasIngame::Awake() { SetInstance(this); }

void DemoCanvasIngame::Start() {
  if (auto* b = btnPlay.get()) b->gameObject()->SetActive(false);
  if (auto* s = txtSpeed.get()) s->text.assign(1, '0');  // (assign: GCC 12 warns falsely on = "0")
  // OnFrame checks this flag before it writes anything, so a screen without a time label gets no
  // speed updates either.
  hasCurrentTime = txtCurrentTime.get() != nullptr;
}

// The end event is heard only while the screen is enabled. The replay button is hidden on each
// opening because the previous demo may have left it showing.
void DemoCanvasIngame::OnEnable() {
  endedSub_ = DemoPlayer::OnDemoEnded.Subscribe([this] { OnDemoEnded(); });
  isActive = true;
  if (auto* b = btnPlay.get()) b->gameObject()->SetActive(false);
}

void DemoCanvasIngame::OnDisable() {
  endedSub_.Reset();
  isActive = false;
}

void DemoCanvasIngame::OnDestroy() {
  // The subscribed callback holds a bare `this`, so it must be gone before the object is.
  endedSub_.Reset();
  isActive = false;
  ClearInstance(this);
}

// The last frame's time need not equal the recorded finish time, so the running clock is set to
// the record's own text for the two to agree.
void DemoCanvasIngame::OnDemoEnded() {
  if (auto* c = txtCurrentTime.get())
    if (auto* r = txtRecordTime.get()) c->text = r->text;
  if (auto* b = btnPlay.get()) b->gameObject()->SetActive(true);
}

void DemoCanvasIngame::On_PlayButtonClicked() {
  if (auto* p = DemoPlayer::i()) p->SwitchOn(true);
  if (auto* b = btnPlay.get()) b->gameObject()->SetActive(false);
}

void DemoCanvasIngame::SetAvatarImage(int avatar_id) {
  auto* img = avatarImg.get();
  if (!img || AvatarImages.empty()) return;
  // An id outside the list falls back to the first picture: with 5 pictures, 3 gives 3, while -1
  // and 7 both give 0. The sign is tested before the cast, since a negative id would turn into a
  // huge size_t.
  const size_t k = avatar_id >= 0 && size_t(avatar_id) < AvatarImages.size() ? size_t(avatar_id) : 0;
  theme::SetPicture(img, AvatarImages[k]);
}

// Works while the screen is hidden, because its instance is not cleared on disable; PlayPending
// fills the texts this way before the view opens. Rank indices run from 0 to 18, and others, such
// as -1 or 19, show rank 0.
void FillDemoCanvas(const DemoData& demo, const std::string& placeText) {
  auto* c = DemoCanvasIngame::i();
  if (!c) return;
  if (auto* t = c->txtRanking.get()) t->text = placeText;
  if (auto* t = c->txtNick.get()) t->text = demo.nick;
  if (auto* t = c->txtRecordTime.get()) t->text = RenderTimeMS(demo.finishTime);
  if (auto* f = c->flagImage.get()) theme::SetPicture(f, IdentityArt::FlagPicture(demo.flagId));
  if (auto* r = c->rankImage.get())
    theme::SetPicture(r, IdentityArt::RankPicture(demo.rankIdx >= 0 && demo.rankIdx <= 18 ? demo.rankIdx : 0));
  c->SetAvatarImage(demo.avatarId);
}

// ---------------------------------------------------------------- touch overlay

engine::Vec2 ClampStick(engine::Vec2 p, engine::Vec2 rest, bool horizontalOnly) {
  // Each axis is limited on its own, so the reachable area is a square, not a circle. With rest
  // (135, 135) and p (300, 100) the offset (165, -35) becomes (100, -35) and the result is (235,
  // 100), or (235, 135) when horizontalOnly is set.
  const engine::Vec2 d = glm::clamp(p - rest, engine::Vec2(-100), engine::Vec2(100));
  return rest + engine::Vec2(d.x, horizontalOnly ? 0.0f : d.y);
}

// Analog shows stick and jump, Standart shows keys and jump, Autowalk shows jump alone, and other
// control types hide all three. The type is read again on each update, so PlayDemo only has to set
// controlType.
void DemoControlsPanel::Update() {
  const auto type = ControlTypes(controlType);
  const bool stick = type == ControlTypes::Analog, pad = type == ControlTypes::Standart;
  const bool jumpKey = stick || pad || type == ControlTypes::Autowalk;
  auto show = [](const engine::Ref<GameObject>& g, bool on) {
    // Acts only on a change, as this runs on every update and would otherwise set the same state
    // over and over.
    if (auto* o = g.get(); o && o->activeSelf() != on) o->SetActive(on);
  };
  show(analog, stick);
  show(dpad, pad);
  show(jump, jumpKey);
  if (stick)
    if (auto* k = knob.get()) k->anchoredPosition = ClampStick(k->anchoredPosition, knobRest, horizontalOnly);
}

// Holds the same limits as the clamp in DemoControlsPanel::Update; clamping a position that is
// already inside changes nothing, so the two can run on one knob.
void DemoJoystickImage::LateUpdate() {
  if (auto* rt = gameObject()->GetComponent<ui::RectTransform>())
    rt->anchoredPosition = ClampStick(rt->anchoredPosition, rest, horizontalOnly);
}

// ---------------------------------------------------------------- switcher

void DemoPlayerInGame::Awake() { SetInstance(this); }

void DemoPlayerInGame::Start() {
  Log::Infof("controlButtonsActive: {}", controlButtonsActive);
  for (auto& h : hudCanvas)
    if (auto* g = h.get()) g->SetActive(true);
  if (auto* d = demoCanvas.get()) d->SetActive(false);
  if (auto* c = demoCamera.get()) c->SetEnabled(false);
  if (auto* l = demoListener.get()) l->SetEnabled(false);
  if (auto* k = demoKnifeController.get()) k->gameObject()->SetActive(false);
  // The developer switch dev.demoTouches shows the overlay without the remote configuration.
  if (!controlButtonsActive && !engine::Settings::GetBool("dev.demoTouches", false))
    for (auto& b : controlButtons)
      if (auto* g = b.get()) g->SetActive(false);
  frameSub_ = DemoPlayer::OnDemoFrameChanged.Subscribe([this](const DemoFrame& f) { OnFrame(f); });
  // The delay puts playback after this method, which has just hidden the demo view; started
  // earlier, the demo would be hidden again.
  if (playOnStart) Invoke(&DemoPlayerInGame::PlayPending, 0.2f);
}

void DemoPlayerInGame::PlayPending() {
  // The record is taken out of playOnStart, so it plays once.
  auto demo = std::move(playOnStart);
  playOnStart.reset();
  if (!demo) return;
  // The screen is filled first because the next call gives the record away. The place text is
  // empty, as no ranking comes with a pending demo.
  FillDemoCanvas(*demo, "");
  PlayDemo(std::move(demo));
}

void DemoPlayerInGame::OnDestroy() {
  frameSub_.Reset();
  ClearInstance(this);
}

void DemoPlayerInGame::OnFrame(const DemoFrame& f) {
  auto* canvas = DemoCanvasIngame::i();
  if (!canvas || !canvas->hasCurrentTime) return;
  if (auto* t = canvas->txtCurrentTime.get()) t->text = RenderTimeMS(f.t);
  if (auto* s = canvas->txtSpeed.get()) s->text = std::to_string(f.s);
}

// Safe to call during another demo: the old one is stopped first, and the new view is then built
// up from the normal one. Without a player or a record, nothing changes.
void DemoPlayerInGame::PlayDemo(std::shared_ptr<const DemoData> demoData) {
  auto* player = demoPlayer.get();
  if (!player || !demoData) return;
  player->demoData = demoData;
  // Also switches the demo screen and viewmodel off, so that activating them below runs their
  // OnEnable again, which hides the replay button and refires the knife trigger.
  StopDemoMode();
  if (auto* k = demoKnifeController.get()) {
    k->SetKnifeSkin(demoData->knifeId);
    k->SetGloveSkin(demoData->gloveId);
  }
  if (auto* c = controlsPanel.get()) c->controlType = demoData->controlType;
  // The listener changes over together with the camera, so sound is heard from the place that is
  // seen.
  if (auto* c = mainCamera.get()) c->SetEnabled(false);
  if (auto* l = mainListener.get()) l->SetEnabled(false);
  for (auto& h : hudCanvas)
    if (auto* g = h.get()) g->SetActive(false);
  if (auto* s = scoreboardCanvas.get()) s->SetActive(false);
  if (auto* c = demoCamera.get()) c->SetEnabled(true);
  if (auto* l = demoListener.get()) l->SetEnabled(true);
  if (auto* k = demoKnifeController.get()) k->gameObject()->SetActive(true);  // refires the model's trigger
  if (auto* d = demoCanvas.get()) d->SetActive(true);
  // A record whose speeds add up to 0 hides the whole speed box; speeds 0, 5 and 7 add up to 12
  // and show it. The 64-bit sum leaves room for long records.
  int64_t speedSum = 0;
  for (auto& f : demoData->frames) speedSum += f.s;
  if (auto* canvas = DemoCanvasIngame::i())
    if (auto* box = canvas->speedBox.get()) box->SetActive(speedSum > 0);
  demoMode_ = true;
  // Comes last, since the screen subscribes to the end event only once it is active, and its
  // button has to appear even for a record that ends on its first step.
  player->StartDemo();
}

// Undoes what PlayDemo switched and can be called when no demo is playing. With showScoreboard
// false the scoreboard is left as it is, not hidden.
void DemoPlayerInGame::NormalView(bool showScoreboard) {
  if (auto* p = demoPlayer.get()) p->SwitchOn(false);
  if (auto* c = demoCamera.get()) c->SetEnabled(false);
  if (auto* l = demoListener.get()) l->SetEnabled(false);
  if (auto* k = demoKnifeController.get()) k->gameObject()->SetActive(false);  // its hands only in the demo view
  if (auto* d = demoCanvas.get()) d->SetActive(false);
  if (auto* c = mainCamera.get()) c->SetEnabled(true);
  if (auto* l = mainListener.get()) l->SetEnabled(true);
  // Turns on every HUD canvas without regard to the player's options, so the refresh has to follow
  // it.
  for (auto& h : hudCanvas)
    if (auto* g = h.get()) g->SetActive(true);
  pending::OptionsInGameLink::RefreshHudVisibility();  // a hidden interface stays hidden
  if (showScoreboard)
    if (auto* s = scoreboardCanvas.get()) s->SetActive(true);
  demoMode_ = false;
}

void DemoPlayerInGame::On_CloseDemoMode() {
  Log::Info("On_CloseDemoMode");
  NormalView(true);
}

void DemoPlayerInGame::StopDemoMode() { NormalView(false); }

// ---------------------------------------------------------------- scene

DemoPlayerInGame* BuildDemoView(GameObject* mainCamera, std::vector<GameObject*> hud, GameObject* scoreboardCanvas) {
  // The demo body: a camera at the player's eye height, with its own listener.
  auto* body = GameObject::Create("DemoPlayer");
  auto* player = body->AddComponent<DemoPlayer>();
  // Step moves this transform; the camera, and the viewmodel below it, are its children and
  // follow.
  player->player = body->transform();
  auto* camGo = GameObject::Create("DemoCamera", body->transform());
  camGo->transform()->SetLocalPosition(engine::Vec3(0, 0.6f, 0));
  auto* cam = camGo->AddComponent<engine::render::Camera>();
  // Copying the lens values makes the demo look like normal play; without a main camera the new
  // camera keeps its defaults.
  if (auto* mc = mainCamera ? mainCamera->GetComponent<engine::render::Camera>() : nullptr) {
    cam->fieldOfView = mc->fieldOfView;
    cam->nearClipPlane = mc->nearClipPlane;
    cam->farClipPlane = mc->farClipPlane;
  }
  auto* listener = camGo->AddComponent<engine::audio::AudioListener>();
  auto* viewmodel = GameObject::Create("DemoViewmodel", camGo->transform());
  auto* knife = viewmodel->AddComponent<DemoKnifeController>();

  // The demo screen.
  auto* canvasGo = theme::Canvas("DemoCanvas", 20);
  auto* screen = canvasGo->AddComponent<DemoCanvasIngame>();
  auto* ct = canvasGo->transform();
  auto* bar = theme::Panel(ct, "pnlDemoInfo", theme::kTop, Vec2(0, -theme::kGap), Vec2(1000, 84));
  auto* bt = bar->transform();
  theme::BackButton(bt, [] {
    // The switcher is created further down, so the button looks it up when clicked instead of
    // capturing it here.
    if (auto* p = DemoPlayerInGame::i()) p->On_CloseDemoMode();
  }, "Close");
  // The row is laid out by hand from x0, each item starting just after the one before: the ranking
  // ends at x0 + 56, the avatar spans 60 to 120, the flag 128 to 176, the rank 184 to 244, and the
  // nick starts at 256. Widening one means shifting those after it.
  const float x0 = theme::kBackButtonSize.x + 2 * theme::kPad;
  screen->txtRanking = theme::Label(bt, "txtRanking", "", theme::kHeading, ui::TextAnchor::MiddleCenter,
                                    theme::kLeft, Vec2(x0, 0), Vec2(56, 56), theme::kGold);
  screen->avatarImg = theme::Picture(bt, "avatarImg", "", theme::kLeft, Vec2(x0 + 60, 0), Vec2(60, 60));
  screen->flagImage = theme::Picture(bt, "flagImage", "", theme::kLeft, Vec2(x0 + 128, 0), Vec2(48, 32));
  screen->rankImage = theme::Picture(bt, "rankImage", "", theme::kLeft, Vec2(x0 + 184, 0), Vec2(60, 60));
  auto* nick = theme::Label(bt, "txtNick", "", theme::kHeading, ui::TextAnchor::MiddleLeft, theme::kLeft,
                            Vec2(x0 + 256, 0), Vec2(330, 56));
  nick->bold = true;
  screen->txtNick = nick;
  theme::Label(bt, "lblRecordTime", "Finish time", theme::kSmall, ui::TextAnchor::LowerRight, theme::kRight,
               Vec2(-theme::kPad, 14), Vec2(200, 24), theme::kTextDim);
  screen->txtRecordTime = theme::Label(bt, "txtRecordTime", "", theme::kHeading, ui::TextAnchor::UpperRight,
                                       theme::kRight, Vec2(-theme::kPad, -8), Vec2(200, 36), theme::kGold);
  screen->txtCurrentTime = theme::HudLabel(ct, "txtCurrentTime", "00:00.000", theme::kHudFigure,
                                           ui::TextAnchor::MiddleCenter, theme::kTop, Vec2(0, -112), Vec2(260, 60));
  // Number and caption share this parent, so PlayDemo can hide both with one call.
  auto* speedBox = GameObject::Create("speedBox", ct);
  theme::Place(speedBox, theme::kBottom, Vec2(0, 24), Vec2(220, 96));
  screen->txtSpeed = theme::HudLabel(speedBox->transform(), "txtSpeed", "0", theme::kHudFigure,
                                     ui::TextAnchor::MiddleCenter, theme::kTop, Vec2(0, 0), Vec2(200, 60));
  theme::HudLabel(speedBox->transform(), "lblSpeed", "speed", theme::kSmall, ui::TextAnchor::MiddleCenter,
                  theme::kBottom, Vec2(0, 0), Vec2(120, 28), false);
  screen->speedBox = speedBox;
  screen->btnPlay = theme::Button(ct, "btnPlay", "Replay", theme::kCenter, Vec2(0, 0), Vec2(220, theme::kButtonHeight),
                                  theme::ButtonKind::Primary, [] {
                                    if (auto* c = DemoCanvasIngame::i()) c->On_PlayButtonClicked();
                                  });
  screen->AvatarImages = IdentityArt::Avatars();

  // The touch layout of the demo's scheme (when the remote configuration asks for it).
  auto* overlay = GameObject::Create("DemoControlsPanel", ct);
  overlay->AddComponent<ui::RectTransform>()->Stretch();
  auto* controls = overlay->AddComponent<DemoControlsPanel>();
  auto* ot = overlay->transform();
  // Stick and keys take the same corner and size, which works because the panel shows at most one
  // of them.
  auto* analog = GameObject::Create("analog", ot);
  theme::Place(analog, theme::kBottomLeft, Vec2(0), Vec2(420, 360));
  theme::TouchKey(analog->transform(), "stickRing", "", theme::kBottomLeft, Vec2(70, 70), Vec2(220, 220), true);
  // Centred in the ring: 135 + 90 / 2 and 70 + 220 / 2 both give 180.
  auto* knobImg = theme::TouchKey(analog->transform(), "stickKnob", "", theme::kBottomLeft, Vec2(135, 135),
                                  Vec2(90, 90), true);
  auto* knobRt = knobImg->rectTransform();
  // The rest position is read back from the placed knob, so both clamps follow if the layout
  // numbers change.
  knobRt->gameObject()->AddComponent<DemoJoystickImage>()->rest = knobRt->anchoredPosition;
  controls->knob = knobRt;
  controls->knobRest = knobRt->anchoredPosition;
  auto* dpad = GameObject::Create("dpad", ot);
  theme::Place(dpad, theme::kBottomLeft, Vec2(0), Vec2(420, 360));
  // Keys of 84 with gaps of 8: columns start at 46, 138 and 230, rows at 58 and 150. A new key
  // size needs new positions.
  const Vec2 key(84, 84);
  theme::TouchKey(dpad->transform(), "dpad_fwd", "W", theme::kBottomLeft, Vec2(138, 150), key);
  theme::TouchKey(dpad->transform(), "dpad_left", "A", theme::kBottomLeft, Vec2(46, 58), key);
  theme::TouchKey(dpad->transform(), "dpad_bck", "S", theme::kBottomLeft, Vec2(138, 58), key);
  theme::TouchKey(dpad->transform(), "dpad_right", "D", theme::kBottomLeft, Vec2(230, 58), key);
  auto* jump = theme::TouchKey(ot, "jump", "JUMP", theme::kBottomRight, Vec2(-70, 90), Vec2(150, 150), true);
  controls->analog = analog;
  controls->dpad = dpad;
  controls->jump = jump->gameObject();

  // Lives on its own object, outside the demo canvas, so hiding that canvas does not disable the
  // switcher.
  auto* sw = GameObject::Create("DemoPlayerInGame")->AddComponent<DemoPlayerInGame>();
  sw->mainCamera = mainCamera ? mainCamera->GetComponent<engine::render::Camera>() : nullptr;
  sw->mainListener = mainCamera ? mainCamera->GetComponent<engine::audio::AudioListener>() : nullptr;
  sw->demoCamera = cam;
  sw->demoListener = listener;
  for (auto* h : hud) sw->hudCanvas.emplace_back(h);
  sw->scoreboardCanvas = scoreboardCanvas;
  sw->demoCanvas = canvasGo;
  sw->demoPlayer = player;
  sw->demoKnifeController = knife;
  // The overlay is listed as one entry, so hiding it in Start removes the stick, keys and jump
  // together.
  sw->controlButtons.emplace_back(overlay);
  sw->controlsPanel = controls;
  screen->hasCurrentTime = true;
  // DemoPlayerInGame::Start hides the demo view once the scene is awake.
  return sw;
}

}  // namespace game
