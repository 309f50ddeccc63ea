/*
 * Keeps a seven-day run of rewards as JSON text under one preference key and pays out the day that
 * matches a date the caller supplies. Load reuses the stored calendar while one of its days is
 * today and otherwise draws and stores a fresh one. Claim reads the store again, asks StateOf
 * whether the day may be taken, then writes the payout and the mark together. Dates are kept as
 * text and turned into day numbers for adding and ordering, so month and year ends need no special
 * handling.
 */
#include "game/economy/DailyRewards.h"

#include <cstdio>
#include <exception>

#include "engine/core/Log.h"
#include "engine/platform/PrefStore.h"
#include "game/economy/InventoryHelpers.h"
#include "game/profile/CachedPrefs.h"
#include "game/profile/Prefs.h"
#include "net/json/Json.h"

namespace game {

namespace {

// The final test makes empty text fail, so callers can pass an accepted string to std::stoi.
bool Digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return !s.empty();
}

// Indexes the table with m - 1, so m must already be 1 to 12. February has 29 days in 2000 but 28
// in 1900, because a century year is leap only when divisible by 400.
int DaysInMonth(int m, int y) {
  static const int d[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : d[m - 1];
}

// A day member: a decimal text of at most nine digits (no sign, no spaces).
bool Count(const net::json::Value& day, const char* key, int& out, std::string* error) {
  auto it = day.find(key);
  if (it == day.end() || !it->is_string()) {
    if (error) *error = std::string("\"") + key + "\" is not a text";
    return false;
  }
  const std::string& s = it->get_ref<const std::string&>();
  // Nine digits give at most 999999999, which fits a 32-bit int; ten could make std::stoi throw.
  if (!Digits(s) || s.size() > 9) {
    if (error) *error = std::string("\"") + key + "\" is not a count: " + s.substr(0, 20);
    return false;
  }
  out = std::stoi(s);
  return true;
}

}  // namespace

std::optional<CalendarDate> CalendarDate::Parse(std::string_view t) {
  // The length is tested first because the two index reads and the substr calls below rely on it.
  if (t.size() != 10 || t[2] != '.' || t[5] != '.') return std::nullopt;
  if (!Digits(t.substr(0, 2)) || !Digits(t.substr(3, 2)) || !Digits(t.substr(6, 4))) return std::nullopt;
  CalendarDate d;
  d.day = std::stoi(std::string(t.substr(0, 2)));
  d.month = std::stoi(std::string(t.substr(3, 2)));
  d.year = std::stoi(std::string(t.substr(6, 4)));
  // The month range comes before DaysInMonth in the chain, so a month of 00 or 13 never reaches
  // the table.
  if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > DaysInMonth(d.month, d.year)) return std::nullopt;
  return d;
}

std::string CalendarDate::Text() const {
  char b[16];
  std::snprintf(b, sizeof b, "%02d.%02d.%04d", day, month, year);
  return b;
}

// Days from civil (proleptic Gregorian), after H. Hinnant's algorithm.
int64_t CalendarDate::DayNumber() const {
  // Years are counted from March, so January and February belong to the year before and the leap
  // day falls last.
  const int64_t y = year - (month <= 2);
  // Division truncates toward zero, so negative years are shifted first to round down: year -1
  // gives era -1, not 0.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 01.01.1970, y is 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 is
  // 719468, so the result is 0.
  return era * 146097 + doe - 719468;
}

// Exact inverse of DayNumber. Input 0 becomes 719468, giving era 4, doe 135080, yoe 369, doy 306
// and mp 10, which turns back into 1 January, with the year raised from 1969 to 1970.
CalendarDate CalendarDate::FromDayNumber(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  CalendarDate d;
  d.day = int(doy - (153 * mp + 2) / 5 + 1);
  d.month = int(mp < 10 ? mp + 3 : mp - 9);
  d.year = int(yoe + era * 400 + (d.month <= 2));
  return d;
}

std::optional<DailyCalendar> DailyCalendar::FromJson(std::string_view text, std::string* error) {
  if (text.size() > 16 * 1024) {
    if (error) *error = "calendar text too long";
    return std::nullopt;
  }
  try {
    const auto doc = net::json::Value::parse(text);
    // A document that is not an object takes the end iterator, so it fails the same test as a
    // missing member.
    auto arr = doc.is_object() ? doc.find("dailyArray") : doc.end();
    if (arr == doc.end() || !arr->is_array() || arr->size() != 7) {
      if (error) *error = "\"dailyArray\" is not an array of 7 days";
      return std::nullopt;
    }
    DailyCalendar c;
    for (size_t k = 0; k < 7; ++k) {
      const auto& d = (*arr)[k];
      if (!d.is_object()) {
        if (error) *error = "day " + std::to_string(k + 1) + " is not an object";
        return std::nullopt;
      }
      DailyRewardDay& out = c.dailyArray[k];
      auto date = d.find("rewardDate");
      if (date == d.end() || !date->is_string() || !CalendarDate::Parse(date->get_ref<const std::string&>())) {
        if (error) *error = "day " + std::to_string(k + 1) + ": \"rewardDate\" is not a dd.MM.yyyy date";
        return std::nullopt;
      }
      out.rewardDate = date->get<std::string>();
      int active = 0;
      if (!Count(d, "coinCount", out.coinCount, error) || !Count(d, "caseCount", out.caseCount, error) ||
          !Count(d, "boosterCount", out.boosterCount, error) || !Count(d, "itemActive", active, error) ||
          !Count(d, "itemId", out.itemId, error))
        return std::nullopt;
      out.itemActive = active > 0;
      auto status = d.find("rewardStatus");
      // A missing or different status is not an error; the day simply counts as not yet received.
      out.received = status != d.end() && status->is_string() && status->get_ref<const std::string&>() == "received";
    }
    return c;
  } catch (const std::exception& e) {
    // Malformed JSON arrives here as an exception and becomes the same nullopt as a failed check.
    if (error) *error = e.what();
    return std::nullopt;
  }
}

std::string DailyCalendar::ToJson() const {
  net::json::Value days = net::json::Value::array();
  for (const auto& d : dailyArray) {
    net::json::Value o = net::json::Value::object();
    // Numbers are written as text because Count rejects JSON numbers when the calendar is read
    // back.
    o["rewardDate"] = d.rewardDate;
    o["coinCount"] = std::to_string(d.coinCount);
    o["caseCount"] = std::to_string(d.caseCount);
    o["boosterCount"] = std::to_string(d.boosterCount);
    o["itemActive"] = d.itemActive ? "1" : "0";
    o["itemId"] = std::to_string(d.itemId);
    o["rewardStatus"] = d.received ? "received" : "null";
    days.push_back(std::move(o));
  }
  net::json::Value doc = net::json::Value::object();
  doc["dailyArray"] = std::move(days);
  return doc.dump();
}

DailyCalendar DailyCalendar::Create(const CalendarDate& today, const std::vector<int>& knifePool,
                                    engine::Rng& rng) {
  struct Row {
    int coinLo, coinHi, cases, boosters;
  };
  // Columns are the two coin bounds, cases and boosters; the sixth and seventh days give boosters
  // instead of cases.
  static constexpr Row kRows[7] = {{400, 699, 1, 0},   {1000, 1199, 2, 0}, {1500, 1699, 3, 0}, {2000, 2199, 4, 0},
                                   {1000, 1299, 5, 0}, {1500, 1799, 0, 1}, {2000, 2199, 0, 2}};
  const int first = knifePool.empty() ? 0 : knifePool[0];
  DailyCalendar c;
  for (int k = 0; k < 7; ++k) {
    DailyRewardDay& d = c.dailyArray[size_t(k)];
    d.rewardDate = today.AddDays(k).Text();
    d.coinCount = rng.Range(kRows[k].coinLo, kRows[k].coinHi);
    d.caseCount = kRows[k].cases;
    d.boosterCount = kRows[k].boosters;
    d.itemActive = k == 6;
    d.itemId = first;
    d.received = false;
  }
  // The index stays inside the pool only if Range leaves out its upper bound. With an empty pool
  // the seventh day keeps item 0.
  if (!knifePool.empty()) c.dailyArray[6].itemId = knifePool[size_t(rng.Range(0, int(knifePool.size())))];
  return c;
}

int DailyCalendar::TodayIndex(const CalendarDate& today) const {
  // Comparing text is enough, since Parse accepts just the zero-padded form that Text writes.
  const std::string t = today.Text();
  for (int k = 0; k < 7; ++k)
    if (dailyArray[size_t(k)].rewardDate == t) return k;
  return -1;
}

DailyDayState DailyCalendar::StateOf(int dayId, const CalendarDate& today) const {
  if (dayId < 0 || dayId > 6) return DailyDayState::Coming;
  const DailyRewardDay& d = dailyArray[size_t(dayId)];
  // Tested before the date, so a day already taken stays Received once it has passed.
  if (d.received) return DailyDayState::Received;
  const auto date = CalendarDate::Parse(d.rewardDate);
  if (!date) return DailyDayState::Missed;
  // Day numbers give the order that text cannot: "02.01.2025" sorts before "31.12.2024" although
  // it is later.
  if (date->DayNumber() == today.DayNumber()) return DailyDayState::Claimable;
  return date->DayNumber() < today.DayNumber() ? DailyDayState::Missed : DailyDayState::Coming;
}

std::optional<DailyCalendar> DailyRewards::Stored() {
  auto& store = CachedPrefs::Store();
  if (!store.HasKey(kStoreKey)) return std::nullopt;
  std::string error;
  auto c = DailyCalendar::FromJson(store.GetString(kStoreKey), &error);
  // An absent key returns quietly above; only text that fails to read is logged, and both give
  // nullopt.
  if (!c) engine::Log::Error("DailyRewards: stored calendar unreadable: " + error);
  return c;
}

void DailyRewards::Store(const DailyCalendar& c) { CachedPrefs::Store().SetString(kStoreKey, c.ToJson()); }

DailyCalendar DailyRewards::Load(const CalendarDate& today, const std::vector<int>& knifePool, engine::Rng& rng) {
  // Skipped days do not restart the calendar; it is kept until today falls outside its seven
  // dates.
  if (auto c = Stored(); c && c->TodayIndex(today) >= 0) return *c;
  // No calendar, one that today has left behind, or one that does not read: a new one.
  CachedPrefs::Store().DeleteKey(kStoreKey);
  DailyCalendar c = DailyCalendar::Create(today, knifePool, rng);
  Store(c);
  engine::Log::Info("DailyRewards: new calendar from " + today.Text());
  return c;
}

bool DailyRewards::Claim(int dayId, const CalendarDate& today) {
  auto c = Stored();
  if (!c || dayId < 0 || dayId > 6 || c->StateOf(dayId, today) != DailyDayState::Claimable) return false;
  DailyRewardDay& d = c->dailyArray[size_t(dayId)];
  // Changes only the local copy; d refers into c, so the ToJson call below includes the mark. If
  // the commit fails, the stored calendar is not replaced by this copy.
  d.received = true;
  // The day is marked taken in the same transaction that pays it, so a crash can
  // neither pay twice nor lose the mark.
  CachedPrefs::Batch b;
  if (d.coinCount > 0) b.Int(PInt::coin, Prefs::coin() + d.coinCount);
  if (d.caseCount > 0) b.Int(PInt::ExtraCase, Prefs::ExtraCase() + d.caseCount);
  if (d.boosterCount > 0) b.Int(PInt::BoostCaseCount, Prefs::BoostCaseCount() + d.boosterCount);
  b.StringDyna(kStoreKey, c->ToJson());
  b.String(PString::DailyRewardLastClaimDate, d.rewardDate);
  if (!b.Commit()) {
    engine::Log::Error("DailyRewards: the claim could not be stored");
    return false;
  }
  if (d.itemActive && !InventoryHelpers::InventoryEkle(d.itemId))
    engine::Log::Error("DailyRewards: knife " + std::to_string(d.itemId) + " not added");
  return true;
}

}  // namespace game
