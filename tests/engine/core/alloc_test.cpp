// The frame loop allocates nothing per frame once warmed up: Update, FixedUpdate,
// repeating invokes, waiting routines and hooks all run from memory made earlier.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "Probe.h"

namespace {
std::atomic<long> gAllocs{0};
std::atomic<bool> gCounting{false};
}  // namespace

void* operator new(std::size_t n) {
  if (gCounting.load(std::memory_order_relaxed)) gAllocs.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

using namespace engine;

namespace {
class Busy : public Component {
 public:
  float acc = 0;
  int ticks = 0;
  void Start() override {
    InvokeRepeating(&Busy::Tick, 0.1f, 0.1f);
    StartRoutine(Loop());
  }
  void Update() override { acc += Time::deltaTime; }
  void FixedUpdate() override { transform()->Translate(Vec3(0, 0, 0.01f)); }
  void Tick() { ++ticks; }
  Routine Loop() {
    for (;;) {
      co_await NextFrame{};
      co_await Seconds{0.05f};
      co_await FixedStep{};
    }
  }
};
}  // namespace

TEST_F(EngineTest, WarmedFrameLoopAllocatesNothing) {
  for (int i = 0; i < 50; ++i) GameObject::Create("busy")->AddComponent<Busy>();
  int stepped = 0;
  int hook = Runtime::Get().AddPhysicsHook([&](float) { ++stepped; });
  Frames(120, 1.0f / 60);  // warm up: vectors reach their working sizes
  gAllocs = 0;
  gCounting = true;
  Frames(600, 1.0f / 60);
  gCounting = false;
  EXPECT_EQ(gAllocs.load(), 0);
  EXPECT_GT(stepped, 400);
  EXPECT_GT(FindObjectOfType<Busy>()->ticks, 50);
  Runtime::Get().RemoveHook(hook);
}
