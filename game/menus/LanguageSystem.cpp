/*
 * Picks, stores and switches the game's language. Start fills activeLangs first, because the
 * stored code, the first-start choice and ChangeLang's index are all checked against that list.
 * ChangeLang stores the code and its index together, so the two preferences stay in step.
 */
#include "game/menus/LanguageSystem.h"

#include <algorithm>

#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/platform/Application.h"
#include "engine/platform/PrefStore.h"
#include "game/profile/CachedPrefs.h"
#include "game/ui/Lang.h"
#include "game/ui/Theme.h"

namespace game {

namespace {
std::string StoredCode() { return CachedPrefs::GetString(PString::GameLang, ""); }
// Asks for the key itself, since StoredCode's default cannot tell a missing choice from a stored
// one.
bool CodeStored() { return CachedPrefs::Store().HasKey(KeyName(PString::GameLang)); }
}  // namespace

std::string LanguageSystem::DeviceCode(std::string_view name) {
  static constexpr std::pair<std::string_view, std::string_view> table[] = {
      {"English", "en"}, {"French", "fr"},  {"German", "de"},  {"Italian", "it"}, {"Japanese", "ja"}, {"Korean", "ko"},
      {"Portuguese", "pt"}, {"Russian", "ru"}, {"Spanish", "es"}, {"Turkish", "tr"}, {"ChineseSimplified", "zh"}};
  for (auto& [n, c] : table)
    if (n == name) return std::string(c);
  return "";
}

std::string LanguageSystem::ActiveCode() {
  std::string code = StoredCode();
  // A stored code that is not in activeLangs reads as "en", but the preference itself is left as
  // it was.
  return std::find(activeLangs.begin(), activeLangs.end(), code) != activeLangs.end() ? code : "en";
}

std::string LanguageSystem::NativeName(std::string_view code) { return lang::NativeName(code); }

void LanguageSystem::Start() {
  if (started_) return;
  started_ = true;
  activeLangs = lang::Available();
  // First start: the device's language, when the game has it.
  if (!CodeStored()) {
    const std::string code = DeviceCode(engine::Application::Facts().systemLanguage);
    for (size_t k = 0; k < activeLangs.size(); ++k)
      if (activeLangs[k] == code) {
        CachedPrefs::SetString(PString::GameLang, code);
        CachedPrefs::SetInt(PInt::GameLangId, int(k));
      }
  }
  lang::SetLanguage(ActiveCode());
}

void LanguageSystem::Restart() {
  started_ = false;
  Start();
}

void LanguageSystem::ChangeLang(int index) {
  // The sign is tested before the cast, which would turn -1 into a huge size_t.
  if (index < 0 || size_t(index) >= activeLangs.size()) return;
  CachedPrefs::SetString(PString::GameLang, activeLangs[size_t(index)]);
  CachedPrefs::SetInt(PInt::GameLangId, index);
  lang::SetLanguage(activeLangs[size_t(index)]);
  // Every loaded scene (the persistent one too), inactive objects included.
  for (const auto& scene : engine::SceneManager::Scenes())
    for (engine::GameObject* root : scene->GetRootGameObjects()) theme::Relocalize(root);
  // Raised last, so listeners run with the new language active and the loaded scenes already
  // translated.
  lang::RaiseChanged();
}

}  // namespace game
