#pragma once
// The level camera's blurred backdrop: while the scoreboard, the room's player list
// or the in-level settings screen is open, the 3D view behind their translucent
// panels is drawn blurred; it comes back sharp when they close.
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/core/Object.h"

namespace game {

class GameCamera : public engine::Component {
 public:
  std::vector<engine::Ref<engine::GameObject>> screens;  // any shown: blurred
  // Looks the level's screens up by name (they are made by their own subsystems).
  void Start() override;
  void Update() override;
  void OnDisable() override;
  bool blurring() const { return on_; }

 private:
  void Set(bool on);
  bool on_ = false;
};

}  // namespace game
