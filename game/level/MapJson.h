#pragma once
// Typed reads of map and catalogue JSON that name the file, the place and the
// field on every error ("maps/x.json: objects[3].box.size: expected 3 numbers").
// Missing optional fields keep the caller's value; a wrong type is an error.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/core/Math.h"
#include "game/core/MapScene.h"

namespace game {

// True when no value of the JSON text nests deeper than maxDepth lists and
// objects (brackets inside strings do not count). Cheap enough to run before a parse.
bool JsonNestingWithin(std::string_view text, int maxDepth);

class JsonReader {
 public:
  JsonReader(std::string where, std::string& error) : where_(std::move(where)), error_(error) {}

  bool Object(const nlohmann::ordered_json& j, const std::string& what);
  const nlohmann::ordered_json* Array(const nlohmann::ordered_json& obj, const char* key, bool required = false);
  bool String(const nlohmann::ordered_json& obj, const char* key, std::string& out, bool required = false);
  bool Float(const nlohmann::ordered_json& obj, const char* key, float& out, bool required = false);
  bool Int(const nlohmann::ordered_json& obj, const char* key, int& out, bool required = false);
  bool Bool(const nlohmann::ordered_json& obj, const char* key, bool& out, bool required = false);
  bool Vec3(const nlohmann::ordered_json& obj, const char* key, engine::Vec3& out, bool required = false);
  bool Material(const nlohmann::ordered_json& j, const char* key, PhysicMaterialDesc& out);
  bool Fail(const std::string& field, const std::string& problem);
  const std::string& where() const { return where_; }

 private:
  std::string where_;
  std::string& error_;
};

}  // namespace game
