#pragma once
// The ghost service client: the ghost count (may this map record, how many exist),
// the upload of a recorded ghost, the choice of race opponents (ghost ids) and the
// ghost files. Each request is a routine on the main thread that waits for its HTTP
// exchange and then calls back with the answer or an error text.
#include <functional>
#include <optional>
#include <string>

#include "engine/core/Component.h"
#include "engine/core/Instance.h"
#include "engine/core/Routine.h"
#include "game/ghosts/GhostData.h"

namespace game {

// Base addresses (no trailing slash): settings "services.ghostApi" and
// "services.ghostFiles", else the information service's base (the local stack
// serves all three on one port).
struct GhostService {
  static constexpr const char* kApiSetting = "services.ghostApi";
  static constexpr const char* kFilesSetting = "services.ghostFiles";
  static void Configure(std::string apiBase, std::string filesBase);  // empty: back to the defaults
  static std::string ApiBase();
  static std::string FilesBase();
};

using GhostCountCallback = std::function<void(std::optional<CheckGhostResponse>, std::optional<std::string>)>;
using GhostUploadCallback = std::function<void(std::optional<ResultGhostUpload>, std::optional<std::string>)>;
using GhostIdsCallback = std::function<void(std::optional<std::vector<GhostIdItem>>, std::optional<std::string>)>;
using GhostFileCallback = std::function<void(std::optional<GetGhostPayload>, std::optional<std::string>)>;

// GET "/ghostcount/" + map name.
engine::Routine CheckGhostCountCo(std::string mapname, GhostCountCallback callback);

class GhostUploader : public engine::Component {
 public:
  // Uploads in flight in the process (headless runners wait for them).
  static inline int inFlight = 0;
  // POST "/ghostupload" with the ghost's fields and the file's text.
  engine::Routine SendRecordingRoutine(GhostData gd, std::string filePath, GhostUploadCallback cb);
};

// Chooses the race opponents when the level starts in race mode.
class GhostIdFetcher : public engine::Component {
 public:
  // How many successful ghosts to ask for, given the map's limit (random 0..limit
  // by default; tests pin it).
  static inline std::function<int(int limit)> successCountFor;
  void Start() override;
  void GetGhostIds(const std::string& mapname);
  engine::Routine GetGhostIdsCo(std::string mapname, int failCount, int successCount, int rankid,
                                GhostIdsCallback callback);
  // The request's address for these numbers (the map name inserted unchanged).
  static std::string IdsUrl(const std::string& mapname, int failCount, int successCount, int rankid);
};

class GhostFetcher : public engine::Component, public engine::Instance<GhostFetcher> {
 public:
  void Awake() override { SetInstance(this); }
  void OnDestroy() override { ClearInstance(this); }
  // GET "/ghostfiles/" + id; every ghost of a race is requested at once.
  void GetGhost(const std::string& ghostid, GhostFileCallback callback);
  engine::Routine GetGhostCo(std::string ghostid, GhostFileCallback callback);
};

}  // namespace game
