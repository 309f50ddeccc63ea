/*
 * Takes in and hands out two kinds of recordings, ghosts and demos, each as a file in the
 * FileStore with a database row describing it. Ghosts need a signed-in account and are limited by
 * rate, by account and by map; demos need the token of a posted run. Both upload paths run their
 * refusals before storing, and write the file before the row. Stored content is checked again when
 * ghosts are read, and once for demos not yet marked as checked; what fails is removed, row and
 * file. A demo tied to a board entry may go to the verifier, whose result comes back through
 * Verdict and on to Scores.
 */
#include "server/domain/Uploads.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

#include "engine/core/Log.h"
#include "server/core/Metrics.h"
#include "server/core/Text.h"

namespace server {

static const char* kGhostExt = ".json";
static const char* kDemoExt = ".json.gz";

std::set<std::string> LoadGhostMaps(const std::filesystem::path& catalogue, std::string* error) {
  std::set<std::string> out;
  std::ifstream f(catalogue, std::ios::binary);
  const Json doc = ParseOrNull(std::string(std::istreambuf_iterator<char>(f), {}));
  // Reading through the buffer iterators leaves the stream's state alone, so testing f here
  // detects a catalogue that could not be opened.
  if (!f || !doc.is_object() || !doc.contains("scenes") || !doc["scenes"].is_array()) {
    if (error) *error = "cannot read the map catalogue " + catalogue.string();
    return out;
  }
  for (const auto& scene : doc["scenes"]) {
    const auto mode = ReadStr(scene, "oyunMode", 32), name = ReadStr(scene, "serverMapName", 64);
    // Scenes that lack either field, have another mode or carry a name that is no room name are
    // skipped without an error.
    if (mode && name && (*mode == "Surf" || *mode == "Speedrun") && IsRoomName(*name)) out.insert(*name);
  }
  return out;
}

Json Ghosts::Count(const std::string& map) {
  std::int64_t n = 0;
  // An unknown map answers 0 and false without a query, so recording is never switched on for it.
  const bool known = maps_.count(map) > 0;
  if (known) {
    auto rows = db_.Query("SELECT COUNT(*) FROM ghosts WHERE map = ?", {map});
    n = rows.empty() ? 0 : rows[0].Int(0);
  }
  return Json{{"ghostCount", n}, {"enableGhostRecording", known && n < maxPerMap_}};
}

// Refusals run from cheap to costly: size, shape, fields, account, map, rates, then the ghost text
// itself. Each one is counted in the metrics under the same word the client gets.
ApiAnswer Ghosts::Upload(const std::string& body, const std::string& ip) {
  auto fail = [&](int status, const std::string& why) {
    Metrics::Global().Refusal(why);
    return ApiAnswer{status, Json{{"ip", ip}, {"res", "fail"}, {"map", ""}, {"nick", ""}, {"error", why}}};
  };
  if (body.size() > kMaxUploadBytes) return fail(413, "ghost-too-large");
  JsonFault fault = JsonFault::None;
  const Json j = ParseBounded(body, kBodyLimits, &fault);
  if (fault == JsonFault::TooDeep || fault == JsonFault::TooManyValues) return fail(400, "body-too-complex");
  if (!j.is_object()) return fail(400, "body-is-not-a-json-object");
  const auto nick = ReadStrOr(j, "nick", 64), flag = ReadStrOr(j, "flag", 64), mapid = ReadStrOr(j, "mapid", 64),
             version = ReadStrOr(j, "version", 32);
  const auto map = ReadStr(j, "mapname", 64), type = ReadStr(j, "type", 16), ghost = ReadStr(j, "ghost", kMaxUploadBytes);
  const auto time = ReadNum(j, "time");
  const auto len = ReadInt(j, "len", 0, 10'000'000), distance = ReadInt(j, "distance", -1'000'000'000, 1'000'000'000);
  if (!nick || !flag || !mapid || !version || !map || !type || !ghost || !time || !len || !distance)
    return fail(400, "missing-or-malformed-field");
  // The account first: nothing of an anonymous upload is looked at further.
  const auto guid = ReadStr(j, "guid", 64), key = ReadStr(j, "u_key", 128);
  const auto who = guid && key ? accounts_.Authenticate(*guid, *key) : std::nullopt;
  if (!who) return fail(401, "account-required");
  if (!maps_.count(*map)) return fail(400, "unknown-map");
  if (*type != "success" && *type != "fail") return fail(400, "invalid-type");
  if (*time < 0 || *time > 3600) return fail(400, "invalid-time");

  // Held until the end, so the limits counted below still hold when the rows are written; two
  // uploads running side by side here could otherwise both pass the same last free place.
  std::lock_guard lock(uploadMu_);
  const std::int64_t now = clock_.NowSec();
  // Taking the first row without a test relies on COUNT(*) giving one row even when nothing
  // matches.
  auto count = [&](const char* sql, DbParams p) { return db_.Query(sql, p)[0].Int(0); };
  // Every upload taken counts, also those a newer one replaced since.
  const char* taken = "SELECT COUNT(*) FROM ghost_uploads WHERE userid = ? AND created > ?";
  // A sliding window, not a calendar minute: uploads with a stamp later than 60 seconds ago count.
  if (count(taken, {who->userid, now - 60}) >= kPerMinute) return fail(429, "ghost-upload-rate");
  if (count(taken, {who->userid, now - 86400}) >= kPerDay) return fail(429, "ghost-upload-quota");
  // The ghost text is checked as it is read, never built: it is stored as sent.
  if (JsonShapeCheck(kGhostLimits, "moves").Run(*ghost) != JsonFault::None)
    return fail(400, "ghost-is-not-a-ghost-file");
  // The account's own ghosts on this map make room for the new one; beyond them the
  // map's store must have room.
  auto mine = db_.Query("SELECT id FROM ghosts WHERE map = ? AND userid = ? ORDER BY created, id", {*map, who->userid});
  const bool replaces = int(mine.size()) >= kPerAccountPerMap;
  // An account at its own limit swaps an old ghost for the new one, so the map's store does not
  // grow and its cap is not asked.
  if (!replaces && !Count(*map)["enableGhostRecording"].get<bool>()) return fail(409, "ghost-store-full-for-map");

  // The file goes first, so no row names a ghost that failed to be stored.
  auto name = files_.Put("ghosts", kGhostExt, *ghost);
  if (!name) return fail(500, "store-failed");
  // The id is the file name without its extension; File and Forget rebuild the name by adding the
  // extension again.
  const std::string id = name->substr(0, 24);
  // The stored nick is cut to 32, while the answer below repeats it as sent.
  db_.Exec(
      "INSERT INTO ghosts (id, map, mapid, type, nick, flag, time, len, distance, version, created, userid) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {id, *map, *mapid, *type, CutUtf8(*nick, 32), *flag, *time, *len, *distance, *version, now, who->userid});
  db_.Exec("INSERT INTO ghost_uploads (userid, created) VALUES (?, ?)", {who->userid, now});
  // Rows older than a day matter to neither window, so the table holds about one day of uploads.
  db_.Exec("DELETE FROM ghost_uploads WHERE created <= ?", {now - 86400});
  // mine was read before the insert, oldest first, so the new ghost is not in it. If the limit
  // were 3, an account holding 3 loses index 0, and one holding 5 loses 0 to 2; either way 3
  // remain with the new one.
  for (std::size_t i = 0; replaces && i + kPerAccountPerMap <= mine.size(); ++i) {
    db_.Exec("DELETE FROM ghosts WHERE id = ?", {mine[i].Text(0)});
    files_.Remove("ghosts", mine[i].Text(0) + kGhostExt, kGhostExt);
  }
  return ApiAnswer{200, Json{{"ip", ip}, {"res", "ok"}, {"map", *map}, {"nick", *nick}, {"error", ""}}};
}

Json Ghosts::Ids(const std::string& map, int failCount, int successCount, int rankid) {
  Json ids = Json::array();
  if (!IsRoomName(map)) return Json{{"ghostIds", ids}};
  // Clamping bounds the answer at 40 ids and turns negative requests into 0.
  failCount = std::clamp(failCount, 0, 20);
  successCount = std::clamp(successCount, 0, 20);
  // Maps rank 0 to 18 onto 0.0 to 1.0, so rank 9 gives 0.5, the middle of the ordering.
  const double share = std::clamp(rankid, 0, 18) / 18.0;
  // The order text goes straight into the SQL, so it must stay one of the fixed strings passed
  // below and never come from a request. Positions are taken within the first 2000 rows of that
  // order.
  auto pick = [&](const char* type, const char* order, int want) {
    if (want == 0) return;
    auto rows = db_.Query(std::string("SELECT id FROM ghosts WHERE map = ? AND type = ? ORDER BY ") + order +
                              " LIMIT 2000",
                          {map, std::string(type)});
    const int n = int(rows.size());
    if (n == 0) return;
    want = std::min(want, n);
    // A window of `want` ghosts centred on the rank's place in the ordering.
    int centre = int(std::lround(share * (n - 1)));
    // The clamp slides the window back inside the list instead of shortening it. With 100 ghosts
    // and 10 wanted, rank 9 has its centre at 50 and gives 45 to 54; rank 18 has it at 99 and
    // gives 90 to 99.
    int first = std::clamp(centre - want / 2, 0, n - want);
    for (int i = first; i < first + want; ++i) ids.push_back(Json{{"id", rows[i].Text(0)}, {"type", type}});
  };
  pick("success", "time DESC, id", successCount);  // slowest first: better ranks get faster ghosts
  // Shortest distance first, so better ranks get the failed runs that came further.
  pick("fail", "distance ASC, id", failCount);
  return Json{{"ghostIds", ids}};
}

// Builds the ghost document by joining texts, so a large ghost is never parsed into a JSON tree.
std::optional<std::string> Ghosts::File(const std::string& id) {
  if (id.size() != 24 || !IsLowerAlnum(id)) return std::nullopt;
  auto rows = db_.Query("SELECT nick, map, mapid, type, time, len, distance, version, flag FROM ghosts WHERE id = ?", {id});
  if (rows.empty()) return std::nullopt;
  auto text = files_.Read("ghosts", id + kGhostExt, kGhostExt);
  // A row without its file is deleted at once, so Ids stops offering it and it no longer takes a
  // place on the map.
  if (!text) {
    Forget(id, "its file is missing");
    return std::nullopt;
  }
  // The text is pasted unescaped into the answer below, so content that is no longer a well-formed
  // ghost would break the whole document.
  const JsonFault fault = JsonShapeCheck(kGhostLimits, "moves").Run(*text);
  if (fault != JsonFault::None) {
    Forget(id, ToString(fault));
    return std::nullopt;
  }
  const auto& r = rows[0];
  const Json head{{"_id", id}, {"nick", r.Text(0)}, {"mapname", r.Text(1)}, {"mapid", r.Text(2)},
                  {"type", r.Text(3)}, {"time", r.Real(4)}, {"len", r.Int(5)}, {"distance", r.Int(6)},
                  {"version", r.Text(7)}};
  // The result has the form {"_id":…,"ghost":<stored text>,"flag":"…"}; the header fields and the
  // flag go through DumpSafe because they hold text sent by players.
  std::string out = DumpSafe(head);
  out.pop_back();  // the closing brace: "ghost" and "flag" follow
  out.reserve(out.size() + text->size() + 64);
  out += ",\"ghost\":";
  out += *text;
  out += ",\"flag\":";
  out += DumpSafe(Json(r.Text(8)));
  out += '}';
  return out;
}

void Ghosts::Forget(const std::string& id, const char* why) {
  engine::Log::Warningf("ghost service: stored ghost {} removed: {}", id, why);
  // The row goes before the file, so there is no moment at which a row names a file already
  // removed.
  db_.Exec("DELETE FROM ghosts WHERE id = ?", {id});
  files_.Remove("ghosts", id + kGhostExt, kGhostExt);
}

ApiAnswer Demos::Upload(const std::string& token, const std::string& roomGuid, const std::string& gz) {
  auto fail = [](int status, const char* reason, const std::string& why) {
    Metrics::Global().Refusal(reason);
    return ApiAnswer{status, Json{{"status", "fail"}, {"message", why}, {"fileName", ""}}};
  };
  // Everything cheap first: the token must be a live one of an existing account
  // before a single byte is inflated.
  if (gz.size() > kMaxCompressed) return fail(413, "demo-too-large", "demo larger than 8 MiB");
  if (token.size() != 16 || !IsLowerAlnum(token)) return fail(400, "demo-token-malformed", "demoRandom must be 16 of [a-z0-9]");
  // Only looks at the token, so an upload refused by the checks below leaves it usable for another
  // try.
  const auto ticket = scores_.PeekToken(token);
  if (!ticket) return fail(403, "demo-token-unknown", "unknown or used demoRandom");
  // roomGuid is "<map>~<guid>"; its map part must name the run's map.
  const auto tilde = roomGuid.find('~');
  // For "map1~abc" the part compared is "map1". The test for a missing tilde is needed because
  // substr would otherwise return the whole text.
  if (roomGuid.size() > 256 || tilde == std::string::npos || roomGuid.substr(0, tilde) != ticket->map)
    return fail(400, "demo-room-mismatch", "roomGuid does not match the run");
  const GzipJsonCheck check = CheckGzipJson(gz, kMaxUncompressed, kDemoLimits, "frames");
  if (!check.ok) return fail(400, "demo-not-a-demo", "demoData is not a gzipped demo record of at most 64 MiB: " + check.why);
  // Another upload may have used the token while this one was being inflated, so the result counts
  // here and not the earlier look. From here on the token is spent, also when storing fails.
  if (!scores_.TakeToken(token)) return fail(403, "demo-token-unknown", "unknown or used demoRandom");

  auto name = files_.Put("demos", kDemoExt, gz);
  if (!name) return fail(500, "demo-store-failed", "store failed");
  // checked is 1 because the content has just passed, which lets Find skip its own check.
  db_.Exec("INSERT INTO demos (file, token, map, guidsub, bytes, created, checked) VALUES (?, ?, ?, ?, ?, ?, 1)",
           {*name, token, ticket->map, ticket->guidsub, std::int64_t(gz.size()), clock_.NowSec()});
  // False when a better run has taken the day's entry since; the demo is kept all the same, but is
  // not sent to the verifier.
  const bool tied = scores_.AttachDemo(token, *name);
  // Only a run on a board is worth playing again.
  bool pending = false;
  if (tied && verifier_) {
    const auto posted = scores_.TokenTime(token);
    const auto path = files_.Find("demos", *name, kDemoExt);
    // "pending" is reported only when the job was accepted. Without a verifier, a posted time, a
    // path or a place in the queue the answer says "none", and the upload still succeeds.
    if (posted && path && verifier_->Enqueue(VerifyJob{*name, *path, ticket->map, *posted})) {
      db_.Exec("UPDATE demos SET verify = 'pending' WHERE file = ?", {*name});
      pending = true;
    }
  }
  return ApiAnswer{200, Json{{"status", "ok"}, {"message", tied ? "demo stored" : "demo stored, run is not the best"},
                             {"fileName", *name}, {"verify", pending ? "pending" : "none"}}};
}

std::optional<std::string> Demos::Verdict(const VerifyJob& job, const VerifyResult& r) {
  // A result that is neither verified nor rejected becomes an empty state. That clears "pending",
  // VerdictOf then shows "none", and the function returns before the score is touched.
  const char* state = r.verify == "verified" ? "verified" : r.verify == "rejected" ? "rejected" : "";
  db_.Exec("UPDATE demos SET verify = ?, verify_message = ? WHERE file = ?", {std::string(state), r.message, job.file});
  if (r.verify == "rejected") {
    Metrics::Global().Refusal("run-rejected");
    engine::Log::Infof("demo service: run of {} on {} rejected: {}", job.file, job.map, r.message);
  }
  if (*state == '\0') return std::nullopt;
  // The returned map names the board that changed; nullopt means no entry holds this demo any
  // more.
  return scores_.MarkRun(job.file, r.verify == "verified" ? 1 : -1);
}

std::optional<Json> Demos::VerdictOf(const std::string& fileName) {
  if (!FileStore::IsOurName(fileName, kDemoExt)) return std::nullopt;
  auto rows = db_.Query("SELECT verify, verify_message FROM demos WHERE file = ?", {fileName});
  if (rows.empty()) return std::nullopt;
  const std::string state = rows[0].Text(0);
  return Json{{"fileName", fileName}, {"verify", state.empty() ? "none" : state}, {"message", rows[0].Text(1)}};
}

std::optional<std::filesystem::path> Demos::Find(const std::string& fileName) {
  // Names that do not have the store's own form are turned away before the database or the disk is
  // asked.
  if (!FileStore::IsOurName(fileName, kDemoExt)) return std::nullopt;
  auto rows = db_.Query("SELECT checked FROM demos WHERE file = ?", {fileName});
  if (rows.empty()) return std::nullopt;
  auto path = files_.Find("demos", fileName, kDemoExt);
  // Covers two cases with one return: a missing file gives nullopt, and an already checked one
  // gives its path.
  if (!path || rows[0].Int(0) != 0) return path;
  // Kept before uploads were checked: checked once now, and removed when it would
  // not pass today (no player's reader gets a demo the upload check refuses).
  auto gz = files_.Read("demos", fileName, kDemoExt);
  const GzipJsonCheck check = gz ? CheckGzipJson(*gz, kMaxUncompressed, kDemoLimits, "frames") : GzipJsonCheck{};
  if (!check.ok) {
    engine::Log::Warningf("demo service: stored demo {} removed: {}", fileName, check.why.empty() ? "unreadable" : check.why);
    // The board entry lets go of the demo first, then the row and the file go, so no entry is left
    // naming a demo that is gone. The run keeps its time and place.
    db_.Exec("UPDATE scores SET demo_file = '' WHERE demo_file = ?", {fileName});
    db_.Exec("DELETE FROM demos WHERE file = ?", {fileName});
    files_.Remove("demos", fileName, kDemoExt);
    return std::nullopt;
  }
  // Remembers the pass, so later reads do not inflate the demo again.
  db_.Exec("UPDATE demos SET checked = 1 WHERE file = ?", {fileName});
  return path;
}

}  // namespace server
