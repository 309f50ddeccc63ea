/*
 * Exercises account saving, key handling, referral codes, deletion and nick search against a real
 * store and a clock the tests can move. Tests usually create an account with a key-less save, take
 * the key from the answer, and present it in later saves or to Authenticate. Accounts objects are
 * made freely over the same database, so what one stores the next one sees. Some checks read the
 * tables directly, to show that a refused or deleted account left no rows behind.
 */
#include "Fixture.h"
#include "server/domain/Accounts.h"

using namespace server;
using namespace server::test;

namespace {

// The record a client sends. toplam_sure decides which of two records is newer, so tests choose it
// with care. An empty key leaves u_key out altogether, which makes the save a key-less claim. The
// device comes from the first four characters of the guid: kGuidA gives "dev-AAAA", and guids that
// start alike share a device unless the test overrides it.
Json Record(const std::string& guid, double sure, const std::string& key = {}, const std::string& nick = "Pilot") {
  Json r{{"deviceid", "dev-" + guid.substr(0, 4)}, {"nick", nick}, {"ServerNick", nick}, {"coin", 100},
         {"inventory", ""}, {"kayittarihi", ""}, {"toplam_puan", 5}, {"toplam_oyun", 2},
         {"toplam_sure", sure}, {"guid", guid}, {"dailywin_7", 1}, {"version", "1.0"}};
  if (!key.empty()) r["u_key"] = key;
  return r;
}

const std::string kGuidA = "AAAAAAAAAAAAAAAAAAAAAA==";
const std::string kGuidB = "BBBBBBBBBBBBBBBBBBBBBB==";

}  // namespace

class AccountsTest : public StoreFixture {
 protected:
  // Creates an account through the menu path and returns its key.
  std::string Create(const std::string& guid, double sure = 10) {
    // The key is handed out here but not yet presented by a save, so it is still unconfirmed when
    // Create returns.
    Accounts acc(*db_, clock_);
    auto out = acc.Save(Record(guid, sure), true);
    EXPECT_TRUE(out.identity);
    return out.answer["result"]["u_key"].get<std::string>();
  }
  // A finished run of that account on a game server.
  void Played(const Identity& who) {
    // Written straight to the table; the userid ties the run to the account, which is what lets a
    // referral bonus be granted.
    db_->Exec("INSERT INTO scores (map, day, guidsub, userid, nick, flag, rank, timef, created) "
              "VALUES ('Surf-Deep', '20260101', ?, ?, 'n', 'f', 'r', 30, 0)",
              {who.guidsub, who.userid});
  }
  // Reads the stored record: with toplam_sure 0 it is older than what the tests have saved, so the
  // save changes nothing and the stored one is answered back.
  Json OwnerRecord(const std::string& guid, const std::string& key) {
    return Accounts(*db_, clock_).Save(Record(guid, 0, key), true).answer["result"];
  }
};

TEST_P(AccountsTest, FirstSaveCreatesAccountWithServerValues) {
  Accounts acc(*db_, clock_);
  auto out = acc.Save(Record(kGuidA, 500), true);
  ASSERT_TRUE(out.identity);
  const Json& r = out.answer["result"];
  // The bonus lists must be present as strings even while they are empty.
  for (const char* k : {"userid", "u_key", "u_publicid", "refcode", "refcode_used", "refcode_bonuses",
                        "refcode_bonuses_processed"})
    EXPECT_TRUE(r.contains(k) && r[k].is_string()) << k;
  EXPECT_EQ(r["toplam_sure"], 500.0);
  EXPECT_EQ(r["dailywin_7"], 1);
  EXPECT_EQ(out.identity->guidsub, kGuidA.substr(0, 12));
  // The key is stored only as a hash.
  EXPECT_TRUE(db_->Query("SELECT 1 FROM accounts WHERE key_hash = ?", {r["u_key"].get<std::string>()}).empty());
}

TEST_P(AccountsTest, NewerRecordIsKeptOlderIsAnsweredBack) {
  const std::string key = Create(kGuidA, 500);
  Accounts acc(*db_, clock_);
  // 600 replaces the initial 500, 550 is older and gets 600 back, and 700 replaces 600. The nick
  // is made from the number sent, so the nick kept at the end shows which record was stored.
  const struct {
    double sent;
    double answered;
  } steps[] = {{600, 600}, {550, 600}, {600, 600}, {700, 700}};
  for (const auto& s : steps) {
    auto out = acc.Save(Record(kGuidA, s.sent, key, "N" + std::to_string(int(s.sent))), true);
    ASSERT_TRUE(out.identity) << s.sent;
    EXPECT_EQ(out.answer["result"]["toplam_sure"], s.answered) << s.sent;
  }
  // The older record (550) did not overwrite the nick of the kept one.
  EXPECT_EQ(acc.Save(Record(kGuidA, 1, key), true).answer["result"]["ServerNick"], "N700");
}

TEST_P(AccountsTest, KeyRules) {
  const std::string key = Create(kGuidA);
  Accounts acc(*db_, clock_);
  // The key is confirmed once presented; after that a key-less or wrong claim is refused.
  EXPECT_TRUE(acc.Save(Record(kGuidA, 11, key), true).identity);
  // 999 is far newer than the stored 11, so a claim that was wrongly stored would show up in the
  // read after the loop.
  for (const std::string& bad : {std::string(), std::string("wrong-key")}) {
    auto out = acc.Save(Record(kGuidA, 999, bad), true);
    EXPECT_FALSE(out.identity);
    EXPECT_FALSE(out.answer.contains("result"));
  }
  // The refused claims stored nothing.
  EXPECT_EQ(acc.Save(Record(kGuidA, 0, key), true).answer["result"]["toplam_sure"], 11.0);
  // A server that does not answer never creates accounts nor hands out keys.
  EXPECT_FALSE(acc.Save(Record(kGuidB, 1), false).identity);
  // A refusal alone would not prove that no row was written, so the table is checked too.
  EXPECT_TRUE(db_->Query("SELECT 1 FROM accounts WHERE guid = ?", {kGuidB}).empty());
  EXPECT_TRUE(acc.Authenticate(kGuidA, key));
  EXPECT_FALSE(acc.Authenticate(kGuidA, key + "x"));
}

// No save here presents a key: that would confirm it, and key-less claims would then be refused
// whatever the window says. Authenticate does not confirm, as the reissue after it shows.
TEST_P(AccountsTest, AKeyIsReissuedOnlyToItsOwnDeviceWithinTheWindow) {
  const std::string first = Create(kGuidA);
  Accounts acc(*db_, clock_);
  // Someone else who knows the full guid gets nothing, and the owner's key still works.
  Json stranger = Record(kGuidA, 10);
  // Only the device differs from the owner's record, so the refusal can come from nothing else.
  stranger["deviceid"] = "someone-elses-device";
  EXPECT_FALSE(acc.Save(stranger, true).identity);
  EXPECT_TRUE(acc.Authenticate(kGuidA, first));
  // The owner's device whose first answer was lost gets a fresh key.
  auto again = acc.Save(Record(kGuidA, 10), true);
  ASSERT_TRUE(again.identity);
  const std::string second = again.answer["result"]["u_key"];
  EXPECT_NE(first, second);
  // A reissue replaces the key; the old one stops working at once.
  EXPECT_FALSE(acc.Authenticate(kGuidA, first));
  EXPECT_TRUE(acc.Authenticate(kGuidA, second));
  // Past the window not even that device is re-keyed, until the operator resets it.
  clock_.AdvanceMs((Accounts::kRekeyWindowSec + 1) * 1000);
  EXPECT_FALSE(acc.Save(Record(kGuidA, 10), true).identity);
  const Identity a = *acc.Authenticate(kGuidA, second);
  // The reset goes by public id, and it does not open the account to other devices: the stranger
  // is still refused afterwards.
  EXPECT_TRUE(acc.ResetKey(a.u_publicid));
  EXPECT_FALSE(acc.Save(stranger, true).identity);
  EXPECT_TRUE(acc.Save(Record(kGuidA, 10), true).identity);
  EXPECT_FALSE(acc.ResetKey("nobody"));
}

TEST_P(AccountsTest, MalformedRecordsAreRefused) {
  Accounts acc(*db_, clock_);
  Json big = Record(kGuidA, 1);
  // This field alone fills the whole allowance, so the record around it goes over the limit.
  big["inventory"] = std::string(Accounts::kMaxRecordBytes, 'x');
  Json badSure = Record(kGuidA, 1);
  badSure["toplam_sure"] = "lots";
  Json badKey = Record(kGuidA, 1);
  badKey["u_key"] = 42;
  // In order: not an object, a guid that is too short, too big, a toplam_sure that is not a
  // number, and a key that is not a string.
  for (const Json& r : {Json::array(), Json{{"guid", "short"}}, big, badSure, badKey}) {
    auto out = acc.Save(r, true);
    EXPECT_FALSE(out.identity);
    EXPECT_FALSE(out.refusal.empty());
  }
  EXPECT_EQ(db_->Query("SELECT COUNT(*) FROM accounts")[0].Int(0), 0);
}

TEST_P(AccountsTest, RefcodePaths) {
  const std::string keyA = Create(kGuidA), keyB = Create(kGuidB);
  Accounts acc(*db_, clock_);
  const Identity a = *acc.Authenticate(kGuidA, keyA), b = *acc.Authenticate(kGuidB, keyB);
  const std::string codeA = acc.Save(Record(kGuidA, 11, keyA), true).answer["result"]["refcode"];

  EXPECT_EQ(acc.UseRefcode(a, codeA).result, "self_refcode");
  EXPECT_EQ(acc.UseRefcode(b, "NOPE99").result, "invalid_refcode");
  // Must be looked up as plain text; spliced into the SQL it would match some account.
  EXPECT_EQ(acc.UseRefcode(b, "' OR 1=1 --").result, "invalid_refcode");
  Played(b);  // a redeemer that has played credits the owner at once
  // Spaces around a code are ignored, and refcode_used holds the trimmed code.
  auto ok = acc.UseRefcode(b, " " + codeA + " ");
  EXPECT_EQ(ok.result, "refcode_success");
  EXPECT_EQ(ok.answer["refcode_result"], true);
  EXPECT_EQ(ok.answer["result"]["refcode_used"], codeA);
  EXPECT_EQ(acc.UseRefcode(b, codeA).result, "invalid_refcode");  // one code per account

  // The owner sees the bonus in its next answer; it can mark only granted ids processed.
  Json rec = Record(kGuidA, 20, keyA);
  // b's id was granted by the redemption above, "forged" never was; only the first survives in the
  // answer.
  rec["refcode_bonuses_processed"] = b.u_publicid + ",forged";
  auto owner = acc.Save(rec, true).answer["result"];
  EXPECT_EQ(owner["refcode_bonuses"], b.u_publicid);
  EXPECT_EQ(owner["refcode_bonuses_processed"], b.u_publicid);
}

TEST_P(AccountsTest, ReferralLimitsLeaveAnHonestRedemptionItsBonus) {
  const std::string keyA = Create(kGuidA);
  Accounts acc(*db_, clock_);
  const std::string codeA = OwnerRecord(kGuidA, keyA)["refcode"];
  // Throw-away accounts: device, and whether they already played.
  auto redeemer = [&](int n, const std::string& device) {
    // 100 + n keeps three digits, so the guids differ within their first 12 characters, the part
    // used as guidsub.
    const std::string guid = "THROWAWAY" + std::to_string(100 + n) + "==========";
    Json r = Record(guid, 1);
    r["deviceid"] = device;
    const std::string key = acc.Save(r, true).answer["result"]["u_key"];
    return *acc.Authenticate(guid, key);
  };
  // c1 and c2 share a device, and the last one uses the device of the code's owner; each of the
  // others has its own.
  const Identity c1 = redeemer(1, "device-1"), c2 = redeemer(2, "device-1"), c3 = redeemer(3, "device-3"),
                 c4 = redeemer(4, "device-4"), c5 = redeemer(5, "device-5"),
                 onOwnersDevice = redeemer(6, Record(kGuidA, 0)["deviceid"]);
  EXPECT_EQ(acc.UseRefcode(c1, codeA).result, "refcode_success");
  // Not played yet: the owner's bonus waits, and comes with the redeemer's first run.
  EXPECT_EQ(OwnerRecord(kGuidA, keyA)["refcode_bonuses"], "");
  Played(c1);
  EXPECT_TRUE(acc.GrantReferral(c1.userid));
  EXPECT_FALSE(acc.GrantReferral(c1.userid));  // once
  EXPECT_EQ(OwnerRecord(kGuidA, keyA)["refcode_bonuses"], c1.u_publicid);

  // Refused attempts do not use up the daily allowance: c1, c3 and c4 make three, with two
  // refusals in between, and only c5 is one too many.
  EXPECT_EQ(acc.UseRefcode(c2, codeA).result, "invalid_refcode");              // the same device again
  EXPECT_EQ(acc.UseRefcode(onOwnersDevice, codeA).result, "invalid_refcode");  // the owner's own device
  EXPECT_EQ(acc.UseRefcode(c3, codeA).result, "refcode_success");
  EXPECT_EQ(acc.UseRefcode(c4, codeA).result, "refcode_success");
  EXPECT_EQ(acc.UseRefcode(c5, codeA).result, "invalid_refcode");  // three a day per owner
  // One full day in milliseconds, after which the owner's allowance is open again.
  clock_.AdvanceMs(86'400'000);
  EXPECT_EQ(acc.UseRefcode(c5, codeA).result, "refcode_success");
  // The comma makes both calls the loop body. The grants run in the order c3, c4, c5, and the
  // owner's list is expected in that order after c1.
  for (const Identity& c : {c3, c4, c5}) Played(c), acc.GrantReferral(c.userid);
  EXPECT_EQ(OwnerRecord(kGuidA, keyA)["refcode_bonuses"],
            c1.u_publicid + "," + c3.u_publicid + "," + c4.u_publicid + "," + c5.u_publicid);
}

TEST_P(AccountsTest, DeletionNeedsMatchingUseridAndDeviceid) {
  const std::string key = Create(kGuidA);
  Accounts acc(*db_, clock_);
  const Identity a = *acc.Authenticate(kGuidA, key);
  const std::string device = Record(kGuidA, 0)["deviceid"];
  EXPECT_FALSE(acc.Delete(a, a.userid, "other-device").ok);
  EXPECT_FALSE(acc.Delete(a, "other-user", device).ok);
  // Empty values must not pass as a match.
  EXPECT_FALSE(acc.Delete(a, "", "").ok);
  EXPECT_TRUE(acc.ByUserId(a.userid));
  // Only the userid matches the account, so the count of 1 shows that scores are found by userid
  // and not by guidsub.
  db_->Exec("INSERT INTO scores (map, day, guidsub, userid, nick, flag, rank, timef, created) "
            "VALUES ('m', 'd', 'g', ?, 'n', 'f', 'r', 1, 0)", {a.userid});
  auto done = acc.Delete(a, a.userid, device);
  EXPECT_TRUE(done.ok);
  EXPECT_EQ(done.countScores, 1);
  EXPECT_FALSE(acc.ByUserId(a.userid));
}

TEST_P(AccountsTest, SearchByNickOrPublicIdTreatsWildcardsAsText) {
  Create(kGuidA);
  Accounts acc(*db_, clock_);
  acc.Save(Record(kGuidB, 1, {}, "Big_Bunny"), true);
  const Identity b = *acc.ByUserId(db_->Query("SELECT userid FROM accounts WHERE guid = ?", {kGuidB})[0].Text(0));
  EXPECT_EQ(acc.Search("bunny", 10), std::vector<std::string>{b.u_publicid});
  EXPECT_EQ(acc.Search(b.u_publicid, 10), std::vector<std::string>{b.u_publicid});
  EXPECT_EQ(acc.Search("g_b", 10).size(), 1u);
  // As a wildcard this would match both accounts; neither nick contains a percent sign.
  EXPECT_TRUE(acc.Search("%", 10).empty());
  EXPECT_EQ(acc.Search("_", 10).size(), 1u);  // a literal underscore, not "any character"
}

// The search reads an index of nick pieces: it must follow every way a nick changes.
TEST_P(AccountsTest, SearchFollowsNickChangesAndDeletion) {
  const std::string key = Create(kGuidA);
  Accounts acc(*db_, clock_);
  const Identity a = *acc.ByUserId(db_->Query("SELECT userid FROM accounts WHERE guid = ?", {kGuidA})[0].Text(0));
  const std::vector<std::string> found{a.u_publicid}, none;
  EXPECT_EQ(acc.Search("ILO", 10), found);  // "Pilot", any case
  acc.Save(Record(kGuidA, 20, key, "Racer"), true);
  EXPECT_EQ(acc.Search("pilot", 10), none);
  EXPECT_EQ(acc.Search("acer", 10), found);
  // 5 is below the stored 20, so neither the record nor the index may take the new nick.
  acc.Save(Record(kGuidA, 5, key, "Stale"), true);  // an older record changes nothing
  EXPECT_EQ(acc.Search("stale", 10), none);
  acc.SetProfile(a, Json{{"nick", "Gölge Kuşu"}});
  // The match starts inside the nick and spans the space, with "k" finding "K".
  EXPECT_EQ(acc.Search("ölge k", 10), found);
  EXPECT_EQ(acc.Search("lge", 10), found);
  EXPECT_EQ(acc.Search("racer", 10), none);
  // Building the index afresh must give the same hits as the step-by-step updates did.
  acc.RebuildNickIndex();
  EXPECT_EQ(acc.Search("gölge", 10), found);
  Played(a);
  ASSERT_TRUE(acc.Delete(a, a.userid, "dev-AAAA").ok);
  EXPECT_EQ(acc.Search("lge", 10), none);
  // This was the only account, so a single row left over would be a piece the deletion missed.
  EXPECT_EQ(db_->Query("SELECT COUNT(*) FROM nick_grams")[0].Int(0), 0);
}

TEST(NickGrams, PiecesOfThreeCharacters) {
  using V = std::vector<std::string>;
  // Pieces are counted in characters, not bytes: "Ö" is two bytes in UTF-8 but one place here.
  // Only ASCII letters are lowered, so "Ö" stays as it is. "AbAbA" holds "aba" twice and lists it
  // once; fewer than three characters give nothing.
  const std::pair<std::string, V> cases[] = {
      {"", V{}}, {"ab", V{}}, {"Abc", V{"abc"}}, {"AbAbA", V{"aba", "bab"}}, {"aÖbc", V{"aÖb", "Öbc"}},
  };
  for (const auto& [nick, grams] : cases) EXPECT_EQ(Accounts::NickGrams(nick), grams) << nick;
}

TEST_P(AccountsTest, RestartKeepsEverything) {
  const std::string key = Create(kGuidA, 42);
  Reopen();
  Accounts acc(*db_, clock_);
  // toplam_sure 1 is older than 42, so the answer must come from the reopened store, and the old
  // key must still be accepted.
  auto out = acc.Save(Record(kGuidA, 1, key), true);
  ASSERT_TRUE(out.identity);
  EXPECT_EQ(out.answer["result"]["toplam_sure"], 42.0);
}

SKARV_STORE_SUITE(AccountsTest);
