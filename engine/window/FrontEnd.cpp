/*
 * Brings the engine's subsystems up, drives the frame loop and takes everything down again, with
 * its state held in file-level flags rather than an object. Start must succeed before Shutdown
 * does anything, and a second Start returns true without applying its options. Run repeats
 * Runtime::Frame and the buffer swap until a quit, a closed window or the frame limit, then stores
 * the median that lastRunMedianFrameSeconds returns.
 */
#include "engine/window/FrontEnd.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "engine/audio/Audio.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/input/Input.h"
#include "engine/core/Transform.h"
#include "engine/render/Components.h"
#include "engine/render/RenderSettings.h"
#include "engine/render/Renderer.h"
#include "engine/ui/UI.h"

namespace engine::window {
namespace {
bool gStarted = false;
bool gHeadless = true;
bool gQuit = false;
double gMedian = 0;
// Closed by Shutdown only: at process exit the GL driver may already be gone.
Window* gOwned = nullptr;
}  // namespace

bool FrontEnd::Start(const FrontEndOptions& o) {
  if (gStarted) return true;
  gHeadless = o.headless;
  if (!render::QualitySettings::SetQualityLevel(o.quality))
    Log::Warning("Unknown quality level \"" + o.quality + "\"; keeping " + render::QualitySettings::current().name);
  if (!o.headless) {
    Window* w = Window::Create(o.window);
    if (!w) return false;
    gOwned = w;
    if (!render::Renderer::Get().Init()) {
      delete gOwned;
      gOwned = nullptr;
      return false;
    }
    // The window is looked up on each call rather than captured, so the pump does nothing once the
    // window is gone.
    Input::Install([] {
      if (Window* win = Window::Get()) win->PumpEvents();
    });
  } else {
    Input::Install();
  }
  ui::UI::Install();
  audio::Audio::Init(o.audio && !o.headless);
  audio::AudioListener::fallback = [](Vec3& pos, Vec3& right) {
    render::Camera* cam = render::Camera::main();
    if (!cam) return false;
    pos = cam->transform()->position();
    right = cam->transform()->right();
    return true;
  };
  gStarted = true;
  gQuit = false;
  return true;
}

int FrontEnd::Run(const RunOptions& o) {
  using Clock = std::chrono::steady_clock;
  float fixed = o.fixedDeltaTime > 0 ? o.fixedDeltaTime : (gHeadless ? 1.0f / 60.0f : 0.0f);
  std::vector<double> frameTimes;
  auto last = Clock::now();
  int rc = 0;
  for (int frame = 0; !gQuit; ++frame) {
    Window* w = Window::Get();
    if (w && w->quitRequested()) break;
    auto start = Clock::now();
    // A fixed step makes runs repeatable. Otherwise wall time is used, capped so that a 2 s stall
    // advances the game by only 0.25 s.
    float dt = fixed > 0 ? fixed : std::clamp(float(std::chrono::duration<double>(start - last).count()), 0.0f, 0.25f);
    last = start;
    Runtime::Get().Frame(dt);
    bool lastFrame = o.frames > 0 && frame + 1 >= o.frames;
    // The capture comes before Swap because a swap leaves the back buffer undefined.
    if (lastFrame && !o.screenshot.empty()) {
      if (gHeadless) {
        Log::Error("Screenshot needs a window; this run is headless");
        rc = 2;
      } else if (!render::Renderer::Get().CaptureScreenshot(o.screenshot)) {
        rc = 2;
      } else {
        Log::Info("Screenshot written: " + o.screenshot);
      }
    }
    if (w) w->Swap();
    // Measured before the pacing sleep, so the median reflects work and swap time, not idle time.
    frameTimes.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    if (lastFrame) break;
    // Pace to the target frame rate when vsync does not.
    if (w && !w->vsync() && w->targetFrameRate > 0 && fixed <= 0) {
      auto next = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / w->targetFrameRate));
      std::this_thread::sleep_until(next);
    }
  }
  if (!frameTimes.empty()) {
    std::sort(frameTimes.begin(), frameTimes.end());
    // With an even count this is the upper middle value: 4 frames give index 2.
    gMedian = frameTimes[frameTimes.size() / 2];
  }
  return rc;
}

// Both flags are needed: without a window only gQuit can end Run.
void FrontEnd::Quit() {
  gQuit = true;
  if (Window* w = Window::Get()) w->RequestQuit();
}

// The renderer goes before the window, since deleting the window destroys the GL context.
void FrontEnd::Shutdown() {
  if (!gStarted) return;
  audio::AudioListener::fallback = nullptr;
  audio::Audio::Shutdown();
  ui::UI::Shutdown();
  Runtime::Get().Reset();
  render::Renderer::Get().Shutdown();
  delete gOwned;
  gOwned = nullptr;
  gStarted = false;
}

bool FrontEnd::headless() { return gHeadless; }
double FrontEnd::lastRunMedianFrameSeconds() { return gMedian; }

}  // namespace engine::window
