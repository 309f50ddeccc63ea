#pragma once
// The ghost service and the demo service: uploads checked and stored under
// server-made names, files answered only by those names.
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "server/core/Clock.h"
#include "server/core/Json.h"
#include "server/domain/Accounts.h"
#include "server/domain/FileStore.h"
#include "server/domain/Scores.h"
#include "server/domain/Verifier.h"
#include "server/store/Db.h"

namespace server {

struct ApiAnswer {
  int status = 200;
  Json body;
};

// Server map names of the catalogue's maps that record ghosts (surf and speedrun),
// read from the game's map catalogue; empty with `error` set when it cannot be read.
std::set<std::string> LoadGhostMaps(const std::filesystem::path& catalogue, std::string* error = nullptr);

// Uploads come from accounts ("guid" and "u_key" in the body, as "savedata" carries
// them) for maps of the catalogue. Per account: kPerMinute uploads a minute,
// kPerDay a day, and at most kPerAccountPerMap stored per map (a newer one replaces
// the account's oldest there), so no account can fill a map's store.
class Ghosts {
 public:
  static constexpr std::size_t kMaxUploadBytes = 4u << 20;
  // The upload body is a flat object of a dozen members; the ghost file inside it
  // holds ten samples a second (six values each) of runs up to an hour.
  static constexpr JsonLimits kBodyLimits{kMaxJsonDepth, 256};
  static constexpr JsonLimits kGhostLimits{kMaxJsonDepth, 250'000};
  static constexpr int kPerMinute = 4;
  static constexpr int kPerDay = 60;
  static constexpr int kPerAccountPerMap = 5;

  Ghosts(Db& db, FileStore& files, const Clock& clock, Accounts& accounts, std::set<std::string> maps,
         int maxPerMap = 300)
      : db_(db), files_(files), clock_(clock), accounts_(accounts), maps_(std::move(maps)), maxPerMap_(maxPerMap) {}

  Json Count(const std::string& map);
  ApiAnswer Upload(const std::string& body, const std::string& ip);
  // Up to successCount success ghosts and failCount fail ghosts, chosen around the
  // place the rank index points at (rank 1 near the slowest, 18 near the fastest).
  Json Ids(const std::string& map, int failCount, int successCount, int rankid);
  // The ghost file document as JSON text ("ghost" as an object), or nullopt for an
  // unknown id. The stored ghost text is spliced in, not rebuilt; a stored file that
  // is not a ghost within the limits (one kept before they existed) is removed.
  std::optional<std::string> File(const std::string& id);

 private:
  Db& db_;
  FileStore& files_;
  const Clock& clock_;
  Accounts& accounts_;
  std::set<std::string> maps_;
  int maxPerMap_;
  std::mutex uploadMu_;  // one upload at a time checks and uses an account's allowance

  void Forget(const std::string& id, const char* why);
};

class Demos {
 public:
  static constexpr std::size_t kMaxCompressed = 8u << 20;
  static constexpr std::size_t kMaxUncompressed = 64u << 20;
  // Sixty frames a second of a dozen values each: hours of play.
  static constexpr JsonLimits kDemoLimits{kMaxJsonDepth, 8'000'000};

  Demos(Db& db, FileStore& files, Scores& scores, const Clock& clock)
      : db_(db), files_(files), scores_(scores), clock_(clock) {}

  // A stored demo tied to its board entry is queued for the run check when a
  // checker is set (the answer's "verify" is then "pending", else "none").
  ApiAnswer Upload(const std::string& token, const std::string& roomGuid, const std::string& gz);
  void SetVerifier(Verifier* v) { verifier_ = v; }
  // Stores a check's verdict on the demo and its board entry; the entry's map when
  // a board changed.
  std::optional<std::string> Verdict(const VerifyJob& job, const VerifyResult& r);
  // {"fileName", "verify", "message"} of a stored demo; nullopt for an unknown name.
  std::optional<Json> VerdictOf(const std::string& fileName);
  // The stored file of that name. A file kept before uploads were checked is
  // checked at its first request and removed (with its board tie) when it fails.
  std::optional<std::filesystem::path> Find(const std::string& fileName);

 private:
  Db& db_;
  FileStore& files_;
  Scores& scores_;
  const Clock& clock_;
  Verifier* verifier_ = nullptr;
};

}  // namespace server
