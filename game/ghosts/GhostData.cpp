/*
 * Turns ghosts into JSON and back, and reads what the ghost service answers. Body text passes
 * through ParseBounded, which limits its size and insists on a JSON object; the Opt helpers then
 * copy checked members out. A refusal travels back as a written reason plus false or nullopt.
 * ParseGhostFile hands its nested ghost to GhostFromJson, while the upload answer and the id list
 * tolerate bad members instead of failing outright.
 */
#include "game/ghosts/GhostData.h"

#include <cmath>

#include "game/core/ExtensionMath.h"

namespace game {

using net::json::Value;

// Just y and w of the rotation are kept, so a turn about the vertical axis survives and tilt is
// lost.
Move Move::From(const engine::Vec3& p, const engine::Quat& q) {
  Move m;
  m.x = ExtensionMath::ToIntPow3(p.x);
  m.y = ExtensionMath::ToIntPow3(p.y);
  m.z = ExtensionMath::ToIntPow3(p.z);
  m.ry = ExtensionMath::ToIntPow3(q.y);
  m.rw = ExtensionMath::ToIntPow3(q.w);
  return m;
}

engine::Vec3 Move::Position() const { return engine::Vec3(float(x), float(y), float(z)) / 1000.0f; }

// The parts are held in thousandths, so the result is only nearly of unit length: 707 and 707 give
// about 0.9998. GhostPlayer::Glide normalises before it sets a rotation.
engine::Quat Move::Rotation() const { return engine::Quat(float(rw) / 1000.0f, 0, float(ry) / 1000.0f, 0); }

Value GhostToJson(const GhostData& g) {
  Value moves = Value::array();
  for (const auto& m : g.moves) moves.push_back(Value{{"x", m.x}, {"y", m.y}, {"z", m.z}, {"ry", m.ry}, {"rw", m.rw}});
  Value v = Value::object();
  v["nick"] = g.nick;
  v["mapname"] = g.mapname;
  v["mapid"] = g.mapid;
  v["flag"] = g.flag;
  v["len"] = g.len;
  v["distance"] = g.distance;
  v["time"] = g.time;
  v["type"] = g.type;
  v["moves"] = std::move(moves);
  return v;
}

std::string GhostFileText(const GhostData& g) { return net::json::Dump(GhostToJson(g)); }

namespace {

// The result is false in every case, so a check can refuse with one return statement; a null error
// just drops the reason.
bool Fail(std::string* error, std::string why) {
  if (error) *error = std::move(why);
  return false;
}

// A string member; missing is allowed (stays empty), another type is not.
bool OptText(const Value& o, const char* key, std::string& out, std::string* error, std::size_t max = 256) {
  auto it = o.find(key);
  // Null counts as missing, and out keeps its default, which is how a ghost without "type" ends up
  // with "-".
  if (it == o.end() || it->is_null()) return true;
  if (!it->is_string()) return Fail(error, std::string("\"") + key + "\" is not a string");
  const auto& s = it->get_ref<const std::string&>();
  if (s.size() > max) return Fail(error, std::string("\"") + key + "\" is too long");
  out = s;
  return true;
}

// A whole number within [lo, hi]; integers only (a float with a fraction or beyond the range is refused).
bool OptWhole(const Value& o, const char* key, int64_t lo, int64_t hi, int64_t& out, std::string* error,
              bool required = false) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return required ? Fail(error, std::string("\"") + key + "\" is missing") : true;
  if (!it->is_number()) return Fail(error, std::string("\"") + key + "\" is not a number");
  double d = it->get<double>();
  if (it->is_number_integer()) {
    // Unsigned values are compared before the cast, since one above INT64_MAX would turn negative.
    // lo is not tested here: it is zero or less in each call, and hi must not be negative.
    if (it->is_number_unsigned()) {
      const auto u = it->get<uint64_t>();
      if (u > uint64_t(hi)) return Fail(error, std::string("\"") + key + "\" is out of range");
      out = int64_t(u);
      return true;
    }
    const auto i = it->get<int64_t>();
    if (i < lo || i > hi) return Fail(error, std::string("\"") + key + "\" is out of range");
    out = i;
    return true;
  }
  // Range and finiteness are settled before the cast below, because converting a double that does
  // not fit int64_t is undefined.
  if (!std::isfinite(d) || d < double(lo) || d > double(hi))
    return Fail(error, std::string("\"") + key + "\" is out of range");
  // Cuts toward zero: 12.9 is stored as 12.
  out = int64_t(std::trunc(d));
  return true;
}

bool OptSeconds(const Value& o, const char* key, float& out, std::string* error) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return true;
  if (!it->is_number()) return Fail(error, std::string("\"") + key + "\" is not a number");
  const double d = it->get<double>();
  // The upper bound is ten hours, inclusive. NaN needs isfinite, since it would slip past both
  // comparisons.
  if (!std::isfinite(d) || d < 0 || d > 36000) return Fail(error, std::string("\"") + key + "\" is out of range");
  out = float(d);
  return true;
}

std::optional<Value> ParseBounded(const std::string& body, std::string* error) {
  if (body.size() > GhostLimits::kMaxBodyBytes) {
    Fail(error, "answer of " + std::to_string(body.size()) + " bytes is too large");
    return std::nullopt;
  }
  std::string why;
  auto v = net::json::Parse(body, &why);
  if (!v) {
    Fail(error, "not JSON: " + why);
    return std::nullopt;
  }
  // Callers use find on the result straight away, relying on it being an object.
  if (!v->is_object()) {
    Fail(error, "not a JSON object");
    return std::nullopt;
  }
  return v;
}

bool UsableId(const std::string& id) {
  if (id.empty() || id.size() > GhostLimits::kMaxIdLength) return false;
  // unsigned char matters: isalnum is undefined for negative values, which bytes above 127 would
  // be where char is signed.
  for (unsigned char c : id)
    if (!(std::isalnum(c) || c == '_' || c == '-')) return false;
  return true;
}

}  // namespace

std::optional<GhostData> GhostFromJson(const Value& v, std::string* error) {
  if (!v.is_object()) {
    Fail(error, "ghost is not an object");
    return std::nullopt;
  }
  GhostData g;
  int64_t len = 0, distance = 0;
  // The chain stops at the first failure, so error names the first bad member. The bounds make the
  // int32_t casts below lossless.
  if (!OptText(v, "nick", g.nick, error) || !OptText(v, "mapname", g.mapname, error) ||
      !OptText(v, "mapid", g.mapid, error) || !OptText(v, "flag", g.flag, error) ||
      !OptText(v, "type", g.type, error, 16) || !OptWhole(v, "len", INT32_MIN, INT32_MAX, len, error) ||
      !OptWhole(v, "distance", INT32_MIN, INT32_MAX, distance, error) || !OptSeconds(v, "time", g.time, error))
    return std::nullopt;
  g.len = int32_t(len);
  g.distance = int32_t(distance);
  auto it = v.find("moves");
  if (it == v.end() || !it->is_array()) {
    Fail(error, "\"moves\" is missing or not a list");
    return std::nullopt;
  }
  // Tested before reserve, so the list length cannot drive the allocation past kMaxMoves entries.
  if (it->size() > GhostLimits::kMaxMoves) {
    Fail(error, "\"moves\" holds " + std::to_string(it->size()) + " moves, more than " +
                    std::to_string(GhostLimits::kMaxMoves));
    return std::nullopt;
  }
  g.moves.reserve(it->size());
  for (const auto& m : *it) {
    if (!m.is_object()) {
      Fail(error, "a move is not an object");
      return std::nullopt;
    }
    // The slots follow the field order of Move, which the push_back below relies on.
    int64_t c[5] = {0, 0, 0, 0, 0};
    const char* keys[5] = {"x", "y", "z", "ry", "rw"};
    for (int k = 0; k < 5; ++k) {
      const int64_t lim = k < 3 ? GhostLimits::kMaxCoordinate : GhostLimits::kMaxRotation;
      if (!OptWhole(m, keys[k], -lim, lim, c[k], error, true)) {
        // Accepted moves alone have been pushed, so the size is the index of the current one: a
        // third move without x reports "move 2".
        if (error) *error = "move " + std::to_string(g.moves.size()) + ": " + *error;
        return std::nullopt;
      }
    }
    g.moves.push_back(Move{int32_t(c[0]), int32_t(c[1]), int32_t(c[2]), int32_t(c[3]), int32_t(c[4])});
  }
  return g;
}

std::optional<CheckGhostResponse> ParseGhostCount(const std::string& body, std::string* error) {
  auto v = ParseBounded(body, error);
  if (!v) return std::nullopt;
  CheckGhostResponse r;
  int64_t count = 0;
  // A missing count is read as 0 and a missing recording flag as false; a wrong type refuses the
  // whole answer.
  if (!OptWhole(*v, "ghostCount", 0, INT32_MAX, count, error)) return std::nullopt;
  r.ghostCount = int32_t(count);
  auto it = v->find("enableGhostRecording");
  if (it != v->end() && !it->is_null()) {
    if (!it->is_boolean()) {
      Fail(error, "\"enableGhostRecording\" is not true or false");
      return std::nullopt;
    }
    r.enableGhostRecording = it->get<bool>();
  }
  return r;
}

Value UploadPayload(const GhostData& g, const std::string& fileText, const std::string& version,
                    const UploadAccount& account) {
  Value v = Value::object();
  v["nick"] = g.nick;
  v["flag"] = g.flag;
  v["mapname"] = g.mapname;
  v["mapid"] = g.mapid;
  v["type"] = g.type;
  v["time"] = g.time;
  v["len"] = g.len;
  v["distance"] = g.distance;
  v["version"] = version;
  // The file goes in as one JSON string, not as the nested object that ParseGhostFile reads.
  v["ghost"] = fileText;
  v["guid"] = account.guid;
  v["u_key"] = account.u_key;
  return v;
}

// There is no failure result: an unreadable body leaves all fields empty, and each member is read
// alone so that a bad one does not stop the others.
ResultGhostUpload ParseUploadAnswer(const std::string& body) {
  ResultGhostUpload r;
  auto v = ParseBounded(body, nullptr);
  if (!v) return r;
  std::string ignored;
  OptText(*v, "ip", r.ip, &ignored);
  OptText(*v, "res", r.res, &ignored);
  OptText(*v, "map", r.map, &ignored);
  OptText(*v, "nick", r.nick, &ignored);
  OptText(*v, "error", r.error, &ignored);
  return r;
}

std::optional<std::vector<GhostIdItem>> ParseGhostIds(const std::string& body, std::string* error, int* skipped) {
  auto v = ParseBounded(body, error);
  if (!v) return std::nullopt;
  auto it = v->find("ghostIds");
  if (it == v->end() || !it->is_array()) {
    Fail(error, "\"ghostIds\" is missing or not a list");
    return std::nullopt;
  }
  std::vector<GhostIdItem> out;
  int bad = 0;
  for (const auto& e : *it) {
    // Surplus items count as skipped too: 25 good ids give 20 results and 5 skipped.
    if (out.size() >= GhostLimits::kMaxIds) {
      ++bad;
      continue;
    }
    GhostIdItem item;
    std::string why;
    // A missing id passes OptText as empty and is then turned down by UsableId.
    if (!e.is_object() || !OptText(e, "id", item.id, &why) || !OptText(e, "type", item.type, &why, 16) ||
        !UsableId(item.id)) {
      ++bad;
      continue;
    }
    out.push_back(std::move(item));
  }
  if (skipped) *skipped = bad;
  return out;
}

std::optional<GetGhostPayload> ParseGhostFile(const std::string& body, std::string* error) {
  auto v = ParseBounded(body, error);
  if (!v) return std::nullopt;
  GetGhostPayload p;
  int64_t len = 0, distance = 0;
  if (!OptText(*v, "_id", p._id, error) || !OptText(*v, "nick", p.nick, error) ||
      !OptText(*v, "mapname", p.mapname, error) || !OptText(*v, "mapid", p.mapid, error) ||
      !OptText(*v, "type", p.type, error, 16) || !OptText(*v, "version", p.version, error) ||
      !OptText(*v, "flag", p.flag, error) || !OptSeconds(*v, "time", p.time, error) ||
      !OptWhole(*v, "len", INT32_MIN, INT32_MAX, len, error) ||
      !OptWhole(*v, "distance", INT32_MIN, INT32_MAX, distance, error))
    return std::nullopt;
  p.len = int32_t(len);
  p.distance = int32_t(distance);
  auto it = v->find("ghost");
  if (it == v->end() || !it->is_object()) {
    Fail(error, "\"ghost\" is missing or not an object");
    return std::nullopt;
  }
  auto g = GhostFromJson(*it, error);
  if (!g) return std::nullopt;
  // GhostPlayer::MoveStep raises its end event for just these two types, so the default "-" is
  // refused here.
  if (g->type != "success" && g->type != "fail") {
    Fail(error, "ghost type \"" + g->type + "\" is neither success nor fail");
    return std::nullopt;
  }
  p.ghost = std::move(*g);
  return p;
}

}  // namespace game
