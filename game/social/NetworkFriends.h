#pragma once
// The friends-server client. The menu server names the friends server
// ("serverfriends"); NetworkFriends then connects there, proves the account with the
// save-data record and relays the friends screens' requests and the server's answers
// and pushes. The last friend list received stays process-wide (latest_friendlist),
// so the room's player list can tell friends and open requests apart in a level.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/core/Instance.h"
#include "game/config/WebReklamId.h"
#include "net/json/Json.h"

namespace net::socketio {
class Client;
}

namespace game {

// The three lists of public ids the friends server keeps for the account.
struct FriendListPacket {
  std::vector<std::string> friends, sentRequests, receivedRequests;
  bool Has(const std::vector<std::string>& list, const std::string& id) const;
  bool IsFriend(const std::string& id) const { return Has(friends, id); }
  bool HasSent(const std::string& id) const { return Has(sentRequests, id); }
  bool HasReceived(const std::string& id) const { return Has(receivedRequests, id); }
};

// A player's public profile ("playerinfos", "playerinfo_updated").
struct PlayerInfo {
  std::string nick, rank_str, cape_str, playereffect_str;
  int rank_id = 0, score = 0;
  std::string flag_id;
  int avatar_id = 0, inv_value = 0, glove_id = 0, knife_id = 0;
  std::string u_publicid, dt;
};

// Where a friend is online ("onlineusers").
struct OnlineInfo {
  int lastonlinediff2 = 0;
  std::string room, server, u_publicid, skarvversion, geocountry, servername;
};

// Readers of the friends server's payloads; a member of the wrong type throws
// PayloadError, absent members stay empty or 0.
FriendListPacket ParseFriendList(const net::json::Value& v);
PlayerInfo ParsePlayerInfo(const net::json::Value& v);
OnlineInfo ParseOnlineInfo(const net::json::Value& v);

// The log text of a menu or friends socket error by its code: 5 an internal error of
// the client, 6 an exception in an event handler, anything else the server's.
inline constexpr int kSocketInternalError = 5;
inline constexpr int kSocketHandlerException = 6;
std::string SocketErrorLogText(const std::string& prefix, int code, const std::string& message);
// Our client's error codes in the table's terms (a malformed server is our internal error).
int SocketErrorTableCode(int clientCode);

class NetworkFriends : public engine::Component, public engine::Instance<NetworkFriends> {
 public:
  using Value = net::json::Value;

  // Process-wide values.
  static inline std::optional<FriendListPacket> latest_friendlist;
  static inline ConnectionStatus SocketConnStatus = ConnectionStatus::Unset;
  static inline std::string SocketErrorMessage;

  // Events (process-wide).
  static inline engine::Event<> OnConnected;
  static inline engine::Event<> OnError;
  static inline engine::Event<FriendListPacket> OnFriendList;
  static inline engine::Event<std::map<std::string, PlayerInfo>> OnPlayerInfos;
  static inline engine::Event<std::map<std::string, OnlineInfo>> OnOnlineUsers;
  static inline engine::Event<std::vector<std::string>> OnSearchPlayerResult;
  static inline engine::Event<std::string> OnUserConnected, OnUserDisconnected, OnUserTimeout;
  static inline engine::Event<PlayerInfo> OnPlayerinfoUpdated;
  static inline engine::Event<std::string, std::string, std::string> OnSendFriendRequestReply;

  std::unique_ptr<net::socketio::Client> Manager;
  std::string address;
  std::string version;
  std::map<std::string, int> emitted;  // every event emitted, by name (tests)

  NetworkFriends();
  ~NetworkFriends() override;
  void Awake() override;
  void Start() override;
  void OnDisable() override;
  void OnDestroy() override;

  // Sends (the friends screens call them).
  void SendGetPlayerInfos(const std::vector<std::string>& u_pubIds);
  void SendGetOnlineInfos(const std::vector<std::string>& u_pubIds);
  void SendFriendsSearch(const std::string& s);
  void SendFriendsRequest(const std::string& u_publicid);
  void SendAcceptFriendRequest(const std::string& u_publicid);
  void SendDeleteFriend(const std::string& u_publicid, const std::string& deleteType);
  void SendSaveData();
  void OnlineCheckGonderFriends();

  // Derives the address from GameState::FriendsServerURL now and connects after
  // `delay` seconds, replacing a connection left from an earlier assignment.
  void ConnectWithDelay(float delay);
  void Disconnect_Test();
  bool IsOpen() const;

  void Dispatch(const std::string& event, const Value& arg);
  void OnSocketConnected();
  void OnSocketError(int code, const std::string& message);

  static const std::vector<std::string>& EventNames();
  static void ResetForTests();
  // "ws://h:p/socket.io/?EIO=4..." -> "http://h:p/socket.io/".
  static std::string DeriveAddress(const std::string& url);

 private:
  void connectFriends();
  void Emit(const std::string& event, const Value& payload);
  void CloseConnection();
  uint64_t generation_ = 0;
};

}  // namespace game
