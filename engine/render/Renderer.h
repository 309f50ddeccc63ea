#pragma once
// The GL 3.3 renderer. Init() (with a current context) registers its render hook;
// each frame it draws every enabled screen camera (sky, opaque, transparent), the
// shadow map of the sun when the quality level and the shadow setting allow, MSAA
// resolve, then the overlays (widgets). Headless runs never call Init, and nothing
// else in engine/render touches GL.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "engine/resources/Resources.h"

namespace engine::render {

class Camera;

struct FrameStats {
  int drawCalls = 0;
  int cameras = 0;
  int culled = 0;
  int shadowCasters = 0;
};

class Renderer {
 public:
  static Renderer& Get();

  // Needs a current GL 3.3 context; false (logged) when shaders fail.
  bool Init();
  void Shutdown();
  bool initialized() const { return initialized_; }
  // Changes at every Init: GPU names made under an older value belong to a gone context.
  int contextGeneration() const { return generation_; }

  // Draws one frame to the default framebuffer (the render hook calls this).
  void RenderFrame();
  // Draws one camera now into its target (Camera::Render lands here).
  void RenderCamera(Camera& cam);

  // Drawn after the 3D view on the screen framebuffer, in registration order.
  int AddOverlay(std::function<void()> draw);
  void RemoveOverlay(int id);

  // Pixels of the screen's back buffer as last drawn (rows from the top).
  std::optional<Picture> ReadScreen();
  // Writes the current back buffer to a PNG; false (logged) on failure.
  bool CaptureScreenshot(const std::filesystem::path& file);
  // Writes the next frame's picture at the end of its render (ScreenCapture style).
  void RequestScreenshot(const std::filesystem::path& file);

  const FrameStats& stats() const { return stats_; }
  int frameCount() const { return frames_; }

  // While set, the 3D view is drawn at a small fraction of the window and stretched
  // smoothly: the blurred backdrop of translucent panels (and far cheaper to draw).
  static inline bool backgroundBlur = false;
  static constexpr float kBlurScale = 0.125f;

  struct Impl;

 private:
  Renderer() = default;
  bool initialized_ = false;
  int hookId_ = -1;
  int frames_ = 0;
  int generation_ = 0;
  FrameStats stats_;
  Impl* impl_ = nullptr;
};

// Writes a picture to a PNG file (stb); false (logged) on failure.
bool WritePng(const std::filesystem::path& file, const Picture& picture);

}  // namespace engine::render
