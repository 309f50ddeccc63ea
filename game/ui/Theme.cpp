/*
 * Builds the widgets of the game's screens in one common look and keeps their texts translated,
 * fitted to their areas and closable by Escape. Builders create a GameObject, place it, add its
 * graphics and pass captions through lang::T, while LocalizedText remembers the English source and
 * the text last shown. FitText shrinks or shortens a text and records the outcome in KeepFitted,
 * so that Refit can tell whether anything changed since. Relocalize walks a finished screen after
 * a language switch and relies on both records. Open screens that close on Escape share one
 * process-wide stack.
 */
#include "game/ui/Theme.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "engine/input/Input.h"
#include "engine/render/Texture.h"
#include "engine/ui/UI.h"
#include "game/ui/Lang.h"

namespace game::theme {

using engine::GameObject;
using engine::Transform;
using engine::Vec3;

namespace {
// Call this after the text is set: the shown text is copied from the widget, and Relocalize later
// compares against it to see whether other code has replaced it.
void Remember(ui::Text* t, const std::string& english) {
  auto* l = t->gameObject()->AddComponent<LocalizedText>();
  l->source = english;
  l->shown = t->text;
}

// Cuts whole characters off the end until the text and "…" fit `width`.
void Ellipsize(ui::Text* t, Vec2 area) {
  // The caller has found that the whole text does not fit, so at least one character is always
  // removed. Both width and height count, with half a unit of tolerance for rounding.
  std::string full = t->text;
  auto fits = [&] {
    Vec2 need = t->PreferredSize(t->wrap ? area.x : 0);
    return need.x <= area.x + 0.5f && need.y <= area.y + 0.5f;
  };
  size_t end = full.size();
  while (end > 0) {
    // Steps back over UTF-8 continuation bytes (10xxxxxx) to a lead byte, so a character such as
    // "ü" is never cut in half. Spaces before the cut go as well: "Play online" shortens to
    // "Play…", not "Play …".
    do --end;
    while (end > 0 && (static_cast<unsigned char>(full[end]) & 0xC0) == 0x80);
    while (end > 0 && full[end - 1] == ' ') --end;
    t->text = full.substr(0, end) + "\xE2\x80\xA6";
    if (fits()) return;
  }
  // Not even one character fits beside the ellipsis, so it stands alone, even if it is itself too
  // large.
  t->text = "\xE2\x80\xA6";
}
}  // namespace

GameObject* Canvas(const std::string& name, int sortingOrder, Transform* parent) {
  auto* g = GameObject::Create(name, parent);
  auto* c = g->AddComponent<ui::Canvas>();
  c->referenceResolution = kReference;
  c->sortingOrder = sortingOrder;
  g->AddComponent<ui::RectTransform>()->Stretch();
  g->AddComponent<FitToWindow>();
  return g;
}

// Picks the side that limits the scale, so the whole reference area stays visible. The aspect
// ratios are compared by cross-multiplying: with a 1600x900 reference, a 1200x900 window gives
// 1200*900 < 900*1600, so the width decides (0); a wider window is matched by height (1). The
// lower bound of 1 covers a window reported with no size.
void FitToWindow::Fit() {
  auto* c = GetComponent<ui::Canvas>();
  if (!c) return;
  const float w = float(std::max(1, engine::Screen::width)), h = float(std::max(1, engine::Screen::height));
  c->matchWidthOrHeight = w * c->referenceResolution.y < h * c->referenceResolution.x ? 0.0f : 1.0f;
}

namespace {
struct EscapeState {
  std::vector<engine::Ref<EscapeCloses>> open;  // oldest first
  // The frame in which Escape was last handled; -1 matches no frame yet.
  int64_t servedFrame = -1;
  // The answer given in servedFrame, repeated to later callers in that frame.
  bool taken = false;
};
EscapeState& Escapes() {
  static EscapeState* s = new EscapeState;  // outlives static teardown
  return *s;
}
}  // namespace

// The most recently enabled screen goes to the end of the list and is the first to be closed.
// Disabling and enabling a screen again therefore moves it to the top.
void EscapeCloses::OnEnable() { Escapes().open.emplace_back(this); }

void EscapeCloses::OnDisable() {
  auto& v = Escapes().open;
  // Removes this entry wherever it stands, since screens need not close in the order they opened,
  // and drops entries whose object is gone.
  std::erase_if(v, [this](const engine::Ref<EscapeCloses>& r) { return !r.get() || r.get() == this; });
}

void EscapeCloses::Update() {
  if (engine::Input::GetKeyDown(engine::KeyCode::Escape)) TakeEscape();
}

// Serves one Escape per frame. Several open screens call this from Update in the same frame; the
// first call closes the top one and the others only get its answer, so one key press cannot close
// a whole stack. It does not look at the key itself: the caller does that first.
bool EscapeCloses::TakeEscape() {
  auto& s = Escapes();
  if (s.servedFrame == engine::Time::frameCount) return s.taken;
  // Set before the callback runs, so an onEscape that calls back into here gets the stored answer
  // and closes no second screen.
  s.servedFrame = engine::Time::frameCount;
  s.taken = false;
  std::erase_if(s.open, [](const engine::Ref<EscapeCloses>& r) { return !r.get(); });
  if (s.open.empty()) return false;
  EscapeCloses* top = s.open.back().get();
  s.taken = true;
  // A screen with its own handler decides itself what Escape means and may stay open; without one
  // it is simply hidden.
  if (top->onEscape)
    top->onEscape();
  else
    top->gameObject()->SetActive(false);
  return true;
}

size_t EscapeCloses::openCount() {
  auto& v = Escapes().open;
  // References to destroyed screens are dropped first, so they are not counted.
  std::erase_if(v, [](const engine::Ref<EscapeCloses>& r) { return !r.get(); });
  return v.size();
}

// Reuses a RectTransform that is already there, so an object can be placed again without getting a
// second one.
ui::RectTransform* Place(GameObject* g, Vec2 anchor, Vec2 position, Vec2 size, Vec2 pivot) {
  auto* rt = g->GetComponent<ui::RectTransform>();
  if (!rt) rt = g->AddComponent<ui::RectTransform>();
  rt->Place(anchor, position, size, pivot);
  return rt;
}

GameObject* Backdrop(Transform* parent, const std::string& name) {
  auto* g = GameObject::Create(name, parent);
  g->AddComponent<ui::RectTransform>()->Stretch();
  auto* img = g->AddComponent<ui::Image>();
  img->color = kBackdrop;
  img->raycastTarget = true;  // swallows clicks aimed at what lies behind
  return g;
}

GameObject* Panel(Transform* parent, const std::string& name, Vec2 anchor, Vec2 position, Vec2 size,
                  const std::string& title) {
  auto* g = GameObject::Create(name, parent);
  Place(g, anchor, position, size);
  auto* img = g->AddComponent<ui::Image>();
  img->color = kPanel;
  img->cornerRadius = kRadius;
  img->outlineColor = kPanelBorder;
  img->outlineWidth = 1.5f;
  if (!title.empty()) {
    // The width leaves out a back button plus padding on both sides: the title is centred, so room
    // kept only on the left would still let it run under BackButton's button.
    auto* t = Label(g->transform(), "title", title, kHeading, ui::TextAnchor::MiddleCenter, kTop,
                    Vec2(0, -kPad * 0.5f), Vec2(size.x - 2 * (kBackButtonSize.x + kPad), kHeading * 1.6f));
    t->bold = true;
    // Bold changes the measured width, and Refit does not compare boldness, so the fit is made
    // explicitly after setting it.
    FitText(t);
  }
  return g;
}

namespace {
// Common base of Label and HudLabel. With `fit` it only prepares the records and measures nothing;
// the fit happens in FitText or Refit, after the caller has finished styling. Without it the text
// has no KeepFitted and keeps its font size, whatever its length.
ui::Text* MakeLabel(Transform* parent, const std::string& name, const std::string& text, float size,
                    ui::TextAnchor align, Vec2 anchor, Vec2 position, Vec2 areaSize, Vec4 color, bool fit) {
  auto* g = GameObject::Create(name, parent);
  Place(g, anchor, position, areaSize);
  auto* t = g->AddComponent<ui::Text>();
  t->text = lang::T(text);
  t->fontSize = size;
  t->alignment = align;
  t->color = color;
  t->wrap = false;
  Remember(t, text);
  if (fit) {
    // Remember has just added this component, so the order of the two steps matters.
    auto* l = g->GetComponent<LocalizedText>();
    l->baseSize = size;
    // A value above zero also tells FitText that baseSize is already known.
    l->fitMin = 12;
    g->AddComponent<KeepFitted>();
  }
  return t;
}
}  // namespace

ui::Text* Label(Transform* parent, const std::string& name, const std::string& text, float size, ui::TextAnchor align,
                Vec2 anchor, Vec2 position, Vec2 areaSize, Vec4 color) {
  return MakeLabel(parent, name, text, size, align, anchor, position, areaSize, color, true);
}

// With a plate, the plate takes the anchor and position and the text is centred inside it with
// margins of 6 and 2 units. The returned text is then a child of "<name>_plate", so hiding the
// text alone leaves the plate visible.
ui::Text* HudLabel(Transform* parent, const std::string& name, const std::string& text, float size,
                   ui::TextAnchor align, Vec2 anchor, Vec2 position, Vec2 areaSize, bool plate) {
  GameObject* holder = nullptr;
  if (plate) {
    holder = GameObject::Create(name + "_plate", parent);
    Place(holder, anchor, position, areaSize);
    auto* img = holder->AddComponent<ui::Image>();
    img->color = kHudBackdrop;
    img->cornerRadius = kRadius * 0.6f;
    img->raycastTarget = false;
  }
  auto* t = plate ? MakeLabel(holder->transform(), name, text, size, align, kCenter, Vec2(0), areaSize - Vec2(12, 4),
                              kText, false)
                  : MakeLabel(parent, name, text, size, align, anchor, position, areaSize, kText, false);
  t->shadowColor = kOutline;
  t->shadowOffset = Vec2(1.5f, -1.5f);
  return t;
}

GameObject* Crosshair(Transform* parent) {
  auto* g = GameObject::Create("crosshair", parent);
  Place(g, kCenter, Vec2(0), Vec2(kCrosshair));
  auto bar = [g](const char* name, Vec2 size, Vec4 color) {
    auto* b = GameObject::Create(name, g->transform());
    Place(b, kCenter, Vec2(0), size);
    auto* img = b->AddComponent<ui::Image>();
    img->color = color;
    img->raycastTarget = false;
  };
  // The dark edges are 2 units longer and thicker than the bars, which gives an outline of 1 unit
  // on each side. They are created first so that the light bars lie over both of them.
  const float arm = kCrosshair, thick = 2;
  bar("edge_h", Vec2(arm + 2, thick + 2), kOutline);
  bar("edge_v", Vec2(thick + 2, arm + 2), kOutline);
  bar("bar_h", Vec2(arm, thick), kText);
  bar("bar_v", Vec2(thick, arm), kText);
  return g;
}

ui::Image* TouchKey(Transform* parent, const std::string& name, const std::string& caption, Vec2 anchor, Vec2 position,
                    Vec2 size, bool round) {
  auto* g = GameObject::Create(name, parent);
  Place(g, anchor, position, size);
  auto* img = g->AddComponent<ui::Image>();
  img->color = kTouchKey;
  // Half the shorter side turns a square into a circle and a longer key into a capsule: 120x80
  // gets a radius of 40.
  img->cornerRadius = round ? std::min(size.x, size.y) * 0.5f : kRadius;
  img->outlineColor = Vec4(1, 1, 1, 0.45f);
  img->outlineWidth = 1.5f;
  img->raycastTarget = false;
  if (!caption.empty()) {
    auto* t = Label(g->transform(), "caption", caption, kBody, ui::TextAnchor::MiddleCenter, kCenter, Vec2(0), size);
    t->bold = true;
    t->shadowColor = kOutline;
    t->shadowOffset = Vec2(1.5f, -1.5f);
  }
  return img;
}

namespace {
// Derives the states from one base colour and keeps its alpha. Highlighting is clamped per
// channel: 0.9 * 1.15 = 1.035 becomes 1, while pressed gives 0.72. The disabled colour is the same
// for each kind.
ui::ColorBlock Colors(ButtonKind kind) {
  Vec4 base = kind == ButtonKind::Primary ? kAccent : kind == ButtonKind::Danger ? kDanger : kSecondary;
  ui::ColorBlock c;
  c.normal = base;
  c.highlighted = Vec4(glm::min(Vec3(base) * 1.15f, Vec3(1)), base.a);
  c.pressed = Vec4(Vec3(base) * 0.8f, base.a);
  c.disabled = Vec4(0.30f, 0.32f, 0.36f, 0.55f);
  return c;
}
}  // namespace

// The image gets no colour here because the button tints it from its ColorBlock. The caption is a
// child that must be named "caption", since Caption and through it SetInteractable find it by that
// name.
ui::Button* Button(Transform* parent, const std::string& name, const std::string& caption, Vec2 anchor,
                   Vec2 position, Vec2 size, ButtonKind kind, std::function<void()> onClick) {
  auto* g = GameObject::Create(name, parent);
  Place(g, anchor, position, size);
  auto* img = g->AddComponent<ui::Image>();
  img->cornerRadius = kRadius;
  auto* b = g->AddComponent<ui::Button>();
  b->colors = Colors(kind);
  b->targetGraphic = img;
  if (onClick) b->onClick.AddListener(std::move(onClick));
  auto* cap = GameObject::Create("caption", g->transform());
  cap->AddComponent<ui::RectTransform>()->Stretch(Vec2(8, 2), Vec2(8, 2));
  auto* t = cap->AddComponent<ui::Text>();
  t->text = lang::T(caption);
  Remember(t, caption);
  // The caption starts at no more than half the button's height, so low buttons get smaller text
  // before any fitting.
  t->fontSize = std::min(kBody, size.y * 0.5f);
  t->alignment = ui::TextAnchor::MiddleCenter;
  t->bold = kind == ButtonKind::Primary;
  t->wrap = false;
  t->color = kText;
  // Comes last, because size, boldness and wrapping all affect the measurement.
  FitText(t);
  return b;
}

// Dims the caption along with the button. A null button is ignored, and a button without a caption
// child only changes its state.
void SetInteractable(ui::Button* b, bool on) {
  if (!b) return;
  b->interactable = on;
  if (auto* t = Caption(b)) t->color = on ? kText : kTextDim;
}

// Searches direct children only and gives null when there is no such child or no button.
ui::Text* Caption(ui::Button* b) {
  if (!b) return nullptr;
  for (auto* child : b->transform()->children())
    if (child->gameObject()->name == "caption") return child->gameObject()->GetComponent<ui::Text>();
  return nullptr;
}

ui::Toggle* Toggle(Transform* parent, const std::string& name, const std::string& caption, Vec2 anchor,
                   Vec2 position, Vec2 size, bool on, std::function<void(bool)> onChange) {
  auto* g = GameObject::Create(name, parent);
  Place(g, anchor, position, size);
  auto* hit = g->AddComponent<ui::Image>();
  hit->color = Vec4(0, 0, 0, 0);  // the whole row catches the click
  auto* t = g->AddComponent<ui::Toggle>();
  // The box follows the row's height up to 34 units; the caption gets the width that remains after
  // box and gap.
  const float box = std::min(size.y, 34.0f);
  auto* boxGo = GameObject::Create("box", g->transform());
  Place(boxGo, kLeft, Vec2(0), Vec2(box), Vec2(0, 0.5f));
  auto* boxImg = boxGo->AddComponent<ui::Image>();
  boxImg->color = kPanelRaised;
  boxImg->cornerRadius = kRadius * 0.5f;
  boxImg->outlineColor = kPanelBorder;
  boxImg->outlineWidth = 1.5f;
  boxImg->raycastTarget = false;
  auto* mark = GameObject::Create("check", boxGo->transform());
  mark->AddComponent<ui::RectTransform>()->Stretch(Vec2(6), Vec2(6));
  auto* markImg = mark->AddComponent<ui::Image>();
  markImg->color = kAccent;
  markImg->cornerRadius = kRadius * 0.3f;
  markImg->raycastTarget = false;
  t->targetGraphic = boxImg;
  t->graphic = markImg;
  t->colors.normal = Vec4(1);
  t->colors.disabled = Vec4(0.6f, 0.6f, 0.6f, 0.6f);
  // The starting state is set without notifying and the listener is added at the end, so building
  // a screen does not call onChange.
  t->SetIsOnWithoutNotify(on);
  FitText(Label(g->transform(), "caption", caption, kBody, ui::TextAnchor::MiddleLeft, kLeft, Vec2(box + kGap, 0),
                Vec2(size.x - box - kGap, size.y), kText));
  if (onChange) t->onValueChanged.AddListener(std::move(onChange));
  return t;
}

ui::Slider* Slider(Transform* parent, const std::string& name, Vec2 anchor, Vec2 position, Vec2 size, float minValue,
                   float maxValue, float value, std::function<void(float)> onChange) {
  auto* g = GameObject::Create(name, parent);
  Place(g, anchor, position, size);
  auto* hit = g->AddComponent<ui::Image>();
  hit->color = Vec4(0, 0, 0, 0);  // the whole area takes the drag
  auto* track = GameObject::Create("track", g->transform());
  // Equal insets above and below leave a track 10 units high in the middle: at a height of 40 they
  // are 15 each.
  track->AddComponent<ui::RectTransform>()->Stretch(Vec2(0, size.y * 0.5f - 5), Vec2(0, size.y * 0.5f - 5));
  auto* trackImg = track->AddComponent<ui::Image>();
  trackImg->color = kPanelRaised;
  trackImg->cornerRadius = 5;
  trackImg->outlineColor = kPanelBorder;
  trackImg->outlineWidth = 1;
  trackImg->raycastTarget = false;
  auto* fill = GameObject::Create("fill", track->transform());
  auto* fillRt = fill->AddComponent<ui::RectTransform>();
  fillRt->Stretch();
  auto* fillImg = fill->AddComponent<ui::Image>();
  fillImg->color = kAccent;
  fillImg->cornerRadius = 5;
  fillImg->raycastTarget = false;
  auto* handle = GameObject::Create("handle", g->transform());
  auto* handleRt = Place(handle, kLeft, Vec2(0), Vec2(size.y * 0.6f), Vec2(0.5f));
  handleRt->sizeDelta = Vec2(size.y * 0.6f, 0);  // the slider stretches it over its height
  auto* handleImg = handle->AddComponent<ui::Image>();
  handleImg->color = kText;
  // Half the handle's width of 0.6 * size.y, so its ends are fully round.
  handleImg->cornerRadius = size.y * 0.3f;
  handleImg->raycastTarget = false;
  auto* s = g->AddComponent<ui::Slider>();
  // The range is set before the value, so that the value meets its final limits and not the
  // defaults.
  s->minValue = minValue;
  s->maxValue = maxValue;
  s->fillRect = fillRt;
  s->handleRect = handleRt;
  s->targetGraphic = handleImg;
  s->SetValueWithoutNotify(value);
  if (onChange) s->onValueChanged.AddListener(std::move(onChange));
  return s;
}

// The graph sits inside a plate. `inset` sets the margins of its first two sides, where a caller
// can put axis texts; the other two have a fixed margin. Neither part catches the pointer.
ui::LineGraph* LinePlot(Transform* parent, const std::string& name, Vec2 anchor, Vec2 position, Vec2 size,
                        Vec2 inset) {
  auto* g = GameObject::Create(name, parent);
  Place(g, anchor, position, size);
  auto* plate = g->AddComponent<ui::Image>();
  plate->color = kPanelRaised;
  plate->cornerRadius = kRadius;
  plate->raycastTarget = false;
  auto* area = GameObject::Create("graph", g->transform());
  area->AddComponent<ui::RectTransform>()->Stretch(Vec2(inset.x, inset.y), Vec2(kPad * 0.75f, kPad * 0.75f));
  auto* graph = area->AddComponent<ui::LineGraph>();
  graph->raycastTarget = false;
  return graph;
}

ui::Button* BackButton(Transform* panel, std::function<void()> onBack, const std::string& caption) {
  return Button(panel, "btnBack", caption, kTopLeft, Vec2(kPad * 0.5f, -kPad * 0.5f), kBackButtonSize,
                ButtonKind::Secondary, std::move(onBack));
}

// Does nothing for a list without an empty text, so callers need not check.
void ScrollList::SetEmpty(bool isEmpty) const {
  if (empty) empty->gameObject()->SetActive(isEmpty);
}

ScrollList MakeScrollList(Transform* parent, const std::string& name, Vec2 anchor, Vec2 position, Vec2 size,
                          const std::string& emptyText) {
  ScrollList out;
  auto* view = GameObject::Create(name, parent);
  Place(view, anchor, position, size);
  auto* bg = view->AddComponent<ui::Image>();
  bg->color = Vec4(0, 0, 0, 0.18f);
  bg->cornerRadius = kRadius * 0.6f;
  out.scroll = view->AddComponent<ui::ScrollRect>();
  auto* content = GameObject::Create("content", view->transform());
  auto* crt = content->AddComponent<ui::RectTransform>();
  // Anchored to the top edge over the full width with its pivot at the top, so the content grows
  // downwards and its first row stays in place as rows are added.
  crt->anchorMin = Vec2(0, 1);
  crt->anchorMax = Vec2(1, 1);
  crt->pivot = Vec2(0.5f, 1);
  crt->sizeDelta = Vec2(0, 0);
  auto* layout = content->AddComponent<ui::VerticalLayoutGroup>();
  layout->spacing = kGap * 0.5f;
  layout->paddingTop = layout->paddingBottom = kGap * 0.5f;
  layout->paddingLeft = layout->paddingRight = kGap * 0.5f;
  out.scroll->content = crt;
  out.content = content->transform();
  // A child of the view and not of the content, so it neither scrolls nor takes a place among the
  // rows.
  out.empty = Label(view->transform(), "empty", emptyText, kBody, ui::TextAnchor::MiddleCenter, kCenter, Vec2(0),
                    size - Vec2(2 * kPad, 0), kTextDim);
  out.empty->italic = true;
  FitText(out.empty);
  return out;
}

// The position is left at zero because the list's layout group arranges the rows. The player's own
// row stands out by colour and outline.
GameObject* Row(Transform* content, const std::string& name, float width, bool own, float height) {
  auto* g = GameObject::Create(name, content);
  Place(g, kTopLeft, Vec2(0), Vec2(width, height));
  auto* img = g->AddComponent<ui::Image>();
  img->color = own ? kOwnRow : kPanelRaised;
  img->cornerRadius = kRadius * 0.5f;
  if (own) {
    img->outlineColor = kAccent;
    img->outlineWidth = 1.5f;
  }
  return g;
}

ScrollList MakeGridList(Transform* parent, const std::string& name, Vec2 anchor, Vec2 position, Vec2 size, Vec2 cell,
                        const std::string& emptyText) {
  ScrollList out = MakeScrollList(parent, name, anchor, position, size, emptyText);
  auto* content = out.content->gameObject();
  // Only one layout may position the children; with both active, the vertical list and the grid
  // would compete for the same cells.
  if (auto* v = content->GetComponent<ui::VerticalLayoutGroup>()) v->SetEnabled(false);
  auto* grid = content->AddComponent<ui::GridLayoutGroup>();
  grid->cellSize = cell;
  grid->spacing = Vec2(kGap);
  grid->paddingLeft = grid->paddingTop = grid->paddingBottom = kGap;
  return out;
}

ui::Image* Picture(Transform* parent, const std::string& name, const std::string& picture, Vec2 anchor, Vec2 position,
                   Vec2 size) {
  auto* g = GameObject::Create(name, parent);
  Place(g, anchor, position, size);
  auto* img = g->AddComponent<ui::Image>();
  img->preserveAspect = true;
  img->raycastTarget = false;
  SetPicture(img, picture);
  return img;
}

// Also replaces the picture of an existing image. Without a picture, or when none could be loaded,
// the image becomes a plain rounded tile. With one, the white tint keeps the picture's own
// colours.
void SetPicture(ui::Image* img, const std::string& picture) {
  if (!img) return;
  img->sprite = nullptr;
  if (!picture.empty()) {
    // Screens are rebuilt on every visit; a picture is decoded once per process.
    static std::unordered_map<std::string, std::shared_ptr<engine::render::Texture2D>> cache;
    auto it = cache.find(picture);
    // The result is cached even if it is null, so a picture that failed to load is not tried
    // again. Entries are never dropped, so their textures stay in memory until the process ends.
    if (it == cache.end()) it = cache.emplace(picture, engine::render::Texture2D::Load(picture)).first;
    img->sprite = it->second;
  }
  img->color = img->sprite ? Vec4(1) : kPanelRaised;
  img->cornerRadius = img->sprite ? 0 : kRadius * 0.5f;
}

ui::Button* PictureTile(Transform* content, const std::string& name, const std::string& picture, Vec2 cell,
                        bool selected, std::function<void()> onClick) {
  auto* g = GameObject::Create(name, content);
  Place(g, kTopLeft, Vec2(0), cell);
  auto* bg = g->AddComponent<ui::Image>();
  bg->color = kPanelRaised;
  bg->cornerRadius = kRadius * 0.6f;
  bg->outlineColor = selected ? kAccent : kPanelBorder;
  bg->outlineWidth = selected ? 3.0f : 1.0f;
  auto* b = g->AddComponent<ui::Button>();
  b->targetGraphic = bg;
  if (onClick) b->onClick.AddListener(std::move(onClick));
  // Half a gap smaller than the tile on each side, so the border that marks the selection stays
  // visible. Picture turns its raycast off, so clicks reach the tile's button.
  auto* pic = Picture(g->transform(), "picture", picture, kCenter, Vec2(0), cell - Vec2(kGap));
  (void)pic;
  return b;
}

ui::InputField* TextField(Transform* parent, const std::string& name, const std::string& placeholder, Vec2 anchor,
                          Vec2 position, Vec2 size) {
  auto* g = GameObject::Create(name, parent);
  Place(g, anchor, position, size);
  auto* bg = g->AddComponent<ui::Image>();
  bg->color = kPanelRaised;
  bg->cornerRadius = kRadius * 0.6f;
  bg->outlineColor = kPanelBorder;
  bg->outlineWidth = 1.5f;
  auto* f = g->AddComponent<ui::InputField>();
  f->targetGraphic = bg;
  // Built with an empty source text, which makes Relocalize pass over it and leave alone what the
  // player typed. The hint has a source and is translated.
  auto* text = Label(g->transform(), "text", "", kBody, ui::TextAnchor::MiddleLeft, kCenter, Vec2(0),
                     size - Vec2(2 * kGap, 4));
  auto* hint = Label(g->transform(), "placeholder", placeholder, kBody, ui::TextAnchor::MiddleLeft, kCenter, Vec2(0),
                     size - Vec2(2 * kGap, 4), kTextDim);
  hint->italic = true;
  f->textComponent = text;
  f->placeholder = hint;
  return f;
}

// Fits from the whole text and the original size each time, not from the last result, so a text
// that was shrunk or cut can grow back when it gets shorter or its area larger. First the font
// shrinks to minSize, then the end is cut. The outcome is recorded for Refit.
void FitText(ui::Text* t, float minSize) {
  if (!t) return;
  auto* g = t->gameObject();
  auto* l = g->GetComponent<LocalizedText>();
  // A text not made by the builders gets a record without a source, so it is fitted but never
  // translated.
  if (!l) {
    l = g->AddComponent<LocalizedText>();
    l->shown = t->text;
  }
  auto* keep = g->GetComponent<KeepFitted>();
  if (!keep) keep = g->AddComponent<KeepFitted>();
  // Must be read before the text is restored or cut below. When it holds, `shown` follows the
  // shortened text; otherwise Relocalize would take the cut text for one set by other code and
  // skip it.
  const bool builders = t->text == l->shown;  // still the text the builder put there
  // A text someone else set is the new whole text; an unchanged one may have been
  // shortened by the last fit.
  if (t->text != keep->fitted_ || keep->size_ < 0) keep->full_ = t->text;
  else t->text = keep->full_;
  // A font size that differs from the last fitted one was set from outside and becomes the new
  // starting size.
  if (l->fitMin <= 0 || t->fontSize != keep->size_) l->baseSize = t->fontSize;  // sized by its maker
  t->fontSize = l->baseSize;
  // Kept at 1 or more, because zero means that no fit has been set up yet.
  l->fitMin = std::max(1.0f, minSize);
  // Stores exactly the values that Refit compares, so each way out of this function has to go
  // through here.
  auto record = [&] {
    if (builders) l->shown = t->text;
    keep->fitted_ = t->text;
    keep->wrap_ = t->wrap;
    keep->size_ = t->fontSize;
    keep->fonts_ = ui::UI::fontGeneration();
  };
  auto* rt = t->rectTransform();
  const Vec2 area = rt ? rt->size() : Vec2(0);
  // There is no area to measure against, so the text stays whole at its base size.
  if (area.x <= 0 || area.y <= 0) return record();
  // PreferredSize measures at the widget's size; shrink in small steps until it fits.
  auto fits = [&] {
    Vec2 need = t->PreferredSize(t->wrap ? area.x : 0);
    return need.x <= area.x + 0.5f && need.y <= area.y + 0.5f;
  };
  bool ok = fits();
  // Each step takes off 8 percent and stops at minSize: from 24 it goes over 22.08 and 20.3 down
  // to 12 in nine steps. The counter bounds the loop at 40 measurements.
  for (int guard = 0; guard < 40 && !ok && t->fontSize > minSize; ++guard) {
    t->fontSize = std::max(minSize, t->fontSize * 0.92f);
    ok = fits();
  }
  if (!ok) Ellipsize(t, area);
  record();
}

// Cheap when nothing changed: it measures again only after a change of text, wrapping, font size
// or the loaded fonts. A new area or boldness is not noticed, so code that changes only those
// calls FitText itself.
void KeepFitted::Refit() {
  auto* t = GetComponent<ui::Text>();
  if (!t || (t->text == fitted_ && t->wrap == wrap_ && t->fontSize == size_ && fonts_ == ui::UI::fontGeneration()))
    return;
  auto* l = GetComponent<LocalizedText>();
  // Keeps the minimum size chosen at the last fit; 12 stands in when none was recorded.
  FitText(t, l && l->fitMin > 0 ? l->fitMin : 12);
}

// Fits a whole subtree, parents before children. Texts without KeepFitted, such as those of
// HudLabel, keep their size.
void FitAll(GameObject* root) {
  if (!root) return;
  if (auto* k = root->GetComponent<KeepFitted>()) k->Refit();
  for (Transform* ch : root->transform()->children()) FitAll(ch->gameObject());
}

// Sets a text at run time, exactly as given: a caller that wants it translated passes it through
// lang::T or lang::F first.
void SetText(ui::Text* t, std::string text) {
  if (!t) return;
  auto* l = t->gameObject()->GetComponent<LocalizedText>();
  // Without a source, Relocalize no longer overwrites this text with the builder's caption. Such
  // texts have to be set again by their screen when the language changes.
  if (l) l->source.clear();
  t->text = std::move(text);
  if (l) l->shown = t->text;
  if (auto* k = t->gameObject()->GetComponent<KeepFitted>()) k->Refit();
}

// Translates from the stored English source, so switching from Turkish to German does not pass
// through the Turkish text. A text that other code assigned directly no longer equals `shown` and
// is left alone.
void Relocalize(GameObject* root) {
  if (!root) return;
  if (auto* l = root->GetComponent<LocalizedText>(); l && !l->source.empty())
    if (auto* t = root->GetComponent<ui::Text>(); t && t->text == l->shown) {
      t->text = lang::T(l->source);
      // Updated before Refit, so that FitText still sees a builder's text and carries `shown`
      // along if it has to cut it.
      l->shown = t->text;
      if (auto* k = root->GetComponent<KeepFitted>()) k->Refit();
    }
  for (Transform* ch : root->transform()->children()) Relocalize(ch->gameObject());
}

// Wraps the text in a colour tag for rich text. Channels are clamped and rounded, so (1, 0.5, 0)
// gives FF8000; alpha is not written.
std::string Colored(const Vec4& c, const std::string& text) {
  auto byte = [](float v) { return int(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
  // Six hex digits and the terminator fit, because the clamping keeps each channel at two digits.
  char hex[8];
  std::snprintf(hex, sizeof hex, "%02X%02X%02X", byte(c.r), byte(c.g), byte(c.b));
  return std::string("<color=#") + hex + ">" + text + "</color>";
}

}  // namespace game::theme
