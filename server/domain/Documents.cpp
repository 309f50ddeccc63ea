/*
 * Builds the default configuration and update documents and serves a JSON file merged over such
 * defaults. The constructor of JsonDocument starts from the defaults and writes them to disk when
 * the file does not exist. Get then compares the file's modification time with the last one it saw
 * and parses the file again only when they differ. The merged result stays in memory under a mutex
 * and is what callers get when the file is unchanged, unreadable or malformed.
 */
#include "server/domain/Documents.h"

#include <fstream>
#include <system_error>

#include "engine/core/Log.h"

namespace server {
namespace fs = std::filesystem;

Json DefaultConfigDocument(int roomCapacity) {
  // Advertising unit sets carry empty identifiers: the local stack shows no adverts.
  Json ids = Json::array({Json{{"freq", 1}, {"alias", "none"}, {"andbanner", ""}, {"andinters", ""},
                               {"andreward", ""}, {"iosbanner", ""}, {"iosinters", ""}, {"iosreward", ""}}});
  return Json{
      {"ads_max_prob", 0},
      {"ids", ids},
      {"servers", Json::array()},
      {"maxplayer", roomCapacity},
      {"wait", 0},
      {"waitfirst", 0},
      {"waitpause_scoreboard", false},
      {"waitpause_ingamedemo", false},
      {"interstitial_freq", 1.0},
      {"interstitial_freq_android", 1.0},
      {"interstitial_freq_ios", 1.0},
      {"boost", true},
      {"boosttime", 300},
      {"boostfactor", 2.0},
      {"extracase", true},
      {"extracasecount", 1},
      {"extracasetime", 3600},
      {"SocketStatsEnabled", false},
      {"SocketStatsUrl", ""},
      {"SocketStatsFreq", 60.0},
      {"ScoreboardReklamBekle", 0.1},
      {"forcecontrol", false},
      {"controlid", 0},
      {"JumpForceKolaylastir", 1.0},
      {"JumpForceKolaylastirPuan", 0},
      {"tps_button_disabled", true},
      {"analytics_http_enabled", false},
      {"url_stats_api", ""},
      {"tutorial_enabled", true},
      {"analog_bunny_mult", 1.5},
      {"reset_playerinfosent", true},
      {"failtime", 6.0},
      {"demo_record_touches", false},
      {"demo_show_touches", false},
      {"waitreset_onsceneload", false},
      {"waitreset_onnonracemode_start", false},
      {"bos_oda_deneme_max", 5},
      {"enableGhostRecordings", true},
      {"ghostRecordingsRatio", 1.0},
      {"surfRaceModeActiveJson", true},
      {"speedrunRaceModeActiveJson", true},
      {"surfRaceModeActiveJson2", true},
      {"speedrunRaceModeActiveJson2", true},
  };
}

// Both platforms start with the same version. The ratio is a JSON string, unlike the numeric
// settings of the configuration document.
Json DefaultUpdateDocument(const std::string& version) {
  return Json{{"android_version", version}, {"android_url", ""}, {"android_message", ""},
              {"ios_version", version},     {"ios_url", ""},     {"ios_message", ""},
              {"chartboost_ratio", "0.1"}};
}

JsonDocument::JsonDocument(fs::path path, Json defaults) : path_(std::move(path)), defaults_(std::move(defaults)) {
  // The defaults are served even if the file can't be written below; that failure is only logged.
  current_ = defaults_;
  std::error_code ec;
  if (!fs::exists(path_, ec)) {
    fs::create_directories(path_.parent_path(), ec);
    std::ofstream f(path_);
    f << defaults_.dump(2) << "\n";
    if (!f) engine::Log::Errorf("cannot write {}", path_.string());
  }
}

Json JsonDocument::Get() {
  std::lock_guard lock(mu_);
  std::error_code ec;
  const auto t = fs::last_write_time(path_, ec);
  // A missing file sets ec, so the content in memory goes on being served. The first call normally
  // gets past this test because seen_ still holds its default time.
  if (ec || t == seen_) return current_;
  // Remembered before parsing, so a broken edit is logged once and not on every request; it is
  // read again when its time changes.
  seen_ = t;
  std::ifstream f(path_, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(f)), {});
  Json j = ParseOrNull(text);
  if (!j.is_object()) {
    engine::Log::Errorf("{} is not a JSON object; serving its last good content", path_.string());
    return current_;
  }
  // Merging starts from defaults_, not current_, so a removed key returns to its default. With
  // defaults wait 0 and boosttime 300, a file holding only wait 5 gives 5 and 300. The update is
  // shallow: an array or object in the file replaces the default whole.
  Json merged = defaults_;
  merged.update(j);
  current_ = std::move(merged);
  return current_;
}

}  // namespace server
