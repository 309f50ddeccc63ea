/*
 * Gathers facts about the machine and build, and resolves the per-user data and cache folders. One
 * mutex-guarded state object holds the facts, found on first use or supplied by an override,
 * together with the folder overrides. Facts come from the uname call, small system files and the
 * locale variables. A folder request copies its override under the lock, falls back to the XDG
 * rules when that is empty, and creates the folder after the lock is released.
 */
#include "engine/platform/Application.h"

#include <fmt/format.h>
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>

#include "engine/core/Log.h"

#ifndef SKARV_VERSION
// Fallback for builds that do not define the version on the compiler command line.
#define SKARV_VERSION "0.0.0"
#endif

namespace fs = std::filesystem;

namespace engine {
namespace {

// The mutex guards every other field. An empty override path means the default folder applies, and
// empty facts mean detection is still to run.
struct AppState {
  std::mutex mu;
  std::optional<AppFacts> facts;
  fs::path dataOverride;
  fs::path cacheOverride;
  std::set<fs::path> reportedDirs;  // folders whose creation failure was already logged
};

// A function-local static is built on first call, so code running during static initialization of
// another source file can use it too.
AppState& State() {
  static AppState s;
  return s;
}

std::string Trim(std::string s) {
  // Drops control characters as well as blanks. Taking the byte as unsigned keeps UTF-8 bytes
  // above 127, which would be negative as plain char on x86.
  auto notSpace = [](unsigned char c) { return c > ' '; };
  s.erase(s.begin(), std::find_if(s.begin(), s.end(), notSpace));
  s.erase(std::find_if(s.rbegin(), s.rend(), notSpace).base(), s.end());
  return s;
}

// First line of a small system file, trimmed and bounded; "" when unreadable.
std::string ReadLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  if (!in || !std::getline(in, line)) return {};
  if (line.size() > 200) line.resize(200);
  return Trim(line);
}

std::string OsPrettyName() {
  std::ifstream in("/etc/os-release");
  std::string line;
  while (std::getline(in, line)) {
    // Searching backwards from position 0 can match only at the start of the line, so this is a
    // prefix test. The prefix is 12 characters long, hence the substr below.
    if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
    std::string v = line.substr(12);
    // Quotes go only when both ends match. The size check keeps a lone quote character from
    // counting as its own partner.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
      v = v.substr(1, v.size() - 2);
    if (v.size() > 200) v.resize(200);
    return Trim(v);
  }
  return {};
}

std::string DetectOperatingSystem() {
  utsname u{};
  const bool known = uname(&u) == 0;
  // Order is system, release, distribution, machine. If uname fails, the text is "Linux" plus the
  // distribution name, if one was found.
  std::string text = known ? std::string(u.sysname) + " " + u.release : std::string("Linux");
  if (auto pretty = OsPrettyName(); !pretty.empty()) text += " " + pretty;
  if (known) text += std::string(" ") + u.machine;
  return text;
}

std::string DetectDeviceModel() {
  std::string model = ReadLine("/sys/class/dmi/id/product_name");
  return model.empty() ? "PC" : model;
}

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// An empty HOME counts as unset and the password database is asked next. An empty result tells
// XdgDir to use the working directory.
fs::path HomeDir() {
  if (auto home = Env("HOME"); !home.empty()) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) return pw->pw_dir;
  return {};
}

// XDG base folder: the variable when it holds an absolute path, else ~/<fallback>.
fs::path XdgDir(const char* var, const char* fallback, const char* lastResort) {
  fs::path p = Env(var);
  // A relative value is ignored, as the XDG rules ask, so the folder does not depend on where the
  // program was started.
  if (!p.empty() && p.is_absolute()) return p / "skarvane";
  if (auto home = HomeDir(); !home.empty()) return home / fallback / "skarvane";
  std::error_code ec;
  return fs::current_path(ec) / lastResort;
}

// Returns the path even when creation fails, so callers meet the failure when they open a file
// there. Takes the state mutex on failure, so it must not be called with that mutex held.
fs::path EnsureDir(const fs::path& dir) {
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return dir;
  fs::create_directories(dir, ec);
  if (ec) {
    auto& s = State();
    std::lock_guard lock(s.mu);
    // insert reports true only the first time a folder is added, which limits the log to one error
    // per folder.
    if (s.reportedDirs.insert(dir).second)
      Log::Error(fmt::format("Application: cannot create folder {}: {}", dir.string(), ec.message()));
  }
  return dir;
}

// Pins an override to the current working directory, so a later chdir does not move it. With
// /home/u/game current, "../data" becomes /home/u/data. Empty stays empty because it means "no
// override".
fs::path MakeAbsolute(const fs::path& dir) {
  if (dir.empty()) return dir;
  std::error_code ec;
  fs::path abs = fs::absolute(dir, ec);
  return ec ? dir : abs.lexically_normal();
}

struct LanguageEntry {
  std::string_view code;
  std::string_view name;
};

// Searched linearly by lower-case code, so order is free. Several codes may share a name, as nb,
// nn and no do. Chinese is absent because its name also depends on the territory.
constexpr std::array kLanguages{
    LanguageEntry{"af", "Afrikaans"},     LanguageEntry{"ar", "Arabic"},
    LanguageEntry{"eu", "Basque"},        LanguageEntry{"be", "Belarusian"},
    LanguageEntry{"bg", "Bulgarian"},     LanguageEntry{"ca", "Catalan"},
    LanguageEntry{"cs", "Czech"},         LanguageEntry{"da", "Danish"},
    LanguageEntry{"nl", "Dutch"},         LanguageEntry{"en", "English"},
    LanguageEntry{"et", "Estonian"},      LanguageEntry{"fo", "Faroese"},
    LanguageEntry{"fi", "Finnish"},       LanguageEntry{"fr", "French"},
    LanguageEntry{"de", "German"},        LanguageEntry{"el", "Greek"},
    LanguageEntry{"he", "Hebrew"},        LanguageEntry{"hi", "Hindi"},
    LanguageEntry{"hu", "Hungarian"},     LanguageEntry{"is", "Icelandic"},
    LanguageEntry{"id", "Indonesian"},    LanguageEntry{"it", "Italian"},
    LanguageEntry{"ja", "Japanese"},      LanguageEntry{"ko", "Korean"},
    LanguageEntry{"lv", "Latvian"},       LanguageEntry{"lt", "Lithuanian"},
    LanguageEntry{"nb", "Norwegian"},     LanguageEntry{"nn", "Norwegian"},
    LanguageEntry{"no", "Norwegian"},     LanguageEntry{"pl", "Polish"},
    LanguageEntry{"pt", "Portuguese"},    LanguageEntry{"ro", "Romanian"},
    LanguageEntry{"ru", "Russian"},       LanguageEntry{"sr", "SerboCroatian"},
    LanguageEntry{"hr", "SerboCroatian"}, LanguageEntry{"bs", "SerboCroatian"},
    LanguageEntry{"sk", "Slovak"},        LanguageEntry{"sl", "Slovenian"},
    LanguageEntry{"es", "Spanish"},       LanguageEntry{"sv", "Swedish"},
    LanguageEntry{"th", "Thai"},          LanguageEntry{"tr", "Turkish"},
    LanguageEntry{"uk", "Ukrainian"},     LanguageEntry{"vi", "Vietnamese"},
};

}  // namespace

std::string_view InstallModeName(InstallMode mode) {
  switch (mode) {
    case InstallMode::Unknown:
      return "Unknown";
    case InstallMode::Store:
      return "Store";
    case InstallMode::DeveloperBuild:
      return "DeveloperBuild";
    case InstallMode::Adhoc:
      return "Adhoc";
    case InstallMode::Enterprise:
      return "Enterprise";
    case InstallMode::Editor:
      return "Editor";
  }
  // Reached only by a value outside the enum. With no default case above, compilers can warn when
  // a new mode lacks a name.
  return "Unknown";
}

Language LanguageFromLocale(std::string_view locale) {
  // language[_territory][.codeset][@modifier]
  std::string_view lang = locale.substr(0, locale.find_first_of("_.@"));
  std::string_view territory;
  if (auto us = locale.find('_'); us != std::string_view::npos) {
    territory = locale.substr(us + 1);
    territory = territory.substr(0, territory.find_first_of(".@"));
  }
  // Tested after the codeset is cut off, so "C.UTF-8" counts as English too.
  if (lang == "C" || lang == "POSIX") return {"English", "en"};
  std::string code(lang);
  std::transform(code.begin(), code.end(), code.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (code == "zh") {
    // "zh_TW.UTF-8" gives territory "TW" and so ChineseTraditional, while "zh_CN" or a bare "zh"
    // gives ChineseSimplified. Both report the code "zh".
    bool traditional = territory == "TW" || territory == "HK" || territory == "MO";
    return {traditional ? "ChineseTraditional" : "ChineseSimplified", "zh"};
  }
  for (const auto& e : kLanguages)
    if (e.code == code) return {std::string(e.name), code};
  // An empty locale also ends here, since no table entry has an empty code.
  return {"Unknown", ""};
}

AppFacts Application::DetectFacts() {
  AppFacts f;
  f.version = SKARV_VERSION;
  f.platformName = "LinuxPlayer";
  f.platformCode = kLinuxPlayerCode;
  f.operatingSystem = DetectOperatingSystem();
  f.deviceModel = DetectDeviceModel();
  // POSIX precedence: LC_ALL overrides LC_MESSAGES overrides LANG.
  std::string locale;
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    locale = Env(var);
    // An empty variable counts as unset: with LC_ALL empty and LC_MESSAGES "de_DE.UTF-8", the
    // result is German.
    if (!locale.empty()) break;
  }
  Language lang = LanguageFromLocale(locale);
  f.systemLanguage = lang.name;
  f.languageCode = lang.code;
  f.installerName = "";  // desktop builds are not installed by a store
  f.installMode = InstallMode::Unknown;
  return f;
}

const AppFacts& Application::Facts() {
  auto& s = State();
  std::lock_guard lock(s.mu);
  // Detection runs under the lock, so concurrent first callers detect once. DetectFacts must
  // therefore never take this mutex, which is not recursive.
  if (!s.facts) s.facts = DetectFacts();
  return *s.facts;
}

void Application::OverrideFacts(AppFacts facts) {
  auto& s = State();
  std::lock_guard lock(s.mu);
  s.facts = std::move(facts);
}

void Application::ResetFacts() {
  auto& s = State();
  std::lock_guard lock(s.mu);
  // Discards overridden facts as well as detected ones.
  s.facts.reset();
}

fs::path Application::PersistentDataPath() {
  fs::path dir;
  {
    // The inner scope releases the mutex before EnsureDir, which may lock it again; holding it
    // across that call would deadlock.
    auto& s = State();
    std::lock_guard lock(s.mu);
    dir = s.dataOverride;
  }
  if (dir.empty()) dir = XdgDir("XDG_DATA_HOME", ".local/share", "skarvane-data");
  return EnsureDir(dir);
}

void Application::SetPersistentDataPath(const fs::path& dir) {
  auto& s = State();
  std::lock_guard lock(s.mu);
  // Only records the path; the folder is created when PersistentDataPath is next called.
  s.dataOverride = MakeAbsolute(dir);
}

fs::path Application::TemporaryCachePath() {
  fs::path dir;
  {
    auto& s = State();
    std::lock_guard lock(s.mu);
    dir = s.cacheOverride;
  }
  // Without an override the environment is read on each call, so a changed XDG_CACHE_HOME takes
  // effect at once.
  if (dir.empty()) dir = XdgDir("XDG_CACHE_HOME", ".cache", "skarvane-cache");
  return EnsureDir(dir);
}

void Application::SetTemporaryCachePath(const fs::path& dir) {
  auto& s = State();
  std::lock_guard lock(s.mu);
  s.cacheOverride = MakeAbsolute(dir);
}

}  // namespace engine
