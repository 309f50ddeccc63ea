// Front-end benchmarks.
//   xvfb-run -s "-screen 0 1280x720x24" build/bench/bench_render
// BM_Frame500/<level>: one whole frame (Runtime::Frame with sky, shadows as the
// level allows, 500 meshes, a small HUD, then the buffer swap) of a 500-object
// scene at 1280x720, for the quality levels Fastest, Fast, Good, Beautiful and
// Fantastic, and Good without shadows / Beautiful without MSAA to show their cost. BM_Widgets200: building the ImGui draw lists of a
// 200-widget screen on the CPU (no GL).
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "engine/core/Runtime.h"
#include "engine/core/Scene.h"
#include "engine/core/Transform.h"
#include "engine/input/Input.h"
#include "engine/render/Components.h"
#include "engine/render/RenderSettings.h"
#include "engine/render/Renderer.h"
#include "engine/ui/UI.h"
#include "engine/window/FrontEnd.h"

using namespace engine;

namespace {

// Measures whole frames of a built scene in a real window, and the building of UI draw lists
// without one. The window is opened on the first request and shared by the frame variants, which
// differ only in global quality settings put back after each run. The scene is made by a
// registered builder, so each variant loads the same content anew. The widget benchmark runs last,
// because it clears the runtime and shuts the front end down.
void Build500(Scene&) {
  using namespace engine::render;
  RenderSettings::Reset();
  RenderSettings::skybox = SkyMaterial::Preset("Day");
  RenderSettings::fog = true;
  RenderSettings::fogDensity = 0.006f;
  GameObject* sun = GameObject::Create("Sun");
  sun->transform()->SetEulerAngles({40, -30, 0});
  sun->AddComponent<Light>();
  auto floor = Material::Checker({0.4f, 0.42f, 0.46f, 1}, {0.33f, 0.35f, 0.39f, 1}, 2);
  GameObject* f = GameObject::Create("Floor");
  f->AddComponent<MeshRenderer>(Mesh::Plane(600, 1), floor);
  std::shared_ptr<Mesh> meshes[] = {Mesh::Box(), Mesh::Wedge(), Mesh::Cylinder(20), Mesh::Sphere(20, 12)};
  std::shared_ptr<Material> mats[] = {Material::Grid({0.1f, 0.6f, 0.65f, 1}, {0.03f, 0.25f, 0.3f, 1}),
                                      Material::Grid({0.95f, 0.45f, 0.3f, 1}, {0.45f, 0.16f, 0.1f, 1}),
                                      Material::Colored({0.85f, 0.85f, 0.82f, 1})};
  // The floor is the 500th mesh.
  for (int i = 0; i < 499; ++i) {
    GameObject* go = GameObject::Create("Obj");
    // 25 columns 9 apart give x from -108 to 108; the integer division gives 20 rows with z from
    // -20 to 151. Object 30, for example, is column 5 of row 1, at x = -63 and z = -11.
    float x = float(i % 25) * 9.0f - 108, z = float(i / 25) * 9.0f - 20;
    go->transform()->SetPosition({x, 1.5f + float(i % 3), z});
    go->transform()->SetLocalScale({3, 2 + float(i % 4), 3});
    go->transform()->SetEulerAngles({0, float(i * 37 % 360), 0});
    // Since 4 and 3 share no factor, all 12 pairs of mesh and material occur and neighbours in a
    // row differ in both.
    go->AddComponent<MeshRenderer>(meshes[i % 4], mats[i % 3]);
  }
  GameObject* cam = GameObject::Create("Main Camera");
  cam->tag = "MainCamera";
  cam->transform()->SetPosition({0, 8, -40});
  cam->transform()->SetEulerAngles({12, 0, 0});
  cam->AddComponent<Camera>()->farClipPlane = 500;
  GameObject* canvas = GameObject::Create("HUD");
  canvas->AddComponent<ui::Canvas>();
  for (int i = 0; i < 6; ++i) {
    GameObject* p = GameObject::Create("Panel", canvas->transform());
    // The horizontal anchors are 0, 0.2 and so on up to 1, along the top edge.
    p->AddComponent<ui::RectTransform>()->Place({float(i) / 5, 1}, {0, -20}, {240, 70});
    p->AddComponent<ui::Image>()->color = {0.05f, 0.06f, 0.09f, 0.6f};
    GameObject* t = GameObject::Create("Text", p->transform());
    t->AddComponent<ui::RectTransform>()->Stretch();
    auto* txt = t->AddComponent<ui::Text>();
    txt->text = "<b>00:42.317</b>";
    txt->alignment = ui::TextAnchor::MiddleCenter;
  }
}

// Tries once and remembers the outcome, so after a failure each later variant is skipped at once
// instead of trying again.
bool StartWindow() {
  static bool tried = false, ok = false;
  if (tried) return ok;
  tried = true;
  if (!std::getenv("DISPLAY")) return false;
  window::FrontEndOptions o;
  o.window.width = 1280;
  o.window.height = 720;
  // With vsync the swap would wait for the display and hide the cost of the frame.
  o.window.vsync = false;
  o.window.resizable = false;
  o.audio = false;
  ok = window::FrontEnd::Start(o);
  SceneManager::RegisterBuilder("bench_500", Build500);
  return ok;
}

void BM_Frame500(benchmark::State& state) {
  if (!StartWindow()) {
    state.SkipWithError("no display: run under xvfb-run");
    return;
  }
  // range(1): 0 as the level says, 1 without shadows, 2 without MSAA.
  render::QualitySettings::SetQualityLevel(int(state.range(0)));
  // A static setting that outlives the run, hence the reset at the end of the function.
  render::QualitySettings::shadowsEnabled = state.range(1) != 1;
  // -1 goes back to the sample count of the level itself.
  render::QualitySettings::SetAntiAliasing(state.range(1) == 2 ? 0 : -1);
  SceneManager::LoadScene("bench_500");
  // Builds the scene now, ahead of the warm-up frames.
  SceneManager::ProcessPendingLoads();
  for (int i = 0; i < 3; ++i) Runtime::Get().Frame(1.0f / 60);  // uploads, shadow map
  for (auto _ : state) {
    Runtime::Get().Frame(1.0f / 60);
    window::Window::Get()->Swap();  // what the game's loop does; the swap waits for the picture
  }
  const char* variant[] = {"", ", no shadows", ", no MSAA"};
  // The draw calls are those of the last frame rendered.
  state.SetLabel(render::QualitySettings::current().name + variant[state.range(1)] + ", draw calls " +
                 std::to_string(render::Renderer::Get().stats().drawCalls));
  render::QualitySettings::shadowsEnabled = true;
  render::QualitySettings::SetAntiAliasing(-1);
}
BENCHMARK(BM_Frame500)
    ->Args({0, 0})->Args({1, 0})->Args({3, 0})->Args({3, 1})->Args({4, 0})->Args({4, 2})->Args({5, 0})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_Widgets200(benchmark::State& state) {
  Runtime::Get().Reset();  // nothing left of the frame benchmark's scene
  // The layout needs a screen size, and no window is opened here to supply one.
  Screen::width = 1280;
  Screen::height = 720;
  ui::UI::Install();
  GameObject* canvas = GameObject::Create("Bench Canvas");
  canvas->AddComponent<ui::Canvas>();
  for (int i = 0; i < 100; ++i) {  // 100 panels with a label each: 200 widgets
    GameObject* p = GameObject::Create("Row", canvas->transform());
    // A grid of 10 by 10 anchors: panel 37 sits at (0.7, 0.3).
    p->AddComponent<ui::RectTransform>()->Place({float(i % 10) / 10, float(i / 10) / 10}, {0, 0}, {180, 100}, {0, 0});
    auto* img = p->AddComponent<ui::Image>();
    img->color = {0.1f, 0.12f, 0.16f, 0.8f};
    img->cornerRadius = 10;
    p->AddComponent<ui::Button>();
    GameObject* t = GameObject::Create("Label", p->transform());
    t->AddComponent<ui::RectTransform>()->Stretch({8, 8}, {8, 8});
    auto* txt = t->AddComponent<ui::Text>();
    txt->text = "<b>Player " + std::to_string(i) + "</b>\n<color=#FFD54A>01:12.044</color> Gold Skarver I";
    txt->fontSize = 24;
  }
  // Keeps the compiler from dropping a result that nothing else uses.
  for (auto _ : state) benchmark::DoNotOptimize(ui::UI::BuildDrawData());
  state.SetLabel(std::to_string(ui::UI::lastWidgetCount()) + " widgets, " + std::to_string(ui::UI::lastVertexCount()) +
                 " vertices");
  DestroyImmediate(canvas);
  window::FrontEnd::Shutdown();
}
// Has to stay registered after the frame benchmark: StartWindow would still report its remembered
// success once Shutdown has closed the window.
BENCHMARK(BM_Widgets200)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
