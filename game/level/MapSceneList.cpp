/*
 * Holds the process-wide scene catalogue and answers lookups and name queries from it. The first
 * call to i() loads the JSON through Reload, which hands the text to Parse and swaps the result in
 * only if the whole document is good. Set replaces the list directly, and when called first it
 * spares the file load. The name helpers work from the active map scene in GameState rather than
 * from the list.
 */
#include "game/level/MapSceneList.h"

#include <nlohmann/json.hpp>

#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/resources/Resources.h"
#include "game/core/GameState.h"
#include "game/level/MapJson.h"

namespace game {

namespace {
// Empty until the first Reload or Set, which is how i() knows whether to load.
std::optional<MapSceneList>& Loaded() {
  static std::optional<MapSceneList> list;
  return list;
}
}  // namespace

MapSceneList* MapSceneList::i() {
  auto& l = Loaded();
  if (!l) Reload();
  // Reload stores a list before anything can fail, so this dereference is valid even when the file
  // is missing.
  return &*l;
}

void MapSceneList::Set(MapSceneList list) { Loaded() = std::move(list); }

void MapSceneList::Reload() {
  auto& l = Loaded();
  // Emptied first, so a failed load leaves an empty list, not the old one, and i() does not retry.
  // Pointers into the previous scenes end here.
  l = MapSceneList{};
  auto path = engine::Resources::Find("maps/catalogue", {".json"});
  if (!path) {
    engine::Log::Error("MapSceneList: maps/catalogue.json not found");
    return;
  }
  auto text = engine::Resources::LoadText("maps/catalogue");
  if (!text) return;
  std::string err;
  if (auto parsed = Parse(*text, path->string(), err))
    l = std::move(*parsed);
  else
    engine::Log::Error("MapSceneList: " + err);
}

std::optional<MapSceneList> MapSceneList::Parse(const std::string& text, const std::string& where,
                                                std::string& error) {
  // The false turns exceptions off; bad syntax comes back as a discarded value instead.
  auto doc = nlohmann::ordered_json::parse(text, nullptr, false);
  if (doc.is_discarded()) {
    error = where + ": not valid JSON";
    return std::nullopt;
  }
  JsonReader r(where, error);
  MapSceneList out;
  if (!r.Object(doc, "catalogue")) return std::nullopt;
  int version = 0;
  if (!r.Int(doc, "version", version, true) || version != 1) {
    // Int has already written an error for a missing or mistyped version. Only a readable but
    // different number, such as 2, gets this text, so error must be empty on entry.
    if (error.empty()) error = where + ": version: expected 1";
    return std::nullopt;
  }
  const nlohmann::ordered_json* arr = r.Array(doc, "scenes", true);
  if (!arr) return std::nullopt;
  for (size_t k = 0; k < arr->size(); ++k) {
    const auto& e = (*arr)[k];
    std::string at = "scenes[" + std::to_string(k) + "]";
    // A reader per entry, so messages carry the index of the failing scene.
    JsonReader er(where + ": " + at, error);
    if (!er.Object(e, at)) return std::nullopt;
    MapScene m;
    std::string mode;
    if (!er.String(e, "oyunMode", mode, true)) return std::nullopt;
    auto om = OyunModeFromName(mode);
    if (!om) {
      error = where + ": " + at + ".oyunMode: unknown mode \"" + mode + "\"";
      return std::nullopt;
    }
    m.oyunMode = *om;
    if (!er.String(e, "sceneName", m.sceneName, true) || !er.String(e, "serverMapName", m.serverMapName, true) ||
        !er.String(e, "listingMapName", m.listingMapName, true) || !er.String(e, "mapImage", m.mapImage) ||
        !er.Bool(e, "isDeathrun", m.isDeathrun) || !er.Float(e, "star2", m.star2) ||
        !er.Float(e, "star3", m.star3) || !er.Int(e, "MaxSuccessGhost", m.MaxSuccessGhost))
      return std::nullopt;
    // An absent key leaves the scene's material at its default; a present null is rejected, as it
    // is not an object.
    if (e.contains("player_kol_material")) {
      PhysicMaterialDesc pm;
      if (!er.Material(e["player_kol_material"], "player_kol_material", pm)) return std::nullopt;
      m.player_kol_material = pm;
    }
    out.scenes.push_back(std::move(m));
  }
  return out;
}

// Returns the first match, pointing into scenes, so the pointer lasts only until the list is
// replaced or changed. A miss is logged except for "menu".
const MapScene* MapSceneList::FindSceneByServerMapName(const std::string& mapname) const {
  for (auto& s : scenes)
    if (s.serverMapName == mapname) return &s;
  if (mapname != "menu") engine::Log::Error(mapname + " not found in MapSceneList");
  return nullptr;
}

const MapScene* MapSceneList::FindSceneBySceneName(const std::string& sceneName) const {
  for (auto& s : scenes)
    if (s.sceneName == sceneName) return &s;
  engine::Log::Error(sceneName + " not found in MapSceneList");
  return nullptr;
}

std::string MapIsimHelpers::ServerMapIsimGetir() {
  auto& a = GameState::i()->ActiveMapScene;
  // Without an active map scene the name is empty.
  std::string name = a ? a->serverMapName : "";
  engine::Log::Info("ServerMapIsimGetir: " + name);
  return name;
}

std::string MapIsimHelpers::ServerMapIsim() {
  engine::Scene* s = engine::SceneManager::GetActiveScene();
  std::string n = s ? s->name() : "";
  // These three scenes give "-" whatever map is active; with no active scene n is empty and the
  // active map's name is used.
  if (n == "mainmenu" || n == "kutu" || n == "wheel") return "-";
  return ServerMapIsimGetir();
}

std::string MapIsimHelpers::MapIsimKisalt(std::string mapIsim) {
  for (const char* p : {"Casual-", "Parkour-", "Speedrun-", "Surf-", "Infinite-"}) {
    // One left-to-right pass per prefix, as a text replace does; no re-scan.
    std::string pre(p), out;
    // Matches are cut anywhere in the name, so "Casual-Surf-x" becomes "x". Text joined by a cut
    // is not searched again for that prefix: "CasCasual-ual-x" ends as "Casual-x".
    size_t from = 0;
    for (size_t pos; (pos = mapIsim.find(pre, from)) != std::string::npos; from = pos + pre.size())
      out.append(mapIsim, from, pos - from);
    out.append(mapIsim, from, std::string::npos);
    mapIsim = std::move(out);
  }
  return mapIsim;
}

// Skips the "-" case of ServerMapIsim, so those scenes still yield the active map's name.
std::string MapIsimHelpers::MapIsimKisa() { return MapIsimKisalt(ServerMapIsimGetir()); }

}  // namespace game
