/*
 * Encodes settings and player identity for the preference store and decodes them on the way out.
 * Typed keys go through CachedPrefs, while the claim date and the free-form floats go straight to
 * its store. Some getters also write: Guid, ServerNick and aktifbicak save a value when none is
 * there, so later calls find it. ControlType and its setter keep GameState's cached copy in step.
 */
#include "game/profile/Prefs.h"

#include <chrono>
#include <ctime>
#include <fstream>
#include <random>

#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/platform/PrefStore.h"
#include "engine/platform/Services.h"
#include "game/core/GameState.h"

namespace game {

bool Prefs::InGameHintsDisabled() { return CachedPrefs::GetInt(PInt::InGameHintsDisabled, 0) == 1; }
// Either value restarts the hint counter and clears the shown mark.
void Prefs::SetInGameHintsDisabled(bool v) {
  SetInGameHintsSayac(0);
  InGameHintShown = false;
  CachedPrefs::SetInt(PInt::InGameHintsDisabled, v ? 1 : 0);
}

bool Prefs::FirstStart() { return CachedPrefs::GetInt(PInt::FirstStart, 0) == 0; }
void Prefs::SetFirstStart(bool v) { CachedPrefs::SetInt(PInt::FirstStart, v ? 0 : 1); }
bool Prefs::Golge() { return CachedPrefs::GetInt(PInt::opt_golge, 0) == 0; }
void Prefs::SetGolge(bool v) { CachedPrefs::SetInt(PInt::opt_golge, v ? 0 : 1); }

ControlTypes Prefs::ControlType() {
  int v = CachedPrefs::GetInt(PInt::ControlType, 0);
  GameState::ControlTypeCache = v;
  return ControlTypes(v);
}
void Prefs::SetControlType(ControlTypes t) {
  CachedPrefs::SetInt(PInt::ControlType, int(t));
  CachedPrefs::SetString(PString::ControlTypeStr, ControlTypesName(t));
  GameState::ControlTypeCache = int(t);
}

// 0 means never written and 1 means written as not given; both read false.
bool Prefs::BoostCaseGiven() { return CachedPrefs::GetInt(PInt::BoostCaseGiven, 0) == 2; }
void Prefs::SetBoostCaseGiven(bool v) { CachedPrefs::SetInt(PInt::BoostCaseGiven, v ? 2 : 1); }

std::optional<std::string> Prefs::DailyRewardLastClaimDate() {
  auto& s = CachedPrefs::Store();
  if (!s.HasKey("DailyRewardLastClaimDate")) return std::nullopt;
  return s.GetString("DailyRewardLastClaimDate");
}
void Prefs::SetDailyRewardLastClaimDate(const std::string& v) {
  CachedPrefs::Store().SetString("DailyRewardLastClaimDate", v);
}

namespace {
// Packs three bytes into 24 bits and emits four 6-bit characters, padding a short last group with
// '='. The 16 GUID bytes make five full groups and one single byte: 20 characters, then two more
// and "==", 24 in all.
std::string Base64(const uint8_t* data, size_t n) {
  static const char* tbl = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < n; i += 3) {
    uint32_t v = uint32_t(data[i]) << 16;
    if (i + 1 < n) v |= uint32_t(data[i + 1]) << 8;
    if (i + 2 < n) v |= data[i + 2];
    out.push_back(tbl[(v >> 18) & 63]);
    out.push_back(tbl[(v >> 12) & 63]);
    out.push_back(i + 1 < n ? tbl[(v >> 6) & 63] : '=');
    out.push_back(i + 2 < n ? tbl[v & 63] : '=');
  }
  return out;
}

// Length of the first `count` UTF-8 code points of s.
size_t Utf8Prefix(const std::string& s, size_t count) {
  size_t i = 0, cps = 0;
  while (i < s.size() && cps < count) {
    auto c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the sequence length; a stray byte counts as one, and the min below stops
    // a cut-off sequence from running past the end.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    i = std::min(s.size(), i + len);
    ++cps;
  }
  return i;
}
size_t Utf8Length(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}
}  // namespace

std::string Prefs::Guid() {
  std::string g = CachedPrefs::GetString(PString::Guid, "");
  if (!g.empty()) return g;
  std::random_device rd;
  uint8_t bytes[16];
  for (auto& b : bytes) b = uint8_t(rd());
  // In the little-endian GUID layout the version sits in byte 7, not 6: 0xA7 becomes 0x47. Byte 8
  // takes the variant bits, 0xE5 becoming 0xA5.
  bytes[7] = uint8_t((bytes[7] & 0x0F) | 0x40);  // version 4, as a random GUID carries
  bytes[8] = uint8_t((bytes[8] & 0x3F) | 0x80);
  CachedPrefs::SetString(PString::Guid, Base64(bytes, sizeof bytes));
  return CachedPrefs::GetString(PString::Guid, "");
}
std::string Prefs::GuidSub() { return Guid().substr(0, 12); }

std::string Prefs::ServerNick() {
  std::string nick = CachedPrefs::GetString(PString::ServerNick, "");
  if (!nick.empty()) return nick;
  nick = "Player" + std::to_string(engine::Random::Range(10000, 99999));
  CachedPrefs::SetString(PString::ServerNick, nick);
  return nick;
}
void Prefs::SetServerNick(const std::string& v) {
  if (v.empty()) return;
  // Sixteen or more code points are cut to 15, and the cut falls between code points so that no
  // multi-byte letter is split.
  std::string nick = Utf8Length(v) >= 16 ? v.substr(0, Utf8Prefix(v, 15)) : v;
  CachedPrefs::SetString(PString::ServerNick, nick);
}

int Prefs::aktifbicak() {
  // Tests for the key rather than for 0, so a stored 0 is kept.
  if (!CachedPrefs::Store().HasKey("aktifbicak")) CachedPrefs::SetInt(PInt::aktifbicak, 48);
  return CachedPrefs::GetInt(PInt::aktifbicak, 0);
}

std::string Prefs::QuestDayText() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[16];
  // 5 March 2024 gives "05032024". Quest keys start with this text, so a new UTC day starts new
  // counters at 0.
  std::strftime(buf, sizeof buf, "%d%m%Y", &tm);
  return buf;
}

float Prefs::GetFloatDirect(const std::string& key, float def) { return CachedPrefs::Store().GetFloat(key, def); }
void Prefs::SetFloatDirect(const std::string& key, float v) { CachedPrefs::Store().SetFloat(key, v); }

// Tries the signed-in player id, then the machine id files, then a random text that is not saved
// and can differ between calls.
std::string Prefs::DeviceID() {
  if (engine::SignIn::IsSignedIn()) {
    std::string id = engine::SignIn::PlayerId();
    if (id.size() >= 6) return id;
  }
  // Desktop stand-in for the platform's device identifier: the machine id.
  for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    std::ifstream f(path);
    std::string id;
    if (f && std::getline(f, id) && !id.empty()) return id;
  }
  engine::Log::Error("DeviceID: no machine id available");
  return "fail: " + std::to_string(engine::Random::Range(10000, 99999));
}

}  // namespace game
