/*
 * Shared base for physics tests: it resets the runtime and the global physics state around each
 * test, builds simple objects, and advances the world by hand in steps of 0.02 s, so 50 steps are
 * one second.
 */
#pragma once
// A fresh scene and physics settings per test; tests step the world by hand.
#include <gtest/gtest.h>

#include "engine/core/GameObject.h"
#include "engine/core/Runtime.h"
#include "engine/core/Transform.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Physics.h"
#include "engine/physics/Rigidbody.h"

class PhysicsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Runtime::Get().Reset();
    engine::Physics::Reset();
  }
  void TearDown() override {
    engine::Runtime::Get().Reset();
    engine::Physics::Reset();
  }
  static void Steps(int n) {
    for (int i = 0; i < n; ++i) engine::Physics::Simulate(0.02f);
  }
  // A static box whose top face is at y = top.
  static engine::GameObject* Ground(float top = 0, const char* name = "Ground") {
    auto* g = engine::GameObject::Create(name);
    // The box is 1 high and centred on its position, so the centre lies half a unit under the top
    // face: top = 0 gives y = -0.5.
    g->transform()->SetPosition(engine::Vec3(0, top - 0.5f, 0));
    g->AddComponent<engine::BoxCollider>()->SetSize(engine::Vec3(40, 1, 40));
    return g;
  }
  // With the default radius, a ball placed at y = 0.5 just touches the top of Ground(0).
  static engine::Rigidbody* Ball(const engine::Vec3& at, const char* name = "Ball", float radius = 0.5f) {
    auto* g = engine::GameObject::Create(name);
    g->transform()->SetPosition(at);
    g->AddComponent<engine::SphereCollider>()->SetRadius(radius);
    return g->AddComponent<engine::Rigidbody>();
  }
};

inline void ExpectVec(const engine::Vec3& got, const engine::Vec3& want, float tol = 1e-4f) {
  EXPECT_NEAR(got.x, want.x, tol) << "x";
  EXPECT_NEAR(got.y, want.y, tol) << "y";
  EXPECT_NEAR(got.z, want.z, tol) << "z";
}
