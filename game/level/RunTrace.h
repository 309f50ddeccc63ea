#pragma once
// A run's speed over time, for the plot the scoreboard shows after the run: the
// display speed sampled every kStep seconds of run time, and the run times of the
// run's jumps. The best run's samples are kept with its best time (PbSpeed) so the
// plot can show them faintly behind this run's.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/core/Instance.h"

namespace game {

class RigidbodyFirstPersonController;

struct SpeedTrace {
  float step = 0.1f;          // seconds of run time between samples
  std::vector<float> speed;   // display speed; sample k at run time k * step
  std::vector<float> jumps;   // run times of the take-offs
  float Duration() const { return speed.empty() ? 0 : float(speed.size() - 1) * step; }
};

// The stored best-run speeds of every map: one preference text "PbSpeed" holding
// {"<listing name>": {"step": ms, "speed": [whole display speeds ...]}, ...}, most
// recently improved last. A long run is thinned to kMaxSamples when stored.
struct PbSpeed {
  static constexpr const char* kPrefKey = "PbSpeed";
  static constexpr size_t kMaxMaps = 16;
  static constexpr size_t kMaxSamples = 1200;
  static constexpr size_t kMaxTextBytes = 128 * 1024;

  static nlohmann::ordered_json All();  // what is stored, checked
  static SpeedTrace For(const std::string& listing);
  static void Store(const std::string& listing, const SpeedTrace& run);
};

class RunTrace : public engine::Component, public engine::Instance<RunTrace> {
 public:
  static constexpr float kStep = 0.1f;
  static constexpr size_t kMaxSamples = 36000;  // an hour; a longer run stops sampling
  static constexpr size_t kMaxJumps = 20000;
  SpeedTrace run, best;

  void Awake() override { SetInstance(this); }
  void OnDestroy() override { ClearInstance(this); }
  void Update() override;

  // The run manager's calls.
  void OnRunStart();
  void OnFinish(bool newBest);

 private:
  void Sample(float runTime);
  engine::Subscription jumpSub_;
  std::string listing_;
  bool loaded_ = false;
};

}  // namespace game
