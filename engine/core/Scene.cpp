/*
 * Owns the scenes and their objects and carries out loads and unloads that callers have queued.
 * Requests gather in one process-wide state; ProcessPendingLoads works them off in order: it
 * clears old scenes for a single load, runs the builder, wakes the objects and raises the loaded
 * event. While a builder runs, CreationTarget answers with the scene being built, so new objects
 * land there. Scene pointers handed out are borrowed and end with the scene's unload.
 */
#include "engine/core/Scene.h"

#include <algorithm>
#include <map>

#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/core/Time.h"

namespace engine {

namespace {
struct PendingLoad {
  std::string name;
  LoadSceneMode mode;
  std::shared_ptr<AsyncOperation> op;  // null: an unload
};

// active, building and persistent borrow from scenes, so each must be cleared or moved on when its
// scene is erased. unique_ptr keeps those addresses stable while the vector grows.
struct SceneState {
  std::map<std::string, SceneManager::Builder, std::less<>> builders;
  std::function<bool(const std::string&, Scene&)> fallback;
  std::vector<std::unique_ptr<Scene>> scenes;  // loaded and being built
  Scene* active = nullptr;
  Scene* building = nullptr;
  Scene* persistent = nullptr;
  std::vector<PendingLoad> pending;
  std::vector<std::shared_ptr<AsyncOperation>> finishNextFrame;
  int nextHandle = 1;
  Event<Scene&, LoadSceneMode> loaded;
  Event<Scene&> unloaded;
};

SceneState& S() {
  static SceneState s;
  return s;
}

Scene* NewScene(const std::string& name) {
  auto& s = S();
  s.scenes.push_back(std::make_unique<Scene>(name, s.nextHandle++));
  return s.scenes.back().get();
}

void DestroySceneObjects(Scene* sc) {
  auto roots = sc->GetRootGameObjects();
  for (GameObject* g : roots) DestroyImmediate(g);
}

// Listeners get a Scene that still exists but whose objects are already destroyed. The first
// remaining scene other than the persistent one then becomes active; with none left, active stays
// null until a load or GetActiveScene fills it.
void UnloadNow(Scene* sc) {
  auto& s = S();
  DestroySceneObjects(sc);
  s.unloaded.Invoke(*sc);
  if (s.active == sc) s.active = nullptr;
  std::erase_if(s.scenes, [sc](const std::unique_ptr<Scene>& p) { return p.get() == sc; });
  if (!s.active)
    for (auto& p : s.scenes)
      if (p.get() != s.persistent) {
        s.active = p.get();
        break;
      }
}
}  // namespace

Scene::~Scene() = default;

std::vector<GameObject*> Scene::GetRootGameObjects() const {
  std::vector<GameObject*> out;
  for (auto& g : objects_)
    if (!g->transform()->parent()) out.push_back(g.get());
  return out;
}

void Scene::MoveHierarchy(GameObject* go, Scene* to) {
  Scene* from = go->scene_;
  if (from == to) return;
  std::vector<GameObject*> all{go};
  // The vector grows during this breadth-first walk, so it needs an index; push_back would
  // invalidate iterators.
  for (size_t i = 0; i < all.size(); ++i)
    for (Transform* c : all[i]->transform()->children()) all.push_back(c->gameObject());
  for (GameObject* g : all) {
    auto& v = g->scene_->objects_;
    auto it = std::find_if(v.begin(), v.end(), [g](const std::unique_ptr<GameObject>& p) { return p.get() == g; });
    if (it == v.end()) continue;
    // Ownership leaves the slot first, or erase would delete the object.
    auto owned = std::move(*it);
    v.erase(it);
    g->scene_ = to;
    to->objects_.push_back(std::move(owned));
  }
}

void Scene::Remove(GameObject* go) {
  auto& v = go->scene_->objects_;
  // From the back: what goes is most often what came last (a list rebuilt, its
  // entries and their parts), so a screen of many entries is not quadratic.
  auto rit = std::find_if(v.rbegin(), v.rend(), [go](const std::unique_ptr<GameObject>& p) { return p.get() == go; });
  if (rit != v.rend()) {
    // base() points one past the element a reverse iterator names: for a match at index 3,
    // rit.base() is index 4 and next(rit).base() is 3.
    auto it = std::next(rit).base();
    auto owned = std::move(*it);
    v.erase(it);
    owned.reset();
  }
}

void SceneManager::RegisterBuilder(const std::string& name, Builder b) { S().builders[name] = std::move(b); }
bool SceneManager::HasBuilder(const std::string& name) { return S().builders.count(name) > 0; }
std::vector<std::string> SceneManager::RegisteredNames() {
  std::vector<std::string> out;
  for (auto& [name, b] : S().builders) out.push_back(name);
  return out;
}
void SceneManager::SetFallbackBuilder(std::function<bool(const std::string&, Scene&)> b) { S().fallback = std::move(b); }

bool SceneManager::LoadScene(const std::string& name, LoadSceneMode mode) {
  return LoadSceneAsync(name, mode) != nullptr;
}

std::shared_ptr<AsyncOperation> SceneManager::LoadSceneAsync(const std::string& name, LoadSceneMode mode) {
  auto& s = S();
  // With a fallback set, an unknown name gets through here and shows up only later, as op->failed.
  if (!s.builders.count(name) && !s.fallback) {
    Log::Errorf("Scene '{}' couldn't be loaded: no scene of that name is registered", name);
    return nullptr;
  }
  auto op = std::make_shared<AsyncOperation>();
  s.pending.push_back({name, mode, op});
  return op;
}

void SceneManager::UnloadScene(const std::string& name) { S().pending.push_back({name, LoadSceneMode::Additive, nullptr}); }

const std::vector<std::unique_ptr<Scene>>& SceneManager::Scenes() { return S().scenes; }

bool SceneManager::HasPendingLoads() { return !S().pending.empty() || !S().finishNextFrame.empty(); }

void SceneManager::ProcessPendingLoads() {
  auto& s = S();
  // Operations loaded last frame report done now, one frame later, like a real
  // asynchronous load.
  for (auto& op : s.finishNextFrame) {
    op->isDone = true;
    op->progress = 1;
    if (op->completed) op->completed();
  }
  s.finishNextFrame.clear();
  // Requests made by builders or listeners below wait for the next call, while those queued by the
  // completed callbacks above still run in this batch.
  auto pending = std::move(s.pending);
  s.pending.clear();
  for (auto& p : pending) {
    if (!p.op) {
      Scene* sc = GetSceneByName(p.name);
      if (sc && sc != s.persistent) UnloadNow(sc);
      continue;
    }
    if (p.mode == LoadSceneMode::Single) {
      // UnloadNow erases from s.scenes, so the scenes to drop are gathered before the first one
      // goes.
      std::vector<Scene*> old;
      for (auto& sc : s.scenes)
        if (sc.get() != s.persistent) old.push_back(sc.get());
      for (Scene* sc : old) UnloadNow(sc);
    }
    Scene* sc = NewScene(p.name);
    sc->building_ = true;
    Scene* prevBuilding = s.building;
    s.building = sc;
    bool ok = true;
    auto it = s.builders.find(p.name);
    try {
      if (it != s.builders.end())
        it->second(*sc);
      else
        ok = s.fallback && s.fallback(p.name, *sc);
    } catch (const std::exception& e) {
      Log::Errorf("Scene '{}' failed to build: {}", p.name, e.what());
      ok = false;
    }
    s.building = prevBuilding;
    sc->building_ = false;
    if (!ok) {
      if (it == s.builders.end()) Log::Errorf("Scene '{}' couldn't be loaded: no scene of that name is registered", p.name);
      // The half-built scene takes the normal unload path, so sceneUnloaded fires though
      // sceneLoaded did not. For a single load the old scenes are already gone by now. Unlike a
      // success, the operation reports done at once.
      UnloadNow(sc);
      p.op->failed = true;
      p.op->isDone = true;
      if (p.op->completed) p.op->completed();
      continue;
    }
    sc->loaded_ = true;
    // An additive load leaves an ordinary active scene in place. This is settled before the
    // objects wake, so what they create lands in the scene chosen here.
    if (p.mode == LoadSceneMode::Single || !s.active || s.active == s.persistent) s.active = sc;
    if (p.mode == LoadSceneMode::Single) Time::levelLoadTime = Time::gameTime;
    // Awake and OnEnable for what the builder made, in creation order.
    for (size_t i = 0; i < sc->objects_.size(); ++i) {
      GameObject* g = sc->objects_[i].get();
      if (g->activeInHierarchy() && !g->IsDestroyPending()) g->ActivateComponents();
    }
    p.op->progress = 0.9f;
    s.finishNextFrame.push_back(p.op);
    s.loaded.Invoke(*sc, p.mode);
  }
}

Scene* SceneManager::GetActiveScene() {
  auto& s = S();
  if (!s.active) {
    // Objects made before any load land in an "Untitled" scene.
    Scene* sc = NewScene("Untitled");
    sc->loaded_ = true;
    s.active = sc;
  }
  return s.active;
}

bool SceneManager::SetActiveScene(Scene* sc) {
  // A scene still being built is refused: loaded_ turns true only after its builder succeeds.
  if (!sc || !sc->loaded_) return false;
  S().active = sc;
  return true;
}

Scene* SceneManager::GetSceneByName(std::string_view name) {
  for (auto& sc : S().scenes)
    if (sc->name() == name) return sc.get();
  return nullptr;
}

Scene* SceneManager::PersistentScene() {
  auto& s = S();
  if (!s.persistent) {
    s.persistent = NewScene("DontDestroyOnLoad");
    s.persistent->loaded_ = true;
  }
  return s.persistent;
}

std::vector<Scene*> SceneManager::LoadedScenes() {
  std::vector<Scene*> out;
  for (auto& sc : S().scenes) out.push_back(sc.get());
  return out;
}

int SceneManager::sceneCount() {
  int n = 0;
  for (auto& sc : S().scenes) n += sc.get() != S().persistent && sc->loaded_;
  return n;
}

Event<Scene&, LoadSceneMode>& SceneManager::sceneLoaded() { return S().loaded; }
Event<Scene&>& SceneManager::sceneUnloaded() { return S().unloaded; }

Scene* SceneManager::CreationTarget() {
  auto& s = S();
  return s.building ? s.building : GetActiveScene();
}

// Drops queued operations without completing them and fires no sceneUnloaded. Builders, the
// fallback, event listeners and the handle counter survive.
void SceneManager::ResetAll() {
  auto& s = S();
  s.pending.clear();
  s.finishNextFrame.clear();
  while (!s.scenes.empty()) {
    Scene* sc = s.scenes.back().get();
    DestroySceneObjects(sc);
    s.scenes.pop_back();
  }
  s.active = s.building = s.persistent = nullptr;
}

void DontDestroyOnLoad(GameObject* go) {
  if (!go) return;
  // The move starts at the root, so a child is not split from its parent's scene.
  Transform* root = go->transform()->root();
  Scene::MoveHierarchy(root->gameObject(), SceneManager::PersistentScene());
}

}  // namespace engine
