// Languages: the documents, the lookup and its fallbacks, the first-start choice,
// the change at run time, and every screen in every language (no text missing, no
// label running out of its box).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "MenuFixture.h"
#include "engine/platform/Application.h"
#include "engine/platform/PrefStore.h"
#include "engine/resources/Resources.h"
#include "game/menus/LanguageSystem.h"
#include "game/profile/CachedPrefs.h"
#include "game/ui/Lang.h"
#include "game/ui/Theme.h"
#if __has_include("game/economy/screens/EconomyScreens.h")
#include "game/economy/screens/EconomyScreens.h"
#define LANG_TEST_ECONOMY 1
#endif
#if __has_include("game/ghosts/GhostsLink.h")
#include "game/ghosts/GhostsLink.h"
#define LANG_TEST_GHOSTS 1
#endif
#if __has_include("game/profile/IdentityScreens.h")
#include "game/profile/IdentityScreens.h"
#define LANG_TEST_IDENTITY 1
#endif

namespace {

using game::LanguageSystem;
namespace lang = game::lang;

struct LogCapture {
  std::vector<std::string> lines;
  int id;
  LogCapture() {
    id = engine::Log::AddSink([this](const engine::LogLine& l) { lines.emplace_back(l.text); });
  }
  ~LogCapture() { engine::Log::RemoveSink(id); }
  bool Has(std::string_view part) const {
    for (auto& l : lines)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
};

class LangTest : public MainMenuTest {
 protected:
  void SetUp() override {
    MainMenuTest::SetUp();
    engine::AppFacts f = engine::Application::Facts();
    f.systemLanguage = "English";
    engine::Application::OverrideFacts(f);
  }
  void TearDown() override {
    lang::SetMissHook({});
    lang::SetLanguage("en");
    engine::Resources::SetContentRoot({});
    engine::Application::ResetFacts();
    LanguageSystem::activeLangs.clear();
    MainMenuTest::TearDown();
  }
  void StartWithDevice(const std::string& systemLanguage) {
    engine::AppFacts f = engine::Application::Facts();
    f.systemLanguage = systemLanguage;
    engine::Application::OverrideFacts(f);
    LanguageSystem::Restart();
  }
  // A content folder holding only the given language documents.
  std::filesystem::path Content(const std::map<std::string, std::string>& docs) {
    auto root = dir.path / "content";
    std::filesystem::create_directories(root / "lang");
    for (auto& [code, text] : docs) std::ofstream(root / "lang" / (code + ".xml"), std::ios::binary) << text;
    engine::Resources::SetContentRoot(root);
    return root;
  }
  static std::string Doc(const std::string& code, const std::string& body) {
    return "<language><" + code + ">" + body + "</" + code + "></language>";
  }
};

TEST_F(LangTest, KeysComeFromTheEnglishText) {
  const std::pair<std::string, std::string> cases[] = {
      {"Play online", "play_online"},
      {"180° turn button", "180_turn_button"},  // a digit first is kept after '_'
      {"{0} coins", "_0_coins"},
      {"Back", "back"},
      {"OK!", "ok"},
      {"Reset progress?", "reset_progress_q"},  // the question is not the button
      {"", "_"},
  };
  for (auto& [text, key] : cases) {
    std::string want = key;
    if (!want.empty() && want[0] >= '0' && want[0] <= '9') want = "_" + want;
    EXPECT_EQ(lang::Key(text), want) << text;
  }
  // Long texts are cut but stay apart.
  const std::string a(80, 'a'), b = a + "b";
  EXPECT_LE(lang::Key(a).size(), 60u);
  EXPECT_NE(lang::Key(a), lang::Key(b));
}

TEST_F(LangTest, LookupFallsBackToEnglishForEveryKindOfBadDocument) {
  const std::string big(lang::kMaxDocumentBytes + 1, ' ');
  std::string many;
  for (size_t k = 0; k <= lang::kMaxEntries; ++k) many += "<k" + std::to_string(k) + ">x</k" + std::to_string(k) + ">";
  Content({{"tr", Doc("tr", "<play>Oyna</play><back>Geri</back><bold><b>Kalın</b></bold>")},
           {"de", "<language><de><play>Spielen</de></language>"},     // not XML
           {"fr", Doc("es", "<play>Jouer</play>")},                    // no element for its language
           {"it", big},                                                // too large
           {"pt", Doc("pt", many)},                                    // too many texts
           {"ru", Doc("ru", "<play>" + std::string(2000, 'x') + "</play>")}});  // one text too long
  LogCapture log;
  EXPECT_EQ(lang::SetLanguage("tr"), "tr");
  EXPECT_EQ(lang::T("Play"), "Oyna");
  EXPECT_EQ(lang::T("Bold"), "<b>Kalın</b>");  // inner XML
  EXPECT_EQ(lang::T("Not in the document"), "Not in the document");
  EXPECT_EQ(lang::F("{0} of {1}", {"3", "5"}), "3 of 5");
  for (const char* bad : {"de", "fr", "it", "pt", "ru", "es", "xx"}) {
    EXPECT_EQ(lang::SetLanguage(bad), "en") << bad;
    EXPECT_EQ(lang::T("Play"), "Play") << bad;
  }
  EXPECT_TRUE(log.Has("lang/de.xml is not XML"));
  EXPECT_TRUE(log.Has("lang/fr.xml is no <fr> element"));
  EXPECT_TRUE(log.Has("lang/it.xml is too large"));
  EXPECT_TRUE(log.Has("lang/pt.xml is more than"));
  EXPECT_TRUE(log.Has("lang/ru.xml is text of <play> longer than"));
  EXPECT_TRUE(log.Has("lang/es.xml is missing"));
  // The older screens' word table.
  EXPECT_EQ(lang::getTranslation("MARKET"), "MAPS");
  EXPECT_EQ(lang::getTranslation("Shadows"), "Shadows");
  EXPECT_EQ(lang::getTranslation("nope"), "");
  EXPECT_TRUE(log.Has("TRANSLATE: nope icin ceviri yok"));
}

TEST_F(LangTest, FirstStartTakesTheDeviceLanguageOnceAndAStaleChoiceReadsEnglish) {
  struct Case {
    std::string device, stored;
    bool storedAtAll;
  };
  const Case cases[] = {
      {"Turkish", "tr", true}, {"Japanese", "ja", true}, {"ChineseSimplified", "zh", true},
      {"Polish", "", false},  // not a language of the game: nothing stored
      {"ChineseTraditional", "", false}, {"English", "en", true},
  };
  for (const Case& c : cases) {
    game::CachedPrefs::Store().DeleteAll();
    game::CachedPrefs::ResetPrefCache();
    StartWithDevice(c.device);
    EXPECT_EQ(game::CachedPrefs::Store().HasKey("GameLang"), c.storedAtAll) << c.device;
    EXPECT_EQ(game::CachedPrefs::GetString(game::PString::GameLang, ""), c.stored) << c.device;
    EXPECT_EQ(lang::Active(), c.stored.empty() ? "en" : c.stored) << c.device;
    if (c.storedAtAll) {
      const size_t id = size_t(game::CachedPrefs::GetInt(game::PInt::GameLangId, -1));
      ASSERT_LT(id, LanguageSystem::activeLangs.size()) << c.device;
      EXPECT_EQ(LanguageSystem::activeLangs[id], c.stored);
    }
  }
  // Later starts keep the player's choice whatever the device says.
  StartWithDevice("German");
  EXPECT_EQ(lang::Active(), "en");
  // A stored code the game no longer ships reads as English and stays stored.
  game::CachedPrefs::SetString(game::PString::GameLang, "pl");
  StartWithDevice("Turkish");
  EXPECT_EQ(lang::Active(), "en");
  EXPECT_EQ(game::CachedPrefs::GetString(game::PString::GameLang, ""), "pl");
}

engine::ui::Text* CaptionOf(const std::string& button) {
  auto* g = engine::GameObject::Find(button);
  return g ? game::theme::Caption(g->GetComponent<engine::ui::Button>()) : nullptr;
}

// Choosing a language on the settings screen stores it and turns the menu, the
// open settings screen and the persistent overlay into it at once; texts the code
// set itself (the nickname) stay.
TEST_F(LangTest, ChangingTheLanguageTranslatesEveryLoadedScreenAtOnce) {
  SmallCatalogue();
  LanguageSystem::Restart();
  engine::SceneManager::LoadScene("mainmenu");
  game::MenuScenes::LoadDontDestroys();
  Frames(4);
  auto* play = CaptionOf("btnPlay");
  ASSERT_TRUE(play);
  const std::string english = play->text;
  engine::ui::Text* loading = nullptr;  // on the persistent canvas, hidden
  for (auto* t : engine::FindObjectsOfType<engine::ui::Text>(true))
    if (t->gameObject()->name == "txtLoading") loading = t;
  ASSERT_TRUE(loading);
  ASSERT_TRUE(Click("btnOptions"));
  Frames(2);
  ASSERT_TRUE(Click("btnLang_ja"));
  Frames(2);
  EXPECT_EQ(game::CachedPrefs::GetString(game::PString::GameLang, ""), "ja");
  EXPECT_EQ(LanguageSystem::activeLangs[size_t(game::CachedPrefs::GetInt(game::PInt::GameLangId, -1))], "ja");
  EXPECT_EQ(play->text, lang::T(english));
  EXPECT_NE(play->text, english);
  EXPECT_EQ(loading->text, lang::T("Loading, please wait."));
  EXPECT_FALSE(lang::WideGlyphs().empty());  // the atlas carries the Japanese glyphs in use
  EXPECT_TRUE(Visible("pnlOptions"));
  // Back to English: the very first texts again.
  ASSERT_TRUE(Click("btnLang_en"));
  Frames(2);
  EXPECT_EQ(play->text, english);
  EXPECT_EQ(lang::WideGlyphs().size(), 8u);  // the names 日本語, 한국어 and 中文 on the language buttons
}

// Every text widget of every loaded scene, inactive ones included.
void EachText(engine::GameObject* g, const std::string& path, const std::function<void(engine::ui::Text*, const std::string&)>& fn) {
  const std::string here = path + "/" + g->name;
  if (auto* t = g->GetComponent<engine::ui::Text>()) fn(t, here);
  for (auto* ch : g->transform()->children()) EachText(ch->gameObject(), here, fn);
}

// Where a label's text needs more room than its box gives (empty when it fits).
std::string Overflow(engine::ui::Text* t) {
  auto* rt = t->rectTransform();
  if (!rt || t->text.empty()) return {};
  const engine::Vec2 area = rt->size();
  if (area.x <= 0 || area.y <= 0) return {};
  const engine::Vec2 need = t->PreferredSize(t->wrap ? area.x : 0);
  if (need.x <= area.x + 1 && need.y <= area.y + 1) return {};
  char b[96];
  std::snprintf(b, sizeof b, " needs %.0fx%.0f in %.0fx%.0f", double(need.x), double(need.y), double(area.x),
                double(area.y));
  return b;
}

// Walks the game's screens in every shipped language at 1280x720 and 1024x768: each
// text the screens ask for is in every document, and no label runs out of its box.
// SKARV_LANG_DUMP=FILE writes the texts found missing (key, English) to FILE.
TEST_F(LangTest, EveryScreenInEveryLanguageHasItsTextsAndKeepsThemInTheirBoxes) {
  SmallCatalogue();
#if LANG_TEST_ECONOMY
  game::RegisterEconomyScenes();
#endif
#if LANG_TEST_IDENTITY
  game::RegisterIdentityScenes();
#endif
#if LANG_TEST_GHOSTS
  game::RegisterGhostScenes();
#endif
  LanguageSystem::Restart();
  ASSERT_EQ(LanguageSystem::activeLangs.size(), std::size(lang::kCodes)) << "a language document is not shipped";
  std::string english;
  {
    auto en = engine::Resources::LoadText("lang/en.xml");
    ASSERT_TRUE(en);
    english = *en;
  }
  std::string error;
  auto enDoc = lang::ParseDocument(english, "en", &error);
  ASSERT_TRUE(enDoc) << error;

  std::map<std::string, std::string> unknown;              // key -> English: in no document
  std::map<std::string, std::set<std::string>> untranslated;  // language -> keys the English document has
  std::string current;
  lang::SetMissHook([&](const std::string& key, std::string_view text) {
    if (enDoc->texts.count(key)) {
      if (current != "en") untranslated[current].insert(key);
    } else {
      unknown.emplace(key, std::string(text));
    }
  });
  // The texts the game shows as they are: names of maps and languages.
  std::set<std::string> names;
  for (auto& m : game::MapSceneList::i()->scenes) names.insert(m.listingMapName);
  for (auto& c : lang::kCodes) names.insert(LanguageSystem::NativeName(c));
  // ... item names from the catalogue, and texts with no word in them (numbers, times, "3x").
  if (auto items = engine::Resources::LoadJson("catalogue/items")) {
    std::function<void(const nlohmann::ordered_json&)> collect = [&](const nlohmann::ordered_json& j) {
      if (j.is_string()) names.insert(j.get<std::string>());
      for (auto& v : j) if (j.is_structured()) collect(v);
    };
    collect(*items);
  }
  std::set<std::string> upperNames;
  for (std::string n : names) {
    for (char& c : n) c = char(std::toupper(static_cast<unsigned char>(c)));
    upperNames.insert(n);
  }
  auto isData = [&](const std::string& text) {
    const std::string plain = engine::ui::StripRichText(text);
    std::string upper = plain;
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (names.count(plain) || upperNames.count(upper) || plain == "SKARVANE" || plain == "tower") return true;
    // Split names of the preview map ("star_1").
    if (plain.find('_') != std::string::npos && plain.find(' ') == std::string::npos) return true;
    int run = 0, longest = 0;
    for (unsigned char c : plain) {
      run = std::isalpha(c) ? run + 1 : 0;
      longest = std::max(longest, run);
    }
    return longest < 3 || plain.rfind("v0.", 0) == 0;
  };

  std::vector<std::string> overflows;
  const std::vector<std::string> scenes = {"preinit", "init", "mainmenu", "wheel", "kutu", "inventory", "game2",
                                           "splits_preview", "identity_avatars", "identity_flags", "identity_pin",
                                           "race_finish_preview"};
  const std::pair<int, int> screens[] = {{1280, 720}, {1024, 768}};
  for (const std::string& code : LanguageSystem::activeLangs) {
    current = code;
    ASSERT_EQ(lang::SetLanguage(code), code);
    for (auto [w, h] : screens) {
      engine::Screen::width = w;
      engine::Screen::height = h;
      for (const std::string& scene : scenes) {
        if (!engine::SceneManager::HasBuilder(scene)) continue;
        if (scene == "game2") {
          Load(game::OyunMode::Speedrun, kFlatMap, "Flat");
        } else {
          engine::SceneManager::LoadScene(scene);
          Frames(3);
        }
        game::MenuScenes::LoadDontDestroys();
        Frames(2);
        for (const auto& sc : engine::SceneManager::Scenes())
          for (auto* root : sc->GetRootGameObjects()) {
            game::theme::FitAll(root);  // what showing each hidden panel does
            EachText(root, sc->name(), [&](engine::ui::Text* t, const std::string& path) {
              if (std::string o = Overflow(t); !o.empty() && overflows.size() < 60)
                overflows.push_back(code + " " + std::to_string(w) + "x" + std::to_string(h) + " " + path + " \"" +
                                    t->text + "\"" + o);
            });
          }
      }
    }
  }
  for (auto it = unknown.begin(); it != unknown.end();)
    it = isData(it->second) ? unknown.erase(it) : std::next(it);
  if (const char* dump = std::getenv("SKARV_LANG_DUMP")) {
    std::ofstream out(dump);
    for (auto& [k, v] : unknown) out << k << "\t" << v << "\n";
  }
  std::string report;
  for (auto& [k, v] : unknown) report += "  <" + k + ">" + v + "</" + k + ">\n";
  EXPECT_TRUE(unknown.empty()) << "texts in no language document (add them to content/lang/*.xml):\n" << report;
  for (auto& [code, keys] : untranslated) {
    std::string list;
    for (auto& k : keys) list += " " + k;
    ADD_FAILURE() << "lang/" << code << ".xml lacks:" << list;
  }
  std::string o;
  for (auto& line : overflows) o += "  " + line + "\n";
  EXPECT_TRUE(overflows.empty()) << "labels that run out of their boxes:\n" << o;
  // Every shipped document has the English document's keys, and no others.
  for (const std::string& code : LanguageSystem::activeLangs) {
    auto text = engine::Resources::LoadText("lang/" + code + ".xml");
    ASSERT_TRUE(text) << code;
    auto doc = lang::ParseDocument(*text, code, &error);
    ASSERT_TRUE(doc) << code << ": " << error;
    for (auto& [k, v] : enDoc->texts) EXPECT_TRUE(doc->texts.count(k)) << code << " lacks " << k;
    for (auto& [k, v] : doc->texts) EXPECT_TRUE(enDoc->texts.count(k)) << code << " has " << k << ", English has not";
  }
}

}  // namespace
