/*
 * Measures run time as game time minus a stored start, and holds the run's score. Render copies
 * the difference into the static HUD values, and SetScore also passes the score on to GameState.
 */
#pragma once
// Run timer and run score of the level shell.
#include <string>

#include "engine/core/Component.h"
#include "engine/core/Instance.h"
#include "engine/core/Object.h"
#include "game/core/TextLabel.h"
#include "game/core/TimeTexts.h"

namespace game {

class TimeManager : public engine::Component, public engine::Instance<TimeManager> {
 public:
  engine::Ref<TextLabel> UITextTime;
  bool running = false;
  float unixTime = 0;  // game time at which the timer started

  static inline std::string hudTime;
  // Holds the time of the last Render, so it stands still after StopTimer while Seconds() goes on
  // counting.
  static inline float hudTimeFloat = 0;

  void Awake() override { SetInstance(this); }
  void OnDestroy() override { ClearInstance(this); }
  void Update() override;

  void StartTimer();
  void StopTimer();
  void ResetTimer();
  int Seconds() const;
  // Recomputes from unixTime, so a call after StopTimer would move the final time on.
  void Render();

  static std::string RenderTimeMS(float seconds) { return game::RenderTimeMS(seconds); }
  static std::string RenderTime(int seconds) { return game::RenderTime(seconds); }
};

class ScoreManager : public engine::Component, public engine::Instance<ScoreManager> {
 public:
  engine::Ref<TextLabel> UITextScore;
  int m_score = 0;

  void Awake() override { SetInstance(this); }
  void OnDestroy() override { ClearInstance(this); }
  int Score() const { return m_score; }
  void SetScore(int v);
};

}  // namespace game
