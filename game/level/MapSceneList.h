#pragma once
// The map catalogue, read once from content/maps/catalogue.json (see
// content/maps/README.md), plus the map-name helpers.
#include <optional>
#include <string>
#include <vector>

#include "game/core/MapScene.h"

namespace game {

class MapSceneList {
 public:
  std::vector<MapScene> scenes;

  // Loaded on first use from "maps/catalogue"; an unreadable catalogue logs its
  // error and yields an empty list.
  static MapSceneList* i();
  // Replaces the loaded list (tests, tools).
  static void Set(MapSceneList list);
  static void Reload();

  const MapScene* FindSceneByServerMapName(const std::string& mapname) const;
  const MapScene* FindSceneBySceneName(const std::string& sceneName) const;

  // Parses a catalogue document; on failure returns nullopt and sets error to
  // "<where>: <field>: <problem>".
  static std::optional<MapSceneList> Parse(const std::string& text, const std::string& where, std::string& error);
};

struct MapIsimHelpers {
  static std::string ServerMapIsimGetir();
  static std::string ServerMapIsim();
  static std::string MapIsimKisalt(std::string mapIsim);
  static std::string MapIsimKisa();
};

}  // namespace game
