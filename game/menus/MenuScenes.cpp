/*
 * Registers the builders of the menu scenes by name and sets up the objects that outlive scene
 * changes. RegisterMenuScenes has to run before any of these scenes is loaded, since it also
 * subscribes the load handler. LoadDontDestroys then loads the persistent scene beside the current
 * one, and its builder creates the overlay, the update panel and the usage counters. When that
 * load is reported, the handler makes the root objects persistent and, in online mode, connects
 * the update check to its panel. Builder and handler find each other's objects by name, so those
 * names must be changed together.
 */
#include "game/menus/MenuScenes.h"
#include "game/menus/QuestsScreen.h"
#include "game/menus/Settings.h"

#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "game/config/UpdateControlManager.h"
#include "game/menus/LoadingManager.h"
#include "game/menus/MenuBuild.h"
#include "game/menus/MenuWidgets.h"
#include "game/menus/Booster.h"
#include "game/menus/Usage.h"
#include "game/menus/Wheel.h"
#include "game/menus/StartupScenes.h"
#include "game/online/OnlineLink.h"
#include "game/ui/Theme.h"

namespace game {

namespace ui = engine::ui;
namespace th = theme;
using th::Vec2;

void MenuScenes::LoadDontDestroys() {
  if (dontDestroysLoaded) return;
  // Set before the load, so a further call made while the scene is being built returns at once
  // instead of building a second set.
  dontDestroysLoaded = true;
  engine::SceneManager::LoadScene(DontDestroys, engine::LoadSceneMode::Additive);
}

// Tells whether a builder is registered under the name, not whether the scene is loaded. The menu
// uses it to hide buttons that lead nowhere.
bool MenuScenes::Exists(const std::string& name) { return engine::SceneManager::HasBuilder(name); }

// Clears only the flag. Persistent objects from an earlier load are not destroyed here, and the
// next LoadDontDestroys builds another set.
void MenuScenes::ResetForTests() { dontDestroysLoaded = false; }

namespace {

// The persistent canvas: the loading overlay and the update panel.
void BuildDontDestroys(engine::Scene&) {
  auto* canvas = th::Canvas("PersistentCanvas", 100);
  LoadingManager::Build(canvas->transform());
  auto* update = PopPanel(canvas->transform(), "pnlUpdate", "A new version is out", Vec2(620, 320), nullptr);
  update->tag = "Untagged";  // not one of the menu's pop-ups
  auto* p = PanelOf(update)->transform();
  auto* message = th::Label(p, "txtUpdateMessage", "", th::kBody, ui::TextAnchor::UpperCenter, th::kTop, Vec2(0, -70),
                            Vec2(560, 110), th::kTextDim);
  message->wrap = true;
  auto* version = th::Label(p, "txtUpdateVersion", "", th::kBody, ui::TextAnchor::MiddleCenter, th::kCenter,
                            Vec2(0, -30), Vec2(560, 36), th::kGold);
  // Both holders are direct children of pnlUpdate, not of its inner panel, because OnSceneLoaded
  // searches only that level, and by these names.
  auto* holder = engine::GameObject::Create("UpdateTexts", update->transform());
  auto* texts = engine::GameObject::Create("UpdateVersion", update->transform());
  engine::Ref<engine::GameObject> updateRef(update);
  th::Button(p, "btnUpdateLater", "Later", th::kBottomLeft, Vec2(40, 24), Vec2(220, 52), th::ButtonKind::Secondary,
             [updateRef] {
               if (auto* u = updateRef.get()) u->SetActive(false);
             });
  th::Button(p, "btnUpdate", "Update", th::kBottomRight, Vec2(-40, 24), Vec2(220, 52), th::ButtonKind::Primary, [] {
    // Looked up on click, since the update manager is searched for and wired only after this scene
    // is built, and only in online mode.
    if (auto* u = engine::FindObjectOfType<UpdateControlManager>()) u->UpdateSkarvane();
  });
  // Usage counters, the start-up statistic and the booster's clock live for the process.
  auto* usage = engine::GameObject::Create("Usage");
  usage->AddComponent<AnalyticsManager>();
  usage->AddComponent<BoosterClock>();
  if (MenuScenes::online) usage->AddComponent<Logz>();

  // The update check writes into these labels and shows the panel (wired once the
  // persistent objects exist).
  MirroredLabel(holder, message);
  MirroredLabel(texts, version);
}

void OnSceneLoaded(engine::Scene& scene, engine::LoadSceneMode mode) {
  // The overlay covers a load; once the new scene is built it goes.
  if (mode == engine::LoadSceneMode::Single)
    if (auto* l = LoadingManager::i()) l->Gizle();
  // Every scene load arrives here; only the persistent scene goes on to the wiring below.
  if (scene.name() != MenuScenes::DontDestroys) return;
  engine::GameObject* canvas = nullptr;
  for (auto* root : scene.GetRootGameObjects()) {
    if (root->name == "PersistentCanvas") canvas = root;
    // Applies to each root, so the Usage object, created without a parent, survives along with the
    // canvas.
    engine::DontDestroyOnLoad(root);
  }
  if (!MenuScenes::online) return;
  // Has to come before the search, so that an update manager added here can be found.
  AddPersistentOnlineObjects();
  auto* u = engine::FindObjectOfType<UpdateControlManager>(true);
  if (!u || !canvas) return;
  for (auto* c : canvas->transform()->children()) {
    if (c->gameObject()->name != "pnlUpdate") continue;
    u->pnlUpdate = c->gameObject();
    for (auto* part : c->children()) {
      // May be null for other children such as the inner panel; it is used only for the two named
      // holders.
      auto* label = part->gameObject()->GetComponent<TextLabel>();
      if (part->gameObject()->name == "UpdateTexts") u->txtMessage = label;
      if (part->gameObject()->name == "UpdateVersion") u->txtVersion = label;
    }
  }
}

}  // namespace

void RegisterMenuScenes() {
  EnableSettingsInLevelShell();  // pause screen and stored settings in every level
  EnableQuestsAndEvents();       // quest rewards after runs, daily-event wins in levels
  engine::SceneManager::RegisterBuilder(MenuScenes::PreInit, BuildPreInit);
  engine::SceneManager::RegisterBuilder(MenuScenes::Init, BuildInit);
  engine::SceneManager::RegisterBuilder(MenuScenes::MainMenu, BuildMainMenu);
  engine::SceneManager::RegisterBuilder(MenuScenes::Wheel, BuildWheel);
  engine::SceneManager::RegisterBuilder(MenuScenes::DontDestroys, BuildDontDestroys);
  LinkMenuSubsystems();
  static engine::Subscription loaded;
  // The static subscription lasts for the process, and the check keeps a repeated call from
  // handling each load twice.
  if (!loaded.active()) loaded = engine::SceneManager::sceneLoaded().Subscribe(OnSceneLoaded);
}

}  // namespace game
