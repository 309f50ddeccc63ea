#pragma once
// The process-wide game state: scene names, chosen map and mode, run flags, server
// addresses, remote tuning values and live references to the scene's managers.
// Plain statics that outlive scenes; GameState::i() holds the instance fields
// (ActiveMapScene). Live references read null once their target is gone.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/core/Object.h"
#include "game/core/IGameManager.h"
#include "game/core/MapScene.h"

namespace game {

class RigidbodyFirstPersonController;
class GameManager;

// A live reference to a component seen through one of its interfaces.
template <class I>
class InterfaceRef {
 public:
  InterfaceRef() = default;
  template <class C>
  InterfaceRef(C* c) : ref_(static_cast<engine::Component*>(c)) {}
  InterfaceRef(std::nullptr_t) {}
  I* get() const { return dynamic_cast<I*>(ref_.get()); }
  I* operator->() const { return get(); }
  explicit operator bool() const { return get() != nullptr; }
  void reset() { ref_.reset(); }

 private:
  engine::Ref<engine::Component> ref_;
};

enum class KutuCesidi : int32_t { Knife = 0, Glove = 1, Spinner = 2, Booster = 3 };

struct GameServerInfo {
  std::string name;
  std::string url;
  std::string friendsUrl;
  int online = 0;
};

// The update document: newest version, store link and message per platform.
struct SkarvaneVersionInfo {
  std::string android_version, android_url, android_message;
  std::string ios_version, ios_url, ios_message;
  std::string chartboost_ratio;
};

class GameState {
 public:
  // Scene names.
  static constexpr const char* MainMenuSceneName = "mainmenu";
  static constexpr const char* GameSceneName = "game2";
  static constexpr const char* DemoSceneName = "demo";
  static constexpr const char* CasualCompetitiveSceneName = "gameCasualCompetitive";
  static constexpr const char* HighlineSceneName = "gameInfinity";
  static constexpr const char* ShowcaseSceneName = "gameShowcase";
  static constexpr const char* SurfSceneName = "gameSurf";

  // The loaded instance (a compiled-in record that lives for the process).
  static GameState* i();

  // Instance field: the map being played.
  std::optional<MapScene> ActiveMapScene;

  // Map and mode selection.
  static inline bool raceMode = false;
  static inline int mapIdx = 12;
  static inline int downRandomSky = -1;
  static inline bool b_SurfModeFizik = false;
  static inline bool b_SurfModeAnim = false;

  static bool SurfModeFizik();
  static bool SurfModeAnim();
  static bool iOS();
  // Mode of the active map; Casual when none is chosen.
  static OyunMode ActiveMode();
  static bool ActiveModeIs(OyunMode m);

  // Level-run flags.
  static inline bool gameStarted = false;
  static inline bool b_levelTamamlandi = false;
  static inline bool b_casualBaslangicAyarlandi = false;
  static inline bool Paused = false;
  static inline bool DieOnLevelComplete = false;
  static inline bool SurfSliding = false;
  static inline bool TapMode = false;
  static inline bool scoreBoardRewarded = false;
  static inline std::optional<std::string> LastPlane;  // null until a platform scores
  static inline engine::Ref<engine::GameObject> goLastPlane;

  // Jump easing.
  static inline float JumpForceCarpan = 1;
  static inline float JumpForceKolaylastir = 1;
  static inline int JumpForceKolaylastirPuan = 5000;

  // Live references, set by the components themselves.
  static inline engine::Ref<RigidbodyFirstPersonController> playerRigidBody;
  static inline InterfaceRef<IGameManager> GameManager;
  static inline engine::Ref<game::GameManager> gameManagerSingle;
  static inline engine::Ref<engine::Component> portalManager;
  static inline engine::Ref<engine::Component> mainMenuManager;
  static inline engine::Ref<engine::Component> kutuManager;
  static inline engine::Ref<engine::Component> luckyWheelManager;
  static inline engine::Ref<engine::Component> OptionsInGame;
  static inline engine::Ref<engine::Component> AnalyticsManager;

  // Servers and rooms.
  static inline std::string ServerURL = "ws://127.0.0.1:8888/socket.io/?EIO=4&transport=websocket";
  static inline std::string FriendsServerURL = "ws://127.0.0.1:8889/socket.io/?EIO=4&transport=websocket";
  static inline std::string ServerName = "__ServerName__";
  static inline int ServerRoom = 1;
  static inline std::string ServerNick = "Player00000";
  static inline int ServerScore = 0;
  static inline int maxplayer = 16;
  static inline std::vector<GameServerInfo> GameServers;
  static inline std::map<std::string, int> dictMapOnline;
  static inline int totalOnline = 0;
  static inline double ServerTime = 0;
  static inline float ServerTimeChecked = 0;
  static inline std::string SocketStatsUrl = "ws://127.0.0.1:3333/socket.io/?EIO=4&transport=websocket";
  static inline bool SocketStatsEnabled = false;
  static inline float SocketStatsFreq = 1;

  // Booster and extra cases.
  static inline KutuCesidi KutuCesidi_ = KutuCesidi::Booster;
  static inline bool BoostEnabled = false;
  static inline int BoostTime = 600;
  static inline float BoostFactor = 3;
  // Score multiplier in force; the booster check keeps it at 1 without a booster.
  // The record starts at 0; the level shell sets 1 when no booster check runs.
  static inline float ActiveBoost = 0;
  static inline bool ExtraCaseEnabled = true;
  static inline int ExtraCaseCount = 3;
  static inline int ExtraCaseTime = 60;

  // Advertising pacing (no adverts are shown; the counters are kept for reports).
  static int reklam_sayac();
  static void set_reklam_sayac(int v);
  static inline bool reklam_beklendi = false;
  static inline float ScoreboardReklamBekle = 0.1f;
  static inline float ChartboostGosterimOran = 0.1f;
  static inline float ReklamFreq = 1, ReklamFreqAndroid = 1, ReklamFreqIOS = 1;
  static inline int adShowSession = 0, adCallbackSession = 0;

  // Other.
  static inline std::map<std::string, std::string> RemoteConfig;
  static inline int UpdateDurum = -2;
  static inline std::optional<SkarvaneVersionInfo> Json;  // the update check's record
  static inline std::string installerName;
  static inline bool IsAndroid = false;
  static inline int32_t ControlTypeCache = 0;

  // Process-wide tuning from remote configuration read by the controller.
  static inline float analog_bunny_mult = 1.5f;

  // Back to the initial values (tests).
  static void ResetForTests();

 private:
  static inline int reklam_sayac_ = 60;
};

// Developer switches that act in desktop builds only.
struct GameConfig {
  std::string LocalGameServer = "ws://127.0.0.1:8080/socket.io/?EIO=4&transport=websocket";
  std::string LocalFriendsServer = "ws://127.0.0.1:8081/socket.io/?EIO=4&transport=websocket";
  bool editorLocalGameServer = false;
  bool editorLocalFriendsServer = false;
  bool editorSendDemo = false;
  bool editorShowTouches = false;

  static GameConfig* i();
  // Applies the local-server switches to GameState (logs which one is used).
  void Apply() const;
};

}  // namespace game
