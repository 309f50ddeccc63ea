#pragma once
// Map files: JSON scenes under content/maps (format in content/maps/README.md).
// Parse checks everything and names the file, the place and the field of the first
// problem; Build creates the objects into the scene being built.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/Math.h"
#include "game/core/MapScene.h"
#include "game/level/Elements.h"

namespace engine {
class Scene;
class Transform;
}  // namespace engine

namespace game {

struct ComponentDef {
  std::string type;
  nlohmann::ordered_json params;  // checked by Parse
};

struct ObjectDef {
  std::string name;
  std::string tag = "Untagged";
  std::string shape = "none";  // none, box, wedge, ramp, cylinder, convex
  engine::Vec3 position{0}, rotation{0}, scale{1};
  engine::Vec3 size{1};
  float radius = 0.5f, height = 1;
  std::vector<engine::Vec3> points;
  bool trigger = false, visible = true, active = true, solid = true;
  engine::Vec4 color{0.8f, 0.8f, 0.8f, 1};
  std::string pattern;  // "", "grid", "checker"
  std::optional<PhysicMaterialDesc> material;
  std::vector<ComponentDef> components;
  std::vector<ObjectDef> children;
};

struct ManagerDef {
  std::string type;
  nlohmann::ordered_json params;
  std::vector<ObjectDef> content;  // casual template
  std::vector<ObjectDef> column;   // infinite column piece
};

struct MapDef {
  std::string file;
  std::optional<OyunMode> mode;
  ManagerDef manager;
  std::optional<LevelFizikConfig> physics;
  float ResetY = -5;
  nlohmann::ordered_json environment;
  std::vector<ObjectDef> objects;
  nlohmann::ordered_json bot;  // the waypoint bot's route (read by the headless runner)
};

struct MapFile {
  // Limits of a map document: JSON nesting of any value, levels of "children",
  // and objects of the whole map once every "repeat" is expanded.
  static constexpr int kMaxJsonNesting = 100;
  static constexpr int kMaxChildDepth = 32;
  static constexpr long long kMaxObjects = 20000;

  // Parses a map document; on failure returns nullopt with error set to
  // "<file>: <place>.<field>: <problem>".
  static std::optional<MapDef> Parse(const std::string& text, const std::string& file, std::string& error);
  // Reads and parses a map by scene name ("maps/<name>.json") or by file path.
  static std::optional<MapDef> Load(const std::string& nameOrPath, std::string& error);
  // True when the name is a map scene or the path of a map file.
  static bool Exists(const std::string& nameOrPath);
  // Builds the map into the scene being built.
  static void Build(const MapDef& def);
  // Creates the objects under parent (templates), offset by `at`.
  static void Instantiate(const std::vector<ObjectDef>& defs, engine::Transform* parent, engine::Vec3 at);

  static std::optional<MapDef> ParseChecked(const std::string& text, const std::string& file, std::string& error);

  // The last map load: its error, if it failed.
  static inline std::string lastError;
  static inline bool lastFailed = false;
};

// Registers the fallback builder that loads map scenes from content/maps.
void RegisterMapSceneLoader();

}  // namespace game
