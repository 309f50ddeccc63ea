/*
 * Runs a state machine and poses the object's transform from the current state's procedural clip.
 * Setters write parameters, all kept as plain numbers, which the transition conditions read. Once
 * a frame Step takes at most one transition, advances the normalized time and hands over to Apply.
 * Apply works out the pose from the rest pose that Start captured, so offsets don't build up from
 * frame to frame.
 */
#include "engine/anim/Animator.h"

#include <cmath>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"

namespace engine::anim {

void Animator::AddParameter(std::string_view name, ParamType type, float def) {
  // Adding a name again replaces its type and resets its value to the default.
  params_[std::string(name)] = Param{type, def};
}

bool Animator::HasParameter(std::string_view name) const { return params_.count(name) > 0; }

// A parameter of another type counts as missing. The warning comes once per name, because a caller
// may set it every frame.
Animator::Param* Animator::Find(std::string_view name, ParamType type, bool warn) {
  auto it = params_.find(name);
  if (it != params_.end() && it->second.type == type) return &it->second;
  if (warn && warned_.insert(std::string(name)).second)
    Log::Warning("Animator " + gameObject()->name + ": parameter '" + std::string(name) + "' does not exist");
  return nullptr;
}

// Ignores the type, so the getters convert: GetInteger on a float parameter holding 2.7 gives 2.
const Animator::Param* Animator::Find(std::string_view name) const {
  auto it = params_.find(name);
  return it == params_.end() ? nullptr : &it->second;
}

void Animator::SetBool(std::string_view n, bool v) { if (auto* p = Find(n, ParamType::Bool, true)) p->value = v ? 1.0f : 0.0f; }
void Animator::SetInteger(std::string_view n, int v) { if (auto* p = Find(n, ParamType::Int, true)) p->value = float(v); }
void Animator::SetFloat(std::string_view n, float v) {
  // A NaN or infinity becomes 0, so the conditions always compare finite numbers set here.
  if (auto* p = Find(n, ParamType::Float, true)) p->value = std::isfinite(v) ? v : 0.0f;
}
void Animator::SetTrigger(std::string_view n) { if (auto* p = Find(n, ParamType::Trigger, true)) p->value = 1; }
void Animator::ResetTrigger(std::string_view n) { if (auto* p = Find(n, ParamType::Trigger, true)) p->value = 0; }
bool Animator::GetBool(std::string_view n) const { auto* p = Find(n); return p && p->value != 0; }
int Animator::GetInteger(std::string_view n) const { auto* p = Find(n); return p ? int(p->value) : 0; }
float Animator::GetFloat(std::string_view n) const { auto* p = Find(n); return p ? p->value : 0.0f; }
bool Animator::GetTrigger(std::string_view n) const { auto* p = Find(n); return p && p->value != 0; }

void Animator::AddState(AnimState s) {
  // The first state added is the starting one; its name must be copied before the move below.
  if (states_.empty()) current_ = s.name;
  states_.push_back(std::move(s));
}

void Animator::AddTransition(Transition t) { transitions_.push_back(std::move(t)); }

void Animator::Play(std::string_view state, int, float t) {
  for (auto& s : states_)
    if (s.name == state) {
      // A negative time means "from the start", except that the state already playing keeps its
      // time.
      if (!(t < 0 && current_ == state)) normalizedTime_ = t < 0 ? 0 : t;
      current_ = s.name;
      Apply();
      return;
    }
  Log::Warning("Animator " + gameObject()->name + ": no state '" + std::string(state) + "'");
}

// Triggers are cleared only after every condition has held, so a transition that fails leaves them
// set for a later one. A true result therefore has to be acted on.
bool Animator::Passes(const Transition& t) {
  if (!t.from.empty() && t.from != current_) return false;
  if (t.from.empty() && t.to == current_) return false;  // any-state: no self loops
  if (t.exitTime >= 0 && normalizedTime_ < t.exitTime) return false;
  for (const auto& c : t.conditions) {
    const Param* p = Find(c.parameter);
    // An unknown parameter blocks the transition, even for IfNot.
    if (!p) return false;
    bool ok = false;
    switch (c.op) {
      case Condition::Op::If: ok = p->value != 0; break;
      case Condition::Op::IfNot: ok = p->value == 0; break;
      case Condition::Op::Greater: ok = p->value > c.threshold; break;
      case Condition::Op::Less: ok = p->value < c.threshold; break;
      case Condition::Op::Equals: ok = p->value == c.threshold; break;
      case Condition::Op::NotEqual: ok = p->value != c.threshold; break;
    }
    if (!ok) return false;
  }
  // Triggers a transition used are consumed.
  for (const auto& c : t.conditions)
    if (auto it = params_.find(c.parameter); it != params_.end() && it->second.type == ParamType::Trigger)
      it->second.value = 0;
  return true;
}

void Animator::Start() {
  // Captured once: a second capture could take an animated pose for the rest pose.
  if (!restCaptured_) {
    restPos_ = transform()->localPosition();
    restRot_ = transform()->localRotation();
    restScale_ = transform()->localScale();
    restCaptured_ = true;
  }
}

void Animator::Update() { Step(Time::deltaTime); }

void Animator::Step(float dt) {
  if (states_.empty()) return;
  // The first passing transition in the order added wins. Its state starts at 0 and is already
  // advanced by this step's dt below.
  for (const auto& t : transitions_)
    if (Passes(t)) {
      Play(t.to, -1, 0);
      break;
    }
  for (auto& s : states_) {
    if (s.name != current_) continue;
    // The floor keeps a zero length from dividing by zero.
    float len = std::max(1e-3f, s.length);
    // With dt 0.02, both speeds 1 and length 0.5, this adds 0.04. A looping state runs on past 1
    // without wrapping, so an exit time of 2 means two full cycles.
    normalizedTime_ += dt * speed * s.speed / len;
    if (!s.loop) normalizedTime_ = std::min(normalizedTime_, 1.0f);
    break;
  }
  Apply();
}

void Animator::Apply() {
  // Before Start there is no rest pose, so Play then changes only the state and time.
  if (!applyToTransform || !restCaptured_) return;
  const AnimState* st = nullptr;
  for (auto& s : states_)
    if (s.name == current_) st = &s;
  if (!st) return;
  const auto& c = st->clip;
  // At time 0.25 and frequency 1 the phase is a quarter turn, where the sine is 1 and the offset
  // is the full amplitude.
  float phase = normalizedTime_ * c.frequency * 2 * kPi;
  Vec3 axis = math::Normalized(c.axis);
  switch (c.kind) {
    case ProceduralClip::Kind::None: break;
    case ProceduralClip::Kind::Bob: transform()->SetLocalPosition(restPos_ + axis * (std::sin(phase) * c.amplitude)); break;
    case ProceduralClip::Kind::Sway:
      transform()->SetLocalRotation(restRot_ * math::AngleAxis(std::sin(phase) * c.amplitude, axis));
      break;
    case ProceduralClip::Kind::Spin:
      // Only the fraction of a turn counts: 1.25 turns gives 0.25, or 90 degrees.
      transform()->SetLocalRotation(restRot_ * math::AngleAxis(std::fmod(normalizedTime_ * c.frequency, 1.0f) * 360.0f, axis));
      break;
    case ProceduralClip::Kind::Pulse:
      transform()->SetLocalScale(restScale_ * (1 + std::sin(phase) * c.amplitude));
      break;
  }
}

}  // namespace engine::anim
