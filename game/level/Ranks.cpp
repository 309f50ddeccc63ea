/*
 * Turns a player's stored totals into a rank title and looks ranks up by title or number, all from
 * one table built on first use. RankBelirle reads the totals from Prefs and passes them to
 * RankFor; rankDegisimKontrol compares the result with a known rank number. Apart from ranks, it
 * raises the stored high scores and can load the game scene when a map scene is running alone.
 */
#include "game/level/Ranks.h"

#include <algorithm>

#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "game/core/GameState.h"
#include "game/core/TimeTexts.h"
#include "game/level/MapSceneList.h"
#include "game/profile/Prefs.h"

namespace game {

const std::vector<RankOzellik>& GameManagerHelpers::ranklar() {
  static const std::vector<RankOzellik> table = [] {
    struct Row {
      const char* isim;
      int score;
      int games;
    };
    const Row rows[] = {
        {"Silver I", 250, 0},
        {"Silver II", 1500, 0},
        {"Silver III", 2000, 0},
        {"Silver IV", 4000, 10},
        {"Silver Skarver", 7000, 20},
        {"Silver Skarver Master", 11000, 40},
        {"Gold Skarver I", 18000, 80},
        {"Gold Skarver II", 29000, 160},
        {"Gold Skarver III", 46000, 200},
        {"Gold Skarver Master", 65000, 250},
        {"Master Skarver 1", 95000, 300},
        {"Master Skarver 2", 126000, 450},
        {"Master Skarver Elite", 156000, 500},
        {"Distinguished Master Skarver", 198000, 550},
        {"Legendary Skarver", 248000, 600},
        {"Legendary Skarv Master", 316000, 700},
        {"Supreme Skarver First Class", 398000, 750},
        {"The Skarvane", 500000, 800},
    };
    std::vector<RankOzellik> t;
    int idx = 1;
    // Numbering starts at 1, which leaves 0 free for RankIndexBul to mean no rank. The zeros
    // switch off the play time and average conditions in RankFor for totals that aren't negative.
    for (auto& r : rows) t.push_back({r.isim, idx++, r.score, 0, r.games, 0, 0});
    return t;
  }();
  return table;
}

std::string GameManagerHelpers::RankFor(int P, int G, int S) {
  std::string title;
  for (auto& r : ranklar()) {
    // The last row that passes wins, so rows must stay in rising order. 20000 points with 5 games
    // gives Silver III, as Silver IV needs 10 games; below 250 points the title stays empty. The
    // max avoids dividing by zero.
    bool ok = G >= r.games && P >= r.total_score && S >= r.play_time && P / std::max(G, 1) >= r.avg_score &&
              P / std::max(S, 1) >= r.avg_scoretime;
    if (ok) title = r.isim;
  }
  return title;
}

std::string GameManagerHelpers::RankBelirle() {
  return RankFor(Prefs::toplam_puan(), Prefs::toplam_oyun(), Prefs::toplam_sure());
}

int GameManagerHelpers::RankIndexBul(const std::string& rank) {
  for (auto& r : ranklar())
    if (r.isim == rank) return r.index;
  return 0;
}

std::string GameManagerHelpers::RankBul(int rankid) {
  for (auto& r : ranklar())
    if (r.index == rankid) return r.isim;
  return "";
}

bool GameManagerHelpers::rankDegisimKontrol(int suanki_rankid) {
  return RankIndexBul(RankBelirle()) != suanki_rankid;
}

void GameManagerHelpers::ScoreRegister(int score, int scoreTime) {
  if (score > Prefs::hiScore()) Prefs::SethiScore(score);
  if (scoreTime > Prefs::hiTime()) Prefs::SethiTime(scoreTime);
}

std::string GameManagerHelpers::FormatSeconds(int seconds) { return RenderTime(seconds); }

void GameManagerHelpers::EditordenBaslatmaFixi() {
  if (engine::SceneManager::sceneCount() != 1) return;
  if (editorFixTried) {
    engine::Log::Warning("Editorden baslatma zaten denendi. Build settingse sahne ekli mi?");
    return;
  }
  // Set before loading, so a later call with a single scene only logs the warning and can't load
  // again and again.
  editorFixTried = true;
  engine::Scene* active = engine::SceneManager::GetActiveScene();
  if (!active) return;
  if (const MapScene* entry = MapSceneList::i()->FindSceneBySceneName(active->name())) {
    GameState::i()->ActiveMapScene = *entry;
    engine::SceneManager::LoadScene(GameState::GameSceneName);
  }
}

}  // namespace game
