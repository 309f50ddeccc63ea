/*
 * Checks the typed preferences against the raw store beneath them. Reads go through a cache that
 * remembers the first answer, and writes go to cache and store together. A test that changes the
 * store directly must therefore call ResetPrefCache before it reads through Prefs again. The rest
 * pins down the stored encodings, which saved data depends on: inverted flags, booleans kept as
 * text, nickname limits and keys that carry the day.
 */
#include <gtest/gtest.h>

#include "../support/PrefFixture.h"
#include "game/profile/Prefs.h"

using namespace game;

class PrefsTest : public PrefTest {};

TEST_F(PrefsTest, FreshInstallDefaults) {
  EXPECT_EQ(Prefs::coin(), 0);
  EXPECT_EQ(Prefs::SelectedAvatar(), -1);
  EXPECT_TRUE(Prefs::FirstStart());
  EXPECT_TRUE(Prefs::Golge());
  EXPECT_FALSE(Prefs::BoostCaseGiven());
  EXPECT_FALSE(Prefs::DailyRewardLastClaimDate().has_value());
  // This has to come before the first read, since reading aktifbicak is what creates the key.
  EXPECT_FALSE(store->HasKey("aktifbicak"));
  EXPECT_EQ(Prefs::aktifbicak(), 48);
  EXPECT_EQ(store->GetInt("aktifbicak"), 48) << "the first read writes 48";
  store->SetInt("aktifbicak", 7);
  CachedPrefs::ResetPrefCache();
  EXPECT_EQ(Prefs::aktifbicak(), 7) << "an existing key is not overwritten";
}

TEST_F(PrefsTest, FirstReadDefaultSticksUntilWriteOrReset) {
  EXPECT_EQ(CachedPrefs::GetIntDyna("unset", 5), 5);
  // The default given at the first read, 5, is cached, so a later call with 7 still gets 5.
  // Callers of one key should agree on its default.
  EXPECT_EQ(CachedPrefs::GetIntDyna("unset", 7), 5);
  EXPECT_FALSE(store->HasKey("unset")) << "a read never writes";
  CachedPrefs::SetIntDyna("unset", 9);
  EXPECT_EQ(store->GetInt("unset"), 9) << "write-through";
  EXPECT_EQ(CachedPrefs::GetIntDyna("unset", 1), 9);
  // Account deletion: store cleared, then the cache emptied.
  Prefs::Setcoin(500);
  EXPECT_EQ(Prefs::coin(), 500);
  store->DeleteAll();
  // Clearing the store alone is not enough: the cache would go on answering 500.
  CachedPrefs::ResetPrefCache();
  EXPECT_EQ(Prefs::coin(), 0);
  // The four maps are independent.
  CachedPrefs::SetIntDyna("k", 3);
  CachedPrefs::SetStringDyna("k", "text");
  EXPECT_EQ(CachedPrefs::GetIntDyna("k", 0), 3);
  EXPECT_EQ(CachedPrefs::GetStringDyna("k", ""), "text");
  // A float read by its key's enum (once per physics step) shows writes made by
  // name and the store's value after a reset.
  EXPECT_EQ(Prefs::Sensivity(), 0.0f);
  CachedPrefs::SetFloatDyna("opt_sens", 2.5f);
  EXPECT_EQ(Prefs::Sensivity(), 2.5f);
  store->SetFloat("opt_sens", 4);
  CachedPrefs::ResetPrefCache();
  EXPECT_EQ(Prefs::Sensivity(), 4.0f);
}

TEST_F(PrefsTest, BooleansAreTrueOnlyForTrueText) {
  struct {
    const char* stored;
    bool value;
  } cases[] = {{"True", true}, {"False", false}, {"true", false}, {"1", false}, {"TRUE", false}, {"", false}};
  // Only the exact text "True" counts, so other spellings, "1" and an empty value all read as
  // false.
  for (auto& c : cases) {
    store->SetString("TutorialStatus", c.stored);
    CachedPrefs::ResetPrefCache();
    EXPECT_EQ(Prefs::TutorialStatus(), c.value) << c.stored;
  }
  store->DeleteKey("TutorialStatus");
  CachedPrefs::ResetPrefCache();
  EXPECT_TRUE(CachedPrefs::GetBool(PBool::TutorialStatus, true)) << "absent key reads the default";
  CachedPrefs::SetBool(PBool::FirstCaseUsed, true);
  EXPECT_EQ(store->GetString("FirstCaseUsed"), "True");
  CachedPrefs::SetBool(PBool::FirstCaseUsed, false);
  EXPECT_EQ(store->GetString("FirstCaseUsed"), "False");
}

TEST_F(PrefsTest, FlagEncodings) {
  Prefs::SetFirstStart(false);
  // Both flags are stored inverted, 1 for false. An absent key reads as 0 and so gives true on a
  // fresh install.
  EXPECT_EQ(store->GetInt("FirstStart"), 1);
  Prefs::SetGolge(false);
  EXPECT_EQ(store->GetInt("opt_golge"), 1);
  EXPECT_FALSE(Prefs::Golge());
  // Only 2 means given; neighbouring values such as 1 and 3 do not count.
  for (int stored : {0, 1, 3}) {
    store->SetInt("BoostCaseGiven", stored);
    CachedPrefs::ResetPrefCache();
    EXPECT_FALSE(Prefs::BoostCaseGiven()) << stored;
  }
  Prefs::SetBoostCaseGiven(true);
  EXPECT_EQ(store->GetInt("BoostCaseGiven"), 2);
  Prefs::SetControlType(ControlTypes::Analog);
  EXPECT_EQ(store->GetInt("ControlType"), 6);
  EXPECT_EQ(store->GetString("ControlTypeStr"), "Analog");
  GameState::ControlTypeCache = 0;
  EXPECT_EQ(Prefs::ControlType(), ControlTypes::Analog);
  EXPECT_EQ(GameState::ControlTypeCache, 6) << "every read refreshes the cache";
  // The counter and the shown flag are set first so that disabling the hints can be seen to clear
  // both.
  Prefs::SetInGameHintsSayac(4);
  Prefs::InGameHintShown = true;
  Prefs::SetInGameHintsDisabled(true);
  EXPECT_EQ(Prefs::InGameHintsSayac(), 0);
  EXPECT_FALSE(Prefs::InGameHintShown);
  EXPECT_EQ(store->GetInt("InGameHintsDisabled"), 1);
}

TEST_F(PrefsTest, NicknameRules) {
  std::string first = Prefs::ServerNick();
  ASSERT_EQ(first.size(), 11u);
  EXPECT_EQ(first.substr(0, 6), "Player");
  int n = std::stoi(first.substr(6));
  EXPECT_GE(n, 10000);
  // The name is "Player" plus five digits, 11 characters in all. It is random but saved at the
  // first read, so later reads return the same one.
  EXPECT_LE(n, 99998);
  EXPECT_EQ(Prefs::ServerNick(), first);
  EXPECT_EQ(store->GetString("ServerNick"), first);
  // An empty name is ignored, not stored.
  Prefs::SetServerNick("");
  EXPECT_EQ(Prefs::ServerNick(), first);
  Prefs::SetServerNick("ABCDEFGHIJKLMNOPQRST");
  EXPECT_EQ(Prefs::ServerNick(), "ABCDEFGHIJKLMNO");
  Prefs::SetServerNick("ABCDEFGHIJKLMNO");  // 15 stays whole
  EXPECT_EQ(Prefs::ServerNick(), "ABCDEFGHIJKLMNO");
  Prefs::SetServerNick("ÇÇÇÇÇÇÇÇÇÇÇÇÇÇÇÇ");  // 16 letters, 32 bytes: cut on a letter
  // The limit counts letters, not bytes: 15 letters of two bytes each remain, 30 bytes.
  EXPECT_EQ(Prefs::ServerNick(), "ÇÇÇÇÇÇÇÇÇÇÇÇÇÇÇ");
}

TEST_F(PrefsTest, GuidIsStableBase64AndRecreatedWhenEmptied) {
  std::string g = Prefs::Guid();
  // 16 bytes in Base64 give 22 significant characters and two of padding.
  ASSERT_EQ(g.size(), 24u);
  EXPECT_EQ(g.substr(22), "==");
  for (char c : g.substr(0, 22)) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/');
  EXPECT_EQ(Prefs::Guid(), g);
  EXPECT_EQ(Prefs::GuidSub(), g.substr(0, 12));
  Prefs::SetGuid("");
  std::string h = Prefs::Guid();
  EXPECT_EQ(h.size(), 24u);
  EXPECT_NE(h, g);
}

TEST_F(PrefsTest, QuestKeysCarryTheUtcDay) {
  Prefs::SetQuestDailyScore(42);
  std::string day = Prefs::QuestDayText();
  EXPECT_EQ(day.size(), 8u);
  EXPECT_EQ(store->GetInt(day + "DailyScore"), 42);
  Prefs::SetQuestDailyScore_Complete(1);
  EXPECT_EQ(store->GetInt(day + "DailyScore_comp"), 1);
}
