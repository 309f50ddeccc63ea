/*
 * Mirrors TextLabel and HudButton components as canvas widgets, and fills in three of the HUD's
 * figures. Each LateUpdate drains the two static created lists, builds a proxy for every listed
 * object not yet in proxies_, then drops, hides or refreshes the proxies from their sources. The
 * coin, split and strafe components write only to TextLabels, so their changes reach the screen
 * through that same pass. Labels are followed every frame they are shown, whereas a button's
 * caption, place and size are read once, when it is bound.
 */
#include "game/scenes/HudWidgets.h"
#include "game/ui/Lang.h"

#include <algorithm>
#include <cmath>

#include "engine/core/GameObject.h"
#include "engine/core/Transform.h"
#include "engine/ui/Widgets.h"
#include "engine/core/Time.h"
#include "game/core/TextLabel.h"
#include "game/level/Practice.h"
#include "game/level/Splits.h"
#include "game/level/TimeManager.h"
#include "game/movement/InputManager.h"
#include "game/movement/KeyBindings.h"
#include "game/movement/RigidbodyFirstPersonController.h"
#include "game/core/GameState.h"
#include "game/profile/Prefs.h"
#include "game/ui/Theme.h"

namespace game {

using engine::Vec2;
namespace ui = engine::ui;

namespace {
constexpr Vec2 kCanvas{1280, 720};

// The label's anchor (y down, as TextLabel gives it) in RectTransform terms (y up).
Vec2 UiAnchor(Vec2 a) { return Vec2(a.x, 1 - a.y); }
// Pivot x of the widget: 0, 0.5 or 1, so a label's position marks the left edge, the centre or the
// right edge of its box.
float AlignX(TextLabel::Align a) { return a == TextLabel::Align::Left ? 0 : a == TextLabel::Align::Center ? 0.5f : 1; }
ui::TextAnchor TextAlign(TextLabel::Align a) {
  return a == TextLabel::Align::Left ? ui::TextAnchor::UpperLeft
         : a == TextLabel::Align::Center ? ui::TextAnchor::UpperCenter
                                         : ui::TextAnchor::UpperRight;
}

// Both anchors get the same point, so the rect keeps its own size instead of stretching with the
// canvas. Label offsets grow downwards and are negated here: anchor (0.5, 1) with position (0,
// -74) becomes anchor (0.5, 0) with offset (0, 74), which is 74 units above the bottom edge.
void Layout(ui::RectTransform* rt, Vec2 anchor, Vec2 pivot, Vec2 position) {
  rt->anchorMin = rt->anchorMax = UiAnchor(anchor);
  rt->pivot = pivot;
  rt->anchoredPosition = Vec2(position.x, -position.y);
}

// The prefix and suffix are joined on only for display; l.text stays the bare value that
// LateUpdate compares.
std::string Shown(const TextLabel& l) {
  if (l.prefix.empty() && l.suffix.empty()) return l.text;
  return l.prefix + l.text + l.suffix;
}
}  // namespace

void HudWidgets::Awake() {
  auto* canvas = gameObject()->AddComponent<ui::Canvas>();
  canvas->referenceResolution = kCanvas;
  gameObject()->AddComponent<ui::RectTransform>()->Stretch();
  gameObject()->AddComponent<theme::FitToWindow>();
  theme::Crosshair(transform());
}

void HudWidgets::Bind(TextLabel* l) {
  const std::string name = "ui_" + l->gameObject()->name;
  // Without a width of its own the box runs from the label to the right canvas edge, but is at
  // least 40 wide: anchor x 0 and position x 100 give 1180, anchor x 1 and position x -20 give 20,
  // raised to 40.
  const float width = l->width > 0 ? l->width : std::max(40.0f, kCanvas.x * (1 - l->anchor.x) - l->position.x);
  // Room for several lines when wrapping, else for one: size 40 gives a height of 240 or 64.
  const Vec2 area(width, l->wrap ? l->size * 6 : l->size * 1.6f);
  const Vec2 pivot(AlignX(l->align), 1);
  ui::Text* t;
  engine::GameObject* g;
  if (l->plate) {
    // The game writes the label's text in the player's language itself.
    t = theme::HudLabel(transform(), name, "", l->size, TextAlign(l->align), UiAnchor(l->anchor),
                        Vec2(l->position.x, -l->position.y), area);
    t->text = Shown(*l);
    // The proxy's widget is the plate, not the text inside it, so hiding, moving and destroying
    // take both together.
    g = t->transform()->parent()->gameObject();  // the plate
    // TextAlign gives top-aligned anchors; on a plate the text is centred vertically instead.
    t->alignment = l->align == TextLabel::Align::Left    ? ui::TextAnchor::MiddleLeft
                   : l->align == TextLabel::Align::Right ? ui::TextAnchor::MiddleRight
                                                         : ui::TextAnchor::MiddleCenter;
  } else {
    g = engine::GameObject::Create(name, transform());
    auto* rt = g->AddComponent<ui::RectTransform>();
    rt->sizeDelta = area;
    t = g->AddComponent<ui::Text>();
    t->text = Shown(*l);
    t->fontSize = l->size;
    t->alignment = TextAlign(l->align);
    t->shadowColor = theme::kOutline;
    t->shadowOffset = Vec2(1.5f, -1.5f);
  }
  t->wrap = l->wrap;
  t->color = l->color;
  Layout(g->GetComponent<ui::RectTransform>(), l->anchor, pivot, l->position);
  // Keyed by the label's instance id, which LateUpdate checks so that no label is bound twice. The
  // last field records the bare text already on screen. The raw label pointer may be read only
  // after the source Ref has been found alive.
  proxies_[l->InstanceId()] = {l, g, t, l, l->text};
}

// Whether onHold is set at this moment decides the kind of widget for good. Binding waits for
// LateUpdate, so a builder may create the button first and assign onHold afterwards, as the level
// shell does.
void HudWidgets::Bind(HudButton* b) {
  const std::string name = "ui_" + b->gameObject()->name;
  // The callbacks hold a Ref because the widget can outlive its HudButton until the next
  // LateUpdate removes the proxy.
  engine::Ref<HudButton> ref(b);
  ui::Button* button;
  if (!b->onHold) {
    // A panel's action (continue, main menu): the theme's button.
    button = theme::Button(transform(), name, b->caption, UiAnchor(b->anchor), Vec2(0), b->extent,
                           theme::ButtonKind::Primary, [ref] {
                             if (auto* h = ref.get()) h->Click();
                           });
  } else {
    // An on-screen control held down over the view: a see-through plate.
    auto* g = engine::GameObject::Create(name, transform());
    g->AddComponent<ui::RectTransform>();
    auto* img = g->AddComponent<ui::Image>();
    img->color = theme::kHudBackdrop;
    img->cornerRadius = theme::kRadius;
    button = g->AddComponent<ui::Button>();
    button->onClick.AddListener([ref] {
      if (auto* h = ref.get()) h->Click();
    });
    button->onPointerDown.AddListener([ref] {
      // onHold is tested again on each press, since it may have been cleared after binding, and
      // calling an empty std::function throws.
      if (auto* h = ref.get(); h && h->onHold) h->onHold(true);
    });
    button->onPointerUp.AddListener([ref] {
      if (auto* h = ref.get(); h && h->onHold) h->onHold(false);
    });
    auto* cap = engine::GameObject::Create("caption", g->transform());
    cap->AddComponent<ui::RectTransform>()->Stretch();
    auto* t = cap->AddComponent<ui::Text>();
    t->text = lang::T(b->caption);
    t->fontSize = theme::kBody;
    t->alignment = ui::TextAnchor::MiddleCenter;
    t->shadowColor = theme::kOutline;
  }
  engine::GameObject* g = button->gameObject();
  auto* rt = g->GetComponent<ui::RectTransform>();
  rt->sizeDelta = b->extent;
  Layout(rt, b->anchor, Vec2(0, 1), b->position);
  // No text and no label: LateUpdate then follows only the button's visibility and lifetime.
  proxies_[b->InstanceId()] = {b, g, {}, nullptr, {}};
}

void HudWidgets::LateUpdate() {
  if (!scanned_) {  // labels made before this HUD existed
    scanned_ = true;
    // An object may now be listed twice, by this scan and by its own entry; the proxies_ check
    // below binds it once.
    for (auto* l : engine::FindObjectsOfType<TextLabel>(true)) TextLabel::created.emplace_back(l);
    for (auto* b : engine::FindObjectsOfType<HudButton>(true)) HudButton::created.emplace_back(b);
  }
  // Moved to a local first, so a label created during binding goes into the emptied list for the
  // next frame and cannot invalidate this loop.
  auto labels = std::move(TextLabel::created);
  TextLabel::created.clear();
  for (auto& r : labels)
    if (auto* l = r.get(); l && !proxies_.count(l->InstanceId())) Bind(l);
  auto buttons = std::move(HudButton::created);
  HudButton::created.clear();
  for (auto& r : buttons)
    if (auto* b = r.get(); b && !proxies_.count(b->InstanceId())) Bind(b);
  for (auto it = proxies_.begin(); it != proxies_.end();) {
    engine::Component* src = it->second.source.get();
    engine::GameObject* w = it->second.widget.get();
    if (!src || !w) {
      // A dead source takes its widget with it; if the widget died first, only the entry is
      // dropped.
      if (w) engine::Destroy(w);
      it = proxies_.erase(it);
      continue;
    }
    // A hidden label is not refreshed, but the frame that shows it again also updates it, so no
    // old text appears.
    bool shown = src->isActiveAndEnabled();
    if (w->activeSelf() != shown) w->SetActive(shown);
    if (it->second.label && shown)
      if (auto* t = static_cast<ui::Text*>(it->second.text.get())) {
        // Labels may change, move and fade after they are bound (name tags over bodies).
        const TextLabel* l = it->second.label;
        // Only the bare text is compared, so a new prefix or suffix shows up only together with a
        // text change.
        if (it->second.shown != l->text) {
          it->second.shown = l->text;
          t->text = Shown(*l);
        }
        t->color = l->color;
        if (auto* rt = w->GetComponent<ui::RectTransform>()) {
          rt->anchorMin = rt->anchorMax = UiAnchor(l->anchor);
          rt->anchoredPosition = Vec2(l->position.x, -l->position.y);
        }
      }
    ++it;
  }
}

void HudCoins::Update() {
  auto* l = label.get();
  if (!l) return;
  const int coins = Prefs::coin();
  if (coins == shown_) return;
  // shown_ starts at -1, so a balance of 0 is still written the first time.
  shown_ = coins;
  l->SetText(std::to_string(coins));
}

void HudSplits::Update() {
  auto* l = label.get();
  auto* s = RunSplits::i();
  if (!l) return;
  const bool show = s && s->lastTaken >= 0 && !PracticeMode::On() &&
                    engine::Time::time - s->lastTakenAt < kShowSeconds;
  if (l->gameObject()->activeSelf() != show) l->gameObject()->SetActive(show);
  // The index alone is not enough: split 0 of a new run has the same index as before but another
  // time. !show is tested first because s may be null then.
  if (!show || (s->lastTaken == shownSplit_ && s->lastTakenAt == shownAt_)) return;
  shownSplit_ = s->lastTaken;
  shownAt_ = s->lastTakenAt;
  const size_t k = size_t(s->lastTaken);
  // The run time is stored in thousandths: 4020 is shown as 4.02 seconds.
  std::string t = s->names[k] + "  " + RenderTimeMS(float(s->run[k]) / 1000.0f);
  if (auto d = s->Diff(k))
    t += "  " + theme::Colored(*d < 0 ? theme::kGood : *d > 0 ? theme::kBad : theme::kTextDim, SplitDiffText(*d));
  l->SetText(t);
}

void HudStrafe::Update() {
  auto* jl = jumpLabel.get();
  auto* kl = keysLabel.get();
  if (!jl || !kl) return;
  auto* ctl = GameState::playerRigidBody.get();
  const bool on = ctl && StrafeTrainerOn() && GameState::gameStarted;
  if (kl->gameObject()->activeSelf() != on) kl->gameObject()->SetActive(on);
  if (!on) {
    if (jl->gameObject()->activeSelf()) jl->gameObject()->SetActive(false);
    // Forgets the yaw, so the first frame after switching on counts no turn instead of all the
    // turning done meanwhile.
    haveYaw_ = false;
    return;
  }
  if (!jumpSub_.active())
    jumpSub_ = ctl->JumpEvent.Subscribe([this](RigidbodyFirstPersonController*) { jumped_ = true; });
  if (GameState::Paused) return;
  // A new run (the clock went back) starts the count again.
  if (TimeManager::hudTimeFloat < lastRunTime_) {
    meter.Reset();
    shownJump_ = 0;
    if (jl->gameObject()->activeSelf()) jl->gameObject()->SetActive(false);
  }
  lastRunTime_ = TimeManager::hudTimeFloat;
  const float yaw = ctl->transform()->eulerAngles().y;
  float turn = haveYaw_ ? yaw - lastYaw_ : 0.0f;
  // Takes the short way round the circle: yaw 10 to 350 gives 340, corrected to -20, and 350 to 10
  // gives -340, corrected to 20.
  if (turn > 180) turn -= 360;
  if (turn < -180) turn += 360;
  lastYaw_ = yaw;
  haveYaw_ = true;
  meter.Step({ctl->m_IsGrounded, ctl->speed, ctl->inputDataX, turn, engine::Time::deltaTime, jumped_});
  // Cleared only after the step, so a jump event between two updates, or during a pause, is
  // counted exactly once.
  jumped_ = false;
  if (meter.jumps != shownJump_) {
    shownJump_ = meter.jumps;
    const JumpFigures& j = meter.last;
    // Sign and colour follow the rounded value: a gain of 0.4 shows as a dim 0 without a plus.
    const int gain = int(std::lround(j.gain));
    const std::string g = (gain > 0 ? "+" : "") + std::to_string(gain);
    jl->SetText(lang::F("{0} u/s   SYNC {1}%   #{2}",
                        {theme::Colored(gain > 0 ? theme::kGood : gain < 0 ? theme::kBad : theme::kTextDim, g),
                         std::to_string(int(std::lround(j.sync * 100))), std::to_string(j.number)}));
    jl->gameObject()->SetActive(true);
  }
  // The keys held, as the input record has them this frame.
  auto* im = InputManager::i();
  const InputData d = im ? im->GetInputData() : InputData{};
  // Bit k belongs to keys[k] below, so the two orders must match: forward with jump is 1 + 16 =
  // 17. shownKeys_ starts at -1, which no mask equals, so the first pass writes the text.
  const int mask = (d.fwd ? 1 : 0) | (d.left ? 2 : 0) | (d.bck ? 4 : 0) | (d.right ? 8 : 0) | (d.jump ? 16 : 0);
  if (mask == shownKeys_) return;
  shownKeys_ = mask;
  std::string t;
  const KeyAction keys[] = {KeyAction::Forward, KeyAction::Left, KeyAction::Back, KeyAction::Right, KeyAction::Jump};
  for (int k = 0; k < 5; ++k) {
    if (k) t += "  ";
    t += theme::Colored((mask >> k) & 1 ? theme::kGold : theme::kTextDim, KeyBindings::Shown(KeyBindings::Get(keys[k])));
  }
  kl->SetText(t);
}

}  // namespace game
