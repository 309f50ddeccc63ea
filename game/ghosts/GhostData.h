#pragma once
// A ghost: one recorded run sampled ten times a second, its JSON file form, and the
// records the ghost service exchanges. Readers of outside data are bounded and
// guarded: anything of the wrong shape is refused with a reason, never thrown.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Math.h"
#include "net/json/Json.h"

namespace game {

struct Move {
  int32_t x = 0, y = 0, z = 0;  // world position x 1000, truncated
  int32_t ry = 0, rw = 0;       // y and w of the body's rotation x 1000, truncated

  static Move From(const engine::Vec3& position, const engine::Quat& rotation);
  engine::Vec3 Position() const;
  engine::Quat Rotation() const;  // (0, ry/1000, 0, rw/1000)
};

struct GhostData {
  std::string nick, mapname, mapid, flag;
  int32_t len = 0;
  int32_t distance = 0;
  float time = 0;
  std::string type = "-";  // "success", "fail"; "-" while recording
  std::vector<Move> moves;
};

// Limits on what a ghost from outside may hold.
struct GhostLimits {
  static constexpr std::size_t kMaxBodyBytes = 4u << 20;  // a ghost file or answer, as text
  static constexpr std::size_t kMaxMoves = 36000;         // an hour at ten samples a second
  static constexpr int64_t kMaxCoordinate = 100'000'000;  // |x|, |y|, |z| x 1000: 100 000 world units
  static constexpr int64_t kMaxRotation = 1001;           // |ry|, |rw| x 1000
  static constexpr std::size_t kMaxIds = 20;
  static constexpr std::size_t kMaxIdLength = 64;
};

// The ghost file: keys "nick", "mapname", "mapid", "flag", "len", "distance",
// "time", "type", "moves" in that order; moves as {"x","y","z","ry","rw"}; compact.
net::json::Value GhostToJson(const GhostData& g);
std::string GhostFileText(const GhostData& g);
// A GhostData from its JSON object; nullopt with `error` set when it has the wrong shape.
std::optional<GhostData> GhostFromJson(const net::json::Value& v, std::string* error);

// The ghost-count answer.
struct CheckGhostResponse {
  int32_t ghostCount = 0;
  bool enableGhostRecording = false;
};
std::optional<CheckGhostResponse> ParseGhostCount(const std::string& body, std::string* error);

// The upload body: the ghost's fields, the version and the ghost file text; then the
// player's account (guid and the key the servers issued, as "savedata" carries
// them), which the service checks.
struct UploadAccount {
  std::string guid, u_key;
};
net::json::Value UploadPayload(const GhostData& g, const std::string& fileText, const std::string& version,
                               const UploadAccount& account);

struct ResultGhostUpload {
  std::string ip, res, map, nick, error;
};
ResultGhostUpload ParseUploadAnswer(const std::string& body);  // unknown or missing keys stay empty

struct GhostIdItem {
  std::string id, type;
};
// The id list; items with an unusable id (empty, too long, characters outside
// [A-Za-z0-9_-]) or type are left out and counted in `skipped`.
std::optional<std::vector<GhostIdItem>> ParseGhostIds(const std::string& body, std::string* error,
                                                      int* skipped = nullptr);

// The ghost file as the file store answers it; only "nick" and "ghost" are used.
struct GetGhostPayload {
  std::string _id, nick, mapname, mapid, type, version, flag;
  float time = 0;
  int32_t len = 0, distance = 0;
  GhostData ghost;
};
std::optional<GetGhostPayload> ParseGhostFile(const std::string& body, std::string* error);

}  // namespace game
