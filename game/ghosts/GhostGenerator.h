#pragma once
// Makes one ghost body per ghost the service delivers, checks three seconds into a
// race whether enough arrived (otherwise the fail screen and, three seconds later,
// the main menu) and starts them all at "GO".
#include <functional>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/core/Instance.h"
#include "engine/core/Object.h"

namespace game {

class GhostPlayer;
struct GetGhostPayload;

class GhostGenerator : public engine::Component, public engine::Instance<GhostGenerator> {
 public:
  std::vector<engine::Ref<GhostPlayer>> AllGhosts;
  engine::Ref<engine::GameObject> ghostFailCanvas;
  int requested = 0, failed = 0;  // ghost files asked for, and those that did not arrive
  bool checked = false;           // GhostFail has run
  bool enough = false;            // ... and found enough ghosts
  bool started = false;           // StartAllGhosts has run

  // The race found too few ghosts and goes back (headless runners listen).
  static inline engine::Event<> OnRaceAbandoned;
  // Raised at the three-second check when the race can go on.
  static inline engine::Event<> OnRaceLobby;

  void Awake() override { SetInstance(this); }
  void Start() override;
  void OnDestroy() override { ClearInstance(this); }

  void GenerateNewGhost(const std::string& ghostId);
  // A body for a ghost that arrived (also used by tests and benches).
  GhostPlayer* AddGhost(GetGhostPayload file);
  void StartAllGhosts();
  void GhostFail();
  void OpenMenu();
  // Bodies still in the level.
  int Alive() const;
};

}  // namespace game
