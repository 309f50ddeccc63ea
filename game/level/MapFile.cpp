/*
 * Turns a JSON map text into a MapDef and the MapDef into live game objects. Load finds and reads
 * the file, Parse checks it and fills the definition, and Build creates the scene from that. The
 * raw JSON of components, manager and environment is kept and read a second time while building,
 * which relies on the checks made while parsing. References by name are collected first and looked
 * up once the objects they may point to are known, in parsing and in building alike.
 * RegisterMapSceneLoader ties this to scene loading and reports failure through
 * MapFile::lastFailed and lastError.
 */
#include "game/level/MapFile.h"
#include "game/level/ServerTimeAnimSync.h"
#include "game/ui/Lang.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <unordered_map>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/core/Scene.h"
#include "engine/core/Transform.h"
#include "engine/physics/Collider.h"
#include "engine/render/Components.h"
#include "engine/render/Material.h"
#include "engine/render/Mesh.h"
#include "engine/render/RenderSettings.h"
#include "engine/resources/Resources.h"
#include "game/level/MapJson.h"
#include "game/level/ModeManagers.h"

namespace game {

using engine::Vec3;
using json = nlohmann::ordered_json;

namespace {

// Bounds one object's "repeat"; a count outside 1 to 500 is refused before Objects starts copying.
constexpr int kMaxRepeat = 500;
// 8 * 1,048,576 = 8,388,608 bytes. Load compares the size on disk with this before it reads the
// content, and a file of exactly this size still passes.
constexpr size_t kMaxFileBytes = 8u << 20;
// Bounds on what a map may ask the builder for, checked before anything is copied.
constexpr int kMaxChildDepth = MapFile::kMaxChildDepth;
constexpr long long kMaxObjects = MapFile::kMaxObjects;

// "none" gives an object without collider or mesh, useful as a group, a start point or a carrier
// of components. Make and ShapePoints treat their last branch as a known shape because
// Parser::Object refuses names outside this set, so a new shape needs a branch in both.
const std::set<std::string> kShapes = {"none", "box", "wedge", "ramp", "cylinder", "convex"};

// Parameter kinds of each element type: f float, i int, b bool, v vec3, n object name.
const std::unordered_map<std::string, std::vector<std::pair<const char*, char>>> kComponents = {
    {"ScoreCollision", {{"SkorCarpani", 'f'}, {"split", 's'}}},
    {"LevelSonu", {}},
    {"JumpForce", {{"JumpForcePower", 'f'}, {"disableMaxHizY", 'b'}}},
    {"WallMaxSpeed", {{"maxSpeed", 'f'}}},
    {"SlowWall", {{"slowDownRatio", 'f'}}},
    {"WallCountDown", {{"CountDown", 'i'}}},
    {"Teleporter", {{"TeleportTarget", 'N'}, {"DieOnLevelComplete", 'b'}, {"SendKing", 'b'}}},
    {"Portal", {{"Target", 'N'}, {"minFrameDiff", 'f'}}},
    {"PortalManager", {}},
    {"PlatformCatcher", {}},
    {"BaslangicKutu", {}},
    {"Trap", {{"offset", 'v'}, {"duration", 'f'}, {"hold", 'f'}}},
    {"TrapTrigger", {{"trap", 'N'}}},
    {"TutorialCollusion", {{"TutorialIdx", 'i'}}},
    {"PlayeraTasi", {{"offset", 'v'}}},
    {"Mover", {{"offset", 'v'}, {"period", 'f'}}},
    {"ServerTimeAnimSync", {}},
};

// Manager fields: s start name, S list of start names, G list of group names, f, b.
const std::unordered_map<std::string, std::vector<std::pair<const char*, char>>> kManagers = {
    {"GamaManagerSurf", {{"SurfBaslangiclar", 'S'}, {"SurfHaritalar", 'G'}}},
    {"GamaManagerSpeedrun", {{"baslangic", 's'}}},
    {"GamaManagerParkour", {{"baslangicParkour", 's'}, {"particle_karlar", 'b'}, {"cameraDepthMode", 'b'}}},
    {"GamaManagerInfinite", {{"baslangicInfinite", 's'}, {"bosluk", 'v'}}},
    {"GamaManagerOperation", {{"baslangicOperationSafe", 's'}}},
    {"GamaManagerShowcase", {{"baslangicShowcase", 's'}}},
    {"GameManagerCasualNew",
     {{"baslangic", 's'}, {"SvCarpan", 'f'}, {"SkorCarpan", 'f'}, {"kutulariBuyut", 'b'}, {"KolayModeScale", 'f'}}},
    {"GameManagerTutorial", {{"baslangiclar", 'S'}, {"stages", 'T'}}},
};

// A name used somewhere in the map, kept until the lists are read, with the JSON path where it
// stood so that CheckRefs can point its message there.
struct NameRef {
  std::string name;
  std::string place;
};

// One Parser serves a whole map: names, collected references and the object total run across
// manager.content, manager.column and objects, so a name taken in one list cannot be used in
// another. Failure is passed up as false, with the message in error_.
class Parser {
 public:
  // The error text is held by reference and shared with the JsonReader objects made in the
  // methods, so the caller's string must outlive the Parser.
  Parser(std::string file, std::string& error) : file_(std::move(file)), error_(error) {}

  // Parses a list of objects nested `depth` levels of "children" deep. Every object
  // of the expanded tree (repeat copies included) counts against kMaxObjects;
  // `made` receives how many this list expands to.
  bool Objects(const json& arr, const std::string& place, std::vector<ObjectDef>& out, int depth = 0,
               long long* made = nullptr) {
    if (!arr.is_array()) return Fail(place, "expected a list");
    // The map's own lists have depth 0 and a list of children is one deeper than its parent's.
    // This test stops the recursion between Objects and Object before a deeper list is walked.
    if (depth > kMaxChildDepth)
      return Fail(place, "\"children\" nest deeper than " + std::to_string(kMaxChildDepth) + " levels");
    // Counts this list alone, with children and copies, and goes back to the caller as the
    // parent's kids. The member total_ runs over the whole map instead.
    long long listTotal = 0;
    for (size_t k = 0; k < arr.size(); ++k) {
      std::string at = place + "[" + std::to_string(k) + "]";
      ObjectDef o;
      int count = 1;
      Vec3 step(0), turn(0);
      long long kids = 0;
      if (!Object(arr[k], at, o, count, step, turn, depth, kids)) return false;
      // The children were counted once while parsing; the copies add the rest.
      const long long more = count + (count - 1) * kids;
      // Example: an object with 2 children and a repeat count of 3. The nested call has already
      // added the 2 children to total_, so more is 3 + 2 * 2 = 7 and total_ grows by 9 altogether,
      // equal to the 3 * (1 + 2) added to listTotal. Testing here refuses an oversized map before
      // the loop below makes its copies.
      if (total_ + more > kMaxObjects)
        return Fail(at, "the map expands to more than " + std::to_string(kMaxObjects) +
                            " objects (\"repeat\" copies included)");
      total_ += more;
      listTotal += count * (1 + kids);
      for (int r = 0; r < count; ++r) {
        ObjectDef c = o;
        // "wall" with a count of 3 becomes wall_0, wall_1 and wall_2, and references must use
        // those names because plain "wall" is not registered. With a count of 1 the name stays as
        // written.
        if (count > 1) c.name = o.name + "_" + std::to_string(r);
        // Copy 0 stays where the map puts it. With an offset of (0, 0, 5), copy 2 moves by (0, 0,
        // 10); the rotation step is added to the angles in the same way.
        c.position += step * float(r);
        c.rotation += turn * float(r);
        // Must come before the push_back, which moves the contents out of c.
        if (!Register(c, at)) return false;
        out.push_back(std::move(c));
      }
    }
    if (made) *made = listTotal;
    return true;
  }

  // Reads a single object and leaves the copying to Objects: count, step and turn hand back the
  // "repeat" values, and kids the expanded size of its children. Without a "repeat" section the
  // caller's start values stand, so count stays 1.
  bool Object(const json& j, const std::string& at, ObjectDef& o, int& count, Vec3& step, Vec3& turn, int depth,
              long long& kids) {
    JsonReader r(file_ + ": " + at, error_);
    if (!j.is_object()) return Fail(at, "expected an object");
    // Set before the fields are read, so an object without a "name" keeps it. The counter advances
    // for named objects too: of three childless objects with the middle one named, the others
    // become object1 and object3.
    o.name = "object" + std::to_string(++autoName_);
    if (!r.String(j, "name", o.name) || !r.String(j, "tag", o.tag) || !r.String(j, "shape", o.shape) ||
        !r.Vec3(j, "position", o.position) || !r.Vec3(j, "rotation", o.rotation) || !r.Vec3(j, "scale", o.scale) ||
        !r.Vec3(j, "size", o.size) || !r.Float(j, "radius", o.radius) || !r.Float(j, "height", o.height) ||
        !r.Bool(j, "trigger", o.trigger) || !r.Bool(j, "visible", o.visible) || !r.Bool(j, "active", o.active) ||
        !r.Bool(j, "solid", o.solid) || !r.String(j, "pattern", o.pattern))
      return false;
    if (o.name.empty()) return r.Fail("name", "must not be empty");
    if (!kShapes.count(o.shape)) return r.Fail("shape", "unknown shape \"" + o.shape + "\"");
    if (!o.pattern.empty() && o.pattern != "grid" && o.pattern != "checker")
      return r.Fail("pattern", "expected \"grid\" or \"checker\"");
    // Checked whatever the shape is, so a bad size is refused even where it would not be used.
    // RampMesh normalizes vectors built from size.x and size.y, and positive sizes keep their
    // length above zero.
    for (int k = 0; k < 3; ++k)
      if (o.size[k] <= 0 || o.size[k] > 100000) return r.Fail("size", "sizes must be positive");
    if (o.radius <= 0 || o.height <= 0) return r.Fail(o.radius <= 0 ? "radius" : "height", "must be positive");
    if (j.contains("color") && !Color(j["color"], o.color)) return r.Fail("color", "expected [r, g, b(, a)] or \"#rrggbb\"");
    if (j.contains("material")) {
      PhysicMaterialDesc m;
      if (!r.Material(j["material"], "material", m)) return false;
      o.material = m;
    }
    if (o.shape == "convex") {
      const json* pts = r.Array(j, "points", true);
      if (!pts) return false;
      for (size_t k = 0; k < pts->size(); ++k) {
        // The reader fetches values by key from an object, so the bare list entry is wrapped under
        // a made-up key to pass the same vector check. The message then names points[k], which the
        // map's writer can find.
        json holder = {{"p", (*pts)[k]}};
        Vec3 p;
        if (!r.Vec3(holder, "p", p)) return r.Fail("points[" + std::to_string(k) + "]", "expected 3 numbers");
        o.points.push_back(p);
      }
      // Three points always lie in one plane, so four is the least that can enclose a volume.
      if (o.points.size() < 4) return r.Fail("points", "a convex shape needs at least 4 points");
    }
    if (const json* comps = r.Array(j, "components")) {
      for (size_t k = 0; k < comps->size(); ++k)
        if (!Component((*comps)[k], at + ".components[" + std::to_string(k) + "]", o)) return false;
    }
    if (auto it = j.find("repeat"); it != j.end()) {
      JsonReader rr(file_ + ": " + at + ".repeat", error_);
      if (!it->is_object()) return r.Fail("repeat", "expected an object");
      // Once "repeat" is present its count is required, while offset and rotate may be left out
      // and then stay zero, which puts the copies in the same place.
      if (!rr.Int(*it, "count", count, true) || !rr.Vec3(*it, "offset", step) || !rr.Vec3(*it, "rotate", turn))
        return false;
      if (count < 1 || count > kMaxRepeat) return rr.Fail("count", "expected 1 to " + std::to_string(kMaxRepeat));
    }
    // The children enter names_ here, before Objects registers the object itself. If a child and
    // its parent share a name, the message is therefore given for the parent.
    if (auto it = j.find("children"); it != j.end())
      if (!Objects(*it, at + ".children", o.children, depth + 1, &kids)) return false;
    return true;
  }

  // Checks the parameters against the table and then stores the JSON object itself. AddElement
  // reads it again with plain get calls, so a parameter used there must also be listed in
  // kComponents, or its type goes unchecked until the build.
  bool Component(const json& j, const std::string& at, ObjectDef& o) {
    JsonReader r(file_ + ": " + at, error_);
    if (!j.is_object()) return Fail(at, "expected an object");
    ComponentDef c;
    if (!r.String(j, "type", c.type, true)) return false;
    auto it = kComponents.find(c.type);
    if (it == kComponents.end()) return r.Fail("type", "unknown element \"" + c.type + "\"");
    if (!Params(j, r, at, it->second)) return false;
    c.params = j;
    o.components.push_back(std::move(c));
    return true;
  }

  // The values are read into scratch variables and dropped: the purpose is to check types and to
  // collect object names in refs_. Keys outside the given field list are not looked at.
  bool Params(const json& j, JsonReader& r, const std::string& at, const std::vector<std::pair<const char*, char>>& fields) {
    for (auto& [key, kind] : fields) {
      float f;
      int i;
      bool b;
      Vec3 v;
      std::string s;
      switch (kind) {
        case 'f': if (!r.Float(j, key, f)) return false; break;
        case 'i': if (!r.Int(j, key, i)) return false; break;
        case 'b': if (!r.Bool(j, key, b)) return false; break;
        case 'v': if (!r.Vec3(j, key, v)) return false; break;
        // 'N' is a required reference and 's' an optional one. An empty text is not collected, so
        // CheckRefs does not look it up.
        case 'N':
        case 's':
          if (!r.String(j, key, s, kind == 'N')) return false;
          if (!s.empty()) refs_.push_back({s, at + "." + key});
          break;
        // 'S' and 'G' lists hold object names, which are checked later against the map. 'T' holds
        // plain texts, such as the tutorial stages, so its entries need to be strings but are not
        // looked up.
        case 'S':
        case 'G':
        case 'T': {
          const json* arr = r.Array(j, key);
          if (!arr) {
            // A null result can mean a missing key, which is allowed, or a value of the wrong
            // type. The shared error text tells the two apart, which works because ParseChecked
            // empties it at the start.
            if (!error_.empty()) return false;
            break;
          }
          for (size_t k = 0; k < arr->size(); ++k) {
            if (!(*arr)[k].is_string()) return r.Fail(std::string(key) + "[" + std::to_string(k) + "]", "expected a text");
            if (kind != 'T') refs_.push_back({(*arr)[k].get<std::string>(), at + "." + key + "[" + std::to_string(k) + "]"});
          }
          break;
        }
      }
    }
    return true;
  }

  // Adds the object's own name, and insert reports in the same step whether it was taken. Children
  // got their names in when their own list was parsed; inserting them again here would report them
  // as duplicates.
  bool Register(const ObjectDef& o, const std::string& at) {
    if (!names_.insert(o.name).second) return Fail(at + ".name", "another object is already named \"" + o.name + "\"");
    std::function<bool(const ObjectDef&)> kids = [&](const ObjectDef& d) {
      for (auto& c : d.children)
        if (!kids(c)) return false;
      return true;
    };
    return kids(o);
  }

  // Runs after the lists are parsed, because a reference may name an object that comes later. The
  // manager, for example, is read before "objects", where its start points usually stand.
  bool CheckRefs() {
    for (auto& r : refs_)
      if (!names_.count(r.name)) return Fail(r.place, "no object named \"" + r.name + "\"");
    return true;
  }

  // Returns false so that a caller can report and leave in one statement.
  bool Fail(const std::string& place, const std::string& problem) {
    error_ = file_ + ": " + place + ": " + problem;
    return false;
  }

  // For a list, out is written once all numbers have passed. Three numbers leave alpha at the 1
  // set in v, and values are clamped to 0 to 1: [2, 0.5, -1] becomes (1, 0.5, 0, 1).
  static bool Color(const json& c, engine::Vec4& out) {
    if (c.is_string()) return engine::render::ParseHexColor(c.get<std::string>(), out);
    if (!c.is_array() || (c.size() != 3 && c.size() != 4)) return false;
    engine::Vec4 v(1);
    for (size_t k = 0; k < c.size(); ++k) {
      if (!c[k].is_number()) return false;
      v[int(k)] = std::clamp(float(c[k].get<double>()), 0.0f, 1.0f);
    }
    out = v;
    return true;
  }

  std::string file_;
  std::string& error_;
  std::set<std::string> names_;
  std::vector<NameRef> refs_;
  // Counts the objects as written in the map, not their copies; the source of the "objectN" names.
  int autoName_ = 0;
  long long total_ = 0;  // objects of the expanded map so far
};

// A field that the map leaves out keeps the value c came in with. The chain stops at the first bad
// field, so the message is about that one.
bool ParseLevelFizik(const json& j, JsonReader& r, LevelFizikConfig& c) {
  return r.Bool(j, "SurfModeAnim", c.SurfModeAnim) && r.Bool(j, "SurfModeFizik", c.SurfModeFizik) &&
         r.Float(j, "BunnyMaxHiz", c.BunnyMaxHiz) && r.Float(j, "SurfMaxHiz", c.SurfMaxHiz) &&
         r.Float(j, "BunnyMaxHizTap", c.BunnyMaxHizTap) && r.Float(j, "SurfSlideMaxSpeed", c.SurfSlideMaxSpeed) &&
         r.Float(j, "BunnyArtisHizi", c.BunnyArtisHizi) && r.Float(j, "BunnysizYavaslamaHizi", c.BunnysizYavaslamaHizi) &&
         r.Float(j, "HavadaGazKesme", c.HavadaGazKesme) && r.Float(j, "JumpForce", c.JumpForce) &&
         r.Float(j, "Gravity", c.Gravity) && r.Float(j, "YerdeMaxHiz", c.YerdeMaxHiz) && r.Float(j, "MaxHizY", c.MaxHizY) &&
         r.Float(j, "SurfMaxHizDikey", c.SurfMaxHizDikey) && r.Float(j, "Don180MaxHiz", c.Don180MaxHiz) &&
         r.Float(j, "YerdeHizlanma", c.YerdeHizlanma) && r.Float(j, "YerdeYavaslama", c.YerdeYavaslama);
}

}  // namespace

// Entry for checked parsing: expected problems come back from ParseChecked as nullopt with a
// message, and an exception is turned into the same result here.
std::optional<MapDef> MapFile::Parse(const std::string& text, const std::string& file, std::string& error) {
  try {
    return ParseChecked(text, file, error);
  } catch (const std::exception& e) {  // a reader slip must not take the game down
    error = file + ": " + e.what();
    return std::nullopt;
  }
}

std::optional<MapDef> MapFile::ParseChecked(const std::string& text, const std::string& file, std::string& error) {
  // Params and the environment section read an empty text as "nothing went wrong", so a leftover
  // message from an earlier call would make a good map fail.
  error.clear();
  // Deep nesting is refused before parsing: copies and the builder recurse.
  if (!JsonNestingWithin(text, kMaxJsonNesting)) {
    error = file + ": syntax: nested deeper than " + std::to_string(kMaxJsonNesting) + " levels";
    return std::nullopt;
  }
  // Parsing without exceptions marks a bad text as discarded but gives no position. The same text
  // is then parsed again with exceptions on, just to get the message. An exception other than
  // parse_error leaves this function and is handled in Parse.
  json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded()) {
    // Find the place of the syntax error for the message.
    try {
      json again = json::parse(text);
    } catch (const json::parse_error& e) {
      error = file + ": syntax: " + e.what();
      return std::nullopt;
    }
    error = file + ": syntax: not valid JSON";
    return std::nullopt;
  }
  JsonReader top(file, error);
  if (!top.Object(doc, "document")) return std::nullopt;
  MapDef def;
  def.file = file;
  std::string format;
  int version = 0;
  if (!top.String(doc, "format", format, true)) return std::nullopt;
  if (format != "skarv-map") {
    top.Fail("format", "expected \"skarv-map\"");
    return std::nullopt;
  }
  if (!top.Int(doc, "version", version, true)) return std::nullopt;
  if (version != 1) {
    top.Fail("version", "this game reads version 1");
    return std::nullopt;
  }
  std::string mode;
  if (!top.String(doc, "mode", mode)) return std::nullopt;
  // The mode may be left out, and def.mode then stays as MapDef sets it. A name that is given must
  // be a known one.
  if (!mode.empty()) {
    def.mode = OyunModeFromName(mode);
    if (!def.mode) {
      top.Fail("mode", "unknown mode \"" + mode + "\"");
      return std::nullopt;
    }
  }
  Parser p(file, error);
  // manager
  auto mit = doc.find("manager");
  if (mit == doc.end() || !mit->is_object()) {
    top.Fail("manager", mit == doc.end() ? "missing" : "expected an object");
    return std::nullopt;
  }
  {
    JsonReader r(file + ": manager", error);
    if (!r.String(*mit, "type", def.manager.type, true)) return std::nullopt;
    auto known = kManagers.find(def.manager.type);
    if (known == kManagers.end()) {
      r.Fail("type", "unknown mode manager \"" + def.manager.type + "\"");
      return std::nullopt;
    }
    if (!p.Params(*mit, r, "manager", known->second)) return std::nullopt;
    def.manager.params = *mit;
    // "content" and "column" are templates: they are checked like "objects" and share their names
    // and object limit, but Build does not create them. BuildManager hands them to the casual and
    // infinite managers, which instantiate them on demand.
    if (auto c = mit->find("content"); c != mit->end())
      if (!p.Objects(*c, "manager.content", def.manager.content)) return std::nullopt;
    if (auto c = mit->find("column"); c != mit->end())
      if (!p.Objects(*c, "manager.column", def.manager.column)) return std::nullopt;
  }
  // physics
  if (auto it = doc.find("physics"); it != doc.end() && !it->is_null()) {
    JsonReader r(file + ": physics", error);
    if (!it->is_object()) {
      top.Fail("physics", "expected an object");
      return std::nullopt;
    }
    // The values go into a local config that reaches def once the section has been read without
    // error. A null "physics" counts as a missing one and skips this block.
    LevelFizikConfig c;
    if (!ParseLevelFizik(*it, r, c)) return std::nullopt;
    def.physics = c;
  }
  if (auto it = doc.find("fall"); it != doc.end()) {
    JsonReader r(file + ": fall", error);
    if (!it->is_object()) {
      top.Fail("fall", "expected an object");
      return std::nullopt;
    }
    if (!r.Float(*it, "ResetY", def.ResetY)) return std::nullopt;
  }
  if (auto it = doc.find("environment"); it != doc.end()) {
    if (!it->is_object()) {
      top.Fail("environment", "expected an object");
      return std::nullopt;
    }
    JsonReader r(file + ": environment", error);
    // Targets for type checks only, which is why one vector serves four fields. BuildEnvironment
    // reads the values again from def.environment, so a key it uses should be checked here too.
    float fog = 0;
    engine::Vec3 v;
    if (!r.Float(*it, "fogDensity", fog) || !r.Vec3(*it, "fogColor", v) || !r.Vec3(*it, "ambient", v) ||
        !r.Vec3(*it, "lightDirection", v) || !r.Vec3(*it, "lightColor", v))
      return std::nullopt;
    if (const json* skies = r.Array(*it, "skies"))
      for (size_t k = 0; k < skies->size(); ++k)
        if (!(*skies)[k].is_string()) {
          r.Fail("skies[" + std::to_string(k) + "]", "expected a text");
          return std::nullopt;
        }
    // The entries belong to "skies" by index, but the lengths need not match: BuildEnvironment
    // fills the gaps from the sky itself. Both ends of the range, 0 and 8, are accepted.
    if (const json* amb = r.Array(*it, "skyAmbient"))
      for (size_t k = 0; k < amb->size(); ++k)
        if (!(*amb)[k].is_number() || !((*amb)[k].get<double>() >= 0) || (*amb)[k].get<double>() > 8) {
          r.Fail("skyAmbient[" + std::to_string(k) + "]", "expected a number from 0 to 8");
          return std::nullopt;
        }
    // The two lists above are skipped on a null result, whether the key is missing or has the
    // wrong type. In the second case the error text is the one sign, so it is tested here before
    // the section is stored.
    if (!error.empty()) return std::nullopt;
    def.environment = *it;
  }
  if (auto it = doc.find("bot"); it != doc.end()) def.bot = *it;
  auto oit = doc.find("objects");
  // The key is required, but an empty list passes.
  if (oit == doc.end()) {
    top.Fail("objects", "missing");
    return std::nullopt;
  }
  if (!p.Objects(*oit, "objects", def.objects)) return std::nullopt;
  if (!p.CheckRefs()) return std::nullopt;
  return def;
}

namespace {
// Accepts two forms. Text of more than five characters ending in ".json" is a path and used as
// given; anything else is a name under the content's maps folder, so "intro" means
// maps/intro.json. An empty name or one containing ".." gives no path.
std::optional<std::filesystem::path> MapPath(const std::string& nameOrPath) {
  namespace fs = std::filesystem;
  if (nameOrPath.size() > 5 && nameOrPath.ends_with(".json")) {
    // With an error_code the file test answers false on trouble instead of throwing, so an
    // unreadable place counts as no map.
    std::error_code ec;
    if (fs::is_regular_file(nameOrPath, ec)) return fs::path(nameOrPath);
    return std::nullopt;
  }
  if (nameOrPath.empty() || nameOrPath.find("..") != std::string::npos) return std::nullopt;
  auto root = engine::Resources::ContentRoot() / "maps" / (nameOrPath + ".json");
  std::error_code ec;
  if (fs::is_regular_file(root, ec)) return root;
  return std::nullopt;
}
}  // namespace

// Tells whether a file is there, not whether it parses. The scene loader uses this to tell an
// unknown name from a broken map.
bool MapFile::Exists(const std::string& nameOrPath) { return MapPath(nameOrPath).has_value(); }

std::optional<MapDef> MapFile::Load(const std::string& nameOrPath, std::string& error) {
  auto path = MapPath(nameOrPath);
  if (!path) {
    error = nameOrPath + ": no such map";
    return std::nullopt;
  }
  std::error_code ec;
  auto size = std::filesystem::file_size(*path, ec);
  // ec is tested first because the size means nothing after a failed query.
  if (ec || size > kMaxFileBytes) {
    error = path->string() + ": " + (ec ? "cannot be read" : "larger than 8 MB");
    return std::nullopt;
  }
  // Binary mode keeps the bytes as they are on disk, without line end translation, so the
  // positions in syntax messages fit the file.
  std::ifstream f(*path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  // The copy through rdbuf does not set flags on f, so what this test sees is a failed open.
  if (!f && !f.eof()) {
    error = path->string() + ": cannot be read";
    return std::nullopt;
  }
  // Text for messages: a map given by name is shown as maps/name.json instead of its full place on
  // disk.
  std::string shown = nameOrPath.ends_with(".json") ? path->string() : "maps/" + nameOrPath + ".json";
  return Parse(ss.str(), shown, error);
}

// ---- building ----

namespace {

// A roof shape: the ridge runs along z at x = 0 and the two slopes fall to the lower side edges.
// The faces have their own normals, which keeps the edges sharp. The corners match the "ramp"
// points in ShapePoints, so change both together or the drawn shape and the collider will differ.
std::shared_ptr<engine::render::Mesh> RampMesh(const Vec3& s) {
  using engine::render::Mesh;
  auto m = std::make_shared<Mesh>();
  float w = s.x / 2, h = s.y / 2, l = s.z / 2;
  Vec3 bl(-w, -h, -l), br(w, -h, -l), blf(-w, -h, l), brf(w, -h, l), t(0, h, -l), tf(0, h, l);
  // A slope climbs by s.y over a run of s.x / 2, and swapping the two with one sign changed gives
  // the perpendicular. For a ramp 4 wide and 2 high the left edge is (2, 2) and its normal (-2,
  // 2), normalized to about (-0.71, 0.71).
  Vec3 nl = glm::normalize(Vec3(-s.y, s.x / 2, 0)), nr = glm::normalize(Vec3(s.y, s.x / 2, 0));
  m->AddQuad(bl, t, tf, blf, nl, engine::Vec2(1));
  m->AddQuad(br, brf, tf, t, nr, engine::Vec2(1));
  m->AddQuad(bl, blf, brf, br, Vec3(0, -1, 0), engine::Vec2(1));
  engine::render::Vertex a, b, c;
  a.position = bl, b.position = br, c.position = t;
  a.normal = b.normal = c.normal = Vec3(0, 0, -1);
  m->AddTriangle(a, b, c);
  a.position = blf, b.position = brf, c.position = tf;
  a.normal = b.normal = c.normal = Vec3(0, 0, 1);
  m->AddTriangle(a, b, c);
  m->MarkDirty();
  return m;
}

// Corners for the convex mesh collider, centred on the object's origin. A box does not come here
// because Make gives it a BoxCollider, and "convex" falls through to the points from the map,
// which size does not scale.
std::vector<Vec3> ShapePoints(const ObjectDef& o) {
  Vec3 s = o.size;
  float w = s.x / 2, h = s.y / 2, l = s.z / 2;
  // Four bottom corners and a top edge at +z, so the surface climbs from -z to +z.
  if (o.shape == "wedge")
    return {{-w, -h, -l}, {w, -h, -l}, {-w, -h, l}, {w, -h, l}, {-w, h, l}, {w, h, l}};
  if (o.shape == "ramp") return {{-w, -h, -l}, {w, -h, -l}, {-w, -h, l}, {w, -h, l}, {0, h, -l}, {0, h, l}};
  if (o.shape == "cylinder") {
    std::vector<Vec3> pts;
    // 20 steps of 18 degrees around the y axis, with a bottom and a top point at each, give 40
    // points. With radius 2, step 0 lies at x = 2, z = 0 and step 5 at x = 0, z = 2. The loop
    // stops at 19 because step 20 would repeat the first.
    for (int k = 0; k < 20; ++k) {
      float a = float(k) / 20 * 2 * engine::kPi;
      pts.push_back({std::cos(a) * o.radius, -o.height / 2, std::sin(a) * o.radius});
      pts.push_back({std::cos(a) * o.radius, o.height / 2, std::sin(a) * o.radius});
    }
    return pts;
  }
  return o.points;
}

// Text that matches none of the three, "Average" included, gives Average.
engine::PhysicMaterialCombine CombineMode(const std::string& s) {
  if (s == "Minimum") return engine::PhysicMaterialCombine::Minimum;
  if (s == "Multiply") return engine::PhysicMaterialCombine::Multiply;
  if (s == "Maximum") return engine::PhysicMaterialCombine::Maximum;
  return engine::PhysicMaterialCombine::Average;
}

// Works in two phases: Make creates objects and notes which fields want which names, then Resolve
// fills those fields. byName covers just the objects of this Builder, so with a fresh one per
// Instantiate call the references in a template copy stay within that copy.
class Builder {
 public:
  std::unordered_map<std::string, engine::GameObject*> byName;
  // set writes straight into a field of a component, so that component must stay alive until
  // Resolve has run.
  struct PendingRef {
    std::function<void(engine::GameObject*)> set;
    std::string name;
  };
  std::vector<PendingRef> refs;
  std::vector<Trap*> traps;
  std::vector<TrapTrigger*> triggers;

  // Creates the object, its components and, by recursion, its children. The offset applies to the
  // object passed in; children get zero because their positions are relative to a parent that has
  // already been moved.
  engine::GameObject* Make(const ObjectDef& o, engine::Transform* parent, Vec3 offset) {
    auto* g = engine::GameObject::Create(o.name, parent);
    g->tag = o.tag;
    auto* t = g->transform();
    t->SetLocalPosition(o.position + offset);
    t->SetLocalEulerAngles(o.rotation);
    t->SetLocalScale(o.scale);
    // A later object of the same name replaces the entry, as happens with the children of repeated
    // objects, whose names are the same in the copies.
    byName[o.name] = g;
    if (o.shape != "none") {
      // Without "solid" there is no collider, so "trigger" and "material" have no effect.
      // Visibility is separate: an invisible object can still collide or trigger.
      if (o.solid) {
        engine::Collider* col = nullptr;
        if (o.shape == "box") {
          auto* b = g->AddComponent<engine::BoxCollider>();
          b->SetSize(o.size);
          col = b;
        } else {
          auto* m = g->AddComponent<engine::MeshCollider>();
          m->SetConvex(true);
          m->SetMesh(ShapePoints(o), {});
          col = m;
        }
        col->SetIsTrigger(o.trigger);
        if (o.material) {
          auto pm = std::make_shared<engine::PhysicMaterial>();
          pm->name = o.material->name;
          pm->dynamicFriction = o.material->dynamicFriction;
          pm->staticFriction = o.material->staticFriction;
          pm->bounciness = o.material->bounciness;
          pm->frictionCombine = CombineMode(o.material->frictionCombine);
          pm->bounceCombine = CombineMode(o.material->bounceCombine);
          col->SetSharedMaterial(pm);
        }
      }
      if (o.visible) {
        using engine::render::Mesh;
        std::shared_ptr<Mesh> mesh;
        if (o.shape == "box" || o.shape == "convex")
          mesh = Mesh::Box(o.size);
        else if (o.shape == "wedge")
          mesh = Mesh::Wedge(o.size);
        else if (o.shape == "ramp")
          mesh = RampMesh(o.size);
        else
          mesh = Mesh::Cylinder(24, o.radius, o.height);
        // Pattern lines take the object's colour at 60 percent with full alpha, so a channel of
        // 0.5 becomes 0.3.
        engine::Vec4 lines(o.color.r * 0.6f, o.color.g * 0.6f, o.color.b * 0.6f, 1);
        std::shared_ptr<engine::render::Material> mat;
        if (o.pattern == "grid")
          mat = engine::render::Material::Grid(o.color, lines, 2);
        else if (o.pattern == "checker")
          mat = engine::render::Material::Checker(o.color, lines, 2);
        else
          mat = engine::render::Material::Colored(o.color);
        g->AddComponent<engine::render::MeshRenderer>(mesh, mat);
      }
    }
    for (auto& c : o.components) AddElement(g, c);
    for (auto& ch : o.children) Make(ch, t, Vec3(0));
    // Comes last, so that components and children are added while the object is still active. It
    // is in byName by now, so a reference can reach it even when inactive.
    if (!o.active) g->SetActive(false);
    return g;
  }

  template <class T>
  void Ref(engine::Ref<T>& field, const std::string& name) {
    // The component is looked up when Resolve runs, not here, because the named object may be made
    // later and must have its components by then.
    refs.push_back({[&field](engine::GameObject* g) { field = g->GetComponent<T>(); }, name});
  }
  void RefTransform(engine::Ref<engine::Transform>& field, const std::string& name) {
    refs.push_back({[&field](engine::GameObject* g) { field = g->transform(); }, name});
  }

  // Turns one checked component entry into an engine component; the fallbacks given here are the
  // defaults of the map format. The type names must match kComponents: a type listed there but
  // without a branch here would parse and then add nothing.
  void AddElement(engine::GameObject* g, const ComponentDef& c) {
    const json& p = c.params;
    auto F = [&](const char* k, float d) { return p.contains(k) ? float(p[k].get<double>()) : d; };
    auto B = [&](const char* k, bool d) { return p.contains(k) ? p[k].get<bool>() : d; };
    auto V = [&](const char* k, Vec3 d) {
      if (!p.contains(k)) return d;
      return Vec3(float(p[k][0].get<double>()), float(p[k][1].get<double>()), float(p[k][2].get<double>()));
    };
    auto S = [&](const char* k) { return p.contains(k) ? p[k].get<std::string>() : std::string(); };
    const std::string& t = c.type;
    if (t == "ScoreCollision") {
      auto* sc = g->AddComponent<ScoreCollision>();
      sc->SkorCarpani = F("SkorCarpani", 1);
      sc->split = S("split");
    } else if (t == "LevelSonu") {
      g->AddComponent<LevelSonu>();
    } else if (t == "JumpForce") {
      auto* j = g->AddComponent<JumpForce>();
      j->JumpForcePower = F("JumpForcePower", 30);
      j->disableMaxHizY = B("disableMaxHizY", false);
    } else if (t == "WallMaxSpeed") {
      g->AddComponent<WallMaxSpeed>()->maxSpeed = F("maxSpeed", 400);
    } else if (t == "SlowWall") {
      g->AddComponent<SlowWall>()->slowDownRatio = F("slowDownRatio", 0.2f);
    } else if (t == "WallCountDown") {
      auto* w = g->AddComponent<WallCountDown>();
      w->CountDown = p.contains("CountDown") ? int(p["CountDown"].get<double>()) : 0;
      // The wall needs a label to show its count, and it is made here as a child object: a wall
      // "w1" gets "w1_label". The label is not in byName, so references in the map cannot reach
      // it.
      auto* label = engine::GameObject::Create(g->name + "_label", g->transform())->AddComponent<TextLabel>();
      label->anchor = engine::Vec2(0.5f, 0);
      label->align = TextLabel::Align::Center;
      label->width = 200;
      label->plate = true;
      label->position = engine::Vec2(0, 80);
      label->size = 48;
      w->txtWallCountDown = label;
    } else if (t == "Teleporter") {
      auto* tp = g->AddComponent<Teleporter>();
      tp->DieOnLevelComplete = B("DieOnLevelComplete", false);
      tp->SendKing = B("SendKing", false);
      RefTransform(tp->TeleportTarget, S("TeleportTarget"));
    } else if (t == "Portal") {
      auto* po = g->AddComponent<Portal>();
      po->minFrameDiff = F("minFrameDiff", 10);
      RefTransform(po->Target, S("Target"));
    } else if (t == "PortalManager") {
      g->AddComponent<PortalManager>();
    } else if (t == "PlatformCatcher") {
      g->AddComponent<PlatformCatcher>();
    } else if (t == "BaslangicKutu") {
      g->AddComponent<BaslangicKutu>();
    } else if (t == "Trap") {
      auto* tr = g->AddComponent<Trap>();
      tr->offset = V("offset", Vec3(0));
      tr->duration = F("duration", 0.5f);
      tr->hold = F("hold", 1.5f);
      // Kept for Build, which pairs traps with their triggers after Resolve has filled the trap
      // field of the triggers.
      traps.push_back(tr);
    } else if (t == "TrapTrigger") {
      auto* tt = g->AddComponent<TrapTrigger>();
      Ref(tt->trap, S("trap"));
      triggers.push_back(tt);
    } else if (t == "TutorialCollusion") {
      g->AddComponent<TutorialCollusion>()->TutorialIdx = p.contains("TutorialIdx") ? int(p["TutorialIdx"].get<double>()) : 0;
    } else if (t == "PlayeraTasi") {
      g->AddComponent<PlayeraTasi>()->offset = V("offset", Vec3(0));
    } else if (t == "Mover") {
      auto* m = g->AddComponent<Mover>();
      m->offset = V("offset", Vec3(0));
      m->period = F("period", 4);
    } else if (t == "ServerTimeAnimSync") {
      g->AddComponent<ServerTimeAnimSync>();
    }
  }

  // Call after the last Make. A name that this Builder did not make leaves its field as it was,
  // and clearing the list drops the stored field addresses.
  void Resolve() {
    for (auto& r : refs)
      if (auto it = byName.find(r.name); it != byName.end()) r.set(it->second);
    refs.clear();
  }
};

// Looks in b.byName, so the objects must have been made already. A missing key or a name this
// Builder did not make gives an empty Ref.
engine::Ref<engine::Transform> StartRef(Builder& b, const json& p, const char* key) {
  if (!p.contains(key)) return {};
  auto it = b.byName.find(p[key].get<std::string>());
  return it == b.byName.end() ? engine::Ref<engine::Transform>() : engine::Ref<engine::Transform>(it->second->transform());
}

// Keeps the order of the map's list. Names this Builder did not make are skipped, so the result
// can be shorter than the list.
std::vector<engine::Ref<engine::Transform>> StartList(Builder& b, const json& p, const char* key) {
  std::vector<engine::Ref<engine::Transform>> out;
  if (p.contains(key))
    for (auto& n : p[key])
      if (auto it = b.byName.find(n.get<std::string>()); it != b.byName.end()) out.emplace_back(it->second->transform());
  return out;
}

// Creates the one mode manager and fills its start points from the objects already built. The
// template callbacks run later, when def may be gone, so they share ownership of a copy through
// keep. The local p points into def and must not be captured by them.
void BuildManager(Builder& b, const MapDef& def, const std::shared_ptr<MapDef>& keep) {
  const json& p = def.manager.params;
  auto F = [&](const char* k, float d) { return p.contains(k) ? float(p[k].get<double>()) : d; };
  auto B = [&](const char* k, bool d) { return p.contains(k) ? p[k].get<bool>() : d; };
  auto* g = engine::GameObject::Create(def.manager.type);
  const std::string& t = def.manager.type;
  if (t == "GamaManagerSurf") {
    auto* m = g->AddComponent<GamaManagerSurf>();
    m->SurfBaslangiclar = StartList(b, p, "SurfBaslangiclar");
    if (p.contains("SurfHaritalar"))
      for (auto& n : p["SurfHaritalar"])
        if (auto it = b.byName.find(n.get<std::string>()); it != b.byName.end()) m->SurfHaritalar.emplace_back(it->second);
  } else if (t == "GamaManagerSpeedrun") {
    g->AddComponent<GamaManagerSpeedrun>()->baslangic = StartRef(b, p, "baslangic");
  } else if (t == "GamaManagerParkour") {
    auto* m = g->AddComponent<GamaManagerParkour>();
    m->baslangicParkour = StartRef(b, p, "baslangicParkour");
    m->particle_karlar = B("particle_karlar", false);
    m->cameraDepthMode = B("cameraDepthMode", false);
  } else if (t == "GamaManagerInfinite") {
    auto* m = g->AddComponent<GamaManagerInfinite>();
    m->baslangicInfinite = StartRef(b, p, "baslangicInfinite");
    auto* cols = g->AddComponent<LevelManagerColumns>();
    if (p.contains("bosluk"))
      cols->bosluk = Vec3(float(p["bosluk"][0].get<double>()), float(p["bosluk"][1].get<double>()),
                          float(p["bosluk"][2].get<double>()));
    // Each call builds a new set of the column's objects under parent, shifted by at, with
    // references resolved inside that set.
    cols->columnTemplate = [keep](engine::Transform* parent, Vec3 at) {
      MapFile::Instantiate(keep->manager.column, parent, at);
    };
  } else if (t == "GamaManagerOperation") {
    g->AddComponent<GamaManagerOperation>()->baslangicOperationSafe = StartRef(b, p, "baslangicOperationSafe");
  } else if (t == "GamaManagerShowcase") {
    g->AddComponent<GamaManagerShowcase>()->baslangicShowcase = StartRef(b, p, "baslangicShowcase");
  } else if (t == "GameManagerCasualNew") {
    auto* m = g->AddComponent<GameManagerCasualNew>();
    m->baslangic = StartRef(b, p, "baslangic");
    m->SvCarpan = F("SvCarpan", 0.5f);
    m->SkorCarpan = F("SkorCarpan", 0.35f);
    m->kutulariBuyut = B("kutulariBuyut", false);
    m->KolayModeScale = F("KolayModeScale", 1.25f);
    m->contentTemplate = [keep](engine::Transform* parent) { MapFile::Instantiate(keep->manager.content, parent, Vec3(0)); };
  } else if (t == "GameManagerTutorial") {
    auto* m = g->AddComponent<GameManagerTutorial>();
    m->baslangiclar = StartList(b, p, "baslangiclar");
    if (p.contains("stages"))
      for (auto& s : p["stages"]) m->stageTexts.push_back(s.get<std::string>());
    // The stage video stands in as a panel with its caption; the front-end draws
    // it and its close button.
    // Both panels sit at the centre of the view and wrap their text to a width
    // that fits a 4:3 window too.
    auto centred = [](TextLabel* l, float size) {
      l->anchor = engine::Vec2(0.5f);
      l->align = TextLabel::Align::Center;
      l->width = 760;
      l->wrap = true;
      l->plate = true;
      l->position = engine::Vec2(0, -150);
      l->size = size;
    };
    auto button = [](HudButton* btn, const std::string& caption) {
      btn->caption = caption;
      btn->anchor = engine::Vec2(0.5f);
      btn->extent = engine::Vec2(300, 48);
      btn->position = engine::Vec2(-150, 70);
    };
    auto* vid = engine::GameObject::Create("TutorialVideo", g->transform());
    auto* caption = vid->AddComponent<TextLabel>();
    centred(caption, 32);
    auto* close = vid->AddComponent<HudButton>();
    button(close, "Continue (Space / Enter)");
    // The manager is held as a plain pointer, so the button must not be clicked after the manager
    // is gone. Its object is a child of the manager's.
    close->onClick = [m] { m->CloseVideo(); };
    m->vidContainer = vid;
    m->txtVideo = caption;
    auto* done = engine::GameObject::Create("TutorialComplete", g->transform());
    auto* doneText = done->AddComponent<TextLabel>();
    doneText->SetText(lang::T("Tutorial complete!"));
    centred(doneText, 40);
    auto* menu = done->AddComponent<HudButton>();
    button(menu, "Main menu");
    menu->onClick = [m] { m->CloseComplete(); };
    m->completeContainer = done;
  }
}

// RenderSettings is shared by the whole program, so its fields are written on each build with a
// fallback. A field set only when the map has the key would keep the value of the map loaded
// before.
void BuildEnvironment(const MapDef& def) {
  const json& e = def.environment;
  auto* g = engine::GameObject::Create("Environment");
  auto* env = g->AddComponent<LevelEnvironment>();
  auto V = [&](const char* k, Vec3 d) {
    if (!e.contains(k)) return d;
    return Vec3(float(e[k][0].get<double>()), float(e[k][1].get<double>()), float(e[k][2].get<double>()));
  };
  if (e.contains("skies"))
    for (auto& s : e["skies"]) env->skies.push_back(s.get<std::string>());
  // A sky is needed below, where front() picks the first one as the skybox.
  if (env->skies.empty()) env->skies = {"Day"};
  // Each sky's ambient intensity: the map's list, else the sky's own.
  for (size_t k = 0; k < env->skies.size(); ++k) {
    // Keeps env->ambient as long as env->skies, index for index. With two skies and "skyAmbient"
    // [2], the first gets 2 and the second its preset's own intensity, or 1 if no preset has that
    // name.
    const auto sky = engine::render::SkyMaterial::Preset(env->skies[k]);
    float a = sky ? sky->ambientIntensity : 1.0f;
    if (e.contains("skyAmbient") && k < e["skyAmbient"].size()) a = float(e["skyAmbient"][k].get<double>());
    env->ambient.push_back(a);
  }
  using engine::render::RenderSettings;
  env->ambientLight = V("ambient", Vec3(0.42f, 0.45f, 0.52f));
  RenderSettings::ambientLight = env->ambientLight;
  float fog = e.contains("fogDensity") ? float(e["fogDensity"].get<double>()) : 0.0f;
  // A missing or zero density switches fog off altogether.
  RenderSettings::fog = fog > 0;
  RenderSettings::fogDensity = fog;
  RenderSettings::fogColor = V("fogColor", Vec3(0.62f, 0.70f, 0.80f));
  RenderSettings::skybox = engine::render::SkyMaterial::Preset(env->skies.front());
  auto* sun = engine::GameObject::Create("Sun");
  sun->tag = "mainLight";
  // Normalized so that the map can give a direction of another length than 1. The default points
  // down with a slant.
  sun->transform()->SetForward(glm::normalize(V("lightDirection", Vec3(0.4f, -1, 0.3f))));
  auto* light = sun->AddComponent<engine::render::Light>();
  light->color = V("lightColor", Vec3(1, 0.96f, 0.9f));
}

}  // namespace

// The resting place is the local position at Start, so the motion in Update stays relative to the
// parent.
void Mover::Start() { rest_ = transform()->localPosition(); }
void Mover::Update() {
  if (period <= 0) return;
  // The position follows from the game clock and is not added up frame by frame, so it does not
  // drift. The remainder is taken in double before narrowing to float, which keeps precision when
  // the clock is large.
  double t = std::fmod(engine::Time::gameTime + phaseShift, double(period));
  // fmod keeps the sign of its first argument, so a negative phaseShift can give a negative
  // remainder; this brings it back into the period.
  if (t < 0) t += period;
  float ph = float(t) / period;
  // Eases from 0 to 1 and back within one period. With period 4 and time 9, t is 1, ph is 0.25 and
  // k is 0.5, half of the offset; at ph 0.5 the full offset is reached.
  float k = 0.5f - 0.5f * std::cos(ph * 2 * engine::kPi);
  transform()->SetLocalPosition(rest_ + offset * k);
}

// Builds a template under parent. A new Builder for each call lets the same names be built again
// without mixing up the references of earlier copies.
void MapFile::Instantiate(const std::vector<ObjectDef>& defs, engine::Transform* parent, Vec3 at) {
  Builder b;
  for (auto& o : defs) b.Make(o, parent, at);
  b.Resolve();
}

// The order matters: objects first, then Resolve, then the trap pairs that read resolved fields,
// then the manager that looks up start points by name.
void MapFile::Build(const MapDef& def) {
  // A copy for the manager's template callbacks, because the caller's def may end with the load
  // while the level still runs.
  auto keep = std::make_shared<MapDef>(def);
  Builder b;
  BuildEnvironment(def);
  auto* fizik = engine::GameObject::Create("LevelFizik")->AddComponent<LevelFizik>();
  fizik->levelFizik = def.physics;
  for (auto& o : def.objects) b.Make(o, nullptr, Vec3(0));
  b.Resolve();
  if (!b.traps.empty()) {
    auto* tm = engine::GameObject::Create("TrapManager")->AddComponent<TrapManager>();
    for (auto* t : b.traps) {
      // ListTraps and ListTrapsTriggers are filled side by side, so an index means the same trap
      // in both. A trap without a trigger gets an empty entry to keep them aligned, and if several
      // triggers name one trap the last one is taken.
      tm->ListTraps.emplace_back(t);
      TrapTrigger* match = nullptr;
      for (auto* tt : b.triggers)
        if (tt->trap.get() == t) match = tt;
      tm->ListTrapsTriggers.emplace_back(match);
    }
  }
  BuildManager(b, def, keep);
  if (auto* down = engine::FindObjectOfType<PlayerDownControl>(true)) down->ResetY = def.ResetY;
}

// Installs the builder that the scene manager calls with a scene name. False means that there is
// no such map, while a map that exists but fails to parse gives true with lastFailed set, so
// callers have to look at that flag as well.
void RegisterMapSceneLoader() {
  engine::SceneManager::SetFallbackBuilder([](const std::string& name, engine::Scene&) {
    if (!MapFile::Exists(name)) {
      MapFile::lastFailed = true;
      MapFile::lastError = name + ": no such map";
      engine::Log::Error("map " + MapFile::lastError);
      return false;
    }
    std::string err;
    auto def = MapFile::Load(name, err);
    if (!def) {
      MapFile::lastFailed = true;
      MapFile::lastError = err;
      engine::Log::Error(err);
      return true;  // an empty scene; the level shell goes back
    }
    // Reset before building, so a failure of an earlier map does not stick to this one, while an
    // exception in Build can still set it again. In that case the objects made so far stay in the
    // scene.
    MapFile::lastFailed = false;
    MapFile::lastError.clear();
    try {
      MapFile::Build(*def);
    } catch (const std::exception& e) {
      MapFile::lastFailed = true;
      MapFile::lastError = def->file + ": " + e.what();
      engine::Log::Error(MapFile::lastError);
    }
    return true;
  });
}

}  // namespace game
