#pragma once
// After a finish in an online room: decides from the room's score table whether
// the run can enter the map's daily board, and if so ends the recording, waits a
// few seconds, and uploads the gzipped demo with the run's 16-character token; the
// stored name goes to the player's scoreboard row. While the services play the
// run's inputs again it asks for their verdict and shows it (a rejected run is off
// the board).
#include <map>
#include <memory>
#include <string>

#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/core/Instance.h"
#include "engine/core/Routine.h"
#include "game/demos/DemoData.h"

namespace game {

// The room client's view of the score table (from its last "scores").
struct ScoreTable {
  bool fetched = false;
  std::map<std::string, float> bestByGuidSub;  // "guidsub" -> "timef"
  int count = 0, limit = 0;
  float worstTime = -1;
};

// The upload rules, first match wins; `why` gets the rule's log line.
bool ShouldUploadFor(const ScoreTable& t, const std::string& guidSub, float demoTime, std::string* why = nullptr);

struct DemoUploadResult {
  std::string status, message, fileName;
  std::string verify;  // "pending" while the services check the run's inputs, else "none"
};

// The services' check of an uploaded run: "verified", "rejected" (the run is off
// the board) or "none"; the message says why.
struct DemoVerdict {
  std::string fileName, verify, message;
};
bool ParseDemoVerdict(const std::string& body, DemoVerdict& out, std::string& error);
// Where the verdict on a stored demo is asked for, next to the upload address.
std::string DemoVerdictUrl(const std::string& uploadUrl, const std::string& fileName);
bool ParseDemoUploadResult(const std::string& body, DemoUploadResult& out, std::string& error);

class DemoUploader : public engine::Component, public engine::Instance<DemoUploader> {
 public:
  std::string playerGuidSub;
  std::string roomGuid;
  std::string demoRandom;
  float demoTime = 0;
  int uploads = 0;  // requests sent (tests, reports)

  static std::string RandomString(int length);

  void Awake() override { SetInstance(this); }
  void Start() override;
  void OnDestroy() override { ClearInstance(this); }

  bool ShouldUpload() const;
  // The upload step the room client starts right after "newscore".
  void UploadDemo(float demoTime, float wait, const std::string& token);
  engine::Routine coUploadDemo(std::shared_ptr<const DemoData> demo, std::string token,
                               std::function<void(const DemoUploadResult&)> cb);
  // Asks for the check's verdict until there is one, then shows it to the player.
  engine::Routine AwaitVerdict(std::string fileName);
  static inline float verdictPollSeconds = 1;
  static inline int verdictPolls = 60;
  static inline engine::Event<const DemoVerdict&> OnVerdict;

 private:
  engine::Routine UploadStep(float demoTime, float wait);
};

// Points the room client's hooks (upload, king, info, ranking) at this subsystem.
void LinkDemosToOnline();

}  // namespace game
