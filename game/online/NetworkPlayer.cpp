/*
 * Builds the scene object that stands for another player, moves it toward targets written from
 * outside, and sends the local player's position on a timer. Create assembles and wires the parts,
 * after which the room event handlers set the target fields and call the name, cape, effect and
 * parent setters. Update eases the transform toward those targets each frame, and LateUpdate then
 * places the name label from the moved body. The link between Update and AfkCheck is lastPos: only
 * AfkCheck advances it, and equality with targetPos both hides the body and stops the glide.
 */
#include "game/online/NetworkPlayer.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "game/core/GameState.h"
#include "game/level/Elements.h"
#include "game/online/Network.h"
#if SKARV_ONLINE_RENDER
#include "engine/input/Input.h"
#include "engine/render/Components.h"
#endif

namespace game {

namespace {
// Compares the squared distance, so 1e-10 here means points closer than 0.00001 units count as
// equal.
bool Same(const engine::Vec3& a, const engine::Vec3& b) { return engine::math::SqrMagnitude(a - b) < 1e-10f; }

// Accepts a string only if all of it is one number that fits an int: "12" and "+12" pass, while
// "", "12a" and " 12" give nullopt. The plus sign is skipped by hand because from_chars does not
// accept one.
std::optional<int> ParseInt(const std::string& s) {
  int v = 0;
  const char* b = s.data();
  const char* e = b + s.size();
  if (b != e && *b == '+') ++b;
  auto r = std::from_chars(b, e, v);
  if (s.empty() || r.ec != std::errc() || r.ptr != e) return std::nullopt;
  return v;
}

void SetActive(const engine::Ref<engine::GameObject>& r, bool on) {
  if (auto* g = r.get()) g->SetActive(on);
}

#if SKARV_ONLINE_RENDER
// A simple third-person body: capsule, cape panel, small effect spheres.
engine::Vec4 CapeColour(int i) {
  static const engine::Vec4 kPalette[] = {{0.8f, 0.1f, 0.1f, 1}, {0.1f, 0.4f, 0.9f, 1}, {0.1f, 0.7f, 0.2f, 1},
                                          {0.9f, 0.7f, 0.1f, 1}, {0.6f, 0.2f, 0.8f, 1}, {0.9f, 0.4f, 0.1f, 1},
                                          {0.2f, 0.8f, 0.8f, 1}, {0.9f, 0.9f, 0.9f, 1}, {0.2f, 0.2f, 0.2f, 1},
                                          {0.9f, 0.3f, 0.6f, 1}};
  // Wraps round the ten colours, so index 12 gives entry 2. The unsigned cast keeps a negative
  // index inside the table too.
  return kPalette[size_t(i) % (sizeof kPalette / sizeof kPalette[0])];
}
void AddBody(engine::GameObject* model, engine::GameObject* cape, engine::GameObject* fx) {
  namespace r = engine::render;
  auto* body = engine::GameObject::Create("body", model->transform());
  body->transform()->SetLocalPosition(engine::Vec3(0, 1, 0));
  body->AddComponent<r::MeshRenderer>(r::Mesh::Capsule(), r::Material::Colored({0.85f, 0.75f, 0.6f, 1}, "remote-body"));
  cape->transform()->SetLocalPosition(engine::Vec3(0, 1.2f, -0.3f));
  cape->AddComponent<r::MeshRenderer>(r::Mesh::Box(engine::Vec3(0.6f, 1.0f, 0.05f)), r::Material::Colored(CapeColour(0)));
  int i = 0;
  for (auto* c : fx->transform()->children()) {
    // The increment happens here, so the height and colour below already use the next number: the
    // first sphere sits at angle 0, height 0.5, with colour index 4.
    const float a = float(i++) * 0.8f;
    c->SetLocalPosition(engine::Vec3(0.6f * std::cos(a), 0.3f + 0.2f * float(i), 0.6f * std::sin(a)));
    c->SetLocalScale(engine::Vec3(0.25f));
    c->gameObject()->AddComponent<r::MeshRenderer>(r::Mesh::Sphere(), r::Material::Colored(CapeColour(i + 3)));
  }
}
#endif
}  // namespace

NetworkPlayer* NetworkPlayer::Create(const engine::Vec3& position, const engine::Quat& rotation, int effects) {
  auto* go = engine::GameObject::Create("NetworkPlayer");
  go->transform()->SetPositionAndRotation(position, rotation);
  auto child = [go](const char* name, engine::Transform* parent = nullptr) {
    return engine::GameObject::Create(name, parent ? parent : go->transform());
  };
  auto* model = child("playerModel");
  auto* canvas = child("playerCanvas");
  canvas->transform()->SetLocalPosition(engine::Vec3(0, 2.2f, 0));
  auto* nickbg = child("goNickbg", canvas->transform());
  auto* txt = child("txtNick", canvas->transform());
  auto* rank = child("imgRank", canvas->transform());
  auto* cape = child("goCape", model->transform());
  auto* fx = child("goPlayerEffect", model->transform());
  // Names count from 1 while child positions count from 0; PlayerEffectAyarla makes the same shift
  // when it picks a child.
  for (int i = 0; i < effects; ++i) child(("effect" + std::to_string(i + 1)).c_str(), fx->transform());
  auto* label = txt->AddComponent<TextLabel>();
  label->size = 18;
  label->align = TextLabel::Align::Center;  // centred over the head, placed by its anchor
  label->width = 260;
#if SKARV_ONLINE_RENDER
  // Runs after the effect children are made, because it walks them to give each one a sphere.
  AddBody(model, cape, fx);
#endif
  // Components are added last so the parts exist when Awake runs.
  auto* np = go->AddComponent<NetworkPlayer>();
  // These references can be set only once the component exists, and Awake skips null parts, so the
  // explicit call at the end is needed to hide them.
  np->playerModel = model;
  np->playerCanvas = canvas;
  np->goNickbg = nickbg;
  np->txtNick = label;
  np->imgRank = rank;
  np->goCape = cape;
  np->goPlayerEffect = fx;
  for (int i = 0; i < defaultCapeMaterialCount; ++i) np->itemBilgiCapeMats.push_back("cape-mat-" + std::to_string(i));
  np->Awake();  // hides the parts now that they are attached
  return np;
}

void NetworkPlayer::Awake() {
  // Hidden at creation, so that name, cape and effect applied right after (by the
  // room events) are not hidden again when the object first becomes active.
  SetActive(imgRank, false);
  SetActive(goNickbg, false);
  SetActive(goCape, false);
  if (auto* t = txtNick.get()) t->gameObject()->SetActive(false);
  // The effect children are switched off but not their holder, so PlayerEffectAyarla has to switch
  // on just one child.
  if (auto* fx = goPlayerEffect.get())
    for (auto* c : fx->transform()->children()) c->gameObject()->SetActive(false);
}

void NetworkPlayer::Start() {
  // The label canvas faces the main camera (when the level has one).
  if (auto* cam = engine::GameObject::FindWithTag("MainCamera")) lookAtCamera = cam->transform();
  // The first check comes one full interval after Start, which gives a new body time to receive a
  // target.
  InvokeRepeating(&NetworkPlayer::AfkCheck, afkCheckInterval, afkCheckInterval);
}

// A body without a model object counts as shown.
bool NetworkPlayer::Visible() const {
  auto* m = playerModel.get();
  return m ? m->activeSelf() : true;
}

// Idle means the target is the same as at the previous check, 90 seconds earlier by default.
// Someone who walked off and came back to the same spot in between also counts as idle. Update
// shows the body again once a different target arrives.
void NetworkPlayer::AfkCheck() {
  const bool idle = Same(targetPos, lastPos);
  SetActive(playerModel, !idle);
  SetActive(playerCanvas, !idle);
  lastPos = targetPos;
}

// Height closes at twice the rate of x and z, capped at 1 so it cannot overshoot. With t = 0.1 and
// a gap of 10 on each axis, x and z move 1 and y moves 2.
engine::Vec3 NetworkPlayer::GlideStep(const engine::Vec3& c, const engine::Vec3& target, float t) {
  const float ty = std::min(2 * t, 1.0f);
  return {c.x + (target.x - c.x) * t, c.y + (target.y - c.y) * ty, c.z + (target.z - c.z) * t};
}

void NetworkPlayer::Update() {
  // lastPos stays behind until the next AfkCheck, so the glide keeps running after the last new
  // target and has time to finish. Comparing with the current position instead would change when
  // the body is shown again.
  if (Same(targetPos, lastPos)) return;
  SetActive(playerModel, true);
  SetActive(playerCanvas, true);
  engine::Transform* tr = transform();
  const float dt = engine::Time::deltaTime;
  const bool onPlatform = IsOnMovingPlatform();
  if (onPlatform) {
    // On a platform the fraction is the frame time itself, against five times that on the ground:
    // a 0.02 s frame gives 0.02 here and 0.1 there. The 0.45 cap stops a long frame from covering
    // the whole gap at once.
    const float t = engine::math::Clamp(dt, 0, 0.45f);
    const engine::Vec3 cur = tr->localPosition();
    // A gap of interpDistance or more is treated as a teleport and jumped, not glided. The gap is
    // measured in the parent's space here, so the platform's own travel does not count toward it.
    if (engine::math::Distance(cur, targetLocalPos) >= interpDistance) {
      newposl = targetLocalPos;
      tr->SetLocalPosition(newposl);
      tr->SetRotation(targetRot);
    } else {
      newposl = GlideStep(cur, targetLocalPos, t);
      tr->SetLocalPosition(newposl);
      tr->SetRotation(engine::math::Lerp(tr->rotation(), targetRot, t));
    }
  } else {
    const float t = engine::math::Clamp(5 * dt, 0, 0.45f);
    const engine::Vec3 cur = tr->position();
    if (engine::math::Distance(cur, targetPos) >= interpDistance) {
      newpos = targetPos;
      tr->SetPositionAndRotation(newpos, targetRot);
    } else {
      newpos = GlideStep(cur, targetPos, t);
      tr->SetPosition(newpos);
      tr->SetRotation(engine::math::Lerp(tr->rotation(), targetRot, t));
    }
  }
  if (auto* cam = lookAtCamera.get())
    if (auto* c = playerCanvas.get()) c->transform()->LookAt(cam->position());
  // Filled after the move, so the hook reads this frame's final transform.
  pose = {tr->localPosition(), tr->position(), tr->rotation(), onPlatform};
  if (MpGroundCheck) MpGroundCheck(*this, pose);
}

void NetworkPlayer::LateUpdate() {
  // The level's start box sees who comes back to the start.
  if (auto* t = txtNick.get()) BaslangicKutu::RemotePlayerAt(gameObject()->InstanceId(), t->text, transform()->position());
#if SKARV_ONLINE_RENDER
  // The name label is a HUD text: keep it over the body's head on screen.
  // The main camera is looked up once per frame for all remote players.
  static int64_t cameraFrame = -1;
  static engine::Ref<engine::render::Camera> camera;
  if (cameraFrame != engine::Time::frameCount) {
    cameraFrame = engine::Time::frameCount;
    camera = engine::render::Camera::main();
  }
  if (auto* label = txtNick.get()) {
    auto* cam = camera.get();
    label->color.a = 0;  // drawn only where a camera sees the head
    if (cam) {
      const engine::Vec3 head = transform()->position() + engine::Vec3(0, 2.3f, 0);
      const engine::Vec3 sp = cam->WorldToScreenPoint(head);
      // At least 1, so a window reporting zero size cannot cause a division by zero.
      const float w = float(std::max(1, engine::Screen::width)), h = float(std::max(1, engine::Screen::height));
      // The head's place on screen as a fraction of the window, whatever its shape.
      label->anchor = engine::Vec2(sp.x / w, 1.0f - sp.y / h);
      label->position = engine::Vec2(0, -label->size * 1.6f);  // the tag's bottom at the head
      label->color.a = sp.z > 0 ? 1.0f : 0.0f;  // behind the camera: not drawn
    }
  }
#endif
}

// Safe to repeat with fresh data: each call rewrites the name and settles the rank picture either
// way. The second and fourth arguments are not used.
void NetworkPlayer::CanvasAyarla(const std::string& n, const std::string&, int rank_id, int) {
  nick = n;
  if (auto* t = txtNick.get()) {
    t->SetText(n);
    t->gameObject()->SetActive(true);
  }
  SetActive(goNickbg, true);
  if (rank_id != 0) {
    rankPicture = rank_id;
    SetActive(imgRank, true);
  } else {
    rankPicture = 0;
    SetActive(imgRank, false);
  }
}

void NetworkPlayer::CapeAyarla(const std::string& cape) {
  // Only the first call decides the cape. The flag is set before parsing, so a first value of "-"
  // also settles it, as no cape.
  if (capeAyarlandi) return;
  capeAyarlandi = true;
  auto n = ParseInt(cape);
  if (!n) {
    SetActive(goCape, false);
    engine::Log::Info("cape_str numerik degil goCape kapa");
    return;
  }
  const int count = int(itemBilgiCapeMats.size());
  if (*n == 0 || count == 0) {
    SetActive(goCape, false);
    return;
  }
  // With 10 materials, 23 picks material 3, while 20 gives 0 and -3 gives -3, and both of those
  // hide the cape. Material 0 is therefore never worn.
  const int m = *n % count;  // remainder with the sign of n
  if (m > 0) {
    capeMaterial = m;
    SetActive(goCape, true);
#if SKARV_ONLINE_RENDER
    if (auto* c = goCape.get())
      if (auto* mr = c->GetComponent<engine::render::MeshRenderer>())
        mr->SetMaterial(engine::render::Material::Colored(CapeColour(m), itemBilgiCapeMats[size_t(m)]));
#endif
  } else {
    SetActive(goCape, false);
  }
}

void NetworkPlayer::PlayerEffectAyarla(const std::string& fx) {
  effectAyarlandi = true;
  auto n = ParseInt(fx);
  if (!n || *n == 0) return;
  auto* holder = goPlayerEffect.get();
  // Effects count from 1, so 3 switches on child 2. With eight children, 9 or a negative number is
  // ignored.
  if (!holder || *n < 1 || size_t(*n) > holder->transform()->childCount()) return;
  holder->transform()->GetChild(size_t(*n - 1))->gameObject()->SetActive(true);
}

void NetworkPlayer::SetParent(const std::string& p) {
  // Called for each position event, so an unchanged name returns at once.
  if (p == str_parent) return;
  if (p == "-") {
    transform()->SetParent(nullptr, true);
    str_parent = p;
    return;
  }
  // str_parent is left alone when there is no registry or the name is unknown, so the same name is
  // tried again on the next event.
  if (!PlatformCatcher) return;
  engine::Transform* platform = PlatformCatcher(p);
  if (!platform) return;
  transform()->SetParent(platform, true);
  str_parent = p;
}

// ---------------------------------------------------------------- position sender

void NetworkTransformUpdate::Start() {
  // In race mode no instance is registered and no timer starts, so this component sends nothing.
  if (GameState::raceMode) {
    engine::Log::Info("Race mode NetworkTransformUpdate iptal");
    return;
  }
  SetInstance(this);
  setRate(10);
  auto* net = Network::i();
  if (!net || !net->Manager) return;
  // The listener may outlive this component, so it keeps a reference it can test for null instead
  // of a bare this.
  engine::Ref<NetworkTransformUpdate> self(this);
  net->OnSocketEvent("connectToRoom", [self](const net::json::Value& a) {
    auto* u = self.get();
    auto* n = Network::i();
    if (!u || !n) return;
    engine::Log::Info("NetworkTransformUpdate connectToRoom " + net::json::Dump(a));
    // Sent without the unchanged-position test, so a player standing still is also announced on
    // joining.
    if (auto* p = u->player.get()) n->MoveForce(p);
  });
}

// Takes sends per second, which must not be zero: 10 gives a period of 0.1 s. The old timer is
// cancelled first, otherwise both would keep firing.
void NetworkTransformUpdate::setRate(float rt) {
  rate = 1.0f / rt;
  CancelInvoke();
  InvokeRepeating(&NetworkTransformUpdate::UpdatePos, 0, rate);
}

void NetworkTransformUpdate::UpdatePos() {
  auto* n = Network::i();
  auto* p = player.get();
  // Move itself drops unchanged positions, so this timer costs no traffic while the player stands
  // still.
  if (n && p) n->Move(p);
}

}  // namespace game
