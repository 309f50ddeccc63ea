/*
 * Builds ghost bodies and replays recorded runs on them. Create assembles an inactive object; once
 * it is active, Start picks a random identity and cosmetics and begins the MoveStep timer.
 * PlayGhost lets that timer advance idxGhost, each step writing targetPos and targetRot, which
 * Update glides toward frame by frame. The last move raises the success or death event and
 * destroys the body.
 */
#include "game/ghosts/GhostPlayer.h"

#include <algorithm>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "engine/render/Components.h"
#include "engine/render/Texture.h"
#include "engine/resources/Resources.h"
#include "game/economy/InventoryHelpers.h"
#include "game/ui/Theme.h"

namespace game {

using engine::Log;
using engine::Vec3;
using engine::Vec4;

namespace {

int ManifestCount(const char* set, int fallback) {
  static const nlohmann::ordered_json pictures = [] {
    // Read once, on the first call, and kept; a missing or misshapen manifest leaves an empty
    // object, so later calls return their fallback.
    auto j = engine::Resources::LoadJson("art/manifest");
    if (j && j->is_object() && j->contains("pictures") && (*j)["pictures"].is_object()) return (*j)["pictures"];
    return nlohmann::ordered_json::object();
  }();
  // contains comes first because operator[] on a const JSON object is undefined for an absent key.
  if (!pictures.contains(set) || !pictures[set].is_object()) return fallback;
  const auto& c = pictures[set].value("count", nlohmann::ordered_json());
  return c.is_number_integer() ? std::clamp(c.get<int>(), 0, 1000) : fallback;
}

struct BodyParts {
  std::shared_ptr<engine::render::Mesh> capsule, cape, effect;
  std::shared_ptr<engine::render::Material> skin;
};
// The meshes and skin are built on the first call and reused for later bodies; the cape material
// is made per ghost, since its colour varies.
const BodyParts& Parts() {
  static const BodyParts p = [] {
    namespace r = engine::render;
    BodyParts b;
    b.capsule = r::Mesh::Capsule(14, 0.45f, 1.8f);
    b.cape = r::Mesh::Box(Vec3(0.6f, 1.0f, 0.05f));
    b.effect = r::Mesh::Sphere(10, 8, 0.5f);
    b.skin = r::Material::Colored({0.72f, 0.86f, 1.0f, 1}, "ghost-body");
    return b;
  }();
  return p;
}

}  // namespace

// The item catalogue's tables when it is loaded; the art manifest's counts and a
// palette otherwise (tools and tests that run without the catalogue).
int GhostCosmetics::CapeMaterialCount() {
  // An empty catalogue table counts as no catalogue, so the manifest decides, and failing that the
  // number 12.
  if (auto* c = InventoryHelpers::itemBilgi(); c && !c->MaterialsCape.empty()) return int(c->MaterialsCape.size());
  return ManifestCount("capes", 12);
}
int GhostCosmetics::EffectCount() {
  if (auto* c = InventoryHelpers::itemBilgi(); c && !c->PlayerEffectMaterials.empty())
    return int(c->PlayerEffectMaterials.size());
  return ManifestCount("effects", 8);
}
int GhostCosmetics::RaceAnimationCount() {
  if (auto* c = InventoryHelpers::itemBilgi(); c && !c->RaceAnimAnimators.empty()) return int(c->RaceAnimAnimators.size());
  return ManifestCount("raceAnims", 6);
}

namespace {
Vec4 Palette(int id) {
  static const Vec4 kPalette[] = {{0.8f, 0.1f, 0.1f, 1}, {0.1f, 0.4f, 0.9f, 1}, {0.1f, 0.7f, 0.2f, 1},
                                  {0.9f, 0.7f, 0.1f, 1}, {0.6f, 0.2f, 0.8f, 1}, {0.9f, 0.4f, 0.1f, 1},
                                  {0.2f, 0.8f, 0.8f, 1}, {0.9f, 0.9f, 0.9f, 1}, {0.2f, 0.2f, 0.2f, 1},
                                  {0.9f, 0.3f, 0.6f, 1}, {0.5f, 0.3f, 0.1f, 1}, {0.3f, 0.9f, 0.5f, 1}};
  // Negative ids use entry 0 and large ones wrap round the twelve colours: 13 gives entry 1.
  return kPalette[size_t(std::max(id, 0)) % std::size(kPalette)];
}
}  // namespace

Vec4 GhostCosmetics::CapeColour(int id) {
  if (auto* c = InventoryHelpers::itemBilgi(); c && id >= 0 && size_t(id) < c->MaterialsCape.size())
    return c->MaterialsCape[size_t(id)].color;
  return Palette(id);
}
Vec4 GhostCosmetics::EffectColour(int idx) {
  if (auto* c = InventoryHelpers::itemBilgi(); c && idx >= 0 && size_t(idx) < c->PlayerEffectMaterials.size())
    return c->PlayerEffectMaterials[size_t(idx)].color;
  // The shift by 5 keeps effects and capes of the same index apart: effect 0 takes entry 5, and
  // effect 7 wraps to entry 0.
  return Palette(idx + 5);
}

GhostPlayer* GhostPlayer::Create(const std::string& name) {
  namespace r = engine::render;
  namespace ui = engine::ui;
  auto* go = engine::GameObject::Create(name);
  // Switched off before anything is attached; GhostGenerator::AddGhost switches it on after
  // filling in gd.
  go->SetActive(false);
  auto* model = engine::GameObject::Create("playerModel", go->transform());
  auto* body = engine::GameObject::Create("body", model->transform());
  body->transform()->SetLocalPosition(Vec3(0, 0.1f, 0));
  // Ghosts cast no shadows: nine more shadow casters cost a software renderer dearly.
  body->AddComponent<r::MeshRenderer>(Parts().capsule, Parts().skin)->castShadows = false;
  auto* cape = engine::GameObject::Create("goCape", model->transform());
  cape->transform()->SetLocalPosition(Vec3(0, 0.3f, -0.32f));
  cape->AddComponent<r::MeshRenderer>(Parts().cape, r::Material::Colored(GhostCosmetics::CapeColour(0), "ghost-cape"))
      ->castShadows = false;
  cape->SetActive(false);
  auto* fx = engine::GameObject::Create("goPlayerEffect", model->transform());
  const int effects = GhostCosmetics::EffectCount();
  for (int i = 0; i < effects; ++i) {
    auto* e = engine::GameObject::Create("effect" + std::to_string(i + 1), fx->transform());
    // The effects climb in a spiral round the body, 0.8 radians and 0.15 units apart: index 2 sits
    // at angle 1.6 and height -0.1.
    const float a = float(i) * 0.8f;
    e->transform()->SetLocalPosition(Vec3(0.6f * std::cos(a), -0.4f + 0.15f * float(i), 0.6f * std::sin(a)));
    e->transform()->SetLocalScale(Vec3(0.22f));
    e->AddComponent<r::MeshRenderer>(Parts().effect, r::Material::Colored(GhostCosmetics::EffectColour(i)))
        ->castShadows = false;
    e->SetActive(false);
  }
  fx->SetActive(false);
  // Name tag: a small world-space canvas facing the screen above the head.
  auto* tag = engine::GameObject::Create("playerCanvas", go->transform());
  tag->transform()->SetLocalPosition(Vec3(0, 1.5f, 0));
  auto* canvas = tag->AddComponent<ui::Canvas>();
  canvas->renderMode = ui::RenderMode::WorldSpace;
  canvas->referenceResolution = engine::Vec2(260, 60);
  // At this scale the 260 by 60 canvas measures 1.56 by 0.36 world units.
  canvas->worldUnitsPerCanvasUnit = 0.006f;
  tag->AddComponent<ui::RectTransform>()->Stretch();
  auto* rank = theme::Picture(tag->transform(), "imgRank", "", theme::kLeft, engine::Vec2(0, 0), engine::Vec2(56, 40));
  auto* nick = theme::HudLabel(tag->transform(), "txtNick", "", theme::kBody, ui::TextAnchor::MiddleLeft, theme::kLeft,
                               engine::Vec2(60, 0), engine::Vec2(200, 40), false);
  auto* g = go->AddComponent<GhostPlayer>();
  g->txtNick = nick;
  g->rankImage = rank;
  g->goCape = cape;
  g->goPlayerEffect = fx;
  g->capeMaterialCount = GhostCosmetics::CapeMaterialCount();
  g->raceAnimCount = GhostCosmetics::RaceAnimationCount();
  return g;
}

void GhostPlayer::Start() {
  if (auto* gen = GenAvatar::i()) info = gen->GetRandomGhostInfoData();
  else info.nick = "Player" + std::to_string(engine::Random::Range(10000, 99999));
  // The recorded nick goes to the log; the tag shows the made-up one.
  Log::Info("GhostPlayer: " + gd.nick + "'s ghost runs as " + info.nick);
  if (auto* t = txtNick.get()) {
    t->text = info.nick;
    theme::FitText(t);
  }
  if (auto* r = rankImage.get()) {
    r->sprite = info.rankSprite.empty() ? nullptr : engine::render::Texture2D::Load(info.rankSprite);
    r->color = r->sprite ? Vec4(1) : Vec4(0);
  }
  // Cape, effect and race animation: each with chance 0.2.
  float v = engine::Random::value();
  // Index 0 means no cape, so fewer than two materials leave nothing to draw from.
  if (0.2f < v || capeMaterialCount < 2) {
    if (auto* c = goCape.get()) c->SetActive(false);
  } else {
    cape_id = engine::Random::Range(1, capeMaterialCount);
    if (auto* c = goCape.get()) {
      c->SetActive(true);
      if (auto* mr = c->GetComponent<engine::render::MeshRenderer>(); mr && !mr->materials.empty())
        mr->materials[0] = engine::render::Material::Colored(GhostCosmetics::CapeColour(cape_id), "ghost-cape");
    }
    Log::Info("GhostPlayer cape_id degistiriliyor: " + std::to_string(cape_id));
  }
  v = engine::Random::value();
  if (auto* fx = goPlayerEffect.get(); fx && v <= 0.2f && fx->transform()->children().size() >= 2) {
    fx->SetActive(true);
    const auto& kids = fx->transform()->children();
    for (auto* c : kids) c->gameObject()->SetActive(false);
    // effect_idx counts from 1: a 3 lights kids[2], the object named effect3. The loop above has
    // turned the others off, so one effect shows.
    effect_idx = engine::Random::Range(1, int(kids.size()));
    kids[size_t(effect_idx - 1)]->gameObject()->SetActive(true);
  }
  v = engine::Random::value();
  if (v <= 0.2f && raceAnimCount >= 2) raceAnimIdx = engine::Random::Range(1, raceAnimCount);
  // Set here so the first worldDelta does not include the way from the origin to the starting
  // place.
  lastWorldPos = transform()->position();
  InvokeRepeating(&GhostPlayer::MoveStep, 0.1f, 0.1f);
}

void GhostPlayer::PlayGhost(int posIdx) {
  // A negative index starts at the first move; one past the end is clamped in MoveStep.
  idxGhost = std::max(posIdx, 0);
  playing = true;
  startTime = engine::Time::time;
}

void GhostPlayer::MoveStep() {
  if (!playing || gd.moves.empty()) return;
  const size_t i = std::min(size_t(idxGhost), gd.moves.size() - 1);
  targetPos = gd.moves[i].Position();
  targetRot = gd.moves[i].Rotation();
  // With three moves the third step has i = 2, and 2 + 1 >= 3 ends the run on the same tick that
  // sets the last target, so the body does not glide on to it.
  if (i + 1 >= gd.moves.size()) {
    // Cleared before the events, so a further MoveStep before the object is gone cannot report the
    // run twice.
    playing = false;
    // Listeners get gd by reference and the body is destroyed next, so they must copy what they
    // keep. Another type ends without an event.
    if (gd.type == "success")
      OnGhostSuccess.Invoke(gd, this);
    else if (gd.type == "fail")
      OnGhostDeath.Invoke(gd, this);
    engine::Destroy(gameObject());
    return;
  }
  ++idxGhost;
}

void GhostPlayer::Glide(engine::Transform* body, const Vec3& target, const engine::Quat& targetRot, float dt,
                        float interpDistance) {
  const Vec3 cur = body->position();
  const float d = glm::length(target - cur);
  if (d < interpDistance) {
    // k is the share of the gap closed this frame: a dt of 0.02 gives k 0.1 and ky 0.2, so height
    // catches up faster. The cap of 0.45 holds ky to 0.9, so a long frame cannot overshoot.
    const float k = std::clamp(dt * 5.0f, 0.0f, 0.45f);
    const float ky = std::min(2 * k, 1.0f);
    body->SetPosition(Vec3(cur.x + k * (target.x - cur.x), cur.y + ky * (target.y - cur.y),
                           cur.z + k * (target.z - cur.z)));
    // Normalised linear blend, along the shorter way round.
    engine::Quat from = body->rotation();
    engine::Quat to = targetRot;
    // q and -q describe the same rotation, so flipping the sign changes nothing but the path;
    // unflipped, opposite values could cancel to almost zero length.
    if (glm::dot(from, to) < 0) to = -to;
    engine::Quat q = from * (1 - k) + to * k;
    const float len = glm::length(q);
    body->SetRotation(len > 1e-6f ? q / len : targetRot);
  } else {
    // At interpDistance or farther the body jumps to the target. A zero quaternion cannot be
    // normalised, so it becomes the identity.
    const float len = glm::length(targetRot);
    body->SetRotation(len > 1e-6f ? targetRot / len : engine::math::Identity());
    body->SetPosition(target);
  }
}

void GhostPlayer::Update() {
  // No target yet: targetPos still at lastPos (the origin).
  if (glm::dot(targetPos - lastPos, targetPos - lastPos) < 1e-10f) return;
  engine::Transform* t = transform();
  Glide(t, targetPos, targetRot, engine::Time::deltaTime, interpDistance);
  const Vec3 now = t->position();
  // This is the movement within one frame, not a speed; a jump in Glide shows up as one large
  // delta.
  worldDelta = now - lastWorldPos;
  lastWorldPos = now;
}

}  // namespace game
