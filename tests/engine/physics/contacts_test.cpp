// Collision and trigger callbacks: sequences, normals, order, and callbacks that
// destroy things.
#include <algorithm>
#include <string>
#include <vector>

#include "PhysicsFixture.h"
#include "engine/core/Scene.h"

using namespace engine;

namespace {

// One log shared by all probes, so the order of callbacks across different objects can be
// compared. It must be cleared before each measured stretch.
std::vector<std::string>& Events() {
  static std::vector<std::string> e;
  return e;
}

// Records "receiver:Kind:other" and the first contact normal.
class ContactProbe : public Component {
 public:
  void OnCollisionEnter(const Collision& c) override { Rec("CollisionEnter", c); }
  void OnCollisionStay(const Collision& c) override { Rec("CollisionStay", c); }
  void OnCollisionExit(const Collision& c) override { Rec("CollisionExit", c); }
  void OnTriggerEnter(Collider& o) override { Rec("TriggerEnter", o); }
  void OnTriggerStay(Collider& o) override { Rec("TriggerStay", o); }
  void OnTriggerExit(Collider& o) override { Rec("TriggerExit", o); }
  Vec3 lastNormal{0};
  int enters = 0;

 private:
  void Rec(const char* kind, const Collision& c) {
    Events().push_back(gameObject()->name + ":" + kind + ":" + c.gameObject->name);
    // Overwritten by each collision event, so a test reads the normal of the latest one.
    lastNormal = c.normal();
    if (std::string(kind) == "CollisionEnter") ++enters;
  }
  // A trigger callback hands over the other collider, not a Collision, so there is no normal to
  // keep. The name logged is that of the object holding the collider, which may be a child of the
  // body.
  void Rec(const char* kind, Collider& o) {
    Events().push_back(gameObject()->name + ":" + kind + ":" + o.gameObject()->name);
  }
};

// Squeezes runs of the same event: "x" repeated n times becomes "x*n".
std::vector<std::string> Runs(const std::vector<std::string>& in) {
  // {"a", "a", "b"} becomes {"a*2", "b"}: a run of one gets no suffix, which lets a test tell a
  // single event from a repeated one.
  std::vector<std::string> out;
  for (size_t i = 0; i < in.size();) {
    size_t j = i;
    while (j < in.size() && in[j] == in[i]) ++j;
    out.push_back(j - i > 1 ? in[i] + "*" + std::to_string(j - i) : in[i]);
    i = j;
  }
  return out;
}

// Returns one string per step that had events, joined by spaces in callback order. Silent steps
// are left out, so the size of the result counts eventful steps, not all steps.
std::vector<std::string> StepEvents(int steps) {
  std::vector<std::string> all;
  for (int i = 0; i < steps; ++i) {
    Events().clear();
    Physics::Simulate(0.02f);
    std::string line;
    for (auto& e : Events()) line += (line.empty() ? "" : " ") + e;
    if (!line.empty()) all.push_back(line);
  }
  return all;
}

}  // namespace

class ContactsTest : public PhysicsTest {
 protected:
  void SetUp() override {
    PhysicsTest::SetUp();
    // Cleared after the base reset, so anything a probe might log while an old scene is torn down
    // does not count.
    Events().clear();
  }
};

TEST_F(ContactsTest, BodyLandingOnABoxEntersStaysAndExits) {
  GameObject* ground = Ground(0);
  auto* gp = ground->AddComponent<ContactProbe>();
  Rigidbody* ball = Ball(Vec3(0, 1.0f, 0));  // falls 0.5 (about 16 steps)
  auto* bp = ball->gameObject()->AddComponent<ContactProbe>();
  auto* child = GameObject::Create("Hand", ball->transform());  // a child collider of the body
  child->transform()->SetLocalPosition(Vec3(0, 0.6f, 0));
  child->AddComponent<SphereCollider>()->SetRadius(0.1f);
  // The Hand stays well above the ground, and the expected lines never name it: a contact of the
  // body is not passed down to a child whose own collider touches nothing.
  child->AddComponent<ContactProbe>();

  // Which side is told first follows the colliders' instance ids.
  bool groundFirst = ground->GetComponent<BoxCollider>()->InstanceId() <
                     ball->GetComponent<SphereCollider>()->InstanceId();
  // Builds the line expected for one step, with both sides' events in the order of the instance
  // ids.
  auto pair = [&](const char* kind) {
    std::string g = std::string("Ground:") + kind + ":Ball", b = std::string("Ball:") + kind + ":Ground";
    return groundFirst ? g + " " + b : b + " " + g;
  };
  auto lines = StepEvents(40);
  ASSERT_GE(lines.size(), 2u);
  // Exactly one step of Enter, then Stay in all the others: Enter and Stay never share a step, and
  // the contact does not flicker while the ball settles.
  EXPECT_EQ(Runs(lines), (std::vector<std::string>{pair("CollisionEnter"), pair("CollisionStay") + "*" +
                                                                              std::to_string(lines.size() - 1)}));
  EXPECT_EQ(gp->enters, 1);
  EXPECT_EQ(bp->enters, 1);
  ExpectVec(bp->lastNormal, Vec3(0, 1, 0), 1e-3f);   // toward the receiver
  ExpectVec(gp->lastNormal, Vec3(0, -1, 0), 1e-3f);
  EXPECT_NEAR(ball->position().y, 0.5f, 0.02f);

  // Three steps from y = 5 are too few to land again, so the exit is the only event.
  ball->SetPosition(Vec3(0, 5, 0));  // lifted away
  lines = StepEvents(3);
  EXPECT_EQ(lines, (std::vector<std::string>{pair("CollisionExit")}));
}

TEST_F(ContactsTest, LeavingATriggerAndChildCollidersReportToTheBody) {
  auto* zoneGo = GameObject::Create("Zone");
  auto* zone = zoneGo->AddComponent<BoxCollider>();
  zone->SetSize(Vec3(1, 1, 1));
  zone->SetIsTrigger(true);
  zoneGo->AddComponent<ContactProbe>();
  // A body whose only collider sits on a child: the child and the body hear it.
  auto* bodyGo = GameObject::Create("Body");
  bodyGo->transform()->SetPosition(Vec3(-1.5f, 0, 0));
  auto* rb = bodyGo->AddComponent<Rigidbody>();
  // Without gravity the body keeps y = 0 and crosses the zone in a straight line.
  rb->SetUseGravity(false);
  bodyGo->AddComponent<ContactProbe>();
  auto* part = GameObject::Create("Part", bodyGo->transform());
  part->AddComponent<SphereCollider>()->SetRadius(0.25f);
  part->AddComponent<ContactProbe>();
  // Starting at x = -1.5, 40 steps bring it to x = 2.5, well past the far side, so the exit falls
  // inside the measured steps.
  rb->SetVelocity(Vec3(5, 0, 0));  // 0.1 per step, crosses x in [-0.75, 0.75]

  auto lines = StepEvents(40);
  bool zoneFirst = zone->InstanceId() < part->GetComponent<SphereCollider>()->InstanceId();
  auto trio = [&](const char* kind) {
    std::string z = std::string("Zone:") + kind + ":Part";
    // The child that owns the collider hears the event first, then the body above it. The zone
    // gets a single event, and it names Part rather than Body.
    std::string p = std::string("Part:") + kind + ":Zone Body:" + kind + ":Zone";
    return zoneFirst ? z + " " + p : p + " " + z;
  };
  auto runs = Runs(lines);
  ASSERT_EQ(runs.size(), 3u) << ::testing::PrintToString(lines);
  EXPECT_EQ(runs[0], trio("TriggerEnter"));
  // The number of Stay steps may vary by one or two, so only the text up to the "*" is compared.
  // The "*" itself demands at least two of them, because Runs adds no suffix to a single one.
  EXPECT_EQ(runs[1].substr(0, trio("TriggerStay").size() + 1), trio("TriggerStay") + "*");
  EXPECT_EQ(runs[2], trio("TriggerExit"));
  // Overlap while the centre is within 0.75 + 0.25 - 0.1 of the box centre: 15 to 16 steps.
  EXPECT_GE(lines.size(), 15u);
  EXPECT_LE(lines.size(), 17u);
  ExpectVec(rb->velocity(), Vec3(5, 0, 0));  // a trigger does not push
}

TEST_F(ContactsTest, ManyPairsComeInInstanceIdOrder) {
  GameObject* ground = Ground(0);
  std::vector<Rigidbody*> balls;
  for (int i = 0; i < 4; ++i) {
    // The balls stand at x = -3, -1, 1 and 3, already touching the ground and too far apart to
    // touch each other, so the ground is their only partner.
    balls.push_back(Ball(Vec3(float(i) * 2 - 3, 0.5f, 0), ("B" + std::to_string(i)).c_str()));
    balls.back()->gameObject()->AddComponent<ContactProbe>();
  }
  // Gets the Enter events out of the way, so the steps checked below hold nothing but Stay.
  StepEvents(2);
  // Orders a pair by its smaller id, then by its larger one. With a ground id of 3 and ball ids of
  // 5 and 4, the pairs (3, 5) and (3, 4) sort as ball 4, then ball 5.
  auto key = [&](Rigidbody* b) {
    uint64_t x = ground->GetComponent<BoxCollider>()->InstanceId(), y = b->GetComponent<SphereCollider>()->InstanceId();
    return std::make_pair(std::min(x, y), std::max(x, y));
  };
  std::vector<Rigidbody*> sorted = balls;
  std::sort(sorted.begin(), sorted.end(), [&](Rigidbody* a, Rigidbody* b) { return key(a) < key(b); });
  std::string want;
  for (Rigidbody* b : sorted) want += (want.empty() ? "" : " ") + b->gameObject()->name + ":CollisionStay:Ground";
  // Repeated over three steps, because the order must hold on each step and not just the first.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(StepEvents(1), (std::vector<std::string>{want}));
}

// Destroys its own object, or the other one, from inside a callback.
class Destroyer : public Component {
 public:
  // The flags choose the victim and the way it dies: other picks the partner instead of the own
  // object, immediate picks DestroyImmediate over Destroy, and everything overrides both.
  bool immediate = false;
  bool other = false;
  bool everything = false;
  void OnTriggerEnter(Collider& o) override { Kill(o.gameObject()); }
  void OnCollisionEnter(const Collision& c) override { Kill(c.gameObject); }
  void Kill(GameObject* otherGo) {
    if (everything) {  // a test tearing the world down from inside a callback
      Physics::Reset();
      Runtime::Get().Reset();
      // Must leave at once: the reset may have destroyed this component too, so no member can be
      // read after it.
      return;
    }
    GameObject* g = other ? otherGo : gameObject();
    if (immediate)
      DestroyImmediate(g);
    else
      Destroy(g);
  }
};

TEST_F(ContactsTest, CallbacksMayDestroyEitherSide) {
  struct Case {
    bool immediate, other, trigger, everything = false;
  } cases[] = {{false, false, true}, {false, true, true}, {true, false, false}, {true, true, false},
               {true, true, true}, {false, false, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.immediate << c.other << c.trigger);
    Runtime::Get().Reset();
    Events().clear();
    GameObject* ground = Ground(0);
    // Decides which callback does the killing: OnTriggerEnter for a trigger, OnCollisionEnter for
    // a solid ground.
    ground->GetComponent<BoxCollider>()->SetIsTrigger(c.trigger);
    auto* d = ground->AddComponent<Destroyer>();
    d->immediate = c.immediate;
    d->other = c.other;
    d->everything = c.everything;
    ground->AddComponent<ContactProbe>();
    Rigidbody* ball = Ball(Vec3(0, 0.5f, 0));
    ball->gameObject()->AddComponent<ContactProbe>();
    // The Ref tests false once its object is destroyed, so the victim's fate can be checked where
    // a plain pointer would dangle.
    Ref<GameObject> victim = c.other ? ball->gameObject() : ground;
    // Frames, so deferred destruction happens too (the reset case steps by hand:
    // resetting the whole runtime from inside a frame is not the frame loop's case).
    auto step = [&] { c.everything ? Physics::Simulate(0.02f) : Runtime::Get().Frame(0.02f); };
    for (int i = 0; i < 10; ++i) step();
    EXPECT_FALSE(victim) << "destroyed";
    // A pair that outlived its object would go on logging Stay, so the log must not grow in the
    // five steps that follow.
    size_t n = Events().size();
    for (int i = 0; i < 5; ++i) step();
    EXPECT_EQ(Events().size(), n) << "the pair stops: " << ::testing::PrintToString(Events());
  }
}

TEST_F(ContactsTest, BouncinessAndFrictionCombine) {
  using C = PhysicMaterialCombine;
  // When the two modes differ, the stronger one decides, in the order Average, Minimum, Multiply,
  // Maximum. So 0.2 with Multiply against 0.6 with Minimum gives 0.2 * 0.6 = 0.12, not 0.2.
  struct Row {
    float a;
    C ma;
    float b;
    C mb;
    float want;
  } rows[] = {
      {0.2f, C::Average, 0.6f, C::Average, 0.4f},  {0.2f, C::Minimum, 0.6f, C::Average, 0.2f},
      {0.2f, C::Multiply, 0.6f, C::Minimum, 0.12f}, {0.2f, C::Average, 0.6f, C::Maximum, 0.6f},
      {0.0f, C::Multiply, 0.6f, C::Maximum, 0.6f},
  };
  for (const Row& r : rows) {
    EXPECT_NEAR(PhysicMaterial::Combine(r.a, r.ma, r.b, r.mb), r.want, 1e-6f);
    // The same pair with the sides swapped: the result must not depend on which collider comes
    // first.
    EXPECT_NEAR(PhysicMaterial::Combine(r.b, r.mb, r.a, r.ma), r.want, 1e-6f);
  }

  // A box sliding at 4 on the ground: zero friction keeps the speed, default loses it.
  GameObject* ground = Ground(0);
  auto slide = [&](std::shared_ptr<PhysicMaterial> m) {
    auto* g = GameObject::Create("Slider");
    g->transform()->SetPosition(Vec3(0, 0.5f, 0));
    g->AddComponent<BoxCollider>()->SetSharedMaterial(m);
    auto* rb = g->AddComponent<Rigidbody>();
    rb->SetFreezeRotation(true);
    // Lets the box settle into contact before it gets its speed, so friction acts from the first
    // measured step.
    Steps(2);
    rb->SetVelocity(Vec3(4, 0, 0));
    Steps(25);
    float v = rb->velocity().x;
    // Removed at once, so the next slider can start in the same place without hitting this one.
    DestroyImmediate(g);
    return v;
  };
  auto ice = std::make_shared<PhysicMaterial>();
  ice->dynamicFriction = ice->staticFriction = 0;
  // Minimum lets the 0 win; averaged with the ground's default of 0.6 it would leave 0.3 and the
  // box would slow down.
  ice->frictionCombine = C::Minimum;
  EXPECT_NEAR(slide(ice), 4.0f, 1e-3f);
  // mu 0.6: v = 4 - 0.6 * 9.81 * 0.5 s, about 1.06.
  EXPECT_NEAR(slide(nullptr), 4.0f - 0.6f * 9.81f * 0.5f, 0.2f);

  auto rubber = std::make_shared<PhysicMaterial>();
  rubber->bounciness = 1;
  // Maximum keeps the full bounciness of 1, whatever the ground's own value is.
  rubber->bounceCombine = C::Maximum;
  Rigidbody* ball = Ball(Vec3(0, 3, 5));
  ball->GetComponent<SphereCollider>()->SetSharedMaterial(rubber);
  float best = 0;
  for (int i = 0; i < 60; ++i) {
    Steps(1);
    // Keeps the highest upward speed seen, so the test need not know on which step the bounce
    // happens.
    best = std::max(best, ball->velocity().y);
  }
  EXPECT_GT(best, 5.0f) << "bounced back up (impact speed about 6.3)";
  (void)ground;
}

TEST_F(ContactsTest, WhoReportsToWhom) {
  // A static trigger, a static box inside it, a kinematic capsule driven through the
  // trigger and the box, and a second trigger that the first one overlaps.
  auto add = [](const char* name, Vec3 at, bool trigger) {
    auto* g = GameObject::Create(name);
    g->transform()->SetPosition(at);
    auto* box = g->AddComponent<BoxCollider>();
    // The cubes overlap on purpose: Zone covers x from -1 to 1, Wall from -0.5 to 1.5 and Zone2
    // from -1.5 to 0.5.
    box->SetSize(Vec3(2, 2, 2));
    box->SetIsTrigger(trigger);
    g->AddComponent<ContactProbe>();
    return g;
  };
  add("Zone", Vec3(0), true);
  add("Wall", Vec3(0.5f, 0, 0), false);
  add("Zone2", Vec3(-0.5f, 0, 0), true);
  auto* mover = GameObject::Create("Mover");
  mover->transform()->SetPosition(Vec3(-4, 0, 0));
  mover->AddComponent<CapsuleCollider>();
  mover->AddComponent<ContactProbe>();
  auto* rb = mover->AddComponent<Rigidbody>();
  rb->SetKinematic(true);
  std::vector<std::string> seen;
  for (int i = 1; i <= 80; ++i) {
    // Moves 0.1 per step from x = -4 to x = 4, so the mover enters and leaves each of the boxes.
    rb->MovePosition(Vec3(-4 + 0.1f * float(i), 0, 0));
    Events().clear();
    Physics::Simulate(0.02f);
    for (auto& e : Events())
      if (std::find(seen.begin(), seen.end(), e) == seen.end()) seen.push_back(e);
  }
  // Stay repeats on many steps and the order is not the point here, so each event is kept once and
  // the list is sorted to match the expected one.
  std::sort(seen.begin(), seen.end());
  // Static with static and kinematic with static solids never report; a kinematic
  // body in a static trigger does, both ways.
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "Mover:TriggerEnter:Zone", "Mover:TriggerEnter:Zone2", "Mover:TriggerExit:Zone",
                      "Mover:TriggerExit:Zone2", "Mover:TriggerStay:Zone", "Mover:TriggerStay:Zone2",
                      "Zone2:TriggerEnter:Mover", "Zone2:TriggerExit:Mover", "Zone2:TriggerStay:Mover",
                      "Zone:TriggerEnter:Mover", "Zone:TriggerExit:Mover", "Zone:TriggerStay:Mover"}));
}

TEST_F(ContactsTest, StaticFrictionHoldsWhereDynamicFrictionSlides) {
  // On a 30 degree slope (tan 30 = 0.58) a box with static friction 1 and dynamic
  // 0.2 stays put from rest, and keeps sliding once pushed.
  auto grip = std::make_shared<PhysicMaterial>();
  grip->staticFriction = 1.0f;
  grip->dynamicFriction = 0.2f;
  // Minimum against the slope's 1.0 leaves the box's own values in force: min(1, 1) = 1 at rest
  // and min(0.2, 1) = 0.2 when sliding.
  grip->frictionCombine = PhysicMaterialCombine::Minimum;
  auto* slope = GameObject::Create("Slope");
  slope->transform()->SetRotation(math::Euler(0, 0, 30));
  auto* sc = slope->AddComponent<BoxCollider>();
  sc->SetSize(Vec3(40, 1, 10));
  auto rough = std::make_shared<PhysicMaterial>();
  rough->staticFriction = rough->dynamicFriction = 1.0f;
  sc->SetSharedMaterial(rough);
  Quat tilt = math::Euler(0, 0, 30);
  Vec3 up = tilt * Vec3(0, 1, 0), down = tilt * Vec3(-1, 0, 0);
  // Makes the vector point downhill whichever way the rotation turns.
  if (down.y > 0) down = -down;
  auto makeBox = [&](float along) {
    auto* g = GameObject::Create("Box");
    // Half the slope's thickness plus half the box's height is 0.5 + 0.5 = 1, so the box starts
    // resting on the surface and aligned with it.
    g->transform()->SetPositionAndRotation(up * 1.0f + down * along, tilt);
    g->AddComponent<BoxCollider>()->SetSharedMaterial(grip);
    auto* rb = g->AddComponent<Rigidbody>();
    rb->SetFreezeRotation(true);
    return rb;
  };
  // A negative distance is uphill, so the pushed box starts 8 units below the resting one and
  // slides away from it.
  Rigidbody* resting = makeBox(-4);
  Rigidbody* pushed = makeBox(4);
  Steps(5);
  pushed->SetVelocity(down * 2.0f);
  // Taken after the settling steps, so the small shift while contact forms is not counted as
  // slipping.
  Vec3 start = resting->position();
  Steps(50);
  EXPECT_LT(math::Distance(resting->position(), start), 0.02f) << "held by static friction";
  // Sliding: a = g (sin30 - 0.2 cos30) = 3.2, so after 1 s about 2 + 3.2.
  EXPECT_NEAR(math::Dot(pushed->velocity(), down), 2.0f + 9.81f * (0.5f - 0.2f * 0.866f), 0.3f);
}
