// Once warmed up, a physics step (casts, moves, forces, contacts and callbacks)
// allocates nothing: counted with a replaced global operator new and Bullet's own
// allocator hook.
#include <LinearMath/btAlignedAllocator.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "engine/core/GameObject.h"
#include "engine/core/Runtime.h"
#include "engine/core/Transform.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Physics.h"
#include "engine/physics/Rigidbody.h"

namespace {
// Both counters are constant-initialised, so they are ready for allocations that static
// initialisers make before main.
std::atomic<long> gAllocs{0};
std::atomic<long> gBulletAllocs{0};
void* BulletAlloc(size_t n) {
  ++gBulletAllocs;
  // Calls malloc rather than operator new, so a Bullet block is not counted in gAllocs as well.
  return std::malloc(n);
}
void BulletFree(void* p) { std::free(p); }
// Installed before main, so every Bullet block goes through the same pair.
const bool gHooked = [] {
  btAlignedAllocSetCustom(BulletAlloc, BulletFree);
  return true;
}();
}  // namespace

void* operator new(std::size_t n) {
  ++gAllocs;
  // malloc(0) may return null, which operator new must not do, so a request for zero bytes asks
  // for one.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// Forwards to the scalar form, so an array allocation is counted once, in the same counter.
void* operator new[](std::size_t n) { return operator new(n); }
// Memory from the replaced operator new comes from malloc, so the matching delete forms must hand
// it to free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

using namespace engine;

namespace {

int gContacts = 0;

// Plays the movement controller's part each fixed step, without allocating.
class Driver : public Component {
 public:
  // Must be set before the first frame, because FixedUpdate uses it without a null check.
  Rigidbody* body = nullptr;
  std::vector<Rigidbody*> movers;
  int step = 0;
  void FixedUpdate() override {
    ++step;
    RaycastHit hit;
    Vec3 p = body->position();
    if (Physics::SphereCast(p, 0.5f, Vec3(0, -1, 0), hit, 0.6f, Physics::kAllLayers,
                            QueryTriggerInteraction::Ignore))
      body->AddRelativeForce(Vec3(0, 0, 0.1f), ForceMode::VelocityChange);
    Physics::Raycast(p, Vec3(0, -1, 0), hit, 5);
    Vec3 v = body->velocity();
    // Caps the forward speed at 3, since the push above can add 0.1 on each step that finds
    // something below.
    body->SetVelocity(Vec3(v.x, v.y, v.z > 3 ? 3.0f : v.z));
    body->AddForce(Vec3(0, 0, -1), ForceMode::Force);
    for (size_t i = 0; i < movers.size(); ++i) {
      float t = float(step) * 0.02f + float(i);
      // Mover i circles with radius 3 around x = 2i - 4, one radian ahead of the mover before it,
      // so contacts keep appearing and ending while the test measures.
      movers[i]->MovePosition(Vec3(std::sin(t) * 3 + float(i) * 2 - 4, 1.0f, std::cos(t) * 3));
    }
  }
  void OnCollisionStay(const Collision&) override { ++gContacts; }
  void OnTriggerStay(Collider&) override { ++gContacts; }
};

}  // namespace

TEST(PhysicsAllocation, WarmedStepsAllocateNothing) {
  Runtime::Get().Reset();
  Physics::Reset();
  auto* ground = GameObject::Create("Ground");
  ground->transform()->SetPosition(Vec3(0, -0.5f, 0));
  ground->AddComponent<BoxCollider>()->SetSize(Vec3(200, 1, 200));
  for (int i = 0; i < 20; ++i) {
    auto* b = GameObject::Create("Box");
    // Five columns and four rows: i = 7 is column 2, row 1, which lands at (0, 0.5, 10).
    b->transform()->SetPosition(Vec3(float(i % 5) * 4 - 8, 0.5f, float(i / 5) * 4 + 6));
    b->transform()->SetEulerAngles(Vec3(0, 0, float(i) * 7));
    b->AddComponent<BoxCollider>();
  }
  auto* zone = GameObject::Create("Zone");
  auto* zc = zone->AddComponent<BoxCollider>();
  // The zone reaches 100 along z on either side. At a capped speed of 3 the player covers at most
  // about 36 in the 12 s of the test, so it stays inside and the trigger keeps reporting.
  zc->SetSize(Vec3(6, 4, 200));
  zc->SetIsTrigger(true);

  auto* player = GameObject::Create("Player");
  player->transform()->SetPosition(Vec3(0, 1.0f, 0));
  auto* cap = player->AddComponent<CapsuleCollider>();
  auto slick = std::make_shared<PhysicMaterial>();
  slick->dynamicFriction = 0;
  // With Minimum the zero friction wins over whatever the ground has, so the player slides freely.
  slick->frictionCombine = PhysicMaterialCombine::Minimum;
  cap->SetSharedMaterial(slick);
  auto* arm = GameObject::Create("Arm", player->transform());  // a body of two parts
  arm->transform()->SetLocalPosition(Vec3(0.4f, 0.3f, 0));
  arm->AddComponent<CapsuleCollider>()->SetRadius(0.2f);
  auto* rb = player->AddComponent<Rigidbody>();
  rb->SetFreezeRotation(true);
  auto* driver = player->AddComponent<Driver>();
  driver->body = rb;
  for (int i = 0; i < 4; ++i) {
    auto* m = GameObject::Create("Mover");
    m->AddComponent<CapsuleCollider>();
    auto* mrb = m->AddComponent<Rigidbody>();
    mrb->SetKinematic(true);
    driver->movers.push_back(mrb);
  }

  ASSERT_TRUE(gHooked);
  // The first 300 frames must raise this count; otherwise a zero in the measured part could just
  // mean that the hook is not connected.
  long bulletAtStart = gBulletAllocs.load();
  // Warm-up: containers and pools grow to their working size here, so the second run shows only
  // what a steady step allocates.
  for (int i = 0; i < 300; ++i) Runtime::Get().Frame(0.02f);
  ASSERT_GT(gBulletAllocs.load(), bulletAtStart) << "the hook sees Bullet's blocks";
  int contactsBefore = gContacts;
  long before = gAllocs.load(), bulletBefore = gBulletAllocs.load();
  for (int i = 0; i < 300; ++i) Runtime::Get().Frame(0.02f);
  EXPECT_EQ(gAllocs.load() - before, 0) << "operator new calls in 300 warmed frames";
  EXPECT_EQ(gBulletAllocs.load() - bulletBefore, 0) << "Bullet blocks in 300 warmed frames";
  EXPECT_GT(gContacts - contactsBefore, 100) << "callbacks kept running (ground and zone)";
  // A sleeping body would skip most of the work, and the zero counts would then prove little.
  EXPECT_FALSE(rb->IsSleeping());
  Runtime::Get().Reset();
}
