#pragma once
// Components of subsystems not in this build yet (room client, demo recorder,
// quests, knife view). Callers reach them through `i()`, which is null here, so
// every call is the no-op the game specifies for an absent component. Each owner
// replaces its stand-in with the real component.
#include <string>

namespace game::pending {

struct Network {
  static Network* i() { return nullptr; }
  static void SyncAnims() {}
  bool IsSocketOpen() const { return false; }
  void SendLevelComplete(const std::string&, int, float) {}
  void SendTrapActivated(const std::string&, int) {}
};

struct DemoRecorder {
  static DemoRecorder* i() { return nullptr; }
  void StartNewRecording() {}
  void EndRecording() {}
};

struct QuestManager {
  static QuestManager* i() { return nullptr; }
  void ReloadQuestData() {}
};

struct KnifeController {
  static KnifeController* i() { return nullptr; }
  void Yenile() {}
};

// Seconds of play per booster case.
struct BoostCaseManager {
  static constexpr int BoostCaseTimerTarget = 3600;
};

}  // namespace game::pending
