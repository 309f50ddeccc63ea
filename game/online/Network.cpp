// The game-server connection: start sequence, connection-level events, watchdog,
// disconnection and the empty-room retry.
#include "game/online/Network.h"
#include "game/level/ServerTimeAnimSync.h"

#include <chrono>

#include "engine/core/Dispatcher.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/core/Time.h"
#include "engine/platform/Application.h"
#include "engine/platform/PrefStore.h"
#include "engine/platform/Services.h"
#include "game/config/Util.h"
#include "game/core/GameState.h"
#include "game/level/MapSceneList.h"
#include "game/level/Ranks.h"
#include "game/online/InfoServer.h"
#include "game/online/NetworkPlayer.h"
#include "game/profile/CachedPrefs.h"
#include "game/profile/Prefs.h"
#include "game/profile/SaveData.h"
#include "net/socketio/Client.h"

namespace game {

namespace pl = payload;

namespace {
// Wall-clock seconds since the Unix epoch, with the fraction kept.
double SystemUtcNow() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}
// Anything compared with lastServerTime must come from this function, so that a replaced UtcNow
// drives both sides of the watchdog's subtraction.
double Now() { return Network::UtcNow ? Network::UtcNow() : SystemUtcNow(); }
float LocalTime() { return engine::Time::realtimeSinceStartup; }
std::string StoredString(PString k) { return CachedPrefs::GetString(k, ""); }
}  // namespace

// ResetForTests relies on this list. A new hook must be added here too, or it stays set from one
// test to the next.
void NetworkHooks::Clear() {
  coin = {};
  inventoryTotalValue = {};
  runStats = {};
  minuteSession = {};
  uploadDemo = {};
  addChat = {};
  networkTrap = {};
  multiLevelSonu = {};
  updateRankingBox = {};
  setRanking = {};
  infoGoster = {};
  syncAnims = {};
  analyticsScore = {};
}

// StartSequence registers a socket handler for these names and no others. A new event needs an
// entry here and, for built-in handling, a branch in Dispatch; a handler added with OnSocketEvent
// also gets only events named here.
const std::vector<std::string>& NetworkEventNames() {
  static const std::vector<std::string> names = {
      "register", "connectToRoom", "disconnected", "meta", "meta2", "servertime", "dc",
      "playersinfo", "playersPos", "leaveroom", "levelcomplete", "scores", "ranking", "trap", "info",
      "chatinfo", "chatmessage", "chatking", "notification", "sendfriendrequest_reply",
      "friendrequestaccepted", "friendrequestrejected", "friendrequestsent"};
  return names;
}

std::string DeriveConnectionAddress(const std::string& serverUrl) {
  std::string a = serverUrl;
  if (auto p = a.find("ws://"); p != std::string::npos) a.replace(p, 5, "http://");
  if (auto q = a.find("?EIO"); q != std::string::npos) a = a.substr(0, q);
  return a;
}

// Steps through UTF-8 by the lead byte, so a character is never split: "aşb" cut to 2 takes one
// byte for "a" and two for "ş", giving 3 bytes. A stray continuation byte counts as one character.
std::string CutChars(const std::string& s, size_t n) {
  size_t i = 0, cps = 0;
  while (i < s.size() && cps < n) {
    auto c = static_cast<unsigned char>(s[i]);
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    // The limit stops a sequence cut off at the end of the text from moving the index past it.
    i = std::min(s.size(), i + len);
    ++cps;
  }
  return s.substr(0, i);
}

// Clears process-wide state only; the members of a living Network are not touched.
void Network::ResetForTests() {
  RemoteTunables::ResetForTests();
  AllPlayers.clear();
  last_x = last_y = last_z = last_ry = last_rw = 0;
  last_SendLevelComplete = 0;
  scoresData2 = Value();
  scoresChanged = false;
  demoRandom.clear();
  UtcNow = {};
  tuneClient = {};
  remotePlayerTemplate = {};
  NetworkHooks::Clear();
  OnServerTimePacket.Clear();
  OnMeta2Set.Clear();
  OnPlayersInfoUpdated.Clear();
  OnSendFriendRequestReply.Clear();
  OnFriendRequestSent.Clear();
  OnFriendRequestAccepted.Clear();
  OnFriendRequestRejected.Clear();
}

// Defined here and not in the header because Client is only forward-declared there, and destroying
// the unique_ptr needs the complete type.
Network::Network() = default;
Network::~Network() = default;

void Network::Awake() { SetInstance(this); }
void Network::Start() { StartSequence(); }
void Network::OnDisable() { CloseConnection(); }
// The connection closes before the player objects go, so later socket callbacks are already stale.
// The remote players are separate game objects and have to be destroyed by hand.
void Network::OnDestroy() {
  CloseConnection();
  for (auto& [id, ref] : players)
    if (auto* p = ref.get()) engine::Destroy(p->gameObject());
  players.clear();
  ClearInstance(this);
}

bool Network::IsOpen() const { return Manager && Manager->IsOpen(); }

void Network::CloseConnection() {
  // Work already queued for the main thread can still run after the close. It compares its
  // captured number with this one and does nothing when they differ.
  ++generation_;
  extraHandlers_.clear();
  if (Manager) {
    Manager->Close();
    Manager.reset();
  }
}

// Serves the first start and also the watchdog's restarts, so it first closes whatever connection
// exists and then builds everything anew.
void Network::StartSequence() {
  if (GameState::raceMode) {
    engine::Log::Info("Race mode network iptal");
    return;
  }
  if (GameConfig::i()->editorLocalGameServer) GameState::ServerURL = GameConfig::i()->LocalGameServer;

  address = DeriveConnectionAddress(GameState::ServerURL);
  CloseConnection();
  // Read after CloseConnection, which raises the number. A value taken earlier would make the new
  // connection's own callbacks look stale.
  const uint64_t gen = generation_;

  // The client takes the host part; the Engine.IO path is its own option.
  std::string host = address;
  std::string path = "/socket.io/";
  if (auto scheme = host.find("://"); scheme != std::string::npos) {
    if (auto slash = host.find('/', scheme + 3); slash != std::string::npos) {
      path = host.substr(slash);
      host = host.substr(0, slash);
    }
  }
  if (path.empty() || path == "/") path = "/socket.io/";
  // The line above guarantees a non-empty path, which back() needs. "/game" becomes "/game/".
  if (path.back() != '/') path.push_back('/');

  NetworkClientTuning tuning;
  if (tuneClient) tuneClient(tuning);
  net::socketio::ClientOptions o;
  // Posts the client's work to the main thread, where handlers can touch components and scenes.
  // The price is a delay, which is why the callbacks below check the generation.
  o.executor = [](std::function<void()> work) { engine::MainThreadDispatcher::Get().Post(std::move(work)); };
  o.path = path;
  o.nsp = "/";
  o.reconnectionDelay = std::chrono::milliseconds(tuning.reconnectionDelayMs);
  o.reconnectionDelayMax = std::chrono::milliseconds(tuning.reconnectionDelayMaxMs);
  o.timeout = std::chrono::milliseconds(tuning.timeoutMs);
  o.autoConnect = false;  // handlers first, then connect
  Manager = std::make_unique<net::socketio::Client>(host, std::move(o));

  // Stays false until ConnectionCheck has seen a recent enough server time.
  connectionChecked = false;
  serverMapIsim = MapIsimHelpers::ServerMapIsim();
  // Takes up the token that On_meta stored, possibly in an earlier session; OnConnected sends it
  // back in "joinroom".
  meta = CachedPrefs::Store().GetString("meta", "");
  version = engine::Application::Version();

  engine::Ref<Network> self(this);
  Manager->OnConnect([self, gen] {
    // Two checks for two cases: the reference covers a component that no longer exists, and the
    // generation covers one that lives on with a newer connection.
    if (auto* n = self.get(); n && n->generation_ == gen) n->OnConnected();
  });
  Manager->OnError([self, gen](const net::socketio::Error& e) {
    if (auto* n = self.get(); n && n->generation_ == gen) engine::Log::Warning("Network socket error: " + e.message);
  });
  for (const auto& name : NetworkEventNames()) {
    Manager->On(name, [self, gen, name](const net::socketio::Event& ev) {
      auto* n = self.get();
      if (!n || n->generation_ != gen) return;
      n->counters.received++;
      // Measures the arguments written out again as JSON plus the event name, so this is a payload
      // size without the protocol's framing.
      n->counters.bytesReceived += net::json::Dump(ev.args).size() + name.size();
      n->Dispatch(name, ev.Arg(0));
    });
  }

  // Read once per start; SendPlayerInfo reports this value, not a fresh one.
  inventoryValue = NetworkHooks::inventoryTotalValue ? NetworkHooks::inventoryTotalValue() : 0;
  last_SendLevelComplete = 0;
  Manager->Connect();
}

// Without a connection the handler is dropped, and closing one forgets its handlers. Components
// must register after StartSequence and again after each restart.
void Network::OnSocketEvent(const std::string& event, std::function<void(const Value&)> handler) {
  if (!Manager) return;
  extraHandlers_[event].push_back(std::move(handler));
}

// The counters go up before the send, so they count attempts, not deliveries. A volatile send may
// be discarded by Socket.IO when the connection isn't ready, so it suits only data that a later
// packet replaces.
void Network::Emit(const std::string& event, const Value& payload, bool volatileSend) {
  if (!Manager || GameState::raceMode) return;
  counters.sent++;
  counters.bytesSent += net::json::Dump(payload).size() + event.size();
  emitted[event]++;
  if (volatileSend)
    Manager->EmitVolatile(event, payload);
  else
    Manager->Emit(event, payload);
}

// Routes one event to its built-in handler, then to those of other components. An exception from a
// bad payload is logged here and does not keep the other handlers from running.
void Network::Dispatch(const std::string& event, const Value& arg) {
  try {
    if (event == "register") On_register(arg);
    else if (event == "connectToRoom") On_connectToRoom(arg);
    else if (event == "disconnected") engine::Log::Info("disconnected " + net::json::Dump(arg));
    else if (event == "meta") On_meta(arg);
    else if (event == "meta2") On_meta2(arg);
    else if (event == "servertime") On_servertime(arg);
    else if (event == "dc") On_dc(arg);
    else if (event == "playersinfo") On_playersinfo(arg);
    else if (event == "playersPos") On_playersPos(arg);
    else if (event == "leaveroom") On_leaveroom(arg);
    else if (event == "levelcomplete") On_levelcomplete(arg);
    else if (event == "scores") On_scores(arg);
    else if (event == "ranking") On_ranking(arg);
    else if (event == "info") On_info(arg);
    else if (event == "trap") On_trap(arg);
    else if (event == "chatinfo") On_chatinfo(arg);
    else if (event == "chatmessage") On_chatmessage(arg);
    else if (event == "chatking") On_chatking(arg);
    else if (event == "notification") On_notification(arg);
    else if (event == "sendfriendrequest_reply") On_sendfriendrequest_reply(arg);
    else if (event == "friendrequestsent" || event == "friendrequestaccepted" || event == "friendrequestrejected")
      On_friendrequest(event, arg);
  } catch (const std::exception& e) {
    engine::Log::Error("Network " + event + " handler error: " + e.what());
  }
  // Handlers of other components run under their own guard.
  if (auto it = extraHandlers_.find(event); it != extraHandlers_.end()) {
    // Works on a copy because a handler may call OnSocketEvent or cause a close, either of which
    // changes the stored list during the loop.
    const auto handlers = it->second;
    for (const auto& h : handlers) {
      try {
        h(arg);
      } catch (const std::exception& e) {
        engine::Log::Error("Network " + event + " handler error: " + e.what());
      }
    }
  }
}

// Runs again after a restart, so it must be repeatable: it joins the room anew and replaces the
// timers.
void Network::OnConnected() {
  Value join = {{"room", serverMapIsim},
                {"v", version},
                {"c", NetworkHooks::coin ? NetworkHooks::coin() : Prefs::coin()},
                {"m", meta},
                {"guid", Prefs::Guid()},
                {"guidsub", Prefs::GuidSub()}};
  Emit("joinroom", join);
  // Gives the server a full failtime to send its first "servertime" before the watchdog can act.
  lastServerTime = Now();
  Invoke(&Network::SendSaveData, 0.1f);
  // The repeating calls are not stopped by CloseConnection. Without these cancels, each new
  // connection would add another set of timers.
  CancelInvoke(&Network::SendUpdateInfo);
  CancelInvoke(&Network::SendOnlineCheck);
  CancelInvoke(&Network::ConnectionCheck);
  // The arguments are the first delay and the interval: updates start after 15 s, while the online
  // check goes out almost at once and then every 15 s.
  InvokeRepeating(&Network::SendUpdateInfo, 15, 15);
  InvokeRepeating(&Network::SendOnlineCheck, 0.15f, 15);
  InvokeRepeating(&Network::ConnectionCheck, 2, 2);
}

void Network::SendSaveData() {
  if (GameState::raceMode) return;
  if (!engine::SignIn::IsSignedIn()) {
    engine::Log::Info("SendSaveData: oturum acik degil, save gonderilmedi");
    return;
  }
  // Called by a timer, outside the guard in Dispatch, so it needs its own catch for a record that
  // can't be built.
  try {
    Emit("savedata", SaveData::RecordToSend());
  } catch (const std::exception& e) {
    engine::Log::Error(std::string("SendSaveData error: ") + e.what());
  }
}

void Network::SendUpdateInfo() {
  // infoData is a member and keeps its other keys between sends; only the version and coins are
  // refreshed here.
  infoData["v"] = version;
  infoData["c"] = NetworkHooks::coin ? NetworkHooks::coin() : Prefs::coin();
  Emit("updateinfo", infoData);
}

// Gathers its values anew on each call, including the map, so changes since the connection started
// are reported. When signed out, socialID is just "s:". Without the minuteSession hook, 90 seconds
// since startup give 1.5 minutes.
void Network::SendOnlineCheck() {
  const std::string rank = GameManagerHelpers::RankBelirle();
  Value d = {{"userid", StoredString(PString::userid)},
             {"url", GameState::ServerURL},
             {"map", MapIsimHelpers::ServerMapIsim()},
             {"nick", Prefs::ServerNick()},
             {"socialID", "s:" + (engine::SignIn::IsSignedIn() ? engine::SignIn::PlayerId() : std::string())},
             {"rank", rank},
             {"ad_show_session", GameState::adShowSession},
             {"ad_show_callback_session", GameState::adCallbackSession},
             {"ad_show_total", Prefs::AdShowTotal()},
             {"ad_show_callback_total", Prefs::AdCallbackTotal()},
             {"guid", Prefs::Guid()},
             {"guidsub", Prefs::GuidSub()},
             {"installerName", GameState::installerName},
             {"minute_session", double(NetworkHooks::minuteSession ? NetworkHooks::minuteSession()
                                                                   : engine::Time::realtimeSinceStartup / 60.0f)},
             {"minute_total", Prefs::MinuteTotal()},
             {"total_sessions", Prefs::TotalSession()},
             {"servername", GameState::ServerName}};
  Emit("onlinecheck", d);
}

// Copies nick, rank and score into the members before building the message, so the members match
// what was last announced. The race mode test comes first and leaves them unchanged.
void Network::SendPlayerInfo() {
  if (GameState::raceMode) return;
  const std::string rank = GameManagerHelpers::RankBelirle();
  nick = Prefs::ServerNick();
  rank_str = rank;
  rank_id = GameManagerHelpers::RankIndexBul(rank);
  score = GameState::ServerScore;
  Value d = Value::object();
  d["nick"] = nick;
  d["rank_str"] = rank_str;
  // Cape and effect travel as a prefix plus number: a stored 3 gives "cape-3", and nothing stored
  // gives "cape-0".
  d["cape_str"] = "cape-" + std::to_string(CachedPrefs::GetInt(PInt::aktifCape, 0));
  d["playereffect_str"] = "playereffect-" + std::to_string(CachedPrefs::GetInt(PInt::aktifPlayerEffect, 0));
  d["rank_id"] = rank_id;
  d["score"] = score;
  d["userid"] = StoredString(PString::userid);
  d["guid"] = Prefs::Guid();
  d["guidsub"] = Prefs::GuidSub();
  d["flag_id"] = Prefs::SelectedFlag();
  d["avatar_id"] = Prefs::SelectedAvatar();
  d["inv_value"] = inventoryValue;
  d["glove_id"] = CachedPrefs::GetInt(PInt::aktifeldiven, 0);
  d["knife_id"] = Prefs::aktifbicak();
  d["u_key"] = StoredString(PString::u_key);
  d["u_publicid"] = StoredString(PString::u_publicid);
  d["platform"] = engine::Application::PlatformCode();
  d["appversion"] = engine::Application::Version();
  Emit("playerinfo", d);
}

void Network::SyncAnims() {
  ServerTimeAnimSync::SyncAll();  // the looping animations of the level, on the server clock
  if (NetworkHooks::syncAnims) NetworkHooks::syncAnims();
}

// thisPlayerId holds the newest id, while thisPlayerIds also keeps the earlier ones, since closing
// a connection clears neither.
void Network::On_register(const Value& a) {
  const std::string id = pl::ReqString(a, "id");
  thisPlayerId = id;
  thisPlayerIds.push_back(id);
}

void Network::On_connectToRoom(const Value& a) {
  joinedRoom = pl::ReqString(a, "room");
  engine::Log::Info("connectToRoom " + joinedRoom);
  // Both sends wait until the server has confirmed the room: the position follows after 0.1 s and
  // the player's details after 1 s.
  Invoke(&Network::MoveForceDelayed, 0.1f);
  Invoke(&Network::SendPlayerInfo, 1.0f);
}

// Looks up the transform when the timer fires, not when it is set, and sends nothing if there is
// no updater or player by then.
void Network::MoveForceDelayed() {
  if (auto* u = NetworkTransformUpdate::i())
    if (auto* t = u->player.get()) MoveForce(t);
}

void Network::On_meta(const Value& a) {
  std::string m = pl::ReqString(a, "meta");
  // Checked before the assignment, so an oversized token leaves the old one in memory and in
  // storage. 512 bytes pass, 513 throw.
  if (m.size() > kMaxMetaLength) throw PayloadError("meta longer than " + std::to_string(kMaxMetaLength));
  meta = std::move(m);
  CachedPrefs::Store().SetString("meta", meta);
}

void Network::On_meta2(const Value& a) {
  meta2 = pl::ReqString(a, "meta2");
  if (OnMeta2Set.Count() > 0) OnMeta2Set.Invoke(meta2);
}

void Network::On_servertime(const Value& a) {
  // Set before the payload is read: even a packet with an unusable time proves that the server is
  // alive, which is what the watchdog measures.
  lastServerTime = Now();
  try {
    const double t = pl::ReqNumber(a, "time");
    GameState::ServerTime = t;
    // The local moment that belongs to ServerTime. The time passed since then, added to
    // ServerTime, gives the present server time.
    GameState::ServerTimeChecked = LocalTime();
    if (OnServerTimePacket.Count() > 0) OnServerTimePacket.Invoke(t);
  } catch (...) {
    // Animations are synced on the failing path as well, using the last known time; the rethrow
    // lets Dispatch log the error.
    SyncAnims();
    throw;
  }
  SyncAnims();
}

void Network::On_dc(const Value& a) {
  // Whatever the payload holds, the connection closes and the menu follows in 3 s.
  struct Leave {
    Network* n;
    // A destructor does this so that it happens on a normal return and also when reading "msg"
    // throws.
    ~Leave() {
      n->CloseConnection();
      n->Invoke(&Network::loadMenu, 3.0f);
    }
  } leave{this};
  const std::string msg = pl::ReqString(a, "msg");
  // The counter is process-wide, so it survives the scene load that a retry causes. With a maximum
  // of 3, three full rooms lead to a retry and the fourth goes straight to the menu.
  if (msg == "ROOM_FULL" && BosOdaDenemeSay < BosOdaDenemeMax) {
    ++BosOdaDenemeSay;
    engine::Log::Info("OnDC ROOM_FULL: sonraki serveri dene");
    BosOdayaConnect();
  } else {
    engine::Log::Info("OnDC full disi mesaj dc olunuyor");
  }
}

// Asks for a server again with the active scene's map, or with the room name from the start if no
// scene is set. The callback captures nothing and uses only global state, so it doesn't depend on
// this object's members.
void Network::BosOdayaConnect() {
  const auto& active = GameState::i()->ActiveMapScene;
  const std::string map = active ? active->serverMapName : serverMapIsim;
  StartRoutine(MapInfoQuery(map, [](const MapInfoResult& r) {
    if (r.mapinfos.empty()) {
      engine::Log::Info("Uygun Sunucu Bulunamadi");
      return;
    }
    // The address changes before the scene loads, because the level's new Network reads it on
    // starting.
    UseMapInfo(r.mapinfos.front());
    engine::SceneManager::LoadScene(GameState::GameSceneName);
  }));
}

void Network::loadMenu() { engine::SceneManager::LoadScene(GameState::MainMenuSceneName); }

// Restarts a connection that has gone silent. With a failtime of 10 and the last packet at 100, a
// check at 110 still passes because the comparison is strict, and the one at 112 restarts.
void Network::ConnectionCheck() {
  const double now = Now();
  const double diff = now - lastServerTime;
  if (diff > failtime) {
    engine::Log::Warningf("ConnectionCheck FAIL - diff: {} reconnecting...", diff);
    connectionChecked = false;
    // Starts a new waiting period. Without it, the next check 2 s later would find the same old
    // time and restart again before the server could answer.
    lastServerTime = now;
    StartSequence();
  } else {
    connectionChecked = true;
  }
}

}  // namespace game
