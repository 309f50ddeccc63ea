#pragma once
// Retained widgets: components on GameObjects under a Canvas, laid out by
// RectTransforms and drawn each frame into Dear ImGui draw lists (never ImGui
// windows). A panel is shown or hidden by its GameObject's active flag. All state
// (text, colour, visibility, interactable, values) is plain data, readable headless.
//
// Canvas units: the canvas is its reference resolution scaled to the screen
// (matching width or height by `matchWidthOrHeight`); origin bottom-left, y up.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/core/Math.h"
#include "engine/core/Registry.h"
#include "engine/render/Texture.h"

struct ImDrawList;

namespace engine::ui {

// A listener list that lives as long as its widget (onClick.AddListener(...)).
template <class... Args>
class Listeners {
 public:
  int AddListener(std::function<void(Args...)> f) {
    list_.emplace_back(++next_, std::move(f));
    return next_;
  }
  void RemoveListener(int id) { std::erase_if(list_, [id](auto& e) { return e.first == id; }); }
  void RemoveAllListeners() { list_.clear(); }
  size_t count() const { return list_.size(); }
  void Invoke(Args... a) {
    auto copy = list_;  // listeners may add or remove listeners
    for (auto& [id, f] : copy) f(a...);
  }

 private:
  std::vector<std::pair<int, std::function<void(Args...)>>> list_;
  int next_ = 0;
};

struct Rect {
  float x = 0, y = 0, width = 0, height = 0;  // bottom-left origin
  bool Contains(Vec2 p) const { return p.x >= x && p.x <= x + width && p.y >= y && p.y <= y + height; }
  Vec2 center() const { return {x + width * 0.5f, y + height * 0.5f}; }
  bool operator==(const Rect&) const = default;
};

enum class RenderMode { ScreenSpace, WorldSpace };

class Canvas : public Component, public Registered<Canvas> {
 public:
  RenderMode renderMode = RenderMode::ScreenSpace;
  Vec2 referenceResolution{1920, 1080};  // world space: the canvas size in canvas units
  float matchWidthOrHeight = 0.5f;  // 0 width, 1 height
  int sortingOrder = 0;             // higher draws on top and is hit first
  // World space: a label facing the screen, centred on the object's position (name
  // tags over players); world units per canvas unit, and whether it is in view now.
  float worldUnitsPerCanvasUnit = 0.01f;
  bool InView() const;
  float DistanceToCamera() const;
  float scaleFactor() const;        // screen pixels per canvas unit
  Rect rect() const;                // the whole canvas in canvas units
  void Awake() override;            // installs the widget layer on first use
};

class RectTransform : public Component {
 public:
  Vec2 anchorMin{0.5f, 0.5f};
  Vec2 anchorMax{0.5f, 0.5f};
  Vec2 pivot{0.5f, 0.5f};
  Vec2 anchoredPosition{0};
  Vec2 sizeDelta{100, 100};

  // Fills the parent (anchors 0..1, no offsets).
  void Stretch(Vec2 insetMin = Vec2(0), Vec2 insetMax = Vec2(0));
  // Anchors and pivot at one point of the parent (0..1 each), at an offset and size.
  void Place(Vec2 anchor, Vec2 position, Vec2 size, Vec2 pivotAt = Vec2(-1));

  Canvas* canvas() const;
  // Rectangle in canvas units, including the Transform's local x/y scale about the pivot.
  Rect WorldRect() const;
  // Rectangle in screen pixels (bottom-left origin).
  Rect ScreenRect() const;
  Vec2 size() const;  // own size in its own units (unscaled)
};

// Something drawn: colour and whether it catches the pointer.
class Graphic : public Component {
 public:
  Vec4 color{1, 1, 1, 1};
  bool raycastTarget = true;
  virtual void Draw(ImDrawList& list, const Rect& screen, const Vec4& tint) = 0;
  RectTransform* rectTransform() const;
};

enum class ImageType { Simple, Filled };  // rounded corners (cornerRadius) stand in for 9-slicing
enum class FillMethod { Horizontal, Vertical, Radial360 };

class Image : public Graphic {
 public:
  std::shared_ptr<render::Texture> sprite;  // null: a plain colour rectangle
  Vec4 uv{0, 0, 1, 1};                      // sub-rectangle of the picture (u0, v0, u1, v1)
  ImageType type = ImageType::Simple;
  FillMethod fillMethod = FillMethod::Horizontal;
  float fillAmount = 1;                     // Filled: 0..1
  int fillOrigin = 0;                       // Horizontal: 0 left, 1 right; Vertical: 0 bottom, 1 top
  bool preserveAspect = false;
  float cornerRadius = 0;                   // canvas units; rounded panels and buttons
  Vec4 outlineColor{0, 0, 0, 0};
  float outlineWidth = 0;
  void Draw(ImDrawList& list, const Rect& screen, const Vec4& tint) override;
};

enum class TextAnchor {
  UpperLeft, UpperCenter, UpperRight, MiddleLeft, MiddleCenter, MiddleRight, LowerLeft, LowerCenter, LowerRight
};

// One styled run of rich text.
struct TextRun {
  std::string text;
  bool hasColor = false;
  Vec4 color{1};
  bool bold = false;
  bool italic = false;
  float size = 0;  // 0: the Text's own size
};
// Parses <color=#RRGGBB>, <color=#RRGGBBAA>, <color="#…">, <color=name>, <b>, <i>,
// <size=N> and their closing tags (nesting allowed, each kind on its own stack).
// Anything malformed or unknown stays as literal text.
std::vector<TextRun> ParseRichText(std::string_view text);
std::string StripRichText(std::string_view text);

class Text : public Graphic {
 public:
  Text() { raycastTarget = false; }
  std::string text;
  float fontSize = 36;
  TextAnchor alignment = TextAnchor::UpperLeft;
  bool wrap = true;        // wrap at the rect width; false: overflow
  bool richText = true;
  bool bold = false;
  bool italic = false;
  float lineSpacing = 1;
  Vec4 shadowColor{0, 0, 0, 0};  // drop shadow (alpha 0: none)
  Vec2 shadowOffset{2, -2};
  bool upperCase = false;
  void Draw(ImDrawList& list, const Rect& screen, const Vec4& tint) override;
  // Width and height the text needs at the given wrap width (canvas units, <= 0: no wrap).
  Vec2 PreferredSize(float wrapWidth = 0) const;
};

struct ColorBlock {
  Vec4 normal{1, 1, 1, 1};
  Vec4 highlighted{0.94f, 0.94f, 0.94f, 1};
  Vec4 pressed{0.78f, 0.78f, 0.78f, 1};
  Vec4 disabled{0.78f, 0.78f, 0.78f, 0.5f};
};

// Something the pointer can act on. Its target graphic (the Image on the same object
// unless set) is tinted by state.
class Selectable : public Component {
 public:
  bool interactable = true;
  ColorBlock colors;
  Ref<Graphic> targetGraphic;
  Listeners<> onPointerDown;  // on-screen hold buttons
  Listeners<> onPointerUp;
  bool IsInteractable() const;  // own flag, and no CanvasGroup above that says no
  bool pressed() const { return pressed_; }
  bool hovered() const { return hovered_; }
  Vec4 CurrentTint() const;
  void Awake() override;

  // Pointer hooks the UI layer calls (screen pixels).
  virtual void PointerDown(Vec2 p);
  virtual void PointerDrag(Vec2 p) { (void)p; }
  virtual void PointerUp(Vec2 p, bool inside);

 protected:
  friend class UI;
  bool pressed_ = false;
  bool hovered_ = false;
};

class Button : public Selectable {
 public:
  Listeners<> onClick;
  // What a completed click does; public so tests and code can press it.
  void Click();
  void PointerUp(Vec2 p, bool inside) override;
};

class Toggle : public Selectable {
 public:
  bool isOn = false;
  Ref<Graphic> graphic;  // shown while on (the check mark)
  Listeners<bool> onValueChanged;
  void SetIsOn(bool on);  // notifies when it changes
  void SetIsOnWithoutNotify(bool on);
  void PointerUp(Vec2 p, bool inside) override;
  void Update() override;
};

class Slider : public Selectable {
 public:
  float minValue = 0, maxValue = 1;
  bool wholeNumbers = false;
  Ref<RectTransform> fillRect;    // stretched from the left to the value
  Ref<RectTransform> handleRect;  // placed at the value
  Listeners<float> onValueChanged;
  float value() const { return value_; }
  float normalizedValue() const;
  void SetValue(float v);  // clamped (and rounded for whole numbers); notifies on change
  void SetValueWithoutNotify(float v);
  void PointerDown(Vec2 p) override;
  void PointerDrag(Vec2 p) override;
  void LateUpdate() override;  // keeps fill and handle on the value

 private:
  void SetFromPointer(Vec2 p);
  float value_ = 0;
};

enum class ContentType { Standard, IntegerNumber, DecimalNumber, Alphanumeric, Password };

class InputField : public Selectable {
 public:
  int characterLimit = 0;  // 0: none (counted in characters, not bytes)
  ContentType contentType = ContentType::Standard;
  Ref<Text> textComponent;
  Ref<Text> placeholder;
  Listeners<const std::string&> onValueChanged;
  Listeners<const std::string&> onEndEdit;

  const std::string& text() const { return text_; }
  void SetText(const std::string& t);  // filtered and limited; notifies on change
  bool isFocused() const { return focused_; }
  void ActivateInputField();
  void DeactivateInputField();
  // Typing as the UI layer feeds it from Input (tests may call it too).
  void Type(std::string_view utf8);
  void Backspace();
  void Paste();
  void Copy() const;

  void PointerUp(Vec2 p, bool inside) override;
  void Update() override;
  void OnDisable() override;

 private:
  std::string Filter(std::string_view in) const;
  std::string text_;
  bool focused_ = false;
  float caretBlink_ = 0;
};

// Arranges its children top to bottom (sizes from their RectTransforms) and grows
// its own height to fit them.
class VerticalLayoutGroup : public Component {
 public:
  float spacing = 8;
  float paddingTop = 0, paddingBottom = 0, paddingLeft = 0, paddingRight = 0;
  bool childForceExpandWidth = true;
  void Arrange();
  void LateUpdate() override { Arrange(); }
};

// Left to right, growing its own width to fit.
class HorizontalLayoutGroup : public Component {
 public:
  float spacing = 8;
  float paddingLeft = 0, paddingRight = 0, paddingTop = 0, paddingBottom = 0;
  bool childForceExpandHeight = true;
  void Arrange();
  void LateUpdate() override { Arrange(); }
};

// Rows of equal cells from the top left (inventories, flag and avatar pickers);
// grows its own height to fit. columns <= 0: as many as fit the width.
class GridLayoutGroup : public Component {
 public:
  Vec2 cellSize{100, 100};
  Vec2 spacing{8, 8};
  float paddingLeft = 0, paddingTop = 0, paddingBottom = 0;
  int columns = 0;
  void Arrange();
  void LateUpdate() override { Arrange(); }
};

// Fades and locks a whole panel: alpha multiplies every graphic below it;
// interactable = false disables its selectables; blocksRaycasts = false lets the
// pointer pass through.
class CanvasGroup : public Component {
 public:
  float alpha = 1;
  bool interactable = true;
  bool blocksRaycasts = true;
};

// A vertical scroll list: `content` moves inside this object's rect, which clips it.
class ScrollRect : public Component {
 public:
  Ref<RectTransform> content;
  float scrollSensitivity = 60;  // canvas units per wheel step
  // 1 = top, 0 = bottom.
  float verticalNormalizedPosition() const;
  void SetVerticalNormalizedPosition(float v);
  void ScrollToTop() { SetVerticalNormalizedPosition(1); }
  void ScrollBy(float canvasUnits);  // positive moves the content up (shows what is below)
  float scrollRange() const;         // how far content can move
};

}  // namespace engine::ui
