#include "game/scenes/HudWidgets.h"

#include "engine/core/GameObject.h"
#include "engine/core/Transform.h"
#include "engine/ui/Widgets.h"
#include "game/core/TextLabel.h"

namespace game {

using engine::Vec2;
namespace ui = engine::ui;

namespace {
constexpr Vec2 kCanvas{1280, 720};

ui::RectTransform* PlaceTopLeft(engine::GameObject* g, Vec2 topLeft, Vec2 size) {
  auto* rt = g->AddComponent<ui::RectTransform>();
  rt->anchorMin = rt->anchorMax = Vec2(0, 1);
  rt->pivot = Vec2(0, 1);
  rt->anchoredPosition = Vec2(topLeft.x, -topLeft.y);
  rt->sizeDelta = size;
  return rt;
}
}  // namespace

void HudWidgets::Awake() {
  auto* canvas = gameObject()->AddComponent<ui::Canvas>();
  canvas->referenceResolution = kCanvas;
  gameObject()->AddComponent<ui::RectTransform>()->Stretch();
}

void HudWidgets::Bind(TextLabel* l) {
  auto* g = engine::GameObject::Create("ui_" + l->gameObject()->name, transform());
  PlaceTopLeft(g, l->position, Vec2(kCanvas.x - l->position.x, l->size * 3));
  auto* t = g->AddComponent<ui::Text>();
  t->fontSize = l->size;
  t->color = l->color;
  t->shadowColor = engine::Vec4(0, 0, 0, 0.7f);
  t->wrap = false;
  proxies_[l->InstanceId()] = {l, g, t, l};
}

void HudWidgets::Bind(HudButton* b) {
  auto* g = engine::GameObject::Create("ui_" + b->gameObject()->name, transform());
  PlaceTopLeft(g, b->position, b->extent);
  auto* img = g->AddComponent<ui::Image>();
  img->color = engine::Vec4(0.1f, 0.12f, 0.2f, 0.55f);
  img->cornerRadius = 8;
  auto* button = g->AddComponent<ui::Button>();
  engine::Ref<HudButton> ref(b);
  button->onClick.AddListener([ref] {
    if (auto* h = ref.get()) h->Click();
  });
  button->onPointerDown.AddListener([ref] {
    if (auto* h = ref.get(); h && h->onHold) h->onHold(true);
  });
  button->onPointerUp.AddListener([ref] {
    if (auto* h = ref.get(); h && h->onHold) h->onHold(false);
  });
  auto* cap = engine::GameObject::Create("caption", g->transform());
  cap->AddComponent<ui::RectTransform>()->Stretch();
  auto* t = cap->AddComponent<ui::Text>();
  t->text = b->caption;
  t->fontSize = 24;
  t->alignment = ui::TextAnchor::MiddleCenter;
  proxies_[b->InstanceId()] = {b, g, {}, nullptr};
}

void HudWidgets::LateUpdate() {
  if (!scanned_) {  // labels made before this HUD existed
    scanned_ = true;
    for (auto* l : engine::FindObjectsOfType<TextLabel>(true)) TextLabel::created.emplace_back(l);
    for (auto* b : engine::FindObjectsOfType<HudButton>(true)) HudButton::created.emplace_back(b);
  }
  auto labels = std::move(TextLabel::created);
  TextLabel::created.clear();
  for (auto& r : labels)
    if (auto* l = r.get(); l && !proxies_.count(l->InstanceId())) Bind(l);
  auto buttons = std::move(HudButton::created);
  HudButton::created.clear();
  for (auto& r : buttons)
    if (auto* b = r.get(); b && !proxies_.count(b->InstanceId())) Bind(b);
  for (auto it = proxies_.begin(); it != proxies_.end();) {
    engine::Component* src = it->second.source.get();
    engine::GameObject* w = it->second.widget.get();
    if (!src || !w) {
      if (w) engine::Destroy(w);
      it = proxies_.erase(it);
      continue;
    }
    bool shown = src->isActiveAndEnabled();
    if (w->activeSelf() != shown) w->SetActive(shown);
    if (it->second.label && shown)
      if (auto* t = static_cast<ui::Text*>(it->second.text.get())) {
        // Labels may move and fade after they are bound (name tags over bodies).
        const TextLabel* l = it->second.label;
        if (t->text != l->text) t->text = l->text;
        t->color = l->color;
        if (auto* rt = w->GetComponent<ui::RectTransform>()) rt->anchoredPosition = Vec2(l->position.x, -l->position.y);
      }
    ++it;
  }
}

}  // namespace game
