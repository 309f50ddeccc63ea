#pragma once
// The player's language: chosen once from the device language, stored as
// "GameLang" (code) and "GameLangId" (its index in activeLangs), changed from the
// settings screen. The texts themselves are game/ui/Lang.
#include <string>
#include <string_view>
#include <vector>

namespace game {

class LanguageSystem {
 public:
  // The shipped languages, in order; a language's index here is its id.
  static inline std::vector<std::string> activeLangs;

  // Builds activeLangs, makes the first-start choice and activates the stored
  // language. Once per process (later calls do nothing); Restart runs it again.
  static void Start();
  static void Restart();
  // Stores the code at `index` and the index, switches the texts and translates
  // every screen again. An index outside the list does nothing.
  static void ChangeLang(int index);

  // The code a device language (the platform's name: "Turkish",
  // "ChineseSimplified" …) maps to: English and the ten translated ones; "" for
  // any other, which stores no choice and so reads as English.
  static std::string DeviceCode(std::string_view systemLanguage);
  // The stored code when activeLangs has it, else "en".
  static std::string ActiveCode();
  // The language's own name ("Türkçe", "日本語"), for the language buttons.
  static std::string NativeName(std::string_view code);

 private:
  static inline bool started_ = false;
};

}  // namespace game
