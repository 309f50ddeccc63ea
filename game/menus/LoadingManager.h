#pragma once
// The loading overlay of the persistent canvas: a dimmed panel with one line of
// text, shown while a scene loads.
#include <string>

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/core/Instance.h"
#include "engine/ui/Widgets.h"

namespace game {

class LoadingManager : public engine::Component, public engine::Instance<LoadingManager> {
 public:
  engine::Ref<engine::GameObject> panel;
  engine::Ref<engine::ui::Text> text;

  void Awake() override { SetInstance(this); }
  void OnDestroy() override { ClearInstance(this); }

  void Goster();
  void Gizle();
  void SetText(const std::string& t);
  bool showing() const;

  // Builds the overlay under `canvas` and returns its manager.
  static LoadingManager* Build(engine::Transform* canvas);
  // Shows the overlay with a text and loads a scene (no-op overlay when absent).
  // `text` is shown as given (already translated); empty: "Loading, please wait." translated.
  static void ShowAndLoad(const std::string& scene, const std::string& text = "");
};

}  // namespace game
