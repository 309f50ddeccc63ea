/*
 * Covers transform parenting, object lookups, log capture and the main-thread dispatcher. The
 * first two work in the fixture's fresh world; the log and dispatcher are process-wide, so their
 * tests restore or empty them.
 */
#include <gtest/gtest.h>

#include <thread>

#include "Probe.h"
#include "engine/core/Dispatcher.h"
#include "engine/core/Log.h"

using namespace engine;

TEST_F(EngineTest, TransformHierarchyKeepsWorldPose) {
  auto* parent = GameObject::Create("p");
  auto* child = GameObject::Create("c");
  parent->transform()->SetPosition({10, 0, 0});
  parent->transform()->SetEulerAngles({0, 90, 0});
  child->transform()->SetPosition({10, 0, 5});
  child->transform()->SetParent(parent->transform());
  auto lp = child->transform()->localPosition();
  // The parent's yaw of 90 points its +X axis along world -Z, so a world offset of +5 in Z becomes
  // -5 in local X.
  EXPECT_NEAR(lp.x, -5, 1e-4);
  EXPECT_NEAR(lp.z, 0, 1e-4);
  parent->transform()->SetPosition({0, 0, 0});
  auto wp = child->transform()->position();
  EXPECT_NEAR(wp.x, 0, 1e-4);
  EXPECT_NEAR(wp.z, 5, 1e-4);
  EXPECT_NEAR(child->transform()->forward().z, 1, 1e-4) << "world rotation kept when parented";
  parent->transform()->SetEulerAngles({0, 0, 0});
  // Taking back the parent's 90 degrees turns the child's forward from +Z to -X.
  EXPECT_NEAR(child->transform()->forward().x, -1, 1e-4);
  parent->transform()->SetEulerAngles({0, 90, 0});
  EXPECT_EQ(parent->transform()->Find("c"), child->transform());
  // False keeps the local pose, so the local -5 becomes the world position.
  child->transform()->SetParent(nullptr, false);
  EXPECT_NEAR(child->transform()->position().x, -5, 1e-4);
}

TEST_F(EngineTest, LookupsByNameTagAndType) {
  auto* a = GameObject::Create("floor");
  a->tag = "zemin";
  auto* b = GameObject::Create("hidden");
  b->tag = "zemin";
  b->AddComponent<Probe>();
  b->SetActive(false);
  EXPECT_EQ(GameObject::FindWithTag("zemin"), a);
  EXPECT_EQ(GameObject::FindGameObjectsWithTag("zemin").size(), 1u);
  EXPECT_EQ(GameObject::Find("hidden"), nullptr);
  EXPECT_EQ(FindObjectsOfType<Probe>(true).size(), 1u);
  EXPECT_TRUE(FindObjectsOfType<Probe>().empty());
}

TEST(Log, SwitchAndCapture) {
  LogCapture cap;
  // Turning the console off does not stop capture, whereas SetEnabled(false) drops the line for
  // both.
  Log::SetConsole(false);
  Log::Info("one");
  Log::SetEnabled(false);
  Log::Error("hidden");
  Log::SetEnabled(true);
  Log::Warningf("two {}", 2);
  Log::SetConsole(true);
  auto lines = cap.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].level, LogLevel::Info);
  EXPECT_EQ(lines[1].text, "two 2");
  EXPECT_EQ(lines[1].level, LogLevel::Warning);
}

TEST(Dispatcher, WorkFromThreadsRunsOnDrainInPostOrder) {
  auto& d = MainThreadDispatcher::Get();
  // The dispatcher is shared, so leftovers are drained first to keep the counts exact.
  d.Drain();
  std::vector<int> seen;
  std::thread t([&] {
    for (int i = 0; i < 100; ++i) d.Post([&seen, i] { seen.push_back(i); });
  });
  t.join();
  d.Post([&] { d.Post([&] { seen.push_back(-1); }); });  // posted while draining: next drain
  // 100 from the thread plus the outer post; the inner one waits.
  EXPECT_EQ(d.Drain(), 101u);
  ASSERT_EQ(seen.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[i], i);
  EXPECT_EQ(d.Drain(), 1u);
  EXPECT_EQ(seen.back(), -1);
}
