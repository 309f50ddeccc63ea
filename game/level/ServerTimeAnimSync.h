#pragma once
// Keeps a looping animation in step with the servers' clock, so every player's copy
// is at the same point of its loop: the object's animator (its first clip's length
// is the loop) or, without one, its Mover (the period is the loop). The room
// client's animation sync (Network::SyncAnims, also called at the end of a run)
// re-phases every such object.
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Object.h"

namespace engine::anim {
class Animator;
}

namespace game {

class ServerTimeAnimSync : public engine::Component {
 public:
  double lastServerTime = 0;  // GameState::ServerTime as last seen
  double elapsed = 0;         // seconds since that time arrived

  void Awake() override;
  void OnDestroy() override;
  void Update() override;
  void SyncAnim();

  // Where in its loop of `length` seconds an object is at server time
  // `serverTime` + `elapsed` (0..1).
  static double Phase(double serverTime, double elapsed, double length);
  // Every object's SyncAnim (the room client's animation sync).
  static void SyncAll();

 private:
  void Sample();
  static std::vector<engine::Ref<ServerTimeAnimSync>>& All();
};

}  // namespace game
