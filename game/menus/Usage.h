#pragma once
// Usage counters (minutes of use, program starts, map entries; reported by the room
// client's online check) and the start-up statistic sent once per run of the
// program to the log listener (address and token are settings).
#include <string>

#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/core/Instance.h"
#include "engine/core/Routine.h"

namespace game {

class AnalyticsManager : public engine::Component, public engine::Instance<AnalyticsManager> {
 public:
  static inline float time_session = 55;  // the first minute counts about 5 s after start
  static inline float minute_session = 0;
  static inline int mapenter_session = 0;
  static inline bool sessionCounted = false;
  static inline std::string deviceId, language;

  void Awake() override;
  void Start() override;
  void OnDestroy() override;
  void Update() override;

  // One minute of use every 60 s of frames.
  static void CountFrame(float dt);
  // A level scene started with the active map.
  static void MapEnter();
  // The configuration was applied: read device id and language, count this run once.
  static void ProgramStart();
  static void ResetForTests();

 private:
  engine::Routine WaitForConfig();
  engine::Subscription levelSub_;
};

class Logz : public engine::Component, public engine::Instance<Logz> {
 public:
  static constexpr const char* kType = "stats";
  static inline bool startedSent = false;
  // Settings "services.logz" (listener address) and "services.logzToken"; without a
  // token setting the local services' token file in the data folder is used.
  static std::string ListenerAddress();
  static std::string Token();

  void Awake() override { SetInstance(this); }
  void OnDestroy() override { ClearInstance(this); }
  void Start() override;
  // Sends one statistic (a JSON object's text with "statname"; "message" defaults to it).
  void SendStat(const std::string& statJson);

 private:
  engine::Routine Send(std::string url, std::string body, std::string statname);
};

}  // namespace game
