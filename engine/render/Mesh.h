#pragma once
// Triangle meshes in the left-handed world. Built-in shapes follow one set of sizes:
// Box 1×1×1 centred; Wedge the same cube cut along its diagonal so its slope rises
// toward +Z (full-height face at z = +0.5, sharp edge at z = -0.5 on the floor);
// Cylinder and Capsule 2 high with radius 0.5 along Y; Sphere radius 0.5; Plane
// 10×10 on XZ facing +Y; Quad 1×1 on XY facing -Z (toward a camera looking +Z).
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/Math.h"

namespace engine::render {

struct Vertex {
  Vec3 position{0};
  Vec3 normal{0, 1, 0};
  Vec2 uv{0};
};

class Mesh {
 public:
  Mesh() = default;
  ~Mesh();
  Mesh(const Mesh&) = delete;
  Mesh& operator=(const Mesh&) = delete;

  std::vector<Vertex> vertices;
  std::vector<uint32_t> indices;
  // Index ranges drawn with material slot i; empty means one range over everything.
  struct SubMesh { uint32_t start = 0, count = 0; };
  std::vector<SubMesh> submeshes;

  // Builders. Faces are given with their outward normal; the winding is chosen
  // from it, so callers need not care about vertex order.
  uint32_t AddVertex(const Vertex& v);
  void AddTriangle(const Vertex& a, const Vertex& b, const Vertex& c);  // flat normal
  void AddQuad(const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& p3, const Vec3& normal,
               Vec2 uvScale = Vec2(1));
  void AddIndexedTriangle(uint32_t a, uint32_t b, uint32_t c, const Vec3& outward);
  void Clear();

  // Bounds in local space; refreshed by Upload-time or by hand after edits.
  void RecalculateBounds();
  Vec3 boundsMin{0}, boundsMax{0};
  // Call after editing vertices or indices so the GPU copy is refreshed.
  void MarkDirty() { ++version_; RecalculateBounds(); }
  uint64_t version() const { return version_; }

  static std::shared_ptr<Mesh> Box(const Vec3& size = Vec3(1));
  static std::shared_ptr<Mesh> Wedge(const Vec3& size = Vec3(1));
  static std::shared_ptr<Mesh> Cylinder(int segments = 24, float radius = 0.5f, float height = 2.0f);
  static std::shared_ptr<Mesh> Sphere(int segments = 24, int rings = 16, float radius = 0.5f);
  static std::shared_ptr<Mesh> Capsule(int segments = 20, float radius = 0.5f, float height = 2.0f);
  static std::shared_ptr<Mesh> Plane(float size = 10.0f, int divisions = 1);
  static std::shared_ptr<Mesh> Quad();

  // GPU names (the renderer fills these; headless runs leave them 0).
  struct Gpu { unsigned vao = 0, vbo = 0, ebo = 0; uint64_t version = 0; int context = -1; };
  mutable Gpu gpu;

 private:
  uint64_t version_ = 1;
};

}  // namespace engine::render
