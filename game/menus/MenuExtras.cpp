// The main menu's doors to the other screens: wheel, cases, shop.
#include "engine/core/Scene.h"
#include "game/menus/MainMenuScript.h"
#include "game/menus/MenuBuild.h"
#include "game/menus/MenuScenes.h"

namespace game {

namespace th = theme;

void AddMenuExtras(MainMenuScript& menu, engine::Transform* nav, float raceY) {
  engine::Ref<MainMenuScript> ref(&menu);
  const float step = 50;
  float y = raceY - 2 * step;
  auto* wheel = MenuButton(nav, "btnWheel", "Lucky wheel", y, [ref] {
    if (auto* s = ref.get()) s->loadKutuScene("wheel");
  });
  menu.btnWheel = wheel->gameObject();
  wheel->gameObject()->SetActive(MenuScenes::Exists(MenuScenes::Wheel));
  y -= step;
  auto* cases = MenuButton(nav, "btnCases", "Cases", y, [ref] {
    if (auto* s = ref.get()) s->loadKutuScene("knife");
  });
  menu.caseButtons.emplace_back(cases->gameObject());
  cases->gameObject()->SetActive(MenuScenes::Exists(MenuScenes::Kutu));
}

void AddMenuPanels(MainMenuScript&, engine::Transform*) {}

}  // namespace game
