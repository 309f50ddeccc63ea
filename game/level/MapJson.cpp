/*
 * Checks bracket depth on raw JSON text and reads typed fields out of parsed objects. The scalar
 * and vector readers look up the key, check type and range, and assign the output last, so a
 * failed read leaves it untouched. Failures go into an error string owned by the caller, which
 * must outlive the reader, and return false so calls can be chained with && or ||.
 */
#include "game/level/MapJson.h"
#include <cmath>

namespace game {

bool JsonNestingWithin(std::string_view text, int maxDepth) {
  int depth = 0;
  bool inString = false;
  for (size_t k = 0; k < text.size(); ++k) {
    const char c = text[k];
    if (inString) {
      // The character after a backslash is skipped, so an escaped quote does not end the string.
      if (c == '\\')
        ++k;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      // With maxDepth 2, "[[1]]" passes and "[[[" fails at its third bracket. Bracket kinds are
      // not matched here.
      if (++depth > maxDepth) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

bool JsonReader::Fail(const std::string& field, const std::string& problem) {
  // With where_ "m.json: scenes[2]" and field "star2" the text starts "m.json: scenes[2].star2: ".
  // An empty field drops the dot.
  error_ = where_ + (field.empty() ? "" : "." + field) + ": " + problem;
  return false;
}

bool JsonReader::Object(const nlohmann::ordered_json& j, const std::string& what) {
  if (j.is_object()) return true;
  error_ = where_ + ": " + what + ": expected an object";
  return false;
}

// Null means either absent or not a list; for an optional key only the error text tells them
// apart. The result points into obj.
const nlohmann::ordered_json* JsonReader::Array(const nlohmann::ordered_json& obj, const char* key, bool required) {
  auto it = obj.find(key);
  if (it == obj.end()) {
    if (required) Fail(key, "missing");
    return nullptr;
  }
  if (!it->is_array()) {
    Fail(key, "expected a list");
    return nullptr;
  }
  return &*it;
}

bool JsonReader::String(const nlohmann::ordered_json& obj, const char* key, std::string& out, bool required) {
  auto it = obj.find(key);
  if (it == obj.end()) return required ? Fail(key, "missing") : true;
  if (!it->is_string()) return Fail(key, "expected a text");
  out = it->get<std::string>();
  return true;
}

bool JsonReader::Float(const nlohmann::ordered_json& obj, const char* key, float& out, bool required) {
  auto it = obj.find(key);
  if (it == obj.end()) return required ? Fail(key, "missing") : true;
  if (!it->is_number()) return Fail(key, "expected a number");
  // Read as double so the range is checked before narrowing to float.
  double d = it->get<double>();
  if (!std::isfinite(d) || std::abs(d) > 1e9) return Fail(key, "number out of range");
  out = float(d);
  return true;
}

bool JsonReader::Int(const nlohmann::ordered_json& obj, const char* key, int& out, bool required) {
  auto it = obj.find(key);
  if (it == obj.end()) return required ? Fail(key, "missing") : true;
  if (!it->is_number()) return Fail(key, "expected a number");
  double d = it->get<double>();
  // Written as a negated range so NaN fails too; the cast below is undefined outside int.
  // Fractions are cut toward zero, 2.9 giving 2.
  if (!(d >= -2147483648.0 && d <= 2147483647.0)) return Fail(key, "number out of range");
  out = int(d);
  return true;
}

bool JsonReader::Bool(const nlohmann::ordered_json& obj, const char* key, bool& out, bool required) {
  auto it = obj.find(key);
  if (it == obj.end()) return required ? Fail(key, "missing") : true;
  if (!it->is_boolean()) return Fail(key, "expected true or false");
  out = it->get<bool>();
  return true;
}

bool JsonReader::Vec3(const nlohmann::ordered_json& obj, const char* key, engine::Vec3& out, bool required) {
  auto it = obj.find(key);
  if (it == obj.end()) return required ? Fail(key, "missing") : true;
  if (!it->is_array() || it->size() != 3) return Fail(key, "expected 3 numbers");
  // Filled locally so a bad third number cannot leave out half written.
  engine::Vec3 v;
  for (int k = 0; k < 3; ++k) {
    if (!(*it)[k].is_number()) return Fail(key, "expected 3 numbers");
    double d = (*it)[k].get<double>();
    if (!std::isfinite(d) || std::abs(d) > 1e7) return Fail(key, "number out of range");
    v[k] = float(d);
  }
  out = v;
  return true;
}

bool JsonReader::Material(const nlohmann::ordered_json& j, const char* key, PhysicMaterialDesc& out) {
  if (!j.is_object()) return Fail(key, "expected an object");
  // The nested reader extends the place and shares the error string. Reading stops at the first
  // bad field, with earlier fields already stored in out.
  JsonReader r(where_ + "." + key, error_);
  return r.String(j, "name", out.name) && r.Float(j, "dynamicFriction", out.dynamicFriction) &&
         r.Float(j, "staticFriction", out.staticFriction) && r.Float(j, "bounciness", out.bounciness) &&
         r.String(j, "frictionCombine", out.frictionCombine) && r.String(j, "bounceCombine", out.bounceCombine);
}

}  // namespace game
