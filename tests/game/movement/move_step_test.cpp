// The controller's physics step on a fake world: tables of cases, no scene.
#include <gtest/gtest.h>

#include "../support/CountingAlloc.h"

#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "game/movement/MoveStep.h"

using namespace game;
using engine::Quat;
using engine::Vec2;
using engine::Vec3;

namespace {
struct FakeWorld : MoveWorld {
  bool ground = true;
  Vec3 normal{0, 1, 0};
  bool slide = false;
  mutable int casts = 0;
  bool SphereCastDown(float, float, GroundHit& hit) const override {
    ++casts;
    if (!ground) return false;
    hit.normal = normal;
    hit.nameHasSlide = slide;
    return true;
  }
};

Quat Yaw(float deg) { return engine::math::Euler(0, deg, 0); }
float HSpeed(const Vec3& v) { return std::sqrt(v.x * v.x + v.z * v.z); }

// A level's tuning, as the level physics settings give it.
MoveTuning LevelTuning() {
  MoveTuning t;
  t.BunnyArtisHizi = 80;
  t.BunnysizYavaslamaHizi = 55;
  t.YerdeMaxHiz = 8;
  t.BunnyMaxHiz = 14;
  t.BunnyMaxHizTap = 20;
  t.MaxHizY = 15;
  t.SurfMaxHiz = 16;
  t.SurfMaxHizDikey = 16;
  t.Don180MaxHiz = 8;
  t.SurfSlideMaxSpeed = 14;
  t.movementSettings.JumpForce = 45;
  return t;
}

struct Sim {
  MoveState s;
  MoveBody body;
  MoveTuning t = LevelTuning();
  MoveContext ctx;
  FakeWorld world;
  InputData d;
  // One step, then the integration: pending velocity change added.
  MoveOutput Step(Vec2 m) {
    MoveOutput o = MovePhysicsStep(s, body, t, d, m, ctx, world);
    body.velocity += o.pendingDeltaV;
    return o;
  }
};
}  // namespace

TEST(MoveStep, GroundAccelerationBrakingAndSleep) {
  Sim sim;
  sim.s.m_IsGrounded = true;
  // Forward from rest: 0.1 per step up to 0.99 x YerdeMaxHiz, then held by braking.
  for (int i = 0; i < 10; ++i) sim.Step({0, 1});
  EXPECT_NEAR(sim.body.velocity.z, 1.0f, 1e-4);
  for (int i = 0; i < 200; ++i) sim.Step({0, 1});
  EXPECT_NEAR(sim.body.velocity.z, 0.99f * 8, 0.11f);
  // Releasing forward brakes by 0.8 per step, and at 2 or less the body stops.
  float v0 = sim.body.velocity.z;
  auto o = sim.Step({0, 0});
  EXPECT_NEAR(sim.body.velocity.z, v0 - 0.8f, 1e-4);
  EXPECT_FALSE(o.sleep);
  int steps = 1;
  while (sim.body.velocity.z > 0 && steps < 50) o = sim.Step({0, 0}), ++steps;
  EXPECT_EQ(sim.body.velocity, Vec3(0));
  EXPECT_TRUE(o.sleep) << "still, no turn, no forward, not jumping";
  EXPECT_LE(steps, 10);
}

TEST(MoveStep, SleepNeedsNoTurnNoForwardNoJump) {
  struct {
    Vec2 m;
    bool jumping;
    bool sleeps;
  } cases[] = {
      {{0, 0}, false, true},
      {{0.2f, 0}, false, false},
      {{0, 0.05f}, false, true},  // below 0.1 counts as none
      {{0, 0}, true, false},
  };
  for (auto& c : cases) {
    Sim sim;
    sim.s.m_IsGrounded = sim.s.m_PreviouslyGrounded = true;
    sim.s.m_Jumping = c.jumping;
    sim.body.velocity = Vec3(0, 0, 1.0f);
    auto o = MovePhysicsStep(sim.s, sim.body, sim.t, sim.d, c.m, sim.ctx, sim.world);
    EXPECT_EQ(o.sleep, c.sleeps) << c.m.x << "," << c.m.y << " jumping " << c.jumping;
  }
}

TEST(MoveStep, BackInputAgainstMotionStopsAtOnce) {
  Sim sim;
  sim.s.m_IsGrounded = true;
  sim.body.velocity = Vec3(0, 0, 6);
  sim.Step({0, -1});
  // Zeroed by the 180 rule, then the back input accelerates backwards.
  EXPECT_NEAR(sim.body.velocity.z, -0.1f, 1e-5);
  EXPECT_EQ(sim.s.ag, 180.0f);
}

TEST(MoveStep, JumpOnlyAtLowVerticalSpeed) {
  struct {
    float vy;
    bool kinematic;
    bool jumps;
  } cases[] = {{0, false, true}, {0.1f, false, true}, {0.11f, false, false}, {-3, false, true}, {0, true, false}};
  for (auto& c : cases) {
    Sim sim;
    sim.s.m_IsGrounded = true;
    sim.s.m_Jump = true;
    sim.body.kinematic = c.kinematic;
    sim.body.velocity = Vec3(0, c.vy, 5);
    sim.ctx.JumpForceCarpan = 1;
    auto o = sim.Step({0, 1});
    EXPECT_EQ(o.jumped, c.jumps) << c.vy;
    EXPECT_EQ(sim.s.m_Jumping, c.jumps);
    if (c.jumps) {
      EXPECT_NEAR(sim.body.velocity.y, 45.0f / 10.0f, 1e-4) << "impulse / mass on a zeroed y";
    }
  }
  // Holding jump with no forward input: the impulse survives the stop of step 7.6.
  Sim sim;
  sim.s.m_IsGrounded = true;
  sim.s.m_Jump = true;
  sim.ctx.JumpForceCarpan = 1.5f;
  auto o = sim.Step({0, 0});
  EXPECT_TRUE(o.jumped);
  EXPECT_FALSE(o.sleep);
  EXPECT_NEAR(sim.body.velocity.y, 45 * 1.5f / 10, 1e-4);
  // Landing clears m_Jumping (jump released, else it re-jumps at once).
  sim.s.m_Jump = false;
  sim.world.ground = false;
  sim.Step({0, 0});
  EXPECT_TRUE(sim.s.m_Jumping);
  sim.world.ground = true;
  o = sim.Step({0, 0});
  EXPECT_TRUE(o.landed);
  EXPECT_FALSE(sim.s.m_Jumping);
}

TEST(MoveStep, AirDampingAndTinyForward) {
  struct {
    float my;
    float factor;
  } cases[] = {{0, 0.99f}, {-0.0005f, 0.99f}, {0.0005f, 1.0f}, {0.001f, 1.0f}};
  for (auto& c : cases) {
    Sim sim;
    sim.world.ground = false;
    sim.body.velocity = Vec3(0, -1, 10);
    sim.Step({0, c.my});
    EXPECT_NEAR(sim.body.velocity.z, 10 * c.factor, 1e-4) << c.my;
    EXPECT_NEAR(sim.body.velocity.y, -1, 1e-6) << "vertical untouched";
  }
}

TEST(MoveStep, FlatBunnyHopGainMatchesTheFold) {
  // Constant yaw rate in the air, forward held, no stick turn and no look input:
  // the velocity keeps its world direction, the body turns under it and the fold
  // makes v (cos θ + |sin θ|) each step; SurfMaxHiz caps the forward part first.
  for (float theta : {1.0f, 3.0f, 10.0f}) {
    Sim sim;
    sim.world.ground = false;
    sim.t.BunnyArtisHizi = 0;  // isolate the fold
    sim.d.look_x = 0.01f;      // the yaw comes from look input: turning, no slow-down
    sim.body.velocity = Vec3(0, 0, 10);
    float yaw = 0;
    float v = 10;
    for (int i = 0; i < 40; ++i) {
      yaw += theta;
      sim.body.rotation = Yaw(yaw);
      sim.Step({0, 1});
      float r = theta * engine::kDeg2Rad;
      // The cap (step 10) acts on the forward part before the fold adds the sideways part.
      v = std::min(v * std::cos(r), sim.t.SurfMaxHiz) + v * std::abs(std::sin(r));
      ASSERT_NEAR(HSpeed(sim.body.velocity), v, 1e-3f * v) << "theta " << theta << " step " << i;
      Vec3 fwd = sim.body.rotation * Vec3(0, 0, 1);
      ASSERT_NEAR(glm::dot(glm::normalize(Vec3(sim.body.velocity.x, 0, sim.body.velocity.z)), fwd), 1, 1e-5)
          << "moves where it faces";
    }
  }
}

TEST(MoveStep, BunnyForceOncePerInputFrameAndBelowBmax) {
  struct {
    float speed;
    bool tap;
    int stepsInFrame;
    int forces;  // bunny forces expected
  } cases[] = {
      {10, false, 1, 1}, {10, false, 3, 1},  // several steps in one frame: once
      {13.0f, false, 2, 1}, {14.1f, false, 1, 0},   // above _bmax: none
      {14.1f, true, 1, 1},                   // tap scheme: BunnyMaxHizTap
  };
  for (auto& c : cases) {
    Sim sim;
    sim.world.ground = false;
    sim.ctx.TapMode = c.tap;
    sim.ctx.Sensivity = 1;
    sim.d.inputLastFrame = 7;
    sim.body.velocity = Vec3(0, 0, c.speed);
    float total = 0;
    for (int k = 0; k < c.stepsInFrame; ++k) {
      auto o = MovePhysicsStep(sim.s, sim.body, sim.t, sim.d, {1, 1}, sim.ctx, sim.world);
      total += o.pendingDeltaV.z;
      sim.body.velocity += o.pendingDeltaV;
    }
    float c1 = 80 * 1.5f;  // BunnyArtisHizi x |m.x x analog_bunny_mult|
    float expected = c.forces * c1 * 0.02f / 10.0f;
    EXPECT_NEAR(total, expected, 1e-4) << c.speed << " steps " << c.stepsInFrame;
    EXPECT_EQ(sim.s.stats.total_frame_carpan, c.forces ? c.stepsInFrame : 0) << "statistics count every bunny step";
    EXPECT_EQ(sim.s._bmax, c.tap ? 20.0f : 14.0f);
  }
}

TEST(MoveStep, BunnyFactorFromLookAndSensitivity) {
  struct {
    float mx, lookx, sens;
    float carpan;
  } cases[] = {
      {0, 0.5f, 1, 0.5f * 80 * 4},
      {0.5f, 0.1f, 1, std::max(80 * 0.5f * 1.5f, 0.1f * 320)},
      {1, 0, 0.5f, 80 * 1.5f * 0.5f},  // below 1 the sensitivity scales both parts
      {1, 0, 2, 80 * 1.5f},            // above 1 it does not
  };
  for (auto& c : cases) {
    Sim sim;
    sim.world.ground = false;
    sim.ctx.Sensivity = c.sens;
    sim.d.look_x = c.lookx;
    sim.d.inputLastFrame = 1;
    sim.body.velocity = Vec3(0, 0, 5);
    sim.Step({c.mx, 0.05f});  // tiny forward counts as full (fy = 1)
    EXPECT_NEAR(sim.s.m_bunnyCarpan, c.carpan, 1e-3) << c.mx << " " << c.lookx;
    EXPECT_EQ(sim.s.stats.max_yfactor, 1.0f);
  }
  // Turning with no forward input gives no bunny force at all.
  Sim sim;
  sim.world.ground = false;
  sim.d.look_x = 1;
  sim.body.velocity = Vec3(0, 0, 5);
  sim.Step({1, 0});
  EXPECT_EQ(sim.s.stats.total_frame_carpan, 0);
}

TEST(MoveStep, StraightFlightSlowsExceptOnSurf) {
  for (bool surf : {false, true}) {
    Sim sim;
    sim.world.ground = false;
    sim.ctx.mapIsSurf = surf;
    sim.body.velocity = Vec3(0, 0, 12);
    sim.Step({0, 1});
    float expected = surf ? 12 : 12 - 55 * 0.02f / 10;
    EXPECT_NEAR(sim.body.velocity.z, expected, 1e-4) << surf;
  }
}

TEST(MoveStep, SpeedCaps) {
  struct Case {
    const char* what;
    Vec3 v;
    bool surfFizik, maxYDisabled, active180, sliding;
    Vec3 expected;
  } cases[] = {
      {"forward cap", {0, 0, 30}, false, false, false, false, {0, 0, 16}},
      {"upward cap", {0, 20, 5}, false, false, false, false, {0, 15, 5}},
      {"upward cap off", {0, 20, 5}, false, true, false, false, {0, 20, 5}},
      {"surf vertical both ways", {0, -30, 5}, true, false, false, false, {0, -16, 5}},
      {"surf vertical off", {0, -30, 5}, true, true, false, false, {0, -30, 5}},
      {"180 cap", {0, 0, 12}, false, false, true, false, {0, 0, 8}},
      {"slide cap", {0, 0, 15}, false, false, false, true, {0, 0, 14}},
  };
  for (auto& c : cases) {
    Sim sim;
    sim.world.ground = false;
    sim.ctx.SurfModeFizik = c.surfFizik;
    sim.ctx.mapIsSurf = true;  // no straight-flight slow-down in the way
    sim.ctx.MaxHizYDisabled = c.maxYDisabled;
    sim.ctx.SurfSliding = c.sliding;
    sim.s.active180 = c.active180;
    sim.body.velocity = c.v;
    MovePhysicsStep(sim.s, sim.body, sim.t, sim.d, {0, 1}, sim.ctx, sim.world);
    EXPECT_NEAR(glm::length(sim.body.velocity - c.expected), 0, 1e-4) << c.what;
  }
}

TEST(MoveStep, SidewaysFoldAddsSidewaysSpeedForward) {
  struct {
    Vec3 local;
    Vec3 folded;
  } cases[] = {
      {{3, 0, 4}, {0, 0, 7}},
      {{-3, 2, 4}, {0, 2, 7}},
      {{2, 0, -5}, {0, 0, -3}},  // backwards motion: |x| still adds forward
  };
  for (auto& c : cases) {
    Sim sim;
    sim.world.ground = false;
    sim.ctx.mapIsSurf = true;
    sim.body.rotation = Yaw(30);
    sim.body.velocity = sim.body.rotation * c.local;
    MovePhysicsStep(sim.s, sim.body, sim.t, sim.d, {0, 0.0005f}, sim.ctx, sim.world);
    Vec3 local = glm::conjugate(sim.body.rotation) * sim.body.velocity;
    EXPECT_NEAR(glm::length(local - c.folded), 0, 1e-4);
  }
}

TEST(MoveStep, SurfRampKeepsSpeedAlongTheSlope) {
  // Airborne on a ramp (the ground cast misses on steep faces): the body faces down
  // the ramp with sideways speed into it; the fold turns that into forward speed and
  // the vertical part stays within SurfMaxHizDikey.
  Sim sim;
  sim.world.ground = false;
  sim.ctx.SurfModeFizik = true;
  sim.ctx.mapIsSurf = true;
  sim.body.rotation = Yaw(90);  // facing +X
  sim.body.velocity = Vec3(6, -20, 4);  // forward 6, sliding down, 4 sideways (local -x)
  sim.Step({0, 1});
  Vec3 local = glm::conjugate(sim.body.rotation) * sim.body.velocity;
  EXPECT_NEAR(local.x, 0, 1e-4);
  EXPECT_NEAR(local.z, 10 + 0.1f, 1e-3) << "folded 6 + 4, plus the air acceleration below YerdeMaxHiz";
  EXPECT_NEAR(local.y, -16, 1e-4);
}

TEST(MoveStep, StrafeRampsAndMovesLeftForLeftKey) {
  Sim sim;
  sim.s.m_IsGrounded = true;
  sim.d.left = true;
  MoveOutput o{};
  for (int i = 0; i < 5; ++i) o = MovePhysicsStep(sim.s, sim.body, sim.t, sim.d, {0, 1}, sim.ctx, sim.world);
  EXPECT_NEAR(sim.s.xvel, 0.5f, 1e-5);
  EXPECT_NEAR(o.positionDelta.x, -0.05f, 1e-6) << "left key, world -X at yaw 0";
  for (int i = 0; i < 20; ++i) o = MovePhysicsStep(sim.s, sim.body, sim.t, sim.d, {0, 1}, sim.ctx, sim.world);
  EXPECT_EQ(sim.s.xvel, 1.0f);
  sim.d.left = false;
  sim.d.right = true;
  o = MovePhysicsStep(sim.s, sim.body, sim.t, sim.d, {0, 1}, sim.ctx, sim.world);
  EXPECT_NEAR(sim.s.xvel, 0.9f, 1e-5) << "ramps back through zero";
  sim.d.right = false;
  o = MovePhysicsStep(sim.s, sim.body, sim.t, sim.d, {0, 1}, sim.ctx, sim.world);
  EXPECT_EQ(sim.s.xvel, 0);
  EXPECT_EQ(sim.s.mag2, 0);
}

TEST(MoveStep, GroundEventsAndSlideGround) {
  Sim sim;
  sim.world.ground = false;
  auto o = sim.Step({0, 0});
  EXPECT_TRUE(o.airborne);
  sim.world.ground = true;
  sim.world.slide = true;
  o = sim.Step({0, 0});
  EXPECT_FALSE(o.landed) << "a slide ground lands silently";
  sim.world.ground = false;
  sim.Step({0, 0});
  sim.world.ground = true;
  sim.world.slide = false;
  o = sim.Step({0, 0});
  EXPECT_TRUE(o.landed);
  o = sim.Step({0, 0});
  EXPECT_FALSE(o.landed) << "only the first grounded step";
}

TEST(MoveStep, WalkingOffAnEdgeSticksToTheSlopeBelow) {
  Sim sim;
  sim.s.m_IsGrounded = true;  // last step grounded, not jumping
  sim.world.ground = false;   // this step's short cast misses ...
  struct StickWorld : MoveWorld {
    bool SphereCastDown(float, float distance, GroundHit& hit) const override {
      if (distance < 0.4f) return false;  // ... the longer stick cast hits
      hit.normal = glm::normalize(Vec3(0, 1, -1));
      return true;
    }
  } stick;
  sim.body.velocity = Vec3(0, 0, 5);
  MovePhysicsStep(sim.s, sim.body, sim.t, sim.d, {0, 1}, sim.ctx, stick);
  Vec3 n = glm::normalize(Vec3(0, 1, -1));
  EXPECT_NEAR(glm::dot(sim.body.velocity, n), 0, 1e-4) << "projected onto the slope";
}

TEST(SpeedWall, ClampTable) {
  struct {
    Vec2 m;
    Vec3 v;
    float maxspeed;
    Vec3 expected;
  } cases[] = {
      {{0, 0}, {0, 2, 10}, 400, {0, 2, 0}},                  // no forward: forward part removed
      {{0, -1}, {0, 2, 10}, 400, {0, 2, 10}},                // back: unchanged
      {{0, 1}, {0, 0, 5}, 400, {0, 0, 5}},                   // below 0.99 x max: unchanged
      {{0, 1}, {0, 0, 10}, 255, {0, 0, 5}},                  // at or above: scaled to max / 51
      {{0, 1}, {0, 0, 0.000001f}, 0, {0, 0, 0}},             // tiny velocity: zero
  };
  for (auto& c : cases) {
    MoveState s;
    s.velXZ = Vec3(c.v.x, 0, c.v.z);
    MoveBody b;
    b.velocity = c.v;
    Vec3 r = WallMaxSpeedVelocity(s, b, c.m, c.maxspeed);
    EXPECT_NEAR(glm::length(r - c.expected), 0, 1e-4) << c.m.y << " " << c.maxspeed;
  }
}

// ---- the step allocates nothing ----

TEST(MoveStep, AllocatesNothing) {
  alloc_probe::count = 0;
  alloc_probe::counting = true;
  {
    std::vector<char> v(1000);  // the probe counts
    asm volatile("" : : "r"(v.data()) : "memory");
  }
  alloc_probe::counting = false;
  ASSERT_EQ(alloc_probe::count, 1);
  Sim sim;
  sim.world.ground = false;
  sim.body.velocity = Vec3(0, 0, 5);
  sim.d.look_x = 0.3f;
  alloc_probe::count = 0;
  alloc_probe::counting = true;
  for (int i = 0; i < 100; ++i) {
    sim.d.inputLastFrame = i;
    sim.world.ground = (i % 7) == 0;
    sim.s.m_Jump = (i % 3) == 0;
    sim.Step({(i % 2) ? 1.0f : -1.0f, 1});
  }
  alloc_probe::counting = false;
  EXPECT_EQ(alloc_probe::count, 0);
}
