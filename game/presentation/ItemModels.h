#pragma once
// The item models, built in code from boxes, cylinders and extruded outlines: one
// knife model per family (named as the catalogue's model names, lower case), the
// gloved hand, the third-person body with its cape and effect holder. Sizes are in
// world units: a knife is about 0.3 long, the body 1.8 tall.
#include <memory>
#include <string>
#include <vector>

#include "engine/core/GameObject.h"
#include "engine/render/Material.h"
#include "game/economy/ItemBilgi.h"

namespace game {

// The render material of a catalogue material (cached by name).
std::shared_ptr<engine::render::Material> RenderMaterial(const ItemMaterial& m);

// The object name of a knife model: the model name in lower case ("butterfly",
// "spinner", "gut hook" ...).
std::string KnifeModelObjectName(const std::string& modelName);

// One object per model id of the catalogue (hidden), under `parent`.
std::vector<engine::GameObject*> BuildKnifeModels(const ItemBilgi& c, engine::Transform* parent);

// Paints a knife model with knife index m's materials, by the model object's name:
// "butterfly" (the object and its grandchild: handle; its child: blade), a name
// starting with "spinner" (slots blade, handle, spinner extra), any other (slots
// handle, blade).
void ApplyKnifeMaterials(engine::GameObject* model, const ItemBilgi& c, int m);

// A gloved hand (one mesh, material slot 0 = the glove), fingers curled round a grip
// along +Z; `left` mirrors it.
engine::GameObject* BuildGlove(engine::Transform* parent, const std::string& name, bool left);
// Slot 0 of a glove gets glove index g's material (nothing for an unknown index).
void ApplyGloveMaterial(engine::GameObject* glove, const ItemBilgi& c, int g);

// The third-person body: pivot at the feet, facing +Z.
struct BodyParts {
  engine::GameObject* root = nullptr;
  engine::GameObject *torso = nullptr, *head = nullptr, *armL = nullptr, *armR = nullptr, *legL = nullptr,
                     *legR = nullptr;
  engine::GameObject* cape = nullptr;          // a cloth hinged at the shoulders
  engine::GameObject* playerEffect = nullptr;  // one child per effect (index e - 1)
  std::vector<engine::GameObject*> renderers;  // every body renderer (hidden in first person)
};
BodyParts BuildBody(engine::Transform* parent, const ItemBilgi* c, const std::string& name = "tpsModel");

}  // namespace game
