/*
 * Keeps the player's chosen avatar and flag, registration date and PIN, and draws random
 * identities for ghosts. Picture lists come from the art manifest and the flags folder, are built
 * on first use and then stay fixed. A choice is stored first, then announced, because listeners
 * read it back, and then sent to the room if a level is open. The generator fills its own lists in
 * Awake; its draw methods only read them.
 */
#include "game/profile/Identity.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>

#include <fmt/format.h>

#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/core/Scene.h"
#include "engine/platform/PrefStore.h"
#include "engine/resources/Resources.h"
#include "game/core/GameState.h"
#include "game/profile/CachedPrefs.h"
#include "game/profile/Prefs.h"

namespace game {

using engine::Log;

namespace {

// Counts and name patterns of the picture sets, from the art manifest.
struct Manifest {
  int avatars = 0, flags = 0, ranks = 0;
  std::string avatarName = "art/avatars/avatar_{0}", rankName = "art/ranks/rank_{0}";
};

// Fills the first placeholder only: avatar_{0} with 7 gives avatar_7.
std::string Fill(const std::string& pattern, int i) {
  std::string s = pattern;
  if (auto at = s.find("{0}"); at != std::string::npos) s.replace(at, 3, std::to_string(i));
  return s;
}

// Read once; a failed load is remembered too, so the defaults then last until restart.
const Manifest& Art() {
  static const Manifest m = [] {
    Manifest r;
    auto j = engine::Resources::LoadJson("art/manifest");
    if (!j || !j->is_object() || !j->contains("pictures") || !(*j)["pictures"].is_object()) {
      Log::Warning("Identity: art/manifest unreadable; no avatar, flag or rank pictures");
      return r;
    }
    const auto& p = (*j)["pictures"];
    auto count = [&](const char* set) {
      if (!p.contains(set) || !p[set].is_object()) return 0;
      const auto& c = p[set].value("count", nlohmann::ordered_json());
      return c.is_number_integer() ? std::clamp(c.get<int>(), 0, 10000) : 0;
    };
    auto name = [&](const char* set, std::string def) {
      if (p.contains(set) && p[set].is_object() && p[set].contains("name") && p[set]["name"].is_string())
        return p[set]["name"].get<std::string>();
      return def;
    };
    r.avatars = count("avatars");
    r.flags = count("flags");
    r.ranks = count("ranks");
    r.avatarName = name("avatars", r.avatarName);
    r.rankName = name("ranks", r.rankName);
    return r;
  }();
  return m;
}

bool InLevel() {
  auto* s = engine::SceneManager::GetActiveScene();
  return s && s->name() == GameState::GameSceneName;
}

}  // namespace

// ---- pictures ----

const std::vector<std::string>& IdentityArt::Avatars() {
  static const std::vector<std::string> list = [] {
    std::vector<std::string> v;
    for (int i = 0; i < Art().avatars; ++i) v.push_back(Fill(Art().avatarName, i));
    return v;
  }();
  return list;
}

const std::vector<std::string>& IdentityArt::FlagNames() {
  static const std::vector<std::string> list = [] {
    // Every "flags_<n>" picture of the folder, in number order.
    std::vector<int> numbers;
    // With the error code, a folder that cannot be opened gives an empty list, not an exception.
    std::error_code ec;
    const auto dir = engine::Resources::ContentRoot() / kFlagsFolder;
    for (auto& e : std::filesystem::directory_iterator(dir, ec)) {
      const std::string stem = e.path().stem().string();
      if (e.path().extension() != ".png" || stem.rfind("flags_", 0) != 0) continue;
      const std::string digits = stem.substr(6);
      // At most six digits keeps std::stoi inside the range of int.
      if (digits.empty() || digits.size() > 6 || !std::all_of(digits.begin(), digits.end(), ::isdigit)) continue;
      numbers.push_back(std::stoi(digits));
    }
    // Sorting numbers rather than names puts flags_9 before flags_10.
    std::sort(numbers.begin(), numbers.end());
    std::vector<std::string> v;
    for (int n : numbers) v.push_back("flags_" + std::to_string(n));
    return v;
  }();
  return list;
}

std::string IdentityArt::FlagPicture(const std::string& flagName) {
  const auto& all = FlagNames();
  if (flagName.empty() || std::find(all.begin(), all.end(), flagName) == all.end()) return kEmptyFlag;
  return std::string(kFlagsFolder) + "/" + flagName;
}

int IdentityArt::RankPictureCount() { return Art().ranks; }
std::string IdentityArt::RankPicture(int rankId) {
  // std::clamp needs an upper bound no lower than the lower one, so zero pictures must leave
  // first. With 20 pictures, id 25 gives rank 19.
  if (Art().ranks <= 0) return "";
  return Fill(Art().rankName, std::clamp(rankId, 0, Art().ranks - 1));
}
std::string IdentityArt::AvatarPicture(int index) {
  const auto& a = Avatars();
  if (a.empty()) return "";
  // The sign is tested before the cast, because -1 as size_t would be a huge index.
  return a[index >= 0 && size_t(index) < a.size() ? size_t(index) : 0];
}

// ---- avatar and flag ----

void Identity::EnsureAvatar() {
  // A negative value means no choice yet. With fewer than two avatars none is drawn, so a later
  // call tries again.
  if (Prefs::SelectedAvatar() >= 0) return;
  const int n = int(IdentityArt::Avatars().size());
  if (n < 2) return;
  Prefs::SetSelectedAvatar(engine::Random::Range(1, n));
}

void Identity::On_AvatarSelectItemClicked(int avatarId) {
  Prefs::SetSelectedAvatar(avatarId);
  OnPlayerAvatarChanged.Invoke();
  if (InLevel() && sendPlayerInfo) sendPlayerInfo();
}

void Identity::On_FlagClicked(const std::string& flagName) {
  Prefs::SetSelectedFlag(flagName);
  OnPlayerFlagChanged.Invoke();
  // The room's player record carries the flag, so a level hears of the change too.
  if (InLevel() && sendPlayerInfo) sendPlayerInfo();
}

// ---- registration date ----

std::function<int64_t()> Kullanici::Now = [] {
  const auto now = std::chrono::system_clock::now();
  // Microseconds divided by 100 are ten-thousandths of a second. The zone offset is added below in
  // the same unit, so the sum reads as local time when formatted as UTC.
  const int64_t utc = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() / 100;
  const std::time_t t = std::time_t(utc / 10000);
  std::tm local{};
  localtime_r(&t, &local);
  return utc + int64_t(local.tm_gmtoff) * 10000;
};

std::string Kullanici::FormatKayitTarihi(int64_t localTicks) {
  // Rounds down before the epoch too, so the fraction stays within 0 to 9999: -1 gives second -1
  // and fraction 9999, the last moment of 1969.
  const int64_t secs = localTicks >= 0 ? localTicks / 10000 : (localTicks - 9999) / 10000;
  const std::time_t t = std::time_t(secs);
  std::tm tm{};
  gmtime_r(&t, &tm);  // the value is already local time
  const int frac = int(localTicks - secs * 10000);
  return fmt::format("{:04}{:02}{:02}{:02}{:02}{:02}{:04}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                     tm.tm_min, tm.tm_sec, frac);
}

void Kullanici::KayitKontrol() {
  // This read caches the empty default and the write replaces it, so the final read returns the
  // new date. An existing date is left alone.
  if (CachedPrefs::GetString(PString::kayittarihi, "").empty())
    CachedPrefs::SetString(PString::kayittarihi, FormatKayitTarihi(Now()));
  KayitTarihi = CachedPrefs::GetString(PString::kayittarihi, "");
}

// ---- PIN ----

bool PinCheck::Matches(const std::string& typed, int storedPin) { return typed == std::to_string(storedPin); }

// Reads the store itself, since a cached read could return an earlier default. A missing key and a
// stored 0 both read as 0 and lead to a new PIN.
int PinCheck::EnsurePin() {
  int pin = CachedPrefs::Store().GetInt(KeyName(PInt::UserPin), 0);
  if (pin == 0) {
    pin = engine::Random::Range(100000, 999999);
    Prefs::SetUserPin(pin);
  }
  return pin;
}

// ---- identity generator ----

void GenAvatar::Awake() {
  SetInstance(this);
  // The instance is set even on this early return. LoadNicknames sets the number before reading,
  // so a failed load is not retried here.
  if (nicknameFile >= 0) return;  // loaded already (woken early by its builder)
  flags = IdentityArt::FlagNames();
  avatars = IdentityArt::Avatars();
  rankPictures = IdentityArt::RankPictureCount();
  LoadNicknames(engine::Random::Range(0, kNicknameFiles));
}

bool GenAvatar::LoadNicknames(int file) {
  nicknameFile = file;
  const std::string name = "nicknames/" + std::to_string(file);
  auto text = engine::Resources::LoadText(name);
  if (!text) {
    Log::Warning("GenAvatar: nickname file " + name + " not found");
    return false;
  }
  // With exceptions off, a syntax error yields a discarded value, tested below. Names are
  // appended, and the result is true even if no entry qualified.
  auto j = nlohmann::ordered_json::parse(*text, nullptr, false);
  if (j.is_discarded() || !j.is_object() || !j.contains("names") || !j["names"].is_array()) {
    Log::Error("GenAvatar: nickname file " + name + " is not a names list");
    return false;
  }
  for (const auto& e : j["names"])
    if (e.is_object() && e.contains("n") && e["n"].is_string() && !e["n"].get_ref<const std::string&>().empty())
      nicknames.push_back(e["n"].get<std::string>());
  return true;
}

std::string GenAvatar::GenNick() const {
  if (nicknames.empty()) return fmt::format("Player{}", engine::Random::Range(10000, 99999));
  return nicknames[size_t(engine::Random::Range(0, int(nicknames.size())))];
}

std::string GenAvatar::GenFlag() const {
  if (flags.empty()) return "";
  // All three draws come before the branches, so the outcome does not change how many are taken.
  // Below 0.3 gives no flag, 0.3 to 0.5 any flag, above 0.5 a favourite: v = 0.6 with k = 30 gives
  // flags_30, or none if that picture is absent.
  const float v = engine::Random::value();
  const int a = engine::Random::Range(0, int(flags.size()));
  const int k = kFavouriteFlags[size_t(engine::Random::Range(0, int(kFavouriteFlags.size())))];
  if (v < 0.3f) return "";
  if (v > 0.5f) {
    const std::string fav = "flags_" + std::to_string(k);
    return std::find(flags.begin(), flags.end(), fav) != flags.end() ? fav : "";
  }
  return flags[size_t(a)];
}

int GenAvatar::GenRankId() const { return rankPictures > 0 ? engine::Random::Range(3, rankPictures) : 0; }

std::string GenAvatar::GenAvatarSprite() const {
  if (avatars.empty()) return "";
  return avatars[size_t(engine::Random::Range(0, int(avatars.size())))];
}

std::string GenAvatar::getRankSpriteFromId(int indexNo) const {
  // Beyond the pictures (or below them) the first rank stands in.
  return IdentityArt::RankPicture(indexNo >= 0 && indexNo < rankPictures ? indexNo : 1);
}

GhostInfoData GenAvatar::GetRandomGhostInfoData() const {
  GhostInfoData d;
  // One draw feeds both the id and the picture, so they agree; GenRank would draw again.
  // FlagPicture turns an empty flag name into the empty-flag picture.
  d.rankId = GenRankId();
  d.rankSprite = rankPictures > 0 ? IdentityArt::RankPicture(d.rankId) : "";
  d.avatarSprite = GenAvatarSprite();
  d.flagSprite = IdentityArt::FlagPicture(GenFlag());
  d.nick = GenNick();
  return d;
}

}  // namespace game
