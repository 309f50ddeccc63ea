#include <gtest/gtest.h>

#include <imgui.h>

#include "engine/audio/Audio.h"
#include "engine/core/Runtime.h"
#include "engine/core/Scene.h"
#include "engine/render/Components.h"
#include "engine/render/Renderer.h"
#include "engine/ui/UI.h"
#include "engine/window/FrontEnd.h"

using namespace engine;

// A headless run builds and runs the same scenes with no GL context at all: any GL
// call would abort the process (no context for the GL loader), so getting through
// the frames is itself the check; the counters say nothing was drawn.
TEST(Headless, RunsTheDemoWithoutTouchingGl) {
  window::FrontEndOptions o;
  o.headless = true;
  ASSERT_TRUE(window::FrontEnd::Start(o));
  window::RegisterDemoScenes();
  ASSERT_TRUE(SceneManager::LoadScene("render_demo"));
  EXPECT_EQ(window::FrontEnd::Run({.frames = 20}), 0);
  EXPECT_EQ(window::Window::Get(), nullptr);
  EXPECT_FALSE(render::Renderer::Get().initialized());
  EXPECT_EQ(render::Renderer::Get().frameCount(), 0);
  EXPECT_FALSE(render::Renderer::Get().ReadScreen().has_value());

  // The minimap camera still "rendered" its still picture once, and textures have no GPU name.
  auto* mm = GameObject::Find("MinimapCamera");
  ASSERT_NE(mm, nullptr);
  auto* cam = mm->GetComponent<render::Camera>();
  ASSERT_NE(cam, nullptr);
  EXPECT_EQ(cam->targetTexture->renderCount, 1);
  EXPECT_EQ(cam->targetTexture->glName(), 0u);
  EXPECT_EQ(render::Texture2D::White()->glName(), 0u);

  // Widgets are still laid out and drawn into ImGui lists on the CPU.
  ImDrawData* dd = ui::UI::BuildDrawData();
  ASSERT_NE(dd, nullptr);
  EXPECT_GT(dd->TotalVtxCount, 100);
  EXPECT_GE(ui::UI::lastWidgetCount(), 10);
  EXPECT_FALSE(audio::Audio::deviceOpen());
  window::FrontEnd::Shutdown();
}
