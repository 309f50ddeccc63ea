/*
 * Turns the configured service settings into full request addresses and keeps both in one
 * process-wide object behind A(). The first call to A() builds the addresses from the defaults,
 * and Configure swaps the settings and builds them again. Most getters return references into that
 * object, so a reference kept across a Configure call shows the new text.
 */
#include "game/config/ConfigApi.h"

#include "engine/core/Log.h"
#include "engine/platform/Settings.h"

namespace game {

namespace {
struct Addresses {
  ConfigApiSettings s;
  std::string mainConfig, servers, getCode, joinCode, infoTotal, mapInfo, updateCheck, date;
  void Build() {
    std::string base = s.infoBase;
    while (!base.empty() && base.back() == '/') base.pop_back();
    s.infoBase = base;
    std::string cfg = s.configService;
    while (!cfg.empty() && cfg.back() == '/') cfg.pop_back();
    mainConfig = cfg + "/skarv-config.json";
    servers = base + "/servers";
    getCode = base + "/code/{0}/{1}";
    joinCode = base + "/room/{0}";
    infoTotal = base + "/infototal";
    mapInfo = base + "/map/";
    updateCheck = base + "/skarv-update.json";
    date = base + "/date";
  }
};
Addresses& A() {
  static Addresses a = [] {
    Addresses x;
    x.Build();
    return x;
  }();
  return a;
}
}  // namespace

ConfigApiSettings ConfigApiSettings::FromLookup(
    const std::function<std::optional<std::string>(std::string_view)>& get) {
  ConfigApiSettings s;
  if (!get) return s;
  auto take = [&](const char* key, std::string& field) {
    if (auto v = get(key); v && !v->empty()) field = *v;
  };
  // The configuration document and the demo routes live on the info service, so
  // the info address alone moves them too (an explicit setting still wins).
  if (auto info = get(kInfoBase); info && !info->empty()) {
    std::string base = *info;
    while (!base.empty() && base.back() == '/') base.pop_back();
    s.configService = base;
    s.demoUpload = base + "/demoupload";
    s.demoFilesBase = base + "/demos/";
  }
  take(kConfigService, s.configService);
  take(kInfoBase, s.infoBase);
  take(kInfoProbeHost, s.infoProbeHost);
  take(kDemoUpload, s.demoUpload);
  take(kDemoFiles, s.demoFilesBase);
  take(kConsentPage, s.consentPage);
  take(kAppIdentifier, s.appIdentifier);
  return s;
}

void ConfigApi::Configure(const ConfigApiSettings& s) {
  // The settings must be stored before Build, which reads them.
  A().s = s;
  A().Build();
}
const ConfigApiSettings& ConfigApi::Settings() { return A().s; }

void ConfigApi::ConfigureFromSettings() {
  Configure(ConfigApiSettings::FromLookup([](std::string_view key) { return engine::Settings::Get(key); }));
}

std::string ConfigApi::urlMainConfig() {
  engine::Log::Info("urlMainConfig: " + A().mainConfig);
  return A().mainConfig;
}
const std::string& ConfigApi::apiBase() { return A().s.infoBase; }
const std::string& ConfigApi::urlServers() { return A().servers; }
const std::string& ConfigApi::urlGetCode() { return A().getCode; }
const std::string& ConfigApi::urlJoinCode() { return A().joinCode; }
const std::string& ConfigApi::urlInfoTotal() { return A().infoTotal; }
const std::string& ConfigApi::InfoServerMapURL() { return A().mapInfo; }
const std::string& ConfigApi::urlUpdateCheck() { return A().updateCheck; }
const std::string& ConfigApi::urlDate() { return A().date; }
const std::string& ConfigApi::urlDemoUpload() { return A().s.demoUpload; }
const std::string& ConfigApi::urlDemoFilesBase() { return A().s.demoFilesBase; }
const std::string& ConfigApi::urlGdrpLearnMode() { return A().s.consentPage; }

}  // namespace game
