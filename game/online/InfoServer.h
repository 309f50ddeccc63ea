#pragma once
// Server discovery: which game server hosts a map's room, the menu's per-map online
// counters and its server list panel.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/core/GameObject.h"
#include "engine/core/Instance.h"
#include "game/core/MapScene.h"
#include "game/core/TextLabel.h"

namespace game {

struct MapInfo {
  std::string map;
  std::string ipport;
  std::string server;
  int user = 0;
};

struct MapInfoResult {
  std::vector<MapInfo> mapinfos;
};

// "ws://" + ipport + "/socket.io/?EIO=4&transport=websocket"
std::string GameServerUrl(const std::string& ipport);
// Reads a map-information answer; false (with the reason) when it cannot be read.
bool ParseMapInfoResult(const std::string& body, MapInfoResult& out, std::string* error = nullptr);
// GET info base + "/map/" + map with the information headers; `callback` runs only
// when the service answered with a readable body. A routine of its owner.
engine::Routine MapInfoQuery(std::string map, std::function<void(const MapInfoResult&)> callback);
// Sets GameState::ServerURL and ServerName from an entry.
void UseMapInfo(const MapInfo& m);

class InfoServer : public engine::Component, public engine::Instance<InfoServer> {
 public:
  bool getInfoOnStart = false;

  void Awake() override { SetInstance(this); }
  void OnDestroy() override { ClearInstance(this); }
  void Start() override;
  void MapInfoGetir(const std::string& map, std::function<void(const MapInfoResult&)> callback);
};

// The map selection step of the main menu (MainMenuScript.loadGame): asks for the
// map's server when online counts are known, else loads the level at once.
struct MenuLoadGame {
  // The menu's info box; empty = log only.
  static inline std::function<void(const std::string&)> infoBox;
  static inline std::function<void()> showLoadingPanel;
  // Runs on `owner` (its routine ends with it).
  static void loadGame(engine::Component& owner);
};

class PnlOnlineSay : public engine::Component {
 public:
  std::optional<MapScene> mapScene;
  engine::Ref<TextLabel> text;
  int onlineCounter = 0;
};

class OnlineSayManager : public engine::Component, public engine::Instance<OnlineSayManager> {
 public:
  engine::Ref<TextLabel> txtTotal;
  std::vector<engine::Ref<PnlOnlineSay>> panels;
  static inline engine::Event<> OnOnlineInfoUpdated;

  void Awake() override;
  void Start() override;
  void OnDestroy() override { ClearInstance(this); }
  void ReloadPanels();
  void EmptyPanels();

 private:
  engine::Subscription totals_;
};

class ContentOnlineCounter : public engine::Component {
 public:
  engine::Ref<engine::GameObject> content;
  engine::Ref<TextLabel> text;
  std::vector<engine::Ref<PnlOnlineSay>> panels;
  void Start() override;
  void OnEnable() override;
  void OnDisable() override { sub_.Reset(); }
  void Recount();

 private:
  engine::Subscription sub_;
};

class ServerListPanelButton : public engine::Component {
 public:
  bool autoGen = false;
  engine::Ref<TextLabel> txtName;
  std::string serverUrl;
  engine::Vec4 color{1, 1, 1, 1};
};

class ServerListPanelManager : public engine::Component, public engine::Instance<ServerListPanelManager> {
 public:
  engine::Ref<engine::GameObject> panel;
  engine::Vec4 activeColor{0.2f, 0.8f, 0.2f, 1}, passiveColor{1, 1, 1, 1};
  std::vector<engine::Ref<ServerListPanelButton>> buttonImages;

  void Awake() override { SetInstance(this); }
  void Start() override;
  void OnDestroy() override { ClearInstance(this); }
  void ReloadServerButtons();
  void AktifServerButonAktiflestir();
  void ButtonlariPasiflestir();
  std::vector<ServerListPanelButton*> Buttons() const;

 private:
  engine::Subscription servers_;
};

}  // namespace game
