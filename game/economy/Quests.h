#pragma once
// Daily and weekly events and the daily quests, as rules over UTC time: the day and
// week numbers from the 4 December 2023 epoch, the seeded choices every device makes
// alike, the server-clock check that guards daily-event wins, and the four quests
// with their once-a-day coin rewards.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "game/core/MapScene.h"

namespace game {

inline constexpr int64_t kEventEpoch = 1701648000;  // 2023-12-04 00:00:00 UTC, a Monday

namespace events {
int GetDayNo(int64_t unixSeconds);
int GetWeekNumber(int64_t unixSeconds);
// Time to the next UTC midnight, "{0:D2}:{1:D2}:{2:D2}" (hours, minutes, seconds).
std::string DailyRemaining(int64_t unixSeconds);
// Seconds and text "{0:D2}:{1:D2}:{2:D2}:{3:D2}" (days … seconds) to the next Monday 00:00 UTC.
int64_t WeeklyRemainingSeconds(int64_t unixSeconds);
std::string WeeklyRemaining(int64_t unixSeconds);
// "ddMMyyyy" of a UTC time: the quests' day text.
std::string QuestDayText(int64_t unixSeconds);
int64_t Now();
// The same draws on every device for the same seed: index k of a list of n.
class SeededDraw {
 public:
  explicit SeededDraw(int64_t seed);
  int Index(int n);

 private:
  uint64_t state_;
};
}  // namespace events

// The device clock against the servers' (server-time packets of the room and menu clients).
struct ServerClockCheck {
  bool timeCheckOK = false;  // device within 15 minutes of the server
  bool netCheckOK = false;   // a packet within the last 5 seconds
  double netCheckDiff = 0;
  std::optional<double> lastPacket;  // local seconds
  void OnServerTimePacket(double serverTime, double deviceUtc, double localNow);
  void NetCheck(double localNow);
  // The daily-event panel shows unless the connection is fresh and the clocks disagree.
  bool PanelShown() const { return !netCheckOK || timeCheckOK; }
  bool WinsCount() const { return netCheckOK && timeCheckOK; }
};

struct DailyEventConfig {
  std::vector<int> itemIds;
  std::vector<MapScene> maps;
  int GetItem(int dayNo) const;  // knife id (0 without ids)
  std::vector<MapScene> GetDailyMaps(int dayNo) const;  // five, repeats possible
  static std::string FirstCharToUpper(std::string text);
};

struct WeeklyEventConfig {
  std::vector<int> itemIds;
  std::vector<MapScene> maps;
  int GetItem(int weekNo) const;
  std::optional<MapScene> GetMapScene(int weekNo) const;
};

class DailyEvent {
 public:
  static constexpr int targetWin = 5;
  static int currentWin(int dayNo);
  static void SetcurrentWin(int dayNo, int v);
  static bool isCompleted(int dayNo) { return currentWin(dayNo) >= targetWin; }
  static void ClearOldDailyEventPrefs(int dayNo);  // the 29 days before
  // A completed level: counts when the map is one of the day's five and the clocks
  // agree; the fifth win adds the day's knife. True when the win was counted; `prize`
  // tells whether this win gave the knife.
  static bool On_LevelCompleted(const MapScene& active, int dayNo, const ServerClockCheck& check,
                                const DailyEventConfig& config, bool* prize = nullptr);
};

enum class QuestType { DailyLevelComplete = 0, DailyScore = 1, DailyGameCount = 2, DailyPlayTime = 3 };
const char* QuestTypeName(QuestType t);

struct QuestData {
  QuestType questType = QuestType::DailyLevelComplete;
  std::string QuestName;
  int max = 1;
  int reward_coin = 0;
  int curr = -1, prev = -1;
  bool completeShown = false;
};

// Progress keys of today (UTC "ddMMyyyy" + the kind's name, "_comp" for the claim).
int QuestProgress(QuestType t, int64_t now);
void AddQuestProgress(QuestType t, int amount, int64_t now);

class QuestList {
 public:
  std::vector<QuestData> quests;
  static std::vector<QuestData> Defaults();
  // Re-reads today's progress; completes (and pays once a day) the quests that reached
  // their target. Returns the coins paid.
  int ReloadQuestData(int64_t now);
  static bool OdulKontrol(const QuestData& q, int64_t now);  // true when it paid
};

}  // namespace game
