#pragma once
// The one frame loop. Frame(dt), in this order:
//  1. platform events into Input (pump hooks); main-thread dispatcher drained
//  2. fixed steps while the accumulator holds fixedDeltaTime (at most
//     maxFixedStepsPerFrame): FixedUpdate -> FixedStep routines -> physics step
//     hooks (forces, Bullet, contact callbacks)
//  3. Start for new components, Update -> due Invokes -> routines -> LateUpdate
//  4. render hooks (none headless)
//  5. EndOfFrame routines; deferred destruction; queued scene loads
#include <functional>
#include <string>
#include <vector>

namespace engine {

class Component;
class Object;

class Runtime {
 public:
  static Runtime& Get();

  void Frame(float dt);

  // How many fixed steps a frame of `scaledDt` runs; pure, for tests.
  static int FixedStepsFor(double& accumulator, double scaledDt, double fixedDt, int maxSteps);

  int maxFixedStepsPerFrame = 8;

  // Game time not yet run as fixed steps. Read and set between frames only (a run's
  // re-simulation starts from the clocks the recording started from).
  double FixedAccumulator();
  void SetFixedAccumulator(double seconds);

  // Hooks other modules install (physics, input devices, renderer, audio).
  using Hook = std::function<void()>;
  using StepHook = std::function<void(float)>;
  int AddPumpHook(Hook h);
  int AddPhysicsHook(StepHook h);   // called once per fixed step after FixedUpdate
  int AddRenderHook(Hook h);
  int AddLateFrameHook(Hook h);     // after LateUpdate, before rendering
  void RemoveHook(int id);

  // Destroys all scenes and pending work and resets the clocks (tests, shutdown).
  void Reset();

  // Scheduler/routine internals used by Component.
  struct Impl;
  Impl& impl();
  void DestroyNow(Object* obj);
  static void MarkStarted(Component* c);
  static void MarkPending(Object* o);

 private:
  Runtime();
  void RunFixedStep();
  void RunUpdatePhase();
  void FlushDestroyed();
};

}  // namespace engine
