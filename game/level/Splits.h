#pragma once
// Split times of a run against the personal best of the map.
//
// Split points: the map's score platforms in the order of the map file but the
// first (the start pad: runs start on it), then the finish. When any score platform
// of the map carries a "split" name, only those named platforms are split points. A split is taken the first time in a run the
// player scores on a split platform that lies further along than the last split
// taken (going back takes nothing; skipped splits stay empty). The finish is
// always the last split. The best run's split times are kept with its best time
// (PbSplits) and replaced whenever the best time is.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/Component.h"
#include "engine/core/Instance.h"
#include "engine/core/Object.h"

namespace game {

class ScoreCollision;

// The stored best-run splits of every map: one preference text "PbSplits" holding
// {"<listing name>": {"time": ms, "splits": [ms or -1, ...]}, ...}, most recently
// improved last. Times are whole milliseconds.
struct PbSplits {
  static constexpr const char* kPrefKey = "PbSplits";
  static constexpr size_t kMaxMaps = 48;
  static constexpr size_t kMaxSplits = 48;
  static constexpr size_t kMaxTextBytes = 48 * 1024;

  // What is stored, checked: a value that is not what this writes reads as none.
  static nlohmann::ordered_json All();
  static std::vector<int> For(const std::string& listing);
  static void Store(const std::string& listing, const std::vector<int>& splits);
};

// Milliseconds of a run time (rounded, as the HUD shows it).
int SplitMs(float seconds);
// A difference to the best run: "-0.340" ahead, "+1.205" behind.
std::string SplitDiffText(int ms);

class RunSplits : public engine::Component, public engine::Instance<RunSplits> {
 public:
  static constexpr const char* kFinishName = "Finish";
  std::vector<std::string> names;  // split points in order, the finish last
  std::vector<int> run;            // this run's times (ms), -1 not reached
  std::vector<int> best;           // the best run's, empty when there is none for these points
  int lastTaken = -1;              // the split taken last in this run
  float lastTakenAt = -1;          // game time when it was taken

  void Awake() override { SetInstance(this); }
  void OnDestroy() override { ClearInstance(this); }

  // The run manager's calls.
  void OnRunStart();
  void OnPlatform(const ScoreCollision* platform, float runTime);
  void OnFinish(float runTime, bool newBest);

  // This run's time at split k minus the best run's, when both have it.
  std::optional<int> Diff(size_t k) const;

  // The split points among the map's score platforms (file order), by the rule above.
  static std::vector<const ScoreCollision*> SplitPlatforms(const std::vector<const ScoreCollision*>& platforms);

 private:
  void Collect();
  void Take(size_t k, float runTime);
  std::vector<engine::Ref<ScoreCollision>> platforms_;
  std::string listing_;
  bool collected_ = false;
};

}  // namespace game
