#pragma once
// The widget layer: pointer events from Input to widgets (after Input's own pump
// step), and drawing of every active Canvas into Dear ImGui draw lists, shown by
// the renderer's overlay when there is one. Headless runs build the same draw
// lists (fonts are made on the CPU) and never touch GL.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Math.h"
#include "engine/ui/Widgets.h"

struct ImFont;
struct ImDrawData;

namespace engine::ui {

class UI {
 public:
  // Registers the pointer pass (pump hook) and the draw pass; creates the ImGui
  // context and fonts. Installs Input first so its update runs before ours.
  static void Install();
  static void Shutdown();
  static bool installed();

  // One frame of pointer handling (the pump hook calls it).
  static void ProcessInput();
  // Builds this frame's draw lists for all canvases; returns ImGui's draw data.
  static ImDrawData* BuildDrawData();
  // Builds and, with a renderer, draws (the overlay calls it).
  static void Draw();

  // Topmost widget graphic under a screen point (pixels, bottom-left), or null.
  static Graphic* Raycast(Vec2 screenPoint);
  static bool IsPointerOverWidget(Vec2 screenPoint);
  // Press and release at a point now, as a click would; true when a Selectable took it.
  static bool SimulateClick(Vec2 screenPoint);
  static Selectable* SelectableAt(Vec2 screenPoint);

  static InputField* focused();
  static void SetFocused(InputField* f);

  // Fonts (DejaVu Sans when installed, else ImGui's built-in one).
  static ImFont* Font(bool bold, bool italic);
  static float fontBaseSize();
  // Grows each time the glyphs are built again (text widths may have changed).
  static int fontGeneration();
  // Glyphs drawn from a second font (a face of a font collection), merged into the
  // regular and bold faces: only the codepoints given, so the atlas stays small.
  // Empty: none. Rebuilds the atlas at once when it changed.
  static void SetWideGlyphs(const std::string& fontFile, int faceIndex, const std::vector<uint32_t>& codepoints);
  // A text holds a character the atlas lacks (a nick typed in another script): it is
  // added, from DejaVu or else the wide font, when the next frame's input is read, so
  // it shows from the frame after. A character neither font has stays a "?"; at most
  // kMaxExtraGlyphs are added in a session.
  static constexpr size_t kMaxExtraGlyphs = 1024;
  static void WantGlyph(uint32_t codepoint);
  static size_t extraGlyphCount();

  // Draw calls and vertices of the last BuildDrawData (benchmarks, tests).
  static int lastVertexCount();
  static int lastWidgetCount();
};

}  // namespace engine::ui
