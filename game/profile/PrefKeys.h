/*
 * Four lists name the preference keys, one list per stored value type, and each is expanded into
 * an enum whose type tells callers which kind of value belongs to a key. KeyName has one overload
 * per enum and gives a member's text. A key is added with one X(...) entry in the list of its
 * type; renaming an entry changes the stored key, so values saved under the old name are no longer
 * found.
 */
#pragma once
// Typed preference keys. The stored key text is the member's name exactly; the
// numeric value of a member never reaches storage.
#include <string_view>

namespace game {

// On/off settings live here as integers too, encoded by Prefs: BoostCaseGiven is stored as 2 for
// yes and 1 for no.
#define SKARV_PINT_KEYS(X)                                                                                     \
  X(InGameHintsDisabled) X(IsMinimapDisabled) X(FreeWheelSpended) X(FirstStart) X(PlayerListNew)             \
  X(InGameHintsSayac) X(ControlType) X(btn180Enabled) X(HideGuiEnabled) X(controls160Reset) X(ExtraCase)     \
  X(ExtraCaseSonGosterilme) X(coin) X(toplam_puan) X(toplam_oyun) X(toplam_sure) X(BoostCaseTimer)          \
  X(LuckyWheelTimer) X(BoostCaseCount) X(BoostCaseGiven) X(GamesWon) X(MinuteTotal) X(MapEnterTotal)         \
  X(TotalSession) X(AdShowTotal) X(AdCallbackTotal) X(VoteShown) X(wheelcredit) X(WheelCreditBonusSonEklenme) \
  X(aktifbicak) X(aktifeldiven) X(aktifCape) X(aktifPlayerEffect) X(aktifbicakinvindex)                      \
  X(aktifeldiveninvindex) X(aktifCapeSiraIdx) X(aktifPlayerEffectSiraIdx) X(opt_aa)                          \
  X(OperationTamamlandiSafeBounce) X(hiTime) X(hiScore) X(GameLangId) X(version) X(opt_golge)                \
  X(RewardedReklamSonIzlenme) X(BoosterSonGosterilme) X(SelectedAvatar) X(UserPin) X(aktifRaceAnimSiraIdx)   \
  X(aktifRaceAnim)

#define SKARV_PSTRING_KEYS(X)                                                                                \
  X(ControlTypeStr) X(inventory) X(kayittarihi) X(ServerNick) X(userid) X(Guid) X(Pref_SelectedFlag) X(voted) \
  X(b_music) X(b_fx) X(GameLang) X(ConsoleMode) X(DailyRewardLastClaimDate) X(u_key) X(u_publicid) X(refcode) \
  X(refcode_used)

#define SKARV_PFLOAT_KEYS(X) X(opt_sens) X(opt_Fov)

#define SKARV_PBOOL_KEYS(X) X(TutorialStatus) X(FirstCaseUsed)

// Turns X(coin) into the enumerator coin and a comma; the comma after the last entry is legal in
// an enum.
#define SKARV_ENUM_MEMBER(n) n,
enum class PInt { SKARV_PINT_KEYS(SKARV_ENUM_MEMBER) };
enum class PString { SKARV_PSTRING_KEYS(SKARV_ENUM_MEMBER) };
enum class PFloat { SKARV_PFLOAT_KEYS(SKARV_ENUM_MEMBER) };
enum class PBool { SKARV_PBOOL_KEYS(SKARV_ENUM_MEMBER) };
#undef SKARV_ENUM_MEMBER

std::string_view KeyName(PInt k);
std::string_view KeyName(PString k);
std::string_view KeyName(PFloat k);
std::string_view KeyName(PBool k);

}  // namespace game
