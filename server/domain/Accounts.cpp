/*
 * Stores accounts and what hangs on them: saved records and keys, referral codes, profiles, nick
 * search and deletion. Save creates an account or updates it once the key has been proven, and
 * Authenticate makes the same check against the stored hash without writing. Changes that span
 * several statements run in one transaction, where an early return leaves the reason in the
 * outcome. The nick_grams table mirrors the nicks in accounts: Save, SetProfile and
 * RebuildNickIndex refresh it through IndexNick, and Search depends on it.
 */
#include "server/domain/Accounts.h"

#include <algorithm>
#include <set>
#include <sstream>

#include "server/core/Text.h"

namespace server {
namespace {

// Members the server owns: a client's copy of them is never stored.
const char* const kServerMembers[] = {"u_key", "userid", "u_publicid", "refcode", "refcode_used",
                                      "refcode_bonuses", "refcode_bonuses_processed", "_id", "dt",
                                      "refcode_result"};

// Rows selected with this list are read by position, such as 2 for key_hash, 5 for deviceid and 14
// for key_issued. Add new columns at the end, or the indexes in IdentityOf, AnswerFor, Save and
// Authenticate shift.
constexpr const char* kAccountCols =
    "userid, guid, key_hash, key_confirmed, u_publicid, deviceid, nick, record, toplam_sure, refcode, "
    "refcode_used, refcode_bonuses, refcode_bonuses_processed, updated, key_issued";

// Empty items are dropped, so an empty column gives an empty list and "a,,b" gives two items.
std::vector<std::string> SplitCsv(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream ss(s);
  std::string item;
  while (std::getline(ss, item, ','))
    if (!item.empty()) out.push_back(item);
  return out;
}

// Nothing is escaped, so items must not contain a comma; the public ids kept this way are drawn
// from letters and digits.
std::string JoinCsv(const std::vector<std::string>& v) {
  std::string out;
  for (const auto& s : v) {
    if (!out.empty()) out += ',';
    out += s;
  }
  return out;
}

// Needs a row selected with kAccountCols, as the fields are taken by position.
Identity IdentityOf(const DbRow& r) {
  Identity id;
  id.userid = r.Text(0);
  id.guid = r.Text(1);
  id.guidsub = id.guid.substr(0, 12);
  id.u_publicid = r.Text(4);
  id.nick = r.Text(6);
  return id;
}

std::string NickOf(const Json& record) {
  // A ServerNick that is empty, not a string or over 64 bytes falls back to "nick". The limit here
  // is in bytes, while the cut below is in code points.
  auto n = ReadStr(record, "ServerNick", 64);
  if (!n || n->empty()) n = ReadStr(record, "nick", 64);
  return n ? CutUtf8(*n, 32) : std::string();
}

}  // namespace

// Rebuilds the client's view from the stored record, then writes the server's own members over it.
// The database has only the key's hash, so u_key appears only if the caller passes the plain key.
// An unknown userid gives an empty object.
Json Accounts::AnswerFor(const std::string& userid, const std::string& plainKey) {
  auto rows = db_.Query(std::string("SELECT ") + kAccountCols + " FROM accounts WHERE userid = ?", {userid});
  if (rows.empty()) return Json::object();
  const auto& r = rows[0];
  Json result = ParseOrNull(r.Text(7));
  // A stored record that does not parse still yields an answer, made of the server's members
  // alone.
  if (!result.is_object()) result = Json::object();
  result["toplam_sure"] = r.Real(8);
  result["userid"] = r.Text(0);
  if (!plainKey.empty()) result["u_key"] = plainKey;
  result["u_publicid"] = r.Text(4);
  result["refcode"] = r.Text(9);
  result["refcode_used"] = r.Text(10);
  result["refcode_bonuses"] = r.Text(11);
  result["refcode_bonuses_processed"] = r.Text(12);
  result["_id"] = r.Text(0);
  // `updated` is in seconds and UtcIsoText takes milliseconds.
  result["dt"] = UtcIsoText(r.Int(13) * 1000);
  return Json{{"result", std::move(result)}};
}

// Validates the record first, then in one transaction either creates the account, accepts the
// presented key, or issues a new key to the account's own device. A refusal leaves identity and
// answer unset. An accepted save is answered from the database, which may hold a newer record than
// the one sent.
SaveOutcome Accounts::Save(const Json& record, bool mayIssueKey) {
  SaveOutcome out;
  if (!record.is_object()) {
    out.refusal = "savedata is not an object";
    return out;
  }
  // Measured on the dumped text, the form in which the record is stored.
  if (DumpSafe(record).size() > kMaxRecordBytes) {
    out.refusal = "savedata too large";
    return out;
  }
  const auto guid = ReadStr(record, "guid", 64);
  // Twelve is also the length of guidsub, so a saved guid always fills it.
  if (!guid || guid->size() < 12) {
    out.refusal = "savedata without a valid guid";
    return out;
  }
  const auto key = ReadStrOr(record, "u_key", 128);
  const auto deviceid = ReadStrOr(record, "deviceid", 128);
  // A missing or null member reads as an empty string, so this catches only a wrong type or an
  // overlong text.
  if (!key || !deviceid) {
    out.refusal = "savedata with a malformed u_key or deviceid";
    return out;
  }
  auto sure = ReadNum(record, "toplam_sure");
  // Leaving toplam_sure out is allowed: a new account starts at 0, and an existing one keeps its
  // stored record. A null or non-numeric value is refused.
  if (record.contains("toplam_sure") && !sure) {
    out.refusal = "savedata with a malformed toplam_sure";
    return out;
  }

  Json clean = record;
  for (const char* k : kServerMembers) clean.erase(k);
  // Read from `record` because `clean` has just lost this member. A malformed list counts as empty
  // and does not refuse the save.
  const auto processedIn = ReadStrOr(record, "refcode_bonuses_processed", 8192).value_or("");
  const std::int64_t now = clock_.NowSec();

  // A return inside the lambda leaves only the lambda; Save then returns `out` with the refusal
  // set.
  db_.Transaction([&] {
    auto rows = db_.Query(std::string("SELECT ") + kAccountCols + " FROM accounts WHERE guid = ?", {*guid});
    std::string plainKey;
    if (rows.empty()) {
      if (!mayIssueKey) {
        out.refusal = "unknown account on a server that does not issue keys";
        return;
      }
      // The plain key exists only here and in the answer; the row gets its hash.
      plainKey = RandomText(32);
      const std::string userid = RandomHex(12);
      std::string pub, refcode;
      for (int attempt = 0; attempt < 8; ++attempt) {
        pub = RandomText(10);
        // Leaves out I, O, 0 and 1, which are easily confused. Upper case matters, because
        // UseRefcode upper-cases what the user typed before comparing.
        refcode = RandomText(6, "ABCDEFGHJKLMNPQRSTUVWXYZ23456789");
        // One query tests both values, so a clash in either redraws the pair.
        if (db_.Query("SELECT 1 FROM accounts WHERE u_publicid = ? OR refcode = ?", {pub, refcode}).empty()) break;
      }
      db_.Exec(
          "INSERT INTO accounts (userid, guid, key_hash, key_confirmed, u_publicid, deviceid, nick, record, "
          "toplam_sure, profile, refcode, created, updated, key_issued) "
          "VALUES (?, ?, ?, 0, ?, ?, ?, ?, ?, '{}', ?, ?, ?, ?)",
          {userid, *guid, Sha256Hex(plainKey), pub, *deviceid, NickOf(clean), DumpSafe(clean), sure.value_or(0.0),
           refcode, now, now, now});
      IndexNick(pub, NickOf(clean), now);
      // Read back so that both branches leave a row in the kAccountCols layout for the code after
      // them.
      rows = db_.Query(std::string("SELECT ") + kAccountCols + " FROM accounts WHERE guid = ?", {*guid});
    } else {
      const auto& r = rows[0];
      // An empty key never matches; it can only lead to the reissue branch below.
      const bool keyOk = !key->empty() && SafeEquals(Sha256Hex(*key), r.Text(2));
      if (keyOk) {
        plainKey = *key;
        // The first time the key comes back proves the client has it. From then on the reissue
        // branch is closed until ResetKey opens it again.
        if (r.Int(3) == 0) db_.Exec("UPDATE accounts SET key_confirmed = 1 WHERE userid = ?", {r.Text(0)});
      } else if (r.Int(3) == 0 && mayIssueKey && key->empty() && !deviceid->empty() &&
                 SafeEquals(*deviceid, r.Text(5)) && now - r.Int(14) <= kRekeyWindowSec) {
        // The key was issued but never presented back, and its own device asks again:
        // its answer was probably lost.
        plainKey = RandomText(32);
        // The previous key stops working here. key_issued is left alone, so repeated requests do
        // not extend the window, which runs from the first issue or the last ResetKey.
        db_.Exec("UPDATE accounts SET key_hash = ? WHERE userid = ?", {Sha256Hex(plainKey), r.Text(0)});
      } else {
        out.refusal = key->empty() ? "savedata without the account key" : "savedata with a wrong account key";
        return;
      }
      // The newer record wins; an older one is answered with the stored copy.
      if (sure && *sure >= r.Real(8)) {
        // Only bonuses the server granted can count as processed.
        const auto granted = SplitCsv(r.Text(11));
        // With "a,b" granted and "b,x,b" sent, the result is "b": x was never granted and the
        // repeat is skipped. This list replaces the stored one.
        std::vector<std::string> processed;
        for (const auto& b : SplitCsv(processedIn))
          if (std::find(granted.begin(), granted.end(), b) != granted.end() &&
              std::find(processed.begin(), processed.end(), b) == processed.end())
            processed.push_back(b);
        // An equal toplam_sure also gets here, so sending the same record again rewrites it and
        // renews `updated`.
        db_.Exec(
            "UPDATE accounts SET record = ?, toplam_sure = ?, nick = ?, deviceid = ?, "
            "refcode_bonuses_processed = ?, updated = ? WHERE userid = ?",
            {DumpSafe(clean), *sure, NickOf(clean), *deviceid, JoinCsv(processed), now, r.Text(0)});
        // A new nick needs new pieces. Otherwise only their time moves, as Search orders by it and
        // would rank an active account too low.
        if (NickOf(clean) != r.Text(6))
          IndexNick(r.Text(4), NickOf(clean), now);
        else
          db_.Exec("UPDATE nick_grams SET updated = ? WHERE u_publicid = ?", {now, r.Text(4)});
      }
    }
    out.identity = IdentityOf(rows[0]);
    // AnswerFor queries the account again, so the answer includes the update made above.
    out.answer = AnswerFor(rows[0].Text(0), plainKey);
  });
  return out;
}

// An unknown guid and a wrong key both give nullopt, so the caller cannot tell them apart. Unlike
// Save, this does not mark the key as confirmed.
std::optional<Identity> Accounts::Authenticate(const std::string& guid, const std::string& key) {
  if (guid.empty() || key.empty() || guid.size() > 64 || key.size() > 128) return std::nullopt;
  auto rows = db_.Query(std::string("SELECT ") + kAccountCols + " FROM accounts WHERE guid = ?", {guid});
  if (rows.empty() || !SafeEquals(Sha256Hex(key), rows[0].Text(2))) return std::nullopt;
  return IdentityOf(rows[0]);
}

// Starts a new reissue window: the account's device can then save without a key and receive a
// fresh one. The old hash stays until that happens, so the old key still works, and a save with it
// confirms it again. False means that no account has this id.
bool Accounts::ResetKey(const std::string& pub) {
  if (pub.empty() || pub.size() > 64) return false;
  return db_.Exec("UPDATE accounts SET key_confirmed = 0, key_issued = ? WHERE u_publicid = ?", {clock_.NowSec(), pub}) > 0;
}

std::optional<Identity> Accounts::ByPublicId(const std::string& pub) {
  if (pub.empty() || pub.size() > 64) return std::nullopt;
  auto rows = db_.Query(std::string("SELECT ") + kAccountCols + " FROM accounts WHERE u_publicid = ?", {pub});
  if (rows.empty()) return std::nullopt;
  return IdentityOf(rows[0]);
}

std::optional<Identity> Accounts::ByUserId(const std::string& userid) {
  auto rows = db_.Query(std::string("SELECT ") + kAccountCols + " FROM accounts WHERE userid = ?", {userid});
  if (rows.empty()) return std::nullopt;
  return IdentityOf(rows[0]);
}

// Ties the redeemer to a code's owner, at most once per account and per device. The outcome starts
// as "invalid_refcode", and every early return keeps that except the one for the user's own code.
RefcodeOutcome Accounts::UseRefcode(const Identity& who, const std::string& codeIn) {
  RefcodeOutcome out{"invalid_refcode", Json()};
  std::string code;
  // Whitespace is removed anywhere in the text, so " ab cd" becomes "ABCD".
  for (char c : codeIn)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') code.push_back(char(std::toupper((unsigned char)c)));
  if (code.empty() || code.size() > 16) return out;
  db_.Transaction([&] {
    auto me = db_.Query("SELECT refcode, refcode_used, deviceid FROM accounts WHERE userid = ?", {who.userid});
    if (me.empty()) return;
    if (me[0].Text(0) == code) {
      out.result = "self_refcode";
      return;
    }
    if (!me[0].Text(1).empty()) return;  // one code per account
    auto owner = db_.Query("SELECT userid, deviceid FROM accounts WHERE refcode = ?", {code});
    if (owner.empty()) return;
    const std::string device = me[0].Text(2), ownerId = owner[0].Text(0);
    // One redemption per device, and never from the owner's own device.
    if (device.empty() || device == owner[0].Text(1) ||
        !db_.Query("SELECT 1 FROM referrals WHERE deviceid = ?", {device}).empty())
      return;
    // The day is a UTC day, so the owner's allowance starts afresh at midnight UTC.
    const std::string day = UtcDayKey(clock_.NowMs());
    if (db_.Query("SELECT COUNT(*) FROM referrals WHERE owner = ? AND day = ?", {ownerId, day})[0].Int(0) >=
        kReferralsPerDay)
      return;
    db_.Exec("INSERT INTO referrals (redeemer, owner, redeemer_pub, deviceid, day, created, granted) "
             "VALUES (?, ?, ?, ?, ?, ?, 0)",
             {who.userid, ownerId, who.u_publicid, device, day, clock_.NowSec()});
    db_.Exec("UPDATE accounts SET refcode_used = ? WHERE userid = ?", {code, who.userid});
    // The bonus waits until the redeemer has a score; without one the row stays at granted = 0 for
    // a later GrantReferral call. This must follow the INSERT, whose row GrantReferral looks up.
    // That method opens a transaction of its own, so Transaction has to allow nesting.
    if (!db_.Query("SELECT 1 FROM scores WHERE userid = ? LIMIT 1", {who.userid}).empty()) GrantReferral(who.userid);
    out.result = "refcode_success";
    // Built after the updates so that it shows the code as used. No plain key is passed, so the
    // answer has no u_key.
    out.answer = AnswerFor(who.userid);
    out.answer["refcode_result"] = true;
  });
  return out;
}

// Credits the owner of a pending referral. `granted` holds 0 while pending and the grant time
// afterwards, so a second call finds no row and returns false.
bool Accounts::GrantReferral(const std::string& redeemer) {
  bool granted = false;
  db_.Transaction([&] {
    auto rows = db_.Query("SELECT owner, redeemer_pub FROM referrals WHERE redeemer = ? AND granted = 0", {redeemer});
    if (rows.empty()) return;
    auto owner = db_.Query("SELECT refcode_bonuses FROM accounts WHERE userid = ?", {rows[0].Text(0)});
    // Marked before the owner check, so a referral whose owner is gone is settled and not tried
    // again.
    db_.Exec("UPDATE referrals SET granted = ? WHERE redeemer = ?", {clock_.NowSec(), redeemer});
    if (owner.empty()) return;  // the owner's account is gone
    auto bonuses = SplitCsv(owner[0].Text(0));
    // The bonus id names the redeemer, so one account can credit an owner once.
    const std::string pub = rows[0].Text(1);
    if (std::find(bonuses.begin(), bonuses.end(), pub) == bonuses.end()) bonuses.push_back(pub);
    db_.Exec("UPDATE accounts SET refcode_bonuses = ? WHERE userid = ?", {JoinCsv(bonuses), rows[0].Text(0)});
    granted = true;
  });
  return granted;
}

// The caller must repeat the account's userid and deviceid besides being identified by `who`. As
// an empty deviceid is refused, an account stored without a device cannot be deleted this way.
DeleteOutcome Accounts::Delete(const Identity& who, const std::string& userid, const std::string& deviceid) {
  DeleteOutcome out;
  db_.Transaction([&] {
    auto rows = db_.Query("SELECT deviceid FROM accounts WHERE userid = ?", {who.userid});
    if (rows.empty()) {
      out.error = "account-not-found";
      return;
    }
    if (userid.empty() || deviceid.empty() || !SafeEquals(userid, who.userid) ||
        !SafeEquals(deviceid, rows[0].Text(0))) {
      out.error = "userid and deviceid do not match this account";
      return;
    }
    out.countScores = db_.Exec("DELETE FROM scores WHERE userid = ?", {who.userid});
    db_.Exec("DELETE FROM demo_tokens WHERE userid = ?", {who.userid});
    // Granted referrals stay. They still count toward the owner's day and keep the device from
    // redeeming a second code with a new account.
    db_.Exec("DELETE FROM referrals WHERE redeemer = ? AND granted = 0", {who.userid});
    db_.Exec("DELETE FROM friendships WHERE a_pub = ? OR b_pub = ?", {who.u_publicid, who.u_publicid});
    db_.Exec("DELETE FROM friend_requests WHERE from_pub = ? OR to_pub = ?", {who.u_publicid, who.u_publicid});
    db_.Exec("DELETE FROM presence WHERE u_publicid = ?", {who.u_publicid});
    db_.Exec("DELETE FROM nick_grams WHERE u_publicid = ?", {who.u_publicid});
    db_.Exec("DELETE FROM accounts WHERE userid = ?", {who.userid});
    out.ok = true;
  });
  return out;
}

// Stores the profile and, if it carries a usable nick, the account's nick and search pieces with
// it. Returns true only if the stored text changed.
bool Accounts::SetProfile(const Identity& who, const Json& profile) {
  std::string nick = profile.is_object() ? ReadStr(profile, "nick", 64).value_or("") : "";
  nick = CutUtf8(nick, 32);
  const std::string text = DumpSafe(profile);
  bool changed = false;
  db_.Transaction([&] {
    auto rows = db_.Query("SELECT profile FROM accounts WHERE userid = ?", {who.userid});
    // Compares the dumped texts, so the same members in another order count as a change. An
    // identical profile leaves profile_updated alone and is not reported by ProfilesChangedAfter.
    if (rows.empty() || rows[0].Text(0) == text) return;
    changed = true;
    // profile_updated is in milliseconds, while `updated` is in seconds.
    const std::int64_t now = clock_.NowMs();
    if (nick.empty())
      db_.Exec("UPDATE accounts SET profile = ?, profile_updated = ? WHERE userid = ?", {text, now, who.userid});
    else {
      db_.Exec("UPDATE accounts SET profile = ?, nick = ?, profile_updated = ? WHERE userid = ?",
               {text, nick, now, who.userid});
      // The pieces carry the time of the last save, which a profile change does not move, so the
      // old value is read and passed on.
      auto last = db_.Query("SELECT updated FROM accounts WHERE userid = ?", {who.userid});
      IndexNick(who.u_publicid, nick, last.empty() ? 0 : last[0].Int(0));
    }
  });
  return changed;
}

std::vector<Accounts::ProfileChange> Accounts::ProfilesChangedAfter(std::int64_t afterMs, std::size_t limit) {
  std::vector<ProfileChange> out;
  // Oldest first and strictly after `afterMs`, so when the limit cuts the list, the newest changes
  // are the ones left out.
  auto rows = db_.Query(
      "SELECT u_publicid, profile_updated FROM accounts WHERE profile_updated > ? "
      "ORDER BY profile_updated LIMIT ?",
      {afterMs, std::int64_t(limit)});
  for (const auto& r : rows) out.push_back({r.Text(0), r.Int(1)});
  return out;
}

std::int64_t Accounts::LastProfileChangeMs() {
  auto rows = db_.Query("SELECT MAX(profile_updated) FROM accounts");
  // MAX over no accounts still returns one row, holding NULL, which becomes 0.
  return rows.empty() || rows[0].IsNull(0) ? 0 : rows[0].Int(0);
}

// Returns null for an unknown id. The stored profile's own nick is kept and the account's fills in
// if it has none, while u_publicid and dt are always overwritten.
Json Accounts::Profile(const std::string& pub) {
  auto rows = db_.Query("SELECT profile, nick, updated FROM accounts WHERE u_publicid = ?", {pub});
  if (rows.empty()) return nullptr;
  Json p = ParseOrNull(rows[0].Text(0));
  if (!p.is_object()) p = Json::object();
  if (!p.contains("nick")) p["nick"] = rows[0].Text(1);
  p["u_publicid"] = pub;
  p["dt"] = UtcIsoText(rows[0].Int(2) * 1000);
  return p;
}

// Lists public ids: an exact id match first, then nicks containing the text without regard to
// case, most recently saved first. Three or more ASCII characters go through the nick_grams index;
// anything else scans the accounts.
std::vector<std::string> Accounts::Search(const std::string& text, std::size_t limit) {
  std::vector<std::string> out;
  if (text.empty() || text.size() > 64 || limit == 0) return out;
  // An exact public id first: one look-up in its unique index.
  if (!db_.Query("SELECT 1 FROM accounts WHERE u_publicid = ?", {text}).empty()) out.push_back(text);
  if (out.size() >= limit) return out;
  std::string lowered;
  bool ascii = true;
  for (char c : text) {
    ascii = ascii && (unsigned char)c < 0x80;
    lowered.push_back(char(std::tolower((unsigned char)c)));
  }
  std::string pattern = "%";
  for (char c : lowered) {
    // Escapes LIKE's wildcards so they match literally: "a_b" becomes "%a\_b%".
    if (c == '%' || c == '_' || c == '\\') pattern.push_back('\\');
    pattern.push_back(c);
  }
  pattern += "%";
  const std::int64_t want = std::int64_t(limit - out.size());
  std::vector<DbRow> rows;
  auto grams = NickGrams(lowered);
  if (ascii && !grams.empty()) {
    // Read the accounts holding the text's rarest piece, most recently active first
    // (the pieces carry the account's last save), and keep the true matches.
    if (grams.size() > 8) {
      std::vector<std::string> spread;
      // Picks eight evenly spaced pieces including the first and last: 15 pieces give indexes 0,
      // 2, 4 up to 14. With nine or more the indexes never repeat, which the count check below
      // relies on.
      for (std::size_t k = 0; k < 8; ++k) spread.push_back(grams[k * (grams.size() - 1) / 7]);
      grams = std::move(spread);
    }
    std::string sql = "SELECT gram, COUNT(*) FROM nick_grams WHERE gram IN (";
    std::vector<DbValue> args;
    for (std::size_t k = 0; k < grams.size(); ++k) {
      sql += k ? ", ?" : "?";
      args.push_back(grams[k]);
    }
    sql += ") GROUP BY gram";
    const auto counts = db_.Query(sql, args);
    // GROUP BY returns no row for a piece nobody holds, and the pieces are distinct, so fewer rows
    // than pieces means that no nick can contain the text.
    if (counts.size() < grams.size()) return out;  // some piece is in no nick
    const auto rarest = std::min_element(counts.begin(), counts.end(),
                                         [](const DbRow& a, const DbRow& b) { return a.Int(1) < b.Int(1); });
    if (lowered.size() == 3)  // the text is its own piece: every holder matches
      rows = db_.Query(
          "SELECT u_publicid FROM nick_grams WHERE gram = ? AND u_publicid <> ? ORDER BY updated DESC LIMIT ?",
          {rarest->Text(0), text, want});
    else
      // The nick is read per candidate (a sub-select), in the piece's recency order, so
      // the planner cannot trade the few look-ups for a scan of every nick.
      rows = db_.Query(
          "SELECT u_publicid FROM (SELECT g.u_publicid, g.updated, "
          "(SELECT LOWER(a.nick) FROM accounts a WHERE a.u_publicid = g.u_publicid) AS nick "
          "FROM nick_grams g WHERE g.gram = ? AND g.u_publicid <> ?) c "
          "WHERE c.nick LIKE ? ESCAPE '\\' ORDER BY c.updated DESC LIMIT ?",
          {rarest->Text(0), text, pattern, want});
  } else {
    // One or two letters (or letters outside ASCII, which the database may lower
    // differently): a scan, as short texts match many nicks anyway.
    rows = db_.Query(
        "SELECT u_publicid FROM accounts WHERE LOWER(nick) LIKE ? ESCAPE '\\' AND u_publicid <> ? "
        "ORDER BY updated DESC LIMIT ?",
        {pattern, text, want});
  }
  // The queries exclude the id equal to the text, so an exact match added earlier is not listed
  // twice.
  for (const auto& r : rows) out.push_back(r.Text(0));
  return out;
}

std::vector<std::string> Accounts::NickGrams(const std::string& nick) {
  // Three consecutive characters (UTF-8 sequences kept whole), ASCII letters lowered,
  // each piece once, in order of first appearance.
  std::vector<std::size_t> starts;
  // Bytes of the form 10xxxxxx continue a character, so only the others mark a start.
  for (std::size_t i = 0; i < nick.size(); ++i)
    if (((unsigned char)nick[i] & 0xC0) != 0x80) starts.push_back(i);
  // The end position closes the last piece: "abcd" has starts 0 to 4 and gives "abc" and "bcd".
  // Fewer than three characters give no pieces.
  starts.push_back(nick.size());
  std::vector<std::string> out;
  for (std::size_t k = 0; k + 3 < starts.size(); ++k) {
    std::string g = nick.substr(starts[k], starts[k + 3] - starts[k]);
    for (char& c : g) c = char(std::tolower((unsigned char)c));
    if (std::find(out.begin(), out.end(), g) == out.end()) out.push_back(std::move(g));
  }
  return out;
}

// Removes the old pieces first so that a former nick no longer matches. The callers here run it
// inside a transaction, which keeps the delete and the inserts together.
void Accounts::IndexNick(const std::string& u_publicid, const std::string& nick, std::int64_t updated) {
  db_.Exec("DELETE FROM nick_grams WHERE u_publicid = ?", {u_publicid});
  for (const auto& g : NickGrams(nick))
    db_.Exec("INSERT INTO nick_grams (gram, u_publicid, updated) VALUES (?, ?, ?)", {g, u_publicid, updated});
}

// Recreates the whole table from accounts, passing each account's own `updated` so that the search
// order survives the rebuild.
void Accounts::RebuildNickIndex() {
  db_.Transaction([&] {
    db_.Exec("DELETE FROM nick_grams");
    for (const auto& r : db_.Query("SELECT u_publicid, nick, updated FROM accounts"))
      IndexNick(r.Text(0), r.Text(1), r.Int(2));
  });
}

}  // namespace server
