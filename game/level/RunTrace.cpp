/*
 * Records display speed and jump times during a run and keeps the best run's speeds per map in one
 * JSON preference. OnRunStart clears the trace and takes sample 0, Update extends it from the HUD
 * time, and OnFinish closes it and, on a new best, passes it to PbSpeed::Store. The preference is
 * read through All, which drops entries that fail ValidEntry, so For and Store work on checked
 * data. OnRunStart must come first: until then run.speed is empty, and Update and OnFinish do
 * nothing.
 */
#include "game/level/RunTrace.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Log.h"
#include "engine/platform/PrefStore.h"
#include "game/core/GameState.h"
#include "game/core/LevelFlags.h"
#include "game/level/TimeManager.h"
#include "game/movement/RigidbodyFirstPersonController.h"
#include "game/profile/CachedPrefs.h"

namespace game {

using json = nlohmann::ordered_json;

namespace {

// The bounds let For read the step and the speeds as int without overflow, and the lower limit
// keeps the step above zero.
bool ValidEntry(const json& e) {
  if (!e.is_object() || !e.contains("step") || !e["step"].is_number_integer() || !e.contains("speed")) return false;
  const long long step = e["step"].get<long long>();
  if (step < 10 || step > 60000) return false;
  const json& s = e["speed"];
  if (!s.is_array() || s.size() < 2 || s.size() > PbSpeed::kMaxSamples) return false;
  for (const json& v : s)
    if (!v.is_number_integer() || v.get<long long>() < 0 || v.get<long long>() > 100000) return false;
  return true;
}

}  // namespace

json PbSpeed::All() {
  const std::string text = CachedPrefs::Store().GetString(kPrefKey, "");
  json out = json::object();
  if (text.empty()) return out;
  if (text.size() > kMaxTextBytes) {
    engine::Log::Warning("PbSpeed: the stored text is too long, ignored");
    return out;
  }
  // With exceptions off, broken JSON gives a discarded value, which the is_object test below
  // rejects too.
  json all = json::parse(text, nullptr, false);
  if (!all.is_object()) {
    engine::Log::Warning("PbSpeed: the stored text is not an object, ignored");
    return out;
  }
  for (auto it = all.begin(); it != all.end() && out.size() < kMaxMaps; ++it)
    if (ValidEntry(it.value())) out[it.key()] = it.value();
  return out;
}

SpeedTrace PbSpeed::For(const std::string& listing) {
  SpeedTrace t;
  const json all = All();
  auto it = all.find(listing);
  if (it == all.end()) return t;
  t.step = float((*it)["step"].get<int>()) / 1000.0f;
  for (const json& v : (*it)["speed"]) t.speed.push_back(float(v.get<int>()));
  return t;
}

void PbSpeed::Store(const std::string& listing, const SpeedTrace& run) {
  if (listing.empty() || run.speed.size() < 2) return;
  // Thinned by a whole factor so the samples keep an even step.
  const size_t every = (run.speed.size() + kMaxSamples - 1) / kMaxSamples;
  // Rounding up gives 1200 samples every = 1, 1201 samples every = 2 (601 kept, 200 ms apart for a
  // 100 ms step) and 36000 samples every = 30.
  json speed = json::array();
  for (size_t k = 0; k < run.speed.size(); k += every) speed.push_back(int(std::lround(run.speed[k])));
  if (speed.size() < 2) return;
  json all = All();
  // Erasing first makes the insert below append, as ordered_json keeps insertion order; that order
  // decides which map is dropped.
  all.erase(listing);
  while (all.size() >= kMaxMaps) all.erase(all.begin());  // the longest unimproved goes
  all[listing] = json{{"step", int(std::lround(double(run.step) * 1000.0 * double(every)))}, {"speed", speed}};
  std::string text = all.dump();
  // Too long together: the oldest maps go first.
  while (text.size() > kMaxTextBytes && all.size() > 1) {
    all.erase(all.begin());
    text = all.dump();
  }
  if (text.size() <= kMaxTextBytes) CachedPrefs::Store().SetString(kPrefKey, text);
}

void RunTrace::OnRunStart() {
  if (!loaded_) {
    loaded_ = true;
    auto& map = GameState::i()->ActiveMapScene;
    listing_ = map ? map->listingMapName : "";
    best = PbSpeed::For(listing_);
  }
  run = SpeedTrace{};
  run.step = kStep;
  run.speed.reserve(4096);
  auto* ctl = GameState::playerRigidBody.get();
  jumpSub_ = ctl ? ctl->JumpEvent.Subscribe([this](RigidbodyFirstPersonController*) {
    auto* t = TimeManager::i();
    if (t && t->running && !GameState::Paused && run.jumps.size() < kMaxJumps)
      run.jumps.push_back(TimeManager::hudTimeFloat);
  })
                 : engine::Subscription{};
  Sample(0);
}

// With only sample 0 taken, a call at 0.35 s adds samples 1 to 3. The 1e-4 keeps float rounding
// from delaying a sample that is due exactly now.
void RunTrace::Sample(float runTime) {
  auto* ctl = GameState::playerRigidBody.get();
  const float v = ctl ? ctl->speed : 0.0f;
  // Every step of run time up to now gets the speed of this moment (a slow frame
  // spans several steps).
  while (run.speed.size() < kMaxSamples && float(run.speed.size()) * run.step <= runTime + 1e-4f)
    run.speed.push_back(v);
}

void RunTrace::Update() {
  auto* t = TimeManager::i();
  if (!t || !t->running || GameState::Paused || LevelFlags::Practice || run.speed.empty()) return;
  Sample(TimeManager::hudTimeFloat);
}

void RunTrace::OnFinish(bool newBest) {
  if (run.speed.empty() || LevelFlags::Practice) return;
  Sample(TimeManager::hudTimeFloat);
  if (newBest) {
    best = run;
    // Jumps are not stored, so best has none whether it came from this run or from the preference.
    best.jumps.clear();
    PbSpeed::Store(listing_, run);
  }
}

}  // namespace game
