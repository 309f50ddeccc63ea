/*
 * Times a run at its split points and compares it with the map's stored best. The first OnRunStart
 * calls Collect, which fixes the points for the component's lifetime; names, run and best share
 * one index with platforms_, and the finish is an extra last entry without a platform. OnPlatform
 * and OnFinish fill run through Take, and Diff subtracts best from it. PbSplits holds the best
 * runs in one JSON preference and checks it on each read.
 */
#include "game/level/Splits.h"

#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/platform/PrefStore.h"
#include "game/core/GameState.h"
#include "game/level/Elements.h"
#include "game/profile/CachedPrefs.h"

namespace game {

using json = nlohmann::ordered_json;

namespace {

// A split of -1 is one the run skipped. The upper limit, 86400000 ms or 24 hours, fits an int,
// which For relies on.
bool ValidEntry(const json& e) {
  if (!e.is_object() || !e.contains("time") || !e["time"].is_number_integer() || !e.contains("splits")) return false;
  const json& s = e["splits"];
  if (!s.is_array() || s.empty() || s.size() > PbSplits::kMaxSplits) return false;
  for (const json& v : s)
    if (!v.is_number_integer() || v.get<long long>() < -1 || v.get<long long>() > 24LL * 3600 * 1000) return false;
  return true;
}

}  // namespace

json PbSplits::All() {
  const std::string text = CachedPrefs::Store().GetString(kPrefKey, "");
  json out = json::object();
  if (text.empty()) return out;
  if (text.size() > kMaxTextBytes) {
    engine::Log::Warning("PbSplits: the stored text is too long, ignored");
    return out;
  }
  json all = json::parse(text, nullptr, false);
  if (!all.is_object()) {
    engine::Log::Warning("PbSplits: the stored text is not an object, ignored");
    return out;
  }
  for (auto it = all.begin(); it != all.end() && out.size() < kMaxMaps; ++it)
    if (ValidEntry(it.value())) out[it.key()] = it.value();
  return out;
}

std::vector<int> PbSplits::For(const std::string& listing) {
  const json all = All();
  std::vector<int> out;
  if (auto it = all.find(listing); it != all.end())
    for (const json& v : (*it)["splits"]) out.push_back(v.get<int>());
  return out;
}

void PbSplits::Store(const std::string& listing, const std::vector<int>& splits) {
  if (listing.empty() || splits.empty() || splits.size() > kMaxSplits) return;
  json all = All();
  // Removing the old entry first moves the map to the end, since ordered_json appends new keys;
  // the front is then the next to be dropped.
  all.erase(listing);
  while (all.size() >= kMaxMaps) all.erase(all.begin());  // the longest unimproved goes
  // The finish is the last split, so back() is the time of the whole run.
  all[listing] = json{{"time", splits.back()}, {"splits", splits}};
  CachedPrefs::Store().SetString(kPrefKey, all.dump());
}

// Rounds instead of truncating: 0.29f lies just under 0.29, and truncation would give 289 ms, not
// 290.
int SplitMs(float seconds) { return int(std::lround(double(seconds) * 1000.0)); }

// The sign is written apart from the digits because -50 / 1000 is 0 and would lose it: -50 gives
// "-0.050", and 0 gives "+0.000".
std::string SplitDiffText(int ms) {
  const int a = std::abs(ms);
  return fmt::format("{}{}.{:03d}", ms < 0 ? "-" : "+", a / 1000, a % 1000);
}

std::vector<const ScoreCollision*> RunSplits::SplitPlatforms(const std::vector<const ScoreCollision*>& platforms) {
  bool named = false;
  for (auto* p : platforms) named = named || !p->split.empty();
  // Unnamed, the first platform is where runs start (the maps put the start pad first).
  if (!named) return platforms.size() > 1 ? std::vector<const ScoreCollision*>(platforms.begin() + 1, platforms.end())
                                          : std::vector<const ScoreCollision*>{};
  std::vector<const ScoreCollision*> out;
  for (auto* p : platforms)
    if (!p->split.empty()) out.push_back(p);
  return out;
}

void RunSplits::Collect() {
  collected_ = true;
  std::vector<const ScoreCollision*> all;
  for (auto* p : engine::FindObjectsOfType<ScoreCollision>(true)) all.push_back(p);
  auto points = SplitPlatforms(all);
  // Leaves a slot for the finish: at most 47 platforms plus the finish make the 48 that Store and
  // ValidEntry accept.
  if (points.size() + 1 > PbSplits::kMaxSplits) points.resize(PbSplits::kMaxSplits - 1);
  names.clear();
  platforms_.clear();
  for (auto* p : points) {
    names.push_back(p->split.empty() ? p->gameObject()->name : p->split);
    platforms_.emplace_back(const_cast<ScoreCollision*>(p));
  }
  names.emplace_back(kFinishName);
  auto& map = GameState::i()->ActiveMapScene;
  listing_ = map ? map->listingMapName : "";
  best = PbSplits::For(listing_);
  if (best.size() != names.size()) best.clear();  // the map's points changed since
}

void RunSplits::OnRunStart() {
  if (!collected_) Collect();
  run.assign(names.size(), -1);
  // Below index 0, so that the first split point can be taken.
  lastTaken = -1;
  lastTakenAt = -1;
}

void RunSplits::Take(size_t k, float runTime) {
  if (k >= run.size()) return;
  run[k] = SplitMs(runTime);
  lastTaken = int(k);
  lastTakenAt = engine::Time::time;
}

void RunSplits::OnPlatform(const ScoreCollision* platform, float runTime) {
  if (!platform || run.empty()) return;
  for (size_t k = 0; k < platforms_.size(); ++k)
    if (platforms_[k].get() == platform) {
      // With split 1 taken last, platform 3 fills run[3] and leaves run[2] at -1; platform 2 is
      // then ignored for the rest of the run.
      if (int(k) > lastTaken) Take(k, runTime);
      return;
    }
}

void RunSplits::OnFinish(float runTime, bool newBest) {
  if (run.empty()) return;
  Take(run.size() - 1, runTime);
  if (newBest) {
    best = run;
    PbSplits::Store(listing_, run);
  }
}

// A -1 marks a missing time and must not enter the subtraction. An empty best ends here too, as k
// is then out of its range.
std::optional<int> RunSplits::Diff(size_t k) const {
  if (k >= run.size() || k >= best.size() || run[k] < 0 || best[k] < 0) return std::nullopt;
  return run[k] - best[k];
}

}  // namespace game
