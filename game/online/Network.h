#pragma once
// The client of a room game server. One lives in the level scene (Network::i()):
// it connects to GameState::ServerURL, joins the room of the current map, announces
// the player, sends positions, merges the other players, reports finished runs and
// relays room traffic; a watchdog restarts a connection that falls silent, and a
// full room sends the player to the next server.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/core/Instance.h"
#include "engine/core/Transform.h"
#include "game/config/RemoteTunables.h"
#include "net/json/Json.h"

namespace net::socketio {
class Client;
}

namespace game {

class NetworkPlayer;

// One player of the room's last "playersinfo", in the order the fields are listed.
struct RoomPlayer {
  std::string nick, rank_str;
  int rank_id = 0;
  std::string flag_id;
  int avatar_id = -1, inv_value = -1, knife_id = -1, glove_id = -1;
  std::string u_publicid;
};

// The run statistics "newscore" carries; the controller and the level provide them.
struct NewScoreStats {
  std::vector<float> speed_array, look_array;
  float max_speed = 0, BunnyArtisHizi = 0, max_carpan = 0, max_carpan1 = 0, max_carpan2 = 0, max_yfactor = 0;
  float total_force = 0, total_speed = 0, total_frame = 0, total_carpan = 0, total_frame_carpan = 0;
  int total_score_collision = 0;
  float gravity = -9.81f;
  float jumpforce = 0;
};

// What Network reads from, and hands to, parts of the game that live elsewhere.
// Every hook may be empty; an empty one reads a neutral value or does nothing.
struct NetworkHooks {
  static inline std::function<int()> coin;                 // level run manager's coin total (default: stored coin)
  static inline std::function<int()> inventoryTotalValue;  // default 0
  static inline std::function<NewScoreStats()> runStats;
  static inline std::function<float()> minuteSession;      // minutes of use since launch
  static inline std::function<void(float demoTime, float wait, const std::string& demoRandom)> uploadDemo;
  static inline std::function<void(const std::string& kind, const std::string& text, const std::string& nick,
                                   const std::string& number)> addChat;
  static inline std::function<void(int trapIdx)> networkTrap;
  static inline std::function<void(const std::string& nick, double time, int score)> multiLevelSonu;
  static inline std::function<void(int rank, int count, const std::string& besttime)> updateRankingBox;
  static inline std::function<void(const std::string& besttime, const std::string& rank)> setRanking;
  static inline std::function<void(const std::string& text, double seconds, bool hide)> infoGoster;
  static inline std::function<void()> syncAnims;
  static inline std::function<void()> analyticsScore;

  static void Clear();
};

class Network : public engine::Component, public engine::Instance<Network> {
 public:
  using Value = net::json::Value;

  // Process-wide values (they outlive the level scene).
  static inline float& failtime = NetworkTunables::failtime;
  static inline int& BosOdaDenemeSay = NetworkTunables::BosOdaDenemeSay;
  static inline int& BosOdaDenemeMax = NetworkTunables::BosOdaDenemeMax;
  static inline bool& connectionChecked = NetworkTunables::connectionChecked;
  static inline bool& reset_playerinfosent = NetworkTunables::reset_playerinfosent;

  // UTC now in seconds (the watchdog's clock); tests replace it.
  static inline std::function<double()> UtcNow;
  // Socket.IO client settings for tests (shorter reconnection delays); empty = defaults.
  static inline std::function<void(struct NetworkClientTuning&)> tuneClient;

  // Connection state.
  std::unique_ptr<net::socketio::Client> Manager;
  std::string address;
  std::string serverMapIsim;
  std::string version;
  std::string meta;
  std::string meta2;
  std::string thisPlayerId;
  std::vector<std::string> thisPlayerIds;
  int inventoryValue = 0;
  std::string nick, rank_str;
  int rank_id = 0, score = 0;
  Value infoData = Value::object();
  double lastServerTime = 0;
  std::string joinedRoom;  // the room of the last "connectToRoom"

  // Room state.
  std::map<std::string, engine::Ref<NetworkPlayer>> players;
  std::vector<std::string> allPlayerIDs;
  static inline std::vector<RoomPlayer> AllPlayers;
  std::string cape_str, playereffect_str;
  Value moveData = Value::object(), moveForceData = Value::object();
  static inline float last_x = 0, last_y = 0, last_z = 0, last_ry = 0, last_rw = 0;
  float last_pos = 0;
  float ratelimit_pos = 0.05f;
  static inline float last_SendLevelComplete = 0;
  static inline Value scoresData2;
  static inline bool scoresChanged = false;
  int scoresLimit = 0, scoresCount = 0;
  float worstTime = -1;
  bool scorestFetched = false;
  std::map<std::string, float> scoresDict;
  static inline std::string demoRandom;  // the last run's demo name

  // Chat input field.
  std::string chatInput;
  bool chatInputActive = false;

  // Events (process-wide).
  static inline engine::Event<double> OnServerTimePacket;
  static inline engine::Event<std::string> OnMeta2Set;
  static inline engine::Event<> OnPlayersInfoUpdated;
  static inline engine::Event<std::string, std::string, std::string> OnSendFriendRequestReply;
  static inline engine::Event<std::string, std::string> OnFriendRequestSent, OnFriendRequestAccepted,
      OnFriendRequestRejected;

  // Bounds on what a server can make this client keep: remote-player objects and
  // the stored "meta" token.
  static constexpr size_t kMaxRemotePlayers = 256;
  static constexpr size_t kMaxMetaLength = 512;

  // The remote-player template; default NetworkPlayer::Create.
  static inline std::function<NetworkPlayer*(const engine::Vec3&, const engine::Quat&)> remotePlayerTemplate;

  Network();
  ~Network() override;
  void Awake() override;
  void Start() override;
  void OnDisable() override;
  void OnDestroy() override;

  // Connection.
  void StartSequence();
  void SendPlayerInfo();
  void SyncAnims();
  bool IsOpen() const;
  // Handlers of other components on the current connection (cleared by a restart).
  void OnSocketEvent(const std::string& event, std::function<void(const Value&)> handler);
  // Runs the handler of one received event under its guard (the socket calls it).
  void Dispatch(const std::string& event, const Value& arg);
  void OnConnected();

  // Room sends.
  void Move(engine::Transform* t);
  void MoveForce(engine::Transform* t);
  void SendLevelComplete(const std::string& nick, int score, float time);
  void SendTrapActivated(const std::string& nick, int trapIdx);
  void SendKing(const std::string& king);
  void SendMessage(const std::string& msg, const std::string& nick);
  void ChatInputSend();
  void ChatInputFocus();
  void SendFriendsRequest(const std::string& u_publicid);
  void SendAcceptFriendsRequest(const std::string& u_publicid);
  void SendDeleteFriend(const std::string& u_publicid, const std::string& deleteType);

  // Scheduled calls (named by method).
  void SendSaveData();
  void SendUpdateInfo();
  void SendOnlineCheck();
  void ConnectionCheck();
  void MoveForceDelayed();
  void loadMenu();

  // What one emit sent (tests and the headless report count them).
  struct Counters {
    uint64_t sent = 0, received = 0, bytesSent = 0, bytesReceived = 0;
  };
  Counters counters;
  // Every event emitted, by name (tests).
  std::map<std::string, int> emitted;

  static void ResetForTests();

 private:
  void Emit(const std::string& event, const Value& payload, bool volatileSend = false);
  void CloseConnection();
  void FillMove(Value& data, engine::Transform* t);
  void BosOdayaConnect();

  void On_register(const Value& a);
  void On_connectToRoom(const Value& a);
  void On_meta(const Value& a);
  void On_meta2(const Value& a);
  void On_servertime(const Value& a);
  void On_dc(const Value& a);
  void On_playersinfo(const Value& a);
  void On_playersPos(const Value& a);
  void On_leaveroom(const Value& a);
  void On_levelcomplete(const Value& a);
  void On_scores(const Value& a);
  void On_ranking(const Value& a);
  void On_info(const Value& a);
  void On_trap(const Value& a);
  void On_chatinfo(const Value& a);
  void On_chatmessage(const Value& a);
  void On_chatking(const Value& a);
  void On_notification(const Value& a);
  void On_sendfriendrequest_reply(const Value& a);
  void On_friendrequest(const std::string& event, const Value& a);
  void UpdateScoresDict();
  void PlayersTemizle();
  void RemovePlayer(const std::string& id);

  uint64_t generation_ = 0;  // bumped by every start; stale socket callbacks are dropped
  std::map<std::string, std::vector<std::function<void(const Value&)>>> extraHandlers_;
};

// Socket.IO client settings a test may shorten.
struct NetworkClientTuning {
  int reconnectionDelayMs = 1000;
  int reconnectionDelayMaxMs = 5000;
  int timeoutMs = 20000;
};

// The room events the client listens to.
const std::vector<std::string>& NetworkEventNames();

// "ws://host:port/socket.io/?EIO=4&transport=websocket" -> "http://host:port/socket.io/".
std::string DeriveConnectionAddress(const std::string& serverUrl);
// The first `n` characters (code points) of a text.
std::string CutChars(const std::string& s, size_t n);

}  // namespace game
