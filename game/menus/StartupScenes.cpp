/*
 * Runs the launch up to the main menu in two scenes, each put together by its builder and driven
 * by one component on its canvas. PreInitScene looks up the stored privacy answer: "True" goes
 * straight on to the Init scene, anything else shows the panel, and On_Ok stores the answer before
 * moving on. InitManager then signs in while a repeating tick animates the loading text, and the
 * sign-in callback loads the main menu.
 */
#include "game/menus/StartupScenes.h"
#include "game/ui/Lang.h"

#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/platform/Application.h"
#include "engine/platform/Services.h"
#include "engine/platform/Settings.h"
#include "game/core/GameState.h"
#include "game/menus/MenuBuild.h"
#include "game/menus/MenuScenes.h"
#include "game/profile/CachedPrefs.h"
#include "game/profile/Prefs.h"
#include "game/ui/Theme.h"

namespace game {

namespace th = theme;
namespace ui = engine::ui;
using th::Vec2;

std::string PreInitScene::PrivacyPageUrl() {
  return engine::Settings::GetString("services.privacyPage", "https://127.0.0.1/privacy");
}

// Needs the widget fields the builder fills in; a field left empty is skipped.
void PreInitScene::Start() {
  if (auto* t = acceptToggle.get()) {
    t->onValueChanged.AddListener([this](bool on) { On_AcceptToggle(on); });
    // The listener hears later changes alone, so the state at the start is applied by hand. The
    // toggle is built switched off, which leaves OK disabled until it is ticked.
    On_AcceptToggle(t->isOn);
  }
  // The engine's usage analytics stay off: nothing is initialised, tracked or reported.
  engine::Log::Info("Analytics: disabled (no initialisation, no performance reporting, limited user tracking)");
  // Both are built visible. Hiding them first means that just one of the two is shown by the
  // choice below.
  if (auto* p = privacyPanel.get()) p->SetActive(false);
  if (auto* l = loadingText.get()) l->SetActive(false);
  // A missing key reads as "" and so counts as not accepted. Changing prefkey makes players answer
  // again.
  if (CachedPrefs::GetStringDyna(prefkey, "") == "True") {
    if (auto* l = loadingText.get()) l->SetActive(true);
    StartRoutine(LoadInitAtEndOfFrame());
  } else if (auto* p = privacyPanel.get()) {
    p->SetActive(true);
  }
}

engine::Routine PreInitScene::LoadInitAtEndOfFrame() {
  // Lets the frame that shows the loading text finish before the scene is replaced.
  co_await engine::EndOfFrame{};
  engine::SceneManager::LoadScene(MenuScenes::Init);
}

void PreInitScene::On_AcceptToggle(bool accepted) { th::SetInteractable(btnOk.get(), accepted); }

// Reads the toggle again instead of assuming it is on. A stored "False" brings the panel back at
// the next launch.
void PreInitScene::On_Ok() {
  const bool accepted = acceptToggle && acceptToggle->isOn;
  CachedPrefs::SetStringDyna(prefkey, accepted ? "True" : "False");
  if (auto* p = privacyPanel.get()) p->SetActive(false);
  if (auto* l = loadingText.get()) l->SetActive(true);
  engine::SceneManager::LoadScene(MenuScenes::Init);
}

void PreInitScene::On_PrivacyPolicy() { engine::Url::Open(PrivacyPageUrl()); }

void InitManager::Start() { Invoke(&InitManager::SignIn, 0.1f); }

void InitManager::SignIn() {
  // The reference is tested as well, so a second call does not create a second console.
  if (Prefs::ConsoleMode() && !console) {
    console = engine::GameObject::Create("Console");
    engine::Log::Info("Console mode on");
  }
  GameState::installerName = engine::Application::Facts().installerName;
  dots = 0;
  // Called once directly so that the first dot shows at once; the repeat follows 0.1 s later.
  LoadingTick();
  InvokeRepeating(&InitManager::LoadingTick, 0.1f, 0.1f);
  // The result changes the log line alone: a failed sign-in leads to the main menu too. The
  // callback captures nothing, so it does not depend on this component still being alive.
  engine::SignIn::Authenticate([](bool ok, const std::string& message) {
    engine::Log::Info(std::string("Social.localUser.Authenticate ") + (ok ? "ok: " : "failed: ") + message);
    engine::SceneManager::LoadSceneAsync(MenuScenes::MainMenu);
  });
}

// dots runs 1, 2, 3, 0 and round again, so the text grows from one dot to three and then drops
// them all.
void InitManager::LoadingTick() {
  dots = (dots + 1) % 4;
  if (auto* t = loadingText.get()) t->text = lang::T("loading") + std::string(size_t(dots), '.');
}

namespace {

engine::GameObject* Screen(const char* name) {
  auto* canvas = th::Canvas(name);
  ScreenBackground();
  th::Label(canvas->transform(), "txtTitle", "SKARVANE", 64, ui::TextAnchor::MiddleCenter, th::kTop, Vec2(0, -60),
            Vec2(800, 90), th::kText)
      ->bold = true;
  return canvas;
}

}  // namespace

void BuildPreInit(engine::Scene&) {
  MenuScenes::LoadDontDestroys();
  auto* canvas = Screen("PreInitCanvas");
  // Added before the widgets exist because the button callbacks capture it; its fields are filled
  // in as the widgets are made.
  auto* pre = canvas->AddComponent<PreInitScene>();

  auto* panel = th::Panel(canvas->transform(), "pnlPrivacy", th::kCenter, Vec2(0, -30), Vec2(760, 430), "Privacy");
  auto* body = th::Label(panel->transform(), "txtPrivacy",
                         "Skarvane keeps your progress on this computer. When you play online, your nickname, "
                         "scores, runs and a device id go to the game's servers so that rooms, scoreboards and "
                         "backups work. Please read the privacy policy and accept it to play.",
                         th::kBody, ui::TextAnchor::UpperLeft, th::kTop, Vec2(0, -70), Vec2(680, 150), th::kTextDim);
  body->wrap = true;
  th::FitText(body);
  th::Button(panel->transform(), "btnPrivacyPolicy", "Read the privacy policy", th::kCenter, Vec2(0, -20),
             Vec2(360, 44), th::ButtonKind::Secondary, [pre] { pre->On_PrivacyPolicy(); });
  // Built with an empty callback, since PreInitScene::Start attaches the listener.
  pre->acceptToggle = th::Toggle(panel->transform(), "tglAccept", "I accept the privacy policy", th::kBottom,
                                 Vec2(0, 100), Vec2(420, 40), false, {});
  pre->btnOk = th::Button(panel->transform(), "btnOk", "OK", th::kBottom, Vec2(0, 24), Vec2(220, th::kButtonHeight),
                          th::ButtonKind::Primary, [pre] { pre->On_Ok(); });
  pre->privacyPanel = panel;
  pre->loadingText = th::Label(canvas->transform(), "txtLoading", "loading...", th::kHeading,
                               ui::TextAnchor::MiddleCenter, th::kCenter, Vec2(0), Vec2(600, 60))
                         ->gameObject();
}

void BuildInit(engine::Scene&) {
  MenuScenes::LoadDontDestroys();
  auto* canvas = Screen("InitCanvas");
  auto* init = canvas->AddComponent<InitManager>();
  // Left-aligned so that the word stays in place while the dots come and go.
  init->loadingText = th::Label(canvas->transform(), "txtLoading", "loading", th::kHeading,
                                ui::TextAnchor::MiddleLeft, th::kCenter, Vec2(-60, 0), Vec2(300, 60));
}

}  // namespace game
