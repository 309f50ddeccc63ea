// One fixed step of a level: 400 floor tiles and 100 ramps (static), a player
// capsule walking on them that does the downward ground-check sphere cast, and 16
// kinematic capsules moving on circles. The same scene is built twice: through
// engine::physics, and directly on Bullet as the baseline our wrapper is held to.
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/core/GameObject.h"
#include "engine/core/Runtime.h"
#include "engine/core/Transform.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Physics.h"
#include "engine/physics/Rigidbody.h"

namespace {

// Builds the same level in two scene types with one interface, a constructor and Step(), and times
// both through the RunSteps template. Tile layout, ramps, mover paths and player velocity come
// from the same constants and deterministic functions of the step number, so both engines get the
// same input. Each Step sets the mover targets, casts from where the previous step left the
// player, sets the velocity and then advances by kDt. The share of grounded steps is reported next
// to the time, so a difference in behaviour shows up as well as one in speed.
constexpr float kDt = 0.02f;
constexpr int kTiles = 20;  // 20 x 20 floor tiles of 4 x 1 x 4
constexpr int kRamps = 100;
constexpr int kMovers = 16;

// Position on the ground plane, yaw in degrees, and the size of the wedge.
struct Placement {
  float x, z, yaw, length, rise;
};

// Deterministic ramp placements.
std::vector<Placement> Ramps() {
  std::vector<Placement> out;
  uint32_t s = 12345;
  auto next = [&s] {
    // Unsigned arithmetic wraps modulo 2^32, so the sequence is the same on each platform.
    s = s * 1664525u + 1013904223u;
    // The upper 24 bits fit a float exactly, which keeps the result in [0, 1).
    return float(s >> 8) / float(1u << 24);
  };
  for (int i = 0; i < kRamps; ++i) {
    // Maps to [-38, 38), inside the floor, which reaches from -40 to 40.
    float x = next() * 76 - 38, z = next() * 76 - 38;
    if (std::fabs(x) < 4 && std::fabs(z) < 4) x += 8;  // keep the player's spot clear
    // A braced list is evaluated left to right, which fixes the order of the three draws: yaw,
    // then a length of 2 to 6, then a rise of 0.5 to 2.5. Reordering them changes the whole level.
    out.push_back({x, z, next() * 360, 2 + next() * 4, 0.5f + next() * 2});
  }
  return out;
}

// A wedge rising `rise` over `length` along +Z, 2 wide.
std::vector<engine::Vec3> Wedge(float length, float rise) {
  // Four corners of the base, then the two of the raised edge; the edge at z = 0 stays on the
  // ground and forms the foot of the slope.
  return {{-1, 0, 0}, {1, 0, 0}, {-1, 0, length}, {1, 0, length}, {-1, rise, length}, {1, rise, length}};
}

engine::Vec3 MoverPosition(int i, int step) {
  // 0.3927 is a sixteenth of a full turn, so the 16 movers start evenly spread. Each step adds
  // 0.01 rad.
  float t = float(step) * kDt * 0.5f + float(i) * 0.3927f;
  // Four rings with radii 8, 14, 20 and 26; on the outer one a mover covers 0.26 units per step.
  float r = 8 + float(i % 4) * 6;
  return {std::cos(t) * r, 1.0f, std::sin(t) * r};
}

// Horizontal speed stays at 1.5 while its direction turns one radian a second. The caller passes
// the current vertical speed back in, so that steering does not cancel gravity.
engine::Vec3 PlayerVelocity(int step, float vy) {
  float t = float(step) * kDt;
  return {std::cos(t) * 1.5f, vy, std::sin(t) * 1.5f};
}

// ---- through engine::physics ----

struct WrapperScene {
  // These pointers do not own anything: the objects live in the runtime's scene and go with its
  // Reset.
  engine::Rigidbody* player = nullptr;
  std::vector<engine::Rigidbody*> movers;
  int step = 0;

  WrapperScene() {
    using namespace engine;
    // Runtime and physics are global, so leftovers of an earlier repetition are cleared before
    // building.
    Runtime::Get().Reset();
    Physics::Reset();
    // Leaves Simulate in Step as the one call that advances the world.
    Physics::autoSimulation = false;
    for (int i = 0; i < kTiles; ++i)
      for (int j = 0; j < kTiles; ++j) {
        auto* g = GameObject::Create("Tile");
        // Centres run from -38 to 38 in steps of 4. At y = -0.5 with a height of 1, the top of the
        // floor lies at 0.
        g->transform()->SetPosition(Vec3(float(i) * 4 - 38, -0.5f, float(j) * 4 - 38));
        g->AddComponent<BoxCollider>()->SetSize(Vec3(4, 1, 4));
      }
    for (const Placement& p : Ramps()) {
      auto* g = GameObject::Create("Ramp");
      g->transform()->SetPositionAndRotation(Vec3(p.x, 0, p.z), math::Euler(0, p.yaw, 0));
      auto* m = g->AddComponent<MeshCollider>();
      m->SetConvex(true);
      m->SetMesh(Wedge(p.length, p.rise), {});
    }
    auto slick = std::make_shared<PhysicMaterial>();
    slick->dynamicFriction = slick->staticFriction = 0;
    // Taking the minimum makes the friction of a contact 0 whatever the other collider has.
    slick->frictionCombine = PhysicMaterialCombine::Minimum;
    auto* pg = GameObject::Create("Player");
    pg->transform()->SetPosition(Vec3(0, 1.0f, 0));
    auto* cap = pg->AddComponent<CapsuleCollider>();
    cap->SetSharedMaterial(slick);
    player = pg->AddComponent<Rigidbody>();
    player->SetFreezeRotation(true);
    for (int i = 0; i < kMovers; ++i) {
      auto* g = GameObject::Create("Mover");
      g->transform()->SetPosition(MoverPosition(i, 0));
      g->AddComponent<CapsuleCollider>();
      auto* rb = g->AddComponent<Rigidbody>();
      rb->SetKinematic(true);
      movers.push_back(rb);
    }
  }
  ~WrapperScene() {
    engine::Runtime::Get().Reset();
    engine::Physics::Reset();
  }

  bool Step() {
    using namespace engine;
    ++step;
    for (int i = 0; i < kMovers; ++i) movers[size_t(i)]->MovePosition(MoverPosition(i, step));
    RaycastHit hit;
    // From a centre at y = 1 the bottom of the sphere travels from 0.5 to -0.01, so a player
    // standing on the floor at 0 is found with 0.01 to spare.
    bool grounded = Physics::SphereCast(player->position(), 0.5f, Vec3(0, -1, 0), hit, 0.51f, Physics::kAllLayers,
                                        QueryTriggerInteraction::Ignore);
    player->SetVelocity(PlayerVelocity(step, player->velocity().y));
    Physics::Simulate(kDt);
    return grounded;
  }
};

// ---- Bullet alone ----

struct SkipSelf : btCollisionWorld::ClosestConvexResultCallback {
  // The zero vectors are placeholders in the base class; the sweep takes its endpoints from the
  // convexSweepTest call.
  explicit SkipSelf(const btCollisionObject* self)
      : ClosestConvexResultCallback(btVector3(0, 0, 0), btVector3(0, 0, 0)), self_(self) {}
  // The sphere starts inside the player's own capsule, which would otherwise be the closest hit.
  // Other objects go through the usual group and mask test.
  bool needsCollision(btBroadphaseProxy* p) const override {
    return p->m_clientObject != self_ && ClosestConvexResultCallback::needsCollision(p);
  }
  const btCollisionObject* self_;
};

// Member order matters: the world holds raw pointers to the four objects above it, and the shapes
// are declared before the bodies so that they outlive them.
struct BulletScene {
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher{&config};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
  std::vector<std::unique_ptr<btCollisionShape>> shapes;
  std::vector<std::unique_ptr<btCollisionObject>> statics;
  std::unique_ptr<btRigidBody> player;
  std::vector<std::unique_ptr<btRigidBody>> movers;
  int step = 0;

  static btTransform At(const engine::Vec3& p, const engine::Quat& q = engine::Quat(1, 0, 0, 0)) {
    // Components are passed by name because btQuaternion takes w last, while the default argument
    // above has it first.
    return btTransform(btQuaternion(q.x, q.y, q.z, q.w), btVector3(p.x, p.y, p.z));
  }

  void AddStatic(std::unique_ptr<btCollisionShape> shape, const btTransform& t) {
    auto o = std::make_unique<btCollisionObject>();
    o->setCollisionShape(shape.get());
    o->setWorldTransform(t);
    o->setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT);
    // Marked as sleeping, statics are skipped by the per-step bounds update, which is limited to
    // active objects in this world.
    o->forceActivationState(ISLAND_SLEEPING);
    // Masking out the static group keeps touching tiles and ramps from forming pairs with each
    // other.
    world.addCollisionObject(o.get(), btBroadphaseProxy::StaticFilter,
                             btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);
    shapes.push_back(std::move(shape));
    statics.push_back(std::move(o));
  }

  BulletScene() {
    world.setGravity(btVector3(0, -9.81f, 0));
    world.setForceUpdateAllAabbs(false);
    for (int i = 0; i < kTiles; ++i)
      for (int j = 0; j < kTiles; ++j) {
        // Bullet takes half extents, so this is the 4 x 1 x 4 tile.
        auto box = std::make_unique<btBoxShape>(btVector3(2, 0.5f, 2));
        AddStatic(std::move(box), At({float(i) * 4 - 38, -0.5f, float(j) * 4 - 38}));
      }
    for (const Placement& p : Ramps()) {
      auto hull = std::make_unique<btConvexHullShape>();
      // The false puts off the bounds computation, which is then done once after the last point.
      for (const engine::Vec3& v : Wedge(p.length, p.rise)) hull->addPoint(btVector3(v.x, v.y, v.z), false);
      hull->recalcLocalAabb();
      hull->setMargin(0.01f);
      AddStatic(std::move(hull), At({p.x, 0, p.z}, engine::math::Euler(0, p.yaw, 0)));
    }
    // Radius 0.5 and a cylinder of 1 give a total height of 2, so a centre at y = 1 stands on the
    // floor.
    auto cap = std::make_unique<btCapsuleShape>(0.5f, 1.0f);
    btVector3 inertia;
    cap->calculateLocalInertia(1, inertia);
    btRigidBody::btRigidBodyConstructionInfo info(1, nullptr, cap.get(), inertia);
    info.m_startWorldTransform = At({0, 1, 0});
    // Bullet multiplies the two frictions of a contact by default, so 0 here is enough for a
    // frictionless player.
    info.m_friction = 0;
    player = std::make_unique<btRigidBody>(info);
    player->setAngularFactor(btVector3(0, 0, 0));
    player->setSleepingThresholds(0.1f, 0.1f);
    world.addRigidBody(player.get());
    shapes.push_back(std::move(cap));
    for (int i = 0; i < kMovers; ++i) {
      auto mcap = std::make_unique<btCapsuleShape>(0.5f, 1.0f);
      btRigidBody::btRigidBodyConstructionInfo mi(0, nullptr, mcap.get());
      mi.m_startWorldTransform = At(MoverPosition(i, 0));
      auto rb = std::make_unique<btRigidBody>(mi);
      rb->setCollisionFlags(rb->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
      // Keeps the mover active, so its bounds follow each new transform although forced updates
      // are off.
      rb->forceActivationState(DISABLE_DEACTIVATION);
      world.addRigidBody(rb.get());
      shapes.push_back(std::move(mcap));
      movers.push_back(std::move(rb));
    }
  }
  // The bodies are declared after the world and so are destroyed before it; they have to be taken
  // out first, or it would be left with dangling pointers.
  ~BulletScene() {
    for (auto& m : movers) world.removeRigidBody(m.get());
    world.removeRigidBody(player.get());
    for (auto& o : statics) world.removeCollisionObject(o.get());
  }

  bool Step() {
    ++step;
    for (int i = 0; i < kMovers; ++i) movers[size_t(i)]->setWorldTransform(At(MoverPosition(i, step)));
    btSphereShape sphere(0.5f);
    btTransform from = player->getWorldTransform();
    from.setRotation(btQuaternion::getIdentity());
    btTransform to = from;
    to.setOrigin(from.getOrigin() - btVector3(0, 0.51f, 0));
    SkipSelf cb(player.get());
    world.convexSweepTest(&sphere, from, to, cb, 0);
    engine::Vec3 v = PlayerVelocity(step, player->getLinearVelocity().y());
    player->setLinearVelocity(btVector3(v.x, v.y, v.z));
    // Setting a velocity does not wake a sleeping body in Bullet.
    player->activate();
    // With 0 substeps Bullet advances exactly once by the given time, without accumulating or
    // interpolating.
    world.stepSimulation(kDt, 0, kDt);
    return cb.hasHit();
  }
};

template <class Scene>
void RunSteps(benchmark::State& state) {
  Scene scene;
  for (int i = 0; i < 100; ++i) scene.Step();  // settle and warm the pools
  int grounded = 0;
  for (auto _ : state) grounded += scene.Step() ? 1 : 0;
  state.counters["grounded"] = benchmark::Counter(double(grounded) / double(state.iterations()));
}

void BM_StepWrapper(benchmark::State& state) { RunSteps<WrapperScene>(state); }
void BM_StepBulletOnly(benchmark::State& state) { RunSteps<BulletScene>(state); }

}  // namespace

BENCHMARK(BM_StepWrapper)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_StepBulletOnly)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
