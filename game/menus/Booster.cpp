/*
 * Runs the timed score multiplier and the booster-case widget from saved preferences. Activation
 * stores only its clock time; UpdateActiveBoost derives the seconds left from it and sets
 * GameState::ActiveBoost, and BoosterCheck repeats that once a second and shows either the button
 * or the time left. ApplySettings refreshes the box at the start and on each configuration update.
 * BoostCaseManager keeps its count and timer in Prefs, and AddBoosterToScoreBoard puts a booster
 * box on a level's board.
 */
#include "game/menus/Booster.h"

#include <algorithm>

#include <fmt/format.h>

#include "engine/core/Log.h"
#include "engine/core/Transform.h"
#include "game/config/WebReklamId.h"
#include "game/core/GameState.h"
#include "game/demos/ScoreBoard.h"
#include "game/menus/MenuClock.h"
#include "game/profile/Prefs.h"
#include "game/social/NetworkMainMenu.h"
#include "game/ui/Theme.h"

namespace game {

// Negative input counts as 0, and minutes wrap at the hour: 3725 s is 62 minutes and 5 seconds,
// shown as "02:05".
std::string BoosterDurationText(int64_t seconds) {
  if (seconds < 0) seconds = 0;
  return fmt::format("{:02d}:{:02d}", (seconds / 60) % 60, seconds % 60);
}

int64_t BoosterManager::UpdateActiveBoost() {
  const int64_t r = int64_t(GameState::BoostTime) + int64_t(CachedPrefs::GetInt(PInt::BoosterSonGosterilme, 0)) -
                    MenuClock::Now();
  // With 600 s activated at clock 1000, r is 400 at 1200. At 1600 it is 0 and the factor still
  // holds; from 1601 it is negative and the factor falls back to 1.
  GameState::ActiveBoost = r < 0 ? 1.0f : GameState::BoostFactor;
  return r;
}

void BoosterManager::Start() {
  for (auto* g : {boosterButton.get(), container.get()})
    if (g) g->SetActive(false);
  for (auto* t : {txtRemaining.get(), txtRemainingInfo.get()})
    if (t) t->gameObject()->SetActive(false);
  // Applied once before subscribing, so settings that are already loaded show without waiting for
  // an update.
  ApplySettings();
  configSub_ = WebReklamId::OnJsonUpdated.Subscribe([this] { ApplySettings(); });
  InvokeRepeating(&BoosterManager::BoosterCheck, 0.1f, 1);
}

void BoosterManager::ApplySettings() {
  if (!GameState::BoostEnabled) {
    if (auto* c = container.get()) c->SetActive(false);
    return;
  }
  if (auto* c = container.get()) c->SetActive(true);
  if (auto* t = txtFactor.get()) t->text = fmt::format("{:.0f}x", GameState::BoostFactor);
  if (auto* t = txtDuration.get()) t->text = BoosterDurationText(GameState::BoostTime);
  BoosterCheck();
}

void BoosterManager::BoosterCheck() {
  // Starts from the running state, and the r < 0 branch below turns it back, so either state is
  // set in full on every call.
  if (auto* b = boosterButton.get()) b->SetActive(false);
  for (auto* t : {txtRemaining.get(), txtRemainingInfo.get()})
    if (t) t->gameObject()->SetActive(true);
  const int64_t r = UpdateActiveBoost();
  if (r < 0) {
    if (auto* b = boosterButton.get()) b->SetActive(true);
    for (auto* t : {txtRemaining.get(), txtRemainingInfo.get()})
      if (t) t->gameObject()->SetActive(false);
  } else if (auto* t = txtRemaining.get()) {
    t->text = BoosterDurationText(std::max<int64_t>(r, 0));
  }
}

void BoosterManager::On_BoosterButton() {
  if (auto* w = boosterWindow.get()) w->SetActive(false);
  CachedPrefs::SetInt(PInt::BoosterSonGosterilme, int(MenuClock::Now()));
  engine::Log::Infof("Booster activated: {}x for {} s", GameState::BoostFactor, GameState::BoostTime);
  Invoke(&BoosterManager::BoosterCheck, 0.1f);
}

// ---- booster cases

void BoostCaseManager::Start() {
  BoostCaseGuiUpdate();
  StartRoutine(GiveStartingCase());
}

engine::Routine BoostCaseManager::GiveStartingCase() {
  // After the menu server's record: a restored account must not get a second one.
  co_await engine::Until{[] { return NetworkMainMenu::gotSaveData; }};
  // The saved flag decides, not the count, so a player who has used up the case gets no second
  // one.
  if (!Prefs::BoostCaseGiven()) {
    Prefs::SetBoostCaseCount(1);
    Prefs::SetBoostCaseGiven(true);
    BoostCaseGuiUpdate();
  }
}

void BoostCaseManager::BoostCaseGuiUpdate() {
  timer = Prefs::BoostCaseTimer();
  count = Prefs::BoostCaseCount();
  auto* t = txtCount.get();
  auto* bar = progressBar.get();
  if (!t || !bar) return;
  engine::Vec3 s = bar->transform()->localScale();
  // The casts avoid integer division, which would keep the bar at 0 until the target is reached;
  // 1800 of 3600 gives 0.5.
  s.x = std::clamp(float(timer) / float(BoostCaseTimerTarget), 0.0f, 1.0f);
  bar->transform()->SetLocalScale(s);
  t->text = std::to_string(count) + "x";
}

void BoostCaseManager::BoostCaseUpdate() {
  ++timer;
  if (timer % 10 == 0) Prefs::SetBoostCaseTimer(timer);
  if (timer >= BoostCaseTimerTarget) {
    ++count;
    timer = 0;
    Prefs::SetBoostCaseCount(count);
    Prefs::SetBoostCaseTimer(timer);
  }
  BoostCaseGuiUpdate();
}

void AddBoosterToScoreBoard() {
  auto* sbm = ScoreBoardManager::i();
  auto* board = sbm ? sbm->m_ScoreBoard.get() : nullptr;
  if (!board) return;
  // Under the coin total in the right column, above the buttons.
  auto* booster = BuildBoosterBox(board->transform(), theme::kTopRight, engine::Vec2(-theme::kPad, -498), 370);
  booster->gameObject()->AddComponent<ScoreBoardBoosterHeader>()->text = booster->txtHeader;
}

}  // namespace game
