#pragma once
// Ghost bodies in a race: each walks through its recorded moves ten times a second,
// glides between them every frame, wears a made-up identity with random cosmetics
// and reports at its last move whether its run succeeded or failed.
#include <functional>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/core/Instance.h"
#include "engine/core/Math.h"
#include "engine/core/Object.h"
#include "engine/ui/Widgets.h"
#include "game/ghosts/GhostData.h"
#include "game/profile/Identity.h"

namespace game {

// How many cosmetics a ghost may draw from, and their colours: the item catalogue's
// cape materials, effects and race animations.
struct GhostCosmetics {
  static int CapeMaterialCount();   // cape materials (index 0: none)
  static int EffectCount();         // effect objects under the effect root
  static int RaceAnimationCount();  // race-finish animations (index 0: default)
  static engine::Vec4 CapeColour(int capeId);
  static engine::Vec4 EffectColour(int effectIdx);
};

class GhostPlayer : public engine::Component {
 public:
  GhostData gd;
  GhostInfoData info;
  engine::Ref<engine::ui::Text> txtNick;
  engine::Ref<engine::ui::Image> rankImage;
  engine::Ref<engine::GameObject> goCape, goPlayerEffect;
  int capeMaterialCount = 0;  // taken from GhostCosmetics when the body is made
  int raceAnimCount = 0;
  float startTime = 0;
  int idxGhost = 0;
  bool playing = false;
  int cape_id = 0, effect_idx = 0, raceAnimIdx = 0;
  engine::Vec3 targetPos{0};
  engine::Quat targetRot{0, 0, 0, 0};
  engine::Vec3 lastPos{0};
  float interpDistance = 8;
  // What the body-animation side reads each frame.
  engine::Vec3 lastWorldPos{0}, worldDelta{0};

  static inline engine::Event<const GhostData&, GhostPlayer*> OnGhostSuccess;
  static inline engine::Event<const GhostData&, GhostPlayer*> OnGhostDeath;

  void Start() override;
  void Update() override;
  void PlayGhost(int posIdx);
  void MoveStep();

  // One frame of gliding toward the target (position and rotation), dt in seconds.
  static void Glide(engine::Transform* body, const engine::Vec3& target, const engine::Quat& targetRot, float dt,
                    float interpDistance);

  // A ghost body (capsule, cape, effects, name tag) at the origin, inactive until given its ghost.
  static GhostPlayer* Create(const std::string& name = "GhostPlayer");
};

}  // namespace game
