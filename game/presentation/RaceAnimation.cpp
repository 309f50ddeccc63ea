/*
 * Builds a fixed table of looping key-pose clips and plays them on a body's joints. The player
 * looks a clip up by name, advances its own time each frame, samples the blended pose and writes
 * it to the bound transforms as rotations, plus a position for the whole body. When the time
 * passes one of the clip's burst marks, it also sets off a confetti component standing beside the
 * body. Bind has to come before SetRaceAnimation, since the rest position it records places both
 * the body and the confetti.
 */
#include "game/presentation/RaceAnimation.h"

#include <cmath>
#include <set>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "engine/render/Components.h"
#include "engine/render/Material.h"
#include "engine/render/Mesh.h"

namespace game {

using engine::Vec3;

namespace {

// The body's middle: turns and flips happen about it, not about the feet.
const Vec3 kBodyCentre(0, 0.95f, 0);

// Joint conventions of the body (it faces +Z): an arm's x below 0 swings it forward
// and up (-180 straight up), its z spreads it outward (left arm negative, right arm
// positive); a leg's x below 0 kicks it forward; the torso's x above 0 bends forward.
RacePose Rest() {
  RacePose p;
  p.armL = Vec3(0, 0, -8);
  p.armR = Vec3(0, 0, 8);
  return p;
}

// Chains keys onto a clip. Keys are stored in call order and not sorted, so they must be added
// with rising times; the last one sets the loop length.
struct ClipMaker {
  RaceClip clip;
  explicit ClipMaker(std::string name) { clip.name = std::move(name); }
  ClipMaker& Key(float t, RacePose p) {
    clip.keys.push_back({t, p});
    return *this;
  }
};

std::vector<RaceClip> MakeClips() {
  std::vector<RaceClip> out;
  const RacePose rest = Rest();
  // Edits a copy of the rest pose, so joints that an edit does not mention keep their rest angles.
  auto with = [&](auto edit) {
    RacePose p = rest;
    edit(p);
    return p;
  };
  const RacePose armsUp = with([](RacePose& p) {
    p.armL = Vec3(0, 0, -160);
    p.armR = Vec3(0, 0, 160);
    p.head = Vec3(-10, 0, 0);
  });
  const RacePose crouch = with([](RacePose& p) {
    p.offset = Vec3(0, -0.12f, 0);
    p.torso = Vec3(20, 0, 0);
    p.armL = Vec3(40, 0, -10);
    p.armR = Vec3(40, 0, 10);
    p.legL = Vec3(-25, 0, 0);
    p.legR = Vec3(-25, 0, 0);
  });

  // Standing tall and breathing.
  const RacePose breathe = with([](RacePose& p) {
    p.torso = Vec3(-3, 0, 0);
    p.head = Vec3(-5, 0, 0);
    p.armL = Vec3(0, 0, -14);
    p.armR = Vec3(0, 0, 14);
    p.offset = Vec3(0, 0.02f, 0);
  });
  out.push_back(ClipMaker("race_plain_finish").Key(0, rest).Key(1.5f, breathe).Key(3, rest).clip);

  // Arms up and a full turn with a little hop.
  {
    RacePose up = armsUp, half = armsUp, full = armsUp, down = rest;
    half.turn = Vec3(0, 180, 0);
    half.offset = Vec3(0, 0.25f, 0);
    // The landing pose keeps 360 degrees, which looks the same as 0. With 0 here the body would
    // unwind backwards between 1.7 and 2.4 s; this way the jump back to 0 at the loop's end cannot
    // be seen.
    full.turn = down.turn = Vec3(0, 360, 0);
    out.push_back(ClipMaker("race_victory_spin").Key(0, rest).Key(0.3f, up).Key(0.75f, half).Key(1.2f, full)
                      .Key(1.7f, full).Key(2.4f, down).clip);
  }

  // Jumps for joy, arms thrown up.
  {
    RacePose jump = armsUp;
    jump.offset = Vec3(0, 0.7f, 0);
    jump.legL = jump.legR = Vec3(-30, 0, 0);
    RaceClip clip = ClipMaker("race_confetti_burst").Key(0, rest).Key(0.25f, crouch).Key(0.6f, jump)
                        .Key(0.95f, crouch).Key(1.6f, rest).clip;
    // Just before the top of the jump at 0.6 s.
    clip.bursts = {0.55f};
    out.push_back(clip);
  }

  // A backflip about the body's middle.
  {
    RacePose take = armsUp, top = armsUp, fall = armsUp, land = crouch, after = rest;
    take.offset = Vec3(0, 0.8f, 0);
    take.turn = Vec3(-90, 0, 0);
    take.legL = take.legR = Vec3(-70, 0, 0);
    top.offset = Vec3(0, 1.25f, 0);
    top.turn = Vec3(-200, 0, 0);
    top.legL = top.legR = Vec3(-90, 0, 0);
    fall.offset = Vec3(0, 0.7f, 0);
    fall.turn = Vec3(-320, 0, 0);
    // The turn runs steadily down from 0 to -360 and stays there while the body stands up, so the
    // flip never reverses and the loop restarts in the same orientation.
    land.turn = after.turn = Vec3(-360, 0, 0);
    out.push_back(ClipMaker("race_backflip").Key(0, rest).Key(0.35f, crouch).Key(0.6f, take).Key(0.85f, top)
                      .Key(1.1f, fall).Key(1.3f, land).Key(2.2f, after).clip);
  }

  // The right hand to the brow.
  {
    const RacePose salute = with([](RacePose& p) {
      // A negative z on the right arm brings it inward across the body, the opposite of its
      // outward spread.
      p.armR = Vec3(-150, 0, -30);
      p.head = Vec3(-6, 0, 0);
      p.torso = Vec3(-4, 0, 0);
    });
    out.push_back(ClipMaker("race_salute").Key(0, rest).Key(0.4f, salute).Key(2, salute).Key(2.6f, rest).clip);
  }

  // A slow bow, one arm across the waist, the other behind the back.
  {
    const RacePose bow = with([](RacePose& p) {
      p.torso = Vec3(55, 0, 0);
      p.head = Vec3(15, 0, 0);
      p.armR = Vec3(-60, 0, -40);
      p.armL = Vec3(25, 0, 10);
    });
    out.push_back(ClipMaker("race_slow_bow").Key(0, rest).Key(1.1f, bow).Key(2, bow).Key(3.2f, rest).clip);
  }

  // Fists punched at the sky, one after the other.
  {
    const RacePose right = with([](RacePose& p) {
      p.armR = Vec3(-175, 0, 10);
      p.armL = Vec3(-30, 0, -20);
      p.head = Vec3(-15, 0, 0);
    });
    const RacePose left = with([](RacePose& p) {
      p.armL = Vec3(-175, 0, -10);
      p.armR = Vec3(-30, 0, 20);
      p.head = Vec3(-15, 0, 0);
      p.offset = Vec3(0, 0.08f, 0);
    });
    RacePose mid = with([](RacePose& p) {
      p.armL = Vec3(-90, 0, -20);
      p.armR = Vec3(-90, 0, 20);
      p.offset = Vec3(0, 0.1f, 0);
    });
    // Starts and ends on the same raised fist instead of the rest pose, so the loop repeats
    // without dropping the arms.
    RaceClip clip = ClipMaker("race_fireworks").Key(0, right).Key(0.3f, mid).Key(0.6f, left).Key(0.9f, mid)
                        .Key(1.2f, right).clip;
    clip.bursts = {0.05f, 0.65f};  // as each fist reaches the sky
    clip.burstHeight = 3.1f;
    out.push_back(clip);
  }

  // Arms wide, then a clap in front of the chest.
  {
    const RacePose wide = with([](RacePose& p) {
      p.armL = Vec3(-10, 0, -85);
      p.armR = Vec3(-10, 0, 85);
      p.torso = Vec3(-6, 0, 0);
    });
    // The z signs are swapped against the wide pose, so each arm passes slightly inward and the
    // hands meet.
    const RacePose clap = with([](RacePose& p) {
      p.armL = Vec3(-85, 0, 8);
      p.armR = Vec3(-85, 0, -8);
      p.torso = Vec3(6, 0, 0);
      p.offset = Vec3(0, -0.04f, 0);
    });
    out.push_back(ClipMaker("race_thunder_clap").Key(0, wide).Key(0.35f, clap).Key(0.5f, clap).Key(1, wide).clip);
  }

  // Gliding backwards on alternating feet, then walking back to the spot.
  {
    auto step = [&](float z, bool leftForward) {
      return with([&](RacePose& p) {
        p.offset = Vec3(0, 0, z);
        p.legL = Vec3(leftForward ? -15.0f : 10.0f, 0, 0);
        p.legR = Vec3(leftForward ? 10.0f : -15.0f, 0, 0);
        p.armL = Vec3(leftForward ? 15.0f : -15.0f, 0, -10);
        p.armR = Vec3(leftForward ? -15.0f : 15.0f, 0, 10);
        p.head = Vec3(leftForward ? 4.0f : -4.0f, 0, 0);
      });
    };
    // Four steps of 0.15 slide the body back to -0.6 by 1.6 s, then two steps of 0.3 bring it to 0
    // by 2.4 s. The feet swap at every key, and the last key equals the first, so the loop closes
    // without a jump.
    out.push_back(ClipMaker("race_moonwalk").Key(0, step(0, true)).Key(0.4f, step(-0.15f, false))
                      .Key(0.8f, step(-0.3f, true)).Key(1.2f, step(-0.45f, false)).Key(1.6f, step(-0.6f, true))
                      .Key(2.0f, step(-0.3f, false)).Key(2.4f, step(0, true)).clip);
  }

  // Head ducked into one elbow, the other arm stretched up and out.
  {
    const RacePose dab = with([](RacePose& p) {
      p.head = Vec3(35, -30, 0);
      p.armR = Vec3(-115, 0, -45);
      p.armL = Vec3(-130, 0, -60);
      p.torso = Vec3(10, -10, 0);
    });
    out.push_back(ClipMaker("race_dab_stance").Key(0, rest).Key(0.3f, dab).Key(1.5f, dab).Key(2.1f, rest).clip);
  }

  // Both arms up, swaying from side to side.
  {
    RacePose centre = armsUp, left = armsUp, right = armsUp;
    left.armL = Vec3(0, 0, -172);
    left.armR = Vec3(0, 0, 128);
    left.torso = Vec3(0, 0, -10);
    right.armL = Vec3(0, 0, -128);
    right.armR = Vec3(0, 0, 172);
    right.torso = Vec3(0, 0, 10);
    out.push_back(ClipMaker("race_crowd_wave").Key(0, centre).Key(0.4f, left).Key(0.8f, centre).Key(1.2f, right)
                      .Key(1.6f, centre).clip);
  }

  // Arms raised out to the sides, chest out, turning slowly to show off.
  {
    RacePose a = with([](RacePose& p) {
      p.armL = Vec3(-20, 0, -120);
      p.armR = Vec3(-20, 0, 120);
      p.torso = Vec3(-8, 0, 0);
      p.head = Vec3(-10, 0, 0);
      p.legL = Vec3(0, 0, -6);
      p.legR = Vec3(0, 0, 6);
    });
    // Copied before the turns are set, so the two poses share their joints and differ only in a 30
    // degree swing and a slight lift.
    RacePose b = a;
    a.turn = Vec3(0, -15, 0);
    b.turn = Vec3(0, 15, 0);
    b.offset = Vec3(0, 0.05f, 0);
    out.push_back(ClipMaker("race_champion_pose").Key(0, a).Key(1.5f, b).Key(3, a).clip);
  }
  return out;
}

// Smoothstep: the slope is 0 at both ends, so the motion eases out of one key and into the next.
// For example, 0.25 gives about 0.16 and 0.5 gives 0.5.
float Smooth(float u) { return u * u * (3 - 2 * u); }
// Angles are blended as plain numbers, not as rotations. That is what makes a turn from 0 to 360 a
// full revolution; as rotations the two ends would be equal and nothing would move.
Vec3 Mix(const Vec3& a, const Vec3& b, float s) { return a + (b - a) * s; }

}  // namespace

// Built on the first call and never changed afterwards, so the pointers FindRaceClip hands out,
// such as the one a player keeps, stay valid.
const std::vector<RaceClip>& RaceClips() {
  static const std::vector<RaceClip> clips = MakeClips();
  return clips;
}

const RaceClip* FindRaceClip(const std::string& name) {
  for (const auto& c : RaceClips())
    if (c.name == name) return &c;
  return nullptr;
}

// Wraps the time into the loop, finds the pair of keys around it and blends every joint with the
// same eased factor. In race_plain_finish (keys at 0, 1.5 and 3), 5 s wraps to 2 s, a third of the
// way from the second key to the third, and the eased factor is about 0.26.
RacePose SampleRaceClip(const RaceClip& clip, float seconds) {
  if (clip.keys.empty()) return Rest();
  const float length = clip.keys.back().time;
  // A single key has no pair to blend, and a zero length would make the fmod below return NaN.
  if (clip.keys.size() == 1 || length <= 0) return clip.keys.front().pose;
  float t = std::fmod(std::max(0.0f, seconds), length);
  size_t i = 0;
  while (i + 2 < clip.keys.size() && clip.keys[i + 1].time <= t) ++i;
  const auto& a = clip.keys[i];
  const auto& b = clip.keys[i + 1];
  const float span = b.time - a.time;
  // Two keys at the same time have no span to divide by; the later pose is taken at once.
  const float s = span > 0 ? Smooth(std::clamp((t - a.time) / span, 0.0f, 1.0f)) : 1.0f;
  RacePose p;
  p.torso = Mix(a.pose.torso, b.pose.torso, s);
  p.head = Mix(a.pose.head, b.pose.head, s);
  p.armL = Mix(a.pose.armL, b.pose.armL, s);
  p.armR = Mix(a.pose.armR, b.pose.armR, s);
  p.legL = Mix(a.pose.legL, b.pose.legL, s);
  p.legR = Mix(a.pose.legR, b.pose.legR, s);
  p.offset = Mix(a.pose.offset, b.pose.offset, s);
  p.turn = Mix(a.pose.turn, b.pose.turn, s);
  return p;
}

// The first call creates the 28 pieces, and later calls reuse them. Every call throws all pieces
// from the centre again, including those still in flight.
void RaceBurst::Burst() {
  auto* t = transform();
  if (velocity_.empty()) {
    static const engine::Vec4 colours[] = {{1, 0.3f, 0.3f, 1}, {1, 0.85f, 0.2f, 1}, {0.3f, 0.9f, 0.4f, 1},
                                           {0.3f, 0.6f, 1, 1}, {0.9f, 0.4f, 1, 1}, {1, 1, 1, 1}};
    static auto cube = engine::render::Mesh::Box();
    for (int k = 0; k < 28; ++k) {
      auto* piece = engine::GameObject::Create("confetti", t);
      piece->layer = gameObject()->layer;  // drawn by whatever camera draws the body
      piece->transform()->SetLocalScale(Vec3(0.07f, 0.07f, 0.015f));
      auto mat = engine::render::Material::Colored(colours[k % 6], "confetti" + std::to_string(k % 6));
      mat->unlit = true;
      piece->AddComponent<engine::render::MeshRenderer>(cube, mat)->castShadows = false;
      velocity_.emplace_back(0);
      spin_.emplace_back(0);
    }
  }
  for (size_t k = 0; k < velocity_.size(); ++k) {
    const float a = engine::Random::Range(0.0f, 2 * engine::kPi), up = engine::Random::Range(2.5f, 4.5f);
    const float out = engine::Random::Range(0.6f, 1.8f);
    velocity_[k] = Vec3(out * std::cos(a), up, out * std::sin(a));
    spin_[k] = Vec3(engine::Random::Range(-400.0f, 400.0f), engine::Random::Range(-400.0f, 400.0f), 0);
    // Pieces are found by child index, so they must stay the first children of this object, in the
    // order they were created.
    auto* piece = t->GetChild(k);
    piece->SetLocalPosition(Vec3(0));
    piece->gameObject()->SetActive(true);
  }
  age_ = 0;
}

// The age starts far above the lifetime, so nothing moves until Burst sets it to 0.
void RaceBurst::Update() {
  if (age_ >= lifetime) return;
  const float dt = engine::Time::deltaTime;
  age_ += dt;
  auto* t = transform();
  for (size_t k = 0; k < velocity_.size() && k < t->childCount(); ++k) {
    auto* piece = t->GetChild(k);
    // The pieces have to be hidden in the same frame the age passes the lifetime, because the next
    // call returns at the top.
    if (age_ >= lifetime) {
      piece->gameObject()->SetActive(false);
      continue;
    }
    velocity_[k].y -= gravity * dt;
    // The loss is capped at 1, so a frame longer than two thirds of a second stops a piece instead
    // of reversing it. A frame of 0.02 s keeps 97% of the speed.
    velocity_[k] *= 1 - std::min(1.0f, dt * 1.5f);  // paper flutters down slowly
    piece->SetLocalPosition(piece->localPosition() + velocity_[k] * dt);
    // Computed from the age rather than added up frame by frame, so spin_ is in degrees per
    // second.
    piece->SetLocalRotation(engine::math::Euler(spin_[k] * age_));
  }
}

// A missing part becomes a null reference, which Apply skips. Binding in the middle of an
// animation would record the animated place as the rest.
void RaceAnimPlayer::Bind(const BodyParts& parts) {
  auto t = [](engine::GameObject* g) { return g ? g->transform() : nullptr; };
  body = t(parts.root);
  torso = t(parts.torso);
  head = t(parts.head);
  armL = t(parts.armL);
  armR = t(parts.armR);
  legL = t(parts.legL);
  legR = t(parts.legR);
  if (auto* b = body.get()) {
    restPos_ = b->localPosition();
    restRot_ = b->localRotation();
  }
}

void RaceAnimPlayer::SetRaceAnimation(const std::string& animatorName) {
  clip_ = FindRaceClip(animatorName);
  if (!clip_) {
    static std::set<std::string> warned;
    if (warned.insert(animatorName).second)
      engine::Log::Warning("RaceAnimPlayer: no race animation \"" + animatorName + "\"; playing the plain finish");
    // The fallback clip must stay in the table, because the lines below use clip_ without a null
    // check.
    clip_ = FindRaceClip("race_plain_finish");
  }
  time = 0;
  // The confetti object is made once, for the first clip that needs it, and kept for later ones.
  // It hangs from the body's parent, so the body's hops and flips do not carry it along; a body
  // without a parent gets none.
  if (!clip_->bursts.empty() && !burst_.get())
    if (auto* b = body.get(); b && b->parent()) {
      auto* g = engine::GameObject::Create("raceBurst", b->parent());
      g->layer = b->gameObject()->layer;
      burst_ = g->AddComponent<RaceBurst>();
    }
  if (auto* g = burst_.get()) g->transform()->SetLocalPosition(restPos_ + Vec3(0, clip_->burstHeight, 0));
  // Shows the first pose at once instead of waiting for the next Update.
  Apply();
}

void RaceAnimPlayer::Update() {
  const float before = time;
  time += engine::Time::deltaTime;
  if (clip_ && !clip_->bursts.empty() && !clip_->keys.empty())
    if (auto* b = burst_.get()) {
      const float length = clip_->keys.back().time;
      // Bursts fire in the window after a up to and including z, so a mark on a frame boundary
      // fires in one frame only. When the loop wraps, z is smaller than a: in race_fireworks
      // (length 1.2), going from 1.18 to 1.26 gives z 0.06, which catches the mark at 0.05.
      const float a = std::fmod(before, length), z = std::fmod(time, length);
      for (float at : clip_->bursts)
        if (a <= z ? (a < at && at <= z) : (a < at || at <= z)) b->Burst();
    }
  Apply();
}

void RaceAnimPlayer::Apply() {
  if (!clip_) return;
  const RacePose p = SampleRaceClip(*clip_, time);
  auto set = [](const engine::Ref<engine::Transform>& t, const Vec3& e) {
    if (auto* x = t.get()) x->SetLocalRotation(engine::math::Euler(e.x, e.y, e.z));
  };
  set(torso, p.torso);
  set(head, p.head);
  set(armL, p.armL);
  set(armR, p.armR);
  set(legL, p.legL);
  set(legR, p.legR);
  if (auto* b = body.get()) {
    const engine::Quat turn = engine::math::Euler(p.turn.x, p.turn.y, p.turn.z);
    const float scale = b->localScale().y;
    // Turning about the origin at the feet would swing the middle away; this shift puts it back.
    // Upside down at scale 1, the centre goes to -0.95, so the body is lifted by 1.9. The y scale
    // stands for all axes, so the body is expected to be scaled evenly.
    const Vec3 aboutCentre = (kBodyCentre - turn * kBodyCentre) * scale;
    // The rest rotation is applied first, so slides and turns follow the way the figure faces on
    // its podium.
    b->SetLocalPosition(restPos_ + restRot_ * (p.offset * scale + aboutCentre));
    b->SetLocalRotation(restRot_ * turn);
  }
}

}  // namespace game
