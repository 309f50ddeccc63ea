#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdlib>
#include <filesystem>

#include "engine/core/Runtime.h"
#include "engine/core/Scene.h"
#include "engine/input/Input.h"
#include "engine/render/Components.h"
#include "engine/render/RenderSettings.h"
#include "engine/render/Renderer.h"
#include "engine/window/FrontEnd.h"

using namespace engine;

namespace {

struct Rgb { int r, g, b; };

class PixelTest : public ::testing::Test {
 protected:
  static inline bool started = false;
  static void SetUpTestSuite() {
    if (!std::getenv("DISPLAY")) return;
    window::FrontEndOptions o;
    o.window.width = 640;
    o.window.height = 360;
    o.window.vsync = false;
    o.window.resizable = false;
    o.audio = false;
    started = window::FrontEnd::Start(o);
    window::RegisterDemoScenes();
  }
  static void TearDownTestSuite() {
    if (started) window::FrontEnd::Shutdown();
    started = false;
  }
  void SetUp() override {
    if (!started) GTEST_SKIP() << "no display (run under xvfb-run)";
  }

  Picture Capture(const char* quality) {
    render::QualitySettings::SetQualityLevel(std::string_view(quality));
    SceneManager::LoadScene("render_test");
    window::FrontEnd::Run({.frames = 2, .fixedDeltaTime = 1.0f / 60});
    auto pic = render::Renderer::Get().ReadScreen();
    EXPECT_TRUE(pic.has_value());
    if (!pic) return {};
    std::filesystem::path out = std::filesystem::path(SKARV_TEST_BIN_DIR) / (std::string("render_test_") + quality + ".png");
    render::WritePng(out, *pic);
    return *pic;
  }
  static Rgb At(const Picture& p, int x, int yFromTop) {
    size_t i = (size_t(yFromTop) * size_t(p.width) + size_t(x)) * 4;
    return {p.pixels[i], p.pixels[i + 1], p.pixels[i + 2]};
  }
  static Rgb AtWorld(const Picture& p, Vec3 world) {
    Vec3 s = render::Camera::main()->WorldToScreenPoint(world);
    return At(p, int(s.x), p.height - 1 - int(s.y));
  }
};

void ExpectNear(Rgb got, Rgb want, int tol, const char* what) {
  EXPECT_NEAR(got.r, want.r, tol) << what;
  EXPECT_NEAR(got.g, want.g, tol) << what;
  EXPECT_NEAR(got.b, want.b, tol) << what;
}

}  // namespace

TEST_F(PixelTest, SkyBoxAndFogReadAsExpected) {
  Picture p = Capture("Good");
  ASSERT_EQ(p.width, Screen::width);
  // Top centre: the sky gradient a little below the zenith colour (30° up).
  ExpectNear(At(p, p.width / 2, 1), {66, 113, 212}, 14, "sky at the top");
  // Centre: the unlit red box through a little linear fog (about 9 units away).
  ExpectNear(At(p, p.width / 2, p.height / 2), {218, 49, 25}, 8, "red box at the centre");
  // The same white box material is darker far away: the fog colour is near black.
  Rgb nearBox = AtWorld(p, {-3.5f, 1.5f, 7.25f});
  Rgb farBox = AtWorld(p, {14, 5, 57});
  EXPECT_GT(nearBox.r, 200);
  EXPECT_LT(farBox.r + 60, nearBox.r);
  EXPECT_NEAR(farBox.r, farBox.b, 12);  // fog keeps it grey
}

TEST_F(PixelTest, QualityLevelsLookDifferent) {
  Picture fast = Capture("Fastest");
  Picture best = Capture("Fantastic");
  ASSERT_EQ(fast.pixels.size(), best.pixels.size());
  size_t differ = 0;
  for (size_t i = 0; i < fast.pixels.size(); i += 4) {
    int d = std::abs(fast.pixels[i] - best.pixels[i]) + std::abs(fast.pixels[i + 1] - best.pixels[i + 1]) +
            std::abs(fast.pixels[i + 2] - best.pixels[i + 2]);
    if (d > 30) ++differ;
  }
  // Shadows exist only at the better level: a clear patch of the floor changes.
  EXPECT_GT(differ, fast.pixels.size() / 4 / 200);
}

// The low levels shade cheaply (per-vertex light, textured patterns, a simpler sky)
// and Fastest draws the 3D view at half size: each must still read as the same
// picture, corner to corner, as the full shader draws it.
TEST_F(PixelTest, CheapLevelsReadAsTheSameScene) {
  Picture good = Capture("Good");
  for (const char* level : {"Fast", "Fastest"}) {
    Picture p = Capture(level);
    ASSERT_EQ(p.pixels.size(), good.pixels.size()) << level;
    struct Probe { int x, y; const char* what; };
    for (Probe s : {Probe{p.width / 2, 1, "sky at the top"}, Probe{p.width / 2, p.height / 2, "red box at the centre"},
                    Probe{2, 2, "top-left corner"}, Probe{p.width - 3, p.height - 3, "bottom-right corner"}}) {
      SCOPED_TRACE(std::string(level) + ": " + s.what);
      ExpectNear(At(p, s.x, s.y), At(good, s.x, s.y), 24, s.what);
    }
    Rgb nearBox = AtWorld(p, {-3.5f, 1.5f, 7.25f}), farBox = AtWorld(p, {14, 5, 57});
    EXPECT_LT(farBox.r + 60, nearBox.r) << level << ": fog still darkens the far box";
  }
  render::QualitySettings::SetRenderScale(0.5f);  // the player's setting wins over the level's
  EXPECT_EQ(render::QualitySettings::renderScale(), 0.5f);
  render::QualitySettings::SetRenderScale(7);
  EXPECT_EQ(render::QualitySettings::renderScale(), 1.0f);
  render::QualitySettings::SetRenderScale(-1);
}

TEST_F(PixelTest, ScreenshotFileIsAPng) {
  SceneManager::LoadScene("render_test");
  auto file = std::filesystem::path(SKARV_TEST_BIN_DIR) / "render_test_capture.png";
  std::filesystem::remove(file);
  EXPECT_EQ(window::FrontEnd::Run({.frames = 1, .screenshot = file.string()}), 0);
  ASSERT_TRUE(std::filesystem::exists(file));
  auto bytes = std::filesystem::file_size(file);
  EXPECT_GT(bytes, 1000u);
  // A folder that cannot exist (its parent is a file): a clear failure, no crash.
  EXPECT_FALSE(render::Renderer::Get().CaptureScreenshot(file / "x.png"));
}

// SDL events pushed into the window's queue come out of Input as the game reads
// them: keys by name, the mouse with y flipped to a bottom-left origin, fingers
// as touches with their phase.
TEST_F(PixelTest, DeviceEventsReachInput) {
  SceneManager::LoadScene("render_test");
  Runtime::Get().Frame(1.0f / 60);
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.scancode = SDL_SCANCODE_A;
  SDL_PushEvent(&e);
  e = {};
  e.type = SDL_MOUSEMOTION;
  e.motion.x = 10;
  e.motion.y = 20;
  SDL_PushEvent(&e);
  e = {};
  e.type = SDL_FINGERDOWN;
  e.tfinger.fingerId = 5;
  e.tfinger.x = 0.25f;
  e.tfinger.y = 0.25f;
  SDL_PushEvent(&e);
  Runtime::Get().Frame(1.0f / 60);
  EXPECT_TRUE(Input::GetKeyDown(KeyCode::A));
  EXPECT_NEAR(Input::mousePosition().x, 10, 1);
  EXPECT_NEAR(Input::mousePosition().y, Screen::height - 20, 1);
  ASSERT_EQ(Input::touchCount(), 1);
  EXPECT_EQ(Input::GetTouch(0).fingerId, 5);
  EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Began);
  EXPECT_NEAR(Input::GetTouch(0).position.y, Screen::height * 0.75f, 1);
  e = {};
  e.type = SDL_KEYUP;
  e.key.keysym.scancode = SDL_SCANCODE_A;
  SDL_PushEvent(&e);
  e = {};
  e.type = SDL_FINGERUP;
  e.tfinger.fingerId = 5;
  e.tfinger.x = 0.25f;
  e.tfinger.y = 0.25f;
  SDL_PushEvent(&e);
  Runtime::Get().Frame(1.0f / 60);
  EXPECT_TRUE(Input::GetKeyUp(KeyCode::A));
  EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Ended);
}
