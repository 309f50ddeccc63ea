#pragma once
// The seven-day reward calendar: its dates ("dd.MM.yyyy"), the stored JSON under
// "DailyRewards", the rewards of each day, claims and missed days. Today is always
// the date the game's date service served, never the device clock.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Random.h"

namespace game {

// A calendar date.
struct CalendarDate {
  int day = 1, month = 1, year = 1970;
  // Exactly "dd.MM.yyyy" (two, two and four digits) of a real date; nothing else.
  static std::optional<CalendarDate> Parse(std::string_view text);
  std::string Text() const;  // "dd.MM.yyyy"
  int64_t DayNumber() const;  // days since 01.01.1970
  static CalendarDate FromDayNumber(int64_t days);
  CalendarDate AddDays(int n) const { return FromDayNumber(DayNumber() + n); }
  bool operator==(const CalendarDate&) const = default;
};

struct DailyRewardDay {
  std::string rewardDate;  // "dd.MM.yyyy"
  int coinCount = 0, caseCount = 0, boosterCount = 0;
  bool itemActive = false;
  int itemId = 0;
  bool received = false;  // "rewardStatus": "received" or "null"
};

enum class DailyDayState { Claimable, Received, Missed, Coming };

struct DailyCalendar {
  std::array<DailyRewardDay, 7> dailyArray;

  // The stored text; nullopt (with the reason) for anything that is not seven day
  // objects of string members, or a day whose date or numbers do not read.
  static std::optional<DailyCalendar> FromJson(std::string_view text, std::string* error = nullptr);
  std::string ToJson() const;  // members in table order, all strings, no whitespace
  // A new calendar from `today`: day k on today + k, the rewards drawn from `rng`,
  // the seventh day's knife from `knifePool` (index 0 when the pool is empty).
  static DailyCalendar Create(const CalendarDate& today, const std::vector<int>& knifePool, engine::Rng& rng);
  int TodayIndex(const CalendarDate& today) const;  // -1 when no day is today
  DailyDayState StateOf(int dayId, const CalendarDate& today) const;
};

// The calendar in the preference store.
class DailyRewards {
 public:
  static constexpr const char* kStoreKey = "DailyRewards";
  static std::optional<DailyCalendar> Stored();
  static void Store(const DailyCalendar& c);
  // The calendar for `today`: the stored one when one of its days is today, else a
  // new one (also when the stored text does not read), which is stored.
  static DailyCalendar Load(const CalendarDate& today, const std::vector<int>& knifePool, engine::Rng& rng);
  // Claims day `dayId` when it is today and not yet received: coins, extra cases,
  // booster cases and the knife are added, the day marked received and the claim
  // date stored, all in one store transaction. False (nothing changed) otherwise.
  static bool Claim(int dayId, const CalendarDate& today);
};

}  // namespace game
