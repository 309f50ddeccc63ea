/*
 * Checks the friends rules directly on the store, without any network: requests, acceptance,
 * deletion from a named list, and who may see whom online. Each case builds Accounts and Friends
 * over the fixture's db_ and fake clock, makes identities through Make, and reads the effect back
 * through List or OnlineInfos. Time moves only when a case advances the clock.
 */
#include "Fixture.h"
#include "server/domain/Friends.h"

using namespace server;
using namespace server::test;

class FriendsTest : public StoreFixture {
 protected:
  // Uses an Accounts object of its own; the account reaches the test's Friends through the shared
  // store. The result is dereferenced unchecked, so the guid must be one that Save accepts.
  Identity Make(const std::string& guid) {
    Accounts acc(*db_, clock_);
    return *acc.Save(Json{{"guid", guid}, {"deviceid", "d"}, {"toplam_sure", 1}}, true).identity;
  }
};

TEST_P(FriendsTest, RequestAcceptDelete) {
  Accounts acc(*db_, clock_);
  Friends f(*db_, acc, clock_);
  const Identity a = Make("AAAAAAAAAAAAAAAA"), b = Make("BBBBBBBBBBBBBBBB");

  EXPECT_FALSE(f.SendRequest(a, a.u_publicid).ok);
  EXPECT_FALSE(f.SendRequest(a, "nobody").ok);
  EXPECT_TRUE(f.SendRequest(a, b.u_publicid).ok);
  EXPECT_FALSE(f.SendRequest(a, b.u_publicid).ok);  // already open
  EXPECT_EQ(f.List(a.u_publicid).sentRequests, std::vector<std::string>{b.u_publicid});
  EXPECT_EQ(f.List(b.u_publicid).receivedRequests, std::vector<std::string>{a.u_publicid});

  EXPECT_FALSE(f.Accept(a, b.u_publicid).ok);  // a cannot accept its own request
  EXPECT_TRUE(f.Accept(b, a.u_publicid).ok);
  // Friendship must show on both sides, and accepting must clear the request from both lists.
  for (const auto& [me, other] : {std::pair{a, b}, std::pair{b, a}}) {
    const FriendList l = f.List(me.u_publicid);
    EXPECT_EQ(l.friends, std::vector<std::string>{other.u_publicid});
    EXPECT_TRUE(l.sentRequests.empty());
    EXPECT_TRUE(l.receivedRequests.empty());
  }
  EXPECT_FALSE(f.SendRequest(a, b.u_publicid).ok);  // already friends

  EXPECT_FALSE(f.Delete(a, b.u_publicid, "bogus").ok);
  // Either side may end a friendship; here b does, and a's list empties too.
  EXPECT_TRUE(f.Delete(b, a.u_publicid, "friends").ok);
  EXPECT_TRUE(f.List(a.u_publicid).friends.empty());
}

TEST_P(FriendsTest, DeleteActsOnTheRightList) {
  Accounts acc(*db_, clock_);
  Friends f(*db_, acc, clock_);
  const Identity a = Make("AAAAAAAAAAAAAAAA"), b = Make("BBBBBBBBBBBBBBBB");
  f.SendRequest(a, b.u_publicid);
  EXPECT_FALSE(f.Delete(a, b.u_publicid, "receivedRequests").ok);  // a did not receive it
  EXPECT_TRUE(f.Delete(b, a.u_publicid, "receivedRequests").ok);  // b rejects
  EXPECT_TRUE(f.List(a.u_publicid).sentRequests.empty());
  f.SendRequest(a, b.u_publicid);
  EXPECT_TRUE(f.Delete(a, b.u_publicid, "sentRequests").ok);  // a withdraws
  EXPECT_TRUE(f.List(b.u_publicid).receivedRequests.empty());
}

TEST_P(FriendsTest, OnlineInfosOnlyForFriendsAndOnlyWhileFresh) {
  Accounts acc(*db_, clock_);
  Friends f(*db_, acc, clock_);
  const Identity a = Make("AAAAAAAAAAAAAAAA"), b = Make("BBBBBBBBBBBBBBBB"), c = Make("CCCCCCCCCCCCCCCC");
  f.SendRequest(a, b.u_publicid);
  f.Accept(b, a.u_publicid);
  f.Touch(b.u_publicid, {"127.0.0.1:8888", "Local", "Surf-Deep", "1.0"});
  f.Touch(c.u_publicid, {"127.0.0.1:8888", "Local", "menu", "1.0"});
  // The 5000 ms come back below as a lastonlinediff2 of 5, in whole seconds.
  clock_.AdvanceMs(5000);
  const Json on = f.OnlineInfos(a, {b.u_publicid, c.u_publicid});
  ASSERT_EQ(on.size(), 1u);  // c is not a's friend
  EXPECT_EQ(on[0]["u_publicid"], b.u_publicid);
  EXPECT_EQ(on[0]["room"], "Surf-Deep");
  EXPECT_EQ(on[0]["server"], "127.0.0.1:8888");
  EXPECT_EQ(on[0]["servername"], "Local");
  EXPECT_EQ(on[0]["skarvversion"], "1.0");
  EXPECT_EQ(on[0]["lastonlinediff2"], 5);
  // One second more than the window, so b's entry is stale whatever its age was before.
  clock_.AdvanceMs((Friends::kOnlineWindowSec + 1) * 1000);
  EXPECT_TRUE(f.OnlineInfos(a, {b.u_publicid}).empty());
  f.Touch(b.u_publicid, {"h:1", "Other", "menu", "1.0"});
  f.Gone(b.u_publicid, "127.0.0.1:8888");  // an older connection elsewhere leaving changes nothing
  EXPECT_EQ(f.OnlineInfos(a, {b.u_publicid}).size(), 1u);
  f.Gone(b.u_publicid, "h:1");
  EXPECT_TRUE(f.OnlineInfos(a, {b.u_publicid}).empty());
}

// Runs the cases above once per engine; without an instantiation, the bodies of TEST_P cases do
// not run.
SKARV_STORE_SUITE(FriendsTest);
