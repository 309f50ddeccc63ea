/*
 * Checks when and in which order the runtime calls components, and what scene loads, activation,
 * destruction and events do to them. Objects come from scene builders or are created directly,
 * Frames moves the runtime on, and results are read from the shared call list, counters or
 * lookups. Scene loads and destruction take effect only as a frame runs, so several tests look
 * both before and after one. Activation changes act at once.
 */
#include <gtest/gtest.h>

#include "Probe.h"
#include "engine/core/Event.h"
#include "engine/core/Instance.h"
#include "engine/core/Log.h"
#include "engine/core/Registry.h"

using namespace engine;

TEST_F(EngineTest, LifecycleOrderAcrossAdditiveLoadAndDestroy) {
  SceneManager::RegisterBuilder("base", [](Scene&) {
    auto* a = GameObject::Create("A");
    a->AddComponent<Probe>("A");
    // Awake waits for the whole scene, so B exists when A awakes.
    auto* b = GameObject::Create("B");
    b->AddComponent<Probe>("B");
    // Logged last in the builder: its place ahead of A:Awake shows that no Awake ran until the
    // builder returned.
    Calls().push_back("built");
  });
  SceneManager::RegisterBuilder("extra", [](Scene&) {
    GameObject::Create("C")->AddComponent<Probe>("C");
  });
  // True means that the request was accepted. The builder has not run yet.
  ASSERT_TRUE(SceneManager::LoadScene("base"));
  EXPECT_TRUE(Calls().empty()) << "loads happen between frames";
  Frames(1);
  // Awake and OnEnable come as a pair per object, not as all Awakes first. There is no Start,
  // because the build happens at the end of the frame.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"built", "A:Awake", "A:OnEnable", "B:Awake", "B:OnEnable"}));
  Calls().clear();
  SceneManager::LoadScene("extra", LoadSceneMode::Additive);
  Frames(1);  // base objects start; extra is built at the end of this frame
  Frames(1);  // extra starts
  EXPECT_EQ(Calls(), (std::vector<std::string>{"A:Start", "B:Start", "C:Awake", "C:OnEnable", "C:Start"}));
  Calls().clear();
  Destroy(GameObject::Find("A"));
  EXPECT_TRUE(Calls().empty()) << "destruction is deferred to the end of the frame";
  // Until the frame ends, a destroyed object can still be found by name.
  EXPECT_NE(GameObject::Find("A"), nullptr);
  Frames(1);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"A:OnDisable", "A:OnDestroy"}));
  EXPECT_EQ(GameObject::Find("A"), nullptr);
  EXPECT_NE(GameObject::Find("C"), nullptr) << "additive scene still there";
  Calls().clear();
  SceneManager::LoadScene("base");  // single: replaces base and extra
  Frames(1);
  // The old scenes are torn down completely before the new builder runs, so old and new objects do
  // not coexist during the build.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"B:OnDisable", "B:OnDestroy", "C:OnDisable", "C:OnDestroy", "built",
                                               "A:Awake", "A:OnEnable", "B:Awake", "B:OnEnable"}));
}

TEST_F(EngineTest, PerFramePhasesAndInactiveObjects) {
  auto* go = GameObject::Create("P");
  auto* p = go->AddComponent<Probe>("P");  // outside a build: Awake at once
  p->logUpdates = true;
  EXPECT_EQ(Calls(), (std::vector<std::string>{"P:Awake", "P:OnEnable"}));
  Calls().clear();
  // A delta of one fixed step gives exactly one FixedUpdate, which falls between Start and Update.
  Frames(1, 0.02f);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"P:Start", "P:FixedUpdate", "P:Update", "P:LateUpdate"}));
  Calls().clear();
  go->SetActive(false);
  Frames(2);
  // Update logging is still on, so the lone entry shows that an inactive object gets no per-frame
  // calls.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"P:OnDisable"}));
  Calls().clear();
  // Awake of a component added to an inactive object waits for activation.
  auto* q = go->AddComponent<Probe>("Q");
  EXPECT_TRUE(Calls().empty());
  EXPECT_FALSE(q->awoken());
  go->SetActive(true);
  // Callbacks run inside SetActive, with no frame needed. P has been awake before and only gets
  // OnEnable, while Q goes through its delayed Awake first.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"P:OnEnable", "Q:Awake", "Q:OnEnable"}));
}

TEST_F(EngineTest, ChildActivationFollowsParent) {
  auto* parent = GameObject::Create("parent");
  auto* child = GameObject::Create("child", parent->transform());
  child->AddComponent<Probe>("child");
  Calls().clear();
  parent->SetActive(false);
  // The child keeps its own flag. Only the combined state, which takes in the ancestors, turns
  // false.
  EXPECT_TRUE(child->activeSelf());
  EXPECT_FALSE(child->activeInHierarchy());
  EXPECT_EQ(GameObject::Find("child"), nullptr);
  EXPECT_NE(FindObjectOfType<Probe>(true), nullptr) << "inactive objects found on request";
  EXPECT_EQ(FindObjectOfType<Probe>(false), nullptr);
  parent->SetActive(true);
  // Only the child carries a probe, so both entries come from switching the parent.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"child:OnDisable", "child:OnEnable"}));
  Calls().clear();
  // Destroying a parent takes its children with it.
  Destroy(parent);
  Frames(1);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"child:OnDisable", "child:OnDestroy"}));
}

TEST_F(EngineTest, RefReadsNullAfterDestroy) {
  auto* go = GameObject::Create("x");
  auto* p = go->AddComponent<Probe>();
  Ref<GameObject> rg(go);
  Ref<Probe> rp(p);
  Ref<Component> rc = rp;
  // Destroying one component leaves its object alive, so rg stays valid while rp and the converted
  // rc, which refer to the same component, read null.
  Destroy(p);
  Frames(1);
  EXPECT_TRUE(rg);
  EXPECT_FALSE(rp);
  EXPECT_FALSE(rc);
  EXPECT_EQ(go->GetComponent<Probe>(), nullptr);
  // A new object reusing the slot must not revive the old reference.
  auto* p2 = go->AddComponent<Probe>();
  EXPECT_FALSE(rp);
  EXPECT_EQ(Ref<Probe>(p2).get(), p2);
  Destroy(go);
  Frames(1);
  EXPECT_FALSE(rg);
}

// Publishes itself in Awake and withdraws in OnDestroy. Without the second call the static pointer
// would outlive the component.
class Singleton : public Component, public Instance<Singleton> {
 public:
  void Awake() override { SetInstance(this); }
  void OnDestroy() override { ClearInstance(this); }
};

TEST_F(EngineTest, InstanceAbsentAfterOwnerDies) {
  EXPECT_EQ(Singleton::i(), nullptr);
  auto* go = GameObject::Create("s");
  auto* s = go->AddComponent<Singleton>();
  EXPECT_EQ(Singleton::i(), s);
  Destroy(go);
  Frames(1);
  EXPECT_EQ(Singleton::i(), nullptr);
}

TEST_F(EngineTest, PersistentSceneSurvivesSingleLoads) {
  SceneManager::RegisterBuilder("one", [](Scene&) { GameObject::Create("temp"); });
  SceneManager::RegisterBuilder("two", [](Scene&) {});
  SceneManager::LoadScene("one");
  Frames(1);
  auto* keep = GameObject::Create("keeper");
  // This takes the object out of reach of the single load below, which removes "temp" along with
  // its scene.
  DontDestroyOnLoad(keep);
  auto op = SceneManager::LoadSceneAsync("two");
  ASSERT_TRUE(op);
  // The load itself happens in this frame, but waiting code sees isDone only from the next one.
  Frames(1);
  EXPECT_FALSE(op->isDone) << "done is reported on the frame after the load";
  Frames(1);
  EXPECT_TRUE(op->isDone);
  EXPECT_EQ(SceneManager::GetActiveScene()->name(), "two");
  EXPECT_NE(GameObject::Find("keeper"), nullptr);
  EXPECT_EQ(GameObject::Find("temp"), nullptr);
}

TEST_F(EngineTest, UnknownSceneLogsOneLineAndChangesNothing) {
  SceneManager::RegisterBuilder("real", [](Scene&) { GameObject::Create("thing"); });
  SceneManager::LoadScene("real");
  Frames(1);
  // Capturing starts after the successful load, so only lines caused by the failing one are
  // counted.
  LogCapture cap;
  EXPECT_FALSE(SceneManager::LoadScene("nowhere"));
  // The extra frames would bring out a load that was queued in spite of the false result.
  Frames(2);
  EXPECT_EQ(cap.Count("nowhere"), 1u);
  EXPECT_NE(GameObject::Find("thing"), nullptr);
}

TEST_F(EngineTest, SubscriptionDroppedWithItsOwner) {
  Event<int> ev;
  int total = 0;
  {
    // Leaving the scope destroys the subscription, which unsubscribes: the later fire with 5
    // leaves the total at 2.
    Subscription s = ev.Subscribe([&](int v) { total += v; });
    ev(2);
    EXPECT_EQ(ev.Count(), 1u);
  }
  ev(5);
  EXPECT_EQ(total, 2);
  EXPECT_EQ(ev.Count(), 0u);

  // A handler removing itself (and adding another) mid-fire is safe; the new one
  // waits for the next fire.
  Subscription self, later;
  int calls = 0;
  // The first fire counts 1, drops this handler and adds the next. The second fire reaches only
  // the new handler and adds 10, which makes 11.
  self = ev.Subscribe([&](int) {
    ++calls;
    self.Reset();
    later = ev.Subscribe([&](int) { calls += 10; });
  });
  ev(0);
  EXPECT_EQ(calls, 1);
  ev(0);
  EXPECT_EQ(calls, 11);

  // A subscription that outlives its event does nothing when dropped.
  auto dying = std::make_unique<Event<>>();
  Subscription orphan = dying->Subscribe([] {});
  // The event goes first, so the subscription must notice that and not reach into freed memory.
  dying.reset();
  orphan.Reset();
}

TEST_F(EngineTest, ThrowingBehaviourIsLoggedAndOthersRun) {
  struct Bad : Component {
    void Update() override { throw std::runtime_error("boom"); }
  };
  struct Good : Component {
    int n = 0;
    void Update() override { ++n; }
  };
  // The throwing object is created before the good one, so an exception that escaped the loop
  // would keep Good from running.
  auto* go = GameObject::Create("bad");
  go->AddComponent<Bad>();
  auto* g = GameObject::Create("good")->AddComponent<Good>();
  LogCapture cap;
  Frames(2);
  EXPECT_EQ(g->n, 2);
  // One line per frame: a behaviour that throws is called again on the next frame.
  EXPECT_EQ(cap.Count("boom"), 2u);
}

namespace {
// A registered component that counts its Starts and Updates.
struct Tracked : Component, Registered<Tracked> {
  int starts = 0, updates = 0;
  void Start() override { ++starts; }
  void Update() override { ++updates; }
};
// Keeps the visiting order, because the comparisons below are between vectors and so check order
// too.
std::vector<Tracked*> RegistryView() {
  std::vector<Tracked*> v;
  Tracked::ForEachActive([&](Tracked* t) { v.push_back(t); });
  return v;
}
// Worked out from scratch: enabled, not being destroyed, every ancestor active.
std::vector<Tracked*> Truth() {
  std::vector<Tracked*> v;
  for (size_t i = 0; i < Tracked::registeredCount(); ++i) {
    Tracked* t = Tracked::registered(i);
    bool on = t->enabled() && !t->IsDestroyPending();
    // Starts at the object itself and climbs, stopping at the first one whose own flag is off.
    for (Transform* x = t->transform(); x && on; x = x->parent()) on = x->gameObject()->activeSelf();
    if (on) v.push_back(t);
  }
  return v;
}
}  // namespace

// The registries the frame loop reads must agree with a search of every scene
// through each change that can hide or show a component.
TEST_F(EngineTest, RegistryAgreesWithSceneSearchAndStartsWhatBecomesDue) {
  auto* root = GameObject::Create("root");
  auto* a = GameObject::Create("a", root->transform())->AddComponent<Tracked>();
  auto* b = GameObject::Create("b")->AddComponent<Tracked>();
  auto* c = GameObject::Create("c")->AddComponent<Tracked>();
  auto* other = GameObject::Create("other");
  // The steps build on each other, so their order matters. For example, "other on" shows a again
  // only because a was moved under other earlier. No step after "destroy c" may touch c.
  std::vector<std::pair<const char*, std::function<void()>>> steps = {
      {"start", [] {}},
      {"parent off", [&] { root->SetActive(false); }},
      {"disable b", [&] { b->SetEnabled(false); }},
      {"move c under the inactive parent", [&] { c->transform()->SetParent(root->transform()); }},
      {"parent on", [&] { root->SetActive(true); }},
      {"move a under other, other off", [&] {
         a->transform()->SetParent(other->transform());
         other->SetActive(false);
       }},
      {"enable b", [&] { b->SetEnabled(true); }},
      {"destroy c", [&] { Destroy(c->gameObject()); }},
      {"other on", [&] { other->SetActive(true); }},
  };
  for (auto& [what, step] : steps) {
    step();
    // Checked before any frame runs: a change has to show in the registry at once, and a component
    // waiting for destruction must already be left out.
    EXPECT_EQ(RegistryView(), Truth()) << what;
    EXPECT_EQ(RegistryView(), FindObjectsOfType<Tracked>()) << what;
    Frames(1);
    EXPECT_EQ(RegistryView(), Truth()) << what << ", a frame later";
    for (Tracked* t : RegistryView()) {
      // Exactly one, however often the component was hidden and shown again.
      EXPECT_EQ(t->starts, 1) << what << ": " << t->name();  // whatever became active got its Start
      EXPECT_GT(t->updates, 0) << what << ": " << t->name();
    }
  }
  EXPECT_EQ(Tracked::registeredCount(), 2u) << "the destroyed one left the registry";
  int updates = a->updates;
  // a has been a child of this object since the reparenting step, so switching it off must freeze
  // the update count of a.
  other->SetActive(false);
  Frames(2);
  EXPECT_EQ(a->updates, updates) << "no updates under an inactive parent";
}

namespace {
struct LateOnly : Component {
  int lates = 0;
  void LateUpdate() override { ++lates; }
};
}  // namespace

// The loop stops calling what a behaviour does not override; what it does override
// keeps coming, also on an object that gains a behaviour later.
TEST_F(EngineTest, CallbacksABehaviourDoesNotOverrideAreSkippedOnlyForIt) {
  auto* go = GameObject::Create("o");
  auto* late = go->AddComponent<LateOnly>();
  Frames(3);
  EXPECT_EQ(late->lates, 3);
  // Tracked has Update but no LateUpdate, the reverse of LateOnly. Putting both on one object
  // shows that skipping is decided per behaviour: LateUpdate goes on from 3 to 5, while Update
  // starts in the same frame as Start and reaches 2.
  auto* both = go->AddComponent<Tracked>();
  Frames(2);
  EXPECT_EQ(late->lates, 5);
  EXPECT_EQ(both->updates, 2);
  EXPECT_EQ(both->starts, 1);
}
