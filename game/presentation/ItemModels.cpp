/*
 * Builds knives, gloves and a body from code-made primitives and paints them from the catalogue.
 * MeshBuilder gathers a model's shapes into one mesh with a sub-mesh per material slot, and
 * WithMesh puts it on an object with grey placeholder materials. The Apply functions later swap
 * those for materials from RenderMaterial, which keeps one shared object per name. Slot order
 * while building must match the order used when painting, and the knife's object name decides
 * which order that is. The body is made of separate pivots instead, so its parts can turn.
 */
#include "game/presentation/ItemModels.h"

#include <cctype>
#include <cmath>
#include <map>

#include "engine/core/Transform.h"
#include "engine/render/Components.h"
#include "engine/render/Mesh.h"
#include "game/presentation/Effects.h"

namespace game {

using engine::GameObject;
using engine::Quat;
using engine::Vec2;
using engine::Vec3;
namespace r = engine::render;

namespace {

// Appends transformed primitives into one mesh, one sub-mesh per material slot.
class MeshBuilder {
 public:
  MeshBuilder() : mesh_(std::make_shared<r::Mesh>()) {}
  // A new sub-mesh starts at the current end of the index list, so slots have to be filled in
  // rising order, with Done closing each one before the next is opened.
  void Slot(int s) {
    while (int(mesh_->submeshes.size()) <= s) mesh_->submeshes.push_back({uint32_t(mesh_->indices.size()), 0});
    slot_ = s;
  }
  // Scales first, then turns, then moves, so sizes are given along the shape's own axes. Normals
  // are divided by the scale to stay at right angles to stretched faces, which means no scale
  // component may be zero.
  void Add(const r::Mesh& m, const Vec3& at, const Quat& rot = Quat(1, 0, 0, 0), const Vec3& scale = Vec3(1)) {
    const uint32_t base = uint32_t(mesh_->vertices.size());
    for (auto v : m.vertices) {
      v.position = at + rot * (v.position * scale);
      v.normal = glm::normalize(rot * (v.normal / scale));
      mesh_->vertices.push_back(v);
    }
    for (uint32_t i : m.indices) mesh_->indices.push_back(base + i);
  }
  void Box(const Vec3& at, const Vec3& size, const Quat& rot = Quat(1, 0, 0, 0)) { Add(*BoxMesh(), at, rot, size); }
  void Cylinder(const Vec3& at, float radius, float length, const Quat& rot = Quat(1, 0, 0, 0)) {
    // The shared cylinder has radius 0.5 and length 2, so radius 0.011 and length 0.11 become
    // scale 0.022, 0.055, 0.022.
    Add(*CylMesh(), at, rot, Vec3(radius * 2, length * 0.5f, radius * 2));
  }
  void Sphere(const Vec3& at, float radius) { Add(*SphereMesh(), at, Quat(1, 0, 0, 0), Vec3(radius * 2)); }
  // A convex outline in the (z, y) plane, extruded along x by `thickness`.
  void Prism(const std::vector<Vec2>& zy, float thickness, const Vec3& at = Vec3(0)) {
    r::Mesh m;
    Vec2 centre(0);
    for (auto& p : zy) centre += p;
    centre /= float(zy.size());
    for (float side : {-1.0f, 1.0f}) {
      const Vec3 n(side, 0, 0);
      std::vector<uint32_t> ids;
      for (auto& p : zy) ids.push_back(m.AddVertex({Vec3(side * thickness * 0.5f, p.y, p.x), n, Vec2(p.x, p.y)}));
      // A fan from the first point: five points give three triangles. That point must see all the
      // others in order, which the gut hook outline still meets despite its dip at z 0.06.
      for (size_t k = 1; k + 1 < ids.size(); ++k) m.AddIndexedTriangle(ids[0], ids[k], ids[k + 1], n);
    }
    for (size_t k = 0; k < zy.size(); ++k) {
      const Vec2 a = zy[k], b = zy[(k + 1) % zy.size()];
      const Vec2 mid = (a + b) * 0.5f;
      Vec2 e = b - a;
      // A right angle to the edge, turned round if it points towards the centre, so the outline
      // may run either way. For an edge from (0, -0.016) to (0.08, -0.016) it is (0, -0.08); below
      // the centre that stays and gives a normal facing down.
      Vec2 out(e.y, -e.x);
      if (glm::dot(out, mid - centre) < 0) out = -out;
      const Vec3 n = glm::normalize(Vec3(0, out.y, out.x));
      const float h = thickness * 0.5f;
      m.AddQuad(Vec3(-h, a.y, a.x), Vec3(h, a.y, a.x), Vec3(h, b.y, b.x), Vec3(-h, b.y, b.x), n);
    }
    Add(m, at);
  }
  // Closes the open slot by counting the indices added since its start: if slot 0 holds 72, slot 1
  // then starts at 72. The builder keeps working on the mesh it returns, so the result of a call
  // between slots can be dropped.
  std::shared_ptr<r::Mesh> Done() {
    if (slot_ >= 0) mesh_->submeshes[size_t(slot_)].count = uint32_t(mesh_->indices.size()) - mesh_->submeshes[size_t(slot_)].start;
    // Sub-meshes must be contiguous ranges: each slot's indices were added in one run.
    mesh_->MarkDirty();
    return mesh_;
  }

 private:
  static const std::shared_ptr<r::Mesh>& BoxMesh() {
    static auto m = r::Mesh::Box();
    return m;
  }
  static const std::shared_ptr<r::Mesh>& CylMesh() {
    static auto m = r::Mesh::Cylinder(14, 0.5f, 2.0f);
    return m;
  }
  static const std::shared_ptr<r::Mesh>& SphereMesh() {
    static auto m = r::Mesh::Sphere(12, 8, 0.5f);
    return m;
  }
  std::shared_ptr<r::Mesh> mesh_;
  int slot_ = -1;
};

const Quat kAlongZ = engine::math::Euler(90, 0, 0);  // cylinder axis (Y) laid along Z

// Handle (slot 0) and blade (slot 1) of the straight knives; blade outline in (z, y).
std::shared_ptr<r::Mesh> StraightKnife(const std::vector<Vec2>& blade, float handleLen, bool guard, bool serrated,
                                       bool roundHandle) {
  // The joint of handle and blade lies at the origin: the handle runs back along -Z, the blade
  // forward.
  MeshBuilder b;
  b.Slot(0);
  if (roundHandle) b.Cylinder(Vec3(0, 0, -handleLen * 0.5f), 0.011f, handleLen, kAlongZ);
  else b.Box(Vec3(0, 0, -handleLen * 0.5f), Vec3(0.018f, 0.026f, handleLen));
  b.Box(Vec3(0, 0, -handleLen - 0.004f), Vec3(0.022f, 0.03f, 0.01f));  // pommel
  if (guard) b.Box(Vec3(0, 0, 0.004f), Vec3(0.024f, 0.06f, 0.008f));
  b.Done();
  b.Slot(1);
  // The teeth go in before the last Done, or the blade's slot would not count them.
  b.Prism(blade, 0.004f);
  if (serrated)
    for (int k = 0; k < 5; ++k) b.Box(Vec3(0, 0.021f, 0.03f + 0.014f * float(k)), Vec3(0.004f, 0.006f, 0.006f), engine::math::Euler(45, 0, 0));
  return b.Done();
}

std::shared_ptr<r::Mesh> TalonKnife() {
  MeshBuilder b;
  b.Slot(0);
  b.Box(Vec3(0, 0, -0.05f), Vec3(0.018f, 0.028f, 0.1f));
  for (int k = 0; k < 10; ++k) {  // finger ring at the end of the handle
    const float a = float(k) * 36 * engine::kDeg2Rad;
    b.Box(Vec3(0, 0.018f * std::cos(a), -0.118f + 0.018f * std::sin(a)), Vec3(0.012f, 0.008f, 0.012f),
          engine::math::Euler(-float(k) * 36, 0, 0));
  }
  b.Done();
  b.Slot(1);
  // A claw: segments along an arc that curves down.
  const int n = 7;
  // Seven pieces sweep from 90 to -10 degrees about a centre 0.12 below the origin. The outer edge
  // begins at (0, 0) and ends near z 0.118, y -0.141.
  for (int k = 0; k < n; ++k) {
    auto at = [&](int i, float rad) {
      const float a = (90 - 100.0f * float(i) / n) * engine::kDeg2Rad;
      return Vec2(rad * std::cos(a) , rad * std::sin(a) - 0.12f);
    };
    // The width shrinks from 0.022 towards 0. The extra 0.001 keeps the last end open; otherwise
    // two corners would coincide and Prism would normalise the normal of a zero-length edge.
    const float w0 = 0.022f * (1 - float(k) / n), w1 = 0.022f * (1 - float(k + 1) / n) + 0.001f;
    b.Prism({at(k, 0.12f - w0), at(k + 1, 0.12f - w1), at(k + 1, 0.12f), at(k, 0.12f)}, 0.004f);
  }
  return b.Done();
}

// Slot order is blade, handle, extra, unlike the straight knives, and ApplyKnifeMaterials hands
// its materials over in that same order. The lobes sit at 90, 210 and 330 degrees.
std::shared_ptr<r::Mesh> SpinnerBody() {
  MeshBuilder b;
  const Quat axisZ = engine::math::Euler(90, 0, 0);
  b.Slot(0);  // lobes: blade material
  for (int k = 0; k < 3; ++k) {
    const float a = (float(k) * 120 + 90) * engine::kDeg2Rad;
    b.Cylinder(Vec3(0.034f * std::cos(a), 0.034f * std::sin(a), 0), 0.022f, 0.008f, axisZ);
  }
  b.Done();
  b.Slot(1);  // hub and arms: handle material
  b.Cylinder(Vec3(0), 0.016f, 0.011f, axisZ);
  for (int k = 0; k < 3; ++k)
    b.Box(Vec3(0.017f * std::cos((float(k) * 120 + 90) * engine::kDeg2Rad),
               0.017f * std::sin((float(k) * 120 + 90) * engine::kDeg2Rad), 0),
          Vec3(0.01f, 0.03f, 0.007f), engine::math::Euler(0, 0, float(k) * 120));
  b.Done();
  b.Slot(2);  // bearing caps and weights
  b.Cylinder(Vec3(0, 0, 0.007f), 0.01f, 0.004f, axisZ);
  b.Cylinder(Vec3(0, 0, -0.007f), 0.01f, 0.004f, axisZ);
  for (int k = 0; k < 3; ++k) {
    const float a = (float(k) * 120 + 90) * engine::kDeg2Rad;
    b.Cylinder(Vec3(0.034f * std::cos(a), 0.034f * std::sin(a), 0), 0.011f, 0.01f, axisZ);
  }
  return b.Done();
}

// slots must equal the number of sub-meshes, one material for each; the grey stays until a paint
// function replaces it.
GameObject* WithMesh(GameObject* g, std::shared_ptr<r::Mesh> mesh, int slots) {
  auto* mr = g->AddComponent<r::MeshRenderer>();
  mr->mesh = std::move(mesh);
  for (int i = 0; i < slots; ++i) mr->materials.push_back(r::Material::Colored({0.7f, 0.7f, 0.72f, 1}));
  return g;
}

GameObject* ButterflyModel(engine::Transform* parent) {
  // The object (first handle half), its child (the blade), its grandchild (second half).
  auto* g = GameObject::Create("butterfly", parent);
  MeshBuilder h;
  h.Slot(0);
  h.Box(Vec3(0, 0.008f, -0.055f), Vec3(0.012f, 0.012f, 0.11f));
  WithMesh(g, h.Done(), 1);
  // Each part has its own mesh and object, so turning the blade carries the second handle along
  // while the first stays still.
  auto* blade = GameObject::Create("blade", g->transform());
  MeshBuilder bl;
  bl.Slot(0);
  bl.Prism({{0, -0.012f}, {0.1f, -0.011f}, {0.125f, 0.0f}, {0.1f, 0.012f}, {0, 0.012f}}, 0.004f);
  WithMesh(blade, bl.Done(), 1);
  auto* h2 = GameObject::Create("handle2", blade->transform());
  MeshBuilder hb;
  hb.Slot(0);
  hb.Box(Vec3(0, -0.008f, -0.055f), Vec3(0.012f, 0.012f, 0.11f));
  WithMesh(h2, hb.Done(), 1);
  return g;
}

std::string Lower(std::string s) {
  // The cast matters: tolower is undefined for a negative char other than EOF.
  for (char& ch : s) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

}  // namespace

// The same object is refilled on each call, so a changed colour reaches every mesh that already
// wears the name. Two catalogue entries with one name share a look, that of the latest call.
std::shared_ptr<r::Material> RenderMaterial(const ItemMaterial& m) {
  static std::map<std::string, std::shared_ptr<r::Material>> cache;
  auto& slot = cache[m.name];
  if (!slot) {
    slot = std::make_shared<r::Material>();
    slot->name = m.name;
  }
  // Fields not listed here, such as the unlit flag set by BuildPlayerEffect, keep their earlier
  // value.
  slot->color = m.color;
  slot->glossiness = m.gloss;
  slot->emission = m.emission;
  slot->pattern = r::Pattern(m.pattern);
  slot->patternColor = m.patternColor;
  slot->patternScale = m.patternScale;
  return slot;
}

std::string KnifeModelObjectName(const std::string& modelName) { return Lower(modelName); }

// The result follows the order of IsimlerBaseTekil, one entry per id, so a position in one is
// valid in the other. A name without its own shape gets the bayonet.
std::vector<GameObject*> BuildKnifeModels(const ItemBilgi& c, engine::Transform* parent) {
  std::vector<GameObject*> out;
  for (const std::string& model : c.IsimlerBaseTekil) {
    const std::string name = KnifeModelObjectName(model);
    GameObject* g = nullptr;
    // rfind from position 0 is a starts-with test, so names with a suffix match too.
    if (name.rfind("butterfly", 0) == 0) {
      g = ButterflyModel(parent);
    } else if (name.rfind("spinner", 0) == 0) {
      g = WithMesh(GameObject::Create(name, parent), SpinnerBody(), 3);
    } else if (name == "talon") {
      g = WithMesh(GameObject::Create(name, parent), TalonKnife(), 2);
    } else {
      std::shared_ptr<r::Mesh> mesh;
      if (name == "flipper")
        mesh = StraightKnife({{0, -0.016f}, {0.08f, -0.016f}, {0.125f, 0.004f}, {0.09f, 0.018f}, {0, 0.016f}}, 0.11f, false, false, false);
      else if (name == "hunter")
        mesh = StraightKnife({{0, -0.016f}, {0.12f, -0.014f}, {0.16f, 0.004f}, {0.12f, 0.016f}, {0, 0.016f}}, 0.12f, true, true, false);
      else if (name == "sabre")
        mesh = StraightKnife({{0, -0.015f}, {0.1f, -0.02f}, {0.15f, 0.012f}, {0.13f, 0.02f}, {0, 0.014f}}, 0.11f, true, false, true);
      else if (name == "gut hook")
        mesh = StraightKnife({{0, -0.016f}, {0.1f, -0.014f}, {0.13f, 0.0f}, {0.11f, 0.012f}, {0.06f, 0.008f}, {0, 0.016f}}, 0.11f, false, false, false);
      else  // bayonet and anything unknown
        mesh = StraightKnife({{0, -0.014f}, {0.13f, -0.012f}, {0.17f, 0.0f}, {0.13f, 0.014f}, {0, 0.014f}}, 0.12f, true, false, true);
      g = WithMesh(GameObject::Create(name, parent), mesh, 2);
    }
    g->SetActive(false);
    out.push_back(g);
  }
  return out;
}

void ApplyKnifeMaterials(GameObject* model, const ItemBilgi& c, int m) {
  // The same m also indexes MaterialsSap and, for spinners, MaterialsSpinnerEk, so those lists
  // must be at least as long as Materials.
  if (!model || m < 0 || size_t(m) >= c.Materials.size()) return;
  const std::string& name = model->name;
  auto blade = RenderMaterial(c.Materials[size_t(m)]);
  auto handle = RenderMaterial(c.MaterialsSap[size_t(m)]);
  auto set = [](GameObject* g, std::vector<std::shared_ptr<r::Material>> mats) {
    if (!g) return;
    if (auto* mr = g->GetComponent<r::MeshRenderer>()) mr->materials = std::move(mats);
  };
  if (name.rfind("butterfly", 0) == 0) {
    set(model, {handle});
    // Follows the nesting made by ButterflyModel: the blade is child 0, the second handle that
    // one's child 0.
    if (model->transform()->childCount() > 0) {
      auto* child = model->transform()->GetChild(0)->gameObject();
      set(child, {blade});
      if (child->transform()->childCount() > 0) set(child->transform()->GetChild(0)->gameObject(), {handle});
    }
  } else if (name.rfind("spinner", 0) == 0) {
    set(model, {blade, handle, RenderMaterial(c.MaterialsSpinnerEk[size_t(m)])});
  } else {
    set(model, {handle, blade});
  }
}

GameObject* BuildGlove(engine::Transform* parent, const std::string& name, bool left) {
  MeshBuilder b;
  b.Slot(0);
  // Mirroring flips the sign of x and of the thumb's yaw. A negative scale in Add would turn the
  // triangles inside out.
  const float s = left ? -1.0f : 1.0f;
  // Palm beside the grip (the grip runs along +Z through the origin).
  b.Box(Vec3(s * 0.026f, -0.004f, 0.0f), Vec3(0.024f, 0.085f, 0.09f));
  // Four fingers wrapped over the grip: a segment across the top, one down the far side.
  for (int k = 0; k < 4; ++k) {
    const float z = 0.032f - 0.022f * float(k);
    b.Box(Vec3(s * 0.006f, 0.03f, z), Vec3(0.045f, 0.018f, 0.019f));
    b.Box(Vec3(s * -0.02f, 0.014f, z), Vec3(0.018f, 0.03f, 0.018f));
    b.Sphere(Vec3(s * -0.021f, 0.0f, z), 0.01f);
  }
  // Thumb along the far side of the grip, pointing forward.
  b.Box(Vec3(s * -0.012f, -0.022f, 0.035f), Vec3(0.018f, 0.018f, 0.05f), engine::math::Euler(0, s * -20, 0));
  // Cuff and a bit of wrist.
  b.Cylinder(Vec3(s * 0.03f, -0.02f, -0.07f), 0.032f, 0.06f, engine::math::Euler(70, 0, 0));
  b.Cylinder(Vec3(s * 0.034f, -0.05f, -0.16f), 0.026f, 0.14f, engine::math::Euler(70, 0, 0));
  auto* g = GameObject::Create(name, parent);
  WithMesh(g, b.Done(), 1);
  g->GetComponent<r::MeshRenderer>()->SetMaterial(r::Material::Colored({0.25f, 0.22f, 0.2f, 1}, "glove-default"));
  return g;
}

void ApplyGloveMaterial(GameObject* glove, const ItemBilgi& c, int g) {
  if (!glove || g < 0 || size_t(g) >= c.MaterialPathEldivenler.size()) return;
  // The index leads to a path and the path to a material; if no material is found the glove keeps
  // what it wears.
  const ItemMaterial* m = c.GloveMaterial(c.MaterialPathEldivenler[size_t(g)]);
  auto* mr = glove->GetComponent<r::MeshRenderer>();
  if (!m || !mr) return;
  if (mr->materials.empty()) mr->materials.push_back(nullptr);
  mr->materials[0] = RenderMaterial(*m);
}

BodyParts BuildBody(engine::Transform* parent, const ItemBilgi* c, const std::string& name) {
  BodyParts p;
  p.root = GameObject::Create(name, parent);
  auto skin = r::Material::Colored({0.93f, 0.76f, 0.62f, 1}, "body-skin");
  auto suit = r::Material::Colored({0.20f, 0.30f, 0.46f, 1}, "body-suit");
  auto trousers = r::Material::Colored({0.16f, 0.17f, 0.2f, 1}, "body-trousers");
  // The pivot sits at the joint and the visible mesh is an offset child, so turning the pivot
  // swings the limb. The scale goes on the mesh alone, since on the pivot it would stretch
  // everything attached to it.
  auto part = [&](const char* n, engine::Transform* at, Vec3 pos, std::shared_ptr<r::Mesh> mesh,
                  std::shared_ptr<r::Material> mat, Vec3 meshPos = Vec3(0), Vec3 scale = Vec3(1)) {
    auto* pivot = GameObject::Create(n, at);
    pivot->transform()->SetLocalPosition(pos);
    auto* vis = GameObject::Create(std::string(n) + "_mesh", pivot->transform());
    vis->transform()->SetLocalPosition(meshPos);
    vis->transform()->SetLocalScale(scale);
    vis->AddComponent<r::MeshRenderer>(std::move(mesh), std::move(mat));
    p.renderers.push_back(vis);
    return pivot;
  };
  auto capsule = r::Mesh::Capsule(12, 0.5f, 2.0f);
  p.torso = part("torso", p.root->transform(), Vec3(0, 1.0f, 0), r::Mesh::Box(), suit, Vec3(0, 0.3f, 0), Vec3(0.46f, 0.62f, 0.26f));
  p.head = part("head", p.torso->transform(), Vec3(0, 0.72f, 0), r::Mesh::Sphere(16, 12, 0.5f), skin, Vec3(0, 0.1f, 0), Vec3(0.27f, 0.3f, 0.28f));
  // Eyes so the facing reads at a distance.
  for (float x : {-0.055f, 0.055f}) {
    auto* eye = GameObject::Create("eye", p.head->transform());
    eye->transform()->SetLocalPosition(Vec3(x, 0.13f, 0.13f));
    eye->transform()->SetLocalScale(Vec3(0.04f));
    eye->AddComponent<r::MeshRenderer>(r::Mesh::Sphere(8, 6, 0.5f), r::Material::Colored({0.05f, 0.05f, 0.08f, 1}, "body-eye"));
    p.renderers.push_back(eye);
  }
  // Arms belong to the torso and lean with it; legs belong to the root and do not.
  p.armL = part("armL", p.torso->transform(), Vec3(-0.3f, 0.56f, 0), capsule, suit, Vec3(0, -0.3f, 0), Vec3(0.13f, 0.3f, 0.13f));
  p.armR = part("armR", p.torso->transform(), Vec3(0.3f, 0.56f, 0), capsule, suit, Vec3(0, -0.3f, 0), Vec3(0.13f, 0.3f, 0.13f));
  p.legL = part("legL", p.root->transform(), Vec3(-0.12f, 0.95f, 0), capsule, trousers, Vec3(0, -0.46f, 0), Vec3(0.16f, 0.46f, 0.16f));
  p.legR = part("legR", p.root->transform(), Vec3(0.12f, 0.95f, 0), capsule, trousers, Vec3(0, -0.46f, 0), Vec3(0.16f, 0.46f, 0.16f));
  // The cape hangs from the shoulders behind the back; its pivot is the hinge.
  p.cape = GameObject::Create("goCape", p.torso->transform());
  p.cape->transform()->SetLocalPosition(Vec3(0, 0.6f, -0.15f));
  auto* cloth = GameObject::Create("cape_cloth", p.cape->transform());
  // Half the cloth's height below the hinge, so its top edge lies level with it and the cape
  // swings from there. The cloth is not in renderers; it is reached through p.cape.
  cloth->transform()->SetLocalPosition(Vec3(0, -0.5f, -0.02f));
  cloth->transform()->SetLocalScale(Vec3(0.56f, 1.0f, 0.03f));
  cloth->AddComponent<r::MeshRenderer>(r::Mesh::Box(), r::Material::Colored({0.7f, 0.1f, 0.1f, 1}, "cape"));
  p.playerEffect = GameObject::Create("goPlayerEffect", p.root->transform());
  // Entry 0 of the catalogue list is skipped: nine entries give effects 1 to 8. The cast to int
  // comes before the subtraction, as an unsigned 0 - 1 would wrap round for an empty list.
  const int effects = c ? std::max(0, int(c->PlayerEffectMaterials.size()) - 1) : 8;
  for (int e = 1; e <= effects; ++e) {
    ItemMaterial m;
    if (c) m = c->PlayerEffectMaterials[size_t(e)];
    else m.name = "effect-" + std::to_string(e);
    BuildPlayerEffect(p.playerEffect->transform(), e, m)->SetActive(false);
  }
  return p;
}

}  // namespace game
