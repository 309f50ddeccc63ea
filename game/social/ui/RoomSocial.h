#pragma once
// The room's social screens in a level: the chat feed with its input line, the player
// list with the friend button, the friend-request pop-up and the room code.
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/core/GameObject.h"
#include "engine/core/Instance.h"
#include "engine/ui/Widgets.h"
#include "game/core/MapScene.h"
#include "game/online/Network.h"

namespace game {

// The text of one chat line by kind ("notification", "info", "king", "msg"); empty
// for an unknown kind.
std::string ChatLineText(const std::string& type, const std::string& data, const std::string& nick,
                         const std::string& numb);

// The feed of short-lived lines, newest first, and the input line (Enter opens it,
// Enter sends, Escape closes).
class ChatCanvas : public engine::Component, public engine::Instance<ChatCanvas> {
 public:
  float DestroyTime = 10;
  engine::Ref<engine::GameObject> content;  // the lines' parent
  engine::Ref<engine::ui::InputField> input;

  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;
  static void AddChat(const std::string& type, const std::string& data, const std::string& nick = "",
                      const std::string& numb = "");
  void SendInput();
  size_t LineCount() const;
  void Relayout();  // newest at the top, one line height apart
  static ChatCanvas* Build(engine::Transform* canvas);
};

// A row's friend status from the cached friend list.
enum class RowFriendState { NoList, Offer, Friend, Sent, Received, Myself };
RowFriendState FriendStateOf(const std::string& u_publicid);

class PlayerListCanvas : public engine::Component {
 public:
  engine::Ref<engine::GameObject> panel;
  engine::Ref<engine::Transform> content;
  engine::Ref<engine::ui::Text> txtPlayerCount, emptyText;
  std::set<std::string> sentRequestsFailed;
  struct Row {
    engine::Ref<engine::GameObject> row;
    engine::Ref<engine::ui::Button> friendButton;
    engine::Ref<engine::ui::Text> txtSecondary, txtNick, txtError;
  };
  std::map<std::string, Row> dictPlayerListItems;
  static inline engine::Event<> OnEnabled, OnDisabled;

  void Start() override;
  void Update() override;
  void OnDestroy() override;
  void Open();
  void On_CloseButton();
  bool IsOpen() const;
  void ReloadContent();
  void OnReply(const std::string& status, const std::string& message, const std::string& id);
  static PlayerListCanvas* Build(engine::Transform* canvas);

 private:
  void friends_cache_ui_refresh(Row& r, const std::string& id);
  engine::Subscription infoSub_, replySub_;
};

class FriendRequestsIngame : public engine::Component {
 public:
  engine::Ref<engine::GameObject> panel;
  engine::Ref<engine::ui::Text> txtNick, txtMessage;
  engine::Ref<engine::ui::Image> imgAvatar;
  engine::Ref<engine::GameObject> btnAccept, btnReject;
  std::string u_publicid;

  void Start() override;
  void OnDestroy() override;
  void ShowRequest(const std::string& from, const std::string& to);
  void ShowResult(const std::string& from, const std::string& to, bool accepted);
  void Accept();
  void Reject();
  void Hide();
  static FriendRequestsIngame* Build(engine::Transform* canvas);

 private:
  const RoomPlayer* Sender(const std::string& from, const std::string& to) const;
  std::vector<engine::Subscription> subs_;
};

// How a resolved room is entered (the menu shows its loading overlay); empty: the
// level shell is loaded directly.
struct JoinHooks {
  static inline std::function<void(const MapScene&)> loadRoom;
};

// Room codes: in a level a code for the room is asked for every 60 s (first after
// 1 s) and shown; in the menu a typed code is resolved and the room joined.
class InviteUI : public engine::Component, public engine::Instance<InviteUI> {
 public:
  static inline std::string ServerName, RoomName, roomcode = "---";
  std::string servername, roomname, roomCode, ipport, room, error;
  bool inMenu = false;
  engine::Ref<engine::GameObject> roomCodeBox;
  engine::Ref<engine::ui::Text> txtRoomCode, txtServer, txtRoom, txtJoinTitle, txtLoading;

  void Awake() override;
  void Start() override;
  void OnDestroy() override;
  void On_GetCode();
  void ConnectWithCode(const std::string& code);
  void On_GetRoom();
  // The room answer's error for the join title: hyphens as spaces, red, upper case.
  static std::string ErrorTitle(const std::string& error);
  static InviteUI* BuildRoomCode(engine::Transform* canvas);

 private:
  engine::Routine StartRoutineCodes();
  uint64_t requests_ = 0;
};

// The level shell "game2" gets the chat, the player list (Tab), the request pop-up
// and the room code from now on. Safe to call more than once.
void EnableSocialInLevelShell();

}  // namespace game
