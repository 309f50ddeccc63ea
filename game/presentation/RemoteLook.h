#pragma once
// Remote players in the game's look: the same body as the player's own third-person
// model, animated from the network positions, wearing the cape and effect their
// room info names.
#include "engine/core/Component.h"
#include "engine/core/Math.h"

namespace game {

class NetworkPlayer;

// Applies the catalogue's cape material once the room info has chosen one.
class RemoteCapeLook : public engine::Component {
 public:
  void LateUpdate() override;

 private:
  int applied_ = -1;
};

// The remote-player template with the game's body (what the room client creates).
NetworkPlayer* CreateRemotePlayer(const engine::Vec3& position, const engine::Quat& rotation);
// Makes the room client use it and feeds the remote bodies' animation.
void EnableRemotePlayerLook();

}  // namespace game
