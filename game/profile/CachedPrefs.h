#pragma once
// Read-through / write-through cache over the preference store. The first read of
// a key puts what the store gave (or the caller's default) into the cache; later
// reads return it whatever default they pass, until the key is written or the
// cache is reset. Writes reach the store at once. Main thread only.
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "game/profile/PrefKeys.h"

namespace engine {
class PrefStore;
}

namespace game {

class CachedPrefs {
 public:
  static int GetInt(PInt key, int defaultValue) { return GetIntDyna(KeyName(key), defaultValue); }
  static void SetInt(PInt key, int val) { SetIntDyna(KeyName(key), val); }
  static std::string GetString(PString key, std::string_view defaultValue) {
    return GetStringDyna(KeyName(key), defaultValue);
  }
  static void SetString(PString key, std::string_view val) { SetStringDyna(KeyName(key), val); }
  static float GetFloat(PFloat key, float defaultValue) {
    if (const float* v = floatEntries_[size_t(key)]) return *v;  // read before: its cached entry
    return CacheFloat(key, defaultValue);
  }
  static void SetFloat(PFloat key, float val) { SetFloatDyna(KeyName(key), val); }
  static bool GetBool(PBool key, bool defaultValue) { return GetBoolDyna(KeyName(key), defaultValue); }
  static void SetBool(PBool key, bool val) { SetBoolDyna(KeyName(key), val); }

  static int GetIntDyna(std::string_view key, int defaultValue);
  static void SetIntDyna(std::string_view key, int val);
  static std::string GetStringDyna(std::string_view key, std::string_view defaultValue);
  static void SetStringDyna(std::string_view key, std::string_view val);
  static float GetFloatDyna(std::string_view key, float defaultValue);
  static void SetFloatDyna(std::string_view key, float val);
  static bool GetBoolDyna(std::string_view key, bool defaultValue);
  static void SetBoolDyna(std::string_view key, bool val);

  // Several keys written in one store transaction: after a crash all of them hold
  // their new values or none does. The cache follows once the store took them.
  class Batch {
   public:
    Batch& Int(PInt key, int v);
    Batch& String(PString key, std::string_view v);
    Batch& Bool(PBool key, bool v);
    Batch& StringDyna(std::string_view key, std::string_view v);  // a free-form text key
    Batch& IntDyna(std::string_view key, int v);                  // a free-form integer key
    bool Commit();  // false (nothing changed) when the store refused

   private:
    struct Entry {
      std::string key;
      int kind;  // 0 int, 1 text, 2 bool
      int i;
      std::string s;
    };
    std::vector<Entry> entries_;
  };

  static void RuntimeInit();
  static void ResetPrefCache();

  // The store behind the cache; engine::PrefStore::Default() unless replaced (tests).
  static engine::PrefStore& Store();
  static void SetStore(engine::PrefStore* store);

 private:
  struct Maps {
    std::unordered_map<std::string, std::string> text;
    std::unordered_map<std::string, int> ints;
    std::unordered_map<std::string, float> floats;
    std::unordered_map<std::string, bool> bools;
  };
  static Maps& maps();
  static float CacheFloat(PFloat key, float defaultValue);
#define SKARV_COUNT_KEY(n) +1
  static constexpr size_t kPFloats = 0 SKARV_PFLOAT_KEYS(SKARV_COUNT_KEY);
#undef SKARV_COUNT_KEY
  // The cache entries of keys read by enum (entries stay put until the cache is reset).
  static inline const float* floatEntries_[kPFloats] = {};
};

}  // namespace game
