// The start-up connection panel: when it shows by itself, what each line says, and
// the retry.
#include <gtest/gtest.h>

#include "MenuFixture.h"
#include "game/menus/ConnectionCheck.h"
#include "game/social/NetworkMainMenu.h"
#include "game/ui/Theme.h"

using namespace game;

// The connection states are static and outlive a test, so TearDown puts them back to Unset. At
// counts time from the last Menu call.
class ConnectionTest : public MainMenuTest {
 protected:
  void SetUp() override {
    MainMenuTest::SetUp();
    errSub = ConnectionCheck::OnErr.Subscribe([this] { ++errors; });
  }
  void TearDown() override {
    // Dropped first, since the callback writes to this fixture.
    errSub = {};
    WebReklamId::getConfigStatus = WebReklamId::getServersStatus = NetworkMainMenu::SocketConnStatus =
        ConnectionStatus::Unset;
    NetworkMainMenu::SocketErrorMessage.clear();
    WebReklamId::randomReklam.reset();
    GameState::GameServers.clear();
    MainMenuTest::TearDown();
  }
  // Steps the menu to `seconds` after it loaded.
  void At(float seconds) {
    // The target is absolute, so At(5.1) after At(4.9) steps only ten frames, and a time already
    // passed steps none. The 0.01 is half a frame, which keeps summed rounding from adding one.
    while (elapsed + 0.01f < seconds) {
      Frames(1);
      elapsed += 0.02f;
    }
  }
  // Starts the clock over; the first 0.1 s lets the scene load and build its panel.
  void Menu() {
    engine::SceneManager::LoadScene("mainmenu");
    elapsed = 0;
    At(0.1f);
  }
  static void All(ConnectionStatus s) {
    WebReklamId::getConfigStatus = WebReklamId::getServersStatus = NetworkMainMenu::SocketConnStatus = s;
  }
  // A text of the panel, shown or not.
  static engine::ui::Text* Line(const char* name) {
    // Inactive objects are included, because the lines are read while the panel is shut.
    for (auto* t : engine::FindObjectsOfType<engine::ui::Text>(true))
      if (t->gameObject()->name == name) return t;
    // An empty label to return, so that a missing line fails the test without a null pointer at
    // the caller.
    static engine::ui::Text none;
    ADD_FAILURE() << "no text " << name;
    return &none;
  }
  engine::Subscription errSub;
  int errors = 0;
  float elapsed = 0;
};

TEST_F(ConnectionTest, AllLinesReadyWithinASecondKeepThePanelShut) {
  Menu();
  EXPECT_EQ(Line("txtSocket")->text, "Waiting...");
  EXPECT_EQ(Line("iconSocket")->color, theme::kGold);
  // Still before the one-second check, which therefore finds the lines ready.
  At(0.6f);
  All(ConnectionStatus::Success);
  // Past both moments at which the panel opens by itself in these tests, 1 s and 5 s.
  At(7);
  EXPECT_FALSE(Visible("pnlConnection"));
  EXPECT_EQ(errors, 0);
  EXPECT_EQ(Line("txtConfig")->text, "OK");
  EXPECT_EQ(Line("iconConfig")->color, theme::kGood);
  // The player may still open it: no retry when all is well.
  ASSERT_TRUE(Click("btnConnection"));
  EXPECT_TRUE(Visible("pnlConnection"));
  EXPECT_FALSE(Visible("btnRetry"));
}

TEST_F(ConnectionTest, LateSocketFailureShowsAtFiveSecondsWithoutTheErrorEvent) {
  Menu();
  At(0.5f);
  // The socket line stays Unset at one second; still waiting does not count as failed.
  WebReklamId::getConfigStatus = WebReklamId::getServersStatus = ConnectionStatus::Success;
  At(3);
  NetworkMainMenu::SocketConnStatus = ConnectionStatus::Fail;
  NetworkMainMenu::SocketErrorMessage = "connection refused";
  At(4.9f);
  // The socket failed at 3 s, yet the panel waits for the five-second check.
  EXPECT_FALSE(Visible("pnlConnection"));
  At(5.1f);
  EXPECT_TRUE(Visible("pnlConnection"));
  EXPECT_EQ(errors, 0) << "nothing had failed at the one-second mark";
  EXPECT_EQ(Line("txtSocket")->text, "connection refused");
  EXPECT_EQ(Line("txtSocket")->color, theme::kBad);
  EXPECT_EQ(Line("iconSocket")->text, "✕");
  EXPECT_TRUE(Visible("btnRetry"));
  ASSERT_TRUE(Click("btnConnectionClose"));
  EXPECT_FALSE(Visible("pnlConnection"));
}

TEST_F(ConnectionTest, EarlyFailureShowsAtOneSecondAndRetryRunsTheStartUpAgain) {
  Menu();
  WebReklamId::getConfigStatus = ConnectionStatus::Fail;
  WebReklamId::getConfigErrorMessage = "HTTP 503";
  At(0.9f);
  EXPECT_FALSE(Visible("pnlConnection"));
  At(1.1f);
  EXPECT_TRUE(Visible("pnlConnection"));
  EXPECT_EQ(errors, 1);
  ASSERT_TRUE(Click("btnRetry"));
  EXPECT_TRUE(Reach("preinit", 10));
  // TearDown resets the states but not this message, so it is cleared here.
  WebReklamId::getConfigErrorMessage.clear();
}

TEST_F(ConnectionTest, BackInTheMenuWhatThisProcessHasShowsAtOnce) {
  // Stands for data the process already holds when the menu comes back; it has to be in place
  // before the scene loads.
  WebReklamId::randomReklam = ResultReklamId{};
  GameState::GameServers.resize(1);
  All(ConnectionStatus::Success);
  Menu();
  EXPECT_EQ(Line("txtConfig")->text, "OK");
  EXPECT_EQ(Line("txtServers")->text, "OK");
  // All marked the socket ready too, but after the menu loads that line is waiting again, unlike
  // the other two.
  EXPECT_EQ(Line("txtSocket")->text, "Waiting...") << "no open menu connection in this test";
}

TEST_F(ConnectionTest, ServerChipsFollowTheListAndMarkTheRegisteredServer) {
  GameState::GameServers = {{"Alpha", "ws://a", "", 1}, {"Beta", "ws://b", "", 2}};
  GameState::ServerURL = "ws://b";
  Menu();
  // The chips are the captions under the server row, in the list's order.
  auto captions = [] {
    std::vector<std::string> out;
    for (auto* t : engine::FindObjectsOfType<engine::ui::Text>(true))
      if (t->gameObject()->name == "caption" && t->transform()->parent() &&
          t->transform()->parent()->gameObject()->name.rfind("chip-", 0) == 0)
        out.push_back(t->text);
    return out;
  };
  EXPECT_EQ(captions(), (std::vector<std::string>{"Alpha", "Beta"}));
  auto colorOf = [](const std::string& server) {
    for (auto* t : engine::FindObjectsOfType<engine::ui::Text>(true))
      if (t->gameObject()->name == "caption" && t->transform()->parent()->gameObject()->name == "chip-btnServer-" + server)
        return t->color;
    ADD_FAILURE() << "no chip " << server;
    return engine::Vec4(0);
  };
  // ServerURL already holds Beta's address, but the mark needs the registration event.
  EXPECT_EQ(colorOf("Beta"), theme::kTextDim) << "nothing is active before the menu server registers us";
  NetworkMainMenu::OnRegistered.Invoke("Beta");
  Frames(1);
  EXPECT_EQ(colorOf("Beta"), theme::kGood);
  EXPECT_EQ(colorOf("Alpha"), theme::kTextDim);
  // A new list rebuilds the row without duplicates; a second registration moves the mark.
  GameState::GameServers = {{"Gamma", "ws://c", "", 0}, {"Alpha", "ws://a", "", 1}};
  WebReklamId::OnServersUpdated.Invoke();
  // Gives the old chips time to go and the new ones to be built before they are listed.
  Frames(2);
  EXPECT_EQ(captions(), (std::vector<std::string>{"Gamma", "Alpha"}));
  GameState::ServerURL = "ws://a";
  NetworkMainMenu::OnRegistered.Invoke("Alpha");
  Frames(1);
  EXPECT_EQ(colorOf("Alpha"), theme::kGood);
  EXPECT_EQ(colorOf("Gamma"), theme::kTextDim);
}
