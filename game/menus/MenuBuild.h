#pragma once
// Pieces shared by the builders of the menu scenes.
#include <functional>
#include <string>

#include "engine/core/GameObject.h"
#include "engine/ui/Widgets.h"
#include "game/ui/Theme.h"

namespace engine {
class Scene;
}

namespace game {

class MainMenuScript;

// A button of the navigation column (226 wide, at `y` from the column's top).
engine::ui::Button* MenuButton(engine::Transform* parent, const std::string& name, const std::string& caption, float y,
                               std::function<void()> click, theme::ButtonKind kind = theme::ButtonKind::Secondary);
// A modal panel tagged "menupop" (only one shows at a time): a backdrop holding a
// titled panel named "panel"; `onClose` non-empty adds a Close button. Starts hidden.
engine::GameObject* PopPanel(engine::Transform* parent, const std::string& name, const std::string& title,
                             theme::Vec2 size, std::function<void()> onClose);
engine::GameObject* PanelOf(engine::GameObject* pop);
// The screen's dark background: a camera that clears to it (far cheaper for a
// software rasteriser than a full-screen picture blended under everything).
void ScreenBackground();
// Moves a widget after its siblings: drawn over them and hit first.
void ToFront(engine::Transform* t);

// The navigation buttons after "Play" and the races: shop, wheel, cases, booster.
void AddMenuExtras(MainMenuScript& menu, engine::Transform* nav, float raceY);
// The shop and the return-reward panels.
void AddMenuPanels(MainMenuScript& menu, engine::Transform* canvas);

// The friends, room-code, referral and account-deletion panels with their buttons.
void AddSocialPanels(MainMenuScript& menu, engine::Transform* canvas);

void BuildMainMenu(engine::Scene& scene);

}  // namespace game
