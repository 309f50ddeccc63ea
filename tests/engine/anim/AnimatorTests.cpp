/*
 * Drives an Animator through its public calls and checks parameters, state changes and the
 * resulting pose. The fixture builds a fresh object with three states and runs one zero-length
 * frame before each test. The tests then advance time by hand with Step, so each transition
 * happens at a known point.
 */
#include <gtest/gtest.h>

#include "engine/anim/Animator.h"
#include "engine/core/GameObject.h"
#include "engine/core/Runtime.h"
#include "engine/core/Transform.h"

using namespace engine;
using namespace engine::anim;

namespace {
struct AnimatorTest : ::testing::Test {
  Animator* a = nullptr;
  void SetUp() override {
    Runtime::Get().Reset();
    GameObject* go = GameObject::Create("model");
    // A rest height other than zero shows that the bob is added to the rest pose instead of
    // replacing it.
    go->transform()->SetLocalPosition({0, 1, 0});
    a = go->AddComponent<Animator>();
    a->AddParameter("isRunning", ParamType::Bool);
    a->AddParameter("speed", ParamType::Float);
    a->AddParameter("randomanim", ParamType::Int);
    a->AddParameter("draw", ParamType::Trigger);
    a->AddState({"Idle", {ProceduralClip::Kind::Bob, 0.1f, 1}, 2.0f});
    a->AddState({"Run", {ProceduralClip::Kind::Bob, 0.3f, 2}, 1.0f});
    a->AddState({"Draw", {ProceduralClip::Kind::Sway, 20, 1, {0, 0, 1}}, 0.5f, 1, false});
    a->AddTransition({"Idle", "Run", {{Condition::Op::If, "isRunning"}}});
    a->AddTransition({"Run", "Idle", {{Condition::Op::IfNot, "isRunning"}}});
    // The source state is left empty; the transition test takes this one out of Run.
    a->AddTransition({"", "Draw", {{Condition::Op::If, "draw"}}});
    a->AddTransition({"Draw", "Idle", {}, 1.0f});
    Runtime::Get().Frame(0);  // Start: rest pose captured
  }
  void TearDown() override { Runtime::Get().Reset(); }
};
}  // namespace

TEST_F(AnimatorTest, ParametersByTypeAndUnknownNames) {
  a->SetBool("isRunning", true);
  a->SetFloat("speed", 3.5f);
  a->SetInteger("randomanim", 42);
  EXPECT_TRUE(a->GetBool("isRunning"));
  EXPECT_FLOAT_EQ(a->GetFloat("speed"), 3.5f);
  EXPECT_EQ(a->GetInteger("randomanim"), 42);
  // A non-finite value is expected to be stored as 0, which is also why the later check on speed
  // compares with 0, not 3.5.
  a->SetFloat("speed", std::numeric_limits<float>::infinity());
  EXPECT_EQ(a->GetFloat("speed"), 0);
  a->SetBool("nope", true);       // unknown: logged, ignored
  a->SetInteger("speed", 9);      // wrong type: ignored
  EXPECT_FLOAT_EQ(a->GetFloat("speed"), 0);
  EXPECT_FALSE(a->HasParameter("nope"));
}

TEST_F(AnimatorTest, TransitionsTriggersAndRestart) {
  EXPECT_TRUE(a->IsInState("Idle"));
  a->SetBool("isRunning", true);
  a->Step(0.1f);
  EXPECT_TRUE(a->IsInState("Run"));
  a->SetTrigger("draw");
  a->Step(0.1f);
  EXPECT_TRUE(a->IsInState("Draw"));
  EXPECT_FALSE(a->GetTrigger("draw"));  // consumed by the transition
  a->Step(0.3f);
  EXPECT_TRUE(a->IsInState("Draw"));    // exit time 1.0 not reached yet
  // Draw was given 0.5 as its length, so 0.3 is 0.6 of it and two such steps reach 1.2, past the
  // exit time of 1.0.
  a->Step(0.3f);
  a->Step(0.0f);
  EXPECT_TRUE(a->IsInState("Idle"));    // one transition per step
  // isRunning has stayed true since the start, so a zero-length step is enough to leave Idle
  // again.
  a->Step(0.0f);
  EXPECT_TRUE(a->IsInState("Run"));     // still running

  // Play jumps to a state at a normalised time; the pose follows at once.
  a->Play("Idle", -1, 0.25f);
  EXPECT_TRUE(a->IsInState("Idle"));
  EXPECT_FLOAT_EQ(a->normalizedTime(), 0.25f);
  // A quarter of the way through its single cycle the bob is at its full 0.1 above the rest height
  // of 1, giving 1.1.
  EXPECT_NEAR(a->transform()->localPosition().y, 1.1f, 1e-4f);  // top of the bob
  // An unknown state name must leave the current state in place.
  a->Play("Missing");
  EXPECT_TRUE(a->IsInState("Idle"));
}
