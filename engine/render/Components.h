#pragma once
// Scene components the renderer draws: MeshRenderer, Camera, Light. They hold plain
// data; nothing here touches the GPU, so scenes build and run the same headless.
#include <memory>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/core/Registry.h"
#include "engine/render/Material.h"
#include "engine/render/Mesh.h"

namespace engine::render {

class MeshRenderer : public Component, public Registered<MeshRenderer> {
 public:
  MeshRenderer() = default;
  MeshRenderer(std::shared_ptr<Mesh> m, std::shared_ptr<Material> mat) : mesh(std::move(m)) {
    materials.push_back(std::move(mat));
  }
  std::shared_ptr<Mesh> mesh;
  // One per sub-mesh; the last one repeats for extra sub-meshes.
  std::vector<std::shared_ptr<Material>> materials;
  bool castShadows = true;
  bool receiveShadows = true;

  const std::shared_ptr<Material>& material() const;  // slot 0 (null when none)
  void SetMaterial(std::shared_ptr<Material> m);
  // World-space bounding sphere (centre, radius) from the mesh bounds.
  Vec4 WorldBoundingSphere() const;
};

enum class ClearFlags { Skybox, SolidColor, Depth, Nothing };

struct Ray {
  Vec3 origin{0};
  Vec3 direction{0, 0, 1};
};

// How a camera asks to be drawn. The renderer has one path (forward, one pass per
// camera) and draws every camera with it; the choice is kept for scenes that set it.
enum class RenderingPath { Forward, Deferred };

class Camera : public Component, public Registered<Camera> {
 public:
  RenderingPath renderingPath = RenderingPath::Forward;
  float fieldOfView = 60;  // vertical, degrees
  float nearClipPlane = 0.1f;
  float farClipPlane = 1000;
  bool orthographic = false;
  float orthographicSize = 5;  // half height in world units
  ClearFlags clearFlags = ClearFlags::Skybox;
  Vec4 backgroundColor{0.19f, 0.30f, 0.47f, 1};
  float depth = 0;          // lower draws first
  Vec4 rect{0, 0, 1, 1};    // normalised viewport (x, y, w, h), origin bottom-left
  int cullingMask = ~0;     // layers drawn
  std::shared_ptr<RenderTexture> targetTexture;

  // The enabled camera tagged "MainCamera" (else the first enabled screen camera).
  static Camera* main();
  static std::vector<Camera*> allCameras();

  // Renders this camera once now (into targetTexture when set), even while
  // disabled; what the minimap's still picture uses. Headless: counts only.
  void Render();

  // Matrices. The projection holds the one left-handed-world to GL conversion.
  Mat4 worldToCameraMatrix() const;
  Mat4 projectionMatrix(float aspect) const;
  float aspect() const;  // of the target (texture or screen) and rect

  // Screen points are pixels, origin bottom-left; z of WorldToScreenPoint is the
  // distance in front of the camera.
  Vec3 WorldToScreenPoint(const Vec3& world) const;
  Ray ScreenPointToRay(const Vec2& screen) const;
};

enum class LightType { Directional, Point };
enum class LightShadows { None, Hard, Soft };

class Light : public Component, public Registered<Light> {
 public:
  LightType type = LightType::Directional;
  Vec3 color{1, 0.96f, 0.9f};
  float intensity = 1;
  LightShadows shadows = LightShadows::Soft;
  float shadowStrength = 0.8f;
  float range = 10;  // point lights (ambient-only fallback in this renderer)

  // The first enabled directional light, or nullptr.
  static Light* Sun();
};

}  // namespace engine::render
