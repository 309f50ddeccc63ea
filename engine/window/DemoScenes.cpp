// Scenes of the front end itself: a small course to look at ("render_demo") and
// the fixed scene the pixel tests capture ("render_test").
#include <cmath>
#include <cstdio>

#include "engine/anim/Animator.h"
#include "engine/audio/Audio.h"
#include "engine/core/Scene.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "engine/render/Components.h"
#include "engine/render/RenderSettings.h"
#include "engine/ui/Widgets.h"
#include "engine/window/FrontEnd.h"

namespace engine::window {
namespace {

using render::Material;
using render::Mesh;
using render::MeshRenderer;

// Both pointers are taken by value and this function's own copies are moved into the renderer, so
// one mesh or material can be handed to many objects, as BuildDemo does with its ramps, pillars
// and steps.
GameObject* Solid(const char* name, std::shared_ptr<Mesh> mesh, std::shared_ptr<Material> mat, Vec3 pos,
                  Vec3 scale = Vec3(1), Vec3 euler = Vec3(0)) {
  GameObject* go = GameObject::Create(name);
  go->transform()->SetPosition(pos);
  go->transform()->SetLocalScale(scale);
  go->transform()->SetEulerAngles(euler);
  go->AddComponent<MeshRenderer>(std::move(mesh), std::move(mat));
  return go;
}

GameObject* Sun(Vec3 euler, Vec3 color, float intensity) {
  GameObject* go = GameObject::Create("Sun");
  go->transform()->SetEulerAngles(euler);
  auto* l = go->AddComponent<render::Light>();
  l->color = color;
  l->intensity = intensity;
  return go;
}

// Sets the start pose only. In the demo DemoFlight replaces both position and rotation on its
// first Update, so there just the field of view and the far plane last.
render::Camera* MainCamera(Vec3 pos, Vec3 euler, float fov) {
  GameObject* go = GameObject::Create("Main Camera");
  go->tag = "MainCamera";
  go->transform()->SetPosition(pos);
  go->transform()->SetEulerAngles(euler);
  auto* c = go->AddComponent<render::Camera>();
  c->fieldOfView = fov;
  c->farClipPlane = 600;
  return c;
}

// ---- widgets helpers

ui::RectTransform* Rt(GameObject* go) {
  // Reuses a RectTransform that is already there, so Rt can be called again on a finished object
  // to change its layout. BuildDemo does this to inset labels that Label has already stretched.
  auto* rt = go->GetComponent<ui::RectTransform>();
  return rt ? rt : go->AddComponent<ui::RectTransform>();
}

// No pivot is passed, so Place puts the pivot at the anchor point too, and pos is the gap between
// matching corners or edges. On a 1920x1080 canvas, anchor {1, 1}, pos {-28, -28} and size {300,
// 300} cover x 1592 to 1892 and y 752 to 1052.
GameObject* Panel(Transform* parent, const char* name, Vec2 anchor, Vec2 pos, Vec2 size, Vec4 color, float radius = 0) {
  GameObject* go = GameObject::Create(name, parent);
  Rt(go)->Place(anchor, pos, size);
  auto* img = go->AddComponent<ui::Image>();
  img->color = color;
  img->cornerRadius = radius;
  return go;
}

// The text fills its parent, so align places it within the whole panel. The Text is returned so
// that callers can go on to set bold, line spacing or a tighter Stretch.
ui::Text* Label(Transform* parent, const char* name, const std::string& text, float size, ui::TextAnchor align,
                Vec4 color = Vec4(1)) {
  GameObject* go = GameObject::Create(name, parent);
  Rt(go)->Stretch();
  auto* t = go->AddComponent<ui::Text>();
  t->text = text;
  t->fontSize = size;
  t->alignment = align;
  t->color = color;
  t->shadowColor = Vec4(0, 0, 0, 0.55f);
  return t;
}

// Flies the camera along a gentle loop over the course.
class DemoFlight : public Component {
 public:
  // The pose is a pure function of Time::time, so it does not depend on frame rate or on the
  // previous pose. One loop takes 2 * pi / 0.12, about 52 seconds. x stays within 26 of the
  // centre, y between 6 and 9, z between -42 and -18. At time 0, t is 0.6 and the camera is near
  // (14.7, 8.9, -20.1).
  void Update() override {
    float t = Time::time * 0.12f + 0.6f;
    Vec3 p(std::sin(t) * 26.0f, 7.5f + std::sin(t * 2.0f) * 1.5f, -30.0f + std::cos(t) * 12.0f);
    transform()->SetPosition(p);
    // Must follow SetPosition, since the direction is taken from the current position. The target
    // runs 0.5 radians ahead of the camera's own swing and stays at z 18, beyond the camera's
    // furthest z of -18, so the view keeps pointing down the course.
    transform()->LookAt(Vec3(std::sin(t + 0.5f) * 10.0f, 3.0f, 18.0f));
  }
};

// Speed and time labels, so the HUD reads like a run in progress.
class DemoHud : public Component {
 public:
  Ref<ui::Text> speed, timer;
  Ref<ui::Image> boost;
  void Update() override {
    // The offset makes the clock start where the Timer label's initial text stands, at 00:42.317.
    float t = Time::time + 42.317f;
    // Swings between 240 and 520 about every 9 seconds; the cast drops the fraction.
    int v = int(380 + 140 * std::sin(Time::time * 0.7f));
    // Only the number carries a size tag, so SPEED falls back to the label's own fontSize of 30.
    // The AA in its colour is alpha, about two thirds opaque.
    if (auto* s = speed.get()) s->text = "<size=64><b>" + std::to_string(v) + "</b></size>\n<color=#FFFFFFAA>SPEED</color>";
    if (auto* tt = timer.get()) {
      char buf[32];
      // Each part is cut off, not rounded, so milliseconds cannot reach 1000: t = 75.5 gives
      // 01:15.500.
      std::snprintf(buf, sizeof buf, "%02d:%02d.%03d", int(t) / 60, int(t) % 60, int(std::fmod(t, 1.0f) * 1000));
      tt->text = buf;
    }
    // Stays between 0.05 and 0.95, so the bar is never quite empty or full.
    if (auto* b = boost.get()) b->fillAmount = 0.5f + 0.45f * std::sin(Time::time * 0.4f);
  }
};

void BuildDemo(Scene&) {
  using render::SkyMaterial;
  // These settings are static and shared by all scenes, so the reset has to come before the
  // assignments below, or it would undo them.
  render::RenderSettings::Reset();
  render::RenderSettings::skybox = SkyMaterial::Preset("Sunset");
  render::RenderSettings::fog = true;
  render::RenderSettings::fogMode = render::FogMode::ExponentialSquared;
  render::RenderSettings::fogDensity = 0.008f;
  render::RenderSettings::fogColor = {0.86f, 0.62f, 0.52f};
  render::RenderSettings::ambientLight = {0.46f, 0.42f, 0.50f};
  Sun({28, -35, 0}, {1.0f, 0.86f, 0.70f}, 1.15f);

  auto floor = Material::Checker({0.36f, 0.38f, 0.42f, 1}, {0.30f, 0.32f, 0.36f, 1}, 2);
  floor->glossiness = 0.1f;
  Solid("Floor", Mesh::Plane(400, 1), floor, {0, 0, 0});

  auto teal = Material::Grid({0.10f, 0.62f, 0.66f, 1}, {0.03f, 0.25f, 0.30f, 1}, 1);
  auto coral = Material::Grid({0.95f, 0.45f, 0.30f, 1}, {0.45f, 0.16f, 0.10f, 1}, 1);
  auto white = Material::Grid({0.86f, 0.86f, 0.84f, 1}, {0.55f, 0.55f, 0.55f, 1}, 1);
  auto glow = Material::Colored({0.2f, 0.9f, 1.0f, 1});
  glow->emission = {0.3f, 1.2f, 1.4f};
  glow->unlit = true;
  auto glass = Material::Colored({0.55f, 0.85f, 1.0f, 0.35f});

  // Surf ramps: pairs of wedges facing each other down the course.
  auto wedge = Mesh::Wedge();
  for (int i = 0; i < 4; ++i) {
    float z = 12.0f + float(i) * 24.0f;
    // The quarter turn about y lays the x scale of 18 along the course. Colours swap sides on each
    // pair: left is teal for even i and coral for odd.
    Solid("RampL", wedge, i % 2 ? coral : teal, {-9, 4, z}, {18, 8, 8}, {0, 90, 0});
    Solid("RampR", wedge, i % 2 ? teal : coral, {9, 4, z}, {18, 8, 8}, {0, -90, 0});
  }
  // Start platform and pillars.
  auto box = Mesh::Box();
  Solid("Start", box, white, {0, 0.5f, -16}, {14, 1, 10});
  Solid("StartEdge", box, glow, {0, 1.05f, -11}, {14, 0.1f, 0.25f});
  auto cyl = Mesh::Cylinder(28);
  for (int i = 0; i < 6; ++i) {
    // Even i goes left, odd goes right, and the integer division i / 2 gives both pillars of a
    // pair the same z: -4, 32, then 68.
    float x = (i % 2 ? 1.0f : -1.0f) * 22.0f;
    Solid("Pillar", cyl, white, {x, 6, -4.0f + float(i / 2) * 36.0f}, {2.5f, 6, 2.5f});
    Solid("PillarRing", cyl, glow, {x, 12.2f, -4.0f + float(i / 2) * 36.0f}, {2.8f, 0.12f, 2.8f});
  }
  // Floating steps and a few round things.
  for (int i = 0; i < 5; ++i)
    Solid("Step", box, i % 2 ? teal : coral, {-4.0f + float(i) * 2.0f, 2.0f + float(i) * 1.2f, -8.0f + float(i) * 2.5f},
          {3, 0.5f, 3});
  Solid("Orb", Mesh::Sphere(32, 20), coral, {6, 3, -6}, Vec3(2.5f));
  GameObject* spinner = Solid("Spinner", Mesh::Capsule(24), glass, {-6, 3, -4}, {1.4f, 1.4f, 1.4f}, {0, 0, 30});
  auto* an = spinner->AddComponent<anim::Animator>();
  an->AddState({"Spin", {anim::ProceduralClip::Kind::Spin, 0, 1, {0, 1, 0}}, 6.0f});

  // A name tag over the ghost: a world-space label.
  GameObject* tagGo = GameObject::Create("GhostTag");
  // Same x and z as the Spinner and 2.6 above its centre. The tag is a root object, not a child,
  // so the capsule's spin and tilt do not reach it.
  tagGo->transform()->SetPosition({-6, 5.6f, -4});
  auto* tagCanvas = tagGo->AddComponent<ui::Canvas>();
  tagCanvas->renderMode = ui::RenderMode::WorldSpace;
  tagCanvas->referenceResolution = {260, 64};
  // 260 x 64 canvas units at 0.02 make a tag 5.2 by 1.28 world units.
  tagCanvas->worldUnitsPerCanvasUnit = 0.02f;
  GameObject* tagBg = Panel(tagGo->transform(), "Bg", {0.5f, 0.5f}, {0, 0}, {260, 64}, {0.05f, 0.06f, 0.09f, 0.6f}, 14);
  GameObject* tagRank = GameObject::Create("Rank", tagBg->transform());
  Rt(tagRank)->Place({0, 0.5f}, {6, 0}, {52, 52}, {0, 0.5f});
  tagRank->AddComponent<ui::Image>()->sprite = render::Texture2D::Load("art/ranks/rank_15");
  auto* tagText = Label(tagBg->transform(), "Nick", "<b>Rook</b>", 34, ui::TextAnchor::MiddleCenter);
  // The badge covers x 6 to 58, so the text starts at 58 and is centred in the 194 units left
  // over.
  Rt(tagText->gameObject())->Stretch({58, 0}, {8, 0});

  render::Camera* cam = MainCamera({0, 7, -34}, {12, 0, 0}, 70);
  cam->gameObject()->AddComponent<DemoFlight>();

  // A still overhead picture for the minimap.
  GameObject* mm = GameObject::Create("MinimapCamera");
  mm->transform()->SetPosition({0, 100, 30});
  // Turned straight down from 100 units up; the far plane of 200 leaves the floor well within
  // range.
  mm->transform()->SetEulerAngles({90, 0, 0});
  auto* mc = mm->AddComponent<render::Camera>();
  mc->orthographic = true;
  mc->orthographicSize = 60;
  mc->farClipPlane = 200;
  mc->targetTexture = std::make_shared<render::RenderTexture>(256, 256);
  mc->clearFlags = render::ClearFlags::SolidColor;
  mc->backgroundColor = {0.08f, 0.09f, 0.12f, 1};
  // Disabled so that it is not drawn every frame; RenderOnce below calls Render on it directly.
  mc->SetEnabled(false);
  auto minimapTexture = mc->targetTexture;

  // HUD.
  GameObject* canvasGo = GameObject::Create("HUD");
  auto* canvas = canvasGo->AddComponent<ui::Canvas>();
  canvas->referenceResolution = {1920, 1080};
  Transform* root = canvasGo->transform();

  GameObject* timerBg = Panel(root, "TimerBg", {0.5f, 1}, {0, -28}, {360, 92}, {0.05f, 0.06f, 0.09f, 0.62f}, 18);
  auto* timer = Label(timerBg->transform(), "Timer", "00:42.317", 56, ui::TextAnchor::MiddleCenter);
  timer->bold = true;

  GameObject* speedBg = Panel(root, "SpeedBg", {0.5f, 0}, {0, 40}, {300, 150}, {0.05f, 0.06f, 0.09f, 0.55f}, 22);
  auto* speed = Label(speedBg->transform(), "Speed", "", 30, ui::TextAnchor::MiddleCenter);
  speed->lineSpacing = 0.9f;

  // SpeedBg reaches from y 40 to 190, so the bar at 204 sits 14 units above it. Changing that
  // panel's height means moving this too.
  GameObject* boostBg = Panel(root, "BoostBg", {0.5f, 0}, {0, 204}, {420, 18}, {0.05f, 0.06f, 0.09f, 0.6f}, 9);
  GameObject* boostFill = GameObject::Create("BoostFill", boostBg->transform());
  // Leaves a fill 12 units high, which the corner radius of 6 rounds off completely at the ends.
  Rt(boostFill)->Stretch({3, 3}, {3, 3});
  auto* boostImg = boostFill->AddComponent<ui::Image>();
  boostImg->color = {0.25f, 0.9f, 1.0f, 1};
  boostImg->type = ui::ImageType::Filled;
  boostImg->cornerRadius = 6;

  GameObject* mapFrame = Panel(root, "MinimapFrame", {1, 1}, {-28, -28}, {300, 300}, {0.05f, 0.06f, 0.09f, 0.7f}, 20);
  GameObject* map = GameObject::Create("Minimap", mapFrame->transform());
  Rt(map)->Stretch({10, 10}, {10, 10});
  auto* mapImg = map->AddComponent<ui::Image>();
  // The image shares ownership of the camera's render texture, so the picture appears here once it
  // has been rendered, with no further assignment.
  mapImg->sprite = minimapTexture;
  mapImg->cornerRadius = 14;
  GameObject* dot = Panel(map->transform(), "PlayerDot", {0.5f, 0.5f}, {0, 0}, {18, 18}, {1, 0.85f, 0.2f, 1}, 9);
  (void)dot;

  GameObject* menu = Panel(root, "MenuButton", {0, 1}, {28, -28}, {160, 72}, {0.96f, 0.42f, 0.28f, 1}, 16);
  // Tints the Image that Panel put on this object. The label on top does not block the pointer,
  // because Text turns raycastTarget off.
  menu->AddComponent<ui::Button>();
  auto* menuText = Label(menu->transform(), "Label", "MENU", 34, ui::TextAnchor::MiddleCenter);
  menuText->bold = true;

  GameObject* feed = Panel(root, "Feed", {0, 0}, {28, 28}, {620, 190}, {0.05f, 0.06f, 0.09f, 0.45f}, 14);
  auto* feedText = Label(feed->transform(), "Lines",
                         "<color=#FFD54A><b>Rook</b></color> finished in <b>01:12.044</b>\n"
                         "<color=#6FE3FF><b>Skarv</b></color>: gg, that ramp is <i>fast</i>\n"
                         "<color=#9BE870>+250</color> score platform",
                         28, ui::TextAnchor::MiddleLeft);
  Rt(feedText->gameObject())->Stretch({20, 10}, {20, 10});

  // Player card with the generated pictures: avatar, flag, rank badge.
  GameObject* card = Panel(root, "PlayerCard", {0, 1}, {28, -116}, {430, 112}, {0.05f, 0.06f, 0.09f, 0.6f}, 18);
  auto picture = [&](const char* name, const char* content, Vec2 pos, Vec2 size) {
    GameObject* g = GameObject::Create(name, card->transform());
    Rt(g)->Place({0, 0.5f}, pos, size, {0, 0.5f});
    auto* im = g->AddComponent<ui::Image>();
    im->sprite = render::Texture2D::Load(content);
    im->preserveAspect = true;
    // A null sprite draws as a plain rectangle, which would be white by default; dark grey makes a
    // missing picture less glaring.
    if (!im->sprite) im->color = {0.3f, 0.3f, 0.35f, 1};
    return im;
  };
  picture("Avatar", "art/avatars/avatar_7", {12, 0}, {88, 88})->cornerRadius = 16;
  picture("Flag", "art/Flags/flags_30", {112, -24}, {48, 32});
  picture("Rank", "art/ranks/rank_9", {338, 0}, {84, 84});
  GameObject* nick = GameObject::Create("Nick", card->transform());
  // The card is 430 x 112. This takes the upper band, y 56 to 104, and ends at x 330, 8 short of
  // the rank badge.
  Rt(nick)->Stretch({112, 56}, {100, 8});
  auto* nickText = nick->AddComponent<ui::Text>();
  nickText->text = "<b>Skarv</b>";
  nickText->fontSize = 34;
  nickText->alignment = ui::TextAnchor::MiddleLeft;
  GameObject* title = GameObject::Create("Title", card->transform());
  // The lower band, y 8 to 56, level with the flag, which ends at x 160.
  Rt(title)->Stretch({170, 8}, {100, 56});
  auto* titleText = title->AddComponent<ui::Text>();
  titleText->text = "<color=#FFD54A>Gold Skarver III</color>";
  titleText->fontSize = 24;
  titleText->alignment = ui::TextAnchor::MiddleLeft;
  // Only 160 units wide, so a long title runs on past its rect instead of breaking into a second
  // line.
  titleText->wrap = false;

  // Wind over the course.
  auto* ambient = canvasGo->AddComponent<audio::AudioSource>();
  ambient->clip = audio::AudioClip::Load("sounds/ambient");
  ambient->loop = true;
  ambient->volume = 0.6f;
  ambient->playOnAwake = true;

  auto* hud = canvasGo->AddComponent<DemoHud>();
  hud->speed = speed;
  hud->timer = timer;
  hud->boost = boostImg;

  // The minimap camera renders its still picture once, after the scene exists.
  class RenderOnce : public Component {
   public:
    Ref<render::Camera> cam;
    int frames = 0;
    void LateUpdate() override {
      // The counter keeps rising, so this holds in the first LateUpdate only. If the camera is
      // gone by then, there is no second try.
      if (++frames == 1)
        if (auto* c = cam.get()) c->Render();
    }
  };
  canvasGo->AddComponent<RenderOnce>()->cam = mc;
}

}  // namespace

// The fixed scene of the pixel tests; numbers here are what the tests check.
void BuildRenderTest(Scene&) {
  render::RenderSettings::Reset();
  // Built by hand instead of from a preset, so changes to the presets leave the tested colours
  // alone.
  auto sky = std::make_shared<render::SkyMaterial>();
  sky->name = "Test";
  sky->top = {0.10f, 0.30f, 0.80f};
  sky->horizon = {0.60f, 0.75f, 0.90f};
  sky->bottom = {0.30f, 0.30f, 0.30f};
  sky->sunSize = 0;
  render::RenderSettings::skybox = sky;
  render::RenderSettings::fog = true;
  render::RenderSettings::fogMode = render::FogMode::Linear;
  // Measured from the camera at z -4, CentreBox is centred 10 units deep and FarBox 64, so the
  // boxes sample both ends of the fog range.
  render::RenderSettings::fogStartDistance = 5;
  render::RenderSettings::fogEndDistance = 80;
  render::RenderSettings::fogColor = {0.05f, 0.05f, 0.06f};
  render::RenderSettings::ambientLight = {0.4f, 0.4f, 0.4f};
  Sun({50, 30, 0}, {1, 1, 1}, 1.0f);
  Solid("Floor", Mesh::Plane(200, 1), Material::Checker({0.7f, 0.7f, 0.7f, 1}, {0.5f, 0.5f, 0.5f, 1}, 2), {0, 0, 0});
  auto red = Material::Colored({0.9f, 0.2f, 0.1f, 1});
  // Unlit, so the box colour does not vary with the sun or ambient light; the green ShadowCaster
  // is the one lit box.
  red->unlit = true;
  Solid("CentreBox", Mesh::Box(), red, {0, 2, 6}, Vec3(2));
  auto white = Material::Colored({0.9f, 0.9f, 0.9f, 1});
  white->unlit = true;
  Solid("NearBox", Mesh::Box(), white, {-3.5f, 1.5f, 8}, Vec3(1.5f));
  Solid("FarBox", Mesh::Box(), white, {14, 5, 60}, Vec3(6));
  Solid("ShadowCaster", Mesh::Box(), Material::Colored({0.3f, 0.6f, 0.3f, 1}), {4, 1.5f, 4}, Vec3(1.5f, 3, 1.5f));
  // Level with CentreBox and looking straight along z, which puts that box in the middle of the
  // picture. Nothing moves this camera, so frames stay comparable.
  MainCamera({0, 2, -4}, {0, 0, 0}, 60);
}

// Has to run before LoadScene is given either name. The --list-scenes option prints its own fixed
// list, so a scene added here must be added there as well.
void RegisterDemoScenes() {
  SceneManager::RegisterBuilder("render_demo", BuildDemo);
  SceneManager::RegisterBuilder("render_test", BuildRenderTest);
}

}  // namespace engine::window
