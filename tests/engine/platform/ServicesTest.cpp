/*
 * Exercises the platform services through their static interfaces: language lookup, app facts, the
 * data folder, sign-in, clipboard, links, sharing and notifications. Because that state outlives a
 * single test, the fixture moves the data folder into a temp directory, empties the request
 * records first, and drops the default store and the hooks afterwards. Several tests switch the
 * data folder midway to show which values belong to the folder and which to the process. Where a
 * service would reach outside the program, the test reads PlatformRequests or a hook instead.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "engine/core/Log.h"
#include "engine/platform/Application.h"
#include "engine/platform/PrefStore.h"
#include "engine/platform/Services.h"
#include "tests/engine/platform/TempDir.h"

namespace fs = std::filesystem;
using namespace engine;

namespace {

class PlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Log::SetConsole(false);
    Application::SetPersistentDataPath(dir.path / "data");
    PlatformRequests::Clear();
  }
  // Runs before the member dir is destroyed, so the default store is let go while its folder still
  // exists. Clearing the hooks matters because tests install lambdas that refer to their own
  // locals, which are gone once the test body ends.
  void TearDown() override {
    PrefStore::ResetDefault();
    Application::SetPersistentDataPath({});
    Clipboard::SetHook({});
    Url::SetHook({});
  }
  TempDir dir;
};

TEST(Language, FromLocale) {
  // Encoding and modifier suffixes don't affect the result, and a bare "de" works without a
  // region. The region does count for Chinese: zh_CN and zh_TW share the code "zh" but get
  // different names.
  struct Case {
    const char* locale;
    const char* name;
    const char* code;
  } const cases[] = {
      {"en_US.UTF-8", "English", "en"},
      {"tr_TR.UTF-8", "Turkish", "tr"},
      {"pt_BR", "Portuguese", "pt"},
      {"de", "German", "de"},
      {"nb_NO.UTF-8@euro", "Norwegian", "nb"},
      {"zh_CN.UTF-8", "ChineseSimplified", "zh"},
      {"zh_TW.UTF-8", "ChineseTraditional", "zh"},
      {"C", "English", "en"},
      {"POSIX", "English", "en"},
      {"", "Unknown", ""},
      {"xx_YY", "Unknown", ""},
  };
  for (const auto& c : cases) {
    Language l = LanguageFromLocale(c.locale);
    EXPECT_EQ(l.name, c.name) << c.locale;
    EXPECT_EQ(l.code, c.code) << c.locale;
  }
}

TEST_F(PlatformTest, FactsComeFromTheBuildAndTheEnvironment) {
  // LC_ALL takes precedence over the other locale variables, so the machine's own LANG can't
  // change the expected French.
  setenv("LC_ALL", "fr_FR.UTF-8", 1);
  AppFacts f = Application::DetectFacts();
  unsetenv("LC_ALL");
  EXPECT_EQ(f.version, SKARV_VERSION_TEXT);
  EXPECT_EQ(f.platformName, "LinuxPlayer");
  EXPECT_EQ(f.platformCode, Application::kLinuxPlayerCode);
  EXPECT_EQ(f.systemLanguage, "French");
  EXPECT_EQ(f.languageCode, "fr");
  EXPECT_EQ(f.installerName, "");
  EXPECT_FALSE(f.deviceModel.empty());
  // rfind with position 0 can match only at the start, so a result of 0 means the text begins with
  // "Linux".
  EXPECT_EQ(f.operatingSystem.rfind("Linux", 0), 0u) << f.operatingSystem;

  // Starts from the detected facts so that only the platform differs. ResetFacts below has to undo
  // this, as TearDown doesn't, and later tests would see the fake platform.
  AppFacts fake = f;
  fake.platformName = "Android";
  fake.platformCode = 11;
  Application::OverrideFacts(fake);
  EXPECT_EQ(Application::PlatformCode(), 11);
  Application::ResetFacts();
  EXPECT_EQ(Application::PlatformName(), "LinuxPlayer");
}

TEST_F(PlatformTest, DataFolderDefaultsPerUserAndFollowsTheOverride) {
  // Drops the folder set by SetUp, which would otherwise win over XDG_DATA_HOME.
  Application::SetPersistentDataPath({});
  const char* old = std::getenv("XDG_DATA_HOME");
  // Copied because the pointer from getenv may become invalid once setenv changes the variable.
  std::string saved = old ? old : "";
  setenv("XDG_DATA_HOME", (dir.path / "xdg").c_str(), 1);
  EXPECT_EQ(Application::PersistentDataPath(), dir.path / "xdg" / "skarvane");
  EXPECT_TRUE(fs::is_directory(dir.path / "xdg" / "skarvane"));
  setenv("XDG_DATA_HOME", "relative/ignored", 1);  // not absolute: the home default applies
  EXPECT_EQ(Application::PersistentDataPath().filename(), "skarvane");
  EXPECT_NE(Application::PersistentDataPath().parent_path(), fs::path("relative/ignored"));
  // An unset variable is put back as unset, not as an empty string.
  if (old)
    setenv("XDG_DATA_HOME", saved.c_str(), 1);
  else
    unsetenv("XDG_DATA_HOME");

  // --data DIR: created on demand, and the default store lives there.
  Application::SetPersistentDataPath(dir.path / "flag" / "nested");
  // Forgets the store opened for an earlier folder, so the next Default() opens one in the new
  // folder. The second reset below makes the 5 come from the file and not from memory.
  PrefStore::ResetDefault();
  PrefStore::Default().SetInt("coin", 5);
  EXPECT_TRUE(fs::exists(dir.path / "flag" / "nested" / PrefStore::kFileName));
  PrefStore::ResetDefault();
  EXPECT_EQ(PrefStore::Default().GetInt("coin"), 5);
}

TEST_F(PlatformTest, SignInGivesAStablePlayerIdKeptInTheDataFolder) {
  bool ok = false;
  // The flag is checked right after the call, so the callback must have run before Authenticate
  // returns.
  SignIn::Authenticate([&](bool success, const std::string&) { ok = success; });
  EXPECT_TRUE(ok);
  EXPECT_TRUE(SignIn::IsSignedIn());
  const std::string id = SignIn::PlayerId();
  EXPECT_GE(id.size(), 6u);

  // The id belongs to the data folder: a new folder yields another id, and going back yields the
  // first one again.
  Application::SetPersistentDataPath(dir.path / "other");
  const std::string otherId = SignIn::PlayerId();
  EXPECT_NE(otherId, id);
  Application::SetPersistentDataPath(dir.path / "data");
  EXPECT_EQ(SignIn::PlayerId(), id);  // read back from the file

  // The temporary stream closes at the end of this statement, so the text is on disk before the id
  // is read. The data folder is still "data" here; switching to "other" is what makes the damaged
  // file be read, and its content must be replaced by a fresh id.
  std::ofstream(dir.path / "other" / "local-player-id") << "garbage";
  Application::SetPersistentDataPath(dir.path / "other");
  EXPECT_NE(SignIn::PlayerId(), otherId);
  EXPECT_NE(SignIn::PlayerId(), "garbage");

  SignIn::SignOut();
  EXPECT_FALSE(SignIn::IsSignedIn());
  // SetUp emptied the records, so the first one comes from this test's Authenticate call.
  EXPECT_EQ(PlatformRequests::Of("signin").front().action, "authenticate");
}

TEST_F(PlatformTest, ClipboardAndUrlUseTheirHooksWhenSet) {
  Clipboard::SetText("ref-123");
  EXPECT_EQ(Clipboard::GetText(), "ref-123");
  std::string outside;
  // The getter adds "!" so that "abc!" can only have come through the hook, not from a copy the
  // clipboard kept itself.
  Clipboard::SetHook({[&](const std::string& t) { outside = t; }, [&] { return outside + "!"; }});
  Clipboard::SetText("abc");
  EXPECT_EQ(outside, "abc");
  EXPECT_EQ(Clipboard::GetText(), "abc!");

  std::vector<std::string> opened;
  // The hook accepts whatever it is given, so the two false results below come from Open itself.
  // Those links never reach the hook, yet they still count among the three records.
  Url::SetHook([&](const std::string& u) {
    opened.push_back(u);
    return true;
  });
  EXPECT_TRUE(Url::Open("https://example.org/a?b=c"));
  EXPECT_FALSE(Url::Open("file:///etc/passwd"));
  EXPECT_FALSE(Url::Open("javascript:alert(1)"));
  EXPECT_EQ(opened, std::vector<std::string>{"https://example.org/a?b=c"});
  EXPECT_EQ(PlatformRequests::Of("openurl").size(), 3u);  // every ask is recorded
}

TEST_F(PlatformTest, ShareAndNotificationsAreRecorded) {
  // Must exist before Schedule is called, since the last check looks for the notification's title
  // among the captured lines.
  LogCapture log;
  ShareSheet::Share("/tmp/share-skarv.png", "skarvane", "Check out my knife");
  bool granted = false;
  LocalNotifications::RequestPermission([&](bool g) { granted = g; });
  EXPECT_TRUE(granted);
  int id = LocalNotifications::Schedule(
      {0, "Collect 1000SV Coin!", "text", 172800, "icon_0", "icon_1", "NotificationClick"});
  ASSERT_EQ(LocalNotifications::Scheduled().size(), 1u);
  EXPECT_EQ(LocalNotifications::Scheduled()[0].id, id);
  EXPECT_EQ(LocalNotifications::Scheduled()[0].data, "NotificationClick");
  LocalNotifications::CancelAll();
  EXPECT_TRUE(LocalNotifications::Scheduled().empty());

  auto share = PlatformRequests::Of("share");
  ASSERT_EQ(share.size(), 1u);
  EXPECT_EQ(share[0].args,
            (std::vector<std::string>{"/tmp/share-skarv.png", "skarvane", "Check out my knife"}));
  // One record each for the permission request, the scheduling and the cancelling.
  EXPECT_EQ(PlatformRequests::Of("notifications").size(), 3u);
  EXPECT_TRUE(log.Contains("Collect 1000SV Coin!"));
}

}  // namespace
