// Remote configuration: applying the documents, the fetch that retries until both
// have arrived, the update check's ordinal comparison and the online totals.
#include "../online/OnlineFixture.h"

#include "engine/core/GameObject.h"
#include "engine/platform/Settings.h"
#include "game/config/RemoteTunables.h"
#include "game/config/UpdateControlManager.h"
#include "game/config/Util.h"
#include "game/core/GameState.h"
#include "game/profile/Prefs.h"

using namespace game;

namespace {

class ConfigTest : public OnlineTest {};

// The statics are seeded with non-zero values first, so that a value overwritten with zero can be
// told from one that was left alone.
TEST_F(ConfigTest, MissingKeysApplyAsZeroExceptTheOnlyWhenPositiveOnes) {
  GameState::SocketStatsFreq = 7;
  GameState::ScoreboardReklamBekle = 0.3f;
  GameState::JumpForceKolaylastir = 2;
  GameState::JumpForceKolaylastirPuan = 5000;
  GameState::BoostEnabled = true;
  RemoteTunables::tutorial_enabled = true;
  engine::LogCapture log;
  std::string err;
  // The spaces before the object and the newline after it must not make the document fail. It
  // carries JumpForceKolaylastir 9 without its Puan partner, so the 9 is dropped and the seeded 2
  // is still there below.
  ASSERT_TRUE(WebReklamId::ApplyMainConfig("  {\"JumpForceKolaylastir\": 9, \"boost\": false}\n", &err)) << err;
  EXPECT_EQ(GameState::maxplayer, 0) << "missing maxplayer empties the room capacity";
  EXPECT_EQ(Network::failtime, 0);
  EXPECT_EQ(Network::BosOdaDenemeMax, 0);
  EXPECT_FALSE(RemoteTunables::tutorial_enabled);
  EXPECT_FALSE(GameState::BoostEnabled);
  EXPECT_EQ(GameState::SocketStatsUrl, "");
  EXPECT_FLOAT_EQ(GameState::SocketStatsFreq, 7) << "only when > 0";
  EXPECT_FLOAT_EQ(GameState::ScoreboardReklamBekle, 0.3f);
  EXPECT_EQ(GameState::JumpForceKolaylastirPuan, 5000) << "Puan 0 leaves both easing values";
  EXPECT_FLOAT_EQ(GameState::JumpForceKolaylastir, 2);
  EXPECT_TRUE(WebReklamId::skarvConfigFetched);
  EXPECT_TRUE(log.Contains("Network.failtime: 0"));
  // A full document applies every value; the easing pair goes together.
  ASSERT_TRUE(WebReklamId::ApplyMainConfig(
      R"({"maxplayer": 12, "failtime": 6.5, "bos_oda_deneme_max": 2, "JumpForceKolaylastir": 1.4,
          "JumpForceKolaylastirPuan": 300, "SocketStatsFreq": 2, "enableGhostRecordings": true,
          "reset_playerinfosent": false, "analog_bunny_mult": 1.25, "url_stats_api": "http://stats"})",
      &err));
  EXPECT_EQ(GameState::maxplayer, 12);
  EXPECT_FLOAT_EQ(Network::failtime, 6.5f);
  EXPECT_EQ(Network::BosOdaDenemeMax, 2);
  EXPECT_EQ(GameState::JumpForceKolaylastirPuan, 300);
  EXPECT_FLOAT_EQ(GameState::JumpForceKolaylastir, 1.4f);
  EXPECT_FLOAT_EQ(GameState::SocketStatsFreq, 2);
  EXPECT_TRUE(RemoteTunables::enableGhostRecordingsJson);
  EXPECT_FLOAT_EQ(GameState::analog_bunny_mult, 1.25f);
  EXPECT_EQ(ConfigApi::urlStatsApi, "http://stats");
  EXPECT_TRUE(log.Contains("Network.reset_playerinfosent: False"));
  EXPECT_TRUE(log.Contains("enableGhostRecordings JSON: True"));
  // Not JSON, or a value of the wrong type: nothing is applied.
  EXPECT_FALSE(WebReklamId::ApplyMainConfig("{not json", &err));
  // maxplayer 3 is valid on its own and stands before the bad failtime. That it still reads 12
  // afterwards shows one wrong type rejects the whole document, with no half-applied state.
  EXPECT_FALSE(WebReklamId::ApplyMainConfig(R"({"maxplayer": 3, "failtime": "six"})", &err));
  EXPECT_NE(err.find("failtime"), std::string::npos);
  EXPECT_EQ(GameState::maxplayer, 12);
}

TEST_F(ConfigTest, AddressesComeFromSettingsWithLocalDefaults) {
  // Settings are process-wide, so they are emptied first; otherwise an address set elsewhere would
  // hide the local defaults.
  engine::Settings::Clear();
  ConfigApi::ConfigureFromSettings();
  EXPECT_EQ(ConfigApi::urlMainConfig(), "http://127.0.0.1:60007/skarv-config.json");
  EXPECT_EQ(ConfigApi::urlServers(), "http://127.0.0.1:60007/servers");
  EXPECT_EQ(ConfigApi::InfoServerMapURL(), "http://127.0.0.1:60007/map/");
  engine::Settings::Set("services.info", "https://info.example/");
  // Config gets its own host here, so the update check and code addresses must follow
  // services.info while the main config address follows services.config.
  engine::Settings::Set("services.config", "https://cfg.example");
  ConfigApi::ConfigureFromSettings();
  EXPECT_EQ(ConfigApi::urlUpdateCheck(), "https://info.example/skarv-update.json") << "trailing slash dropped";
  EXPECT_EQ(ConfigApi::urlGetCode(), "https://info.example/code/{0}/{1}");
  EXPECT_EQ(ConfigApi::urlMainConfig(), "https://cfg.example/skarv-config.json");
  // The info address alone moves everything the info service hosts.
  engine::Settings::Clear();
  // With services.config unset, the main config address falls back to the info address instead of
  // the local default.
  engine::Settings::Set("services.info", "http://127.0.0.1:61000/");
  ConfigApi::ConfigureFromSettings();
  EXPECT_EQ(ConfigApi::urlMainConfig(), "http://127.0.0.1:61000/skarv-config.json");
  EXPECT_EQ(ConfigApi::urlDemoUpload(), "http://127.0.0.1:61000/demoupload");
  EXPECT_EQ(ConfigApi::urlDemoFilesBase(), "http://127.0.0.1:61000/demos/");
  // Clearing the settings does not by itself change addresses that were already configured, so
  // ConfigApi is given default settings as well, and later tests do not inherit this port.
  engine::Settings::Clear();
  ConfigApi::Configure({});
}

// The weights 1, 3 and 0 add up to 4, so the draw is asked for a number below 4. Draw 0 falls on
// a, draws 1 to 3 fall on b, and c has no share of the range. Passing the draw in as a callback
// makes the choice repeatable.
TEST_F(ConfigTest, AdvertisingSetIsDrawnByWeight) {
  const char* doc = R"({"ids": [{"alias": "a", "freq": 1}, {"alias": "b", "freq": 3}, {"alias": "c", "freq": 0}]})";
  struct {
    int draw;
    const char* alias;
  } cases[] = {{0, "a"}, {1, "b"}, {2, "b"}, {3, "b"}};
  for (auto& c : cases) {
    // Records the bound handed to the draw; it stays 0 if the callback is not run, which the check
    // against 4 would catch.
    int asked = 0;
    ASSERT_TRUE(WebReklamId::ApplyMainConfig(doc, nullptr, [&](int n) {
      asked = n;
      return c.draw;
    }));
    EXPECT_EQ(asked, 4);
    ASSERT_TRUE(WebReklamId::randomReklam.has_value());
    EXPECT_EQ(WebReklamId::randomReklam->alias, c.alias) << c.draw;
  }
  // The earlier loop left a chosen set behind, so this also shows that an unusable list clears the
  // old choice while the document as a whole still succeeds.
  ASSERT_TRUE(WebReklamId::ApplyMainConfig(R"({"ids": [{"alias": "z", "freq": 0}]})", nullptr));
  EXPECT_FALSE(WebReklamId::randomReklam.has_value()) << "all weights 0: none chosen, the rest applies";
}

TEST_F(ConfigTest, ServerListPicksOneServer) {
  std::string err;
  // With a single entry the pick has one possible outcome, so the name and address can be checked
  // exactly.
  ASSERT_TRUE(WebReklamId::ApplyServerList(
      R"({"servers": [{"name": "One", "url": "ws://10.0.0.1:8888/socket.io/?EIO=4&transport=websocket", "online": 4}]})",
      &err));
  EXPECT_EQ(GameState::ServerName, "One");
  EXPECT_EQ(GameState::ServerURL, "ws://10.0.0.1:8888/socket.io/?EIO=4&transport=websocket");
  EXPECT_EQ(GameState::GameServers.at(0).online, 4);
  EXPECT_TRUE(WebReklamId::menuRandomSocketServerFetched);
  engine::LogCapture log;
  // This is valid JSON, but it has no servers key; that counts as a failure and is logged, unlike
  // the missing keys of the main config, which apply as zero.
  EXPECT_FALSE(WebReklamId::ApplyServerList(R"({"list": []})", &err));
  EXPECT_TRUE(log.Contains("routineGetInfoServers resultServers.servers == null"));
}

// Versions are compared character by character, not as numbers. "1.9" beats "1.10" because '9' is
// greater than '1' at the third character, and "2" beats "10" for the same reason at the first.
// "1.0.1" beats "1.0" because it is longer with an equal start. A numeric comparison would turn
// the first two rows and the last one around.
TEST_F(ConfigTest, UpdateCheckComparesVersionsOrdinally) {
  struct {
    const char* offered;
    const char* app;
    bool newer;
  } cases[] = {{"1.9", "1.10", true}, {"1.10", "1.9", false}, {"1.0", "1.0", false},
               {"1.0.1", "1.0", true}, {"", "1.0", false},     {"2", "10", true}};
  for (auto& c : cases) {
    EXPECT_EQ(CompareOrdinal(c.offered, c.app) > 0, c.newer) << c.offered << " vs " << c.app;
    std::string doc = std::string(R"({"android_version": ")") + c.offered +
                      R"(", "android_url": "market://x", "chartboost_ratio": "0.25"})";
    // The same pair goes through the whole document path, whose result keeps the sign of the
    // comparison: above 0 means the offered version is newer.
    EXPECT_EQ(UpdateControlManager::ApplyUpdateDocument(doc, c.app) > 0, c.newer) << c.offered;
  }
  // The ratio arrives as a JSON string and must be converted to a number; both checks here read
  // what the last document of the loop left behind.
  EXPECT_FLOAT_EQ(GameState::ChartboostGosterimOran, 0.25f);
  EXPECT_EQ(GameState::Json->android_url, "market://x");
  EXPECT_LT(UpdateControlManager::ApplyUpdateDocument("{}", "1.0"), 0) << "a missing version counts as smaller";
}

TEST_F(ConfigTest, OnlineTotals) {
  ASSERT_TRUE(OnlineInfoApiManager::ApplyTotals(
      R"({"dt": "x", "roomlimit": 20, "totaluser": 7, "mapstotal": [{"map": "Surf-Deep", "online": 5}, {"map": "Surf-Deep", "online": 9}]})"));
  // The per-map counts are not summed into the total: it stays 7 although the entries add up to
  // 14.
  EXPECT_EQ(GameState::totalOnline, 7);
  EXPECT_EQ(GameState::maxplayer, 20);
  EXPECT_EQ(GameState::dictMapOnline.at("Surf-Deep"), 5) << "a repeated map keeps its first count";
  // A number where a list is expected makes the call report failure.
  EXPECT_FALSE(OnlineInfoApiManager::ApplyTotals(R"({"mapstotal": 3})"));
}

// The fetcher against a service that fails the first requests: the readiness check
// fetches again every 15 s until both documents have arrived, then stops.
TEST_F(ConfigTest, FetchRetriesUntilBothDocumentsArrive) {
  // A desktop build knows no installer: the header still goes, with an empty value.
  auto facts = engine::Application::Facts();
  facts.installerName = "";
  engine::Application::OverrideFacts(facts);
  Peer peer;
  FakeInfoService info(peer);
  // The last argument is how many requests fail before the document is served: config succeeds on
  // its third request and servers on its second, so the two arrive at different checks.
  info.Set("config", Json{{"maxplayer", 9}, {"failtime", 6}}, 2);
  info.Set("servers", Json{{"servers", Json::array({Json{{"name", "A"}, {"url", "ws://a"}, {"online", 1}}})}}, 1);
  ConfigApiSettings s;
  s.configService = info.Base();
  s.infoBase = info.Base();
  ConfigApi::Configure(s);
  // The fetcher is a component, so it needs a scene object to live on; loading this scene is what
  // starts the first requests.
  engine::SceneManager::RegisterBuilder("boot", [](engine::Scene&) {
    engine::GameObject::Create("DontDestroys")->AddComponent<WebReklamId>();
  });
  engine::SceneManager::LoadScene("boot");
  engine::LogCapture log;
  // Both first requests must be seen to fail before the clock moves, or the readiness check could
  // run while they are still open.
  ASSERT_TRUE(Pump([&] { return WebReklamId::getConfigStatus == ConnectionStatus::Fail &&
                                WebReklamId::getServersStatus == ConnectionStatus::Fail; }));
  EXPECT_FALSE(WebReklamId::getConfigErrorMessage.empty());
  // The extra 0.2 s carries the clock just past the moment of the check; the 15.2 s further down
  // does the same for the next one.
  Advance(10.2f, 0.2f);  // first readiness check
  ASSERT_TRUE(Pump([&] { return WebReklamId::getServersStatus == ConnectionStatus::Success; }));
  EXPECT_TRUE(log.Contains("ReklamIdGetirKontrol id yeniden cekiliyor - ready degil"));
  EXPECT_EQ(WebReklamId::getConfigStatus, ConnectionStatus::Fail) << "second config request failed too";
  Advance(15.2f, 0.2f);
  // ready and ready2 have to be set together, as one document alone does not end the retries. The
  // instance is tested first because it is read through a pointer.
  ASSERT_TRUE(Pump([&] { return WebReklamId::i() && WebReklamId::i()->ready && WebReklamId::i()->ready2; }));
  EXPECT_EQ(GameState::maxplayer, 9);
  EXPECT_EQ(GameState::ServerName, "A");
  // On the second check only config is still outstanding, and the servers side reports that it is
  // already done.
  EXPECT_TRUE(log.Contains("getServers zaten ready"));
  // The count is taken once both documents are in. The 31 s that follow span two 15 s periods, so
  // a schedule still running would have raised it.
  const int requests = int(info.Requests().size());
  Advance(31, 0.5f);
  EXPECT_EQ(int(info.Requests().size()), requests) << "the schedule stopped";
  // Every request carried the client information headers, in order.
  for (auto& r : info.Requests()) {
    std::vector<std::string> names;
    for (auto& h : r["headers"]) {
      std::string n = h[0];
      if (n.rfind("x-app-", 0) == 0) names.push_back(n);
      if (n == "x-app-installerName") {
        EXPECT_EQ(h[1], "");
      }
    }
    // Comparing whole vectors checks the order and also catches a missing, repeated or additional
    // x-app- header.
    EXPECT_EQ(names, (std::vector<std::string>{"x-app-version", "x-app-installerName", "x-app-installMode",
                                               "x-app-platform", "x-app-identifier"}))
        << r["path"];
  }
  // The facts were overridden for the whole process, so the real ones are put back for the tests
  // that follow.
  engine::Application::ResetFacts();
}

}  // namespace
