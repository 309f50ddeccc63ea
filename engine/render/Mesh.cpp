/*
 * Builds triangle geometry in CPU memory and hands its GPU names back when a mesh dies. The shape
 * makers go through AddVertex, AddQuad and AddIndexedTriangle, then finish with MarkDirty, which
 * raises the version and recomputes the bounds. The adding methods do not call it themselves, so
 * geometry built by hand needs that call before the renderer will notice a change. Round shapes
 * share Revolve, which sweeps a profile around the Y axis.
 */
#include "engine/render/Mesh.h"

#include <algorithm>
#include <cmath>

#include "engine/render/GpuGarbage.h"

namespace engine::render {

Mesh::~Mesh() {
  // A mesh may die at a time when no GL context is current, so its names are queued here and not
  // deleted.
  if (gpu.vao || gpu.vbo || gpu.ebo) detail::ReleaseMeshNames(gpu.vao, gpu.vbo, gpu.ebo, gpu.context);
}

uint32_t Mesh::AddVertex(const Vertex& v) {
  vertices.push_back(v);
  return uint32_t(vertices.size() - 1);
}

// Our front faces have cross(b - a, c - a) pointing along the outward normal
// (the renderer sets the matching front-face rule once).
void Mesh::AddIndexedTriangle(uint32_t a, uint32_t b, uint32_t c, const Vec3& outward) {
  // The three indices must already exist in vertices; there is no range check.
  const Vec3& pa = vertices[a].position;
  Vec3 n = glm::cross(vertices[b].position - pa, vertices[c].position - pa);
  // For a = (0,0,0), b = (1,0,0), c = (0,1,0) the cross product is (0,0,1). With outward (0,0,-1)
  // the dot is -1, so b and c swap. A triangle without area gives 0 and keeps its order.
  if (glm::dot(n, outward) < 0) std::swap(b, c);
  indices.insert(indices.end(), {a, b, c});
}

void Mesh::AddTriangle(const Vertex& a, const Vertex& b, const Vertex& c) {
  // The normal follows from the order of a, b, c, so here that order decides which side is the
  // front. Normals passed in the vertices are ignored.
  Vec3 n = math::Normalized(glm::cross(b.position - a.position, c.position - a.position));
  uint32_t i = AddVertex({a.position, n, a.uv});
  uint32_t j = AddVertex({b.position, n, b.uv});
  uint32_t k = AddVertex({c.position, n, c.uv});
  indices.insert(indices.end(), {i, j, k});
}

void Mesh::AddQuad(const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& p3, const Vec3& normal,
                   Vec2 uvScale) {
  // The corners must run around the edge, because the quad is split along p0-p2. With a uvScale of
  // (4, 2) the uv goes from 0 to 4 and 0 to 2, so a repeating picture is not stretched.
  uint32_t a = AddVertex({p0, normal, Vec2(0, 0) * uvScale});
  uint32_t b = AddVertex({p1, normal, Vec2(1, 0) * uvScale});
  uint32_t c = AddVertex({p2, normal, Vec2(1, 1) * uvScale});
  uint32_t d = AddVertex({p3, normal, Vec2(0, 1) * uvScale});
  AddIndexedTriangle(a, b, c, normal);
  AddIndexedTriangle(a, c, d, normal);
}

void Mesh::Clear() {
  vertices.clear();
  indices.clear();
  submeshes.clear();
  // With no vertices left this also sets the bounds back to zero.
  MarkDirty();
}

void Mesh::RecalculateBounds() {
  if (vertices.empty()) {
    boundsMin = boundsMax = Vec3(0);
    return;
  }
  // Starts from a real vertex, not from zero, so a mesh far from the origin does not get a box
  // that reaches back to it.
  boundsMin = boundsMax = vertices[0].position;
  for (const auto& v : vertices) {
    boundsMin = glm::min(boundsMin, v.position);
    boundsMax = glm::max(boundsMax, v.position);
  }
}

std::shared_ptr<Mesh> Mesh::Box(const Vec3& size) {
  auto m = std::make_shared<Mesh>();
  // Faces do not share corners, since each needs its own flat normal: 6 quads make 24 vertices and
  // 36 indices.
  Vec3 h = size * 0.5f;
  // +X, -X, +Y, -Y, +Z, -Z
  m->AddQuad({h.x, -h.y, -h.z}, {h.x, -h.y, h.z}, {h.x, h.y, h.z}, {h.x, h.y, -h.z}, {1, 0, 0}, {size.z, size.y});
  m->AddQuad({-h.x, -h.y, h.z}, {-h.x, -h.y, -h.z}, {-h.x, h.y, -h.z}, {-h.x, h.y, h.z}, {-1, 0, 0}, {size.z, size.y});
  m->AddQuad({-h.x, h.y, -h.z}, {h.x, h.y, -h.z}, {h.x, h.y, h.z}, {-h.x, h.y, h.z}, {0, 1, 0}, {size.x, size.z});
  m->AddQuad({-h.x, -h.y, h.z}, {h.x, -h.y, h.z}, {h.x, -h.y, -h.z}, {-h.x, -h.y, -h.z}, {0, -1, 0}, {size.x, size.z});
  m->AddQuad({h.x, -h.y, h.z}, {-h.x, -h.y, h.z}, {-h.x, h.y, h.z}, {h.x, h.y, h.z}, {0, 0, 1}, {size.x, size.y});
  m->AddQuad({-h.x, -h.y, -h.z}, {h.x, -h.y, -h.z}, {h.x, h.y, -h.z}, {-h.x, h.y, -h.z}, {0, 0, -1}, {size.x, size.y});
  m->MarkDirty();
  return m;
}

std::shared_ptr<Mesh> Mesh::Wedge(const Vec3& size) {
  auto m = std::make_shared<Mesh>();
  Vec3 h = size * 0.5f;
  // Bottom, back (z = +h), slope, and the two triangular sides.
  m->AddQuad({-h.x, -h.y, h.z}, {h.x, -h.y, h.z}, {h.x, -h.y, -h.z}, {-h.x, -h.y, -h.z}, {0, -1, 0}, {size.x, size.z});
  m->AddQuad({h.x, -h.y, h.z}, {-h.x, -h.y, h.z}, {-h.x, h.y, h.z}, {h.x, h.y, h.z}, {0, 0, 1}, {size.x, size.y});
  // The slope climbs by size.y over size.z, and (size.z, -size.y) in y and z is at right angles to
  // that. A unit wedge gives (0, 0.707, -0.707), up and toward the sharp edge.
  Vec3 slopeN = math::Normalized(Vec3(0, size.z, -size.y));
  float slopeLen = std::sqrt(size.y * size.y + size.z * size.z);
  m->AddQuad({-h.x, -h.y, -h.z}, {h.x, -h.y, -h.z}, {h.x, h.y, h.z}, {-h.x, h.y, h.z}, slopeN, {size.x, slopeLen});
  // Both sides use the same corner order mirrored in x; AddIndexedTriangle turns the winding of
  // whichever side needs it.
  for (float sx : {-1.0f, 1.0f}) {
    Vec3 n(sx, 0, 0);
    uint32_t a = m->AddVertex({{sx * h.x, -h.y, -h.z}, n, {0, 0}});
    uint32_t b = m->AddVertex({{sx * h.x, -h.y, h.z}, n, {size.z, 0}});
    uint32_t c = m->AddVertex({{sx * h.x, h.y, h.z}, n, {size.z, size.y}});
    m->AddIndexedTriangle(a, b, c, n);
  }
  m->MarkDirty();
  return m;
}

namespace {
// A ring-based body of revolution around Y: profile points (radius, y, normal r, normal y).
struct ProfilePoint { float r, y, nr, ny, v; };
// Each profile point becomes a row of segments + 1 vertices, and each pair of neighbouring rows a
// band of triangles. The last vertex of a row repeats the first position with u = 1, so the
// texture does not run backwards across the seam.
void Revolve(Mesh& m, const std::vector<ProfilePoint>& prof, int segments) {
  segments = std::max(3, segments);
  uint32_t base = uint32_t(m.vertices.size());
  for (const auto& p : prof) {
    for (int s = 0; s <= segments; ++s) {
      float a = 2 * kPi * float(s) / float(segments);
      float ca = std::cos(a), sa = std::sin(a);
      m.AddVertex({{p.r * sa, p.y, p.r * ca}, math::Normalized(Vec3(p.nr * sa, p.ny, p.nr * ca)),
                   {float(s) / float(segments), p.v}});
    }
  }
  uint32_t row = uint32_t(segments + 1);
  for (size_t i = 0; i + 1 < prof.size(); ++i) {
    for (int s = 0; s < segments; ++s) {
      // With 24 segments a row has 25 vertices, so i = 1, s = 2 gives a = base + 27 and c = base +
      // 52.
      uint32_t a = base + uint32_t(i) * row + uint32_t(s);
      uint32_t b = a + 1, c = a + row, d = c + 1;
      Vec3 mid = (m.vertices[a].normal + m.vertices[d].normal) * 0.5f;
      // A row of radius exactly 0, such as the first one of Sphere, has all its vertices in one
      // spot; the triangle along that row would have no area and is left out.
      if (m.vertices[a].position != m.vertices[b].position) m.AddIndexedTriangle(a, b, d, mid);
      if (m.vertices[c].position != m.vertices[d].position) m.AddIndexedTriangle(a, d, c, mid);
    }
  }
}
// Closes one end with a fan around a centre vertex. The rim gets vertices of its own, because its
// normals point along Y while those of the wall point sideways.
void Cap(Mesh& m, float radius, float y, float ny, int segments) {
  Vec3 n(0, ny, 0);
  uint32_t centre = m.AddVertex({{0, y, 0}, n, {0.5f, 0.5f}});
  uint32_t first = uint32_t(m.vertices.size());
  for (int s = 0; s <= segments; ++s) {
    float a = 2 * kPi * float(s) / float(segments);
    m.AddVertex({{radius * std::sin(a), y, radius * std::cos(a)}, n,
                 {0.5f + 0.5f * std::sin(a), 0.5f + 0.5f * std::cos(a)}});
  }
  for (int s = 0; s < segments; ++s) m.AddIndexedTriangle(centre, first + uint32_t(s), first + uint32_t(s) + 1, n);
}
}  // namespace

std::shared_ptr<Mesh> Mesh::Cylinder(int segments, float radius, float height) {
  auto m = std::make_shared<Mesh>();
  // Revolve clamps its own copy, but Cap does not, and both need the same count for wall and rim
  // to meet.
  segments = std::max(3, segments);
  float h = height * 0.5f;
  Revolve(*m, {{radius, -h, 1, 0, 0}, {radius, h, 1, 0, 1}}, segments);
  Cap(*m, radius, h, 1, segments);
  Cap(*m, radius, -h, -1, segments);
  m->MarkDirty();
  return m;
}

std::shared_ptr<Mesh> Mesh::Sphere(int segments, int rings, float radius) {
  auto m = std::make_shared<Mesh>();
  rings = std::max(3, rings);
  std::vector<ProfilePoint> prof;
  for (int r = 0; r <= rings; ++r) {
    float phi = kPi * float(r) / float(rings);  // 0 at the bottom pole
    // The unit circle values serve twice: scaled by radius as the position, unscaled as the
    // normal.
    float y = -std::cos(phi), rr = std::sin(phi);
    prof.push_back({rr * radius, y * radius, rr, y, float(r) / float(rings)});
  }
  Revolve(*m, prof, segments);
  m->MarkDirty();
  return m;
}

std::shared_ptr<Mesh> Mesh::Capsule(int segments, float radius, float height) {
  auto m = std::make_shared<Mesh>();
  // Height includes the round ends: 2 high with radius 0.5 leaves half = 0.5, so the tips lie at
  // -1 and 1. When height is below twice the radius, half is 0 and the shape becomes a sphere.
  float half = std::max(0.0f, height * 0.5f - radius);
  const int hemi = 8;
  std::vector<ProfilePoint> prof;
  for (int r = 0; r <= hemi; ++r) {
    float phi = 0.5f * kPi * float(r) / float(hemi);
    prof.push_back({std::sin(phi) * radius, -half - std::cos(phi) * radius, std::sin(phi), -std::cos(phi), 0});
  }
  for (int r = 0; r <= hemi; ++r) {
    float phi = 0.5f * kPi * float(r) / float(hemi);
    prof.push_back({std::cos(phi) * radius, half + std::sin(phi) * radius, std::cos(phi), std::sin(phi), 1});
  }
  // Replaces the provisional v values above. The two hemispheres give 9 points each, so v goes up
  // in steps of 1/17; the band between points 8 and 9 is the straight wall.
  for (size_t i = 0; i < prof.size(); ++i) prof[i].v = float(i) / float(prof.size() - 1);
  Revolve(*m, prof, segments);
  m->MarkDirty();
  return m;
}

std::shared_ptr<Mesh> Mesh::Plane(float size, int divisions) {
  auto m = std::make_shared<Mesh>();
  divisions = std::max(1, divisions);
  float h = size * 0.5f, step = size / float(divisions);
  for (int z = 0; z <= divisions; ++z)
    for (int x = 0; x <= divisions; ++x)
      m->AddVertex({{-h + step * float(x), 0, -h + step * float(z)}, {0, 1, 0},
                    {float(x) / float(divisions) * size, float(z) / float(divisions) * size}});
  uint32_t row = uint32_t(divisions + 1);
  for (int z = 0; z < divisions; ++z)
    for (int x = 0; x < divisions; ++x) {
      uint32_t a = uint32_t(z) * row + uint32_t(x);
      // As listed, this order has its cross product along -Y, so AddIndexedTriangle swaps two
      // corners to make the face look up.
      m->AddIndexedTriangle(a, a + 1, a + row + 1, {0, 1, 0});
      m->AddIndexedTriangle(a, a + row + 1, a + row, {0, 1, 0});
    }
  m->MarkDirty();
  return m;
}

std::shared_ptr<Mesh> Mesh::Quad() {
  auto m = std::make_shared<Mesh>();
  m->AddQuad({-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}, {0, 0, -1});
  m->MarkDirty();
  return m;
}

}  // namespace engine::render
