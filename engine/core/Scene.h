#pragma once
// Scenes own their GameObjects. Scenes are made by registered builders and loaded by
// name, between frames: single (replaces everything but the persistent scene) or
// additive; the asynchronous form reports done on the frame after the load.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Event.h"
#include "engine/core/GameObject.h"

namespace engine {

class Scene {
 public:
  explicit Scene(std::string name, int handle) : name_(std::move(name)), handle_(handle) {}
  ~Scene();
  const std::string& name() const { return name_; }
  int handle() const { return handle_; }
  bool isLoaded() const { return loaded_; }
  std::vector<GameObject*> GetRootGameObjects() const;
  const std::vector<std::unique_ptr<GameObject>>& objects() const { return objects_; }

 private:
  friend class GameObject;
  friend class SceneManager;
  friend class Runtime;
  friend class Transform;
  friend void DontDestroyOnLoad(GameObject*);
  // Moves an object and its descendants into another scene's list.
  static void MoveHierarchy(GameObject* go, Scene* to);
  // Deletes an object that is already detached from its hierarchy.
  static void Remove(GameObject* go);
  bool building_ = false;
  std::string name_;
  int handle_;
  bool loaded_ = false;
  std::vector<std::unique_ptr<GameObject>> objects_;  // creation order
};

enum class LoadSceneMode { Single, Additive };

struct AsyncOperation {
  bool isDone = false;
  float progress = 0;
  bool failed = false;
  std::function<void()> completed;
};

class SceneManager {
 public:
  using Builder = std::function<void(Scene&)>;
  static void RegisterBuilder(const std::string& name, Builder b);
  static bool HasBuilder(const std::string& name);
  static std::vector<std::string> RegisteredNames();  // sorted
  // A resolver can build scenes that are not registered by name (map files).
  // It returns false when it does not know the name.
  static void SetFallbackBuilder(std::function<bool(const std::string&, Scene&)> b);

  // Queued; happens between frames. Unknown names log one line and return false.
  static bool LoadScene(const std::string& name, LoadSceneMode mode = LoadSceneMode::Single);
  static std::shared_ptr<AsyncOperation> LoadSceneAsync(const std::string& name,
                                                        LoadSceneMode mode = LoadSceneMode::Single);
  // Queued like loads; the scene goes between frames.
  static void UnloadScene(const std::string& name);

  static Scene* GetActiveScene();
  static bool SetActiveScene(Scene* s);
  static Scene* GetSceneByName(std::string_view name);
  static Scene* PersistentScene();  // "DontDestroyOnLoad"
  static std::vector<Scene*> LoadedScenes();
  // Every scene, loaded or being built, without copying (frame-loop walks).
  static const std::vector<std::unique_ptr<Scene>>& Scenes();
  static int sceneCount();

  // Runs queued loads now (the frame loop calls this between frames).
  static void ProcessPendingLoads();
  static bool HasPendingLoads();

  // Fired after a scene is built and its objects awoken.
  static Event<Scene&, LoadSceneMode>& sceneLoaded();
  static Event<Scene&>& sceneUnloaded();

  // Scene the next GameObject::Create goes into (the one being built, else active).
  static Scene* CreationTarget();

  // Destroys every scene, including the persistent one (tests, shutdown).
  static void ResetAll();
};

}  // namespace engine
