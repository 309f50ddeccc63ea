/*
 * Turns the English texts of the interface into the active language's and keeps that language's
 * document in one process-wide state. SetLanguage loads and checks a document, hands the CJK
 * characters it needs to the font atlas and only then replaces the state, so a refused document
 * leaves plain English behind. T derives a key from the English text and looks it up there, and F
 * fills the numbered marks in the result. SetLanguage does not call the listeners: whoever
 * switches the language calls RaiseChanged afterwards. The state has no lock.
 */
#include "game/ui/Lang.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "engine/core/Log.h"
#include "engine/resources/Resources.h"
#include "engine/ui/UI.h"

namespace game::lang {

using engine::Log;

namespace {

struct State {
  std::string active = "en";
  Document doc;  // the active language's texts (empty for English)
  // Sorted and without duplicates, because it is filled from a std::set.
  std::vector<uint32_t> wide;
  std::vector<std::function<void()>> changed;
  // While this is set, T looks keys up even in English, so that each miss gets reported.
  std::function<void(const std::string&, std::string_view)> miss;
};
State& S() {
  static State* s = new State;  // outlives static teardown (screens may look up texts then)
  return *s;
}

constexpr size_t kMaxKeyChars = 48;

// 32-bit FNV-1a. The result becomes part of the keys of long texts, so changing it would orphan
// those entries in the language documents.
uint32_t Fnv(std::string_view s) {
  uint32_t h = 2166136261u;
  for (unsigned char c : s) h = (h ^ c) * 16777619u;
  return h;
}

// UTF-8 decoding of one codepoint; malformed bytes read as U+FFFD and move one byte.
uint32_t NextCodepoint(std::string_view s, size_t& i) {
  // The caller guarantees i < s.size(). Each path moves i forward by at least one byte, so the
  // decoding loops end on malformed input too.
  unsigned char c = static_cast<unsigned char>(s[i]);
  // The lead byte's top bits give the length. A stray continuation byte or a byte from 0xF8 up
  // gives 0, which is handled as malformed like a sequence cut off by the end of the string.
  int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (len == 0 || i + len > s.size()) {
    ++i;
    return 0xFFFD;
  }
  // Keeps the payload bits of the lead byte; each continuation byte adds six more. For E6 97 A5:
  // 6, then 0x197, then 0x65E5.
  uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
  for (int k = 1; k < len; ++k) {
    unsigned char cc = static_cast<unsigned char>(s[i + k]);
    if ((cc >> 6) != 2) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (cc & 0x3F);
  }
  i += len;
  return cp;
}

struct StringWriter : pugi::xml_writer {
  std::string out;
  void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
};

// Plain text comes back with its entities decoded. As soon as there is a child element the
// children are printed as raw XML, so markup inside a translation survives as tags.
std::string InnerXml(pugi::xml_node n) {
  bool onlyText = true;
  for (pugi::xml_node c : n.children())
    if (c.type() != pugi::node_pcdata && c.type() != pugi::node_cdata) onlyText = false;
  if (onlyText) return n.text().get();
  StringWriter w;
  for (pugi::xml_node c : n.children()) c.print(w, "", pugi::format_raw);
  return w.out;
}

// U+FFFD lies above the limit but stands for malformed bytes, so it must not ask for a CJK font.
bool IsWide(uint32_t cp) { return cp >= 0x2E80 && cp != 0xFFFD; }

// A font with CJK glyphs: $SKARV_CJK_FONT, else the Debian packages' files. The
// face index picks the language's own forms in collections that hold several.
struct WideFont {
  std::string file;
  int face = 0;
};
std::optional<WideFont> FindWideFont(std::string_view code) {
  std::error_code ec;
  // A set variable is final: if its file does not exist, the result is no font, and the packaged
  // files are not tried.
  if (const char* env = std::getenv("SKARV_CJK_FONT"); env && *env)
    return std::filesystem::exists(env, ec) ? std::optional<WideFont>(WideFont{env, 0}) : std::nullopt;
  const std::string wqy = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
  if (std::filesystem::exists(wqy, ec)) return WideFont{wqy, 0};
  const std::string noto = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";  // faces JP, KR, SC, TC, HK
  if (std::filesystem::exists(noto, ec)) return WideFont{noto, code == "ko" ? 1 : code == "zh" ? 2 : 0};
  return std::nullopt;
}

// The CJK characters of the languages' own names.
std::set<uint32_t> NameGlyphs() {
  std::set<uint32_t> out;
  for (std::string_view n : {"日本語", "한국어", "中文"})
    for (size_t i = 0; i < n.size();)
      if (uint32_t cp = NextCodepoint(n, i); IsWide(cp)) out.insert(cp);
  return out;
}

void UseWideGlyphs(const std::string& file, int face, const std::vector<uint32_t>& glyphs) {
  engine::ui::UI::SetWideGlyphs(file, face, glyphs);
}

}  // namespace

std::string NativeName(std::string_view code) {
  static constexpr std::pair<std::string_view, std::string_view> names[] = {
      {"en", "English"},  {"tr", "Türkçe"},    {"de", "Deutsch"}, {"fr", "Français"}, {"es", "Español"},
      {"it", "Italiano"}, {"pt", "Português"}, {"ru", "Русский"}, {"ja", "日本語"},   {"ko", "한국어"},
      {"zh", "中文"}};
  for (auto& [c, n] : names)
    if (c == code) {
      // Without a CJK font the three CJK names could not be drawn: their codes stand in.
      if ((c == "ja" || c == "ko" || c == "zh") && !FindWideFont(c)) return std::string(c);
      return std::string(n);
    }
  return std::string(code);
}

// "Reset progress?" becomes "reset_progress_q". A separator is only noted as a gap and written
// before the next letter or digit, so runs collapse to one '_' and a trailing one disappears.
std::string Key(std::string_view english) {
  std::string k;
  bool gap = false;
  for (unsigned char c : english) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      if (gap) k += '_';
      gap = false;
      k += char(c);
    } else if (c >= 'A' && c <= 'Z') {
      if (gap) k += '_';
      gap = false;
      k += char(c - 'A' + 'a');
    } else if (c == '?') {  // a question is a text of its own ("Reset progress?" asks, the button does)
      k += "_q";
      gap = true;
    } else {
      gap = true;
    }
  }
  // An XML element name cannot start with a digit or be empty: "2 players" becomes "_2_players",
  // and a text without letters, digits or question marks becomes "_".
  if (k.empty() || (k[0] >= '0' && k[0] <= '9')) k.insert(k.begin(), '_');
  // Long keys end up 57 characters long: 48 kept, then '_' and eight hex digits. The hash covers
  // the whole English text, so texts that differ only after the cut still get different keys.
  if (k.size() > kMaxKeyChars) {
    char hash[10];
    std::snprintf(hash, sizeof hash, "_%08x", Fnv(english));
    k.resize(kMaxKeyChars);
    k += hash;
  }
  return k;
}

std::optional<Document> ParseDocument(std::string_view xml, std::string_view code, std::string* error) {
  auto fail = [&](std::string why) -> std::optional<Document> {
    if (error) *error = std::move(why);
    return std::nullopt;
  };
  // Checked before parsing, so an oversized document costs no parse.
  if (xml.size() > kMaxDocumentBytes)
    return fail("too large (" + std::to_string(xml.size()) + " bytes, at most " + std::to_string(kMaxDocumentBytes) +
                ")");
  pugi::xml_document d;
  pugi::xml_parse_result r = d.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!r) return fail(std::string("not XML: ") + r.description() + " at byte " + std::to_string(r.offset));
  pugi::xml_node root = d.child("language");
  if (!root) return fail("no <language> root");
  pugi::xml_node lang = root.child(std::string(code).c_str());
  if (!lang) return fail("no <" + std::string(code) + "> element");
  Document out;
  out.code = std::string(code);
  size_t n = 0;
  for (pugi::xml_node e : lang.children()) {
    if (e.type() != pugi::node_element) continue;
    // Counts elements, not distinct keys, so repeated keys use up the limit too.
    if (++n > kMaxEntries) return fail("more than " + std::to_string(kMaxEntries) + " texts");
    std::string text = InnerXml(e);
    if (text.size() > kMaxTextBytes)
      return fail(std::string("text of <") + e.name() + "> longer than " + std::to_string(kMaxTextBytes) + " bytes");
    // When a key occurs twice, the later element wins.
    out.texts.insert_or_assign(e.name(), std::move(text));
  }
  return out;
}

std::string SetLanguage(std::string_view code) {
  auto& s = S();
  // The common fallback. It drops the loaded document, so a failed switch ends in English and not
  // in the language that was active before.
  auto english = [&] {
    s.active = "en";
    s.doc = Document{};
    // The language buttons still name Japanese, Korean and Chinese in their own script.
    const std::set<uint32_t> names = NameGlyphs();
    s.wide.assign(names.begin(), names.end());
    if (auto font = FindWideFont("en")) UseWideGlyphs(font->file, font->face, s.wide);
    return s.active;
  };
  if (code == "en" || std::find(std::begin(kCodes), std::end(kCodes), code) == std::end(kCodes)) return english();
  // Choosing the active language again does not reread its document.
  if (code == s.active) return s.active;
  const std::string name = "lang/" + std::string(code) + ".xml";
  auto text = engine::Resources::LoadText(name);
  if (!text) {
    Log::Warning("Language: " + name + " is missing; texts stay English");
    return english();
  }
  std::string error;
  auto doc = ParseDocument(*text, code, &error);
  if (!doc) {
    Log::Error("Language: " + name + " is " + error + "; texts stay English");
    return english();
  }
  // Starts from the characters of the language names, because the language buttons show those in
  // every language.
  std::set<uint32_t> wide = NameGlyphs();
  for (const auto& [k, v] : doc->texts)
    for (size_t i = 0; i < v.size();)
      if (uint32_t cp = NextCodepoint(v, i); IsWide(cp)) wide.insert(cp);
  auto font = FindWideFont(code);
  // The set is larger than the names alone only if the document itself uses CJK characters. A
  // German document without any therefore loads even when no CJK font is installed.
  if (wide.size() > NameGlyphs().size() && !font) {
    Log::Error("Language: no font with " + std::string(code) +
               " glyphs (install fonts-wqy-microhei or set SKARV_CJK_FONT); texts stay English");
    return english();
  }
  if (wide.size() > kMaxWideGlyphs) {
    Log::Error("Language: " + name + " uses " + std::to_string(wide.size()) + " CJK characters, at most " +
               std::to_string(kMaxWideGlyphs) + "; texts stay English");
    return english();
  }
  // All checks have passed; from here on nothing can send the switch back to English.
  s.wide.assign(wide.begin(), wide.end());
  if (font) UseWideGlyphs(font->file, font->face, s.wide);
  s.doc = std::move(*doc);
  s.active = std::string(code);
  Log::Info("Language: " + s.active + " (" + std::to_string(s.doc.texts.size()) + " texts)");
  return s.active;
}

const std::string& Active() { return S().active; }

// Looks only for the file and does not parse it, so a language listed here can still fall back to
// English in SetLanguage.
std::vector<std::string> Available() {
  std::vector<std::string> out;
  for (std::string_view c : kCodes) {
    std::error_code ec;
    if (c == "en" || std::filesystem::exists(engine::Resources::ContentRoot() / "lang" / (std::string(c) + ".xml"), ec))
      out.emplace_back(c);
  }
  return out;
}

std::string T(std::string_view english) {
  auto& s = S();
  if (english.empty()) return {};
  // Plain English without a miss hook needs no key, which spares the work of Key on each lookup.
  if (s.doc.texts.empty() && !s.miss) return std::string(english);
  std::string key = Key(english);
  auto it = s.doc.texts.find(key);
  if (it != s.doc.texts.end()) return it->second;
  if (s.miss) s.miss(key, english);
  return std::string(english);
}

// The marks are replaced after translation, so a translation may reorder or repeat them. F("{0}
// coins", {"5"}) looks up "_0_coins" and puts 5 where the translated text has "{0}". A mark
// without an argument stays as it is.
std::string F(std::string_view english, std::initializer_list<std::string_view> args) {
  std::string t = T(english);
  size_t n = 0;
  for (std::string_view a : args) {
    const std::string mark = "{" + std::to_string(n++) + "}";
    // The search goes on behind the inserted argument; otherwise an argument containing its own
    // mark would be replaced forever.
    for (size_t at = t.find(mark); at != std::string::npos; at = t.find(mark, at + a.size())) t.replace(at, mark.size(), a);
  }
  return t;
}

void OnChanged(std::function<void()> f) { S().changed.push_back(std::move(f)); }
void RaiseChanged() {
  // Runs over a copy, so a listener may register another one without disturbing the loop. The new
  // one is first called at the next raise.
  auto copy = S().changed;
  for (auto& f : copy) f();
}

void SetMissHook(std::function<void(const std::string&, std::string_view)> hook) { S().miss = std::move(hook); }

// The reference stays valid, but its contents change with each successful switch or fallback.
const std::vector<uint32_t>& WideGlyphs() { return S().wide; }

// Independent of SetLanguage. Keys are matched exactly, including case, and std::less<> lets the
// map be searched by string_view without building a string.
std::string getTranslation(std::string_view key) {
  // Every word stands for itself except the three the menus renamed.
  static const std::map<std::string, std::string, std::less<>> table = [] {
    std::map<std::string, std::string, std::less<>> m;
    for (const char* k : {"MODS", "m_mods", "Buy", "OPEN A CASE", "sell", "INVENTORY", "Graphic Quality", "Shadows",
                          "G_Fastest", "G_Fast", "G_Simple", "G_Good", "G_Beautiful", "G_Fantastic", "G_Shadows",
                          "G_Anti Aliasing", "Reset Sensivity", "Sound", "Sensivty:", "SETTINGS", "Random Mode",
                          "RANDOM", "parkour", "NEW UPDATE", "Update", "Close", "m_market", "m_inventory",
                          "m_settings", "m_quit", "rank", "info messages", "LOADING", "MAPS", "FREE GIVEAWAYS",
                          "INSTALL"})
      m.emplace(k, k);
    m.emplace("MARKET", "MAPS");
    m.emplace("PRO", "PRO--");
    m.emplace("EASY", "EASY--");
    return m;
  }();
  auto it = table.find(key);
  if (it != table.end()) return it->second;
  Log::Error("TRANSLATE: " + std::string(key) + " icin ceviri yok");
  return {};
}

}  // namespace game::lang
