#pragma once
// The menu scenes in a headless runtime, driven through their widgets: clicks land
// on the screen rectangle of a visible button, as a player's would.
#include <fstream>
#include <string>

#include "../support/LevelFixture.h"
#include "engine/core/Log.h"
#include "engine/input/Input.h"
#include "engine/ui/UI.h"
#include "engine/ui/Widgets.h"
#include "game/level/MapSceneList.h"
#include "game/menus/MainMenuScript.h"
#include "game/menus/MenuClock.h"
#include "game/menus/MenuScenes.h"
#include "game/menus/Shop.h"
#include "game/menus/Usage.h"
#include "game/menus/Wheel.h"
#include "engine/platform/Services.h"

class MainMenuTest : public LevelTest {
 protected:
  void SetUp() override {
    LevelTest::SetUp();
    engine::Screen::width = 1280;
    engine::Screen::height = 720;
    engine::ui::UI::Install();
    game::RegisterMenuScenes();
    UnlinkSubsystems();  // each test links what it needs
    game::MenuScenes::ResetForTests();
    game::MenuScenes::online = false;
    game::GameManager::onMapLoadFailed = {};
    saved = *game::MapSceneList::i();
  }
  static void UnlinkSubsystems() {
    game::ShopLink::stock = {};
    game::ShopLink::inventoryAdd = {};
    game::ShopLink::openInventory = {};
    game::WheelLink::drawItem = {};
    game::WheelLink::inventoryAdd = {};
  }
  void TearDown() override {
    game::MapSceneList::Set(saved);
    game::MenuClock::fake = {};
    UnlinkSubsystems();
    game::LuckyWheelManager::drawSegment = {};
    game::AnalyticsManager::ResetForTests();
    engine::LocalNotifications::CancelAll();
    LevelTest::TearDown();
  }

  // A catalogue of one speedrun map (the flat test map) and one surf map.
  void SmallCatalogue() {
    std::string path = (dir.path / "flat.json").string();
    std::ofstream(path) << "{\"format\":\"skarv-map\",\"version\":1," << kFlatMap << "}";
    game::MapSceneList list;
    game::MapScene a;
    a.oyunMode = game::OyunMode::Speedrun;
    a.sceneName = path;
    a.serverMapName = "Speedrun-Flat";
    a.listingMapName = "Flat";
    a.star2 = 40;
    a.star3 = 30;
    list.scenes.push_back(a);
    game::MapScene b = a;
    b.oyunMode = game::OyunMode::Surf;
    b.serverMapName = "Surf-Flat";
    b.listingMapName = "FlatSurf";
    list.scenes.push_back(b);
    game::MapSceneList::Set(list);
  }

  static std::string Active() {
    auto* s = engine::SceneManager::GetActiveScene();
    return s ? s->name() : "";
  }
  static bool Visible(const std::string& name) {
    auto* g = engine::GameObject::Find(name);
    return g && g->activeInHierarchy();
  }
  // Clicks the middle of a visible widget ("name" or "parent/child"); false when it
  // is hidden, covered or not a button.
  static bool Click(const std::string& name) {
    const auto slash = name.find('/');
    auto* g = engine::GameObject::Find(name.substr(0, slash));
    if (g && slash != std::string::npos) {
      auto* t = g->transform()->Find(name.substr(slash + 1));
      g = t && t->gameObject()->activeInHierarchy() ? t->gameObject() : nullptr;
    }
    if (!g) return false;
    auto* rt = g->GetComponent<engine::ui::RectTransform>();
    if (!rt) return false;
    const engine::Vec2 at = rt->ScreenRect().center();
    auto* sel = engine::ui::UI::SelectableAt(at);
    if (!sel || sel->gameObject() != g) return false;
    return engine::ui::UI::SimulateClick(at);
  }
  // Steps until the active scene is `name` (at most `frames` frames of 0.02 s).
  static bool Reach(const std::string& name, int frames = 100) {
    for (int k = 0; k < frames; ++k) {
      if (Active() == name) return true;
      Frames(1);
    }
    return Active() == name;
  }
  static void Press(engine::KeyCode k) {
    engine::Input::QueueKey(k, true);
    Frames(1);
    engine::Input::QueueKey(k, false);
    Frames(1);
  }
  game::MapSceneList saved;
};
