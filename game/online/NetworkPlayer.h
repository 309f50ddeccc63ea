#pragma once
// Remote players: one object per other player in the room, gliding toward the
// targets the room events hand it, following moving platforms, hidden while idle.
// Also the sender of the local player's position (ten times a second).
#include <functional>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/core/Instance.h"
#include "engine/core/Math.h"
#include "engine/core/Transform.h"
#include "game/core/TextLabel.h"

namespace game {

// What the remote-body animation reads each frame.
struct RemoteBodyPose {
  engine::Vec3 localPosition{0};
  engine::Vec3 position{0};
  engine::Quat rotation{1, 0, 0, 0};
  bool onMovingPlatform = false;
};

class NetworkPlayer : public engine::Component {
 public:
  std::string playerID;
  engine::Vec3 targetPos{0};
  engine::Vec3 targetLocalPos{0};
  engine::Quat targetRot{0, 0, 0, 0};
  engine::Vec3 newpos{0}, newposl{0};
  engine::Vec3 lastPos{0};
  float interpDistance = 8;
  float afkCheckInterval = 90;
  std::string str_parent;  // "" until a platform name was applied; "-" for none
  bool capeAyarlandi = false;
  bool effectAyarlandi = false;

  // Parts of the body (made by Create; a scene may give its own).
  engine::Ref<TextLabel> txtNick;
  engine::Ref<engine::GameObject> goNickbg, imgRank, goCape, goPlayerEffect, playerModel, playerCanvas;
  std::vector<std::string> itemBilgiCapeMats;  // cape materials of the item catalogue

  // What the body shows (read by the renderer's stand-in and by tests).
  std::string nick;
  int rankPicture = 0;     // rank picture index, 0 = hidden
  int capeMaterial = -1;   // material index on the cape, -1 = none
  RemoteBodyPose pose;     // handed on every frame
  engine::Ref<engine::Transform> lookAtCamera;

  // The moving-platform registry: platform name -> its transform, null when unknown.
  // Empty function: no registry in this level.
  static inline std::function<engine::Transform*(const std::string&)> PlatformCatcher;
  // The remote-body animation (fed every frame); may be empty.
  static inline std::function<void(NetworkPlayer&, const RemoteBodyPose&)> MpGroundCheck;
  static inline int defaultCapeMaterialCount = 10;

  // The remote-player template: a body, a label canvas with name, background and
  // rank picture, a cape and an effect holder with `effects` children.
  static NetworkPlayer* Create(const engine::Vec3& position, const engine::Quat& rotation, int effects = 8);

  void Awake() override;
  void Start() override;
  void Update() override;
  // The name label follows the body on screen every frame, gliding or not.
  void LateUpdate() override;

  void CanvasAyarla(const std::string& nick, const std::string& rank_str, int rank_id, int score);
  void CapeAyarla(const std::string& cape_str);
  void PlayerEffectAyarla(const std::string& playereffect_str);
  void SetParent(const std::string& p);
  bool IsOnMovingPlatform() const { return str_parent != "-"; }
  void AfkCheck();
  bool Visible() const;  // body shown

  // One step of the glide (pure): current -> next position for a fraction t.
  static engine::Vec3 GlideStep(const engine::Vec3& current, const engine::Vec3& target, float t);
};

class Network;

class NetworkTransformUpdate : public engine::Component, public engine::Instance<NetworkTransformUpdate> {
 public:
  engine::Ref<engine::Transform> player;  // the local player's body
  float rate = 0.1f;

  void Start() override;
  void OnDestroy() override { ClearInstance(this); }
  void setRate(float rt);
  void UpdatePos();
};

}  // namespace game
