#pragma once
// Process-wide values the main configuration document sets for components that
// live elsewhere. Their owners read them here (Network aliases its own).
#include <string>

namespace game {

// The game-server client's process-wide values.
struct NetworkTunables {
  static inline float failtime = 6;         // seconds of silence before the watchdog restarts
  static inline int BosOdaDenemeSay = 0;    // empty-room retries used; reset when the main menu opens
  static inline int BosOdaDenemeMax = 5;    // empty-room retries allowed
  static inline bool connectionChecked = false;
  static inline bool reset_playerinfosent = true;
};

// Values for advertising, tutorial, demo, ghost and race components.
struct RemoteTunables {
  static inline int ads_max_prob = 0;
  static inline int wait = 0;  // WebReklamId.wait
  static inline bool waitpause_scoreboard = false;
  static inline bool waitpause_ingamedemo = false;
  static inline bool tps_button_disabled = true;     // OptionsIngameManager
  static inline bool analytics_http_enabled = false;
  static inline bool tutorial_enabled = true;        // TutorialCanvas
  static inline bool demo_record_touches = false;    // DemoRecorder.record_touches
  static inline bool demo_show_touches = false;      // DemoPlayer.show_touches
  static inline bool controlButtonsActive = false;   // DemoPlayerInGame
  static inline bool waitreset_onsceneload = false;
  static inline bool waitreset_onnonracemode_start = false;
  static inline bool enableGhostRecordingsJson = false;  // GhostRecorder
  static inline float ghostRecordingsRatio = 0;
  static inline bool surfRaceModeActiveJson = false;
  static inline bool speedrunRaceModeActiveJson = false;
  static inline bool surfRaceModeActiveJson2 = false;   // shows the surf race button
  static inline bool speedrunRaceModeActiveJson2 = false;

  static void ResetForTests();
};

inline void RemoteTunables::ResetForTests() {
  ads_max_prob = wait = 0;
  waitpause_scoreboard = waitpause_ingamedemo = false;
  tps_button_disabled = true;
  analytics_http_enabled = false;
  tutorial_enabled = true;
  demo_record_touches = demo_show_touches = controlButtonsActive = false;
  waitreset_onsceneload = waitreset_onnonracemode_start = false;
  enableGhostRecordingsJson = false;
  ghostRecordingsRatio = 0;
  surfRaceModeActiveJson = speedrunRaceModeActiveJson = false;
  surfRaceModeActiveJson2 = speedrunRaceModeActiveJson2 = false;
  NetworkTunables::failtime = 6;
  NetworkTunables::BosOdaDenemeSay = 0;
  NetworkTunables::BosOdaDenemeMax = 5;
  NetworkTunables::connectionChecked = false;
  NetworkTunables::reset_playerinfosent = true;
}

}  // namespace game
