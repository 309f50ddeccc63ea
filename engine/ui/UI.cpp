#include "engine/ui/UI.h"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/core/Transform.h"
#include "engine/input/Input.h"
#include "engine/render/Renderer.h"
#include "engine/ui/UiGl.h"

namespace engine::ui {
namespace {

constexpr float kFontBase = 40.0f;
constexpr float kDragThreshold = 12.0f;  // pixels before a press on a list becomes a scroll

struct Pointer {
  Ref<Selectable> pressed;
  Ref<ScrollRect> scroll;
  Vec2 start{0}, last{0};
  bool dragging = false;
};

struct State {
  bool installed = false;
  int hookId = -1;
  int overlayId = -1;
  ImGuiContext* ctx = nullptr;
  ImFont* fonts[4] = {};  // regular, bold, italic, bold italic
  int fontsBuilt = 0;  // 0 not yet, 1 for measuring only, 2 for drawing
  bool reupload = false;  // the atlas changed after the GL texture was made
  int fontGeneration = 0;
  // Glyphs merged in from a second font (CJK texts), as ImGui glyph ranges.
  std::string wideFile;
  int wideFace = 0;
  std::vector<ImWchar> wideRanges;
  // Characters texts asked for that the fixed ranges miss: each is asked of DejaVu
  // first, then of the wide font (`extraRanges` is what both are given).
  std::set<uint32_t> extraTried;  // every character asked for, found or not
  std::vector<uint32_t> extraPending;
  std::vector<uint32_t> extra;
  std::vector<ImWchar> baseRanges, mergeRanges;
  bool extraFull = false;
  std::chrono::steady_clock::time_point extraBuilt{};
  Ref<InputField> focused;
  std::map<int, Pointer> pointers;
  Ref<Selectable> hovered;
  Vec2 hoverAt{-1e9f};
  std::chrono::steady_clock::time_point hoverWhen{};
  int vertices = 0;
  int widgets = 0;
};
State& S() {
  static State s;
  return s;
}

// Adds `cps` (sorted) to ImGui glyph ranges, runs of neighbours as one range.
void AppendRanges(std::vector<ImWchar>& out, const std::vector<uint32_t>& cps) {
  for (size_t i = 0; i < cps.size();) {
    uint32_t a = cps[i], b = a;
    while (++i < cps.size() && cps[i] == b + 1) ++b;
    out.push_back(ImWchar(a));
    out.push_back(ImWchar(b));
  }
}

void LoadFonts(ImGuiIO& io, float size, int oversample) {
  auto& s = S();
  // Latin with its extensions, Cyrillic, punctuation (… « »), arrows, stars, check and cross marks.
  static const ImWchar fixed[] = {0x0020, 0x00FF, 0x0100, 0x017F, 0x0400, 0x045F, 0x2010, 0x2027, 0x2190, 0x2193,
                                  0x2605, 0x2606, 0x2713, 0x2717};
  s.baseRanges.assign(std::begin(fixed), std::end(fixed));
  AppendRanges(s.baseRanges, s.extra);
  s.baseRanges.push_back(0);
  // The wide font fills in what DejaVu lacks: the language's own glyphs and the extras
  // (a merged font never replaces a glyph the font before it has).
  s.mergeRanges.clear();
  if (!s.wideFile.empty()) {
    if (!s.wideRanges.empty()) s.mergeRanges.assign(s.wideRanges.begin(), s.wideRanges.end() - 1);
    AppendRanges(s.mergeRanges, s.extra);
    if (!s.mergeRanges.empty()) s.mergeRanges.push_back(0);
  }
  std::filesystem::path dir = "/usr/share/fonts/truetype/dejavu";
  if (const char* env = std::getenv("SKARV_FONT_DIR")) dir = env;
  const char* files[4] = {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf", "DejaVuSans-BoldOblique.ttf"};
  ImFontConfig cfg;
  cfg.OversampleH = oversample;
  cfg.OversampleV = 1;
  const bool wide = !s.mergeRanges.empty();
  for (int i = 0; i < 4; ++i) {
    // With wide glyphs the upright faces stand in for the slanted ones (CJK has no
    // italics, and the atlas holds each wide glyph twice instead of four times).
    if (wide && i >= 2) break;
    std::filesystem::path f = dir / files[i];
    std::error_code ec;
    if (std::filesystem::exists(f, ec))
      S().fonts[i] = io.Fonts->AddFontFromFileTTF(f.string().c_str(), size, &cfg, s.baseRanges.data());
    if (S().fonts[i] && wide) {
      ImFontConfig merge;
      merge.MergeMode = true;
      merge.OversampleH = 1;
      merge.OversampleV = 1;
      merge.FontNo = S().wideFace;
      if (!io.Fonts->AddFontFromFileTTF(S().wideFile.c_str(), size, &merge, s.mergeRanges.data()))
        Log::Warning("UI: wide glyph font " + S().wideFile + " did not load");
    }
  }
  if (!S().fonts[0]) {
    Log::Warning("UI: DejaVu fonts not found (fonts-dejavu-core); using the built-in font");
    ImFontConfig def;
    def.SizePixels = 13;
    S().fonts[0] = io.Fonts->AddFontDefault(&def);
  }
  for (int i = 1; i < 4; ++i)
    if (!S().fonts[i]) S().fonts[i] = S().fonts[i == 3 && S().fonts[1] ? 1 : 0];
}

// The glyphs are rasterised on the CPU the first time text is measured or drawn.
// Without a renderer nobody sees them: the atlas is built small, only for the
// glyphs' advances (text widths scale with the size asked for, so layout is the
// same), and rebuilt at full size before anything is drawn.
constexpr float kMetricsFontSize = 12.0f;
void BuildFontAtlas(bool forDrawing) {
  auto& s = S();
  if (!s.ctx) return;
  const int want = forDrawing ? 2 : 1;
  if (s.fontsBuilt >= want) return;
  ImGui::SetCurrentContext(s.ctx);
  ImGuiIO& io = ImGui::GetIO();
  io.Fonts->Clear();
  for (auto& f : s.fonts) f = nullptr;
  LoadFonts(io, forDrawing ? kFontBase : kMetricsFontSize, forDrawing ? 2 : 1);
  unsigned char* px = nullptr;
  int w = 0, h = 0;
  if (forDrawing) io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
  else io.Fonts->GetTexDataAsAlpha8(&px, &w, &h);
  io.Fonts->ClearInputData();  // the font files' copies are not needed once the atlas is made
  s.fontsBuilt = want;
  s.reupload = true;
  ++s.fontGeneration;
}
bool Drawing() { return render::Renderer::Get().initialized(); }

// Walks every active canvas in draw order, calling fn(graphic, screenRect, clip) for
// each enabled graphic and noting scroll rects' clips.
struct Clip {
  Rect r;
  bool on = false;
  float alpha = 1;        // product of the CanvasGroups above
  bool raycasts = true;   // no CanvasGroup above lets the pointer through
};
Rect Intersect(const Rect& a, const Rect& b) {
  float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  float x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
  return {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}

template <class F>
void Walk(GameObject* go, Clip clip, F& fn) {
  if (!go->activeSelf()) return;
  if (auto* cg = go->GetComponent<CanvasGroup>(); cg && cg->enabled()) {
    clip.alpha *= std::clamp(cg->alpha, 0.0f, 1.0f);
    clip.raycasts = clip.raycasts && cg->blocksRaycasts;
  }
  std::vector<Graphic*> graphics;
  go->GetComponents<Graphic>(graphics);
  RectTransform* rt = go->GetComponent<RectTransform>();
  Rect screen = rt ? rt->ScreenRect() : Rect{0, 0, float(Screen::width), float(Screen::height)};
  for (Graphic* g : graphics)
    if (g->enabled()) fn(g, screen, clip);
  if (auto* sr = go->GetComponent<ScrollRect>(); sr && sr->enabled()) {
    clip.r = clip.on ? Intersect(clip.r, screen) : screen;
    clip.on = true;
  }
  for (Transform* ch : go->transform()->children()) Walk(ch->gameObject(), clip, fn);
}

std::vector<Canvas*> ActiveCanvases() {
  std::vector<Canvas*> cs;
  Canvas::ForEachActive([&](Canvas* c) { cs.push_back(c); });
  // Nested canvases draw with their parent's walk.
  std::erase_if(cs, [](Canvas* c) {
    for (Transform* t = c->transform()->parent(); t; t = t->parent())
      if (t->gameObject()->GetComponent<Canvas>()) return true;
    return false;
  });
  std::erase_if(cs, [](Canvas* c) { return !c->InView(); });
  // World labels first, far to near, under the screen canvases (by sorting order).
  std::stable_sort(cs.begin(), cs.end(), [](Canvas* a, Canvas* b) {
    bool wa = a->renderMode == RenderMode::WorldSpace, wb = b->renderMode == RenderMode::WorldSpace;
    if (wa != wb) return wa;
    if (wa) return a->DistanceToCamera() > b->DistanceToCamera();
    return a->sortingOrder < b->sortingOrder;
  });
  return cs;
}

Selectable* SelectableOf(Graphic* g) {
  for (Transform* t = g->transform(); t; t = t->parent()) {
    std::vector<Selectable*> sels;
    t->gameObject()->GetComponents<Selectable>(sels);
    for (Selectable* s : sels)
      if (s->enabled()) return s;
    if (t->gameObject()->GetComponent<Canvas>()) break;
  }
  return nullptr;
}

ScrollRect* ScrollAt(Vec2 p) {
  ScrollRect* found = nullptr;
  for (Canvas* c : ActiveCanvases()) {
    std::vector<ScrollRect*> all;
    c->gameObject()->GetComponentsInChildren<ScrollRect>(all);
    for (ScrollRect* s : all) {
      auto* rt = s->GetComponent<RectTransform>();
      if (rt && s->enabled() && rt->ScreenRect().Contains(p)) found = s;  // deepest last
    }
  }
  return found;
}

void Press(int id, Vec2 p) {
  auto& s = S();
  Pointer ptr;
  ptr.start = ptr.last = p;
  Selectable* sel = UI::SelectableAt(p);
  if (sel && sel->IsInteractable()) {
    sel->PointerDown(p);
    ptr.pressed = sel;
  }
  ptr.scroll = ScrollAt(p);
  auto* field = dynamic_cast<InputField*>(sel);
  if (!field && s.focused) UI::SetFocused(nullptr);
  s.pointers[id] = ptr;
}

void Drag(int id, Vec2 p) {
  auto it = S().pointers.find(id);
  if (it == S().pointers.end()) return;
  Pointer& ptr = it->second;
  Selectable* pressed = ptr.pressed.get();
  bool slider = dynamic_cast<Slider*>(pressed) != nullptr;
  if (pressed) pressed->PointerDrag(p);
  if (ScrollRect* sr = ptr.scroll.get(); sr && !slider) {
    if (!ptr.dragging && glm::length(p - ptr.start) > kDragThreshold) {
      ptr.dragging = true;
      if (pressed) {  // a drag on a list is a scroll, not a click
        pressed->PointerUp(p, false);
        ptr.pressed.reset();
      }
    }
    if (ptr.dragging) {
      float scale = 1;
      if (auto* rt = sr->GetComponent<RectTransform>(); rt && rt->canvas()) scale = rt->canvas()->scaleFactor();
      sr->ScrollBy((p.y - ptr.last.y) / scale);
    }
  }
  ptr.last = p;
}

void Release(int id, Vec2 p) {
  auto it = S().pointers.find(id);
  if (it == S().pointers.end()) return;
  Pointer ptr = it->second;
  S().pointers.erase(it);
  if (Selectable* sel = ptr.pressed.get()) sel->PointerUp(p, UI::SelectableAt(p) == sel);
}

}  // namespace

void UI::Install() {
  auto& s = S();
  if (s.installed) return;
  Input::Install();  // registers Input's pump step first, so ours runs after it
  s.ctx = ImGui::CreateContext();
  ImGui::SetCurrentContext(s.ctx);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  s.hookId = Runtime::Get().AddPumpHook([] { UI::ProcessInput(); });
  s.overlayId = render::Renderer::Get().AddOverlay([] { UI::Draw(); });
  s.installed = true;
}

void UI::Shutdown() {
  auto& s = S();
  if (!s.installed) return;
  Runtime::Get().RemoveHook(s.hookId);
  render::Renderer::Get().RemoveOverlay(s.overlayId);
  detail::ShutdownGl();
  ImGui::DestroyContext(s.ctx);
  s = State{};
}

bool UI::installed() { return S().installed; }

ImFont* UI::Font(bool bold, bool italic) {
  if (!S().fontsBuilt) BuildFontAtlas(Drawing());  // never rebuilt here: a frame may be under way
  return S().fonts[(bold ? 1 : 0) + (italic ? 2 : 0)];
}
float UI::fontBaseSize() { return kFontBase; }
int UI::fontGeneration() { return S().fontGeneration; }

void UI::SetWideGlyphs(const std::string& fontFile, int faceIndex, const std::vector<uint32_t>& codepoints) {
  auto& s = S();
  std::vector<uint32_t> cps;
  for (uint32_t c : codepoints)
    if (c <= 0xFFFF && !fontFile.empty()) cps.push_back(c);  // ImGui's glyph ranges are 16-bit here
  std::vector<ImWchar> ranges;
  AppendRanges(ranges, cps);
  if (!ranges.empty()) ranges.push_back(0);
  if (ranges == s.wideRanges && fontFile == s.wideFile && faceIndex == s.wideFace) return;
  s.wideFile = fontFile;
  s.wideFace = faceIndex;
  s.wideRanges = std::move(ranges);
  // Rebuilt now (never between NewFrame and Render), so the texts laid out next
  // measure with the new glyphs; the GL texture follows before the next draw.
  if (s.fontsBuilt) {
    const bool drawing = s.fontsBuilt == 2;
    s.fontsBuilt = 0;
    BuildFontAtlas(drawing);
  }
}

void UI::WantGlyph(uint32_t codepoint) {
  auto& s = S();
  if (codepoint < 0x20 || codepoint > 0xFFFF || s.extraTried.count(codepoint)) return;
  if (s.extraTried.size() >= kMaxExtraGlyphs) {
    if (!s.extraFull) Log::Warning("UI: more than " + std::to_string(kMaxExtraGlyphs) +
                                   " characters outside the fonts' ranges asked for; further ones show as ?");
    s.extraFull = true;
    return;
  }
  s.extraTried.insert(codepoint);
  s.extraPending.push_back(codepoint);
}

size_t UI::extraGlyphCount() { return S().extra.size(); }

namespace {
// Between frames: the characters asked for go into the atlas. A rebuild rasterises
// every glyph again, so it happens at most twice a second, however fast new
// characters arrive (a room of players renaming themselves cannot stall each frame).
void AddWantedGlyphs() {
  auto& s = S();
  if (s.extraPending.empty()) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - s.extraBuilt < std::chrono::milliseconds(500)) return;
  s.extraBuilt = now;
  s.extra.insert(s.extra.end(), s.extraPending.begin(), s.extraPending.end());
  std::sort(s.extra.begin(), s.extra.end());
  s.extraPending.clear();
  if (s.fontsBuilt) {
    const bool drawing = s.fontsBuilt == 2;
    s.fontsBuilt = 0;
    BuildFontAtlas(drawing);
  }
}
}  // namespace

InputField* UI::focused() { return S().focused.get(); }
void UI::SetFocused(InputField* f) {
  auto& s = S();
  InputField* old = s.focused.get();
  if (old == f) return;
  s.focused = f;
  if (old) old->DeactivateInputField();
  if (f) f->ActivateInputField();
}

Graphic* UI::Raycast(Vec2 p) {
  Graphic* hit = nullptr;
  for (Canvas* c : ActiveCanvases()) {
    auto fn = [&](Graphic* g, const Rect& r, const Clip& clip) {
      if (!g->raycastTarget || !clip.raycasts) return;
      if (clip.on && !clip.r.Contains(p)) return;
      if (r.Contains(p)) hit = g;  // later draws are on top
    };
    Walk(c->gameObject(), Clip{}, fn);
  }
  return hit;
}

bool UI::IsPointerOverWidget(Vec2 p) { return Raycast(p) != nullptr; }

Selectable* UI::SelectableAt(Vec2 p) {
  Graphic* g = Raycast(p);
  return g ? SelectableOf(g) : nullptr;
}

bool UI::SimulateClick(Vec2 p) {
  const int id = -2;
  Press(id, p);
  bool took = S().pointers[id].pressed.get() != nullptr;
  Release(id, p);
  return took;
}

void UI::ProcessInput() {
  auto& s = S();
  AddWantedGlyphs();
  // Mouse (ignored while the pointer is locked for looking around).
  if (Cursor::lockState() != CursorLockMode::Locked) {
    Vec2 m = Input::mousePosition();
    // The widget under a resting pointer is looked up again only every 100 ms of
    // wall time: the walk over every canvas is the costliest thing a frame of UI
    // does, and headless runs (a pointer that never moves) would pay it each frame.
    auto now = std::chrono::steady_clock::now();
    bool busy = Input::GetMouseButton(0) || Input::GetMouseButtonDown(0) || Input::GetMouseButtonUp(0);
    if (busy || m != s.hoverAt || now - s.hoverWhen >= std::chrono::milliseconds(100)) {
      s.hoverAt = m;
      s.hoverWhen = now;
      Selectable* over = SelectableAt(m);
      if (s.hovered.get() != over) {
        if (Selectable* old = s.hovered.get()) old->hovered_ = false;
        s.hovered = over;
      }
    }
    if (Selectable* over = s.hovered.get()) over->hovered_ = true;
    if (Input::GetMouseButtonDown(0)) Press(-1, m);
    if (Input::GetMouseButton(0) || Input::GetMouseButtonUp(0)) Drag(-1, m);
    if (Input::GetMouseButtonUp(0)) Release(-1, m);
    Vec2 wheel = Input::mouseScrollDelta();
    if (wheel.y != 0)
      if (ScrollRect* sr = ScrollAt(m)) sr->ScrollBy(-wheel.y * sr->scrollSensitivity);
  } else if (s.pointers.count(-1)) {
    Release(-1, Vec2(-1e6f));
  }
  // Real fingers (the desktop's mouse-made touches are the mouse above).
  for (const Touch& t : Input::touches()) {
    if (t.fingerId == Input::kLookTouchId || t.fingerId == Input::kClickTouchId) continue;
    switch (t.phase) {
      case TouchPhase::Began: Press(t.fingerId, t.position); break;
      case TouchPhase::Moved: Drag(t.fingerId, t.position); break;
      case TouchPhase::Stationary: break;
      case TouchPhase::Ended:
      case TouchPhase::Canceled:
        Drag(t.fingerId, t.position);
        Release(t.fingerId, t.position);
        break;
    }
  }
}

ImDrawData* UI::BuildDrawData() {
  auto& s = S();
  if (!s.installed) return nullptr;
  BuildFontAtlas(Drawing());
  ImGui::SetCurrentContext(s.ctx);
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(float(std::max(1, Screen::width)), float(std::max(1, Screen::height)));
  io.DeltaTime = 1.0f / 60.0f;
  ImGui::NewFrame();
  ImDrawList* dl = ImGui::GetBackgroundDrawList();
  s.widgets = 0;
  float H = float(Screen::height);
  for (Canvas* c : ActiveCanvases()) {
    auto fn = [&](Graphic* g, const Rect& r, const Clip& clip) {
      if (clip.on) {
        if (clip.r.width <= 0 || clip.r.height <= 0) return;
        dl->PushClipRect(ImVec2(clip.r.x, H - (clip.r.y + clip.r.height)), ImVec2(clip.r.x + clip.r.width, H - clip.r.y),
                         true);
      }
      Vec4 tint(1);
      if (Selectable* sel = SelectableOf(g); sel && sel->targetGraphic.get() == g) tint = sel->CurrentTint();
      tint.a *= clip.alpha;
      if (tint.a > 0.001f) g->Draw(*dl, r, tint);
      ++s.widgets;
      if (clip.on) dl->PopClipRect();
    };
    Walk(c->gameObject(), Clip{}, fn);
  }
  ImGui::Render();
  ImDrawData* dd = ImGui::GetDrawData();
  s.vertices = dd ? dd->TotalVtxCount : 0;
  return dd;
}

void UI::Draw() {
  if (Drawing()) {
    BuildFontAtlas(true);
    if (S().reupload) detail::UploadFontTexture();
    S().reupload = !detail::EnsureGl();
  }
  ImDrawData* dd = BuildDrawData();
  if (dd && render::Renderer::Get().initialized()) detail::RenderDrawData(dd);
}

int UI::lastVertexCount() { return S().vertices; }
int UI::lastWidgetCount() { return S().widgets; }

}  // namespace engine::ui
