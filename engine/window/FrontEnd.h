#pragma once
// The desktop front end in one place, for the app's main():
//
//   engine::window::FrontEndOptions o;           // o.headless = true for --headless
//   if (!engine::window::FrontEnd::Start(o)) return 1;
//   engine::SceneManager::LoadScene("mainmenu");
//   int rc = engine::window::FrontEnd::Run({.frames = n, .screenshot = file});
//   engine::window::FrontEnd::Shutdown();
//
// Start installs the input pump, opens the window and GL context (unless headless),
// starts the renderer, the widget layer and the audio mixer (silent headless).
// Run drives engine::Runtime::Frame until the window closes, Quit() is called or
// `frames` frames have run; the last frame is written to `screenshot` when given.
#include <string>

#include "engine/window/Window.h"

namespace engine::window {

struct FrontEndOptions {
  bool headless = false;
  WindowOptions window;
  bool audio = true;               // false: silent mixer even with a window
  std::string quality = "Good";    // a QualitySettings level name
};

struct RunOptions {
  int frames = -1;                 // <= 0: until quit
  std::string screenshot;          // PNG of the last frame (windowed runs only)
  float fixedDeltaTime = 0;        // > 0: every frame advances by this (headless default 1/60)
};

class FrontEnd {
 public:
  static bool Start(const FrontEndOptions& options);
  // 0 on a normal end; 2 when the screenshot could not be written.
  static int Run(const RunOptions& options);
  static void Quit();
  static void Shutdown();
  static bool headless();
  // Median and mean of the frame times of the last Run (seconds of wall time).
  static double lastRunMedianFrameSeconds();
};

// Scenes of the front end itself: "render_demo" (a small course with ramps, a
// checker floor, sky, fog and a HUD) and "render_test" (the fixed scene the pixel
// tests capture). Safe to call more than once.
void RegisterDemoScenes();

}  // namespace engine::window
