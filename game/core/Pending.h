#pragma once
// Components of subsystems not in this build yet (room client, demo recorder,
// quests, knife view). Callers reach them through `i()`, which is null here, so
// every call is the no-op the game specifies for an absent component. Each owner
// replaces its stand-in with the real component.
#include <functional>
#include <string>

namespace game::pending {

// The room client lives above the level code; it fills these links when it is
// linked in (game::LinkOnlineToLevel), and stays absent otherwise.
struct NetworkLink {
  static inline std::function<bool()> present;
  static inline std::function<void()> syncAnims;
  static inline std::function<bool()> isOpen;
  static inline std::function<void(const std::string&, int, float)> sendLevelComplete;
  static inline std::function<void(const std::string&, int)> sendTrapActivated;
};

struct Network {
  static Network* i() {
    static Network link;
    return NetworkLink::present && NetworkLink::present() ? &link : nullptr;
  }
  static void SyncAnims() {
    if (NetworkLink::syncAnims) NetworkLink::syncAnims();
  }
  bool IsSocketOpen() const { return NetworkLink::isOpen && NetworkLink::isOpen(); }
  void SendLevelComplete(const std::string& nick, int score, float time) {
    if (NetworkLink::sendLevelComplete) NetworkLink::sendLevelComplete(nick, score, time);
  }
  void SendTrapActivated(const std::string& nick, int trapIdx) {
    if (NetworkLink::sendTrapActivated) NetworkLink::sendTrapActivated(nick, trapIdx);
  }
};

// The demo recorder lives above the level code; the level shell's demo objects
// fill these links (game::AddDemosToLevel).
struct DemoRecorderLink {
  static inline std::function<bool()> present;
  static inline std::function<void()> start, end;
};

struct DemoRecorder {
  static DemoRecorder* i() {
    static DemoRecorder link;
    return DemoRecorderLink::present && DemoRecorderLink::present() ? &link : nullptr;
  }
  void StartNewRecording() {
    if (DemoRecorderLink::start) DemoRecorderLink::start();
  }
  void EndRecording() {
    if (DemoRecorderLink::end) DemoRecorderLink::end();
  }
};

// The daily quests (game/menus installs `reload`): the run manager asks for a
// refresh after every run and every completed level.
struct QuestManager {
  static inline std::function<void()> reload;
  static QuestManager* i() {
    static QuestManager q;
    return reload ? &q : nullptr;
  }
  void ReloadQuestData() {
    if (reload) reload();
  }
};

// The in-level options (game/menus) apply the hide-interface setting to the HUD
// objects; a screen that has just shown some of them asks for it again.
struct OptionsInGameLink {
  static inline std::function<void()> refreshHudVisibility;
  static void RefreshHudVisibility() {
    if (refreshHudVisibility) refreshHudVisibility();
  }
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
