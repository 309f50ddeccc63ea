#pragma once
// The race: a five-second countdown that holds everybody, "GO" starting the timer,
// the ghosts and the controls together, the rows of the finish screen (finishers
// placed from the top in arrival order, fallers from the bottom), the podium, and
// the next race.
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Event.h"
#include "engine/core/Component.h"
#include "engine/core/Instance.h"
#include "engine/core/Object.h"
#include "engine/core/Routine.h"
#include "engine/ui/Widgets.h"
#include "game/core/MapScene.h"
#include "game/core/OyunMode.h"

namespace game {

class GhostPlayer;
class RaceAnimPlayer;
struct GhostData;

class RaceCountdown : public engine::Component, public engine::Instance<RaceCountdown> {
 public:
  engine::Ref<engine::ui::Text> countdownText;
  engine::Ref<engine::GameObject> countdownObj;
  float countdownTime = 5;
  static inline bool isCounting = false;
  bool went = false;  // "GO" was given

  void Awake() override { SetInstance(this); }
  void Start() override;
  void OnDestroy() override;

 private:
  engine::Routine Countdown();
  engine::Routine TextAnimation(std::string text);
};

// One racer's row on the finish screen.
struct RaceScoreboxItem {
  engine::Ref<engine::GameObject> row;
  engine::Ref<engine::ui::Image> bgImg, flag, imgRank;
  engine::Ref<engine::ui::Text> nick, time, txtRanking;
  int ranking = 0;
  // Kept for reports and tests.
  std::string nickText, timeText, type;
  bool player = false;
  float seconds = 0;
};

// One podium figure (the 3D podium of RacePodium.h).
struct RacePlayerUi {
  engine::Ref<engine::GameObject> root;           // the figure
  engine::Ref<engine::GameObject> cape;           // hidden for cape 0
  engine::Ref<engine::GameObject> playerEffects;  // effect id n is child n - 1
  engine::Ref<RaceAnimPlayer> animator;
  engine::Ref<engine::GameObject> tag;            // name tag over the head
  engine::Ref<engine::ui::Image> playerFlag, rankImg;
  engine::Ref<engine::ui::Text> nickTxt;
  int capeId = 0, effectIdx = 0, raceAnim = 0;
};

class RaceFinishCanvas : public engine::Component, public engine::Instance<RaceFinishCanvas> {
 public:
  engine::Ref<engine::GameObject> Kursu;  // the podium (its own stage and camera)
  engine::Ref<engine::ui::Text> mapTxt, finishPosTxt;
  engine::Vec4 rank1Color{0}, rank2Color{0}, rank3Color{0};
  engine::Ref<engine::Transform> scoreboardContent;
  RacePlayerUi racePlayer[3];
  engine::Ref<engine::GameObject> waitingObj, raceLoadingCanvas;
  int rankingSuccess = 0;
  int rankingFail = 11;
  int totalListItem = 0;
  int playerRankingPos = 0;
  std::vector<RaceScoreboxItem> rows;  // sorted by ranking
  static inline bool isActive = false;

  void Awake() override { SetInstance(this); }
  void OnEnable() override { isActive = true; }
  void OnDisable() override { isActive = false; }
  void OnDestroy() override;
  void Start() override;
  void Update() override;  // Escape: the back action (main menu)

  void AddScoreboardItem(const std::string& flagPicture, const std::string& rankPicture, const std::string& nick,
                         const std::string& time, const std::string& type, bool playerScore, int cape_id,
                         int effect_idx, int raceAnimIdx, float seconds = 0);
  void FinishPosText(int posInt);
  void ClearScoreBoardContent();
  void HidePlayers();
  void OnNextRace();
  void OnMainMenu();

  // The finish screen (hidden) under `canvas`.
  static RaceFinishCanvas* Build(engine::Transform* canvas);

 private:
  void DressFigure(RacePlayerUi& fig, const std::string& flagPicture, const std::string& rankPicture,
                   const std::string& nick, int cape_id, int effect_idx, int raceAnimIdx);
  void LoadNextRace();
  void Layout();
};

class GhostRace : public engine::Component, public engine::Instance<GhostRace> {
 public:
  engine::Ref<RaceFinishCanvas> raceFinishCanvas;
  bool playerSuccess = false;
  bool playerEnded = false;

  void Awake() override { SetInstance(this); }
  void Start() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override { ClearInstance(this); }

  void OnGhostSuccess(const GhostData& ghost, GhostPlayer* body);
  void OnGhostDeath(const GhostData& ghost, GhostPlayer* body);
  void OnPlayerSuccess();
  void OnPlayerRunEnd();

 private:
  void AddPlayerRow(const std::string& time, const std::string& type, float seconds);
  engine::Routine WaitPlayerSuccess();
  engine::Subscription ghostOk_, ghostDead_, finished_, ended_;
};

struct RaceFlow {
  // A map of the mode drawn uniformly from the catalogue; nullopt when it has none.
  static std::optional<MapScene> DrawMap(OyunMode mode);
  // Race mode on, the map active, the level shell loaded (what a race button does
  // once its service check passed). False when the catalogue has no such map.
  static bool StartRace(OyunMode mode);
  // The place message of the finish screen.
  static std::string FinishPosMessage(int place);
};

}  // namespace game
