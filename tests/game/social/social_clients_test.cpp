// The menu and friends clients' handlers, fed directly: payload readers, events, the
// cached friend list, the deletion screen's answers and the deletion guard.
#include "../support/PrefFixture.h"

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/platform/PrefStore.h"
#include "engine/platform/Services.h"
#include "game/profile/Prefs.h"
#include "game/social/DeleteData.h"
#include "game/social/NetworkFriends.h"
#include "game/social/NetworkMainMenu.h"

using namespace game;
using Json = net::json::Value;

namespace {

// The runtime and both clients keep static state that would outlive a single test, so it is reset
// on the way in and on the way out.
class SocialClientsTest : public PrefTest {
 protected:
  void SetUp() override {
    // The base fixture is set up first and torn down last, so the resets here run while it is
    // still in place.
    PrefTest::SetUp();
    engine::Runtime::Get().Reset();
    NetworkFriends::ResetForTests();
    NetworkMainMenu::ResetForTests();
    // Only console output is turned off; LogCapture still sees the lines, and several tests below
    // depend on that.
    engine::Log::SetConsole(false);
  }
  void TearDown() override {
    engine::Runtime::Get().Reset();
    NetworkFriends::ResetForTests();
    NetworkMainMenu::ResetForTests();
    engine::Log::SetConsole(true);
    PrefTest::TearDown();
  }
};

TEST_F(SocialClientsTest, FriendsClientReadsEveryAnswerAndPush) {
  auto* f = engine::GameObject::Create("F")->AddComponent<NetworkFriends>();
  std::vector<FriendListPacket> lists;
  std::map<std::string, PlayerInfo> infos;
  std::map<std::string, OnlineInfo> online;
  std::vector<std::string> found, timeouts, connected;
  std::vector<std::string> reply;
  // The subscription handles are declared after the containers their lambdas capture by reference,
  // so at scope end they are destroyed before those containers.
  auto s1 = NetworkFriends::OnFriendList.Subscribe([&](FriendListPacket p) { lists.push_back(p); });
  auto s2 = NetworkFriends::OnPlayerInfos.Subscribe([&](std::map<std::string, PlayerInfo> m) { infos = m; });
  auto s3 = NetworkFriends::OnOnlineUsers.Subscribe([&](std::map<std::string, OnlineInfo> m) { online = m; });
  auto s4 = NetworkFriends::OnSearchPlayerResult.Subscribe([&](std::vector<std::string> v) { found = v; });
  auto s5 = NetworkFriends::OnUserTimeout.Subscribe([&](std::string id) { timeouts.push_back(id); });
  auto s6 = NetworkFriends::OnUserConnected.Subscribe([&](std::string id) { connected.push_back(id); });
  auto s7 = NetworkFriends::OnSendFriendRequestReply.Subscribe(
      [&](std::string s, std::string m, std::string id) { reply = {s, m, id}; });

  // Numbers in a list become their decimal texts.
  f->Dispatch("friendlist", Json::parse(R"({"friends":["ab",12],"sentRequests":[3.0],"receivedRequests":[]})"));
  // A fatal check, because the next lines index lists[0].
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].friends, (std::vector<std::string>{"ab", "12"}));
  // 3.0 arrives as a floating number and must become "3", not "3.0", or it would not match the id
  // as text.
  EXPECT_EQ(lists[0].sentRequests, (std::vector<std::string>{"3"}));
  ASSERT_TRUE(NetworkFriends::latest_friendlist);
  // The cached list is searched by text, so the id sent as the number 12 is found as "12".
  EXPECT_TRUE(NetworkFriends::latest_friendlist->IsFriend("12"));

  // A bad list is logged and keeps the cached one.
  {
    engine::LogCapture log;
    // "friends" is a string where an array is expected. The failure ends up in the log and does
    // not escape Dispatch.
    f->Dispatch("friendlist", Json::parse(R"({"friends":"x"})"));
    EXPECT_TRUE(log.Contains("Exception in an event handler!"));
  }
  // Still 1: subscribers are not called for a list that could not be read.
  EXPECT_EQ(lists.size(), 1u);
  EXPECT_TRUE(NetworkFriends::latest_friendlist->IsFriend("ab"));

  // Two profiles filed under one id: the later one wins.
  f->Dispatch("playerinfos", Json::parse(R"({"k1":{"u_publicid":"p","nick":"Old"},"k2":{"u_publicid":"p","nick":"New","rank_id":4.9,"avatar_id":3}})"));
  // The map is keyed by each profile's u_publicid, not by the outer "k1" and "k2", so two entries
  // collapse into one.
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_EQ(infos["p"].nick, "New");
  // A fractional rank is cut, not rounded: 4.9 gives 4.
  EXPECT_EQ(infos["p"].rank_id, 4);
  f->Dispatch("onlineusers", Json::parse(R"([{"u_publicid":"ab","room":"Surf-Deep","server":"127.0.0.1:8888","servername":"Eu","lastonlinediff2":3}])"));
  EXPECT_EQ(online["ab"].room, "Surf-Deep");
  EXPECT_EQ(online["ab"].servername, "Eu");
  f->Dispatch("searchplayersresult", Json::parse(R"({"res":[{"_id":"x1"},{"_id":"x2"}]})"));
  EXPECT_EQ(found, (std::vector<std::string>{"x1", "x2"}));
  f->Dispatch("user_connected", Json::parse(R"({"u_pubid":"ab"})"));
  f->Dispatch("user_timeout", Json::parse(R"({"u_pubid":"ab"})"));
  f->Dispatch("user_timeout", Json::parse(R"({"u_publicid":"ab"})"));
  EXPECT_EQ(connected, (std::vector<std::string>{"ab"}));
  // The push with the wrong key still raises the event, so subscribers must expect an empty id.
  EXPECT_EQ(timeouts, (std::vector<std::string>{"ab", ""})) << "the wrong key gives no id";
  f->Dispatch("sendfriendrequest_reply", Json::parse(R"({"status":"fail","message":"Already sent","u_publicid":"zz"})"));
  EXPECT_EQ(reply, (std::vector<std::string>{"fail", "Already sent", "zz"}));

  // A socket error keeps its first line; codes 5 and 6 have their own log texts.
  int errors = 0;
  auto s8 = NetworkFriends::OnError.Subscribe([&] { ++errors; });
  {
    engine::LogCapture log;
    f->OnSocketError(kSocketInternalError, "broken\nsecond line");
    // This would also match an uncut message; the exact comparison of SocketErrorMessage below is
    // what proves the second line is dropped.
    EXPECT_TRUE(log.Contains("NetworkFriends Internal error! Message: broken"));
  }
  EXPECT_EQ(NetworkFriends::SocketConnStatus, ConnectionStatus::Fail);
  EXPECT_EQ(NetworkFriends::SocketErrorMessage, "broken");
  EXPECT_EQ(errors, 1);
  // For code 6 the message "x" is left out of the text, while code 2 below appends its message.
  EXPECT_EQ(SocketErrorLogText("", 6, "x"), "Exception in an event handler!");
  EXPECT_EQ(SocketErrorLogText("", 2, "refused"), "Server error! Message: refused");
}

// "serverfriends" starts the friends client half a second later; a second
// assignment replaces the connection instead of adding one.
TEST_F(SocialClientsTest, ServerFriendsConnectsTheFriendsClientOnce) {
  auto* go = engine::GameObject::Create("OnlineConfig");
  auto* m = go->AddComponent<NetworkMainMenu>();
  m->waitForServerList = false;
  m->Dispatch("serverfriends", Json::parse(R"({"server_ipport":"127.0.0.1:1"})"));
  auto* f = NetworkFriends::i();
  // The client exists and has its address as soon as the dispatch returns; only its Manager waits
  // for the delay.
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->address, "http://127.0.0.1:1/socket.io/");
  engine::Runtime::Get().Frame(0.3f);
  EXPECT_FALSE(f->Manager) << "not yet";
  // The two frames add up to 0.6 s, past the half second; the first alone, 0.3 s, was not.
  engine::Runtime::Get().Frame(0.3f);
  EXPECT_TRUE(f->Manager);
  m->Dispatch("serverfriends", Json::parse(R"({"server_ipport":"127.0.0.1:2"})"));
  // One frame longer than the delay, so a start scheduled by the second assignment has had time to
  // run.
  engine::Runtime::Get().Frame(0.6f);
  EXPECT_EQ(NetworkFriends::i(), f);
  EXPECT_EQ(f->address, "http://127.0.0.1:2/socket.io/");
  // The pointer check alone would miss an extra component, so the components on the menu client's
  // own object, where the friends client is added, are counted too.
  std::vector<NetworkFriends*> all;
  go->GetComponents(all);
  EXPECT_EQ(all.size(), 1u);
}

// The deletion screen: a failure leaves the device alone and shows the text; success
// wipes the store; while a deletion runs no record goes out.
TEST_F(SocialClientsTest, DeletionAnswersAndTheGuard) {
  engine::SignIn::Authenticate([](bool, const std::string&) {});
  auto* canvas = engine::GameObject::Create("Canvas");
  canvas->AddComponent<engine::ui::RectTransform>();
  auto* d = DeleteData::Build(canvas->transform());
  auto* m = engine::GameObject::Create("Menu")->AddComponent<NetworkMainMenu>();
  std::vector<std::string> verdicts;
  auto sub = NetworkMainMenu::OnRefCodeResponse.Subscribe([&](std::string r) { verdicts.push_back(r); });
  m->Dispatch("refcoderesponse", Json::parse(R"({"result":"self_refcode"})"));
  EXPECT_EQ(verdicts, (std::vector<std::string>{"self_refcode"}));

  // Gives the wipe something to remove: the key must survive the refused deletion and be gone
  // after the accepted one.
  CachedPrefs::SetString(PString::userid, "u1");
  // Raises the flag that SendSaveData checks; the failure answer below must lower it again.
  d->SetInProgressStatus(true);
  {
    engine::LogCapture log;
    m->SendSaveData();
    EXPECT_TRUE(log.Contains("DeleteData.i.inprogess == true - savedata wont be sent"));
  }
  m->Dispatch("deleterequestinfo", Json::parse(R"({"ack_request":false,"error":"Wrong device"})"));
  EXPECT_FALSE(d->inprogess);
  EXPECT_TRUE(d->pnlError->activeSelf());
  EXPECT_EQ(d->txtError->text, "Wrong device");
  EXPECT_TRUE(CachedPrefs::Store().HasKey("userid")) << "nothing on the device changes";

  // Hidden by hand so the error panel from the refused answer is not left showing for the accepted
  // one.
  d->pnlError->SetActive(false);
  m->Dispatch("deleterequestinfo", Json::parse(R"({"ack_request":true,"count_scores":7.8})"));
  // The count is cut to a whole number: 7.8 gives 7.
  EXPECT_EQ(d->lastCountScores, 7);
  EXPECT_TRUE(d->pnlDone->activeSelf());
  // The store is already empty when the answer has been handled, before On_CloseGame is called.
  EXPECT_FALSE(CachedPrefs::Store().HasKey("userid"));
  int loads = 0;
  DeleteData::Hooks::loadInit = [&] { ++loads; };
  d->On_CloseGame();
  // The hook is static and its lambda refers to the local counter, so it is cleared before the
  // test returns.
  DeleteData::Hooks::loadInit = {};
  EXPECT_EQ(loads, 1);
  // The earlier HasKey check looked at the store; this one reads through the cache, which could
  // otherwise still return "u1".
  EXPECT_EQ(CachedPrefs::GetString(PString::userid, ""), "") << "the cache is emptied too";
}

}  // namespace
