#pragma once
// The map scoreboard after every run in a level: the map's daily best times as
// the game server sends them (flag, rank picture, nickname, time, place and a demo
// button on rows with a stored demo), the player's own line, the star panel against
// the map's two thresholds, and the room's announcements (new king, information
// texts, the ranking box).
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/core/Instance.h"
#include "engine/core/Object.h"
#include "engine/core/Routine.h"
#include "engine/ui/LineGraph.h"
#include "engine/ui/Widgets.h"
#include "game/level/GameManager.h"
#include "net/json/Json.h"

namespace game {

class RunSplits;

// One entry of the server's list.
struct ScoreData {
  std::string flag, nick, time, rank, demoFile, listing, guidsub;
  bool verified = false;  // the services played the run's inputs again and got its time
};
// Reads an entry object; false (with the reason) when a field has the wrong type.
bool ParseScoreData(const net::json::Value& v, ScoreData& out, std::string& error);

// Stars for a best time against the thresholds (star3 < star2): none without a best,
// 3 below star3, 2 below star2, 1 above star2, none exactly at star2.
int ScoreStars(float best, float star2, float star3);
// The rank picture's resource name; indices outside 0..18 show picture 0.
std::string RankSpriteName(int rankId);
// A demo name from the store is used as a file name in a URL: plain names only.
bool IsPlainDemoName(const std::string& name);

class ScoreBoxItem : public engine::Component {
 public:
  engine::Ref<engine::ui::Image> flag, imgRank;
  engine::Ref<engine::ui::Text> nick, time, txtRanking, verifiedMark;
  engine::Ref<engine::ui::Button> btnDemo;
  ScoreData scoreData;
  static inline engine::Ref<ScoreBoxItem> playerScoreLine;
  static inline std::string playerDemoFile;  // the player's uploaded demo; survives rebuilds

  void setData(const ScoreData& s, int idx);
  static void SetPlayerDemoFile(const std::string& newDemoFile);
  void On_btnDemoClicked();
};

// The player's own line.
class ScoreBoxPlayerItem : public engine::Component, public engine::Instance<ScoreBoxPlayerItem> {
 public:
  engine::Ref<engine::ui::Image> imgFlag, imgRank;
  engine::Ref<engine::GameObject> imgRankingBg;
  engine::Ref<engine::ui::Text> txtBestTime, txtRanking, txtNick, txtCurrTime, txtSvAdd, txtResult;
  void Awake() override { SetInstance(this); }
  void OnDestroy() override { ClearInstance(this); }
  void HideRankingItems();
  void SetRanking(const std::string& besttime, const std::string& rank);
  void Refresh();  // nick, flag
};

// The rows.
class GameScoreBoard : public engine::Component, public engine::Instance<GameScoreBoard> {
 public:
  engine::Transform* ScoresContent = nullptr;  // owned by the scene
  engine::Ref<engine::ui::Text> emptyText;
  float rowWidth = 740;
  void Awake() override { SetInstance(this); }
  void OnDestroy() override { ClearInstance(this); }
  void UpdateScores(const net::json::Value& scores);
  std::vector<ScoreBoxItem*> Rows() const;
};

class StarPanelScoreBoard : public engine::Component {
 public:
  engine::Ref<engine::ui::Image> avatarImg;
  engine::Ref<engine::ui::Text> txtNick, txtTime, txtBestTime;
  std::vector<engine::Ref<engine::ui::Image>> starImages;
  int shownStars = 0;
  void OnEnable() override;
  void Reload();
};

class ScoreboardCanvas : public engine::Component {
 public:
  engine::Ref<engine::ui::Text> txt_mapisimKisa;
  static inline bool isActive = false;
  static inline engine::Event<> OnEnabled, OnDisabled;
  void Start() override;
  void OnEnable() override;
  void OnDisable() override;
};

// The board's booster header: "Booster Video Ad", or "Booster" while adverts are
// switched off for the player (this build shows no adverts, so: "Booster").
class ScoreBoardBoosterHeader : public engine::Component {
 public:
  engine::Ref<engine::ui::Text> text;
  static inline bool advertsOn = false;
  void Update() override;
};

// The board and its announcements; what the level run manager drives after a run.
class ScoreBoardManager : public AfterRunPanel, public engine::Instance<ScoreBoardManager> {
 public:
  engine::Ref<engine::GameObject> m_ScoreBoard, m_PnlScoreboardButtons, scoreboardCanvas;
  engine::Ref<engine::ui::Text> txtCoinTotal, txtInfo;
  engine::Ref<engine::GameObject> goInfo, m_PnlRankingBox;
  engine::Ref<engine::ui::Text> m_txtBestTime, m_txtRanking, m_lblBesttime;
  engine::Ref<engine::ui::Text> txtKingKose, txtKingOrta;
  engine::Ref<engine::GameObject> goTxtKose, goTxtOrta;
  engine::Ref<StarPanelScoreBoard> starPanel;

  void Awake() override { SetInstance(this); }
  void Start() override;
  void OnDisable() override;
  void OnDestroy() override { ClearInstance(this); }

  void Show(int score) override;
  void RefreshUI(int score) override;
  void Hide() override;
  void HideScoreBoardButtons() override;
  void ShowScoreBoardButtons() override;
  void ShowScoreBoardButtonsDelay(float seconds) override;
  void RankResmiDegistir(int rank_id) override;
  void SetCoinTexts(const std::string& total, const std::string& earnedText) override;
  void RefreshOwnNick() override;

  void UpdateRankingBox(int rank, int count, const std::string& besttime);
  void InfoGoster(const std::string& info, float sure, bool hide);
  void infoKapat();
  void MultiLevelSonuAyarla(const std::string& nick, double time, int score);
  void HideKingOrta();
  static std::string GetRankSprite(int rankId) { return RankSpriteName(rankId); }

  // The split table of this run against the best run, shown in place of the rows
  // by the board's "Splits" button (again: the rows).
  struct SplitRow {
    std::string name, run, best, diff;
    int sign = 0;  // -1 ahead of the best run, +1 behind, 0 level or not comparable
  };
  static std::vector<SplitRow> SplitRows(const RunSplits& s);
  engine::Ref<engine::GameObject> rowsList, splitsList;
  engine::Transform* splitsContent = nullptr;
  engine::Ref<engine::ui::Text> splitsEmpty;
  engine::Ref<engine::ui::Button> btnSplits;
  bool splitsShown = false;
  void ShowSplits(bool on);
  void FillSplits();

  // The speed plot of this run (the best run's faintly behind it, jumps marked
  // along the foot, splits across), shown in place of the rows by the "Speed" button.
  engine::Ref<engine::GameObject> speedView;
  engine::Ref<engine::ui::LineGraph> speedGraph;
  engine::Ref<engine::ui::Text> speedEmpty, speedTop, speedEnd;
  engine::Ref<engine::ui::Button> btnSpeed;
  bool speedShown = false;
  void ShowSpeed(bool on);
  void FillSpeed();

  // Downloads a row's demo and plays it (the routine lives here, not on the row).
  void PlayRowDemo(const std::string& demoFile, const std::string& placeText);
  // While the board shows: its rows follow the room's next list (the room sends the
  // board again once a run check has its verdict).
  void ReloadOnNextScores();

 private:
  engine::Routine ReloadScoreboard();
  void ShowView(bool splits, bool speed);
  engine::RoutineId reload_ = 0;
};

// Builds the board, the room announcements and their components into the scene
// being built, on `managers` (the level's manager object).
ScoreBoardManager* BuildScoreBoard(engine::GameObject* managers);

}  // namespace game
