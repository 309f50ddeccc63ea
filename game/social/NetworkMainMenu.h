#pragma once
// The menu-server client. One lives in the persistent scene (NetworkMainMenu::i()):
// once the server list has named a menu server it connects there, sits in the room
// "menu", announces the player and exchanges the save-data record. The answer
// brings the account the servers issued (userid, u_key, u_publicid), which every
// later record and "playerinfo" carries, so the game rooms score the player's runs.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/core/Instance.h"
#include "engine/core/Routine.h"
#include "game/config/WebReklamId.h"
#include "net/json/Json.h"

namespace net::socketio {
class Client;
struct Error;
}  // namespace net::socketio

namespace game {

class NetworkMainMenu : public engine::Component, public engine::Instance<NetworkMainMenu> {
 public:
  using Value = net::json::Value;

  // Process-wide values.
  static inline ConnectionStatus SocketConnStatus = ConnectionStatus::Unset;
  static inline std::string SocketErrorMessage;
  static inline bool gotSaveData = false;  // a server save record was received and handled

  // Events (process-wide).
  static inline engine::Event<double> OnServerTimePacket;
  static inline engine::Event<> OnNoServerFriends;
  static inline engine::Event<> OnErr;
  static inline engine::Event<std::string, std::string> OnShortvideoOffer_Response;  // status, message
  // "deleterequestinfo": (true, count_scores, "") or (false, 0, error).
  static inline engine::Event<bool, int, std::string> OnDeleteRequestInfo;
  // "refcoderesponse": the verdict on an entered referral code.
  static inline engine::Event<std::string> OnRefCodeResponse;
  // "register": the server list's button of this server shows as the active one.
  static inline engine::Event<std::string> OnRegistered;  // the server's display name
  // Raised after a "savedata" answer was handled (the account values are stored):
  // an open game-room connection sends its record again so the room knows the account.
  static inline engine::Event<> OnSaveDataHandled;

  // Parts of the menu that live elsewhere; each may be empty.
  struct Hooks {
    static inline std::function<void(const std::string& text, double seconds, bool hide)> infoGoster;
    static inline std::function<int()> inventoryTotalValue;  // default 0
  };

  std::unique_ptr<net::socketio::Client> Manager;
  std::string address;
  std::string version;
  std::string thisPlayerId;
  std::string txtNetworkInfo = "--";  // the small status label
  // Wait for the server list to name a menu server before connecting. A caller that
  // has chosen GameState::ServerURL itself (the headless runner) turns it off.
  bool waitForServerList = true;
  float connectDelay = 1.0f;

  // Every event emitted, by name (tests).
  std::map<std::string, int> emitted;

  NetworkMainMenu();
  ~NetworkMainMenu() override;
  void Awake() override;
  void Start() override;
  void OnDisable() override;
  void OnDestroy() override;

  void ConnectWithDelay(float delay);
  void connect();
  void SendPlayerInfo();
  void SendSaveData();
  void SendRefCode(const std::string& refCode);
  void SendDeleteRequest(const std::string& userid, const std::string& deviceid);
  void SendShortVideoOffer(const std::string& videoUrl);
  // The platform sign-in succeeded: the record goes out now (when connected).
  void OnSignedIn();
  void OnlineCheckGonderMenu();
  bool IsOpen() const;

  // Runs the handler of one received event under its guard (the socket calls it).
  void Dispatch(const std::string& event, const Value& arg);
  void OnConnected();
  void OnSocketError(int code, const std::string& message);

  // The events handled from the menu server.
  static const std::vector<std::string>& EventNames();
  static void ResetForTests();

 private:
  engine::Routine StartRoutineWait();
  void Emit(const std::string& event, const Value& payload);
  void EmitJoinRoom();
  void CloseConnection();

  uint64_t generation_ = 0;  // bumped by every connect and close; stale callbacks are dropped
};

}  // namespace game
