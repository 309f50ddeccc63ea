#pragma once
// The account-deletion flow behind the PIN check: confirm, "deleterequest" over the
// menu connection, then either the device is wiped (the server erased the account)
// or the server's error is shown and nothing on the device changes. While a deletion
// runs, the menu and friends clients send no record, so the account is not made
// again from this device.
#include <functional>
#include <string>

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/core/Instance.h"
#include "engine/ui/Widgets.h"

namespace game {

class DeleteData : public engine::Component, public engine::Instance<DeleteData> {
 public:
  engine::Ref<engine::GameObject> pnlConfirm, pnlInProgress, pnlDone, pnlError;
  engine::Ref<engine::GameObject> btnConfirmOk, btnConfirmClose;
  engine::Ref<engine::GameObject> confirmButtons;  // both, for the PIN check to show 2 s later
  engine::Ref<engine::ui::Text> txtError;
  bool inprogess = false;
  int lastCountScores = -1;

  // Platform steps of the closing button; tests replace them.
  struct Hooks {
    static inline std::function<void()> quit;       // default: none (desktop keeps running)
    static inline std::function<void()> loadInit;   // default: load the scene "init"
  };

  void Awake() override;
  void OnDestroy() override;

  void On_DeleteConfirmClicked();
  void SendDeleteRequest();
  void SetInProgressStatus(bool status);
  void WaitDataConfirmButtons();
  void ShowConfirmButtons();
  void OnAckSuccess(int count_scores);
  void OnAckFail(const std::string& error);
  void On_CloseGame();

  // True while the deletion screen has a deletion under way.
  static bool InProgress();
  // The one rule for every client that backs up the save-data record: not while a
  // deletion runs, and only for a signed-in player. `who` prefixes the log line.
  static bool SaveDataMayBeSent(const std::string& who);
  // Builds the confirm, in-progress, done and error panels under `canvas` (hidden).
  static DeleteData* Build(engine::Transform* canvas);
};

}  // namespace game
