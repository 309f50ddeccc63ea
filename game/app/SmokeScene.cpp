/*
 * Registers a scene with one object whose component turns with the frame time, logs its state
 * through a repeating invoke and counts pulses in a coroutine.
 */
#include "game/app/SmokeScene.h"

#include "engine/core/GameObject.h"
#include "engine/core/Headless.h"
#include "engine/core/Log.h"
#include "engine/core/Math.h"
#include "engine/core/Scene.h"
#include "engine/core/Time.h"

namespace {

// Spins its object and reports once a second of game time; proves that Update,
// invokes and routines all run.
class SmokeSpinner : public engine::Component {
 public:
  void Start() override {
    InvokeRepeating(&SmokeSpinner::Report, 1.0f, 1.0f);
    StartRoutine(Pulse());
  }
  void Update() override {
    // Scaled by the frame time, so the speed is 90 degrees a second at any frame rate; a frame of
    // 1/60 s turns 1.5.
    transform()->Rotate(engine::Vec3(0, 90.0f * engine::Time::deltaTime, 0));
    ++frames_;
  }
  void Report() {
    engine::Log::Infof("smoke: {} frames, t={:.2f}s, yaw={:.1f}", frames_, engine::Time::time,
                       transform()->eulerAngles().y);
  }

 private:
  engine::Routine Pulse() {
    for (;;) {
      // The wait gives control back between pulses; without it this endless loop would never
      // return.
      co_await engine::Seconds{0.5f};
      ++pulses_;
    }
  }
  long frames_ = 0;
  long pulses_ = 0;
};

}  // namespace

void RegisterSmokeScene() {
  engine::SceneManager::RegisterBuilder("smoke", [](engine::Scene&) {
    auto* go = engine::GameObject::Create("SmokeSpinner");
    go->AddComponent<SmokeSpinner>();
  });
}
