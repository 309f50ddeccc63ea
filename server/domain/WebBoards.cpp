/*
 * Turns the map catalogue and the stored scores and demos into the JSON the web pages read.
 * LoadCatalogueMaps filters the catalogue file into the entries that the class is built with.
 * Boards keeps one document of all maps behind a mutex, and Board picks its answer out of that
 * document, while Demos queries the store on each call and Catalogue and Scene read only the
 * entries.
 */
#include "server/domain/WebBoards.h"

#include <fstream>
#include <iterator>
#include <set>

#include "server/core/Text.h"

namespace server {
namespace {

// One to 64 characters, with no dot, slash or capital: "surf_deep" passes, "Surf-Deep" fails at
// its first letter.
bool IsSceneName(const std::string& s) {
  if (s.empty() || s.size() > 64) return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

}  // namespace

std::vector<CatalogueMap> LoadCatalogueMaps(const std::filesystem::path& catalogue, std::string* error) {
  std::vector<CatalogueMap> out;
  std::ifstream f(catalogue, std::ios::binary);
  // The iterators read the buffer directly and leave the stream's state alone, so the test of f
  // below still tells whether the file opened.
  const Json doc = ParseOrNull(std::string(std::istreambuf_iterator<char>(f), {}));
  if (!f || !doc.is_object() || !doc.contains("scenes") || !doc["scenes"].is_array()) {
    if (error) *error = "cannot read the map catalogue " + catalogue.string();
    return out;
  }
  std::set<std::string> seen;
  for (const auto& e : doc["scenes"]) {
    const auto scene = ReadStr(e, "sceneName", 64), name = ReadStr(e, "serverMapName", 64);
    // The first entry with a server name wins. The insert stands last so that an entry refused for
    // another reason does not take the name from a later good one.
    if (!scene || !name || !IsSceneName(*scene) || !IsRoomName(*name) || !seen.insert(*name).second) continue;
    out.push_back({*scene, *name, ReadStrOr(e, "listingMapName", 64).value_or(""),
                   ReadStrOr(e, "oyunMode", 32).value_or("")});
  }
  return out;
}

// A null c means a board outside the catalogue: scene and mode stay empty and the map's own name
// is shown, as it is for an entry without a listing name.
Json WebBoards::Entry(const std::string& map, const CatalogueMap* c) {
  Json today = scores_.Board(map), alltime = scores_.AllTimeBoard(map);
  // The daily document's "count" is what it lists; the day's players are the ranking's.
  const Json players{{"today", scores_.Ranking(map, "")["count"]}, {"alltime", scores_.AllTimePlayers(map)}};
  return Json{{"map", map},
              {"scene", c ? c->scene : ""},
              {"name", c && !c->listing.empty() ? c->listing : map},
              {"mode", c ? c->mode : ""},
              {"players", players},
              {"today", std::move(today)},
              {"alltime", std::move(alltime)}};
}

Json WebBoards::Boards() {
  // Held during the build too, so callers that arrive meanwhile wait and share the new document
  // instead of each building one.
  std::lock_guard lock(cacheMu_);
  const std::int64_t now = clock_.NowMs();
  // Built at 10000, the document serves until 14999 and is rebuilt at 15000. A clock set back, say
  // to 9000, also rebuilds, or the old copy would last until the clock caught up.
  if (cached_.is_null() || now - cachedAtMs_ >= kCacheMs || now < cachedAtMs_) {
    cached_ = BuildBoards();
    cachedAtMs_ = now;
  }
  return cached_;
}

Json WebBoards::BuildBoards() {
  Json list = Json::array();
  std::set<std::string> listed;
  for (const auto& c : maps_) {
    listed.insert(c.serverName);
    list.push_back(Entry(c.serverName, &c));
  }
  for (const auto& r : db_.Query("SELECT DISTINCT map FROM scores ORDER BY map")) {
    const std::string map = r.Text(0);
    // Board answers null for names that fail this test, so they are not listed either.
    if (listed.count(map) || !IsRoomName(map)) continue;
    list.push_back(Entry(map, nullptr));
  }
  return Json{{"day", UtcDayKey(clock_.NowMs())}, {"maps", std::move(list)}};
}

Json WebBoards::Board(const std::string& map) {
  if (!IsRoomName(map)) return nullptr;
  // As old as the cached document, so a new map's first run may show a few seconds late.
  const Json all = Boards();
  for (const auto& m : all["maps"])
    if (m["map"] == map) return m;
  // Not a catalogue map and no runs (as of the document): nothing to read.
  return Json{{"map", map}, {"scene", ""}, {"name", map}, {"mode", ""}, {"players", {{"today", 0}, {"alltime", 0}}},
              {"today", Scores::EmptyBoard(scores_.Limit())}, {"alltime", Scores::EmptyBoard(scores_.Limit())}};
}

Json WebBoards::Demos(const std::string& map) {
  // The left join keeps demos that no board entry points to; the file name settles the order of
  // equal creation times.
  const std::string sql =
      std::string("SELECT d.file, d.map, d.created, s.nick, s.timef, d.verify FROM demos d "
                  "LEFT JOIN scores s ON s.demo_file = d.file ") +
      (map.empty() ? "" : "WHERE d.map = ? ") + "ORDER BY d.created DESC, d.file ASC LIMIT ?";
  const std::int64_t limit = kDemoListLimit;
  // The bound values must match the placeholders, and the map's "?" is there only when a map is
  // given.
  const auto rows = map.empty() ? db_.Query(sql, {limit}) : db_.Query(sql, {map, limit});
  Json list = Json::array();
  for (const auto& r : rows) {
    Json e{{"file", r.Text(0)}, {"map", r.Text(1)}, {"created", r.Int(2)}, {"nick", nullptr}, {"time", nullptr},
           {"timef", nullptr}, {"verify", r.Text(5).empty() ? "none" : r.Text(5)}};
    // A null time means that the join found no entry, so nick and both times stay null.
    if (!r.IsNull(4)) {
      e["nick"] = r.Text(3);
      e["time"] = RenderTimeMS(r.Real(4));
      e["timef"] = r.Real(4);
    }
    list.push_back(std::move(e));
  }
  return Json{{"demos", std::move(list)}};
}

Json WebBoards::Catalogue() const {
  Json list = Json::array();
  for (const auto& c : maps_)
    list.push_back(Json{{"scene", c.scene}, {"map", c.serverName}, {"name", c.listing}, {"mode", c.mode}});
  return Json{{"maps", std::move(list)}};
}

// The first match wins. The pointer leads into maps_, so it must not outlive this object.
const CatalogueMap* WebBoards::Scene(const std::string& scene) const {
  for (const auto& c : maps_)
    if (c.scene == scene) return &c;
  return nullptr;
}

}  // namespace server
