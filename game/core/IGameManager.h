#pragma once
// What every mode manager offers the map elements. Elements call the manager
// registered in GameState::GameManager(); the payload is always null here.
namespace engine {
class Component;
}

namespace game {

class IGameManager {
 public:
  virtual ~IGameManager() = default;
  virtual void Olay_CarpismaSkorKutusu(engine::Component* gonderen, void* veri) = 0;
  virtual void Olay_CarpismaZiplamaKutusu(engine::Component* gonderen, void* veri) = 0;
  virtual void Olay_LevelTamamlandi(engine::Component* gonderen, void* veri) = 0;
  virtual void Olay_OyuncuDustu(engine::Component* gonderen, void* veri) = 0;
  virtual void baslangicAyarlama() = 0;
  virtual void SkyBoxAyarla() = 0;
  virtual void StartGame() = 0;
};

}  // namespace game
