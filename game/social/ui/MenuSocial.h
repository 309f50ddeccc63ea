#pragma once
// The main menu's social screens: the friends panel with its search, the friends
// buttons shown only while the friends connection works, the room-code keypad and
// the referral screen.
#include <map>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/core/GameObject.h"
#include "engine/core/Instance.h"
#include "engine/ui/Widgets.h"
#include "game/social/NetworkFriends.h"
#include "game/social/ui/RoomSocial.h"

namespace game {

enum class ListingType { Friends = 0, Requests = 1 };
enum class FriendItemType { Friend = 0, ReceivedRequest = 1, SentRequest = 2 };
enum class OnlineStatus { Online = 0, Offline = 1 };

// One entry of the friends panel.
class FriendsUIItem : public engine::Component {
 public:
  std::string u_publicid;
  FriendItemType itemType = FriendItemType::Friend;
  OnlineStatus status = OnlineStatus::Offline;
  std::optional<OnlineInfo> last_onlineinfo;
  bool playerInfoSet = false;
  engine::Ref<engine::ui::Image> imgAvatar, imgFlag, imgRank, background;
  engine::Ref<engine::ui::Text> txtNick, txtStatus, txtMap;
  engine::Ref<engine::GameObject> btnAccept, btnJoin, btnDelete;

  void SetType(FriendItemType t);
  void SetOnline(bool online);
  void Apply(const PlayerInfo& p);
  void ApplyOnline(const OnlineInfo& o);
};

// Where a friend's room is: the map's listing name for a known server map name.
std::string RoomDisplayName(const std::string& room);

class FriendsUI : public engine::Component, public engine::Instance<FriendsUI> {
 public:
  ListingType listingType = ListingType::Friends;
  std::map<std::string, PlayerInfo> playerinfos;
  std::map<std::string, engine::Ref<FriendsUIItem>> friendsDict, receivedRequestsDict, sentRequestsDict;
  engine::Ref<engine::Transform> listParent;
  engine::Ref<engine::ui::Text> emptyText, txtOwnId, txtCopied;
  engine::Ref<engine::GameObject> markerRequests, friendsPop, searchPanel;
  engine::Ref<engine::ui::Text> txtFriendsPop;
  engine::Ref<engine::ui::Button> btnFriends, btnRequests;
  // Search.
  engine::Ref<engine::ui::InputField> searchInput;
  engine::Ref<engine::Transform> resultsParent;
  std::map<std::string, engine::Ref<engine::GameObject>> resultsDict;

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

  void Select(ListingType t);
  void OnFriendList(const FriendListPacket& p);
  void OnPlayerInfos(const std::map<std::string, PlayerInfo>& m, bool remember);
  void OnOnlineUsers(const std::map<std::string, OnlineInfo>& m);
  void OnPresence(const std::string& id, bool online);
  void OnSearchInputChanged(const std::string& text);
  void OnSearchResult(const std::vector<std::string>& ids);
  void SendRequestFromSearch(const std::string& id);
  void JoinRoom(const OnlineInfo& o);
  void Accept(const std::string& id);
  void Delete(const std::string& id, FriendItemType t);
  void ShowPop(const std::string& message);
  void CopyOwnId();
  void HideCopied();
  size_t VisibleItems() const;

  static FriendsUI* Build(engine::Transform* panel);

 private:
  FriendsUIItem* MakeItem(const std::string& id, FriendItemType t);
  void ApplyVisibility();
  void Reorder();
  std::vector<engine::Subscription> subs_;
};

// The friends buttons of the menu show only while the friends connection works; with
// no word within `checkSeconds` they stay hidden.
class FriendsHideShow : public engine::Component {
 public:
  std::vector<engine::Ref<engine::GameObject>> showFriends, showNoFriends;
  float checkSeconds = 15;
  bool friendsConnected = false;
  bool decided = false;
  void Start() override;
  void OnDestroy() override;
  void Decide(bool connected);
  void DecideLate();

 private:
  std::vector<engine::Subscription> subs_;
};

// The room-code keypad.
class JoinCanvas : public engine::Component {
 public:
  engine::Ref<engine::ui::Text> txtCode, txtTitle;
  engine::Event<std::string> OnJoinRoomIdSendEvent;
  std::string code;
  void numpadNum(const std::string& num);
  void ClearRoomId();
  static JoinCanvas* Build(engine::Transform* panel, InviteUI* invite);

 private:
  engine::Subscription sub_;
};

// The referral screen: the own code (copy, share) and, for a new player, entering
// someone else's once.
class RefCanvas : public engine::Component, public engine::Instance<RefCanvas> {
 public:
  engine::Ref<engine::ui::Text> txtOwnCode, txtResult, txtCoin;
  engine::Ref<engine::ui::InputField> input;
  engine::Ref<engine::ui::Button> btnEnter;
  engine::Ref<engine::GameObject> enterPop, btnReceived, root;
  std::string shareText = "Race me in Skarvane! Enter my referral code {0} in the game's referral screen.";

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;
  void Refresh();
  void OnSocketResult(const std::string& message);
  void Enter();
  void Copy();
  void Share();
  static RefCanvas* Build(engine::Transform* panel);

 private:
  engine::Subscription sub_;
};

}  // namespace game
