#include "engine/core/Headless.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/core/Scene.h"

namespace engine {
namespace {
bool gQuit = false;
int gQuitCode = 0;
}  // namespace

void RequestQuit(int code) {
  gQuit = true;
  gQuitCode = code;
}
bool QuitRequested() { return gQuit; }
int QuitCode() { return gQuitCode; }
void ClearQuit() {
  gQuit = false;
  gQuitCode = 0;
}

int RunHeadless(const HeadlessOptions& opt) {
  auto& rt = Runtime::Get();
  float dt = (std::isfinite(opt.dt) && opt.dt > 0) ? opt.dt : 1.0f / 60;
  if (!opt.scene.empty()) {
    auto op = SceneManager::LoadSceneAsync(opt.scene);
    if (!op) return 2;
    rt.Frame(0);  // the load happens between frames; this builds the scene
    if (op->failed) {
      Log::Errorf("Headless run stopped: scene '{}' could not be loaded", opt.scene);
      return 2;
    }
  }
  long maxFrames = opt.frames > 0 ? opt.frames : -1;
  if (opt.seconds > 0) {
    // Whole frames: S seconds at dt are round(S / dt) frames (never one more because
    // dt is not exactly representable).
    long bySeconds = std::max(1L, long(std::llround(opt.seconds / double(dt))));
    maxFrames = maxFrames < 0 ? bySeconds : std::min(maxFrames, bySeconds);
  }
  for (long f = 0; maxFrames < 0 || f < maxFrames; ++f) {
    rt.Frame(dt);
    if (opt.afterFrame) opt.afterFrame();
    if (QuitRequested()) return QuitCode();
    if (maxFrames < 0 && f > 10'000'000) break;  // a run with no bound still ends
  }
  return 0;
}

}  // namespace engine
