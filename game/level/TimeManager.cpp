#include "game/level/TimeManager.h"

#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "game/core/ExtensionMath.h"
#include "game/core/GameState.h"

namespace game {

void TimeManager::Update() {
  if (!running) return;
  // The pause screen holds the run: its clock's start moves on with the pause, so
  // the time shown when it opened is the time it goes on from.
  if (GameState::Paused) {
    unixTime = engine::Time::time - hudTimeFloat;
    return;
  }
  Render();
}

void TimeManager::StartTimer() {
  running = true;
  unixTime = engine::Time::time;
  Render();
}

void TimeManager::StopTimer() {
  running = false;
  Render();
}

void TimeManager::ResetTimer() {
  unixTime = engine::Time::time;
  Render();
}

int TimeManager::Seconds() const { return ToInt(double(engine::Time::time) - double(unixTime)); }

void TimeManager::Render() {
  hudTimeFloat = engine::Time::time - unixTime;
  hudTime = game::RenderTimeMS(hudTimeFloat);
  if (auto* l = UITextTime.get()) l->SetText(hudTime);
}

void ScoreManager::SetScore(int v) {
  m_score = v;
  if (auto* l = UITextScore.get())
    l->SetText(std::to_string(v));
  else
    engine::Log::Error("ScoreManager icin UITextScore belirtilmemis");
  GameState::ServerScore = v;
}

}  // namespace game
