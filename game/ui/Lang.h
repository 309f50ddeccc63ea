#pragma once
// Interface texts in the player's language.
//
// Every text the game shows is written in English in the code; its key is derived
// from that English text (Key). A language document content/lang/<code>.xml holds
// the translations:
//
//   <language><tr><play_online>Çevrimiçi oyna</play_online>…</tr></language>
//
// T(english) gives the active language's text for it, or the English text itself
// when the document has no such key, when the document is missing or unreadable,
// or when the language is English. Texts with "{0}", "{1}" … are filled by F.
// The theme's builders pass their texts through T, so screens built from the
// theme are translated without doing anything; code that sets a text later calls
// T or F itself.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace game::lang {

// The languages the game ships, in the order of the language list (its index is
// the stored language id).
inline constexpr std::string_view kCodes[] = {"en", "tr", "de", "fr", "es", "it", "pt", "ru", "ja", "ko", "zh"};

// Limits on a language document; larger ones are refused with a log line.
inline constexpr size_t kMaxDocumentBytes = 512 * 1024;
inline constexpr size_t kMaxEntries = 4000;
inline constexpr size_t kMaxTextBytes = 1024;
// CJK characters one language may use (each is a glyph in the font atlas).
inline constexpr size_t kMaxWideGlyphs = 3000;

// The document key of an English text: lower-case ASCII letters and digits, every
// other run of characters one '_', a question mark "_q" ("Play online" ->
// "play_online", "{0} coins" -> "_0_coins", "Quit?" -> "quit_q"); long texts are
// cut and end in a hash of the whole text.
std::string Key(std::string_view english);

struct Document {
  std::string code;
  std::unordered_map<std::string, std::string> texts;  // key -> text
};
// Reads a document for `code`: root <language>, its child <code>, one element per
// key holding the text as inner XML. nullopt with `error` set when it does not read
// or breaks a limit.
std::optional<Document> ParseDocument(std::string_view xml, std::string_view code, std::string* error);

// Makes `code` the active language (loading content/lang/<code>.xml). English, an
// unknown code, or a document that is missing or does not read leave English
// active (logged); returns the code now active.
std::string SetLanguage(std::string_view code);
const std::string& Active();
// The codes of kCodes whose documents are shipped (English always), in order.
std::vector<std::string> Available();

// The active language's text for an English text (the English text when none).
std::string T(std::string_view english);
// T, then "{0}", "{1}" … replaced by the arguments in order.
std::string F(std::string_view english, std::initializer_list<std::string_view> args);

// Raised after the active language changed, for screens that keep texts of their own.
void OnChanged(std::function<void()> f);  // listeners live for the process
void RaiseChanged();

// Called with (key, english) when a lookup finds no text (tests list untranslated texts).
void SetMissHook(std::function<void(const std::string& key, std::string_view english)> hook);

// A language's own name ("Türkçe", "日本語"); without a CJK font the code stands
// in for the three CJK names.
std::string NativeName(std::string_view code);

// Codepoints above U+2E7F (CJK, kana, Hangul, full-width forms) used by the active
// document and the languages' own names, sorted, for the font atlas.
const std::vector<uint32_t>& WideGlyphs();

// The fixed word table of the menu's older screens (the same for every language).
// Unknown keys log "TRANSLATE: <key> icin ceviri yok" and give "".
std::string getTranslation(std::string_view key);

}  // namespace game::lang
