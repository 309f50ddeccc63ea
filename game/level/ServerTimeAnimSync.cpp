#include "game/level/ServerTimeAnimSync.h"

#include <algorithm>
#include <cmath>

#include "engine/anim/Animator.h"
#include "engine/core/GameObject.h"
#include "engine/core/Time.h"
#include "game/core/GameState.h"
#include "game/level/Elements.h"

namespace game {

std::vector<engine::Ref<ServerTimeAnimSync>>& ServerTimeAnimSync::All() {
  static std::vector<engine::Ref<ServerTimeAnimSync>> all;
  return all;
}

void ServerTimeAnimSync::Awake() { All().emplace_back(this); }

void ServerTimeAnimSync::OnDestroy() {
  auto& all = All();
  all.erase(std::remove_if(all.begin(), all.end(), [this](auto& r) { return !r.get() || r.get() == this; }),
            all.end());
}

void ServerTimeAnimSync::Sample() {
  lastServerTime = GameState::ServerTime;
  // The clients stamp the arrival with the real-time clock; measured on the same one.
  elapsed = double(engine::Time::realtimeSinceStartup) - double(GameState::ServerTimeChecked);
}

void ServerTimeAnimSync::Update() { Sample(); }

double ServerTimeAnimSync::Phase(double serverTime, double elapsed, double length) {
  if (!(length > 0)) return 0;
  const double p = std::fmod(serverTime + elapsed, length);
  return (p < 0 ? p + length : p) / length;
}

void ServerTimeAnimSync::SyncAnim() {
  Sample();
  if (auto* a = GetComponent<engine::anim::Animator>(); a && !a->states().empty()) {
    const float length = a->states().front().length;
    const std::string state = a->currentState().empty() ? a->states().front().name : a->currentState();
    a->Play(state, 0, float(Phase(lastServerTime, elapsed, length)));
    return;
  }
  if (auto* m = GetComponent<Mover>(); m && m->period > 0) {
    // The mover runs on game time; shift it so its phase now is the server's.
    const double now = engine::Time::gameTime;
    m->phaseShift = Phase(lastServerTime, elapsed, m->period) * m->period - std::fmod(now, double(m->period));
  }
}

void ServerTimeAnimSync::SyncAll() {
  auto all = All();  // a copy: the list changes as objects come and go
  for (auto& r : all)
    if (auto* s = r.get(); s && s->isActiveAndEnabled()) s->SyncAnim();
}

}  // namespace game
