// Force modes, frames, kinematic moves and sleep against hand-computed values.
#include "PhysicsFixture.h"

using namespace engine;

namespace {
constexpr float kDt = 0.02f;
constexpr float kMass = 2.0f;

Rigidbody* FloatingBody(const Quat& rot = math::Identity()) {
  auto* g = GameObject::Create("Body");
  g->transform()->SetPositionAndRotation(Vec3(0, 10, 0), rot);
  g->AddComponent<BoxCollider>();
  auto* rb = g->AddComponent<Rigidbody>();
  rb->SetMass(kMass);
  rb->SetUseGravity(false);
  rb->SetAngularDrag(0);
  return rb;
}
}  // namespace

TEST_F(PhysicsTest, ForceModesScaleByMassAndStep) {
  // (10, -4, 6) added once, mass 2, one step of 0.02 s.
  const Vec3 f(10, -4, 6);
  struct Case {
    ForceMode mode;
    Vec3 dv;
  } cases[] = {
      {ForceMode::Force, f / kMass * kDt},         // (0.1, -0.04, 0.06)
      {ForceMode::Acceleration, f * kDt},          // (0.2, -0.08, 0.12)
      {ForceMode::Impulse, f / kMass},             // (5, -2, 3)
      {ForceMode::VelocityChange, f},              // (10, -4, 6)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.mode));
    Runtime::Get().Reset();
    Rigidbody* rb = FloatingBody();
    rb->AddForce(f, c.mode);
    ExpectVec(rb->velocity(), Vec3(0));  // applied by the step, not at once
    Steps(1);
    ExpectVec(rb->velocity(), c.dv);
    // Symplectic Euler: the step moves by the new velocity.
    ExpectVec(rb->position(), Vec3(0, 10, 0) + c.dv * kDt);
    ExpectVec(rb->transform()->position(), rb->position());
    Steps(1);
    ExpectVec(rb->velocity(), c.dv);  // once only
  }
}

TEST_F(PhysicsTest, RelativeForcesUseTheBodyFrame) {
  // Yaw 90: local +Z is world +X, local +X is world -Z.
  Rigidbody* rb = FloatingBody(math::Euler(0, 90, 0));
  rb->AddRelativeForce(Vec3(0, 0, 4), ForceMode::VelocityChange);
  rb->AddRelativeForce(Vec3(2, 0, 0), ForceMode::Impulse);  // / mass
  rb->AddForce(Vec3(0, 0, 4), ForceMode::VelocityChange);   // world frame
  Steps(1);
  ExpectVec(rb->velocity(), Vec3(4, 0, -1 + 4));
}

TEST_F(PhysicsTest, VelocityWritesActAtOnceAndForcesLandOnTop) {
  Rigidbody* rb = FloatingBody();
  rb->SetUseGravity(true);
  rb->AddForce(Vec3(0, 0, 3), ForceMode::VelocityChange);
  rb->SetVelocity(Vec3(1, 0, 0));  // after the addition: both count
  ExpectVec(rb->velocity(), Vec3(1, 0, 0));
  Steps(1);
  ExpectVec(rb->velocity(), Vec3(1, -9.81f * kDt, 3));
  rb->SetVelocity(Vec3(0));
  Physics::SetGravity(Vec3(0, 0, 0));
  Steps(1);
  ExpectVec(rb->velocity(), Vec3(0));
}

TEST_F(PhysicsTest, TransformWritesTeleportTheBody) {
  Rigidbody* rb = FloatingBody();
  rb->SetVelocity(Vec3(1, 0, 0));
  Steps(1);
  rb->transform()->SetPosition(Vec3(5, 5, 5));
  Steps(1);
  ExpectVec(rb->position(), Vec3(5 + kDt, 5, 5));
  ExpectVec(rb->velocity(), Vec3(1, 0, 0));  // a teleport keeps the velocity
}

TEST_F(PhysicsTest, FrozenRotationAndSleep) {
  Rigidbody* rb = FloatingBody();
  rb->SetFreezeRotation(true);
  rb->AddTorque(Vec3(0, 50, 0), ForceMode::VelocityChange);
  Steps(1);
  ExpectVec(rb->angularVelocity(), Vec3(0));
  rb->SetFreezeRotation(false);
  rb->AddTorque(Vec3(0, 5, 0), ForceMode::VelocityChange);
  Steps(1);
  ExpectVec(rb->angularVelocity(), Vec3(0, 5, 0));

  rb->SetUseGravity(true);
  rb->Sleep();
  EXPECT_TRUE(rb->IsSleeping());
  rb->SetVelocity(Vec3(0));  // zero writes and zero moves keep it asleep
  rb->MovePosition(rb->position());
  Steps(5);
  EXPECT_TRUE(rb->IsSleeping());
  ExpectVec(rb->position(), Vec3(0, 10, 0));
  rb->AddForce(Vec3(1, 0, 0), ForceMode::VelocityChange);
  Steps(1);
  EXPECT_FALSE(rb->IsSleeping());
  ExpectVec(rb->velocity(), Vec3(1, -9.81f * kDt, 0));
}

TEST_F(PhysicsTest, KinematicBodyMovedByMovePositionPushesADynamicOne) {
  Ground(0);
  auto* pusherGo = GameObject::Create("Pusher");
  pusherGo->transform()->SetPosition(Vec3(0, 1, 0));
  pusherGo->AddComponent<BoxCollider>()->SetSize(Vec3(1, 2, 2));
  auto* pusher = pusherGo->AddComponent<Rigidbody>();
  pusher->SetKinematic(true);
  Rigidbody* ball = Ball(Vec3(1.2f, 0.5f, 0));  // 0.2 in front of the pusher's face
  auto slick = std::make_shared<PhysicMaterial>();
  slick->dynamicFriction = slick->staticFriction = 0;
  slick->frictionCombine = PhysicMaterialCombine::Minimum;
  ball->GetComponent<SphereCollider>()->SetSharedMaterial(slick);
  Steps(5);  // settle on the ground

  const float speed = 2.5f;  // 0.05 per step
  for (int i = 1; i <= 30; ++i) {
    pusher->MovePosition(Vec3(speed * kDt * float(i), 1, 0));
    pusher->AddForce(Vec3(0, 100, 0), ForceMode::VelocityChange);  // ignored when kinematic
    Steps(1);
  }
  ExpectVec(pusher->position(), Vec3(1.5f, 1, 0));
  ExpectVec(pusherGo->transform()->position(), Vec3(1.5f, 1, 0));
  ExpectVec(pusher->velocity(), Vec3(speed, 0, 0), 1e-3f);
  // The ball was reached after 4 steps and is kept ahead of the face (x >= 2.0 + radius).
  EXPECT_GE(ball->position().x, 1.5f + 0.5f + 0.5f - 0.02f);
  EXPECT_GE(ball->velocity().x, speed - 0.1f);
  EXPECT_NEAR(ball->position().y, 0.5f, 0.03f);
}

TEST_F(PhysicsTest, RuntimeStepsPhysicsOncePerFixedStep) {
  Rigidbody* rb = FloatingBody();
  rb->SetUseGravity(true);
  // 0.05 s frames: fixed steps 2, 3, 2, 3 ... -> 5 steps over two frames.
  Runtime::Get().Frame(0.05f);
  Runtime::Get().Frame(0.05f);
  ExpectVec(rb->velocity(), Vec3(0, -9.81f * kDt * 5, 0));
}

TEST_F(PhysicsTest, BodyParentedToAMovingPlatformRidesAlong) {
  // A static platform moved by its Transform, and a body made its child (what a
  // platform catcher does): the body moves with the platform and stays on it.
  auto* platform = GameObject::Create("Platform");
  platform->transform()->SetPosition(Vec3(0, -0.5f, 0));
  platform->AddComponent<BoxCollider>()->SetSize(Vec3(4, 1, 4));
  Rigidbody* ball = Ball(Vec3(0, 0.5f, 0));
  ball->SetFreezeRotation(true);
  Steps(5);
  ball->transform()->SetParent(platform->transform());
  for (int i = 1; i <= 20; ++i) {
    platform->transform()->SetPosition(Vec3(0.05f * float(i), -0.5f, 0));
    Steps(1);
  }
  ExpectVec(ball->position(), Vec3(1.0f, 0.5f, 0), 0.02f);
  ExpectVec(ball->transform()->localPosition(), Vec3(0, 1.0f, 0), 0.02f);
}

TEST_F(PhysicsTest, ContinuousDetectionStopsFastBodiesAndKeepsLayers) {
  // A ball of radius 0.1 at 200 per second (4 per step) against a slab 0.1 thick.
  auto* slab = GameObject::Create("Slab");
  slab->AddComponent<BoxCollider>()->SetSize(Vec3(10, 0.1f, 10));
  auto shoot = [](CollisionDetectionMode mode, int layer) {
    Rigidbody* rb = Ball(Vec3(0, 6, 0), "Shot", 0.1f);
    rb->gameObject()->layer = layer;
    rb->SetUseGravity(false);
    rb->SetCollisionDetectionMode(mode);
    rb->SetVelocity(Vec3(0, -200, 0));
    Steps(4);
    float y = rb->position().y;
    DestroyImmediate(rb->gameObject());
    return y;
  };
  EXPECT_LT(shoot(CollisionDetectionMode::Discrete, 0), -5.0f) << "tunnels through";
  EXPECT_GT(shoot(CollisionDetectionMode::Continuous, 0), 0.0f) << "stopped on top";
  Physics::IgnoreLayerCollision(7, 0);
  EXPECT_LT(shoot(CollisionDetectionMode::Continuous, 7), -5.0f) << "an ignored layer is not hit";
}
