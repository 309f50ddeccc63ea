#pragma once
// The game's one look: colours, type sizes, spacing and the builders every screen
// (menus, panels, HUD, scoreboard, shop …) is made from. Change the look here, not
// in the screens.
//
// Every builder works in the units of the reference canvas (1280x720, scaled to
// the window by height and width alike) and returns the widget it made; its
// GameObject is the thing to show or hide.
#include <functional>
#include <string>

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/core/Math.h"
#include "engine/ui/LineGraph.h"
#include "engine/ui/Widgets.h"

namespace game::theme {

using engine::Vec2;
using engine::Vec4;
namespace ui = engine::ui;

// ---- colours (straight alpha)
inline constexpr Vec4 kBackdrop{0.02f, 0.03f, 0.06f, 0.72f};   // behind modal panels
inline constexpr Vec4 kPanel{0.09f, 0.11f, 0.17f, 0.94f};
inline constexpr Vec4 kPanelRaised{0.14f, 0.17f, 0.25f, 1.0f};  // rows, tiles, cards
inline constexpr Vec4 kPanelBorder{0.32f, 0.40f, 0.58f, 0.9f};
inline constexpr Vec4 kAccent{0.16f, 0.56f, 0.96f, 1.0f};      // the one primary action
inline constexpr Vec4 kSecondary{0.24f, 0.28f, 0.38f, 1.0f};
inline constexpr Vec4 kDanger{0.80f, 0.22f, 0.22f, 1.0f};
inline constexpr Vec4 kText{0.96f, 0.97f, 1.0f, 1.0f};
inline constexpr Vec4 kTextDim{0.70f, 0.75f, 0.85f, 1.0f};
inline constexpr Vec4 kGood{0.35f, 0.88f, 0.45f, 1.0f};        // ahead, success, online
inline constexpr Vec4 kBad{1.0f, 0.38f, 0.35f, 1.0f};          // behind, failure, offline
inline constexpr Vec4 kGold{1.0f, 0.80f, 0.25f, 1.0f};         // stars, coins, first place
inline constexpr Vec4 kOwnRow{0.20f, 0.42f, 0.75f, 0.55f};     // the player's own row in lists
inline constexpr Vec4 kHudBackdrop{0.0f, 0.0f, 0.0f, 0.55f};   // plate under HUD figures (reads on snow)
inline constexpr Vec4 kOutline{0.0f, 0.0f, 0.0f, 0.85f};       // text outline / shadow
inline constexpr Vec4 kPlotFaint{0.70f, 0.75f, 0.85f, 0.40f};  // a compared line behind the main one
inline constexpr Vec4 kPlotGrid{1.0f, 1.0f, 1.0f, 0.10f};      // grid lines and small marks of plots
inline constexpr Vec4 kTouchKey{1.0f, 1.0f, 1.0f, 0.18f};      // on-screen touch controls (see-through)

// ---- type sizes and spacing (reference canvas units)
inline constexpr Vec2 kReference{1280, 720};
inline constexpr float kTitle = 40;
inline constexpr float kHeading = 30;
inline constexpr float kBody = 22;
inline constexpr float kSmall = 17;
inline constexpr float kHudFigure = 44;  // timer, speed
inline constexpr float kHudCorner = 24;  // score and currency in the corner
inline constexpr float kCrosshair = 16;  // arm to arm
inline constexpr float kGap = 10;
inline constexpr float kPad = 20;
inline constexpr float kRadius = 10;
inline constexpr float kButtonHeight = 52;
inline constexpr float kRowHeight = 44;
inline constexpr Vec2 kBackButtonSize{140, 48};

// Anchors (0..1 of the parent).
inline constexpr Vec2 kTopLeft{0, 1}, kTop{0.5f, 1}, kTopRight{1, 1}, kLeft{0, 0.5f}, kCenter{0.5f, 0.5f},
    kRight{1, 0.5f}, kBottomLeft{0, 0}, kBottom{0.5f, 0}, kBottomRight{1, 0};

enum class ButtonKind { Primary, Secondary, Danger };

// A screen-space canvas at the reference resolution, stretched over the window and
// scaled so the whole reference area stays on screen in any window shape.
engine::GameObject* Canvas(const std::string& name, int sortingOrder = 0, engine::Transform* parent = nullptr);

// Keeps its canvas's reference area on screen: a window narrower than the
// reference's shape (4:3) matches its width, a wider one its height. Theme canvases
// carry it; a canvas made elsewhere can add it.
class FitToWindow : public engine::Component {
 public:
  void Awake() override { Fit(); }
  void Update() override { Fit(); }

 private:
  void Fit();
};

// Escape closes the newest open window first: a window carrying this component
// takes Escape while it is shown, before the screen beneath it (which asks
// TakeEscape before running its own back action). Within one frame only the first
// reader acts.
class EscapeCloses : public engine::Component {
 public:
  std::function<void()> onEscape;  // empty: the window hides itself
  void OnEnable() override;
  void OnDisable() override;
  void Update() override;
  // Serves this frame's Escape press: closes the newest shown window and returns
  // true; false when none is shown. Later calls in the same frame return whether
  // the press was taken.
  static bool TakeEscape();
  static size_t openCount();
};

// A RectTransform placed at an anchor of its parent (pivot at the same point unless given).
ui::RectTransform* Place(engine::GameObject* g, Vec2 anchor, Vec2 position, Vec2 size, Vec2 pivot = Vec2(-1));

// A full-screen dimmed backdrop that also catches clicks meant for what is behind it.
engine::GameObject* Backdrop(engine::Transform* parent, const std::string& name = "backdrop");

// A rounded panel. `title` non-empty adds a heading at its top.
engine::GameObject* Panel(engine::Transform* parent, const std::string& name, Vec2 anchor, Vec2 position, Vec2 size,
                          const std::string& title = "");

// A text label in the player's language (`text` is English, see game/ui/Lang.h).
// Texts that do not fit shrink, then end in "…" (see FitText), rather than overflow.
ui::Text* Label(engine::Transform* parent, const std::string& name, const std::string& text, float size,
                ui::TextAnchor align, Vec2 anchor, Vec2 position, Vec2 areaSize, Vec4 color = kText);

// A HUD figure: outlined text on a soft plate so it reads on any sky.
ui::Text* HudLabel(engine::Transform* parent, const std::string& name, const std::string& text, float size,
                   ui::TextAnchor align, Vec2 anchor, Vec2 position, Vec2 areaSize, bool plate = true);

// The small crosshair at the centre of the view: a light plus with a dark edge.
engine::GameObject* Crosshair(engine::Transform* parent);
// A see-through touch control shown for its layout (catches no pointer): a rounded
// key with a caption, or a round one (a stick ring or knob) without.
ui::Image* TouchKey(engine::Transform* parent, const std::string& name, const std::string& caption, Vec2 anchor,
                    Vec2 position, Vec2 size, bool round = false);

// A button with a caption; disabled buttons look disabled (SetInteractable).
ui::Button* Button(engine::Transform* parent, const std::string& name, const std::string& caption, Vec2 anchor,
                   Vec2 position, Vec2 size, ButtonKind kind, std::function<void()> onClick);
void SetInteractable(ui::Button* b, bool on);
// The caption Text of a Button made here.
ui::Text* Caption(ui::Button* b);

// A check box with its caption to the right; the whole area toggles it.
ui::Toggle* Toggle(engine::Transform* parent, const std::string& name, const std::string& caption, Vec2 anchor,
                   Vec2 position, Vec2 size, bool on, std::function<void(bool)> onChange);

// A horizontal slider on a raised track (sensitivity, field of view, volumes); the
// fill shows the value in the accent colour, the handle is the grab point.
ui::Slider* Slider(engine::Transform* parent, const std::string& name, Vec2 anchor, Vec2 position, Vec2 size,
                   float minValue, float maxValue, float value, std::function<void(float)> onChange);

// The back action: always at the top-left corner of its panel, labelled "Back".
ui::Button* BackButton(engine::Transform* panel, std::function<void()> onBack, const std::string& caption = "Back");

// A vertical scroll list filling `area` of its parent; rows go under the returned
// content transform (one row = RowBackground + labels). `emptyText` shows while it has no rows.
struct ScrollList {
  ui::ScrollRect* scroll = nullptr;
  engine::Transform* content = nullptr;
  ui::Text* empty = nullptr;
  void SetEmpty(bool isEmpty) const;
};
ScrollList MakeScrollList(engine::Transform* parent, const std::string& name, Vec2 anchor, Vec2 position, Vec2 size,
                          const std::string& emptyText);
// A list row (fixed height) for a ScrollList's content; `own` marks the player's own row.
engine::GameObject* Row(engine::Transform* content, const std::string& name, float width, bool own = false,
                        float height = kRowHeight);

// A grid of equal tiles in a scroll list (avatar and flag pickers, inventories): the
// returned content arranges its children in rows of `cell`-sized tiles.
ScrollList MakeGridList(engine::Transform* parent, const std::string& name, Vec2 anchor, Vec2 position, Vec2 size,
                        Vec2 cell, const std::string& emptyText);
// A picture (content resource name; empty: a plain tile) placed like any widget.
ui::Image* Picture(engine::Transform* parent, const std::string& name, const std::string& picture, Vec2 anchor,
                   Vec2 position, Vec2 size);
// Shows another picture (content resource name; empty: a plain tile) in an Image
// made by Picture; pictures are decoded once per process.
void SetPicture(ui::Image* img, const std::string& picture);
// A pressable picture tile for a grid; `selected` outlines it in the accent colour.
ui::Button* PictureTile(engine::Transform* content, const std::string& name, const std::string& picture, Vec2 cell,
                        bool selected, std::function<void()> onClick);
// A text field on a raised plate (PIN, names); the placeholder shows while it is empty.
ui::InputField* TextField(engine::Transform* parent, const std::string& name, const std::string& placeholder,
                          Vec2 anchor, Vec2 position, Vec2 size);

// A line plot on a raised plate (the scoreboard's speed over the run): the graph
// fills the plate inside `inset` (room for axis labels on the left and below).
// Series and markers are added to the returned graph.
ui::LineGraph* LinePlot(engine::Transform* parent, const std::string& name, Vec2 anchor, Vec2 position, Vec2 size,
                        Vec2 inset = Vec2(56, 34));

// Shrinks a label's font until its text fits its rect (never below minSize), for
// translated texts and long names; a text that still does not fit ends in "…".
// The label keeps fitting when its text is set with SetText or translated again.
void FitText(ui::Text* t, float minSize = 12);

// Sets a label's text (already in the player's language: lang::T / lang::F) and
// fits it again when it was fitted before.
void SetText(ui::Text* t, std::string text);

// Kept beside every text a builder made: the English it was made from, the text it
// shows for it and its fitting, so a change of language can translate it again.
class LocalizedText : public engine::Component {
 public:
  std::string source;  // English; empty once code set a text of its own
  std::string shown;   // what the builder or SetText last put there
  float baseSize = 0;  // the size before fitting
  float fitMin = 0;    // > 0: shrinks (down to this size) to fit
};

// Keeps a label inside its box: fits it again (FitText) whenever its text, its
// wrapping or its size was changed. Labels and button captions carry it; HUD
// figures, which change every frame and are sized for their numbers, do not.
class KeepFitted : public engine::Component {
 public:
  void LateUpdate() override { Refit(); }
  void Refit();  // fits again when something changed since the last fit

 private:
  friend void FitText(ui::Text*, float);
  std::string full_, fitted_;
  int fonts_ = -1;  // the font generation it was measured with
  bool wrap_ = false;
  float size_ = -1;
};

// Fits every label under `root` (inactive ones included) as showing it would.
void FitAll(engine::GameObject* root);

// Translates again every builder-made text under `root` (inactive ones included)
// that still shows what the builder put there, and fits it.
void Relocalize(engine::GameObject* root);

// `text` wrapped in a rich-text colour tag of a theme colour ("<color=#RRGGBB>…</color>").
std::string Colored(const Vec4& c, const std::string& text);

}  // namespace game::theme
