#pragma once
// The level shell's run manager: a visit to a level is a series of runs. A run
// starts with StartGame() and ends by a fall (Olay_OyuncuDustu) or by the finish
// (Olay_LevelTamamlandi, then the run end). Mode managers forward to it.
#include <functional>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/core/Object.h"
#include "engine/core/Routine.h"
#include "game/core/LevelFlags.h"
#include "game/core/TextLabel.h"

namespace engine {
class GameObject;
class Rigidbody;
class Transform;
}  // namespace engine

namespace game {

class RigidbodyFirstPersonController;
class PlayerAudioControl;
class TimeManager;
class ScoreManager;
class ScoreCollision;

// What the level shows after a run: score, time, rank and the try-again and leave
// buttons. This minimal panel is the stand-in; the map scoreboard overrides it.
class AfterRunPanel : public engine::Component {
 public:
  engine::Ref<engine::GameObject> panel;
  engine::Ref<TextLabel> title, detail;
  engine::Ref<engine::GameObject> buttons;
  engine::Ref<TextLabel> totalCoin;  // total-currency label
  engine::Ref<TextLabel> earned;     // "+{0} sv" of the own row
  bool showing = false;
  int shownScore = 0;
  int rankPicture = 0;
  virtual void Show(int score);
  virtual void RefreshUI(int score) { shownScore = score; }
  virtual void Hide();
  virtual void HideScoreBoardButtons();
  virtual void ShowScoreBoardButtons();
  virtual void ShowScoreBoardButtonsDelay(float seconds);
  virtual void RankResmiDegistir(int rank_id) { rankPicture = rank_id; }
  // The player's nickname changed (pause screen): the own row shows the new one.
  virtual void RefreshOwnNick() {}
  virtual void SetCoinTexts(const std::string& total, const std::string& earnedText);
};

class GameManager : public engine::Component {
 public:
  // Scene-set.
  engine::Ref<engine::GameObject> btnEasy, btnPro, ParticleKarlar;
  std::vector<engine::Ref<engine::GameObject>> showcaseGizlenecekler, disableButtonItems;
  engine::Ref<engine::GameObject> RankPanel3D;
  engine::Ref<TextLabel> RankText3D;
  int OldRank3D = 0, NewRank3D = 0;  // rank pictures shown on the panel
  int playerListNewNumber = 0;
  engine::Ref<engine::GameObject> playerListNewImg;
  engine::Ref<engine::GameObject> raceFinishCanvas, mainCanvas, playerModel, playerDemoModel;
  bool cameraDepthActive = false;
  bool directionalLightCastsShadows = true;
  bool shadowsOn = true;

  float SvCarpan = 1;
  float SkorCarpan = 1;
  int rank_id = 0;
  std::string rank_str;
  int say_dusme = 0, say_sn = 0, say_coin = 0;
  int toplam_oyun = 0, toplam_sure = 0;
  int coinstart = 0, totalcoin = 0;
  std::vector<float> speedList, lookList;

  static inline engine::Event<> OnLevelCompleted;
  static inline engine::Event<> OnOyuncuDustu;

  // Found at level start.
  engine::Ref<engine::GameObject> player;
  engine::Ref<RigidbodyFirstPersonController> controller;
  engine::Ref<engine::Rigidbody> rb;
  engine::Ref<PlayerAudioControl> playerAudio;
  engine::Ref<TimeManager> timeManager;
  engine::Ref<ScoreManager> scoreManager;
  engine::Ref<AfterRunPanel> scoreBoard;
  engine::Ref<engine::GameObject> directionalLight;

  // Leave the engine log on while the level runs (headless diagnostics).
  static inline bool keepLogging = false;

  void Awake() override;
  void Start() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

  void StartGame();
  void Olay_CarpismaSkorKutusu(engine::Component* gonderen, void* veri);
  void Olay_CarpismaZiplamaKutusu(engine::Component* gonderen, void* veri);
  void Olay_OyuncuDustu(engine::Component* gonderen, void* veri);
  void Olay_LevelTamamlandi(engine::Component* gonderen, void* veri);
  void RandomizePlayerLocation();
  void baslangiclarlGizle();
  void SurfSkyboxAyarla(int mapIdx);
  void ShowcaseHudGizle();
  void On_FirstInput();
  void PlayerListClick();
  void ScoreBoardGoster();
  void AnalyticsBolumdenCikildi();

  void NewRank3DGoster();
  void ToplamPuanGuncelle();
  void CoinHesapla();
  int Score() const;

  // The map scene failed to load: the level goes back where it came from.
  static inline std::string returnScene = "mainmenu";
  // Called when the map scene fails to load; unset, the level loads returnScene.
  static inline std::function<void()> onMapLoadFailed;

  // Locks and hides the pointer for play, or frees and shows it for panels.
  static void PointerLock(bool locked);

 private:
  void CountSecond() { say_sn += LevelFlags::Practice ? 0 : 1; }
  void SyncAnimsLater();
  void RaiseLevelCompleted() { OnLevelCompleted.Invoke(); }
  void HideRankPanel();
  void SetKinematic(bool on);
  engine::Routine SampleFirstInput();
  engine::RoutineId sampler_ = 0;
  engine::Subscription firstInputSub_;
};

}  // namespace game
