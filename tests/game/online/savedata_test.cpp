// The "savedata" answer of the menu and friends servers: the account values are
// stored, then the device keeps its copy or takes the server's by play time.
#include "../support/PrefFixture.h"

#include <nlohmann/json.hpp>

#include "engine/platform/PrefStore.h"
#include "game/profile/CachedPrefs.h"
#include "game/profile/Prefs.h"
#include "game/profile/SaveData.h"

using namespace game;
using Json = nlohmann::ordered_json;

namespace {

// Starts each test from a known device copy (play time 500, coin 1000, avatar 4) and counts which
// hooks and callbacks a server answer sets off. The counters tell the paths apart: keeping the
// device copy ends in done and loaded, restoring the server's ends in a menu reload.
class SaveDataRestoreTest : public PrefTest {
 protected:
  void SetUp() override {
    PrefTest::SetUp();
    // These are static and would carry one test's referral lists into the next.
    SaveData::refcode_bonuses.reset();
    SaveData::refcode_bonuses_processed.reset();
    SaveData::Hooks::saveDataLoaded = [this] { ++loaded; };
    SaveData::Hooks::openDailyPop = [this] { ++pops; };
    SaveData::Hooks::sendSaveData = [this] { ++sends; };
    SaveData::Hooks::reloadMainMenu = [this] { ++reloads; };
    Prefs::Settoplam_sure(500);
    Prefs::Setcoin(1000);
    Prefs::SetSelectedAvatar(4);
  }
  // The hooks capture this fixture, which is destroyed after the test, so they must be emptied.
  // SaveDataRefcodeUpdate is cleared too, because one test points it at a local variable.
  void TearDown() override {
    SaveData::Hooks::saveDataLoaded = {};
    SaveData::Hooks::openDailyPop = {};
    SaveData::Hooks::sendSaveData = {};
    SaveData::Hooks::reloadMainMenu = {};
    Prefs::SaveDataRefcodeUpdate = {};
    PrefTest::TearDown();
  }
  void Restore(const Json& data) {
    SaveData::SaveDataRestoreDict(data, [this] { ++done; });
  }
  // A full server copy with play time `sure`.
  static Json Copy(int sure) {
    // The values differ from the device's, so a copied one is easy to tell. Some are chosen for
    // edge cases: a fractional score, avatar 0, booleans as the text "True", and two members that
    // both feed the last claim date.
    return Json{{"userid", "u1"},          {"u_key", "K1"},        {"u_publicid", "pub1"},
                {"refcode", "ABC123"},     {"refcode_used", ""},   {"toplam_sure", sure},
                {"coin", 7777},            {"inventory", "48,52"}, {"kayittarihi", "20260101120000000"},
                {"ServerNick", "Restored"}, {"toplam_puan", 90.9}, {"toplam_oyun", 12},
                {"FirstCase", "True"},     {"SelectedFlag", "no"}, {"SelectedAvatar", 0},
                {"guid", "SERVERGUID000000"}, {"userpin", 4321},   {"DailyRewards", "{\"day\":2}"},
                {"rewardClaimDate", "01.01.2026"}, {"DailyRewardLastClaimDate", "02.01.2026"},
                {"BoostCaseGiven", "True"}, {"dailywin_800", 3}};
  }
  // The framework builds a new fixture for each test, so these start at 0 every time.
  int loaded = 0, pops = 0, sends = 0, reloads = 0, done = 0;
};

// A tie goes to the device: the server copy must have strictly more play time to win, as 501 does
// in the next test. The account values are stored all the same, here including userid.
TEST_F(SaveDataRestoreTest, EqualPlayTimeKeepsTheDeviceCopyAndStoresTheAccount) {
  Restore(Json{{"result", Copy(500)}});
  EXPECT_EQ(CachedPrefs::GetString(PString::u_key, ""), "K1");
  EXPECT_EQ(CachedPrefs::GetString(PString::u_publicid, ""), "pub1");
  EXPECT_EQ(CachedPrefs::GetString(PString::userid, ""), "u1");
  EXPECT_EQ(CachedPrefs::GetString(PString::refcode, ""), "ABC123");
  EXPECT_EQ(Prefs::coin(), 1000) << "own copy kept";
  // 500 + 11 = 511, though the answer holds no referral bonus.
  EXPECT_EQ(Prefs::toplam_sure(), 511) << "the bonus step adds 11";
  EXPECT_EQ(done, 1);
  EXPECT_EQ(loaded, 1);
  EXPECT_EQ(reloads, 0);
  // The next record proves the account with the stored key.
  EXPECT_EQ(SaveData::GetPrefJsonDict()["u_key"], "K1");
}

// One second more than the device is enough. This path ends in the reload: neither the done
// callback nor saveDataLoaded is called, and the play time stays at 501 because the bonus step
// does not run.
TEST_F(SaveDataRestoreTest, NewerServerCopyIsRestoredAndTheMenuReloads) {
  Restore(Json{{"result", Copy(501)}});
  EXPECT_EQ(Prefs::toplam_sure(), 501);
  EXPECT_EQ(Prefs::coin(), 7777);
  EXPECT_EQ(CachedPrefs::GetString(PString::inventory, ""), "48,52");
  EXPECT_EQ(Prefs::ServerNick(), "Restored");
  EXPECT_EQ(Prefs::toplam_puan(), 90) << "truncated toward zero";
  EXPECT_EQ(Prefs::toplam_oyun(), 12);
  // The copy has no member for this; a restore itself marks the tutorial as done.
  EXPECT_TRUE(Prefs::TutorialStatus());
  // The flag is stored under FirstCaseUsed but arrives as the member "FirstCase".
  EXPECT_TRUE(CachedPrefs::GetBool(PBool::FirstCaseUsed, false));
  EXPECT_EQ(Prefs::UserPin(), 4321);
  EXPECT_EQ(Prefs::SelectedAvatar(), 4) << "avatar 0 leaves the stored one";
  EXPECT_EQ(Prefs::SelectedFlag(), "no");
  EXPECT_EQ(Prefs::Guid(), "SERVERGUID000000");
  // "rewardClaimDate" and "DailyRewardLastClaimDate" write the same stored value.
  EXPECT_EQ(Prefs::DailyRewardLastClaimDate().value_or(""), "02.01.2026") << "the later member wins";
  EXPECT_EQ(CachedPrefs::Store().GetString("DailyRewards"), "{\"day\":2}");
  EXPECT_EQ(CachedPrefs::GetIntDyna("dailywin_800", 0), 3);
  EXPECT_TRUE(Prefs::BoostCaseGiven());
  EXPECT_EQ(CachedPrefs::GetString(PString::u_key, ""), "K1") << "account values are stored on every path";
  EXPECT_EQ(CachedPrefs::GetString(PString::userid, ""), "") << "stored by the next answer";
  EXPECT_EQ(reloads, 1);
  EXPECT_EQ(pops, 1);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(loaded, 0);
}

TEST_F(SaveDataRestoreTest, RestoreDefaultsAndReferralAnswers) {
  // Without "coin" and "userpin" the balance and PIN restore as 0.
  Json c = Copy(900);
  // Missing members are not treated alike: the coin balance falls from 1000 to 0, while a missing
  // avatar leaves the stored 4.
  c.erase("coin");
  c.erase("userpin");
  c.erase("SelectedAvatar");
  Restore(Json{{"result", c}});
  EXPECT_EQ(Prefs::coin(), 0);
  EXPECT_EQ(Prefs::UserPin(), 0);
  EXPECT_EQ(Prefs::SelectedAvatar(), 4);

  // A referral answer restores a newer copy but keeps the menu in place.
  int refreshed = 0;
  Prefs::SaveDataRefcodeUpdate = [&] { ++refreshed; };
  // The first restore has already counted one reload, so the counter starts over for the referral
  // answer.
  reloads = 0;
  // 950 must exceed the 900 just restored, or the device copy would be kept and nothing restored.
  // With "refcode_result" the refresh hook runs in place of the reload.
  Restore(Json{{"result", Copy(950)}, {"refcode_result", true}});
  EXPECT_EQ(refreshed, 1);
  EXPECT_EQ(Prefs::toplam_sure(), 950);
  EXPECT_EQ(reloads, 0);
}

// A bad answer must throw before coin, play time or inventory is written. The cases share one
// store without a reset, so a value leaked by one would also fail those after it.
TEST_F(SaveDataRestoreTest, BadAnswersChangeNoProgress) {
  struct Case {
    const char* what;
    Json data;
  };
  Json noInventory = Copy(900);
  noInventory.erase("inventory");
  Json badPuan = Copy(900);
  badPuan["toplam_puan"] = "many";
  // Play time 100 is below the device's 500, so this case takes the keeping path, the one that
  // stores userid. The copies with 900 take the restore path.
  Json noUserid = Copy(100);
  noUserid.erase("userid");
  Json badWin = Copy(900);
  // Daily wins are found by their key prefix, and a bad one must still stop the whole restore,
  // with the coins left at 1000.
  badWin["dailywin_801"] = "x";
  const Case cases[] = {{"restore without inventory", {{"result", noInventory}}},
                        {"restore with a text play score", {{"result", badPuan}}},
                        {"keep without userid", {{"result", noUserid}}},
                        {"restore with a text daily win", {{"result", badWin}}},
                        {"result not an object", {{"result", 5}}},
                        {"key of the wrong type", {{"result", {{"u_key", 5}, {"toplam_sure", 900}}}}},
                        {"answer not an object", Json::array()}};
  for (const auto& c : cases) {
    EXPECT_ANY_THROW(Restore(c.data)) << c.what;
    EXPECT_EQ(Prefs::coin(), 1000) << c.what;
    EXPECT_EQ(Prefs::toplam_sure(), 500) << c.what;
    EXPECT_EQ(CachedPrefs::GetString(PString::inventory, ""), "") << c.what;
  }
  EXPECT_EQ(reloads, 0);
  EXPECT_EQ(done, 0);
  // No "result": only the daily-reward release.
  Restore(Json::object());
  // The count is 1 in total, so none of the failed answers above released the daily reward either.
  EXPECT_EQ(loaded, 1);
}

// The first list holds the bonuses granted, the second those already processed; only the
// difference is credited. For "a,b,c" against "a" that is b and c, 50000 each: 1000 + 2 * 50000 =
// 101000.
TEST_F(SaveDataRestoreTest, ReferralBonusesAreCreditedOnce) {
  EXPECT_EQ(SaveData::ProcessRefcodeBonuses("a,b,c", "a"), 2);
  EXPECT_EQ(Prefs::coin(), 101000);
  // The processed list now equals the full list, which is what keeps b and c from being paid
  // again.
  EXPECT_EQ(SaveData::refcode_bonuses_processed.value_or(""), "a,b,c");
  EXPECT_EQ(SaveData::refcode_bonuses.value_or(""), "a,b,c");
  EXPECT_EQ(sends, 1);
  EXPECT_EQ(SaveData::ProcessRefcodeBonuses("a", "a"), 0);
  EXPECT_EQ(sends, 1) << "nothing new, nothing sent";
  // 500 + 11 + 11 = 522: the play time grows on the second run too, although it credited nothing.
  EXPECT_EQ(Prefs::toplam_sure(), 522) << "11 per run";
  EXPECT_EQ(SaveData::ProcessRefcodeBonuses(std::nullopt, std::nullopt), 0);
  // With both lists absent the processed one becomes present but empty, while refcode_bonuses
  // stays absent. The saved record shows the difference as "" and null.
  EXPECT_EQ(SaveData::refcode_bonuses_processed.value_or("?"), "");
  const Json d = SaveData::GetPrefJsonDict();
  EXPECT_TRUE(d["refcode_bonuses"].is_null());
  EXPECT_EQ(d["refcode_bonuses_processed"], "");
}

}  // namespace
