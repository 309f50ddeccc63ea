/*
 * Turns UTC time into day and week numbers, picks items and maps from them by seed, and keeps wins
 * and quest progress in the preferences. The day is part of the stored keys, so a new day starts
 * from zero without a reset step. Daily wins have to pass ServerClockCheck, which needs a recent
 * server packet; quest progress does not. QuestList compares stored progress with what it last saw
 * and pays through OdulKontrol.
 */
#include "game/economy/Quests.h"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "engine/platform/PrefStore.h"
#include "game/economy/InventoryHelpers.h"
#include "game/profile/CachedPrefs.h"
#include "game/profile/Prefs.h"

namespace game {

namespace events {

int GetDayNo(int64_t t) { return int((t - kEventEpoch) / 86400); }
// The epoch is a Monday midnight, so weeks change when WeeklyRemaining runs out: eight days after
// it, day 8 lies in week 1.
int GetWeekNumber(int64_t t) { return GetDayNo(t) / 7; }

namespace {
// Hours wrap at 24 only when days are shown: 90061 s gives "01:01:01:01" with days and "25:01:01"
// without.
std::string Clock(int64_t s, bool days) {
  if (s < 0) s = 0;
  char b[32];
  if (days)
    std::snprintf(b, sizeof b, "%02lld:%02lld:%02lld:%02lld", (long long)(s / 86400), (long long)(s / 3600 % 24),
                  (long long)(s / 60 % 60), (long long)(s % 60));
  else
    std::snprintf(b, sizeof b, "%02lld:%02lld:%02lld", (long long)(s / 3600), (long long)(s / 60 % 60),
                  (long long)(s % 60));
  return b;
}
// Integer division rounds toward zero, so times before 1970 are shifted first: -1 gives -86400,
// not 0.
int64_t FloorDay(int64_t t) { return t >= 0 ? t / 86400 * 86400 : (t - 86399) / 86400 * 86400; }
}  // namespace

std::string DailyRemaining(int64_t t) { return Clock(FloorDay(t) + 86400 - t, false); }

int64_t WeeklyRemainingSeconds(int64_t t) {
  const int64_t midnight = FloorDay(t);
  const int d = int(((midnight / 86400) % 7 + 7 + 4) % 7);  // 1 January 1970 was a Thursday (4)
  // Wednesday (3) gives 5 days and Sunday (0) gives 1. Monday gives 0, raised to 7, so at Monday
  // midnight a full week remains.
  int a = (8 - d) % 7;
  if (a == 0) a = 7;
  return midnight + int64_t(a) * 86400 - t;
}

std::string WeeklyRemaining(int64_t t) { return Clock(WeeklyRemainingSeconds(t), true); }

// Taken in UTC, so the quest day turns when DailyRemaining runs out. The epoch itself gives
// "04122023".
std::string QuestDayText(int64_t t) {
  std::time_t tt = std::time_t(t);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%d%m%Y", &tm);
  return buf;
}

int64_t Now() { return int64_t(std::time(nullptr)); }

// SplitMix64: a fixed, portable generator (the library's distributions differ
// between standard libraries, so they cannot give every device the same draw).
SeededDraw::SeededDraw(int64_t seed) : state_(uint64_t(seed) * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}

int SeededDraw::Index(int n) {
  if (n <= 0) return 0;
  // The state advances before it is mixed, so repeated calls move along the sequence. Changing a
  // constant or the order of calls changes the picks, and devices would no longer agree.
  uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  return int(z % uint64_t(n));
}

}  // namespace events

void ServerClockCheck::OnServerTimePacket(double serverTime, double deviceUtc, double localNow) {
  // Whole seconds are compared: a gap of 899 passes and 900 fails. The result holds until the next
  // packet.
  timeCheckOK = std::fabs(std::trunc(deviceUtc) - std::trunc(serverTime)) < 15 * 60;
  lastPacket = localNow;
  NetCheck(localNow);
}

// Needs regular calls, because netCheckOK does not expire by itself between them. Without any
// packet the difference is set to 1e9.
void ServerClockCheck::NetCheck(double localNow) {
  netCheckDiff = lastPacket ? std::fabs(localNow - *lastPacket) : 1e9;
  netCheckOK = lastPacket && netCheckDiff < 5;
}

// The pick depends on the length and order of itemIds as well as the day, so devices agree only
// with equal lists.
int DailyEventConfig::GetItem(int dayNo) const {
  if (itemIds.empty()) return 0;
  events::SeededDraw r(dayNo);
  return itemIds[size_t(r.Index(int(itemIds.size())))];
}

std::vector<MapScene> DailyEventConfig::GetDailyMaps(int dayNo) const {
  std::vector<MapScene> out;
  if (maps.empty()) return out;
  events::SeededDraw r(int64_t(dayNo) + 1000003);  // its own sequence, apart from the prize's
  for (int k = 0; k < 5; ++k) out.push_back(maps[size_t(r.Index(int(maps.size())))]);
  return out;
}

std::string DailyEventConfig::FirstCharToUpper(std::string text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = char(text[0] - 'a' + 'A');
  return text;
}

int WeeklyEventConfig::GetItem(int weekNo) const {
  if (itemIds.empty()) return 0;
  // The offsets here and in GetMapScene give item and map different seeds: week 10 uses 2000013
  // and 3000027.
  events::SeededDraw r(int64_t(weekNo) + 2000003);
  return itemIds[size_t(r.Index(int(itemIds.size())))];
}

std::optional<MapScene> WeeklyEventConfig::GetMapScene(int weekNo) const {
  if (maps.empty()) return std::nullopt;
  events::SeededDraw r(int64_t(weekNo) + 3000017);
  return maps[size_t(r.Index(int(maps.size())))];
}

int DailyEvent::currentWin(int dayNo) { return CachedPrefs::GetIntDyna("dailywin_" + std::to_string(dayNo), 0); }
void DailyEvent::SetcurrentWin(int dayNo, int v) {
  CachedPrefs::SetIntDyna("dailywin_" + std::to_string(dayNo), v);
}

void DailyEvent::ClearOldDailyEventPrefs(int dayNo) {
  auto& store = CachedPrefs::Store();
  // Starting at 1 keeps today's count: on day 100 the keys of days 99 down to 71 go.
  for (int k = 1; k <= 29; ++k) {
    const std::string key = "dailywin_" + std::to_string(dayNo - k);
    if (store.HasKey(key)) store.DeleteKey(key);
  }
  CachedPrefs::ResetPrefCache();  // the cache must not keep what the store dropped
}

bool DailyEvent::On_LevelCompleted(const MapScene& active, int dayNo, const ServerClockCheck& check,
                                   const DailyEventConfig& config, bool* prize) {
  if (prize) *prize = false;
  bool today = false;
  // The day's maps may repeat, but a flag is set rather than a count, so one level is one win.
  for (const auto& m : config.GetDailyMaps(dayNo))
    if (m.serverMapName == active.serverMapName) today = true;
  if (!today || !check.WinsCount()) return false;
  const int wins = currentWin(dayNo) + 1;
  SetcurrentWin(dayNo, wins);
  // Equality gives the knife on the fifth win alone; later wins are still counted.
  if (wins == targetWin) {
    InventoryHelpers::InventoryEkle(config.GetItem(dayNo));
    if (prize) *prize = true;
  }
  return true;
}

// These texts are part of the stored keys, so changing one would lose the day's progress and claim
// mark.
const char* QuestTypeName(QuestType t) {
  switch (t) {
    case QuestType::DailyLevelComplete: return "DailyLevelComplete";
    case QuestType::DailyScore: return "DailyScore";
    case QuestType::DailyGameCount: return "DailyGameCount";
    case QuestType::DailyPlayTime: return "DailyPlayTime";
  }
  return "";
}

int QuestProgress(QuestType t, int64_t now) {
  return CachedPrefs::GetIntDyna(events::QuestDayText(now) + QuestTypeName(t), 0);
}

void AddQuestProgress(QuestType t, int amount, int64_t now) {
  CachedPrefs::SetIntDyna(events::QuestDayText(now) + QuestTypeName(t), QuestProgress(t, now) + amount);
}

std::vector<QuestData> QuestList::Defaults() {
  auto q = [](QuestType t, const char* name, int max, int coins) {
    QuestData d;
    d.questType = t;
    d.QuestName = name;
    d.max = max;
    d.reward_coin = coins;
    return d;
  };
  // The play-time target of 600 stands for 10 minutes, so its progress has to be added in seconds.
  return {q(QuestType::DailyLevelComplete, "Finish 3 maps", 3, 300), q(QuestType::DailyScore, "Score 1000 points", 1000, 400),
          q(QuestType::DailyGameCount, "Play 10 runs", 10, 200), q(QuestType::DailyPlayTime, "Play for 10 minutes", 600, 300)};
}

// Does not check the progress itself; ReloadQuestData does that before calling. False means
// already claimed or a failed commit.
bool QuestList::OdulKontrol(const QuestData& q, int64_t now) {
  const std::string key = events::QuestDayText(now) + QuestTypeName(q.questType) + "_comp";
  if (CachedPrefs::GetIntDyna(key, 0) == 1) return false;
  // The payment and the day's claim mark go in one transaction.
  CachedPrefs::Batch b;
  b.Int(PInt::coin, Prefs::coin() + q.reward_coin);
  b.IntDyna(key, 1);
  return b.Commit();
}

int QuestList::ReloadQuestData(int64_t now) {
  int paid = 0;
  for (auto& q : quests) {
    const int progress = QuestProgress(q.questType, now);
    if (progress == q.curr) continue;
    q.prev = q.curr;
    // curr is capped at max, so progress of 1200 against 1000 still differs on the next reload and
    // comes here again; the claim mark then stops a second payment.
    if (progress >= q.max) {
      if (OdulKontrol(q, now)) paid += q.reward_coin;
      q.completeShown = true;
      q.curr = q.max;
    } else {
      q.completeShown = false;
      q.curr = progress;
    }
    // On the first load prev would be -1; setting it to curr avoids showing a step from a value
    // that never existed.
    if (q.prev == -1) q.prev = q.curr;
  }
  return paid;
}

}  // namespace game
