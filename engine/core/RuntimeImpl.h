#pragma once
// Internals of the frame loop shared by Runtime, Component and the scene code.
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Routine.h"
#include "engine/core/Runtime.h"

namespace engine {

struct RoutineState {
  RoutineId id = 0;
  Ref<Component> owner;
  Component* ownerRaw = nullptr;  // identity only; never dereferenced
  Routine::Handle top;
  Routine::Handle current;
  bool running = false;
  bool stopped = false;
};

struct InvokeEntry {
  Ref<Component> owner;
  Component* ownerRaw = nullptr;
  std::string key;
  std::shared_ptr<std::function<void()>> fn;  // shared: calling it never copies the closure
  double due = 0;
  double every = -1;  // < 0: once
  bool cancelled = false;
};

struct DelayedDestroy {
  ObjectHandle target;
  double due;
};

struct Runtime::Impl {
  std::vector<InvokeEntry> invokes;
  std::vector<std::unique_ptr<RoutineState>> routines;
  RoutineId nextRoutineId = 1;
  std::vector<ObjectHandle> destroyQueue;
  std::vector<DelayedDestroy> delayedDestroy;
  double accumulator = 0;

  struct HookEntry {
    int id;
    int kind;  // 0 pump, 1 physics, 2 render, 3 late
    std::function<void()> hook;
    std::function<void(float)> step;
  };
  std::vector<std::shared_ptr<HookEntry>> hooks;  // shared: a hook may remove itself while it runs
  int nextHookId = 1;

  RoutineId Start(Component* owner, Routine r);
  void StopRoutine(RoutineId id);
  void StopRoutinesOf(const Component* owner);
  void ResumeWhere(WaitKind kind);
  void ResumeFramePhase();
  void Resume(RoutineState& st);
  void CompactRoutines();
  void DestroyState(RoutineState& st);

  void RunInvokes();
};

}  // namespace engine
