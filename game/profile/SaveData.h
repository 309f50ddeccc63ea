#pragma once
// The save-data record the game sends to every server it connects to: the player's
// progress read from the preference store, as one JSON object.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "net/json/Json.h"

namespace game {

struct SaveData {
  // The record (Prefs.GetPrefJsonDict): deviceid, nick, coin, inventory, kayittarihi,
  // ServerNick, toplam_puan, toplam_oyun, toplam_sure, os, installerName, sid,
  // FirstCase, rewardClaimDate, SelectedFlag, SelectedAvatar, guid, userpin,
  // DailyRewards, DailyRewardLastClaimDate, BoostCaseGiven, refcode_bonuses,
  // refcode_bonuses_processed, "dailywin_" + day, rank_id, then "u_key" (the account key
  // the servers issued, "" until then: it proves the account on every later connection),
  // then "pbSplits" (the best runs' split times per map, PbSplits; older readers skip it).
  // "version" is added by the sender.
  static net::json::Value GetPrefJsonDict();
  // What "savedata" carries to a server: the record plus the game's "version".
  static net::json::Value RecordToSend();

  // Handles one "savedata" answer of the menu or friends server: stores the account
  // values the server issued, then keeps the device's copy (runs `done`) or restores
  // the server's when its play time is strictly greater. A member of the wrong type,
  // or a required one missing, throws before any profile value is written.
  static void SaveDataRestoreDict(const net::json::Value& data, const std::function<void()>& done);

  // Credits 50000 coins for every bonus id of `bonuses` not yet in `processed`, adds 11
  // to the play time, remembers both lists for the record and, when anything was
  // credited, sends the record again (sendSaveData). Returns the number credited.
  static int ProcessRefcodeBonuses(const std::optional<std::string>& bonuses,
                                   const std::optional<std::string>& processed);

  // Parts of the menu that live elsewhere; each may be empty.
  struct Hooks {
    static inline std::function<void()> saveDataLoaded;    // the daily-reward window may open
    static inline std::function<void()> openDailyPop;      // ask for the daily-reward window after a restore
    static inline std::function<void()> sendSaveData;      // the menu client's record send
    static inline std::function<void()> reloadMainMenu;    // default: load the main-menu scene afresh
  };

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
