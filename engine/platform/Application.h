#pragma once
// Facts about the running application and the machine, and the folders it keeps
// data in. Detected once on first use; tests replace them with OverrideFacts.
#include <filesystem>
#include <string>
#include <string_view>

namespace engine {

// Stable names are what goes on the wire ("x-app-installMode").
enum class InstallMode { Unknown, Store, DeveloperBuild, Adhoc, Enterprise, Editor };
std::string_view InstallModeName(InstallMode mode);

struct AppFacts {
  std::string version;          // "0.1.0", from the build
  std::string platformName;     // "LinuxPlayer"
  int platformCode = 0;         // small integer the services know platforms by
  std::string operatingSystem;  // "Linux 6.1.0-18-amd64 Debian GNU/Linux 12 (bookworm) x86_64"
  std::string deviceModel;      // DMI product name, else "PC"
  std::string systemLanguage;   // "English"; "Unknown" when the locale says nothing
  std::string languageCode;     // ISO 639-1, "en"; "" when unknown
  std::string installerName;    // package of the installing store; "" on desktop
  InstallMode installMode = InstallMode::Unknown;
};

struct Language {
  std::string name;  // "English", "ChineseSimplified", "Unknown"
  std::string code;  // "en", "zh", ""
};

// "pt_BR.UTF-8" -> {"Portuguese", "pt"}; "C" and "POSIX" read as English.
Language LanguageFromLocale(std::string_view locale);

class Application {
 public:
  static constexpr int kLinuxPlayerCode = 13;

  static const AppFacts& Facts();
  static void OverrideFacts(AppFacts facts);
  static void ResetFacts();  // detect again on next use
  static AppFacts DetectFacts();

  static const std::string& Version() { return Facts().version; }
  static const std::string& PlatformName() { return Facts().platformName; }
  static int PlatformCode() { return Facts().platformCode; }

  // Per-user folder for preferences and saved files, created on demand:
  // $XDG_DATA_HOME/skarvane, else ~/.local/share/skarvane. The game's --data flag
  // and its data-folder setting call SetPersistentDataPath; an empty path goes back
  // to the default. Set it before the first preference is read.
  static std::filesystem::path PersistentDataPath();
  static void SetPersistentDataPath(const std::filesystem::path& dir);

  // Scratch files (screenshots for the share sheet): $XDG_CACHE_HOME/skarvane,
  // else ~/.cache/skarvane; created on demand, overridable like the data folder.
  static std::filesystem::path TemporaryCachePath();
  static void SetTemporaryCachePath(const std::filesystem::path& dir);
};

}  // namespace engine
