// The controller's fixed step against Bullet's bare step of the same world, as a
// ratio that stays readable on a busy machine.
//
// Workload: the largest map with 16 idle remote players' capsules on the start pad;
// the player holds forward and jump and turns left (as the view turn would) as fast
// as keeps it hopping on a small circle on the pad, so the work stays the same over
// a block instead of drifting as the player runs off the map.
//   controller  the turn, the controller's FixedUpdate and the engine's physics step
//   bare        Bullet's stepSimulation alone with the same work: before each step
//               the player's body is put into the pose and velocities it had when
//               that step of an untimed controller block began (recorded from
//               Bullet's pre-tick callback); checked: it then ends every step where
//               the controller block had it
//   bare-idle   Bullet's stepSimulation of the freshly loaded world with the player
//               left to itself (it slides across the pad): the older, easier figure
// Blocks of N steps run in repetitions with the kinds interleaved in a rotating
// order, each on a freshly loaded level after a warm-up. Every block is timed in
// thread CPU time (time the thread was preempted is not counted) and in wall time.
// Reported: per-step median, quartiles and range of each kind, the ratio of the
// medians, and the median, quartiles and range of the ratios paired within a
// repetition. The trajectory fingerprint (every step's player position, bit for
// bit, from the untimed controller block) compares the movement of two builds;
// every timed controller block must end where that one ended.
//
//   taskset -c 14 build/bench/bench_step_ratio [--reps 21] [--steps 1000] [--warmup 100]
//   [--only controller|bare]   blocks of one kind, no report (to profile)
#include <btBulletDynamicsCommon.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "World.h"
#include "engine/physics/Physics.h"
#include "game/movement/RigidbodyFirstPersonController.h"
#include "game_level.h"

namespace {

using engine::Vec3;

constexpr float kDt = 0.02f;
constexpr float kCircleRadius = 2.5f;  // m: the player circles on the start pad

double ThreadSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}
double WallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string Cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return "?";
  std::string out;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &set)) out += (out.empty() ? "" : ",") + std::to_string(c);
  return out;
}

std::string LoadAverage() {
  std::ifstream f("/proc/loadavg");
  std::string a, b, c;
  f >> a >> b >> c;
  return a + " " + b + " " + c;
}

// The player's Bullet body (found through the world's objects' links).
btRigidBody* PlayerBody(engine::Rigidbody* rb) {
  auto& objects = engine::physics_detail::World::Get().bt().getCollisionObjectArray();
  for (int i = 0; i < objects.size(); ++i) {
    auto* link = static_cast<engine::physics_detail::ObjectLink*>(objects[i]->getUserPointer());
    if (link && link->body == rb && !link->collider) return btRigidBody::upcast(objects[i]);
  }
  return nullptr;
}

// The player's body as a step of the world began (after our step's own work).
struct BodyState {
  btTransform pose, interpolation;
  btVector3 velocity, angularVelocity;
};

void RecordPreTick(btDynamicsWorld* world, btScalar) {
  auto* out = static_cast<std::vector<BodyState>*>(world->getWorldUserInfo());
  // The world holds one dynamic body the recording follows: the player's.
  const auto& objects = world->getCollisionObjectArray();
  for (int i = 0; i < objects.size(); ++i)
    if (auto* b = btRigidBody::upcast(objects[i]); b && !b->isStaticOrKinematicObject()) {
      out->push_back({b->getWorldTransform(), b->getInterpolationWorldTransform(), b->getLinearVelocity(),
                      b->getAngularVelocity()});
      return;
    }
}

struct Fingerprint {
  uint64_t hash = 1469598103934665603ull;
  void Add(const Vec3& p) {
    for (float f : {p.x, p.y, p.z}) {
      uint32_t bits;
      std::memcpy(&bits, &f, 4);
      for (int k = 0; k < 4; ++k) hash = (hash ^ ((bits >> (8 * k)) & 0xffu)) * 1099511628211ull;
    }
  }
};

// What the player did in a controller block.
struct ControllerRun {
  Fingerprint print;
  int grounded = 0;
  float maxDistance = 0;  // from where the block began, horizontally
  float lowest = 0;
  Vec3 last{0};
  int replayed = 0;  // steps a bare block ended where the controller block's next step began
};

struct Level {
  engine::GameObject* player = nullptr;
  game::RigidbodyFirstPersonController* ctl = nullptr;
  engine::Rigidbody* rb = nullptr;
};

// A fresh level; the world then steps only when told to.
Level Load() {
  engine::Physics::autoSimulation = true;
  bench_level::LoadLevel(bench_level::LargestMap());
  engine::Physics::autoSimulation = false;
  Level l;
  l.player = engine::GameObject::FindWithTag("Player");
  l.ctl = l.player->GetComponent<game::RigidbodyFirstPersonController>();
  l.rb = l.player->GetComponent<engine::Rigidbody>();
  return l;
}

// The player turns left as fast as keeps it on a circle of kCircleRadius, its
// velocity turned with it, then the controller's step and the physics step.
inline void ControllerStep(const Level& l) {
  engine::Transform* tf = l.player->transform();
  const Vec3 v = l.rb->velocity();
  const float turn = -std::max(std::hypot(v.x, v.z) * kDt / kCircleRadius * engine::kRad2Deg, 1.0f);
  tf->Rotate(Vec3(0, 1, 0), turn, engine::Space::Self);
  if (v != Vec3(0)) l.rb->SetVelocity(engine::math::AngleAxis(turn, Vec3(0, 1, 0)) * v);
  l.ctl->FixedUpdate();
  engine::Physics::Simulate(kDt);
}

enum Kind { kController, kBare, kBareIdle, kKinds };
const char* const kNames[kKinds] = {"controller", "bare", "bare-idle"};

struct Block {
  double cpu, wall;  // seconds per step
};

double Quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  double pos = q * double(v.size() - 1);
  size_t i = size_t(pos);
  double f = pos - double(i);
  return i + 1 < v.size() ? v[i] * (1 - f) + v[i + 1] * f : v[i];
}

// One block on a fresh level: `warmup` steps, then `steps` timed into `timing` when
// given. An untimed controller block records the player's body at the start of
// every Bullet step into `trajectory` and what the player did into `run`; the bare
// kind replays `trajectory`.
void RunBlock(Kind kind, int warmup, int steps, std::vector<BodyState>* trajectory, ControllerRun* run,
              Block* timing) {
  Level l = Load();
  auto& world = engine::physics_detail::World::Get().bt();
  btRigidBody* body = PlayerBody(l.rb);
  if (!body) {
    std::fprintf(stderr, "the player has no body in the world\n");
    std::exit(1);
  }
  const bool watch = kind == kController && !timing;
  if (watch) {
    trajectory->clear();
    trajectory->reserve(size_t(warmup + steps));
    world.setInternalTickCallback(&RecordPreTick, trajectory, true);
  }
  const Vec3 start = l.player->transform()->position();
  double c0 = 0, w0 = 0;
  for (int i = 0; i < warmup + steps; ++i) {
    if (i == warmup) {
      c0 = ThreadSeconds();
      w0 = WallSeconds();
    }
    switch (kind) {
      case kController:
        ControllerStep(l);
        break;
      case kBare: {
        const BodyState& s = (*trajectory)[size_t(i)];
        body->setWorldTransform(s.pose);
        body->setInterpolationWorldTransform(s.interpolation);
        body->setLinearVelocity(s.velocity);
        body->setAngularVelocity(s.angularVelocity);
        world.stepSimulation(kDt, 0, kDt);
        if (!timing && size_t(i + 1) < trajectory->size() &&
            body->getWorldTransform().getOrigin() == (*trajectory)[size_t(i + 1)].pose.getOrigin())
          ++run->replayed;
        break;
      }
      default:
        world.stepSimulation(kDt, 0, kDt);
    }
    if (watch) {
      const Vec3 p = l.player->transform()->position();
      run->print.Add(p);
      run->grounded += l.ctl->m_IsGrounded ? 1 : 0;
      run->maxDistance = std::max(run->maxDistance, std::hypot(p.x - start.x, p.z - start.z));
      run->lowest = i == 0 ? p.y : std::min(run->lowest, p.y);
    }
  }
  const double c1 = ThreadSeconds(), w1 = WallSeconds();
  if (timing) *timing = {(c1 - c0) / steps, (w1 - w0) / steps};
  if (run) run->last = l.player->transform()->position();
  if (watch) world.setInternalTickCallback(nullptr, nullptr, true);
}

int Arg(int argc, char** argv, const char* name, int fallback) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) {
      int v = std::atoi(argv[i + 1]);
      if (v > 0) return v;
      std::fprintf(stderr, "%s wants a positive number\n", name);
      std::exit(2);
    }
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  const int reps = Arg(argc, argv, "--reps", 21);
  const int steps = Arg(argc, argv, "--steps", 1000);
  const int warmup = Arg(argc, argv, "--warmup", 100);
  // --only KIND: blocks of one kind and no report (for a profiler).
  int only = -1;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--only") == 0)
      for (int k = 0; k < kKinds; ++k)
        if (std::strcmp(argv[i + 1], kNames[k]) == 0) only = k;
  bench_level::TempStore prefs;
  if (only >= 0) {
    Load();
    std::vector<BodyState> trajectory;
    ControllerRun reference;
    RunBlock(kController, warmup, steps, &trajectory, &reference, nullptr);
    for (int r = 0; r < reps; ++r) {
      ControllerRun run;
      Block timing{};
      RunBlock(Kind(only), warmup, steps, &trajectory, &run, &timing);
    }
    engine::Runtime::Get().Reset();
    return 0;
  }
  std::printf("cpus %s, load %s, %d repetitions of %d steps after %d warm-up steps\n", Cpus().c_str(),
              LoadAverage().c_str(), reps, steps, warmup);

  // The first load of a process writes the save data it finds missing, and its
  // level starts a little differently; every later one starts alike.
  Load();
  std::vector<BodyState> trajectory;
  ControllerRun reference;
  RunBlock(kController, warmup, steps, &trajectory, &reference, nullptr);
  if (trajectory.size() != size_t(warmup + steps)) {
    std::fprintf(stderr, "recorded %zu Bullet steps of %d\n", trajectory.size(), warmup + steps);
    return 1;
  }
  ControllerRun check;
  RunBlock(kBare, warmup, steps, &trajectory, &check, nullptr);
  std::printf("trajectory fingerprint %016" PRIx64 ": grounded %d of %d steps, at most %.1f m from the start, "
              "lowest %.2f m\n",
              reference.print.hash, reference.grounded, warmup + steps, double(reference.maxDistance),
              double(reference.lowest));
  std::printf("the bare replay puts the player where the controller run had it after %d of %d steps\n",
              check.replayed, warmup + steps - 1);

  std::vector<Block> blocks[kKinds];
  bool repeated = true;
  for (int r = 0; r < reps; ++r) {
    for (int k = 0; k < kKinds; ++k) {
      const Kind kind = Kind((r + k) % kKinds);
      ControllerRun run;
      Block b{};
      RunBlock(kind, warmup, steps, &trajectory, &run, &b);
      blocks[kind].push_back(b);
      if (kind == kController && std::memcmp(&run.last, &reference.last, sizeof run.last) != 0) repeated = false;
    }
  }

  auto column = [&](Kind k, bool cpu) {
    std::vector<double> v;
    for (auto& b : blocks[k]) v.push_back((cpu ? b.cpu : b.wall) * 1e6);
    return v;
  };
  for (int pass = 0; pass < 2; ++pass) {
    const bool cpu = pass == 0;
    std::printf("\n%s, us per step     median      q1      q3     min     max\n", cpu ? "thread CPU" : "wall");
    for (int k = 0; k < kKinds; ++k) {
      auto v = column(Kind(k), cpu);
      std::printf("  %-18s %8.3f %7.3f %7.3f %7.3f %7.3f\n", kNames[k], Quantile(v, 0.5), Quantile(v, 0.25),
                  Quantile(v, 0.75), Quantile(v, 0), Quantile(v, 1));
    }
    for (Kind base : {kBare, kBareIdle}) {
      auto c = column(kController, cpu), b = column(base, cpu);
      std::vector<double> paired;
      for (size_t i = 0; i < c.size(); ++i) paired.push_back(c[i] / b[i]);
      std::printf("  controller / %-9s %.3fx of medians; paired %.3fx (q1 %.3f, q3 %.3f, min %.3f, max %.3f)\n",
                  kNames[base], Quantile(c, 0.5) / Quantile(b, 0.5), Quantile(paired, 0.5), Quantile(paired, 0.25),
                  Quantile(paired, 0.75), Quantile(paired, 0), Quantile(paired, 1));
    }
  }
  std::printf("\nload %s\n", LoadAverage().c_str());
  engine::Runtime::Get().Reset();
  if (!repeated) {
    std::fprintf(stderr, "a timed controller block did not end where the untimed one did\n");
    return 1;
  }
  return 0;
}
