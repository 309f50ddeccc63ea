// The social screens built headless: chat lines, the player list's friend states and
// reply handling, the friends panel's items, the keypad, the room-code error title and
// the referral verdicts, and the room-code box's lines.
#include <utility>
#include <vector>

#include "../support/PrefFixture.h"

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/core/Scene.h"
#include "engine/core/Transform.h"
#include "engine/input/Input.h"
#include "engine/ui/Widgets.h"
#include "game/core/GameState.h"
#include "game/profile/Prefs.h"
#include "game/social/NetworkFriends.h"
#include "game/social/NetworkMainMenu.h"
#include "game/social/ui/MenuSocial.h"
#include "game/social/ui/RoomSocial.h"
#include "game/ui/Theme.h"

using namespace game;
namespace th = game::theme;

namespace {

// Every test gets its own canvas and empties the static social state first: the friend list, the
// menu connection state and Network::AllPlayers. TearDown repeats those resets because statics
// outlive the fixture, so players or friend lists left by one test would otherwise appear in the
// next suite.
class SocialScreensTest : public PrefTest {
 protected:
  void SetUp() override {
    PrefTest::SetUp();
    engine::Runtime::Get().Reset();
    NetworkFriends::ResetForTests();
    NetworkMainMenu::ResetForTests();
    Network::AllPlayers.clear();
    engine::Log::SetConsole(false);
    canvas = th::Canvas("TestCanvas");
  }
  void TearDown() override {
    engine::Runtime::Get().Reset();
    NetworkFriends::ResetForTests();
    NetworkMainMenu::ResetForTests();
    Network::AllPlayers.clear();
    engine::Log::SetConsole(true);
    PrefTest::TearDown();
  }
  // Strips markup so tests can compare only the visible words. Each pass finds the first '<' and
  // erases through the next '>': "<b>hi</b>" becomes "hi</b>", then "hi".
  static std::string Plain(std::string s) {
    for (size_t a; (a = s.find('<')) != std::string::npos;) s.erase(a, s.find('>', a) - a + 1);
    return s;
  }
  // Steps whole 0.1 s frames until the asked time is covered, so the time that passes is rounded
  // up to a frame: Advance(6.3f) runs about 63 frames.
  static void Advance(float seconds) {
    for (float t = 0; t < seconds; t += 0.1f) engine::Runtime::Get().Frame(0.1f);
  }
  engine::GameObject* canvas = nullptr;
};

TEST_F(SocialScreensTest, ChatLinesByKindNewestFirstAndGoneAfterTenSeconds) {
  // The arguments are kind, text, nick and id; only "msg" is given the last two here, and it joins
  // them as nick#id. The "info" prefix adds no space after its colon, and the notification shows
  // one only because its text begins with one. An unknown kind gives an empty string.
  EXPECT_EQ(Plain(ChatLineText("msg", "hi", "ab", "7")), "ab#7: hi");
  EXPECT_EQ(Plain(ChatLineText("king", "Zed", "", "")), "New King: Zed");
  EXPECT_EQ(Plain(ChatLineText("info", "x joined the room", "", "")), "Info:x joined the room");
  EXPECT_EQ(Plain(ChatLineText("notification", " Room code to join: 5", "", "")), "Notification: Room code to join: 5");
  EXPECT_EQ(ChatLineText("other", "x", "", ""), "");

  auto* chat = ChatCanvas::Build(canvas->transform());
  engine::Runtime::Get().Frame(0.01f);
  ChatCanvas::AddChat("msg", "first", "ab", "1");
  Advance(4);
  ChatCanvas::AddChat("info", "second");
  engine::Runtime::Get().Frame(0.01f);
  ASSERT_EQ(chat->LineCount(), 2u);
  // New lines go in as the first child of the content, so index 0 is the latest one and not the
  // oldest.
  auto* newest = chat->content->transform()->children()[0]->gameObject()->GetComponent<engine::ui::Text>();
  EXPECT_EQ(Plain(newest->text), "Info:second");
  Advance(6.3f);  // the first is 10.3 s old
  EXPECT_EQ(chat->LineCount(), 1u);
  // The second line was added about 4 s after the first, so it was 6.3 s old at the last check and
  // is now about 10.4 s old, past the ten-second limit as well.
  Advance(4.1f);
  EXPECT_EQ(chat->LineCount(), 0u);
}

TEST_F(SocialScreensTest, PlayerListFriendStatesAndAFailedRequestStaysHidden) {
  // The player's own id has to be stored before the list is filled, since the row whose id equals
  // it is the one marked "Myself".
  CachedPrefs::SetString(PString::u_publicid, "me");
  // The last field is the id that keys the rows. p1 has an empty nick on purpose, to reach the
  // made-up name checked below.
  Network::AllPlayers = {{"", "", 25, "", 3, 0, 0, 0, "p1"}, {"Bo", "Gold", 2, "", 1, 0, 0, 0, "p2"},
                         {"Cy", "", 0, "", 1, 0, 0, 0, "p3"}, {"Me", "", 0, "", 1, 0, 0, 0, "me"},
                         {"Di", "", 0, "", 1, 0, 0, 0, "p4"}};
  auto* list = PlayerListCanvas::Build(canvas->transform());
  engine::Runtime::Get().Frame(0.01f);
  list->ReloadContent();
  // Both helpers look the row up again on every call, so no pointer to a button or text is kept
  // across a ReloadContent that may rebuild the rows.
  auto button = [&](const std::string& id) { return list->dictPlayerListItems[id].friendButton.get(); };
  auto secondary = [&](const std::string& id) { return list->dictPlayerListItems[id].txtSecondary->text; };
  // No friend list has arrived yet, so nobody's state is known and no row may offer its friend
  // button.
  for (const char* id : {"p1", "p2", "p3", "me", "p4"}) EXPECT_FALSE(button(id)->gameObject()->activeSelf()) << id;
  EXPECT_EQ(list->txtPlayerCount->text, "5 Players");
  const std::string nick = list->dictPlayerListItems["p1"].txtNick->text;
  EXPECT_EQ(nick.substr(0, 6), "Player");
  EXPECT_EQ(nick.size(), 11u) << "Player + five digits";

  // The three lists are friends, requests sent and requests received, in that order. p1 is in none
  // of them, so it is the one row here expected to offer the button.
  NetworkFriends::latest_friendlist = FriendListPacket{{"p2"}, {"p3"}, {"p4"}};
  list->ReloadContent();
  EXPECT_TRUE(button("p1")->gameObject()->activeSelf());
  EXPECT_EQ(secondary("p2"), "Already friends");
  EXPECT_FALSE(button("p2")->gameObject()->activeSelf());
  EXPECT_EQ(secondary("p3"), "Request Sent");
  EXPECT_FALSE(button("p3")->interactable);
  EXPECT_EQ(secondary("p4"), "Received Req");
  EXPECT_EQ(secondary("me"), "Myself");

  // A reply carries the status, the message to show and the id it concerns. The failure first
  // shows on the row itself; the next rebuild then hides the button, although p1 is still in none
  // of the friend lists.
  list->OnReply("fail", "Too many requests", "p1");
  EXPECT_EQ(th::Caption(button("p1"))->text, "Failed");
  EXPECT_EQ(list->dictPlayerListItems["p1"].txtError->text, "Too many requests");
  list->ReloadContent();
  EXPECT_FALSE(button("p1")->gameObject()->activeSelf()) << "kept hidden after a rebuild";
  // No row has the id "zz": a successful reply must still record the request in the shared friend
  // list, whether or not that player is listed.
  list->OnReply("ok", "Sent", "zz");
  EXPECT_TRUE(NetworkFriends::latest_friendlist->HasSent("zz"));
}

TEST_F(SocialScreensTest, FriendsPanelFollowsTheListsProfilesAndPresence) {
  auto* holder = th::Panel(canvas->transform(), "panel", th::kCenter, th::Vec2(0), th::Vec2(700, 560));
  auto* f = FriendsUI::Build(holder->transform());
  engine::Runtime::Get().Frame(0.01f);
  f->OnFriendList(FriendListPacket{{"f1"}, {}, {"r1"}});
  ASSERT_EQ(f->receivedRequestsDict.size(), 1u);
  // The marker tells of waiting requests, so it shows while r1's request is pending and goes once
  // the received list is empty.
  EXPECT_TRUE(f->markerRequests->activeSelf());
  EXPECT_EQ(f->receivedRequestsDict["r1"]->txtStatus->text, "Received");
  EXPECT_TRUE(f->friendsDict["f1"]->gameObject()->activeSelf());
  // Items for both listings exist at the same time and only their active state differs, so a
  // request's item can be in the dictionary while it is hidden.
  EXPECT_FALSE(f->receivedRequestsDict["r1"]->gameObject()->activeSelf()) << "the Friends listing";

  // The request became a friendship: its item goes, a friend item comes.
  f->OnFriendList(FriendListPacket{{"f1", "r1"}, {}, {}});
  engine::Runtime::Get().Frame(0.01f);
  EXPECT_TRUE(f->receivedRequestsDict.empty());
  ASSERT_EQ(f->friendsDict.size(), 2u);
  // No presence has been reported for r1 yet, and a friend without presence counts as offline.
  EXPECT_EQ(f->friendsDict["r1"]->txtStatus->text, "Offline");
  EXPECT_FALSE(f->markerRequests->activeSelf());

  PlayerInfo p;
  p.u_publicid = "r1";
  p.nick = "Rita";
  p.avatar_id = 2;
  f->OnPlayerInfos({{"r1", p}}, true);
  EXPECT_EQ(f->friendsDict["r1"]->txtNick->text, "Rita");
  OnlineInfo menu;
  menu.u_publicid = "r1";
  menu.room = "menu";
  // A room named "menu" means online but not in a joinable room, so the status changes while the
  // Join button stays hidden. Any change to that name has to be made on both sides of this check.
  f->OnOnlineUsers({{"r1", menu}});
  EXPECT_EQ(f->friendsDict["r1"]->txtStatus->text, "Online");
  EXPECT_FALSE(f->friendsDict["r1"]->btnJoin->activeSelf()) << "nothing to join in the menu";
  // Copied from the menu entry so that the id stays the same and the room is the single difference
  // that brings up the Join button.
  OnlineInfo room = menu;
  room.room = "Surf-Deep";
  f->OnOnlineUsers({{"r1", room}});
  EXPECT_TRUE(f->friendsDict["r1"]->btnJoin->activeSelf());
  // Online friends list above offline ones.
  EXPECT_EQ(f->listParent->children()[0]->gameObject(), f->friendsDict["r1"]->gameObject());
  // A single presence message is enough to turn a friend offline, without a new list of online
  // users.
  f->OnPresence("r1", false);
  EXPECT_EQ(f->friendsDict["r1"]->txtStatus->text, "Offline");

  // Search: two letters clear the results; oneself and listed ids never show.
  CachedPrefs::SetString(PString::u_publicid, "me");
  // The search filters against this shared list and not just what OnFriendList gave the panel,
  // which never held s1. Of the four results "me" is oneself, f1 is a friend and s1 has a request
  // pending, which leaves new1.
  NetworkFriends::latest_friendlist = FriendListPacket{{"f1", "r1"}, {"s1"}, {}};
  f->OnSearchResult({"me", "f1", "s1", "new1"});
  EXPECT_EQ(f->resultsDict.size(), 1u);
  EXPECT_TRUE(f->resultsDict.count("new1"));
  f->OnSearchInputChanged("ab");
  EXPECT_TRUE(f->resultsDict.empty());
}

TEST_F(SocialScreensTest, KeypadErrorTitleAndReferralVerdicts) {
  auto* holder = th::Panel(canvas->transform(), "panel", th::kCenter, th::Vec2(0), th::Vec2(460, 470));
  auto* k = JoinCanvas::Build(holder->transform(), nullptr);
  std::vector<std::string> sent;
  auto sub = k->OnJoinRoomIdSendEvent.Subscribe([&](std::string c) { sent.push_back(c); });
  // Deleting from an empty entry must do nothing, and the keys that follow must still work.
  k->numpadNum("del");
  // The entry goes 4, 42, 4, 47, and "ok" sends it. Exactly one event with "47" is expected, so
  // the single digits must not send anything.
  for (const char* key : {"4", "2", "del", "7", "ok"}) k->numpadNum(key);
  EXPECT_EQ(sent, (std::vector<std::string>{"47"}));
  k->ClearRoomId();
  EXPECT_EQ(k->txtTitle->text, "ENTER ROOM ID");
  // Compared with its markup, unlike the chat lines, because the color is part of what this title
  // has to deliver.
  EXPECT_EQ(InviteUI::ErrorTitle("room-not-found"), "<COLOR=\"#E31734FF\">ROOM NOT FOUND</COLOR>");

  auto* refHolder = th::Panel(canvas->transform(), "ref", th::kCenter, th::Vec2(0), th::Vec2(640, 470));
  auto* r = RefCanvas::Build(refHolder->transform());
  engine::Runtime::Get().Frame(0.01f);
  EXPECT_TRUE(r->enterPop->activeSelf());
  // Switched off by hand, as it would be while an answer is awaited, so the check below proves
  // that a refusal switches it back on for another try.
  th::SetInteractable(r->btnEnter.get(), false);
  r->OnSocketResult("self_refcode");
  EXPECT_EQ(r->txtResult->text, "You cannot enter your own referral code.");
  EXPECT_TRUE(r->btnEnter->interactable);
  r->OnSocketResult("refcode_success");
  EXPECT_TRUE(r->btnReceived->activeSelf());
  // The games count is read from the preferences, and Refresh applies it to the panel: at six the
  // box for entering a code is gone.
  Prefs::Settoplam_oyun(6);
  r->Refresh();
  EXPECT_FALSE(r->enterPop->activeSelf()) << "after six games";
}

TEST_F(SocialScreensTest, RoomCodeLinesStayApartInsideTheirBoxInWideAndSquareWindows) {
  // The screen size is static and shared with other tests, so it is kept here and put back at the
  // end.
  const int w0 = engine::Screen::width, h0 = engine::Screen::height;
  for (auto [w, h] : {std::pair{1280, 720}, std::pair{1024, 768}}) {
    // Each window size starts from an empty runtime, and the size is set before the canvas is
    // built. The fixture's canvas is not used here.
    engine::Runtime::Get().Reset();
    engine::Screen::width = w;
    engine::Screen::height = h;
    auto* u = InviteUI::BuildRoomCode(th::Canvas("SocialCanvas")->transform());
    u->inMenu = true;  // no code requests
    engine::Runtime::Get().Frame(0.01f);
    u->txtRoomCode->text = "ROOM CODE: 918273";
    u->txtServer->text = "serv: Local";
    u->txtRoom->text = "room: Operation-SafeBounce";
    // The frames let the layout follow the new texts before any rectangle is read.
    engine::Runtime::Get().Frame(0.01f);
    engine::Runtime::Get().Frame(0.01f);
    const auto box = u->GetComponent<engine::ui::RectTransform>()->ScreenRect();
    std::vector<engine::ui::Rect> lines;
    for (engine::ui::Text* t : {u->txtRoomCode.get(), u->txtServer.get(), u->txtRoom.get()}) {
      const std::string at = std::to_string(w) + "x" + std::to_string(h) + " " + t->text;
      auto* rt = t->GetComponent<engine::ui::RectTransform>();
      const auto r = rt->ScreenRect();
      EXPECT_GE(r.x, box.x) << at;
      EXPECT_GE(r.y, box.y) << at;
      EXPECT_LE(r.x + r.width, box.x + box.width + 0.5f) << at;
      EXPECT_LE(r.y + r.height, box.y + box.height + 0.5f) << at;
      // A line's rectangle can lie inside the box while its text runs out of it, so the size the
      // text wants is checked against the line's own size too.
      const engine::Vec2 need = t->PreferredSize(0);
      EXPECT_LE(need.x, rt->sizeDelta.x + 0.5f) << at << ": drawn past its line";
      EXPECT_LE(need.y, rt->sizeDelta.y + 0.5f) << at << ": drawn past its line";
      // Two rectangles are apart when one lies wholly to the right, left, below or above the
      // other. Half a unit of slack lets neighbours touch: with a line from y 100 to 120, one
      // starting at 119.6 passes and one at 119.4 fails.
      for (const auto& o : lines)
        EXPECT_TRUE(r.x >= o.x + o.width - 0.5f || o.x >= r.x + r.width - 0.5f || r.y >= o.y + o.height - 0.5f ||
                    o.y >= r.y + r.height - 0.5f)
            << at << " overlaps a line above it";
      lines.push_back(r);
    }
    // Catches a name that was shortened to make it fit, which the size checks above would accept.
    EXPECT_NE(u->txtRoom->text.find("Operation-SafeBounce"), std::string::npos) << "the whole map name fits its line";
  }
  engine::Screen::width = w0;
  engine::Screen::height = h0;
}

}  // namespace

namespace {
// The level's social canvas: the room-code box in a room, none in a race (a race joins no room).
TEST_F(SocialScreensTest, LevelShellShowsTheRoomCodeBoxOnlyOutsideRaces) {
  // The scene's builder is empty, so a room-code box found after loading can only come from the
  // social hook enabled on the next line.
  engine::SceneManager::RegisterBuilder(GameState::GameSceneName, [](engine::Scene&) {});
  EnableSocialInLevelShell();
  auto boxes = [] {
    int n = 0;
    for (auto* g : engine::FindObjectsOfType<engine::Transform>(true)) n += g->gameObject()->name == "roomCodeBox";
    return n;
  };
  // The room comes first so that the race load also has to get rid of the box the room made; a box
  // left over would be counted.
  for (bool race : {false, true}) {
    GameState::raceMode = race;
    engine::SceneManager::LoadScene(GameState::GameSceneName);
    engine::Runtime::Get().Frame(0.02f);
    EXPECT_EQ(boxes(), race ? 0 : 1) << (race ? "race" : "room");
  }
  // A static flag: left set, it would turn the levels of later tests into races.
  GameState::raceMode = false;
}
}  // namespace
