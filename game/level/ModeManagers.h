#pragma once
// One mode manager per map scene: registers itself in GameState, decides where a
// run starts, sets the sky and weather, and forwards the map elements' events to
// the shell's GameManager with its mode's additions.
#include <functional>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Instance.h"
#include "engine/core/Object.h"
#include "game/core/IGameManager.h"
#include "game/core/TextLabel.h"
#include "game/level/GameManager.h"

namespace engine {
class Transform;
class GameObject;
}  // namespace engine

namespace game {

// Sky and weather the front-end draws; the mode managers choose them.
class LevelEnvironment : public engine::Component, public engine::Instance<LevelEnvironment> {
 public:
  std::vector<std::string> skies;  // RandomSkybox.HaritaSkybox by name
  std::vector<float> ambient;      // SkyboxAmbientIntensity, one per sky
  engine::Vec3 ambientLight{0.42f, 0.45f, 0.52f};  // the map's ambient, under its first sky
  int skyIndex = 0;
  int randomPicks = 0;  // skies chosen at random so far
  bool snow = false;
  float farClip = 1000;
  void Awake() override { SetInstance(this); }
  void OnDestroy() override { ClearInstance(this); }
  // Applies the far clip to the scene's screen cameras and the snow to its snowfall.
  void LateUpdate() override;
  void SkyboxDegistirRandom();
  // Shows skies[idx] with its ambient intensity (an index outside the list keeps
  // the sky). Intensities are relative to the first sky's, for which the map's
  // ambient is set.
  void SkyboxDegistir(int idx);
  engine::Ref<engine::GameObject> snowfall;  // made on first use
};

// Flakes falling in a box around the main camera while it is active.
class SnowFall : public engine::Component {
 public:
  static constexpr int kFlakes = 160;
  static constexpr float kHalf = 12;  // half the box edge, world units
  void Start() override;
  void Update() override;

 private:
  std::vector<engine::Ref<engine::Transform>> flakes_;
};

class ModeManagerBase : public engine::Component, public IGameManager {
 public:
  engine::Ref<GameManager> gm;

  void Awake() override;
  void Start() override;

  void Olay_CarpismaSkorKutusu(engine::Component* gonderen, void* veri) override;
  void Olay_CarpismaZiplamaKutusu(engine::Component* gonderen, void* veri) override;
  void Olay_LevelTamamlandi(engine::Component* gonderen, void* veri) override;
  void Olay_OyuncuDustu(engine::Component* gonderen, void* veri) override;
  void baslangicAyarlama() override;
  void SkyBoxAyarla() override;
  void StartGame() override;

 protected:
  // Connects to the shell; false (and disabled) when it is missing and the mode
  // needs it.
  bool Connect(const char* disabledWarning);
  void PlaceAt(engine::Transform* start);
  void Snow(bool on);
  void MakeMapSceneActive();
  virtual engine::Transform* StartTransform() { return nullptr; }
  virtual void OnFirstFrame();
};

class GamaManagerSurf : public ModeManagerBase {
 public:
  std::vector<engine::Ref<engine::Transform>> SurfBaslangiclar;
  std::vector<engine::Ref<engine::GameObject>> SurfHaritalar;
  bool playerDustu = false;
  static inline bool raceModeActiveJson = false, raceModeActiveJson2 = false;
  void StartGame() override;
  void SkyBoxAyarla() override;
  void baslangicAyarlama() override;
  void Olay_OyuncuDustu(engine::Component* gonderen, void* veri) override;
  void Olay_LevelTamamlandi(engine::Component* gonderen, void* veri) override;
  // The surf map of the scene being played.
  int SelectedIndex() const;
};

class GamaManagerSpeedrun : public ModeManagerBase, public engine::Instance<GamaManagerSpeedrun> {
 public:
  engine::Ref<engine::Transform> baslangic;
  static inline bool raceModeActiveJson = false, raceModeActiveJson2 = false;
  void Awake() override;
  void OnDestroy() override { ClearInstance(this); }
  void StartGame() override;
  void SkyBoxAyarla() override { Snow(false); }
  void baslangicAyarlama() override;

 protected:
  engine::Transform* StartTransform() override { return baslangic.get(); }
  void OnFirstFrame() override;
};

class GamaManagerParkour : public ModeManagerBase {
 public:
  engine::Ref<engine::Transform> baslangicParkour;
  bool particle_karlar = false;
  bool cameraDepthMode = false;
  void StartGame() override;
  void SkyBoxAyarla() override;

 protected:
  engine::Transform* StartTransform() override { return baslangicParkour.get(); }
  void OnFirstFrame() override;
};

class GamaManagerInfinite : public ModeManagerBase, public engine::Instance<GamaManagerInfinite> {
 public:
  engine::Ref<engine::Transform> baslangicInfinite;
  void Awake() override;
  void OnDestroy() override { ClearInstance(this); }
  void StartGame() override;
  void SkyBoxAyarla() override { Snow(false); }
  void baslangicAyarlama() override;
  void Olay_LevelTamamlandi(engine::Component* gonderen, void* veri) override;

 protected:
  engine::Transform* StartTransform() override { return baslangicInfinite.get(); }
  void OnFirstFrame() override;
};

class GamaManagerOperation : public ModeManagerBase {
 public:
  engine::Ref<engine::Transform> baslangicOperationSafe;
  void StartGame() override;
  void SkyBoxAyarla() override;
  void Olay_LevelTamamlandi(engine::Component* gonderen, void* veri) override;

 protected:
  engine::Transform* StartTransform() override { return baslangicOperationSafe.get(); }
};

class GamaManagerShowcase : public ModeManagerBase {
 public:
  engine::Ref<engine::Transform> baslangicShowcase;
  void StartGame() override;
  void SkyBoxAyarla() override;

 protected:
  engine::Transform* StartTransform() override { return baslangicShowcase.get(); }
};

class GameManagerCasualNew : public ModeManagerBase {
 public:
  float SvCarpan = 0.5f;
  float SkorCarpan = 0.35f;
  engine::Ref<engine::Transform> baslangic;
  bool playerDustu = false;
  bool kutulariBuyut = false;
  float KolayModeScale = 1.25f;
  // Builds the map content (the template) under the given parent.
  std::function<void(engine::Transform*)> contentTemplate;
  void StartGame() override;
  void SkyBoxAyarla() override;
  void baslangicAyarlama() override;
  void Olay_OyuncuDustu(engine::Component* gonderen, void* veri) override;
  void Olay_LevelTamamlandi(engine::Component* gonderen, void* veri) override;

 protected:
  engine::Transform* StartTransform() override { return baslangic.get(); }
  void OnFirstFrame() override;
};

class GameManagerTutorial : public ModeManagerBase, public engine::Instance<GameManagerTutorial> {
 public:
  std::vector<engine::Ref<engine::Transform>> baslangiclar;
  int idxTutorial = 0;
  std::vector<std::string> stageTexts;  // stands in for the stage videos
  engine::Ref<TextLabel> txtVideo;
  engine::Ref<engine::GameObject> vidContainer, completeContainer;
  bool videoPlaying = false;
  void Awake() override;
  void OnDestroy() override { ClearInstance(this); }
  void StartGame() override;
  void SkyBoxAyarla() override { MakeMapSceneActive(); }
  void Olay_OyuncuDustu(engine::Component* gonderen, void* veri) override;
  void Olay_CarpismaZiplamaKutusu(engine::Component* gonderen, void* veri) override;
  void OnTutorialCollusion(int tutorialIdx);
  // The jump key or Enter closes a stage panel as its button does.
  void Update() override;
  void CloseVideo();
  void CloseComplete();
  bool completed = false;

 protected:
  engine::Transform* StartTransform() override;
  void OnFirstFrame() override;
};

// Endless columns of the infinite maps: a new piece every `bosluk` while the
// player is within 40 of the last one.
class LevelManagerColumns : public engine::Component {
 public:
  std::function<void(engine::Transform* parent, engine::Vec3 at)> columnTemplate;
  engine::Vec3 lastAdded{0, 0, 50};
  engine::Vec3 bosluk{0, 0, 18};
  float fark = 0;
  int added = 0;
  void Start() override { lastAdded = engine::Vec3(0, 0, 50); }
  void Update() override;
};

}  // namespace game
