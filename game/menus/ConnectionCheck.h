#pragma once
// The start-up connection check of the main menu: three lines (configuration, server
// list, menu server) with their status icon, colour and message, a panel that shows
// by itself when something failed or is still pending, and a retry that runs the
// whole start-up again.
#include <array>
#include <string>

#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/core/Instance.h"
#include "engine/core/Routine.h"
#include "engine/ui/Widgets.h"
#include "game/config/WebReklamId.h"
#include "game/online/InfoServer.h"

namespace game {

class ConnectionCheck;

// The game servers of the server list as a row of chips in the connection panel: one
// per button of the server list panel, in its colour (the menu server's is the active
// one once it confirmed the registration).
class ServerListChips : public engine::Component {
 public:
  engine::Ref<ServerListPanelManager> list;
  engine::Ref<engine::GameObject> row;  // the chips' parent
  float rowWidth = 580;

  void Start() override;
  void LateUpdate() override;

 private:
  struct Chip {
    std::string name;
    engine::Ref<engine::ui::Image> back;
    engine::Ref<engine::ui::Text> text;
  };
  std::vector<Chip> chips_;
  engine::Subscription registered_;
};

class ConnectionCheckCanvas : public engine::Component {
 public:
  engine::Ref<engine::GameObject> panel;
  std::array<engine::Ref<engine::ui::Text>, 3> icons;     // one per line
  std::array<engine::Ref<engine::ui::Text>, 3> messages;  // one per line
  engine::Ref<engine::GameObject> btnRetry, btnClose;
  // Icons (glyphs of the interface font) and colours of the three statuses.
  std::string iconWait = "…", iconSuccess = "✓", iconFail = "✕";
  engine::Vec4 colorSuccess, colorFail, colorWait;

  void ConnectionStatusChanged(const ConnectionCheck& cc);
  void ResetStatus();
  void On_Retry();
  void On_Close();
  void Show();

 private:
  engine::Routine Restart();
};

class ConnectionCheck : public engine::Component, public engine::Instance<ConnectionCheck> {
 public:
  static inline engine::Event<> OnErr;  // a failure seen 1 s after the check started

  ConnectionStatus statusConfig = ConnectionStatus::Unset, statusServers = ConnectionStatus::Unset,
                   statusSocket = ConnectionStatus::Unset;
  bool waitConfig = false, waitServers = false, waitSocket = false;
  bool okConfig = false, okServers = false, okSocket = false;
  bool failConfig = false, failServers = false, failSocket = false;
  std::string errConfig, errServers, errSocket;
  bool allOK = false, isErr = false;
  engine::Ref<ConnectionCheckCanvas> canvas;

  void Awake() override { SetInstance(this); }
  void OnDestroy() override { ClearInstance(this); }
  void Start() override;
  void Update() override;

  // Builds the panel and the check into the menu's canvas.
  static ConnectionCheck* Build(engine::Transform* canvas);

 private:
  engine::Routine CheckStart();
  bool Read();  // true when a status changed since the last read
};

}  // namespace game
