// The menu-server connection: start, on-connect sequence, the save-data exchange,
// the online check and the connection-level events of the room "menu".
#include "game/social/NetworkMainMenu.h"

#include <chrono>

#include "engine/core/Dispatcher.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/platform/Application.h"
#include "engine/platform/Services.h"
#include "game/config/Util.h"
#include "game/core/GameState.h"
#include "game/level/Ranks.h"
#include "game/profile/CachedPrefs.h"
#include "game/profile/Prefs.h"
#include "game/profile/SaveData.h"
#include "game/social/DeleteData.h"
#include "game/social/NetworkFriends.h"
#include "net/socketio/Client.h"

namespace game {

namespace pl = payload;

namespace {

std::string StoredString(PString k) { return CachedPrefs::GetString(k, ""); }

// "ws://host:port/socket.io/?EIO=4&transport=websocket" -> host "http://host:port",
// path "/socket.io/": the client does the handshake and the upgrade itself.
void SplitAddress(const std::string& serverUrl, std::string& address, std::string& host, std::string& path) {
  address = serverUrl;
  if (auto p = address.find("ws://"); p != std::string::npos) address.replace(p, 5, "http://");
  if (auto q = address.find("?EIO"); q != std::string::npos) address = address.substr(0, q);
  host = address;
  path = "/socket.io/";
  if (auto scheme = host.find("://"); scheme != std::string::npos)
    if (auto slash = host.find('/', scheme + 3); slash != std::string::npos) {
      path = host.substr(slash);
      host = host.substr(0, slash);
    }
  // A bare "/" counts as no path and becomes the default; another path only gains a closing slash
  // if it lacks one.
  if (path.empty() || path == "/") path = "/socket.io/";
  if (path.back() != '/') path.push_back('/');
}

std::string FirstLine(const std::string& s) {
  const auto nl = s.find_first_of("\r\n");
  return nl == std::string::npos ? s : s.substr(0, nl);
}

}  // namespace

// connect subscribes to exactly these names, so a branch in Dispatch is reached only if its event
// is listed here.
const std::vector<std::string>& NetworkMainMenu::EventNames() {
  static const std::vector<std::string> names = {"register", "disconnected", "savedata", "servertime", "info",
                                                 "dc", "adsupdate", "serverfriends", "noserverfriends",
                                                 "deleterequestinfo", "refcoderesponse", "shortvideooffer_response"};
  return names;
}

// Clears the static state and hooks, which outlive the component and would carry over between
// tests.
void NetworkMainMenu::ResetForTests() {
  SocketConnStatus = ConnectionStatus::Unset;
  SocketErrorMessage.clear();
  gotSaveData = false;
  OnServerTimePacket.Clear();
  OnNoServerFriends.Clear();
  OnErr.Clear();
  OnShortvideoOffer_Response.Clear();
  OnDeleteRequestInfo.Clear();
  OnRefCodeResponse.Clear();
  OnRegistered.Clear();
  OnSaveDataHandled.Clear();
  Hooks::infoGoster = {};
  Hooks::inventoryTotalValue = {};
}

NetworkMainMenu::NetworkMainMenu() = default;
NetworkMainMenu::~NetworkMainMenu() = default;

// Registers the component as the instance; OnDestroy withdraws it after closing the connection.
void NetworkMainMenu::Awake() { SetInstance(this); }

void NetworkMainMenu::Start() {
  txtNetworkInfo = "--";
  StartRoutine(StartRoutineWait());
}

// Runs as a coroutine, so waiting for the server list does not block the frame. The URL is tested
// only after the wait, and if it is still empty the routine ends without connecting.
engine::Routine NetworkMainMenu::StartRoutineWait() {
  if (waitForServerList) co_await engine::Until{[] { return WebReklamId::menuRandomSocketServerFetched; }};
  version = engine::Application::Version();
  if (GameState::ServerURL.empty()) {
    engine::Log::Warning("GameState.ServerURL.Length < 0 baglanilmayacak");
    co_return;
  }
  txtNetworkInfo = GameState::ServerName + " conn";
  ConnectWithDelay(connectDelay);
}

void NetworkMainMenu::OnDisable() { CloseConnection(); }
void NetworkMainMenu::OnDestroy() {
  CloseConnection();
  ClearInstance(this);
}

// Only the delay is fixed here. connect reads GameState::ServerURL when the timer fires, so a
// change made in between takes effect.
void NetworkMainMenu::ConnectWithDelay(float delay) { Invoke(&NetworkMainMenu::connect, delay); }

bool NetworkMainMenu::IsOpen() const { return Manager && Manager->IsOpen(); }

void NetworkMainMenu::CloseConnection() {
  // Handlers compare their captured number with this one, so callbacks already posted by the old
  // client are ignored once it has been closed.
  ++generation_;
  CancelInvoke(&NetworkMainMenu::OnlineCheckGonderMenu);
  if (Manager) {
    Manager->Close();
    Manager.reset();
  }
}

// Replaces any current connection. The generation is copied after CloseConnection has raised it,
// and each handler checks both that the component still exists and that this number is unchanged.
void NetworkMainMenu::connect() {
  if (GameConfig::i()->editorLocalGameServer) GameState::ServerURL = GameConfig::i()->LocalGameServer;
  CloseConnection();
  const uint64_t gen = generation_;
  std::string host, path;
  SplitAddress(GameState::ServerURL, address, host, path);

  net::socketio::ClientOptions o;
  // Moves the client's callbacks to the main thread, where game state and listeners are used.
  o.executor = [](std::function<void()> work) { engine::MainThreadDispatcher::Get().Post(std::move(work)); };
  o.path = path;
  o.nsp = "/";
  o.autoConnect = false;  // handlers first, then connect
  Manager = std::make_unique<net::socketio::Client>(host, std::move(o));

  engine::Ref<NetworkMainMenu> self(this);
  Manager->OnConnect([self, gen] {
    if (auto* m = self.get(); m && m->generation_ == gen) m->OnConnected();
  });
  Manager->OnError([self, gen](const net::socketio::Error& e) {
    if (auto* m = self.get(); m && m->generation_ == gen) m->OnSocketError(SocketErrorTableCode(int(e.code)), e.message);
  });
  for (const auto& name : EventNames()) {
    Manager->On(name, [self, gen, name](const net::socketio::Event& ev) {
      if (auto* m = self.get(); m && m->generation_ == gen) m->Dispatch(name, ev.Arg(0));
    });
  }
  Manager->Connect();
}

// Drops the event when there is no client, so the timed sends need no check of their own after a
// close. Callers are not told whether anything went out.
void NetworkMainMenu::Emit(const std::string& event, const Value& payload) {
  if (!Manager) return;
  emitted[event]++;
  Manager->Emit(event, payload);
}

void NetworkMainMenu::EmitJoinRoom() { Emit("joinroom", Value{{"room", "menu"}, {"v", version}, {"c", 3}}); }

// The order on each connect is: join the room at once, save data at 0.1 s, online check at 0.15 s
// and then every 15 s, player info at 1 s. The old repeating check is cancelled so that reconnects
// do not stack them.
void NetworkMainMenu::OnConnected() {
  EmitJoinRoom();
  Invoke(&NetworkMainMenu::SendSaveData, 0.1f);
  Invoke(&NetworkMainMenu::SendPlayerInfo, 1.0f);
  CancelInvoke(&NetworkMainMenu::OnlineCheckGonderMenu);
  InvokeRepeating(&NetworkMainMenu::OnlineCheckGonderMenu, 0.15f, 15);
}

void NetworkMainMenu::OnSocketError(int code, const std::string& message) {
  const std::string text = FirstLine(message);
  engine::Log::Error(SocketErrorLogText("", code, text));
  // Set before OnErr fires, so that listeners read the new state. Only "adsupdate" sets the status
  // to Success; a bare connect does not.
  SocketConnStatus = ConnectionStatus::Fail;
  SocketErrorMessage = text;
  if (OnErr.Count() > 0) OnErr.Invoke();
}

void NetworkMainMenu::SendSaveData() {
  // Checked on each send, both from the timer and from OnSignedIn, so that a running deletion or a
  // signed-out player stops the record.
  if (!DeleteData::SaveDataMayBeSent("")) return;
  try {
    Emit("savedata", SaveData::RecordToSend());
  } catch (const std::exception& e) {
    engine::Log::Error(std::string("SendSaveData error: ") + e.what());
  }
}

void NetworkMainMenu::SendPlayerInfo() {
  // Worked out once, so that rank_str and rank_id describe the same rank.
  const std::string rank = GameManagerHelpers::RankBelirle();
  Value d = Value::object();
  d["nick"] = Prefs::ServerNick();
  d["rank_str"] = rank;
  d["cape_str"] = "cape-" + std::to_string(CachedPrefs::GetInt(PInt::aktifCape, 0));
  d["playereffect_str"] = "playereffect-" + std::to_string(CachedPrefs::GetInt(PInt::aktifPlayerEffect, 0));
  d["rank_id"] = GameManagerHelpers::RankIndexBul(rank);
  d["score"] = GameState::ServerScore;
  d["userid"] = StoredString(PString::userid);
  d["guid"] = Prefs::Guid();
  d["guidsub"] = Prefs::GuidSub();
  d["flag_id"] = Prefs::SelectedFlag();
  d["avatar_id"] = Prefs::SelectedAvatar();
  // Without the hook the inventory value goes out as 0.
  d["inv_value"] = Hooks::inventoryTotalValue ? Hooks::inventoryTotalValue() : 0;
  d["glove_id"] = CachedPrefs::GetInt(PInt::aktifeldiven, 0);
  d["knife_id"] = Prefs::aktifbicak();
  d["u_key"] = StoredString(PString::u_key);
  d["u_publicid"] = StoredString(PString::u_publicid);
  d["platform"] = engine::Application::PlatformCode();
  d["appversion"] = engine::Application::Version();
  Emit("playerinfo", d);
}

void NetworkMainMenu::SendRefCode(const std::string& refCode) {
  Emit("refcode", Value{{"deviceid", Prefs::DeviceID()}, {"refcode", refCode}});
}

// The answer comes back as "deleterequestinfo" and is handed to DeleteData in Dispatch. Without a
// client nothing is emitted and no answer follows.
void NetworkMainMenu::SendDeleteRequest(const std::string& userid, const std::string& deviceid) {
  Emit("deleterequest", Value{{"userid", userid}, {"deviceid", deviceid}});
}

void NetworkMainMenu::SendShortVideoOffer(const std::string& videoUrl) {
  Emit("shortvideooffer", Value{{"videoUrl", videoUrl}});
}

// A player who signs in after the connect had no record sent by the timer, so it is sent now. If
// the connection is not open yet, OnConnected schedules the send itself.
void NetworkMainMenu::OnSignedIn() {
  if (IsOpen()) SendSaveData();
}

void NetworkMainMenu::OnlineCheckGonderMenu() {
  Emit("onlinecheckmenu", Value{{"userid", StoredString(PString::userid)}, {"url", GameState::ServerURL}});
}

// Exceptions from payload readers and from listeners both stop here and are logged with the event
// name. What a branch did before the throw stays done, so required fields are read first where
// state depends on them.
void NetworkMainMenu::Dispatch(const std::string& event, const Value& a) {
  try {
    if (event == "register") {
      thisPlayerId = pl::ReqString(a, "id");
      // Joins the room again, in addition to the join already sent by OnConnected.
      EmitJoinRoom();
      if (OnRegistered.Count() > 0) OnRegistered.Invoke(GameState::ServerName);
    } else if (event == "disconnected") {
      engine::Log::Info("disconnected " + net::json::Dump(a));
    } else if (event == "savedata") {
      txtNetworkInfo = GameState::ServerName + " sd";
      // gotSaveData is set only if the restore runs this callback, while OnSaveDataHandled fires
      // whenever the restore returns without throwing. Listeners must test the flag to tell the
      // two apart.
      SaveData::SaveDataRestoreDict(a, [] { gotSaveData = true; });
      if (OnSaveDataHandled.Count() > 0) OnSaveDataHandled.Invoke();
    } else if (event == "servertime") {
      const double t = pl::ReqNumber(a, "time");
      GameState::ServerTime = t;
      // Taken together with ServerTime, so that the current server time can be worked out from the
      // local clock.
      GameState::ServerTimeChecked = engine::Time::realtimeSinceStartup;
      if (OnServerTimePacket.Count() > 0) OnServerTimePacket.Invoke(t);
    } else if (event == "info") {
      const std::string msg = pl::ReqString(a, "msg");
      const double seconds = pl::ReqNumber(a, "time");
      const bool hide = pl::ReqBool(a, "hide");
      // Only this exact text is replaced; other messages are shown as the server sent them.
      const std::string text = msg == "please login" ? "Please login to Google Play Game Services" : msg;
      engine::Log::Info("menu info: " + text);
      if (Hooks::infoGoster) Hooks::infoGoster(text, seconds, hide);
    } else if (event == "dc") {
      engine::Log::Info("menu dc " + net::json::Dump(a));
      CloseConnection();
    } else if (event == "adsupdate") {
      // This event marks the connection as working and clears the text of an earlier error.
      SocketConnStatus = ConnectionStatus::Success;
      SocketErrorMessage.clear();
      txtNetworkInfo = GameState::ServerName + " au";
    } else if (event == "serverfriends") {
      GameState::FriendsServerURL =
          "ws://" + pl::ReqString(a, "server_ipport") + "/socket.io/?EIO=4&transport=websocket";
      // The friends client lives beside this one; a second assignment replaces its connection.
      auto* f = NetworkFriends::i();
      if (!f && gameObject()) f = gameObject()->AddComponent<NetworkFriends>();
      // The URL must be stored before this call, because ConnectWithDelay derives its address from
      // it at once.
      if (f) f->ConnectWithDelay(0.5f);
    } else if (event == "noserverfriends") {
      if (OnNoServerFriends.Count() > 0) OnNoServerFriends.Invoke();
    } else if (event == "deleterequestinfo") {
      pl::Object(a);
      // ack_request decides which other field is read: count_scores on success, error on refusal.
      // Both are read before DeleteData is told, so a malformed answer changes nothing on the
      // device.
      const bool ack = pl::ReqBool(a, "ack_request");
      const int count = ack ? pl::OptInt(a, "count_scores") : 0;
      const std::string error = ack ? std::string() : pl::OptString(a, "error");
      // The deletion screen is told first and the event follows, so listeners run after its state
      // has changed. Without a screen only the event is raised.
      if (auto* d = DeleteData::i()) {
        if (ack)
          d->OnAckSuccess(count);
        else
          d->OnAckFail(error);
      }
      if (OnDeleteRequestInfo.Count() > 0) OnDeleteRequestInfo.Invoke(ack, count, error);
    } else if (event == "refcoderesponse") {
      const std::string result = pl::ReqString(a, "result");
      if (OnRefCodeResponse.Count() > 0) OnRefCodeResponse.Invoke(result);
    } else if (event == "shortvideooffer_response") {
      const std::string status = pl::OptString(a, "status"), message = pl::OptString(a, "message");
      if (OnShortvideoOffer_Response.Count() > 0) OnShortvideoOffer_Response.Invoke(status, message);
    }
  } catch (const std::exception& e) {
    engine::Log::Error(SocketErrorLogText("", kSocketHandlerException, "") + " NetworkMainMenu " + event + ": " +
                       e.what());
  }
}

}  // namespace game
