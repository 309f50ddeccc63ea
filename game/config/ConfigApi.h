#pragma once
// Every service address the game talks to. The deployment gives the configuration
// host, the info service base, the demo services and the consent page as settings;
// the paths are appended once, when the addresses are first used or reconfigured.
// Defaults point at the local service stack on this machine.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace game {

struct ConfigApiSettings {
  std::string configService = "http://127.0.0.1:60007";  // hosts "/skarv-config.json"
  std::string infoBase = "http://127.0.0.1:60007";       // no trailing slash
  std::string infoProbeHost = "127.0.0.1";                // alternative bases: plain HTTP on 60007/60009/60008
  std::string demoUpload = "http://127.0.0.1:60007/demoupload";
  std::string demoFilesBase = "http://127.0.0.1:60007/demos/";
  std::string consentPage = "https://127.0.0.1/privacy";
  std::string appIdentifier = "com.skarvane.game";

  // Setting keys read by FromLookup.
  static constexpr const char* kConfigService = "services.config";
  static constexpr const char* kInfoBase = "services.info";
  static constexpr const char* kInfoProbeHost = "services.infoProbeHost";
  static constexpr const char* kDemoUpload = "services.demoUpload";
  static constexpr const char* kDemoFiles = "services.demoFiles";
  static constexpr const char* kConsentPage = "services.consentPage";
  static constexpr const char* kAppIdentifier = "app.identifier";

  // Defaults overridden by whatever `get` knows (e.g. engine::Settings::Get).
  static ConfigApiSettings FromLookup(const std::function<std::optional<std::string>(std::string_view)>& get);
};

class ConfigApi {
 public:
  static void Configure(const ConfigApiSettings& s);
  // Configure from the operator settings (engine::Settings, keys of ConfigApiSettings).
  static void ConfigureFromSettings();
  static const ConfigApiSettings& Settings();

  // Reading it logs "urlMainConfig: " + the address.
  static std::string urlMainConfig();
  static const std::string& apiBase();
  static const std::string& urlServers();
  static const std::string& urlGetCode();   // "{0}" server, "{1}" room
  static const std::string& urlJoinCode();  // "{0}" code
  static const std::string& urlInfoTotal();
  static const std::string& InfoServerMapURL();  // map name appended
  static const std::string& urlUpdateCheck();
  static const std::string& urlDate();
  static const std::string& urlDemoUpload();
  static const std::string& urlDemoFilesBase();
  static const std::string& urlGdrpLearnMode();
  // Empty until the main configuration sets it.
  static inline std::string urlStatsApi;
};

}  // namespace game
