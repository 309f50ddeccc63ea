/*
 * Builds the podium as a small stage with its own camera, light and layer, and takes over the view
 * while it is active. BuildRacePodium creates the steps, figures and name tags, stores references
 * to them in the caller's three figures and returns the stage switched off. The finish screen
 * later dresses and shows single figures through those references. Activating the root pauses the
 * other cameras, and deactivating it brings them back.
 */
#include "game/ghosts/RacePodium.h"

#include <string>

#include "engine/core/GameObject.h"
#include "engine/core/Transform.h"
#include "engine/input/Input.h"
#include "engine/render/Material.h"
#include "engine/render/Mesh.h"
#include "engine/ui/Widgets.h"
#include "game/economy/InventoryHelpers.h"
#include "game/ghosts/Race.h"
#include "game/presentation/ItemModels.h"
#include "game/presentation/RaceAnimation.h"
#include "game/ui/Theme.h"

namespace game {

using engine::GameObject;
using engine::Vec2;
using engine::Vec3;
using engine::Vec4;
namespace r = engine::render;
namespace ui = engine::ui;
namespace th = theme;

namespace {

// Stage layout (podium space, the camera looks along +Z): second place on the
// left, first in the middle, third on the right.
constexpr float kStageX = 0.55f, kStageZ = 1.8f;
// Indexed by place minus one, so the middle comes first: x is 0.55, -1.15 and 2.25. The distance
// of 1.7 leaves a gap of 0.1 between steps that are 1.6 wide.
constexpr float kStepX[3] = {kStageX, kStageX - 1.7f, kStageX + 1.7f};
constexpr float kStepHeight[3] = {1.0f, 0.7f, 0.45f};
constexpr float kStepSize = 1.6f;
// The camera for wide screens; RaceFinishCamera moves it for 4:3.
const Vec3 kCameraPosition(4.65f, 2.5f, -6.05f);

// Children don't take over a parent's layer by themselves here, so the whole tree is walked,
// inactive objects included.
void SetLayerRecursive(GameObject* g, int layer) {
  g->layer = layer;
  for (auto* c : g->transform()->children()) SetLayerRecursive(c->gameObject(), layer);
}

// The position is the centre of the box, which is why a step of height h is placed at h / 2 to
// stand on the ground at 0.
GameObject* Block(engine::Transform* parent, const std::string& name, const Vec3& at, const Vec3& size,
                  const Vec4& colour) {
  auto* g = GameObject::Create(name, parent);
  g->transform()->SetLocalPosition(at);
  g->transform()->SetLocalScale(size);
  g->AddComponent<r::MeshRenderer>(r::Mesh::Box(), r::Material::Colored(colour, name));
  return g;
}

// A world-space canvas at `at` (podium space); returns its transform.
engine::Transform* Tag(engine::Transform* parent, const std::string& name, const Vec3& at, Vec2 size) {
  auto* tag = GameObject::Create(name, parent);
  tag->transform()->SetLocalPosition(at);
  auto* canvas = tag->AddComponent<ui::Canvas>();
  canvas->renderMode = ui::RenderMode::WorldSpace;
  canvas->referenceResolution = size;
  // Turns canvas units into world units: a 120 by 80 place number becomes 1.5 by 1 and fits a step
  // 1.6 wide, while a 136 wide name tag becomes 1.7, exactly the distance between two steps.
  canvas->worldUnitsPerCanvasUnit = 0.0125f;
  tag->AddComponent<ui::RectTransform>()->Stretch();
  return tag->transform();
}

}  // namespace

// The height is held at 1 or more to avoid a division by zero when there is no window size. The
// position is local, so it stays relative to the podium root.
void RaceFinishCamera::Start() {
  const float aspect = float(engine::Screen::width) / float(std::max(1, engine::Screen::height));
  if (MovesFor(aspect)) transform()->SetLocalPosition(squareScreenPosition);
}

// Only cameras that are really running are paused and remembered. One that was already off isn't
// in the list, so OnDisable won't switch it on by mistake.
void RacePodium::OnEnable() {
  paused_.clear();
  for (auto* c : r::Camera::allCameras())
    if (c != camera.get() && c->enabled() && c->gameObject()->activeInHierarchy()) {
      c->SetEnabled(false);
      paused_.emplace_back(c);
    }
}

void RacePodium::Start() {
  if (auto* l = light.get()) l->SetEnabled(r::Light::Sun() == nullptr);
}

void RacePodium::OnDisable() {
  // A remembered camera may have been destroyed while the podium was up; its reference then gives
  // null and is skipped.
  for (auto& c : paused_)
    if (auto* cam = c.get()) cam->SetEnabled(true);
  paused_.clear();
}

// The parameter is a reference to an array of exactly three, so a caller can't pass a shorter one.
// The references written here are what DressFigure works on.
GameObject* BuildRacePodium(RacePlayerUi (&figures)[3]) {
  const ItemBilgi* catalogue = InventoryHelpers::itemBilgi();
  auto* root = GameObject::Create("Kursu");
  root->transform()->SetPosition(kPodiumPlace);
  auto* rt = root->transform();

  Block(rt, "floor", Vec3(kStageX, -0.05f, 20), Vec3(60, 0.1f, 60), Vec4(0.16f, 0.18f, 0.26f, 1));
  const Vec4 stepColour[3] = {Vec4(0.86f, 0.68f, 0.22f, 1), Vec4(0.70f, 0.73f, 0.80f, 1), Vec4(0.72f, 0.45f, 0.25f, 1)};

  for (int i = 0; i < 3; ++i) {
    const float h = kStepHeight[i];
    Block(rt, "step" + std::to_string(i + 1), Vec3(kStepX[i], h * 0.5f, kStageZ), Vec3(kStepSize, h, kStepSize),
          stepColour[i]);
    // The place number on the step's front.
    auto* number = Tag(rt, "place" + std::to_string(i + 1), Vec3(kStepX[i], h * 0.5f, kStageZ - kStepSize * 0.5f - 0.02f),
                       Vec2(120, 80));
    th::HudLabel(number, "txt", std::to_string(i + 1), th::kTitle, ui::TextAnchor::MiddleCenter, th::kCenter, Vec2(0),
                 Vec2(120, 80), false)
        ->bold = true;

    RacePlayerUi& fig = figures[i];
    BodyParts body = BuildBody(rt, catalogue, "racePlayer" + std::to_string(i + 1));
    body.root->transform()->SetLocalPosition(Vec3(kStepX[i], h, kStageZ));
    body.root->transform()->SetLocalRotation(engine::math::Euler(0, 180, 0));  // facing the camera
    // Hidden from the start, because DressFigure touches the cape only for an id other than 0.
    body.cape->SetActive(false);
    fig.root = body.root;
    fig.cape = body.cape;
    fig.playerEffects = body.playerEffect;
    auto* anim = body.root->AddComponent<RaceAnimPlayer>();
    anim->Bind(body);
    anim->SetRaceAnimation(catalogue && !catalogue->RaceAnimAnimators.empty() ? catalogue->RaceAnimAnimators[0]
                                                                               : "race_plain_finish");
    fig.animator = anim;
    body.root->SetActive(false);

    // Name tag over the head: the nick, and the flag and rank beneath it.
    auto* tag = Tag(rt, "tag" + std::to_string(i + 1), Vec3(kStepX[i], h + 2.35f, kStageZ), Vec2(136, 76));
    auto* nick = th::HudLabel(tag, "nickTxt", "", th::kBody, ui::TextAnchor::MiddleCenter, th::kTop, Vec2(0, 0),
                              Vec2(136, 34));
    nick->bold = true;
    fig.nickTxt = nick;
    fig.playerFlag = th::Picture(tag, "playerFlag", "", th::kBottom, Vec2(-26, 2), Vec2(46, 31));
    fig.rankImg = th::Picture(tag, "rankImg", "", th::kBottom, Vec2(26, 2), Vec2(46, 34));
    fig.playerFlag.get()->gameObject()->SetActive(false);
    // The tag hangs on the stage, not on the body, so it isn't hidden with the figure and needs
    // its own reference and switch.
    fig.tag = tag->gameObject();
    tag->gameObject()->SetActive(false);
  }

  auto* camGo = GameObject::Create("RaceFinishCamera", rt);
  camGo->transform()->SetLocalPosition(kCameraPosition);
  auto* cam = camGo->AddComponent<r::Camera>();
  cam->fieldOfView = 60;
  cam->nearClipPlane = 0.2f;
  // The floor ends at z = 50 and the camera stands at -6.05, so a range of 60 still reaches its
  // far edge.
  cam->farClipPlane = 60;
  cam->depth = 10;
  cam->cullingMask = 1 << kPodiumLayer;
  camGo->AddComponent<RaceFinishCamera>();
  // A light of its own for scenes without a sun (the level's sun lights it otherwise).
  auto* lightGo = GameObject::Create("PodiumLight", rt);
  lightGo->transform()->SetLocalRotation(engine::math::Euler(40, -30, 0));
  auto* light = lightGo->AddComponent<r::Light>();
  light->shadows = r::LightShadows::None;
  // Stays off until RacePodium::Start has checked whether the scene has a sun.
  light->SetEnabled(false);
  auto* podium = root->AddComponent<RacePodium>();
  podium->camera = cam;
  podium->light = light;
  // Has to come after the last object is created, since the camera draws this layer alone and
  // anything added later would be invisible to it.
  SetLayerRecursive(root, kPodiumLayer);
  root->SetActive(false);
  return root;
}

}  // namespace game
