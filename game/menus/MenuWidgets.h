#pragma once
// Small glue between the game's text records and the widgets.
#include <functional>
#include <string>

#include "engine/core/Component.h"
#include "engine/ui/Widgets.h"
#include "game/core/TextLabel.h"

namespace game {

// Copies a TextLabel's text (written by components that only know TextLabel, such
// as the online counters and the update check) into a widget Text every frame.
class TextMirror : public engine::Component {
 public:
  engine::Ref<TextLabel> source;
  engine::Ref<engine::ui::Text> target;
  std::string prefix, suffix;
  // When set, the target shows only while this says so of the text (and, with
  // followActive, while the source's object is active).
  std::function<bool(const std::string&)> visible;
  bool followActive = false;
  void LateUpdate() override {
    auto* s = source.get();
    auto* t = target.get();
    if (!s || !t) return;
    if (visible || followActive) {
      const bool show = (!visible || visible(s->text)) && (!followActive || s->gameObject()->activeInHierarchy());
      if (t->gameObject()->activeSelf() != show) t->gameObject()->SetActive(show);
    }
    if (t->text.size() != prefix.size() + s->text.size() + suffix.size() || t->text.compare(prefix.size(), s->text.size(), s->text) != 0)
      t->text = prefix + s->text + suffix;
  }
};

// A TextLabel on `holder` mirrored into `target` by a mirror on `mirrorOn` (the
// holder unless given; give an object that stays active when the label's holder is
// hidden and the target should follow). The label is disabled so the level HUD
// never draws it as one of its own.
inline TextLabel* MirroredLabel(engine::GameObject* holder, engine::ui::Text* target,
                                engine::GameObject* mirrorOn = nullptr, TextMirror** mirror = nullptr) {
  auto* l = holder->AddComponent<TextLabel>();
  l->text = target ? target->text : "";
  l->SetEnabled(false);
  auto* m = (mirrorOn ? mirrorOn : holder)->AddComponent<TextMirror>();
  m->source = l;
  m->target = target;
  if (mirror) *mirror = m;
  return l;
}

}  // namespace game
