#pragma once
// Animator: named parameters (bool, int, float, trigger), states with simple
// procedural clips (bob, sway, spin, pulse) applied to the object's rest pose, and
// transitions on parameter conditions. Code can jump to a state at a normalised time.
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Math.h"

namespace engine::anim {

enum class ParamType { Bool, Int, Float, Trigger };

struct ProceduralClip {
  enum class Kind { None, Bob, Sway, Spin, Pulse } kind = Kind::None;
  float amplitude = 0.1f;  // world units (bob), degrees (sway), scale fraction (pulse)
  float frequency = 1;     // cycles per clip length; spin: turns per clip length
  Vec3 axis{0, 1, 0};
};

struct AnimState {
  std::string name;
  ProceduralClip clip;
  float length = 1;  // seconds
  float speed = 1;
  bool loop = true;
};

struct Condition {
  enum class Op { If, IfNot, Greater, Less, Equals, NotEqual } op = Op::If;
  std::string parameter;
  float threshold = 0;
};

struct Transition {
  std::string from;  // "" = from any state
  std::string to;
  std::vector<Condition> conditions;
  float exitTime = -1;  // >= 0: only once the source state's normalised time passes it
};

class Animator : public Component {
 public:
  void AddParameter(std::string_view name, ParamType type, float defaultValue = 0);
  bool HasParameter(std::string_view name) const;
  void SetBool(std::string_view name, bool v);
  void SetInteger(std::string_view name, int v);
  void SetFloat(std::string_view name, float v);
  void SetTrigger(std::string_view name);
  void ResetTrigger(std::string_view name);
  bool GetBool(std::string_view name) const;
  int GetInteger(std::string_view name) const;
  float GetFloat(std::string_view name) const;
  bool GetTrigger(std::string_view name) const;  // still set (not yet consumed)

  void AddState(AnimState s);  // the first one added is the default state
  void AddTransition(Transition t);
  // Jumps to a state now at a normalised time (0 = start; -1 keeps the time when
  // already in it). Unknown states log and change nothing.
  void Play(std::string_view state, int layer = -1, float normalizedTime = 0);
  const std::string& currentState() const { return current_; }
  const std::vector<AnimState>& states() const { return states_; }
  bool IsInState(std::string_view s) const { return current_ == s; }
  float normalizedTime() const { return normalizedTime_; }

  float speed = 1;
  bool applyToTransform = true;
  bool initialized() const { return !states_.empty(); }

  void Start() override;
  void Update() override;
  // Advances by dt seconds (Update uses the frame time); tests step it directly.
  void Step(float dt);

 private:
  struct Param { ParamType type; float value; };
  Param* Find(std::string_view name, ParamType type, bool warn);
  const Param* Find(std::string_view name) const;
  bool Passes(const Transition& t);
  void Apply();

  std::map<std::string, Param, std::less<>> params_;
  std::vector<AnimState> states_;
  std::vector<Transition> transitions_;
  std::string current_;
  float normalizedTime_ = 0;
  bool restCaptured_ = false;
  Vec3 restPos_{0}, restScale_{1};
  Quat restRot_{1, 0, 0, 0};
  std::set<std::string, std::less<>> warned_;
};

}  // namespace engine::anim
