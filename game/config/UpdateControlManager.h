#pragma once
// The update check (once per process run) and the online totals poll of the menu,
// plus the probe of the info service's alternative addresses.
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/core/GameObject.h"
#include "engine/core/Instance.h"
#include "game/core/TextLabel.h"

namespace game {

class UpdateControlManager : public engine::Component {
 public:
  engine::Ref<engine::GameObject> pnlUpdate;  // shown when a newer version exists
  engine::Ref<TextLabel> txtMessage, txtVersion;

  static inline bool updateChecked = false;  // the check ran in this process
  static inline std::string updateLink;

  void Start() override;
  // Bound to the update panel's button: opens the store link.
  void UpdateSkarvane();

  // Applies an update document; returns updatedurum (> 0: newer version offered).
  // Pure apart from GameState; the panel is handled by the caller.
  static int ApplyUpdateDocument(const std::string& body, const std::string& appVersion, bool* parsed = nullptr);

 private:
  engine::Routine UpdateKontrol();
};

class OnlineInfoApiManager : public engine::Component, public engine::Instance<OnlineInfoApiManager> {
 public:
  // Raised after every applied answer (the per-map counters redraw).
  static inline engine::Event<> OnOnlineTotals;

  void Awake() override { SetInstance(this); }
  void OnDestroy() override { ClearInstance(this); }
  void Start() override;
  void GetOnlineInfo();  // every 5 s, the first at once

  static bool ApplyTotals(const std::string& body, std::string* error = nullptr);

 private:
  engine::Routine Fetch();
};

class ApibaseReload : public engine::Component {
 public:
  std::vector<std::string> WebApiUrls;  // the three alternative bases, in probe order
  static inline std::vector<std::string> activeWebApis;

  void Awake() override;
  void Start() override { UpdateWebApiUrls(); }
  void UpdateWebApiUrls();

 private:
  engine::Routine Probe();
};

}  // namespace game
