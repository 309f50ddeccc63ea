#pragma once
// Runs the frame loop without a window: loads a scene by name, then steps Frame(dt)
// with a fixed dt for a number of frames or seconds, or until something asks to quit.
#include <functional>
#include <string>

namespace engine {

struct HeadlessOptions {
  std::string scene;      // loaded first (single)
  int frames = 0;         // > 0: stop after this many frames
  double seconds = 0;     // > 0: stop after round(seconds / dt) frames
  float dt = 1.0f / 60;   // fixed frame time
  std::function<void()> afterFrame;  // optional probe, called after every frame
};

// 0 when the run completed (or quit with 0), 2 when the scene is unknown or failed
// to build, else the code given to RequestQuit.
int RunHeadless(const HeadlessOptions& opt);

// Ends the running loop after the current frame (windowed or headless).
void RequestQuit(int code = 0);
bool QuitRequested();
int QuitCode();
void ClearQuit();

}  // namespace engine
