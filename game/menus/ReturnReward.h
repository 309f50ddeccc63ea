#pragma once
// The return reward: a player back after two days or more is greeted with a
// currency gift, and every start schedules a reminder two days ahead announcing
// the next one. The amount is drawn when the player returns and kept in the store,
// so reminder and greeting show the same number.
#include <cstdint>

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/ui/Widgets.h"

namespace game {

class NotificationRewardCanvas : public engine::Component {
 public:
  engine::Ref<engine::ui::Text> txtAmount;
  engine::Ref<engine::GameObject> btnClaim, btnReceived, btnClose;
  int selectedNumber = 0;
  void OnEnable() override;
  void On_Claim();
  void On_Received();
};

class NotificationsManager : public engine::Component {
 public:
  static constexpr int64_t kTwoDays = 2 * 24 * 3600;
  static constexpr int kAmounts[] = {1000, 1500, 2000, 2500};
  engine::Ref<engine::GameObject> notifyRewCanvas;

  void Start() override;
  // Reads and updates "last_start"; true when the previous start is two days or more ago.
  static bool TwoDaysPassed();
  static void DrawGiftAmount();
  static int GiftAmount();  // "NotificationNumber"
  static void ScheduleReminder();
  // The claim endpoint (setting "services.claim").
  static std::string ClaimUrl();
};

}  // namespace game
