/*
 * Does the geometry behind the scene components: bounding spheres, camera choice and the mapping
 * between world and screen. WorldToScreenPoint and ScreenPointToRay share worldToCameraMatrix,
 * projectionMatrix and aspect, so a change to any of these moves both directions together. Results
 * are computed afresh from the transform and public fields on each call, with nothing cached.
 */
#include "engine/render/Components.h"

#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_transform.hpp>

#include <algorithm>

#include "engine/core/Transform.h"
#include "engine/input/Input.h"
#include "engine/render/Renderer.h"

namespace engine::render {

const std::shared_ptr<Material>& MeshRenderer::material() const {
  // Gives the returned reference something lasting to point at when there are no materials.
  // Otherwise it points into the vector, so it must not be kept across changes to the list.
  static const std::shared_ptr<Material> none;
  return materials.empty() ? none : materials[0];
}

void MeshRenderer::SetMaterial(std::shared_ptr<Material> m) {
  if (materials.empty()) materials.push_back(std::move(m));
  else materials[0] = std::move(m);
}

Vec4 MeshRenderer::WorldBoundingSphere() const {
  if (!mesh) return Vec4(transform()->position(), 0);
  Vec3 c = (mesh->boundsMin + mesh->boundsMax) * 0.5f;
  Vec3 e = (mesh->boundsMax - mesh->boundsMin) * 0.5f;
  Vec3 s = glm::abs(transform()->lossyScale());
  // Half the diagonal of the scaled box: half extents (1, 2, 2) at scale 2 become (2, 4, 4),
  // radius 6. Rotation can be ignored because it does not change a sphere's size.
  float r = glm::length(e * s);
  return Vec4(transform()->TransformPoint(c), r);
}

std::vector<Camera*> Camera::allCameras() {
  std::vector<Camera*> cams;
  ForEachActive([&](Camera* c) { cams.push_back(c); });
  // The stable sort keeps cameras of equal depth in the order they were visited.
  std::stable_sort(cams.begin(), cams.end(), [](Camera* a, Camera* b) { return a->depth < b->depth; });
  return cams;
}

// Walks cameras from lowest depth up, so the fallback is the lowest one drawing to the screen. A
// tagged camera with a target texture is passed over.
Camera* Camera::main() {
  Camera* first = nullptr;
  for (Camera* c : allCameras()) {
    if (c->targetTexture) continue;
    if (c->CompareTag("MainCamera")) return c;
    if (!first) first = c;
  }
  return first;
}

void Camera::Render() {
  if (targetTexture) targetTexture->renderCount++;
  if (Renderer::Get().initialized()) Renderer::Get().RenderCamera(*this);
}

Mat4 Camera::worldToCameraMatrix() const {
  // Scale is left out, so a scaled parent does not stretch the view.
  Mat4 m = glm::translate(Mat4(1), transform()->position()) * glm::mat4_cast(transform()->rotation());
  return glm::inverse(m);
}

// The one place the left-handed world meets GL: a left-handed projection maps
// camera space (+X right, +Y up, +Z forward) straight into GL's clip space.
Mat4 Camera::projectionMatrix(float aspectRatio) const {
  // Keeps near above zero and far beyond near, so the projection never divides by a zero depth
  // range: near 0.1 with far 0.05 gives far 0.1001.
  float n = std::max(1e-4f, nearClipPlane), f = std::max(n * 1.001f, farClipPlane);
  if (orthographic) {
    float h = orthographicSize, w = h * aspectRatio;
    return glm::orthoLH_NO(-w, w, -h, h, n, f);
  }
  return glm::perspectiveLH_NO(glm::radians(std::clamp(fieldOfView, 1.0f, 179.0f)), aspectRatio, n, f);
}

// Uses the viewport's share of the target: half the width of 1920x1080 gives 960 / 1080, about
// 0.89. A zero height, as with a minimised window, gives 1.
float Camera::aspect() const {
  float w = targetTexture ? float(targetTexture->width()) : float(Screen::width);
  float h = targetTexture ? float(targetTexture->height()) : float(Screen::height);
  w *= rect.z;
  h *= rect.w;
  return h > 0 ? w / h : 1.0f;
}

Vec3 Camera::WorldToScreenPoint(const Vec3& world) const {
  Vec4 view = worldToCameraMatrix() * Vec4(world, 1);
  Vec4 clip = projectionMatrix(aspect()) * view;
  // In perspective, w is the depth, so a point level with the camera has no screen position.
  // Points behind it still get x and y, but mirrored; callers must check that z is positive.
  if (std::abs(clip.w) < 1e-6f) return Vec3(0, 0, view.z);
  Vec3 ndc = Vec3(clip) / clip.w;
  float sw = targetTexture ? float(targetTexture->width()) : float(Screen::width);
  float sh = targetTexture ? float(targetTexture->height()) : float(Screen::height);
  return Vec3((rect.x + (ndc.x * 0.5f + 0.5f) * rect.z) * sw, (rect.y + (ndc.y * 0.5f + 0.5f) * rect.w) * sh, view.z);
}

Ray Camera::ScreenPointToRay(const Vec2& screen) const {
  float sw = targetTexture ? float(targetTexture->width()) : float(Screen::width);
  float sh = targetTexture ? float(targetTexture->height()) : float(Screen::height);
  float nx = ((screen.x / sw - rect.x) / rect.z) * 2 - 1;
  float ny = ((screen.y / sh - rect.y) / rect.w) * 2 - 1;
  Mat4 inv = glm::inverse(projectionMatrix(aspect()) * worldToCameraMatrix());
  // Clip z runs from -1 at the near plane to 1 at the far plane, so the ray starts on the near
  // plane, not at the camera. Both points need the divide by w before they are subtracted.
  Vec4 a = inv * Vec4(nx, ny, -1, 1), b = inv * Vec4(nx, ny, 1, 1);
  Vec3 pa = Vec3(a) / a.w, pb = Vec3(b) / b.w;
  return {pa, math::Normalized(pb - pa)};
}

Light* Light::Sun() {
  return FirstActive([](Light* l) { return l->type == LightType::Directional; });
}

}  // namespace engine::render
