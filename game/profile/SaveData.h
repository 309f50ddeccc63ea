#pragma once
// The save-data record the game sends to every server it connects to: the player's
// progress read from the preference store, as one JSON object.
#include <cstdint>
#include <optional>
#include <string>

#include "net/json/Json.h"

namespace game {

struct SaveData {
  // The record (Prefs.GetPrefJsonDict): deviceid, nick, coin, inventory, kayittarihi,
  // ServerNick, toplam_puan, toplam_oyun, toplam_sure, os, installerName, sid,
  // FirstCase, rewardClaimDate, SelectedFlag, SelectedAvatar, guid, userpin,
  // DailyRewards, DailyRewardLastClaimDate, BoostCaseGiven, refcode_bonuses,
  // refcode_bonuses_processed, "dailywin_" + day, rank_id. "version" is added by the sender.
  static net::json::Value GetPrefJsonDict();

  // The referral-bonus lists last received and last credited; null until then.
  static inline std::optional<std::string> refcode_bonuses;
  static inline std::optional<std::string> refcode_bonuses_processed;

  // Days since 4 December 2023 00:00 UTC.
  static int GetDayNo(int64_t unixSeconds);
  static int GetDayNo();
  // "dailywin_" + the day number when first asked in this run of the program.
  static const std::string& currentWinPrefname();
};

}  // namespace game
