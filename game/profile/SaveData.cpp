#include "game/profile/SaveData.h"

#include <ctime>

#include "engine/platform/Application.h"
#include "engine/platform/PrefStore.h"
#include "engine/platform/Services.h"
#include "game/core/GameState.h"
#include "game/level/Ranks.h"
#include "game/profile/CachedPrefs.h"
#include "game/profile/Prefs.h"

namespace game {

namespace {
constexpr int64_t kDailyEpoch = 1701648000;  // 2023-12-04 00:00:00 UTC, a Monday

net::json::Value TextOrNull(const std::optional<std::string>& s) {
  return s ? net::json::Value(*s) : net::json::Value(nullptr);
}
}  // namespace

int SaveData::GetDayNo(int64_t unixSeconds) {
  const int64_t d = (unixSeconds - kDailyEpoch) / 86400;  // truncated toward zero
  return int(d);
}
int SaveData::GetDayNo() { return GetDayNo(int64_t(std::time(nullptr))); }

const std::string& SaveData::currentWinPrefname() {
  static const std::string name = "dailywin_" + std::to_string(GetDayNo());
  return name;
}

net::json::Value SaveData::GetPrefJsonDict() {
  auto& store = CachedPrefs::Store();
  net::json::Value d = net::json::Value::object();
  d["deviceid"] = Prefs::DeviceID();
  d["nick"] = Prefs::ServerNick();
  d["coin"] = Prefs::coin();
  d["inventory"] = CachedPrefs::GetString(PString::inventory, "");
  d["kayittarihi"] = CachedPrefs::GetString(PString::kayittarihi, "");
  d["ServerNick"] = CachedPrefs::GetString(PString::ServerNick, "");
  d["toplam_puan"] = Prefs::toplam_puan();
  d["toplam_oyun"] = Prefs::toplam_oyun();
  d["toplam_sure"] = Prefs::toplam_sure();
  d["os"] = engine::Application::Facts().operatingSystem;
  d["installerName"] = GameState::installerName;
  d["sid"] = engine::SignIn::IsSignedIn() ? engine::SignIn::PlayerId() : std::string();
  d["FirstCase"] = CachedPrefs::GetBool(PBool::FirstCaseUsed, false) ? "True" : "False";
  const auto claim = Prefs::DailyRewardLastClaimDate();
  d["rewardClaimDate"] = TextOrNull(claim);
  d["SelectedFlag"] = Prefs::SelectedFlag();
  d["SelectedAvatar"] = Prefs::SelectedAvatar();
  d["guid"] = Prefs::Guid();
  d["userpin"] = Prefs::UserPin();
  d["DailyRewards"] = store.HasKey("DailyRewards") ? store.GetString("DailyRewards") : std::string();
  d["DailyRewardLastClaimDate"] = TextOrNull(claim);
  d["BoostCaseGiven"] = Prefs::BoostCaseGiven() ? "True" : "False";
  d["refcode_bonuses"] = TextOrNull(refcode_bonuses);
  d["refcode_bonuses_processed"] = TextOrNull(refcode_bonuses_processed);
  // The member name is fixed at first use; the value is today's.
  d[currentWinPrefname()] = store.GetInt("dailywin_" + std::to_string(GetDayNo()), 0);
  d["rank_id"] = GameManagerHelpers::RankIndexBul(GameManagerHelpers::RankBelirle());
  return d;
}

}  // namespace game
