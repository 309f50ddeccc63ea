/*
 * Builds the ghost service's addresses and runs its four HTTP exchanges as routines. Each one
 * starts a request, waits for it, parses the body and ends by calling its callback, if there is
 * one, with a result or an error text. In race mode GhostIdFetcher::Start asks for a mix of
 * successful and fallen ghosts and passes each returned id to GhostGenerator, while GhostFetcher
 * gets the recorded file for an id. The upload reads the ghost file back from disk, so the
 * recorder must have closed it first.
 */
#include "game/ghosts/GhostService.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/platform/Application.h"
#include "engine/platform/Settings.h"
#include "game/config/ConfigApi.h"
#include "game/config/Util.h"
#include "game/core/GameState.h"
#include "game/ghosts/GhostGenerator.h"
#include "game/level/Ranks.h"
#include "game/profile/CachedPrefs.h"
#include "game/profile/Prefs.h"

namespace game {

using engine::Log;

namespace {
// An empty string means that no override is set, which is how Configure with empty arguments
// returns to the defaults. Being local to the function, the string exists before its first use,
// whatever the order of static initialisation.
std::string& ApiOverride() {
  static std::string s;
  return s;
}
std::string& FilesOverride() {
  static std::string s;
  return s;
}
// Drops every trailing slash, because the callers append paths that begin with one: "base//"
// becomes "base".
std::string Trimmed(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}
// A transport error text wins; without one the status is used, as in "HTTP 404".
std::string ErrorOf(const net::http::Response& r) {
  if (!r.error.empty()) return r.error;
  return "HTTP " + std::to_string(r.status);
}
}  // namespace

void GhostService::Configure(std::string apiBase, std::string filesBase) {
  ApiOverride() = Trimmed(std::move(apiBase));
  FilesOverride() = Trimmed(std::move(filesBase));
}

std::string GhostService::ApiBase() {
  if (!ApiOverride().empty()) return ApiOverride();
  if (auto s = engine::Settings::Get(kApiSetting)) return Trimmed(*s);
  return Trimmed(ConfigApi::Settings().infoBase);
}

// Without its own override or setting this follows ApiBase, including an override given there.
std::string GhostService::FilesBase() {
  if (!FilesOverride().empty()) return FilesOverride();
  if (auto s = engine::Settings::Get(kFilesSetting)) return Trimmed(*s);
  return ApiBase();
}

// ---- ghost count ----

engine::Routine CheckGhostCountCo(std::string mapname, GhostCountCallback callback) {
  const std::string url = GhostService::ApiBase() + "/ghostcount/" + mapname;
  Log::Info("CheckGhostCountCo: " + url);
  auto pending = GameHttp().Get(url);
  const net::http::Response r = co_await engine::Await(pending);
  std::string error;
  std::optional<CheckGhostResponse> answer;
  if (r.ok) {
    answer = ParseGhostCount(r.body, &error);
  } else {
    error = ErrorOf(r);
  }
  if (!answer) {
    Log::Error("Error CheckGhostCountCo: " + error);
    // GhostRecorder::LevelSetup loops until this callback runs, so each path out of the routine
    // has to make the call.
    if (callback) callback(std::nullopt, error);
    co_return;
  }
  Log::Info(std::string("CheckGhostCountCo enableGhostRecording: ") + (answer->enableGhostRecording ? "True" : "False") +
            " count: " + std::to_string(answer->ghostCount));
  if (callback) callback(answer, std::nullopt);
}

// ---- upload ----

engine::Routine GhostUploader::SendRecordingRoutine(GhostData gd, std::string filePath, GhostUploadCallback cb) {
  Log::Warning("routineSendRecording");
  std::string text;
  {
    std::ifstream in(filePath, std::ios::binary);
    if (in) text.assign(std::istreambuf_iterator<char>(in), {});
    if (!in && !in.eof()) text.clear();
  }
  // A file that did not open and a file with nothing in it both leave text empty and end here,
  // before the upload is counted.
  if (text.empty()) {
    const std::string error = "the ghost file " + filePath + " could not be read";
    Log::Error("Upload failed: " + error);
    if (cb) cb(std::nullopt, error);
    co_return;
  }
  UploadAccount account{Prefs::Guid(), CachedPrefs::GetString(PString::u_key, "")};
  const std::string body = net::json::Dump(UploadPayload(gd, text, engine::Application::Version(), account));
  struct InFlight {  // given back also when the routine is stopped with its level
    InFlight() { ++GhostUploader::inFlight; }
    ~InFlight() { --GhostUploader::inFlight; }
  };
  // The optional lets the count be given back as soon as the answer is in, before the callback
  // runs; if the routine is destroyed while waiting, the destructor does it.
  std::optional<InFlight> counted;
  counted.emplace();
  net::http::Headers headers;
  headers.emplace_back(std::string("Content-Type"), std::string("application/json"));
  auto pending = GameHttp().PostJson(GhostService::ApiBase() + "/ghostupload", body, std::move(headers));
  const net::http::Response r = co_await engine::Await(pending);
  counted.reset();
  if (!r.ok) {
    std::string error = ErrorOf(r);
    // Only a short answer joins the error text: 511 bytes are appended, 512 are not.
    if (!r.body.empty() && r.body.size() < 512) error += ": " + r.body;
    Log::Error("Upload failed: " + error);
    if (cb) cb(std::nullopt, error);
    co_return;
  }
  Log::Info("Upload success: " + r.body.substr(0, 512));
  // The HTTP status alone decides success here; the error stays empty whatever the body holds.
  if (cb) cb(ParseUploadAnswer(r.body), std::nullopt);
}

// ---- ghost ids ----

std::string GhostIdFetcher::IdsUrl(const std::string& mapname, int failCount, int successCount, int rankid) {
  return GhostService::ApiBase() +
         fmt::format("/ghostids/{0}?failCount={1}&successCount={2}&rankid={3}", mapname, failCount, successCount,
                     rankid);
}

void GhostIdFetcher::Start() {
  if (!GameState::raceMode) {
    Log::Info("GhostIdFetcher iptal, race mode aktif degil");
    return;
  }
  auto& map = GameState::i()->ActiveMapScene;
  if (!map) return;
  GetGhostIds(map->serverMapName);
}

void GhostIdFetcher::GetGhostIds(const std::string& mapname) {
  auto& map = GameState::i()->ActiveMapScene;
  const int limit = map ? map->MaxSuccessGhost : 0;
  // Nine opponents in all: a limit above nine would ask for a negative number of
  // fallen ghosts, so the successful ones are capped at nine.
  const int cap = std::clamp(limit, 0, 9);
  // Developer switch (benches, screenshots): a fixed number of successful ghosts.
  const int pinned = engine::Settings::GetInt("dev.raceSuccessGhosts", -1);
  // The test hook comes first, then the developer setting, then the draw, whose upper bound is
  // exclusive: a limit of 4 draws from 0 to 4, a limit of 12 from 0 to 9. Without a map the limit
  // is 0 and all nine ghosts asked for are fallen ones.
  int successCount = successCountFor ? successCountFor(cap)
                     : pinned >= 0   ? pinned
                                     : engine::Random::Range(0, cap + 1);
  // The hook and the setting may exceed the cap: 7 with a cap of 4 becomes 4, which leaves
  // failCount at 5.
  successCount = std::clamp(successCount, 0, cap);
  const int failCount = 9 - successCount;
  const int rankid = GameManagerHelpers::RankIndexBul(GameManagerHelpers::RankBelirle());
  Log::Info("MaxSuccessGhost: " + std::to_string(limit) + "--- successCount: " + std::to_string(successCount));
  StartRoutine(GetGhostIdsCo(mapname, failCount, successCount, rankid,
                             [this, mapname](std::optional<std::vector<GhostIdItem>> ids, std::optional<std::string>) {
                               if (!ids) return;
                               if (ids->empty()) {
                                 Log::Info("GetGhostIds: ghost bulamadi, payload.ghostIds.Count 0");
                                 return;
                               }
                               Log::Info("GetGhostIds: " + mapname);
                               // Looked up when the answer arrives, not when the request is sent;
                               // without a generator the ids are only logged.
                               auto* gen = GhostGenerator::i();
                               for (auto& item : *ids) {
                                 Log::Info("GetGhostIds " + item.id + " " + item.type + " ");
                                 if (gen) gen->GenerateNewGhost(item.id);
                               }
                             }));
}

engine::Routine GhostIdFetcher::GetGhostIdsCo(std::string mapname, int failCount, int successCount, int rankid,
                                              GhostIdsCallback callback) {
  const std::string url = IdsUrl(mapname, failCount, successCount, rankid);
  Log::Info("GetGhostIds: " + url);
  auto pending = GameHttp().Get(url);
  const net::http::Response r = co_await engine::Await(pending);
  std::string error;
  std::optional<std::vector<GhostIdItem>> ids;
  int skipped = 0;
  if (r.ok)
    ids = ParseGhostIds(r.body, &error, &skipped);
  else
    error = ErrorOf(r);
  if (!ids) {
    Log::Error("Error fetching ghost: " + error);
    if (callback) callback(std::nullopt, error);
    co_return;
  }
  // Entries that could not be used do not fail the request; the remaining ids are still delivered.
  if (skipped > 0) Log::Warning("GetGhostIds: " + std::to_string(skipped) + " unusable ids left out");
  if (callback) callback(std::move(ids), std::nullopt);
}

// ---- ghost files ----

void GhostFetcher::GetGhost(const std::string& ghostid, GhostFileCallback callback) {
  StartRoutine(GetGhostCo(ghostid, std::move(callback)));
}

engine::Routine GhostFetcher::GetGhostCo(std::string ghostid, GhostFileCallback callback) {
  const std::string url = GhostService::FilesBase() + "/ghostfiles/" + ghostid;
  Log::Info(url);
  auto pending = GameHttp().Get(url);
  const net::http::Response r = co_await engine::Await(pending);
  std::string error;
  std::optional<GetGhostPayload> file;
  if (r.ok)
    file = ParseGhostFile(r.body, &error);
  else
    error = ErrorOf(r);
  if (!file) {
    Log::Error("Error fetching ghost: " + ghostid + ": " + error);
    if (callback) callback(std::nullopt, error);
    co_return;
  }
  Log::Info("Ghost nick: " + file->nick);
  if (callback) callback(std::move(file), std::nullopt);
}

}  // namespace game
