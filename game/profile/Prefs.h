#pragma once
// Named, typed properties over the preference keys, with their defaults and
// encodings. Everything goes through CachedPrefs unless marked direct.
#include <functional>
#include <optional>
#include <string>

#include "game/core/ControlTypes.h"
#include "game/profile/CachedPrefs.h"

namespace game {

class Prefs {
 public:
  // Integer counters (default 0).
#define SKARV_INT_PROP(n) \
  static int n() { return CachedPrefs::GetInt(PInt::n, 0); } \
  static void Set##n(int v) { CachedPrefs::SetInt(PInt::n, v); }
  SKARV_INT_PROP(InGameHintsSayac)
  SKARV_INT_PROP(PlayerListNew)
  SKARV_INT_PROP(UserPin)
  SKARV_INT_PROP(ExtraCase)
  SKARV_INT_PROP(ExtraCaseSonGosterilme)
  SKARV_INT_PROP(BoostCaseTimer)
  SKARV_INT_PROP(LuckyWheelTimer)
  SKARV_INT_PROP(BoostCaseCount)
  SKARV_INT_PROP(GamesWon)
  SKARV_INT_PROP(MinuteTotal)
  SKARV_INT_PROP(MapEnterTotal)
  SKARV_INT_PROP(TotalSession)
  SKARV_INT_PROP(AdShowTotal)
  SKARV_INT_PROP(AdCallbackTotal)
  // Totals and bests used by the level runs.
  SKARV_INT_PROP(toplam_puan)
  SKARV_INT_PROP(toplam_oyun)
  SKARV_INT_PROP(toplam_sure)
  SKARV_INT_PROP(hiScore)
  SKARV_INT_PROP(hiTime)
  SKARV_INT_PROP(coin)
  SKARV_INT_PROP(OperationTamamlandiSafeBounce)
#undef SKARV_INT_PROP

  // Flags stored as 1 / 0.
#define SKARV_FLAG_PROP(n) \
  static bool n() { return CachedPrefs::GetInt(PInt::n, 0) == 1; } \
  static void Set##n(bool v) { CachedPrefs::SetInt(PInt::n, v ? 1 : 0); }
  SKARV_FLAG_PROP(IsMinimapDisabled)
  SKARV_FLAG_PROP(FreeWheelSpended)
  SKARV_FLAG_PROP(btn180Enabled)
  SKARV_FLAG_PROP(HideGuiEnabled)
  SKARV_FLAG_PROP(controls160Reset)
#undef SKARV_FLAG_PROP

  static bool InGameHintsDisabled();
  static void SetInGameHintsDisabled(bool v);
  // The hint feature's "a hint was shown in this run of the program".
  static inline bool InGameHintShown = false;

  static bool FirstStart();  // inverted: stored 0 reads true
  static void SetFirstStart(bool v);
  static bool Golge();  // inverted: opt_golge 0 = shadows on
  static void SetGolge(bool v);

  static ControlTypes ControlType();  // also refreshes GameState::ControlTypeCache
  static void SetControlType(ControlTypes t);

  static float Sensivity() { return CachedPrefs::GetFloat(PFloat::opt_sens, 0); }
  static void SetSensivity(float v) { CachedPrefs::SetFloat(PFloat::opt_sens, v); }
  static float Fov() { return CachedPrefs::GetFloat(PFloat::opt_Fov, 0); }
  static void SetFov(float v) { CachedPrefs::SetFloat(PFloat::opt_Fov, v); }

  static bool BoostCaseGiven();  // stored 2 = given
  static void SetBoostCaseGiven(bool v);

  // Direct store access; null when never written.
  static std::optional<std::string> DailyRewardLastClaimDate();
  static void SetDailyRewardLastClaimDate(const std::string& v);

  static std::string SelectedFlag() { return CachedPrefs::GetString(PString::Pref_SelectedFlag, ""); }
  static void SetSelectedFlag(const std::string& v) { CachedPrefs::SetString(PString::Pref_SelectedFlag, v); }
  static int SelectedAvatar() { return CachedPrefs::GetInt(PInt::SelectedAvatar, -1); }
  static void SetSelectedAvatar(int v) { CachedPrefs::SetInt(PInt::SelectedAvatar, v); }

  static std::string Guid();
  static void SetGuid(const std::string& v) { CachedPrefs::SetString(PString::Guid, v); }
  static std::string GuidSub();

  static std::string ServerNick();
  static void SetServerNick(const std::string& v);

  static bool TutorialStatus() { return CachedPrefs::GetBool(PBool::TutorialStatus, false); }
  static void SetTutorialStatus(bool v) { CachedPrefs::SetBool(PBool::TutorialStatus, v); }
  static bool ConsoleMode() { return CachedPrefs::GetString(PString::ConsoleMode, "False") == "True"; }
  static void SetConsoleMode(bool v) { CachedPrefs::SetString(PString::ConsoleMode, v ? "True" : "False"); }

  // Equipped knife: the first read on a store without the key writes 48.
  static int aktifbicak();

  // Today's daily quest counters (key: UTC "ddMMyyyy" + quest name).
  static std::string QuestDayText();
#define SKARV_QUEST_PROP(n)                                                               \
  static int Quest##n() { return CachedPrefs::GetIntDyna(QuestDayText() + #n, 0); }        \
  static void SetQuest##n(int v) { CachedPrefs::SetIntDyna(QuestDayText() + #n, v); }      \
  static int Quest##n##_Complete() { return CachedPrefs::GetIntDyna(QuestDayText() + #n "_comp", 0); } \
  static void SetQuest##n##_Complete(int v) { CachedPrefs::SetIntDyna(QuestDayText() + #n "_comp", v); }
  SKARV_QUEST_PROP(DailyLevelComplete)
  SKARV_QUEST_PROP(DailyScore)
  SKARV_QUEST_PROP(DailyGameCount)
  SKARV_QUEST_PROP(DailyPlayTime)
#undef SKARV_QUEST_PROP

  // Free-form direct float keys ("mapbest_..." and "maplastrun_...").
  static float GetFloatDirect(const std::string& key, float def);
  static void SetFloatDirect(const std::string& key, float v);

  static std::string DeviceID();

  static inline std::function<void()> SaveDataRefcodeUpdate;
};

}  // namespace game
