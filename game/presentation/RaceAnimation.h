#pragma once
// Race-finish animations: what a figure on the race podium does, one clip per
// animation name of the catalogue (its race animations' animators). A clip is a
// loop of key poses of the third-person body's joints, blended smoothly.
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/core/Object.h"
#include "game/presentation/ItemModels.h"

namespace game {

// Joint angles (Euler degrees, as BodyPose uses them) and the whole body's lift,
// slide and turn.
struct RacePose {
  engine::Vec3 torso{0}, head{0}, armL{0}, armR{0}, legL{0}, legR{0};
  engine::Vec3 offset{0};  // body position from its rest place
  engine::Vec3 turn{0};    // body rotation (Euler degrees) from its rest rotation
};

struct RaceClip {
  std::string name;  // the catalogue's animator name, "race_victory_spin" ...
  struct Key {
    float time;
    RacePose pose;
  };
  std::vector<Key> keys;  // times rising from 0; the last key's time is the loop length
  std::vector<float> bursts;  // times in the loop when a shower of confetti goes up
  float burstHeight = 2.3f;   // above the feet
};

// A shower of little coloured pieces thrown up and falling back, hidden once down.
class RaceBurst : public engine::Component {
 public:
  float lifetime = 1.4f, gravity = 7;
  void Burst();
  void Update() override;
  int pieces() const { return int(velocity_.size()); }
  bool flying() const { return age_ < lifetime; }

 private:
  std::vector<engine::Vec3> velocity_, spin_;
  float age_ = 1e9f;
};

// The clip of an animator name; null for a name no clip carries.
const RaceClip* FindRaceClip(const std::string& name);
// Every clip (tests, the catalogue check).
const std::vector<RaceClip>& RaceClips();
// The pose at `seconds` into the looping clip.
RacePose SampleRaceClip(const RaceClip& clip, float seconds);

// Plays a race-finish animation on a body made by BuildBody.
class RaceAnimPlayer : public engine::Component {
 public:
  engine::Ref<engine::Transform> body, torso, head, armL, armR, legL, legR;
  float time = 0;

  // Takes a body's joints; the body's current place and rotation are its rest.
  void Bind(const BodyParts& parts);
  // Starts the named animation from its beginning; an unknown name plays the
  // plain finish (logged once per name).
  void SetRaceAnimation(const std::string& animatorName);
  const std::string& clipName() const { return clip_ ? clip_->name : empty_; }
  RaceBurst* burst() const { return burst_.get(); }
  void Update() override;
  void Apply();  // the pose at `time` now

 private:
  const RaceClip* clip_ = nullptr;
  engine::Ref<RaceBurst> burst_;
  engine::Vec3 restPos_{0};
  engine::Quat restRot_{1, 0, 0, 0};
  inline static const std::string empty_;
};

}  // namespace game
