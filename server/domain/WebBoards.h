#pragma once
// What the web pages read: every map's daily and all-time boards, the stored
// demos, and the map catalogue (so a page can fetch a demo's map file).
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "server/core/Clock.h"
#include "server/core/Json.h"
#include "server/domain/Scores.h"
#include "server/store/Db.h"

namespace server {

struct CatalogueMap {
  std::string scene;       // the map file's name without ".json": [a-z0-9_]
  std::string serverName;  // the room and board name ("Surf-Deep")
  std::string listing;     // the name players see ("Deep")
  std::string mode;        // "Surf", "Speedrun", ...
};

// Every entry of the game's map catalogue with a usable scene and server name, in
// catalogue order; empty with `error` set when the file cannot be read.
std::vector<CatalogueMap> LoadCatalogueMaps(const std::filesystem::path& catalogue, std::string* error = nullptr);

class WebBoards {
 public:
  static constexpr int kDemoListLimit = 50;

  WebBoards(Db& db, Scores& scores, const Clock& clock, std::vector<CatalogueMap> maps)
      : db_(db), scores_(scores), clock_(clock), maps_(std::move(maps)) {}

  // A page may be reloaded by anyone at any rate; the store (which the rooms share)
  // builds the document at most once in this long.
  static constexpr std::int64_t kCacheMs = 5000;

  // {"day" (today, "yyyyMMdd" UTC), "maps":[{"map","scene","name","mode","players","today","alltime"}]}:
  // the catalogue's maps first, then any other board that holds runs ("scene" empty
  // for those). "players" counts who finished today and ever ({"today","alltime"}).
  // Built at most once per kCacheMs.
  Json Boards();
  // The same, built now (benches).
  Json BuildBoards();
  // One map's entry of Boards() (empty boards for a name it does not list), or null
  // when the name is not a board name.
  Json Board(const std::string& map);
  // {"demos":[{"file","map","created","nick","time","timef","verify"}]}: the newest
  // stored demos (of one map when `map` is not empty); nick and time come from the
  // board entry the demo is tied to and are null when it has none; "verify" is the
  // run check's state ("none", "pending", "verified", "rejected").
  Json Demos(const std::string& map);
  // {"maps":[{"scene","map","name","mode"}]}
  Json Catalogue() const;
  // The catalogue entry of a scene name, or null.
  const CatalogueMap* Scene(const std::string& scene) const;

 private:
  Db& db_;
  Scores& scores_;
  const Clock& clock_;
  std::vector<CatalogueMap> maps_;
  std::mutex cacheMu_;
  Json cached_;
  std::int64_t cachedAtMs_ = 0;

  Json Entry(const std::string& map, const CatalogueMap* c);
};

}  // namespace server
