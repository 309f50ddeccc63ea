// Sphere sweeps through the broadphase's near list must give Bullet's own answer,
// bit for bit (recorded runs are played again on these numbers): every cast here
// runs both ways on the same world and the two hits are compared exactly, while
// the world changes under the kept region (bodies move, colliders move, appear and
// go, the casts wander out of the region and back).
#include <cstring>
#include <random>

#include "PhysicsFixture.h"
#include "engine/physics/World.h"

using namespace engine;

namespace {

struct Cast {
  bool found = false;
  RaycastHit hit;
};

Cast SphereCast(bool near, const Vec3& from, float radius, float distance) {
  physics_detail::nearSweeps = near;
  Cast c;
  c.found = Physics::SphereCast(from, radius, Vec3(0, -1, 0), c.hit, distance, Physics::kAllLayers,
                                QueryTriggerInteraction::Ignore);
  physics_detail::nearSweeps = true;
  return c;
}

bool Same(const Vec3& a, const Vec3& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A floor of equal tiles (their seams give equally close hits), a tilted slab, a
// mesh floor, a convex ramp, moving capsules and a player body of two parts.
struct Course {
  std::vector<GameObject*> tiles;
  std::vector<Rigidbody*> movers;
  Rigidbody* player = nullptr;

  Course() {
    for (int x = 0; x < 4; ++x)
      for (int z = 0; z < 4; ++z) {
        auto* t = GameObject::Create("Tile");
        t->transform()->SetPosition(Vec3(x * 2.0f, -0.5f, z * 2.0f));
        t->AddComponent<BoxCollider>()->SetSize(Vec3(2, 1, 2));
        tiles.push_back(t);
      }
    auto* slab = GameObject::Create("Slab");
    slab->transform()->SetPositionAndRotation(Vec3(11, 0.5f, 3), math::Euler(0, 30, 20));
    slab->AddComponent<BoxCollider>()->SetSize(Vec3(4, 0.5f, 4));
    auto* mesh = GameObject::Create("Mesh");
    mesh->transform()->SetPosition(Vec3(3, 0.25f, 11));
    mesh->AddComponent<MeshCollider>()->SetMesh({{-3, 0, -3}, {-3, 0.4f, 3}, {3, 0, 3}, {3, 0.4f, -3}},
                                               {0, 1, 2, 0, 2, 3});
    auto* ramp = GameObject::Create("Ramp");
    ramp->transform()->SetPosition(Vec3(-3, 0, 3));
    auto* hull = ramp->AddComponent<MeshCollider>();
    hull->SetConvex(true);
    hull->SetMesh({{-1, 0, 0}, {1, 0, 0}, {-1, 0, 2}, {1, 0, 2}, {-1, 1, 2}, {1, 1, 2}}, {});
    for (int i = 0; i < 5; ++i) {
      auto* g = GameObject::Create("Mover");
      g->transform()->SetPosition(Vec3(1.0f + i * 1.5f, 1.0f, 4.0f));
      g->AddComponent<CapsuleCollider>()->SetRadius(0.4f);
      auto* rb = g->AddComponent<Rigidbody>();
      rb->SetKinematic(true);
      movers.push_back(rb);
    }
    auto* p = GameObject::Create("Player");
    p->transform()->SetPosition(Vec3(3, 1.2f, 3));
    auto* capsule = p->AddComponent<CapsuleCollider>();
    capsule->SetRadius(0.5f);
    capsule->SetHeight(1.6f);
    auto* arm = p->AddComponent<CapsuleCollider>();
    arm->SetRadius(0.55f);
    arm->SetHeight(1.1f);
    arm->SetCenter(Vec3(0, 0.2f, 0));
    player = p->AddComponent<Rigidbody>();
    player->SetFreezeRotation(true);
  }
};

}  // namespace

TEST_F(PhysicsTest, NearListSweepsGiveBulletsAnswers) {
  Course course;
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> unit(0, 1);
  Vec3 at(3, 1.2f, 3);
  int hits = 0, seamHits = 0, casts = 0;
  GameObject* extra = nullptr;
  for (int round = 0; round < 600; ++round) {
    // Mostly a short walk (the region is kept), sometimes a jump across the course.
    if (round % 50 == 49)
      at = Vec3(unit(rng) * 16 - 4, 0.4f + unit(rng) * 2, unit(rng) * 16 - 2);
    else
      at += Vec3(unit(rng) - 0.5f, (unit(rng) - 0.5f) * 0.2f, unit(rng) - 0.5f) * 0.6f;
    // Now and then right over a seam or a corner of the tiles.
    Vec3 from = at;
    if (round % 7 == 3) from = Vec3(std::round(at.x) + 1, at.y, std::round(at.z) + 1);
    for (float radius : {0.5f, 0.48f, 0.2f}) {
      const float distance = 0.3f + unit(rng) * 1.5f;
      Cast bullet = SphereCast(false, from, radius, distance);
      Cast near = SphereCast(true, from, radius, distance);
      ++casts;
      ASSERT_EQ(near.found, bullet.found) << "round " << round << " radius " << radius;
      if (!bullet.found) continue;
      ++hits;
      EXPECT_EQ(near.hit.collider, bullet.hit.collider) << "round " << round;
      EXPECT_TRUE(Same(near.hit.point, bullet.hit.point)) << "round " << round;
      EXPECT_TRUE(Same(near.hit.normal, bullet.hit.normal)) << "round " << round;
      EXPECT_EQ(std::memcmp(&near.hit.distance, &bullet.hit.distance, sizeof(float)), 0) << "round " << round;
      seamHits += round % 7 == 3 ? 1 : 0;
    }
    // The world changes under the kept region.
    course.player->MovePosition(at);
    for (size_t i = 0; i < course.movers.size(); ++i) {
      Rigidbody* m = course.movers[i];
      m->MovePosition(m->position() + Vec3(std::sin(round * 0.1f + float(i)), 0, std::cos(round * 0.07f)) * 0.2f);
    }
    if (round % 40 == 10) course.tiles[size_t(round / 40) % course.tiles.size()]->transform()->SetPosition(
        Vec3(unit(rng) * 8, -0.5f + unit(rng) * 0.3f, unit(rng) * 8));
    if (round % 60 == 20) {
      extra = GameObject::Create("Extra");
      extra->transform()->SetPosition(Vec3(at.x, -0.2f, at.z));
      extra->AddComponent<SphereCollider>()->SetRadius(0.6f);
    }
    if (round % 60 == 45 && extra) {
      DestroyImmediate(extra);
      extra = nullptr;
    }
    Steps(1);
  }
  EXPECT_GT(hits, casts / 3);
  EXPECT_GT(seamHits, 0);
}
