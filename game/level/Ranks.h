#pragma once
// Rank titles from lifetime totals, best score and time, and the time formats of
// the level HUD.
#include <string>
#include <vector>

namespace game {

struct RankOzellik {
  std::string isim;
  int index = 0;
  int total_score = 0;
  int play_time = 0;
  int games = 0;
  int avg_score = 0;
  int avg_scoretime = 0;
};

struct GameManagerHelpers {
  static const std::vector<RankOzellik>& ranklar();
  // Title for the lifetime totals (toplam_puan, toplam_oyun, toplam_sure); "" = none.
  static std::string RankBelirle();
  // The same from given totals (pure).
  static std::string RankFor(int totalScore, int games, int seconds);
  static int RankIndexBul(const std::string& rank);
  static std::string RankBul(int rankid);
  static bool rankDegisimKontrol(int suanki_rankid);
  static void ScoreRegister(int score, int scoreTime);
  static std::string FormatSeconds(int seconds);

  // Opening a map scene without the shell: load the shell with that map.
  static inline bool editorFixTried = false;
  static void EditordenBaslatmaFixi();
};

}  // namespace game
