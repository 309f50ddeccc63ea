/*
 * Puts a typed in-memory cache in front of a PrefStore. A read answers from the map for its type
 * and asks the store only on a miss, then remembers the result; a single write updates the map and
 * then the store. Enum keys become names first, so they share entries with string keys of the same
 * name. A Batch collects writes and changes the maps only once the store has accepted the whole
 * group.
 */
#include "game/profile/CachedPrefs.h"

#include "engine/platform/PrefStore.h"

namespace game {

namespace {
#define SKARV_KEY_NAME(n) #n,
// The enum value is used as the index into these tables, so each enum must keep the order of its
// key list.
constexpr std::string_view kPInt[] = {SKARV_PINT_KEYS(SKARV_KEY_NAME)};
constexpr std::string_view kPString[] = {SKARV_PSTRING_KEYS(SKARV_KEY_NAME)};
constexpr std::string_view kPFloat[] = {SKARV_PFLOAT_KEYS(SKARV_KEY_NAME)};
constexpr std::string_view kPBool[] = {SKARV_PBOOL_KEYS(SKARV_KEY_NAME)};
#undef SKARV_KEY_NAME

engine::PrefStore* g_store = nullptr;

std::string_view BoolText(bool v) { return v ? "True" : "False"; }
}  // namespace

std::string_view KeyName(PInt k) { return kPInt[size_t(k)]; }
std::string_view KeyName(PString k) { return kPString[size_t(k)]; }
std::string_view KeyName(PFloat k) { return kPFloat[size_t(k)]; }
std::string_view KeyName(PBool k) { return kPBool[size_t(k)]; }

CachedPrefs::Maps& CachedPrefs::maps() {
  static Maps m;
  return m;
}

engine::PrefStore& CachedPrefs::Store() { return g_store ? *g_store : engine::PrefStore::Default(); }
// The store is not owned and must outlive its use here; null selects the default one. Values
// already cached stay until ResetPrefCache.
void CachedPrefs::SetStore(engine::PrefStore* store) { g_store = store; }

void CachedPrefs::RuntimeInit() { ResetPrefCache(); }
void CachedPrefs::ResetPrefCache() {
  maps() = Maps{};
  // These pointers lead into the floats map just replaced, so they must be dropped along with it.
  for (auto& e : floatEntries_) e = nullptr;
}

float CachedPrefs::CacheFloat(PFloat key, float defaultValue) {
  float v = GetFloatDyna(KeyName(key), defaultValue);
  // GetFloatDyna has just made sure the key is in the map, so the lookup succeeds. Later
  // SetFloatDyna calls assign to this same entry.
  floatEntries_[size_t(key)] = &maps().floats.find(std::string(KeyName(key)))->second;
  return v;
}

int CachedPrefs::GetIntDyna(std::string_view key, int defaultValue) {
  auto& m = maps().ints;
  std::string k(key);
  if (auto it = m.find(k); it != m.end()) return it->second;
  int v = Store().GetInt(key, defaultValue);
  // A default is remembered like a stored value: if the key is not stored, a read with default 5
  // makes a later read with default 7 return 5 as well.
  m.emplace(std::move(k), v);
  return v;
}
void CachedPrefs::SetIntDyna(std::string_view key, int val) {
  maps().ints[std::string(key)] = val;
  Store().SetInt(key, val);
}

std::string CachedPrefs::GetStringDyna(std::string_view key, std::string_view defaultValue) {
  auto& m = maps().text;
  std::string k(key);
  if (auto it = m.find(k); it != m.end()) return it->second;
  std::string v = Store().GetString(key, defaultValue);
  m.emplace(std::move(k), v);
  return v;
}
void CachedPrefs::SetStringDyna(std::string_view key, std::string_view val) {
  maps().text[std::string(key)] = std::string(val);
  Store().SetString(key, val);
}

float CachedPrefs::GetFloatDyna(std::string_view key, float defaultValue) {
  auto& m = maps().floats;
  std::string k(key);
  if (auto it = m.find(k); it != m.end()) return it->second;
  float v = Store().GetFloat(key, defaultValue);
  m.emplace(std::move(k), v);
  return v;
}
void CachedPrefs::SetFloatDyna(std::string_view key, float val) {
  maps().floats[std::string(key)] = val;
  Store().SetFloat(key, val);
}

bool CachedPrefs::GetBoolDyna(std::string_view key, bool defaultValue) {
  auto& m = maps().bools;
  std::string k(key);
  if (auto it = m.find(k); it != m.end()) return it->second;
  // Booleans are stored as text, and only the exact word True counts as true; "true" or "1" reads
  // as false.
  bool v = Store().GetString(key, BoolText(defaultValue)) == "True";
  m.emplace(std::move(k), v);
  return v;
}
void CachedPrefs::SetBoolDyna(std::string_view key, bool val) {
  maps().bools[std::string(key)] = val;
  Store().SetString(key, BoolText(val));
}

CachedPrefs::Batch& CachedPrefs::Batch::Int(PInt key, int v) {
  // The second field is the kind Commit goes by: 0 for an int, 1 for text, 2 for a bool held as 0
  // or 1.
  entries_.push_back({std::string(KeyName(key)), 0, v, {}});
  return *this;
}
CachedPrefs::Batch& CachedPrefs::Batch::String(PString key, std::string_view v) {
  entries_.push_back({std::string(KeyName(key)), 1, 0, std::string(v)});
  return *this;
}
CachedPrefs::Batch& CachedPrefs::Batch::StringDyna(std::string_view key, std::string_view v) {
  entries_.push_back({std::string(key), 1, 0, std::string(v)});
  return *this;
}
CachedPrefs::Batch& CachedPrefs::Batch::IntDyna(std::string_view key, int v) {
  entries_.push_back({std::string(key), 0, v, {}});
  return *this;
}
CachedPrefs::Batch& CachedPrefs::Batch::Bool(PBool key, bool v) {
  entries_.push_back({std::string(KeyName(key)), 2, v ? 1 : 0, {}});
  return *this;
}

bool CachedPrefs::Batch::Commit() {
  std::vector<engine::PrefStore::Write> writes;
  writes.reserve(entries_.size());
  for (const Entry& e : entries_) {
    if (e.kind == 0) writes.push_back({e.key, int32_t(e.i)});
    else if (e.kind == 1) writes.push_back({e.key, e.s});
    else writes.push_back({e.key, std::string(BoolText(e.i != 0))});
  }
  // On failure the maps and the collected entries are left as they were, so reads keep giving the
  // old values and Commit can be called again.
  if (!Store().WriteTogether(writes)) return false;
  // Entries are applied in the order they were added, so the last one wins when a key appears
  // twice.
  for (const Entry& e : entries_) {
    if (e.kind == 0) maps().ints[e.key] = e.i;
    else if (e.kind == 1) maps().text[e.key] = e.s;
    else maps().bools[e.key] = e.i != 0;
  }
  entries_.clear();
  return true;
}

}  // namespace game
