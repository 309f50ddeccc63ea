#pragma once
// Player accounts: the stored save-data record, the server-issued identity
// (userid, key, public id), the referral code and the public profile.
//
// A connection is bound to an account only through "savedata" carrying the
// account's guid and the key this server issued for it; later requests on that
// connection act for that account only.
#include <optional>
#include <string>
#include <vector>

#include "server/core/Clock.h"
#include "server/core/Json.h"
#include "server/store/Db.h"

namespace server {

struct Identity {
  std::string userid;
  std::string guid;
  std::string guidsub;  // first 12 characters of guid: what scoreboards show (never a key)
  std::string u_publicid;
  std::string nick;
};

struct SaveOutcome {
  std::optional<Identity> identity;  // set when the record proved its account
  Json answer = Json::object();      // the "savedata" answer: {"result": {...}} or {} when refused
  std::string refusal;               // why no identity (for the log), empty otherwise
};

struct RefcodeOutcome {
  std::string result;  // "self_refcode", "invalid_refcode" or "refcode_success"
  Json answer;         // on success: the "savedata" answer with "refcode_result": true
};

struct DeleteOutcome {
  bool ok = false;
  std::int64_t countScores = 0;
  std::string error;
};

class Accounts {
 public:
  static constexpr std::size_t kMaxRecordBytes = 64 * 1024;
  // A key is never handed out again to whoever names the guid. Only while it was
  // never presented back (its answer was probably lost), only to a key-less record
  // from the device that created the account (or last proved it), and only this long
  // after it was issued, does that device get a fresh one. Past that, the operator's
  // ResetKey opens the window once more for that device.
  static constexpr std::int64_t kRekeyWindowSec = 24 * 3600;

  Accounts(Db& db, const Clock& clock) : db_(db), clock_(clock) {}

  // Handles one "savedata" record. `mayIssueKey` is true on servers that answer
  // (menu room, friends server): only they create accounts and hand out keys.
  // The newer record (larger "toplam_sure") is kept; the answer carries the kept one.
  SaveOutcome Save(const Json& record, bool mayIssueKey);

  // Binds by guid and key without a record (e.g. a "playerinfo" that carries them).
  std::optional<Identity> Authenticate(const std::string& guid, const std::string& key);

  // The operator's reset for an owner locked out of an unconfirmed key: the
  // account's own device may be re-keyed within a fresh window. False when unknown.
  bool ResetKey(const std::string& u_publicid);

  std::optional<Identity> ByPublicId(const std::string& u_publicid);
  std::optional<Identity> ByUserId(const std::string& userid);

  // Referral limits: a device (the redeemer's stored deviceid) redeems once, never
  // the owner's own device; an owner takes at most kReferralsPerDay redemptions a
  // UTC day. The owner's bonus is granted once the redeemer has played (a score of
  // its own on a game server): at once when it has, else with its first score.
  static constexpr int kReferralsPerDay = 3;
  RefcodeOutcome UseRefcode(const Identity& who, const std::string& code);
  // The redeemer played: its pending referral bonus goes to the owner. True when one did.
  bool GrantReferral(const std::string& redeemerUserid);
  // Erases the account of `who` when userid and deviceid match what is stored.
  DeleteOutcome Delete(const Identity& who, const std::string& userid, const std::string& deviceid);

  // Public profile shown to others (from the last "playerinfo"). True when it changed
  // (its change time is then recorded for ProfilesChangedAfter).
  bool SetProfile(const Identity& who, const Json& profile);
  struct ProfileChange {
    std::string u_publicid;
    std::int64_t changedMs = 0;
  };
  // Profiles changed after `afterMs`, oldest first, at most `limit`.
  std::vector<ProfileChange> ProfilesChangedAfter(std::int64_t afterMs, std::size_t limit);
  std::int64_t LastProfileChangeMs();
  Json Profile(const std::string& u_publicid);  // null when unknown
  // Public ids whose nick contains `text` (case-insensitive) or equal it.
  std::vector<std::string> Search(const std::string& text, std::size_t limit);
  // Rebuilds the nick index the search reads from every account's nick (after nicks
  // were written around this class, e.g. by a bulk import).
  void RebuildNickIndex();
  // The pieces of a nick the index keeps.
  static std::vector<std::string> NickGrams(const std::string& nick);

  // The answer "savedata" would carry for this account now.
  Json AnswerFor(const std::string& userid, const std::string& plainKey = {});

 private:
  void IndexNick(const std::string& u_publicid, const std::string& nick, std::int64_t updated);

  Db& db_;
  const Clock& clock_;
};

}  // namespace server
