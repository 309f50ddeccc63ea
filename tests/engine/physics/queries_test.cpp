// Ray and sphere casts as the movement controller uses them: down from the body's
// capsule onto ground, through triggers, onto slopes; layer masks and the matrix.
#include <cmath>

#include "PhysicsFixture.h"
#include "engine/core/Log.h"

using namespace engine;

namespace {
// The player: a capsule of radius 0.5 and height 2 on a body, centre at `at`.
Rigidbody* Player(const Vec3& at) {
  auto* g = GameObject::Create("Player");
  g->transform()->SetPosition(at);
  auto* cap = g->AddComponent<CapsuleCollider>();
  cap->SetRadius(0.5f);
  cap->SetHeight(2.0f);
  auto* rb = g->AddComponent<Rigidbody>();
  rb->SetKinematic(true);
  return rb;
}

// The ground check: a sphere of the capsule's radius from the body's centre down
// over (height / 2 - radius) + extra.
bool GroundCheck(Rigidbody* rb, float extra, RaycastHit& hit,
                 QueryTriggerInteraction q = QueryTriggerInteraction::Ignore) {
  auto* cap = rb->GetComponent<CapsuleCollider>();
  return Physics::SphereCast(rb->transform()->position(), cap->radius(), Vec3(0, -1, 0), hit,
                             cap->height() * 0.5f - cap->radius() + extra, Physics::kAllLayers, q);
}
}  // namespace

TEST_F(PhysicsTest, SphereCastFromCapsuleOntoGround) {
  GameObject* ground = Ground(0);
  Rigidbody* player = Player(Vec3(2, 1.2f, 3));  // capsule bottom 0.2 above the ground
  RaycastHit hit;
  // Reach 0.5 + 0.01 falls short of the 0.7 to the ground; the capsule itself,
  // which the sphere starts inside, is never hit.
  EXPECT_FALSE(GroundCheck(player, 0.01f, hit));
  ASSERT_TRUE(GroundCheck(player, 0.5f, hit));
  EXPECT_EQ(hit.collider, ground->GetComponent<BoxCollider>());
  EXPECT_EQ(hit.gameObject(), ground);
  EXPECT_NEAR(hit.distance, 0.7f, 2e-3f);
  ExpectVec(hit.normal, Vec3(0, 1, 0), 1e-4f);
  ExpectVec(hit.point, Vec3(2, 0, 3), 2e-3f);

  // A static collider follows its Transform (seen by queries after a sync or step).
  ground->transform()->SetPosition(Vec3(0, -1.5f, 0));
  Physics::SyncTransforms();
  ASSERT_TRUE(GroundCheck(player, 2.0f, hit));
  EXPECT_NEAR(hit.distance, 1.7f, 2e-3f);

  // The plain ray agrees.
  ASSERT_TRUE(Physics::Raycast(Vec3(2, 1.2f, 3), Vec3(0, -3, 0), hit, 10));
  EXPECT_NEAR(hit.distance, 2.2f, 1e-4f);
  ExpectVec(hit.normal, Vec3(0, 1, 0));
}

TEST_F(PhysicsTest, SphereCastIgnoresTriggersWhenAsked) {
  GameObject* ground = Ground(0);
  auto* zone = GameObject::Create("Zone");
  zone->transform()->SetPosition(Vec3(0, 0.3f, 0));
  auto* box = zone->AddComponent<BoxCollider>();
  box->SetSize(Vec3(4, 0.2f, 4));  // a slab from y 0.2 to 0.4
  box->SetIsTrigger(true);
  Rigidbody* player = Player(Vec3(0, 1.2f, 0));
  RaycastHit hit;
  ASSERT_TRUE(GroundCheck(player, 1.0f, hit, QueryTriggerInteraction::Ignore));
  EXPECT_EQ(hit.gameObject(), ground);
  EXPECT_NEAR(hit.distance, 0.7f, 2e-3f);
  ASSERT_TRUE(GroundCheck(player, 1.0f, hit, QueryTriggerInteraction::Collide));
  EXPECT_EQ(hit.gameObject(), zone);
  EXPECT_NEAR(hit.distance, 0.3f, 2e-3f);
  Physics::queriesHitTriggers = false;  // what UseGlobal follows
  ASSERT_TRUE(GroundCheck(player, 1.0f, hit, QueryTriggerInteraction::UseGlobal));
  EXPECT_EQ(hit.gameObject(), ground);
}

TEST_F(PhysicsTest, SphereCastOntoThirtyDegreeSlope) {
  // A slab of thickness 1 centred on the origin, tilted 30 degrees about Z. The
  // sphere (r 0.5) centre stops where its distance to the top plane is r:
  // cos30 * y - 0.5 = 0.5, so y = 1 / cos30.
  auto* slope = GameObject::Create("Slope");
  Quat tilt = math::Euler(0, 0, 30);
  slope->transform()->SetRotation(tilt);
  slope->AddComponent<BoxCollider>()->SetSize(Vec3(20, 1, 20));
  Vec3 n = tilt * Vec3(0, 1, 0);
  ASSERT_NEAR(std::fabs(n.x), 0.5f, 1e-6f);
  RaycastHit hit;
  ASSERT_TRUE(Physics::SphereCast(Vec3(0, 5, 0), 0.5f, Vec3(0, -1, 0), hit, 10));
  ExpectVec(hit.normal, n, 1e-3f);
  EXPECT_NEAR(hit.distance, 5 - 1 / std::cos(30 * kDeg2Rad), 2e-3f);
  EXPECT_NEAR(math::Angle(hit.normal, Vec3(0, 1, 0)), 30.0f, 0.1f);
}

TEST_F(PhysicsTest, TriangleMeshAndConvexRampCasts) {
  // A ramp as a convex wedge rising 1 over 2 along +Z, and a floor of two triangles
  // wound clockwise seen from above.
  auto* ramp = GameObject::Create("Ramp");
  ramp->transform()->SetPosition(Vec3(0, 0, 0));
  auto* wedge = ramp->AddComponent<MeshCollider>();
  wedge->SetConvex(true);
  wedge->SetMesh({{-1, 0, 0}, {1, 0, 0}, {-1, 0, 2}, {1, 0, 2}, {-1, 1, 2}, {1, 1, 2}}, {});
  auto* floorGo = GameObject::Create("Floor");
  floorGo->transform()->SetPosition(Vec3(10, 0, 0));
  floorGo->AddComponent<MeshCollider>()->SetMesh({{-5, 0, -5}, {-5, 0, 5}, {5, 0, 5}, {5, 0, -5}},
                                                   {0, 1, 2, 0, 2, 3, 0, 1, 7});  // last one is bad
  LogCapture log;
  RaycastHit hit;
  ASSERT_TRUE(Physics::Raycast(Vec3(0, 5, 1), Vec3(0, -1, 0), hit, 10));
  EXPECT_EQ(log.Count("MeshCollider on Floor: 1 bad triangles dropped"), 1u);
  EXPECT_EQ(hit.gameObject(), ramp);
  EXPECT_NEAR(hit.distance, 4.5f - 0.01f * std::sqrt(5.0f) / 2, 3e-3f);  // hull margin 0.01
  ExpectVec(hit.normal, math::Normalized(Vec3(0, 2, -1)), 1e-3f);
  ASSERT_TRUE(Physics::Raycast(Vec3(10, 5, 0), Vec3(0, -1, 0), hit, 10));
  EXPECT_EQ(hit.gameObject(), floorGo);
  EXPECT_NEAR(hit.distance, 5.0f, 1e-4f);
  ExpectVec(hit.normal, Vec3(0, 1, 0));
  EXPECT_FALSE(Physics::Raycast(Vec3(10, -5, 0), Vec3(0, 1, 0), hit, 10)) << "back faces are not hit";
  ASSERT_TRUE(Physics::SphereCast(Vec3(10, 5, 0), 0.5f, Vec3(0, -1, 0), hit, 10));
  EXPECT_NEAR(hit.distance, 4.5f, 2e-3f);
}

TEST_F(PhysicsTest, LayerMasksAndTheCollisionMatrix) {
  GameObject* ground = Ground(0);
  ground->layer = 3;
  RaycastHit hit;
  EXPECT_TRUE(Physics::Raycast(Vec3(0, 5, 0), Vec3(0, -1, 0), hit, 10, 1u << 3));
  EXPECT_FALSE(Physics::Raycast(Vec3(0, 5, 0), Vec3(0, -1, 0), hit, 10, ~(1u << 3)));
  ground->layer = Physics::kIgnoreRaycastLayer;
  Physics::SyncTransforms();
  EXPECT_FALSE(Physics::Raycast(Vec3(0, 5, 0), Vec3(0, -1, 0), hit, 10)) << "default mask skips layer 2";
  EXPECT_TRUE(Physics::Raycast(Vec3(0, 5, 0), Vec3(0, -1, 0), hit, 10, Physics::kAllLayers));
  ground->layer = 3;

  Physics::IgnoreLayerCollision(9, 3);
  EXPECT_TRUE(Physics::GetIgnoreLayerCollision(3, 9));  // symmetric
  EXPECT_FALSE(Physics::GetIgnoreLayerCollision(8, 3));
  EXPECT_EQ(Physics::GetLayerCollisionMask(9), ~(1u << 3));
  Rigidbody* kept = Ball(Vec3(-2, 1, 0), "Kept");
  Rigidbody* ghost = Ball(Vec3(2, 1, 0), "Ghost");
  kept->gameObject()->layer = 8;
  ghost->gameObject()->layer = 9;
  Steps(60);
  EXPECT_NEAR(kept->position().y, 0.5f, 0.03f);
  EXPECT_LT(ghost->position().y, -3.0f) << "layer 9 falls through layer 3";

  // A static collider moved to an ignored layer while touched: the ball falls.
  Physics::IgnoreLayerCollision(8, 4);
  ground->layer = 4;
  Steps(30);
  EXPECT_LT(kept->position().y, -1.0f);
  ground->layer = 3;
  kept->SetPosition(Vec3(-2, 0.5f, 0));
  kept->SetVelocity(Vec3(0));
  Steps(30);
  EXPECT_NEAR(kept->position().y, 0.5f, 0.03f) << "back on a colliding layer";

  // Changing the matrix while touching: the resting ball falls through too.
  Physics::IgnoreLayerCollision(8, 3);
  Steps(30);
  EXPECT_LT(kept->position().y, -1.0f);
  Physics::IgnoreLayerCollision(8, 3, false);
  EXPECT_FALSE(Physics::GetIgnoreLayerCollision(3, 8));
}

TEST_F(PhysicsTest, BadInputIsLoggedAndHitsNothing) {
  Ground(0);
  {
    // Map data: a mesh with nothing usable, and a non-finite size.
    LogCapture log;
    auto* g = GameObject::Create("Junk");
    g->transform()->SetPosition(Vec3(50, 0, 0));
    g->AddComponent<MeshCollider>()->SetMesh({{NAN, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {0, 1, 2, 5, 6, 7});
    g->AddComponent<BoxCollider>()->SetSize(Vec3(INFINITY, 1, 1));
    Physics::SyncTransforms();
    EXPECT_TRUE(log.Contains("MeshCollider on Junk: 2 bad triangles dropped"));
    EXPECT_TRUE(log.Contains("MeshCollider on Junk: no triangles, no shape"));
    EXPECT_TRUE(log.Contains("box size is not a finite number"));
  }
  RaycastHit hit;
  EXPECT_FALSE(Physics::Raycast(Vec3(0, 5, 0), Vec3(0), hit, 10));
  EXPECT_FALSE(Physics::Raycast(Vec3(0, 5, 0), Vec3(0, -1, 0), hit, -1));
  EXPECT_FALSE(Physics::Raycast(Vec3(0, 5, 0), Vec3(NAN, -1, 0), hit, 10));
  EXPECT_FALSE(Physics::SphereCast(Vec3(0, 5, 0), NAN, Vec3(0, -1, 0), hit, 10));
  EXPECT_TRUE(Physics::Raycast(Vec3(0, 5, 0), Vec3(0, -1, 0), hit));  // infinite reach
  RaycastHit cap;
  ASSERT_TRUE(Physics::CapsuleCast(Vec3(-1, 5, 0), Vec3(1, 5, 0), 0.5f, Vec3(0, -1, 0), cap, 10));
  EXPECT_NEAR(cap.distance, 4.5f, 2e-3f);
}

TEST_F(PhysicsTest, ShapesFollowAxisCentreAndScale) {
  // A capsule along Z (r 0.5, total 3: caps centred at z = +-1) and a sphere of
  // radius 0.5 on an object scaled by 2 with its centre offset by (0, 0, 1) locally.
  auto* capGo = GameObject::Create("Cap");
  auto* cap = capGo->AddComponent<CapsuleCollider>();
  cap->SetDirection(2);
  cap->SetHeight(3);
  auto* ballGo = GameObject::Create("Ball");
  ballGo->transform()->SetPosition(Vec3(10, 0, 0));
  ballGo->transform()->SetLocalScale(Vec3(2));
  auto* sphere = ballGo->AddComponent<SphereCollider>();
  sphere->SetCenter(Vec3(0, 0, 1));
  struct Ray {
    Vec3 from;
    GameObject* want;
    float distance;
  } rays[] = {
      {{0, 5, 1.0f}, capGo, 4.5f},                             // over the cylinder's end
      {{0, 5, 1.4f}, capGo, 5 - std::sqrt(0.25f - 0.16f)},     // over the cap
      {{0, 5, 1.6f}, nullptr, 0},                              // past it
      {{10, 5, 2.0f}, ballGo, 4.0f},                           // scaled: radius 1 at z = 2
      {{10, 5, 0.0f}, nullptr, 0},                             // the unshifted spot is empty
  };
  for (const Ray& r : rays) {
    SCOPED_TRACE(::testing::PrintToString(std::vector<float>{r.from.x, r.from.z}));
    RaycastHit hit;
    bool got = Physics::Raycast(r.from, Vec3(0, -1, 0), hit, 10);
    ASSERT_EQ(got, r.want != nullptr);
    if (!got) continue;
    EXPECT_EQ(hit.gameObject(), r.want);
    EXPECT_NEAR(hit.distance, r.distance, 2e-3f);
  }
  // Changing a shape parameter rebuilds it before the next query.
  cap->SetRadius(1.0f);
  RaycastHit hit;
  ASSERT_TRUE(Physics::Raycast(Vec3(0, 5, 0), Vec3(0, -1, 0), hit, 10));
  EXPECT_NEAR(hit.distance, 4.0f, 2e-3f);
}

TEST_F(PhysicsTest, HitsOnABodyNameThePartAndTheBody) {
  auto* bodyGo = GameObject::Create("Body");
  bodyGo->transform()->SetPosition(Vec3(0, 2, 0));
  auto* rb = bodyGo->AddComponent<Rigidbody>();
  rb->SetKinematic(true);
  Collider* parts[2];
  for (int i = 0; i < 2; ++i) {
    auto* part = GameObject::Create(i ? "Right" : "Left", bodyGo->transform());
    part->transform()->SetLocalPosition(Vec3(i ? 2.0f : -2.0f, 0, 0));
    parts[i] = part->AddComponent<BoxCollider>();
  }
  parts[1]->gameObject()->layer = 5;  // the part's own layer counts for queries
  for (int i = 0; i < 2; ++i) {
    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast(Vec3(i ? 2.0f : -2.0f, 5, 0), Vec3(0, -1, 0), hit, 10, Physics::kAllLayers));
    EXPECT_EQ(hit.collider, parts[i]);
    EXPECT_EQ(hit.rigidbody, rb);
    EXPECT_EQ(hit.transform, bodyGo->transform());
    EXPECT_NEAR(hit.distance, 2.5f, 1e-3f);
    EXPECT_EQ(parts[i]->attachedRigidbody(), rb);
  }
  RaycastHit hit;
  EXPECT_FALSE(Physics::Raycast(Vec3(2, 5, 0), Vec3(0, -1, 0), hit, 10, ~(1u << 5)));
  EXPECT_TRUE(Physics::SphereCast(Vec3(-2, 5, 0), 0.2f, Vec3(0, -1, 0), hit, 10, ~(1u << 5)));
  EXPECT_EQ(hit.collider, parts[0]);
  // Without the body the parts are static colliders of their own.
  DestroyImmediate(rb);
  ASSERT_TRUE(Physics::Raycast(Vec3(2, 5, 0), Vec3(0, -1, 0), hit, 10, Physics::kAllLayers));
  EXPECT_EQ(hit.collider, parts[1]);
  EXPECT_EQ(hit.rigidbody, nullptr);
  EXPECT_EQ(parts[1]->attachedRigidbody(), nullptr);
}

TEST_F(PhysicsTest, SphereCastFromInsideABodyOfSeveralParts) {
  // The player's capsule with a second part below it (an arm, say): cast from the
  // capsule's centre, the capsule it starts in is skipped but the other part is hit.
  Ground(0);
  Rigidbody* player = Player(Vec3(0, 3, 0));
  auto* arm = GameObject::Create("Arm", player->transform());
  arm->transform()->SetLocalPosition(Vec3(0, -1.6f, 0));
  arm->AddComponent<BoxCollider>()->SetSize(Vec3(0.4f, 0.4f, 0.4f));  // top at y 1.6
  RaycastHit hit;
  ASSERT_TRUE(Physics::SphereCast(Vec3(0, 3, 0), 0.3f, Vec3(0, -1, 0), hit, 5));
  EXPECT_EQ(hit.collider, arm->GetComponent<BoxCollider>());
  EXPECT_EQ(hit.rigidbody, player);
  EXPECT_NEAR(hit.distance, 3 - 1.6f - 0.3f, 2e-3f);
  ExpectVec(hit.normal, Vec3(0, 1, 0), 1e-3f);
  // Without the arm in the way the ground is found, past the body.
  arm->transform()->SetLocalPosition(Vec3(3, 0, 0));
  Physics::SyncTransforms();
  ASSERT_TRUE(Physics::SphereCast(Vec3(0, 3, 0), 0.3f, Vec3(0, -1, 0), hit, 5));
  EXPECT_EQ(hit.collider->gameObject()->name, "Ground");
  EXPECT_NEAR(hit.distance, 2.7f, 2e-3f);
}

TEST_F(PhysicsTest, CollidersFollowReparenting) {
  auto* crate = GameObject::Create("Crate");
  crate->transform()->SetPosition(Vec3(0, 5, 0));
  auto* box = crate->AddComponent<BoxCollider>();
  auto* bodyGo = GameObject::Create("Body");
  bodyGo->transform()->SetPosition(Vec3(0, 5, 3));
  auto* rb = bodyGo->AddComponent<Rigidbody>();
  rb->SetKinematic(true);
  Physics::SyncTransforms();
  EXPECT_EQ(box->attachedRigidbody(), nullptr);
  crate->transform()->SetParent(bodyGo->transform());  // now a part of the body
  Physics::SyncTransforms();
  EXPECT_EQ(box->attachedRigidbody(), rb);
  RaycastHit hit;
  ASSERT_TRUE(Physics::Raycast(Vec3(0, 10, 0), Vec3(0, -1, 0), hit, 10));
  EXPECT_EQ(hit.rigidbody, rb);
  EXPECT_NEAR(hit.distance, 4.5f, 1e-3f);
  crate->transform()->SetParent(nullptr);  // and static again
  Physics::SyncTransforms();
  EXPECT_EQ(box->attachedRigidbody(), nullptr);
  ASSERT_TRUE(Physics::Raycast(Vec3(0, 10, 0), Vec3(0, -1, 0), hit, 10));
  EXPECT_EQ(hit.rigidbody, nullptr);
  EXPECT_EQ(hit.collider, box);
}

// Stand-alone colliders are only re-read after one of them moved; a move through
// a parent, after steps in which nothing moved, must still be seen, and only the
// moved one changes.
TEST_F(PhysicsTest, StaticCollidersMovedAfterIdleStepsAreSeen) {
  auto* holder = GameObject::Create("Holder");
  auto* a = GameObject::Create("A", holder->transform());
  a->transform()->SetLocalPosition(Vec3(0, 0, 0));
  a->AddComponent<BoxCollider>();
  auto* b = GameObject::Create("B");
  b->transform()->SetPosition(Vec3(5, 0, 0));
  b->AddComponent<BoxCollider>();
  Steps(3);
  holder->transform()->SetPosition(Vec3(0, 2, 0));
  Steps(1);
  RaycastHit hit;
  ASSERT_TRUE(Physics::Raycast(Vec3(0, 10, 0), Vec3(0, -1, 0), hit, 20));
  EXPECT_EQ(hit.collider, a->GetComponent<BoxCollider>());
  EXPECT_NEAR(hit.distance, 7.5f, 1e-3f);
  ASSERT_TRUE(Physics::Raycast(Vec3(5, 10, 0), Vec3(0, -1, 0), hit, 20));
  EXPECT_NEAR(hit.distance, 9.5f, 1e-3f) << "the other one stays";
  Steps(2);
  b->transform()->SetPosition(Vec3(5, -3, 0));
  Physics::SyncTransforms();
  ASSERT_TRUE(Physics::Raycast(Vec3(5, 10, 0), Vec3(0, -1, 0), hit, 20));
  EXPECT_NEAR(hit.distance, 12.5f, 1e-3f);
}
