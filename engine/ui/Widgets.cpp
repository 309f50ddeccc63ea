/*
 * Computes widget rectangles, draws images and text into ImGui lists, and holds the state changes
 * behind buttons, toggles, sliders, text fields, layout groups and scrolling. Rectangles are
 * resolved on demand by walking up the parents to a Canvas, in canvas units with y up; the canvas
 * scale turns them into pixels, and drawing flips y for ImGui. Pointer handlers update the widget
 * first and then invoke its events. Layout groups write their children's anchors and offsets, and
 * the size they give themselves is what scrolling measures when the group is the content.
 */
#include "engine/ui/Widgets.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "engine/input/Input.h"
#include "engine/platform/Services.h"
#include "engine/render/Components.h"
#include "engine/ui/UI.h"

namespace engine::ui {

// ---------------------------------------------------------------- layout

namespace {
// The camera world canvases face; projected point (pixels, z = distance ahead).
bool Project(const Canvas& c, Vec3& screen) {
  render::Camera* cam = render::Camera::main();
  // Without a main camera screen is left untouched, so a caller that reads it after a failure must
  // set it beforehand, as Canvas::rect does.
  if (!cam) return false;
  screen = cam->WorldToScreenPoint(c.transform()->position());
  return screen.z > cam->nearClipPlane;
}
// Divides the screen height by the world height visible at that distance. At 1080 pixels, a 60
// degree field of view and distance 10, about 11.55 units are visible, giving about 93.5 pixels
// per unit. In orthographic mode the size is half the visible height, so distance drops out.
float PixelsPerWorldUnit(float distance) {
  render::Camera* cam = render::Camera::main();
  if (!cam || distance <= 0) return 0;
  if (cam->orthographic) return float(Screen::height) / (2 * std::max(1e-3f, cam->orthographicSize));
  return float(Screen::height) / (2 * distance * std::tan(glm::radians(cam->fieldOfView) * 0.5f));
}
}  // namespace

bool Canvas::InView() const {
  if (renderMode == RenderMode::ScreenSpace) return true;
  Vec3 sp;
  return Project(*this, sp);
}

float Canvas::DistanceToCamera() const {
  Vec3 sp;
  return renderMode == RenderMode::WorldSpace && Project(*this, sp) ? sp.z : 0.0f;
}

float Canvas::scaleFactor() const {
  if (renderMode == RenderMode::WorldSpace) {
    Vec3 sp;
    // The small positive floor keeps the divisions by this scale in rect() finite.
    if (!Project(*this, sp)) return 1e-4f;
    return std::max(1e-4f, PixelsPerWorldUnit(sp.z) * worldUnitsPerCanvasUnit * transform()->lossyScale().x);
  }
  float sw = float(std::max(1, Screen::width)), sh = float(std::max(1, Screen::height));
  float lw = std::log2(sw / std::max(1.0f, referenceResolution.x));
  float lh = std::log2(sh / std::max(1.0f, referenceResolution.y));
  // Blends the two ratios in log space, so doubling one side and halving the other cancel out. A
  // 2560x720 screen with a 1280x720 reference and a match of 0.5 has logs 1 and 0, giving 2^0.5,
  // about 1.41.
  return std::exp2(lw + (lh - lw) * std::clamp(matchWidthOrHeight, 0.0f, 1.0f));
}

void Canvas::Awake() { UI::Install(); }

Rect Canvas::rect() const {
  float s = scaleFactor();
  if (renderMode == RenderMode::WorldSpace) {
    // With no camera this value survives and puts the canvas far off screen.
    Vec3 sp(-1e6f);
    Project(*this, sp);
    Vec2 size = referenceResolution;
    // ScreenRect multiplies by the same scale later, so the projected pixel point is divided by it
    // here; the canvas is centred on that point.
    return {sp.x / s - size.x * 0.5f, sp.y / s - size.y * 0.5f, size.x, size.y};
  }
  return {0, 0, float(Screen::width) / s, float(Screen::height) / s};
}

// Turns insets into an offset from the parent's size. Insets of 10 on the left and 30 on the right
// in a parent 200 wide give sizeDelta -40 and position -10, so the rect runs from 10 to 170.
void RectTransform::Stretch(Vec2 insetMin, Vec2 insetMax) {
  anchorMin = Vec2(0);
  anchorMax = Vec2(1);
  pivot = Vec2(0.5f);
  sizeDelta = -(insetMin + insetMax);
  anchoredPosition = (insetMin - insetMax) * 0.5f;
}

void RectTransform::Place(Vec2 anchor, Vec2 position, Vec2 size, Vec2 pivotAt) {
  anchorMin = anchorMax = anchor;
  // A negative pivotAt.x means the pivot follows the anchor, so a widget placed at a corner grows
  // inward from it.
  pivot = pivotAt.x < 0 ? anchor : pivotAt;
  anchoredPosition = position;
  sizeDelta = size;
}

Canvas* RectTransform::canvas() const {
  for (Transform* t = transform(); t; t = t->parent())
    if (auto* c = t->gameObject()->GetComponent<Canvas>()) return c;
  return nullptr;
}

namespace {
// Finds the nearest ancestor that has a rect, passing over plain transforms. A Canvas is tested
// before a RectTransform because its own rect ends the recursion through WorldRect.
Rect ParentRect(const Transform* t) {
  for (Transform* p = t->parent(); p; p = p->parent()) {
    GameObject* g = p->gameObject();
    if (auto* c = g->GetComponent<Canvas>()) return c->rect();
    if (auto* r = g->GetComponent<RectTransform>()) return r->WorldRect();
  }
  return {0, 0, float(Screen::width), float(Screen::height)};
}
}  // namespace

// Leaves out localScale, which WorldRect does apply; the layout and scroll code measures with this
// unscaled size.
Vec2 RectTransform::size() const {
  Rect p = ParentRect(transform());
  return Vec2(p.width, p.height) * (anchorMax - anchorMin) + sizeDelta;
}

Rect RectTransform::WorldRect() const {
  if (GetComponent<Canvas>()) return GetComponent<Canvas>()->rect();
  Rect p = ParentRect(transform());
  Vec2 pmin(p.x, p.y), psz(p.width, p.height);
  Vec2 amin = pmin + psz * anchorMin, amax = pmin + psz * anchorMax;
  Vec2 sz = (amax - amin) + sizeDelta;
  // The pivot point is fixed before scaling, so scale grows the rect around it. In a 400x300
  // parent at the origin, with anchors and pivot at 0.5, position (10, 0), size 100x40 and scale
  // 2, the pivot is (210, 150) and the rect starts at (110, 110), 200x80.
  Vec2 pivotPos = amin + (amax - amin) * pivot + anchoredPosition;
  Vec3 ls = transform()->localScale();
  Vec2 scaled = sz * Vec2(ls.x, ls.y);
  Vec2 origin = pivotPos - scaled * pivot;
  Rect r{origin.x, origin.y, scaled.x, scaled.y};
  // A negative scale mirrors the rect; moving the origin keeps width and height positive for the
  // code that reads them.
  if (r.width < 0) { r.x += r.width; r.width = -r.width; }
  if (r.height < 0) { r.y += r.height; r.height = -r.height; }
  return r;
}

Rect RectTransform::ScreenRect() const {
  Canvas* c = canvas();
  float s = c ? c->scaleFactor() : 1.0f;
  Rect w = WorldRect();
  return {w.x * s, w.y * s, w.width * s, w.height * s};
}

RectTransform* Graphic::rectTransform() const { return GetComponent<RectTransform>(); }

// ---------------------------------------------------------------- drawing helpers

namespace {

// Converts a y-up rect to ImGui's y-down corners. On a screen 600 high, a rect at (10, 20) sized
// 100x50 gives (10, 530) as its top left and (110, 580) as its bottom right.
ImVec2 Top(const Rect& r, float screenH, bool minCorner) {
  return minCorner ? ImVec2(r.x, screenH - (r.y + r.height)) : ImVec2(r.x + r.width, screenH - r.y);
}

ImU32 ToU32(const Vec4& c) {
  auto b = [](float v) { return int(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
  return IM_COL32(b(c.r), b(c.g), b(c.b), b(c.a));
}

float CanvasScaleOf(const Component* c) {
  for (Transform* t = c->transform(); t; t = t->parent())
    if (auto* cv = t->gameObject()->GetComponent<Canvas>()) return cv->scaleFactor();
  return 1.0f;
}

// A missing texture becomes id 0, which the GL side draws as plain vertex colour.
ImTextureID TexId(const std::shared_ptr<render::Texture>& t) {
  return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(t ? t->glName() : 0));
}

}  // namespace

void Image::Draw(ImDrawList& dl, const Rect& screenIn, const Vec4& tint) {
  Vec4 col = color * tint;
  if (col.a <= 0.001f) return;
  float H = float(Screen::height);
  Rect r = screenIn;
  Vec4 uvr = uv;
  // Render textures are stored bottom row first, so the top and bottom v are swapped; the fill
  // code below works with the signed difference and needs no special case.
  bool flipV = dynamic_cast<render::RenderTexture*>(sprite.get()) != nullptr;
  if (flipV) std::swap(uvr.y, uvr.w);
  if (preserveAspect && sprite && sprite->height() > 0 && r.height > 0) {
    // Shrinks the longer side and centres the result: a 2:1 sprite in a 100x100 rect becomes
    // 100x50, moved up by 25.
    float ta = float(sprite->width()) / float(sprite->height()), ra = r.width / r.height;
    if (ra > ta) { float w = r.height * ta; r.x += (r.width - w) * 0.5f; r.width = w; }
    else { float h = r.width / ta; r.y += (r.height - h) * 0.5f; r.height = h; }
  }
  float scale = CanvasScaleOf(this);
  float radius = cornerRadius * scale;
  ImU32 c32 = ToU32(col);
  // The radial fill is drawn as a fan of triangles and returns early, so corner radius, outline
  // and fillOrigin have no effect on it.
  if (type == ImageType::Filled && fillMethod == FillMethod::Radial360) {
    float amount = std::clamp(fillAmount, 0.0f, 1.0f);
    if (amount <= 0) return;
    ImVec2 mn = Top(r, H, true), mx = Top(r, H, false);
    ImVec2 c((mn.x + mx.x) * 0.5f, (mn.y + mx.y) * 0.5f);
    // Three quarters of the longer side is more than half the diagonal, at most about 0.71 of it,
    // so a full fan covers the corners and the clip rect trims the rest.
    float rad = std::max(mx.x - mn.x, mx.y - mn.y) * 0.75f;
    dl.PushClipRect(mn, mx, true);
    dl.PushTextureID(TexId(sprite));
    int segs = std::max(3, int(48 * amount));
    // The reservation must match what the loop writes: each PrimVtx adds one vertex and one index,
    // three times per segment.
    dl.PrimReserve(segs * 3, segs * 3);
    ImVec2 uvC((uvr.x + uvr.z) * 0.5f, (uvr.y + uvr.w) * 0.5f);
    auto at = [&](float a) {
      float ang = -kPi * 0.5f + a * 2 * kPi;  // from the top, clockwise
      ImVec2 p(c.x + std::cos(ang) * rad, c.y + std::sin(ang) * rad);
      float u = uvr.x + (p.x - mn.x) / std::max(1.0f, mx.x - mn.x) * (uvr.z - uvr.x);
      float v = uvr.y + (p.y - mn.y) / std::max(1.0f, mx.y - mn.y) * (uvr.w - uvr.y);
      return std::pair(p, ImVec2(u, v));
    };
    for (int i = 0; i < segs; ++i) {
      auto [p0, t0] = at(amount * float(i) / float(segs));
      auto [p1, t1] = at(amount * float(i + 1) / float(segs));
      dl.PrimVtx(c, uvC, c32);
      dl.PrimVtx(p0, t0, c32);
      dl.PrimVtx(p1, t1, c32);
    }
    dl.PopTextureID();
    dl.PopClipRect();
    return;
  }
  if (type == ImageType::Filled) {
    float a = std::clamp(fillAmount, 0.0f, 1.0f);
    if (a <= 0) return;
    if (fillMethod == FillMethod::Horizontal) {
      float w = r.width * a;
      // The texture range is cut by the same share as the rect, so the picture is uncovered rather
      // than squeezed. At width 200 and amount 0.25, origin 0 shows the left 50 pixels with u from
      // 0 to 0.25; another origin shows the right 50 with u from 0.75 to 1.
      float du = (uvr.z - uvr.x) * (1 - a);
      if (fillOrigin == 0) uvr.z -= du;
      else { r.x += r.width - w; uvr.x += du; }
      r.width = w;
    } else {
      float h = r.height * a;
      float dv = (uvr.w - uvr.y) * (1 - a);
      if (fillOrigin == 0) { r.y += 0; uvr.y += dv; }  // picture rows run top-down
      else { r.y += r.height - h; uvr.w -= dv; }
      r.height = h;
    }
  }
  ImVec2 mn = Top(r, H, true), mx = Top(r, H, false);
  if (!sprite) {
    dl.AddRectFilled(mn, mx, c32, radius);
  } else if (radius > 0) {
    dl.AddImageRounded(TexId(sprite), mn, mx, ImVec2(uvr.x, uvr.y), ImVec2(uvr.z, uvr.w), c32, radius);
  } else {
    dl.AddImage(TexId(sprite), mn, mx, ImVec2(uvr.x, uvr.y), ImVec2(uvr.z, uvr.w), c32);
  }
  // The outline takes just the alpha of the tint, so it fades with the widget but keeps its own
  // colour.
  if (outlineWidth > 0 && outlineColor.a > 0)
    dl.AddRect(mn, mx, ToU32(outlineColor * Vec4(1, 1, 1, tint.a)), radius, 0, outlineWidth * scale);
}

// ---------------------------------------------------------------- text layout

namespace {

// A word, a part of a word or a run of spaces in a single style; line breaking moves whole pieces.
// The width is measured at this size, and Text::Draw advances by it.
struct Piece {
  ImFont* font;
  float size;  // pixels
  Vec4 color;
  std::string text;
  float width;
  bool space;
};
struct Line {
  std::vector<Piece> pieces;
  float width = 0;
  float height = 0;
};

// Characters the atlas lacks are asked for, so they show from the next frame.
void AskForMissingGlyphs(const ImFont* font, const std::string& text) {
  const char* b = text.data();
  const char* e = b + text.size();
  while (b < e) {
    if (static_cast<unsigned char>(*b) < 0x80) {
      ++b;
      continue;
    }
    unsigned int cp = 0;
    // The decoder returns the number of bytes it used, at least one here even for malformed text,
    // so the loop moves on.
    b += ImTextCharFromUtf8(&cp, b, e);
    // ImWchar has 16 bits in ImGui's default build, so larger codepoints are left out rather than
    // cut down to another character.
    if (cp <= 0xFFFF && !font->FindGlyphNoFallback(ImWchar(cp))) UI::WantGlyph(cp);
  }
}

// Splits each run into words and spaces, measures them and fills lines greedily. px is pixels per
// canvas unit, and a wrapPx of zero or less turns wrapping off. The result has at least one line,
// even for empty text.
std::vector<Line> LayoutText(const Text& t, float px, float wrapPx) {
  std::vector<TextRun> runs;
  std::string src = t.text;
  // Only ASCII bytes are changed, which leaves the bytes of longer UTF-8 characters intact.
  if (t.upperCase)
    for (char& ch : src)
      if (static_cast<unsigned char>(ch) < 0x80) ch = char(std::toupper(static_cast<unsigned char>(ch)));
  if (t.richText) runs = ParseRichText(src);
  else runs.push_back(TextRun{src});
  std::vector<Line> lines(1);
  float baseSize = t.fontSize * px;
  auto lineHeightOf = [&](float size) { return size * 1.15f * t.lineSpacing; };
  lines.back().height = lineHeightOf(baseSize);
  auto push = [&](Piece p) {
    Line& l = lines.back();
    // Spaces never start a wrap, and a piece too wide for an empty line is placed there anyway.
    // With a limit of 100, pieces of 60, a space of 5 and 50 reach 115, so the space is dropped
    // and the last piece opens a new line.
    if (wrapPx > 0 && !p.space && l.width + p.width > wrapPx && !l.pieces.empty()) {
      while (!l.pieces.empty() && l.pieces.back().space) {
        l.width -= l.pieces.back().width;
        l.pieces.pop_back();
      }
      lines.emplace_back();
      lines.back().height = lineHeightOf(baseSize);
    }
    Line& cur = lines.back();
    // Spaces right after an explicit newline are dropped too, while those that open the text stay.
    if (p.space && cur.pieces.empty() && lines.size() > 1) return;  // no leading space after a wrap
    cur.width += p.width;
    cur.height = std::max(cur.height, lineHeightOf(p.size));
    cur.pieces.push_back(std::move(p));
  };
  for (const auto& run : runs) {
    ImFont* font = UI::Font(t.bold || run.bold, t.italic || run.italic);
    float size = run.size > 0 ? run.size * px : baseSize;
    Vec4 col = run.hasColor ? run.color : Vec4(1);
    const std::string& s = run.text;
    size_t i = 0;
    while (i < s.size()) {
      if (s[i] == '\n') {
        lines.emplace_back();
        lines.back().height = lineHeightOf(size);
        ++i;
        continue;
      }
      bool sp = s[i] == ' ';
      size_t j = i;
      while (j < s.size() && s[j] != '\n' && (s[j] == ' ') == sp) ++j;
      Piece p{font, size, col, s.substr(i, j - i), 0, sp};
      if (font && !sp) AskForMissingGlyphs(font, p.text);
      p.width = font ? font->CalcTextSizeA(size, FLT_MAX, 0, p.text.data(), p.text.data() + p.text.size()).x : 0;
      // A single word wider than the line is broken by characters.
      if (!sp && wrapPx > 0 && p.width > wrapPx && font) {
        size_t k = 0;
        while (k < p.text.size()) {
          const char* b = p.text.data() + k;
          const char* e = font->CalcWordWrapPositionA(size / font->FontSize, b, p.text.data() + p.text.size(), wrapPx);
          // Forces progress; a break position equal to b would otherwise repeat this loop forever.
          if (e == b) e = b + 1;
          Piece part{font, size, col, std::string(b, e), 0, false};
          part.width = font->CalcTextSizeA(size, FLT_MAX, 0, b, e).x;
          push(std::move(part));
          k = size_t(e - p.text.data());
        }
      } else {
        push(std::move(p));
      }
      i = j;
    }
  }
  return lines;
}

}  // namespace

// Lays the text out at one pixel per canvas unit, so the result is in canvas units. Empty text
// still has one line's height: 23 for font size 20 and line spacing 1.
Vec2 Text::PreferredSize(float wrapWidth) const {
  auto lines = LayoutText(*this, 1.0f, wrapWidth);
  Vec2 s(0);
  for (auto& l : lines) {
    s.x = std::max(s.x, l.width);
    s.y += l.height;
  }
  return s;
}

void Text::Draw(ImDrawList& dl, const Rect& r, const Vec4& tint) {
  if (text.empty()) return;
  float px = CanvasScaleOf(this);
  auto lines = LayoutText(*this, px, wrap ? r.width : 0);
  float total = 0;
  for (auto& l : lines) total += l.height;
  // Relies on the alignment values running row by row, left to right from the top: 5 gives column
  // 2 and row 1, right and middle.
  int col = int(alignment) % 3, row = int(alignment) / 3;
  float H = float(Screen::height);
  float top = H - (r.y + r.height);  // ImGui y of the rect's top
  float y = row == 0 ? top : row == 1 ? top + (r.height - total) * 0.5f : top + r.height - total;
  Vec4 base = color * tint;
  for (auto& l : lines) {
    float x = col == 0 ? r.x : col == 1 ? r.x + (r.width - l.width) * 0.5f : r.x + r.width - l.width;
    for (auto& p : l.pieces) {
      if (!p.space && p.font) {
        float baseline = y + (l.height - p.size * 1.15f * lineSpacing) + p.size * 0.05f;
        Vec4 c = p.color * base;
        if (shadowColor.a > 0) {
          Vec4 sc = shadowColor;
          // The shadow fades with its text, and it is added first so the text lies over it.
          sc.a *= c.a;
          dl.AddText(p.font, p.size, ImVec2(x + shadowOffset.x * px, baseline - shadowOffset.y * px), ToU32(sc),
                     p.text.data(), p.text.data() + p.text.size());
        }
        dl.AddText(p.font, p.size, ImVec2(x, baseline), ToU32(c), p.text.data(), p.text.data() + p.text.size());
      }
      x += p.width;
    }
    y += l.height;
  }
}

// ---------------------------------------------------------------- selectables

bool Selectable::IsInteractable() const {
  if (!interactable) return false;
  // One enabled, non-interactable group anywhere above is enough to block the widget; a nearer
  // group cannot lift that.
  for (Transform* t = transform(); t; t = t->parent())
    if (auto* g = t->gameObject()->GetComponent<CanvasGroup>(); g && g->enabled() && !g->interactable) return false;
  return true;
}

void Selectable::Awake() {
  if (!targetGraphic) targetGraphic = GetComponent<Image>();
  if (!targetGraphic) targetGraphic = GetComponent<Graphic>();
}

Vec4 Selectable::CurrentTint() const {
  // The order is the priority: a disabled widget shows as disabled even while pressed, and pressed
  // wins over hovered.
  if (!IsInteractable()) return colors.disabled;
  if (pressed_) return colors.pressed;
  if (hovered_) return colors.highlighted;
  return colors.normal;
}

void Selectable::PointerDown(Vec2) {
  pressed_ = true;
  onPointerDown.Invoke();
}

void Selectable::PointerUp(Vec2, bool) {
  pressed_ = false;
  onPointerUp.Invoke();
}

void Button::Click() {
  // Checked at the moment of the click, since the widget may have been disabled after the press.
  if (IsInteractable() && isActiveAndEnabled()) onClick.Invoke();
}

void Button::PointerUp(Vec2 p, bool inside) {
  // Runs first, so pressed_ is already false and onPointerUp has fired when the click handlers
  // start.
  Selectable::PointerUp(p, inside);
  if (inside) Click();
}

void Toggle::SetIsOnWithoutNotify(bool on) {
  isOn = on;
  if (Graphic* g = graphic.get()) g->SetEnabled(on);
}

void Toggle::SetIsOn(bool on) {
  // An unchanged value returns without an event, so a handler that sets the same value again does
  // not recurse.
  if (on == isOn) return;
  SetIsOnWithoutNotify(on);
  onValueChanged.Invoke(on);
}

void Toggle::PointerUp(Vec2 p, bool inside) {
  Selectable::PointerUp(p, inside);
  if (inside && IsInteractable()) SetIsOn(!isOn);
}

void Toggle::Update() {
  // Catches code that wrote isOn directly, without going through the setters.
  if (Graphic* g = graphic.get(); g && g->enabled() != isOn) g->SetEnabled(isOn);
}

float Slider::normalizedValue() const {
  // An empty or inverted range gives 0, which also avoids dividing by zero.
  return maxValue > minValue ? (value_ - minValue) / (maxValue - minValue) : 0.0f;
}

void Slider::SetValueWithoutNotify(float v) {
  // NaN would pass through the clamp below, so it is replaced first.
  if (!std::isfinite(v)) v = minValue;
  float lo = std::min(minValue, maxValue), hi = std::max(minValue, maxValue);
  v = std::clamp(v, lo, hi);
  if (wholeNumbers) v = std::round(v);
  value_ = v;
}

void Slider::SetValue(float v) {
  float before = value_;
  SetValueWithoutNotify(v);
  // Compares the stored value after limits and rounding: at a maximum of 10, setting 15 on a
  // slider already at 10 raises no event.
  if (value_ != before) onValueChanged.Invoke(value_);
}

void Slider::SetFromPointer(Vec2 p) {
  auto* rt = GetComponent<RectTransform>();
  if (!rt) return;
  Rect r = rt->ScreenRect();
  // With a rect starting at x 100 and 200 wide, a pointer at 150 gives 0.25, which on a range from
  // 0 to 10 is 2.5.
  float t = r.width > 0 ? std::clamp((p.x - r.x) / r.width, 0.0f, 1.0f) : 0.0f;
  SetValue(minValue + (maxValue - minValue) * t);
}

void Slider::PointerDown(Vec2 p) {
  Selectable::PointerDown(p);
  if (IsInteractable()) SetFromPointer(p);
}

void Slider::PointerDrag(Vec2 p) {
  if (IsInteractable()) SetFromPointer(p);
}

void Slider::LateUpdate() {
  // Moves only the anchors of the fill and handle, leaving their own size and offset alone.
  // Running each frame also picks up a changed minimum or maximum.
  float t = std::clamp(normalizedValue(), 0.0f, 1.0f);
  if (RectTransform* f = fillRect.get()) {
    f->anchorMin = Vec2(0, 0);
    f->anchorMax = Vec2(t, 1);
  }
  if (RectTransform* h = handleRect.get()) {
    h->anchorMin = Vec2(t, 0);
    h->anchorMax = Vec2(t, 1);
  }
}

// ---------------------------------------------------------------- input field

namespace {
size_t CodePoints(std::string_view s) {
  size_t n = 0;
  // Skips UTF-8 continuation bytes, so a two-byte character counts once.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}
}  // namespace

// Returns the part of the input that may be appended to text_. The sign, decimal point and length
// rules take the current text into account, so SetText has to clear it first.
std::string InputField::Filter(std::string_view in) const {
  std::string out;
  bool hasDot = text_.find('.') != std::string::npos;
  size_t count = CodePoints(text_);
  for (size_t i = 0; i < in.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(in[i]);
    // The lead byte gives the character's length: 0xC3 >> 5 is 6, so two bytes. A stray byte
    // counts as one, and substr shortens a character cut off at the end.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    std::string_view ch = in.substr(i, len);
    i += ch.size() - 1;
    if (c < 0x20 || c == 0x7f) continue;
    bool ok = true;
    bool atStart = text_.empty() && out.empty();
    switch (contentType) {
      case ContentType::IntegerNumber: ok = std::isdigit(c) || (c == '-' && atStart); break;
      case ContentType::DecimalNumber:
        ok = std::isdigit(c) || (c == '-' && atStart) || (c == '.' && !hasDot);
        if (c == '.') hasDot = true;
        break;
      case ContentType::Alphanumeric: ok = c < 0x80 && std::isalnum(c); break;
      default: break;
    }
    if (!ok) continue;
    // The limit counts codepoints, and zero or less means none. With a limit of 5 and four
    // characters present, "xyz" adds just "x".
    if (characterLimit > 0 && count >= size_t(characterLimit)) break;
    out += ch;
    ++count;
  }
  return out;
}

void InputField::SetText(const std::string& t) {
  std::string before = text_;
  text_.clear();
  text_ = Filter(t);
  if (text_ != before) onValueChanged.Invoke(text_);
}

void InputField::ActivateInputField() {
  if (!IsInteractable()) return;
  focused_ = true;
  // A zero blink time makes the caret visible at once.
  caretBlink_ = 0;
  if (UI::focused() != this) UI::SetFocused(this);
}

void InputField::DeactivateInputField() {
  if (!focused_) return;
  // Cleared before the calls below, so a nested call to this method stops at the test above and
  // onEndEdit fires once per edit.
  focused_ = false;
  if (UI::focused() == this) UI::SetFocused(nullptr);
  onEndEdit.Invoke(text_);
}

void InputField::Type(std::string_view utf8) {
  std::string add = Filter(utf8);
  if (add.empty()) return;
  text_ += add;
  onValueChanged.Invoke(text_);
}

void InputField::Backspace() {
  if (text_.empty()) return;
  // Steps back over continuation bytes to the lead byte, so a whole codepoint goes: from "a" plus
  // a two-byte character, "a" remains.
  size_t i = text_.size() - 1;
  while (i > 0 && (static_cast<unsigned char>(text_[i]) & 0xC0) == 0x80) --i;
  text_.erase(i);
  onValueChanged.Invoke(text_);
}

void InputField::Paste() {
  std::string clip = Clipboard::GetText();
  // Filter drops control characters, which would join words across lines; as spaces they keep them
  // apart where the content type allows spaces.
  for (char& c : clip)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  Type(clip);
}

void InputField::Copy() const {
  if (contentType != ContentType::Password) Clipboard::SetText(text_);
}

void InputField::PointerUp(Vec2 p, bool inside) {
  Selectable::PointerUp(p, inside);
  if (inside) ActivateInputField();
}

void InputField::OnDisable() { DeactivateInputField(); }

void InputField::Update() {
  if (focused_) {
    caretBlink_ += Time::unscaledDeltaTime;
    bool ctrl = Input::GetKey(KeyCode::LeftControl) || Input::GetKey(KeyCode::RightControl);
    if (ctrl && Input::GetKeyDown(KeyCode::V)) Paste();
    else if (ctrl && Input::GetKeyDown(KeyCode::C)) Copy();
    else if (!Input::inputString().empty()) Type(Input::inputString());
    if (Input::GetKeyDown(KeyCode::Backspace)) Backspace();
    // Comes after typing and Backspace, so onEndEdit receives this frame's changes.
    if (Input::GetKeyDown(KeyCode::Return)) DeactivateInputField();
  }
  if (Text* t = textComponent.get()) {
    // Keeps typed markup visible as plain characters instead of styling the field.
    t->richText = false;
    std::string shown = contentType == ContentType::Password ? std::string(CodePoints(text_), '*') : text_;
    if (focused_ && std::fmod(caretBlink_, 1.0f) < 0.55f) shown += "|";
    t->text = shown;
  }
  if (Text* ph = placeholder.get()) ph->SetEnabled(text_.empty() && !focused_);
}

// ---------------------------------------------------------------- lists

void VerticalLayoutGroup::Arrange() {
  // Stacks active children downward from the top. With top padding 10, spacing 5, heights 30 and
  // 40 and bottom padding 10, the children start at -10 and -45 and the group becomes 95 high.
  auto* self = GetComponent<RectTransform>();
  float y = paddingTop;
  bool any = false;
  for (Transform* ch : transform()->children()) {
    if (!ch->gameObject()->activeSelf()) continue;
    auto* rt = ch->gameObject()->GetComponent<RectTransform>();
    if (!rt) continue;
    if (any) y += spacing;
    any = true;
    float h = rt->sizeDelta.y;
    if (childForceExpandWidth) {
      rt->anchorMin = Vec2(0, 1);
      rt->anchorMax = Vec2(1, 1);
      // With stretched anchors the size is an offset from the parent: paddings of 20 and 10 give
      // -30, and a middle pivot is moved right by 5.
      rt->sizeDelta.x = -(paddingLeft + paddingRight);
      rt->anchoredPosition = Vec2((paddingLeft - paddingRight) * 0.5f, -y);
    } else {
      rt->anchorMin = rt->anchorMax = Vec2(0, 1);
      rt->anchoredPosition = Vec2(paddingLeft + rt->sizeDelta.x * rt->pivot.x, -y);
    }
    // With the pivot at the top, the -y set above is the child's top edge.
    rt->pivot = Vec2(rt->pivot.x, 1);
    y += h;
  }
  y += paddingBottom;
  if (self) self->sizeDelta.y = y;
}

void HorizontalLayoutGroup::Arrange() {
  auto* self = GetComponent<RectTransform>();
  float x = paddingLeft;
  bool any = false;
  for (Transform* ch : transform()->children()) {
    if (!ch->gameObject()->activeSelf()) continue;
    auto* rt = ch->gameObject()->GetComponent<RectTransform>();
    if (!rt) continue;
    if (any) x += spacing;
    any = true;
    rt->pivot = Vec2(0, rt->pivot.y);
    if (childForceExpandHeight) {
      rt->anchorMin = Vec2(0, 0);
      rt->anchorMax = Vec2(0, 1);
      rt->sizeDelta.y = -(paddingTop + paddingBottom);
      rt->anchoredPosition = Vec2(x, (paddingBottom - paddingTop) * 0.5f);
    } else {
      rt->anchorMin = rt->anchorMax = Vec2(0, 1);
      // Accounts for the pivot, so the child's top edge lands paddingTop below the group's top
      // whatever its pivot is.
      rt->anchoredPosition = Vec2(x, -paddingTop - rt->sizeDelta.y * (1 - rt->pivot.y));
    }
    x += rt->sizeDelta.x;
  }
  x += paddingRight;
  if (self) self->sizeDelta.x = x;
}

void GridLayoutGroup::Arrange() {
  auto* self = GetComponent<RectTransform>();
  int cols = columns;
  if (cols <= 0) {
    float w = self ? self->size().x - paddingLeft : cellSize.x;
    // The last column needs no gap after it, so one spacing is added to the width: 320 wide with
    // cells of 100 and gaps of 10 gives 330 / 110 = 3 columns.
    cols = std::max(1, int((w + spacing.x) / std::max(1.0f, cellSize.x + spacing.x)));
  }
  int i = 0;
  for (Transform* ch : transform()->children()) {
    if (!ch->gameObject()->activeSelf()) continue;
    auto* rt = ch->gameObject()->GetComponent<RectTransform>();
    if (!rt) continue;
    int c = i % cols, r = i / cols;
    rt->anchorMin = rt->anchorMax = Vec2(0, 1);
    rt->pivot = Vec2(0, 1);
    rt->sizeDelta = cellSize;
    rt->anchoredPosition = Vec2(paddingLeft + float(c) * (cellSize.x + spacing.x), -paddingTop - float(r) * (cellSize.y + spacing.y));
    ++i;
  }
  // Rounds up: 7 children in 3 columns need 3 rows. With no children this is 0, and the height
  // below is just the padding.
  int rows = (i + cols - 1) / cols;
  if (self) self->sizeDelta.y = paddingTop + paddingBottom + float(rows) * cellSize.y + float(std::max(0, rows - 1)) * spacing.y;
}

float ScrollRect::scrollRange() const {
  auto* view = GetComponent<RectTransform>();
  RectTransform* c = content.get();
  if (!view || !c) return 0;
  // How far the content can move: 500 high in a view of 200 gives 300, and content that fits gives
  // 0.
  return std::max(0.0f, c->size().y - view->size().y);
}

float ScrollRect::verticalNormalizedPosition() const {
  float range = scrollRange();
  RectTransform* c = content.get();
  if (range <= 0 || !c) return 1;
  // One is the top and zero the bottom, the reverse of the offset, which grows as the content
  // moves up.
  return 1 - std::clamp(c->anchoredPosition.y / range, 0.0f, 1.0f);
}

void ScrollRect::SetVerticalNormalizedPosition(float v) {
  RectTransform* c = content.get();
  if (!c) return;
  // With a range of 300, 0.25 becomes an offset of 225.
  c->anchoredPosition.y = (1 - std::clamp(v, 0.0f, 1.0f)) * scrollRange();
}

void ScrollRect::ScrollBy(float units) {
  RectTransform* c = content.get();
  if (!c) return;
  // Positive units move toward the end; the clamp stops the content at both ends.
  c->anchoredPosition.y = std::clamp(c->anchoredPosition.y + units, 0.0f, scrollRange());
}

}  // namespace engine::ui
