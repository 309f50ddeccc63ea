#pragma once
// The desktop window: SDL2 video, an OpenGL 3.3 core context, and the device layer
// that turns SDL events into queued Input events (keys, mouse, fingers, game pads,
// text). One window per process.
#include <memory>
#include <string>

namespace engine::window {

struct WindowOptions {
  std::string title = "Skarvane";
  int width = 1280;
  int height = 720;
  bool fullscreen = false;  // desktop-sized borderless
  bool resizable = true;
  bool vsync = true;
  bool hidden = false;      // tests: a context without showing anything
};

class Window {
 public:
  // nullptr (and one error line) when SDL or the GL context cannot start.
  static Window* Create(const WindowOptions& options);
  static Window* Get();  // the open window, or nullptr (headless)
  ~Window();

  // Polls SDL and queues what it found into Input; updates Screen facts.
  // Returns false once the user asked to quit.
  bool PumpEvents();
  void Swap();
  void Close();  // destroys the window and the context

  bool quitRequested() const { return quit_; }
  void RequestQuit() { quit_ = true; }

  void SetFullscreen(bool on);
  bool fullscreen() const { return fullscreen_; }
  void ToggleFullscreen() { SetFullscreen(!fullscreen_); }
  void SetSize(int width, int height);  // the windowed size, centred on its display
  void SetVsync(bool on);
  bool vsync() const { return vsync_; }
  void SetTitle(const std::string& title);

  // Frames per second the loop paces to when vsync is off (<= 0: unpaced).
  int targetFrameRate = 60;

  int drawableWidth() const;
  int drawableHeight() const;
  void* nativeWindow() const { return window_; }  // SDL_Window*

 private:
  Window() = default;
  void* window_ = nullptr;   // SDL_Window*
  void* context_ = nullptr;  // SDL_GLContext
  bool quit_ = false;
  bool fullscreen_ = false;
  bool vsync_ = true;
};

}  // namespace engine::window
