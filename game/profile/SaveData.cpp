/*
 * Turns the player's preferences into a JSON save record and merges a received answer back into
 * them. GetPrefJsonDict gathers the record and RecordToSend adds the program version.
 * SaveDataRestoreDict applies an answer: the side with the larger toplam_sure wins, and a tie
 * keeps the local data. ProcessRefcodeBonuses credits referral ids once each and shares its two id
 * lists with the next record. Fields of the wrong type throw, and the optional Hooks tell the rest
 * of the game about the outcome.
 */
#include "game/level/Splits.h"
#include "game/profile/SaveData.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "engine/platform/Application.h"
#include "engine/platform/PrefStore.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/platform/Services.h"
#include "game/core/GameState.h"
#include "game/level/Ranks.h"
#include "game/profile/CachedPrefs.h"
#include "game/profile/Prefs.h"

namespace game {

namespace {
constexpr int64_t kDailyEpoch = 1701648000;  // 2023-12-04 00:00:00 UTC, a Monday

// Sends null for a value that was never set, which TextOf reads back as absent rather than as
// empty text.
net::json::Value TextOrNull(const std::optional<std::string>& s) {
  return s ? net::json::Value(*s) : net::json::Value(nullptr);
}

using Value = net::json::Value;

// Never returns, so callers can use the checked value right after the test.
[[noreturn]] void Bad(const std::string& key, const char* what) {
  throw std::runtime_error("savedata \"" + key + "\" " + what);
}

// Text when present, null when absent or null; any other type is an error.
std::optional<std::string> TextOf(const Value& o, const std::string& key) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) Bad(key, "is not a text");
  return it->get<std::string>();
}

// A member that must exist; its value may still be text or null.
std::optional<std::string> RequiredTextOf(const Value& o, const std::string& key) {
  if (!o.contains(key)) Bad(key, "is missing");
  return TextOf(o, key);
}

// JSON numbers arrive as doubles: truncated toward zero into 32 bits.
int IntOf(const Value& v, const std::string& key) {
  if (!v.is_number()) Bad(key, "is not a number");
  const double d = v.get<double>();
  if (std::isnan(d)) Bad(key, "is not a number");
  constexpr double lo = std::numeric_limits<int>::min(), hi = std::numeric_limits<int>::max();
  // The limits are tested before the cast because converting an out-of-range double to int is
  // undefined. 3.9 gives 3, -3.9 gives -3 and 3e9 gives 2147483647; NaN would slip past both
  // tests, hence the check above.
  return d <= lo ? std::numeric_limits<int>::min() : d >= hi ? std::numeric_limits<int>::max() : int(std::trunc(d));
}
// Only a missing member gives no value; a null one is an error here, unlike in TextOf.
std::optional<int> IntOrNone(const Value& o, const std::string& key) {
  auto it = o.find(key);
  if (it == o.end()) return std::nullopt;
  return IntOf(*it, key);
}
int RequiredInt(const Value& o, const std::string& key) {
  auto v = IntOrNone(o, key);
  if (!v) Bad(key, "is missing");
  return *v;
}

// Empty pieces are dropped: "a,,b," gives a and b, and no text gives an empty list.
std::vector<std::string> SplitCommas(const std::optional<std::string>& s) {
  std::vector<std::string> out;
  if (!s) return out;
  std::stringstream ss(*s);
  std::string item;
  while (std::getline(ss, item, ','))
    if (!item.empty()) out.push_back(item);
  return out;
}

void SetSaveDataLoaded() {
  if (SaveData::Hooks::saveDataLoaded) SaveData::Hooks::saveDataLoaded();
}
}  // namespace

int SaveData::GetDayNo(int64_t unixSeconds) {
  // One day after the epoch is day 1. Truncation makes the day before the epoch count as 0 as
  // well.
  const int64_t d = (unixSeconds - kDailyEpoch) / 86400;  // truncated toward zero
  return int(d);
}
int SaveData::GetDayNo() { return GetDayNo(int64_t(std::time(nullptr))); }

const std::string& SaveData::currentWinPrefname() {
  // Initialised on the first call only, so a run that passes midnight UTC keeps the first day's
  // name.
  static const std::string name = "dailywin_" + std::to_string(GetDayNo());
  return name;
}

net::json::Value SaveData::RecordToSend() {
  net::json::Value record = GetPrefJsonDict();
  record["version"] = engine::Application::Version();
  return record;
}

net::json::Value SaveData::GetPrefJsonDict() {
  auto& store = CachedPrefs::Store();
  net::json::Value d = net::json::Value::object();
  d["deviceid"] = Prefs::DeviceID();
  // This getter creates and saves a nick when none is stored, so it has to run before the plain
  // ServerNick read below for both members to agree.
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
  // Sent as text; the restore compares with exactly "True", so the spelling must match on both
  // sides.
  d["FirstCase"] = CachedPrefs::GetBool(PBool::FirstCaseUsed, false) ? "True" : "False";
  // Read once and sent under two names, so both members carry the same date.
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
  d["u_key"] = CachedPrefs::GetString(PString::u_key, "");
  // The best runs' split times per map; a reader that does not know it skips it.
  d["pbSplits"] = PbSplits::All();
  return d;
}

// Adds 50000 coins for each id in bonuses that is not yet processed, and returns how many were
// credited. With bonuses "a,b" and processed "a", only b pays: the processed list becomes "a,b"
// and the result is 1.
int SaveData::ProcessRefcodeBonuses(const std::optional<std::string>& bonuses,
                                    const std::optional<std::string>& processedIn) {
  std::vector<std::string> processed = SplitCommas(processedIn);
  int coin = Prefs::coin();
  int credited = 0;
  for (const auto& id : SplitCommas(bonuses)) {
    if (std::find(processed.begin(), processed.end(), id) != processed.end()) {
      engine::Log::Info("Bonus already processed: " + id);
      continue;
    }
    // Compares before adding, since signed overflow is undefined: above 2147433647 the total stops
    // at 2147483647.
    coin = coin > std::numeric_limits<int>::max() - 50000 ? std::numeric_limits<int>::max() : coin + 50000;
    // Recorded at once, so an id listed twice in the same answer pays only once.
    processed.push_back(id);
    ++credited;
  }
  Prefs::Setcoin(coin);
  // Runs on every call, credited or not. The higher local total counts in the S <= L test of
  // SaveDataRestoreDict, where it favours the local data.
  Prefs::Settoplam_sure(Prefs::toplam_sure() + 11);
  std::string joined;
  for (const auto& id : processed) joined += (joined.empty() ? "" : ",") + id;
  // Both lists are set before the hook runs, so a record built from then on already names the ids
  // just paid.
  refcode_bonuses = bonuses;
  refcode_bonuses_processed = joined;
  if (credited > 0 && Hooks::sendSaveData) Hooks::sendSaveData();
  return credited;
}

// Without a result only the loaded hook runs. Otherwise the referral fields are applied first,
// then either the local progress is kept or the received one replaces it. done is called only when
// the local progress is kept after a comparison.
void SaveData::SaveDataRestoreDict(const Value& data, const std::function<void()>& done) {
  if (!data.is_object()) throw std::runtime_error("savedata answer is not an object");
  auto rit = data.find("result");
  if (rit == data.end()) {
    SetSaveDataLoaded();
    return;
  }
  const Value& R = *rit;
  if (!R.is_object()) throw std::runtime_error("savedata \"result\" is not an object");
  // Read ahead of the first write, so a wrong type here throws with the preferences untouched.
  const auto u_key = TextOf(R, "u_key");
  const auto u_publicid = TextOf(R, "u_publicid");
  const auto refcode = TextOf(R, "refcode");
  const auto refcode_used = TextOf(R, "refcode_used");
  const auto bonuses = TextOf(R, "refcode_bonuses");
  const auto bonusesProcessed = TextOf(R, "refcode_bonuses_processed");
  bool F = false;
  if (auto f = data.find("refcode_result"); f != data.end()) {
    if (!f->is_boolean()) Bad("refcode_result", "is not a boolean");
    F = f->get<bool>();
  }
  if (F) {
    // A referral answer sets the coins whichever total is larger. This must come before
    // ProcessRefcodeBonuses, which adds to the stored amount.
    if (auto c = IntOrNone(R, "coin")) Prefs::Setcoin(*c);
    if (Prefs::SaveDataRefcodeUpdate) Prefs::SaveDataRefcodeUpdate();
  }
  // A missing u_key or u_publicid leaves the stored one alone, while a missing refcode or
  // refcode_used clears it.
  if (u_key) CachedPrefs::SetString(PString::u_key, *u_key);
  if (u_publicid) CachedPrefs::SetString(PString::u_publicid, *u_publicid);
  CachedPrefs::SetString(PString::refcode, refcode.value_or(""));
  CachedPrefs::SetString(PString::refcode_used, refcode_used.value_or(""));

  // With no total to compare, the local progress stays and only the bonuses are handled.
  if (!R.contains("toplam_sure")) {
    ProcessRefcodeBonuses(bonuses, bonusesProcessed);
    SetSaveDataLoaded();
    return;
  }
  const int S = RequiredInt(R, "toplam_sure");
  const int L = Prefs::toplam_sure();
  // Received 100 against local 100 keeps the local data; received 101 restores.
  if (S <= L) {
    const auto userid = TextOf(R, "userid");
    if (!userid) Bad("userid", "is missing");
    CachedPrefs::SetString(PString::userid, *userid);
    if (done) done();
    ProcessRefcodeBonuses(bonuses, bonusesProcessed);
    SetSaveDataLoaded();
    return;
  }

  // Restore: everything is read (and checked) before anything is written.
  const int coin = IntOrNone(R, "coin").value_or(0);
  // Must be present but may be null, which is stored as empty text further down.
  const auto inventory = RequiredTextOf(R, "inventory");
  const auto kayittarihi = RequiredTextOf(R, "kayittarihi");
  const auto serverNick = RequiredTextOf(R, "ServerNick");
  const int toplam_puan = RequiredInt(R, "toplam_puan");
  const int toplam_oyun = RequiredInt(R, "toplam_oyun");
  const int toplam_sure = S;
  const auto firstCaseText = TextOf(R, "FirstCase");
  const bool firstCase = firstCaseText && *firstCaseText == "True";
  const auto rewardClaimDate = TextOf(R, "rewardClaimDate");
  const auto selectedFlag = TextOf(R, "SelectedFlag");
  const int selectedAvatar = IntOrNone(R, "SelectedAvatar").value_or(-1);
  const auto guid = TextOf(R, "guid");
  const int userpin = IntOrNone(R, "userpin").value_or(0);
  const auto dailyRewards = TextOf(R, "DailyRewards");
  const auto dailyRewardLastClaimDate = TextOf(R, "DailyRewardLastClaimDate");
  const auto boostText = TextOf(R, "BoostCaseGiven");
  const bool boostCaseGiven = boostText && *boostText == "True";
  std::vector<std::pair<std::string, int>> dailywins;
  // rfind from position 0 matches only at the start of the name, so this picks the members
  // beginning with "dailywin_", whatever their day.
  for (auto it = R.begin(); it != R.end(); ++it)
    if (it.key().rfind("dailywin_", 0) == 0) dailywins.emplace_back(it.key(), IntOf(it.value(), it.key()));

  auto& store = CachedPrefs::Store();
  for (const auto& [k, v] : dailywins) CachedPrefs::SetIntDyna(k, v);
  Prefs::Settoplam_sure(toplam_sure);
  Prefs::Setcoin(coin);
  CachedPrefs::SetString(PString::inventory, inventory.value_or(""));
  CachedPrefs::SetString(PString::kayittarihi, kayittarihi.value_or(""));
  // Written directly because SetServerNick ignores empty text and shortens long nicks. An empty
  // nick stored here makes the next Prefs::ServerNick call create one.
  CachedPrefs::SetString(PString::ServerNick, serverNick.value_or(""));
  Prefs::Settoplam_puan(toplam_puan);
  Prefs::Settoplam_oyun(toplam_oyun);
  // The record has no tutorial member; any restored profile counts as having finished it.
  Prefs::SetTutorialStatus(true);
  CachedPrefs::SetBool(PBool::FirstCaseUsed, firstCase);
  Prefs::SetUserPin(userpin);
  if (rewardClaimDate) Prefs::SetDailyRewardLastClaimDate(*rewardClaimDate);
  if (selectedFlag) Prefs::SetSelectedFlag(*selectedFlag);
  if (selectedAvatar > 0) Prefs::SetSelectedAvatar(selectedAvatar);
  if (guid) Prefs::SetGuid(*guid);
  if (dailyRewards) store.SetString("DailyRewards", *dailyRewards);
  // Writes the same preference as rewardClaimDate above, so this one wins when both are present.
  if (dailyRewardLastClaimDate) Prefs::SetDailyRewardLastClaimDate(*dailyRewardLastClaimDate);
  Prefs::SetBoostCaseGiven(boostCaseGiven);
  if (F) return;  // the referral screen stays open
  if (Hooks::openDailyPop) Hooks::openDailyPop();
  // With no hook to refresh the menu, loading its scene takes the place of the refresh.
  if (Hooks::reloadMainMenu) Hooks::reloadMainMenu();
  else engine::SceneManager::LoadScene(GameState::MainMenuSceneName);
}

}  // namespace game
