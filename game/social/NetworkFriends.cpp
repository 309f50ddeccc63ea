// The friends-server connection: the record that proves the account, the requests
// of the friends screens and the server's answers and pushes.
#include "game/social/NetworkFriends.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Dispatcher.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/platform/Application.h"
#include "engine/platform/Services.h"
#include "game/config/Util.h"
#include "game/core/GameState.h"
#include "game/profile/CachedPrefs.h"
#include "game/profile/SaveData.h"
#include "game/social/DeleteData.h"
#include "net/socketio/Client.h"

namespace game {

namespace pl = payload;

namespace {

// Keeps the text before the first line break, so a multi-line message takes one log line:
// "refused\r\nretry" gives "refused". Text without a break comes back whole.
std::string FirstLine(const std::string& s) {
  const auto nl = s.find_first_of("\r\n");
  return nl == std::string::npos ? s : s.substr(0, nl);
}

// An id as text: strings as they are, numbers in decimal (integers without a point).
std::string IdText(const net::json::Value& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number_integer()) return v.dump();
  if (v.is_number_float()) {
    const double d = v.get<double>();
    // A whole float such as 12.0 becomes "12", so it matches the same id sent as an integer or a
    // string. The 1e18 bound keeps the cast inside int64_t, whose limit is about 9.2e18; 12.5 or a
    // larger value falls through to its JSON text.
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e18) return std::to_string(int64_t(d));
    return v.dump();
  }
  if (v.is_boolean()) return v.get<bool>() ? "True" : "False";
  // Null, objects and arrays end here. IdList does not catch this, so one such entry rejects the
  // whole packet.
  throw PayloadError("friend list entry is not a text or number");
}

// Null counts as absent and gives an empty list, whereas another non-array value throws.
std::vector<std::string> IdList(const net::json::Value& o, const char* key) {
  std::vector<std::string> out;
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return out;
  if (!it->is_array()) throw PayloadError(std::string("\"") + key + "\" is not an array");
  for (const auto& v : *it) out.push_back(IdText(v));
  return out;
}

// Given 250 ids, the first 100 in the caller's order are kept and the other 150 are dropped, not
// queued for another request. A caller with more must split its list.
std::vector<std::string> Bounded(const std::vector<std::string>& ids) {
  // The server reads at most 100 ids a request.
  return ids.size() > 100 ? std::vector<std::string>(ids.begin(), ids.begin() + 100) : ids;
}

net::json::Value IdArray(const std::vector<std::string>& ids) {
  // Starting from an explicit array makes an empty id list go out as [] and not as null.
  net::json::Value a = net::json::Value::array();
  for (const auto& id : Bounded(ids)) a.push_back(id);
  return a;
}

}  // namespace

bool FriendListPacket::Has(const std::vector<std::string>& list, const std::string& id) const {
  return std::find(list.begin(), list.end(), id) != list.end();
}

// The packet is returned only after all three lists were read, so a bad entry in one never yields
// a half-filled result.
FriendListPacket ParseFriendList(const net::json::Value& v) {
  pl::Object(v, "friendlist");
  FriendListPacket p;
  p.friends = IdList(v, "friends");
  p.sentRequests = IdList(v, "sentRequests");
  p.receivedRequests = IdList(v, "receivedRequests");
  return p;
}

// Every field is optional, u_publicid included. A record without it still parses, with an empty
// id, and Dispatch then uses that empty id as the map key.
PlayerInfo ParsePlayerInfo(const net::json::Value& v) {
  pl::Object(v, "player profile");
  PlayerInfo p;
  p.nick = pl::OptString(v, "nick");
  p.rank_str = pl::OptString(v, "rank_str");
  p.cape_str = pl::OptString(v, "cape_str");
  p.playereffect_str = pl::OptString(v, "playereffect_str");
  p.rank_id = pl::OptInt(v, "rank_id");
  p.score = pl::OptInt(v, "score");
  p.flag_id = pl::OptString(v, "flag_id");
  p.avatar_id = pl::OptInt(v, "avatar_id");
  p.inv_value = pl::OptInt(v, "inv_value");
  p.glove_id = pl::OptInt(v, "glove_id");
  p.knife_id = pl::OptInt(v, "knife_id");
  p.u_publicid = pl::OptString(v, "u_publicid");
  p.dt = pl::OptString(v, "dt");
  return p;
}

OnlineInfo ParseOnlineInfo(const net::json::Value& v) {
  pl::Object(v, "online record");
  OnlineInfo o;
  o.lastonlinediff2 = pl::OptInt(v, "lastonlinediff2");
  o.room = pl::OptString(v, "room");
  o.server = pl::OptString(v, "server");
  o.u_publicid = pl::OptString(v, "u_publicid");
  o.skarvversion = pl::OptString(v, "skarvversion");
  o.geocountry = pl::OptString(v, "geocountry");
  o.servername = pl::OptString(v, "servername");
  return o;
}

// Only Protocol is renumbered, to 5, so that SocketErrorLogText words it as an internal error.
// Other codes pass through unchanged. NetworkMainMenu uses the same mapping.
int SocketErrorTableCode(int clientCode) {
  return clientCode == int(net::socketio::ErrorCode::Protocol) ? kSocketInternalError : clientCode;
}

std::string SocketErrorLogText(const std::string& prefix, int code, const std::string& message) {
  switch (code) {
    case kSocketInternalError: return prefix + "Internal error! Message: " + message;
    // The message argument is not printed for this code; both Dispatch methods pass an empty one
    // and append the event name and the exception text themselves.
    case kSocketHandlerException: return prefix + "Exception in an event handler!";
    default: return prefix + "Server error! Message: " + message;
  }
}

// connectFriends registers one handler for each name here, and each handler leads to Dispatch. A
// new event therefore needs both an entry in this list and a branch in Dispatch.
const std::vector<std::string>& NetworkFriends::EventNames() {
  static const std::vector<std::string> names = {
      "friendlist",   "playerinfos",        "onlineusers",     "searchplayersresult", "user_connected",
      "user_disconnected", "user_timeout",  "playerinfo_updated", "sendfriendrequest_reply", "savedata",
      "servertime",   "chatinfo",           "dc",              "disconnected"};
  return names;
}

// These values are static and outlive any component, so listeners or a friend list left by one
// test would otherwise reach the next. Instance members such as emitted and address are not
// touched.
void NetworkFriends::ResetForTests() {
  latest_friendlist.reset();
  SocketConnStatus = ConnectionStatus::Unset;
  SocketErrorMessage.clear();
  OnConnected.Clear();
  OnError.Clear();
  OnFriendList.Clear();
  OnPlayerInfos.Clear();
  OnOnlineUsers.Clear();
  OnSearchPlayerResult.Clear();
  OnUserConnected.Clear();
  OnUserDisconnected.Clear();
  OnUserTimeout.Clear();
  OnPlayerinfoUpdated.Clear();
  OnSendFriendRequestReply.Clear();
}

// Both are defined here and not in the header because the header only forward-declares Client, and
// unique_ptr needs the complete type to destroy it.
NetworkFriends::NetworkFriends() = default;
NetworkFriends::~NetworkFriends() = default;

void NetworkFriends::Awake() { SetInstance(this); }

void NetworkFriends::Start() {
  engine::Log::Info("NetworkFriends start");
  version = engine::Application::Version();
}

// Enabling the component again does not reconnect by itself; that takes another ConnectWithDelay
// call.
void NetworkFriends::OnDisable() { CloseConnection(); }

void NetworkFriends::OnDestroy() {
  CloseConnection();
  ClearInstance(this);
}

bool NetworkFriends::IsOpen() const { return Manager && Manager->IsOpen(); }

void NetworkFriends::CloseConnection() {
  // Raising the number disowns the handlers of the old client: work it has already posted to the
  // main thread still runs, but finds a different generation and does nothing.
  ++generation_;
  CancelInvoke(&NetworkFriends::OnlineCheckGonderFriends);
  CancelInvoke(&NetworkFriends::SendSaveData);
  // A connect that is still waiting is dropped too, so closing during the delay leaves no
  // connection to appear later.
  CancelInvoke(&NetworkFriends::connectFriends);
  if (Manager) {
    Manager->Close();
    Manager.reset();
  }
}

void NetworkFriends::Disconnect_Test() { CloseConnection(); }

void NetworkFriends::ConnectWithDelay(float delay) {
  // The override is written into GameState itself, so later readers of FriendsServerURL also see
  // the local address.
  if (GameConfig::i()->editorLocalFriendsServer) GameState::FriendsServerURL = GameConfig::i()->LocalFriendsServer;
  address = DeriveAddress(GameState::FriendsServerURL);
  // Two assignments in quick succession lead to one connect, to the later address. The existing
  // connection stays up until connectFriends runs and closes it.
  CancelInvoke(&NetworkFriends::connectFriends);
  Invoke(&NetworkFriends::connectFriends, delay);
}

std::string NetworkFriends::DeriveAddress(const std::string& url) {
  std::string a = url;
  if (auto p = a.find("ws://"); p != std::string::npos) a.replace(p, 5, "http://");
  if (auto q = a.find("?EIO"); q != std::string::npos) a = a.substr(0, q);
  return a;
}

void NetworkFriends::connectFriends() {
  CloseConnection();
  // Must be read after CloseConnection, which has just raised the number; a copy taken before it
  // would make every handler below look outdated.
  const uint64_t gen = generation_;
  // The timer may fire before Start has filled the version.
  if (version.empty()) version = engine::Application::Version();
  std::string host = address, path = "/socket.io/";
  if (auto scheme = host.find("://"); scheme != std::string::npos)
    if (auto slash = host.find('/', scheme + 3); slash != std::string::npos) {
      path = host.substr(slash);
      host = host.substr(0, slash);
    }
  if (path.empty() || path == "/") path = "/socket.io/";
  if (path.back() != '/') path.push_back('/');

  net::socketio::ClientOptions o;
  // Client callbacks are posted to the main thread, where the component and its listeners are
  // used.
  o.executor = [](std::function<void()> work) { engine::MainThreadDispatcher::Get().Post(std::move(work)); };
  o.path = path;
  o.nsp = "/";
  // Connecting waits for the Connect call at the end, when the handlers are in place, so an early
  // event is not missed.
  o.autoConnect = false;
  Manager = std::make_unique<net::socketio::Client>(host, std::move(o));
  // The handlers hold this reference instead of a bare pointer, because posted work can run after
  // the component is gone; self.get() is tested before each use.
  engine::Ref<NetworkFriends> self(this);
  Manager->OnConnect([self, gen] {
    if (auto* m = self.get(); m && m->generation_ == gen) m->OnSocketConnected();
  });
  Manager->OnError([self, gen](const net::socketio::Error& e) {
    if (auto* m = self.get(); m && m->generation_ == gen) m->OnSocketError(SocketErrorTableCode(int(e.code)), e.message);
  });
  for (const auto& name : EventNames())
    Manager->On(name, [self, gen, name](const net::socketio::Event& ev) {
      if (auto* m = self.get(); m && m->generation_ == gen) m->Dispatch(name, ev.Arg(0));
    });
  Manager->Connect();
}

// Without a client the event is dropped and not counted. The count rises before the client is
// called, so it records attempts and not deliveries.
void NetworkFriends::Emit(const std::string& event, const Value& payload) {
  if (!Manager) return;
  emitted[event]++;
  Manager->Emit(event, payload);
}

// Runs on each connect: the record goes out after 0.1 s, the first online check after 1 s and
// further checks every 15 s. Cancelling first keeps a reconnect from adding a second repeating
// check.
void NetworkFriends::OnSocketConnected() {
  Invoke(&NetworkFriends::SendSaveData, 0.1f);
  CancelInvoke(&NetworkFriends::OnlineCheckGonderFriends);
  InvokeRepeating(&NetworkFriends::OnlineCheckGonderFriends, 1.0f, 15);
  if (OnConnected.Count() > 0) OnConnected.Invoke();
}

void NetworkFriends::OnSocketError(int code, const std::string& message) {
  const std::string text = FirstLine(message);
  engine::Log::Error(SocketErrorLogText("NetworkFriends ", code, text));
  // Status and text are set before OnError fires, so that listeners can read them.
  SocketConnStatus = ConnectionStatus::Fail;
  SocketErrorMessage = text;
  if (OnError.Count() > 0) OnError.Invoke();
}

// The rule is asked at the moment of sending, so a deletion begun after the timer was set still
// holds the record back.
void NetworkFriends::SendSaveData() {
  if (!DeleteData::SaveDataMayBeSent("NetworkFriends ")) return;
  try {
    Emit("savedata", SaveData::RecordToSend());
  } catch (const std::exception& e) {
    engine::Log::Error(std::string("NetworkFriends SendSaveData error: ") + e.what());
  }
}

void NetworkFriends::OnlineCheckGonderFriends() {
  // The url is GameState::ServerURL, the address the menu client connects to, not that of the
  // friends server.
  Emit("onlinecheckmenu", Value{{"userid", CachedPrefs::GetString(PString::userid, "")}, {"url", GameState::ServerURL}});
}

void NetworkFriends::SendGetPlayerInfos(const std::vector<std::string>& ids) {
  Emit("getplayerinfos", Value{{"u_publicids", IdArray(ids)}});
}
void NetworkFriends::SendGetOnlineInfos(const std::vector<std::string>& ids) {
  Emit("getonlineinfos", Value{{"u_publicids", IdArray(ids)}});
}
void NetworkFriends::SendFriendsSearch(const std::string& s) { Emit("searchplayers", Value{{"search", s}}); }
void NetworkFriends::SendFriendsRequest(const std::string& id) { Emit("sendfriendrequest", Value{{"u_publicid", id}}); }
void NetworkFriends::SendAcceptFriendRequest(const std::string& id) {
  Emit("acceptfriendrequest", Value{{"u_publicid", id}});
}
void NetworkFriends::SendDeleteFriend(const std::string& id, const std::string& deleteType) {
  Emit("deletefriend", Value{{"u_publicid", id}, {"deleteType", deleteType}});
}

// Each branch reads its whole payload before it raises its event, so a malformed packet ends in
// the log and listeners see nothing of it. Unknown names are ignored.
void NetworkFriends::Dispatch(const std::string& event, const Value& a) {
  try {
    if (event == "friendlist") {
      FriendListPacket p = ParseFriendList(a);
      // Stored before the event, so a listener that reads latest_friendlist finds the new list. If
      // parsing throws, the previous list stays.
      latest_friendlist = p;
      if (OnFriendList.Count() > 0) OnFriendList.Invoke(p);
    } else if (event == "playerinfos") {
      pl::Object(a, "playerinfos");
      std::map<std::string, PlayerInfo> m;
      for (const auto& [k, v] : a.items()) {
        PlayerInfo p = ParsePlayerInfo(v);
        // The key is the id inside the record, not the key the server used. Records with the same
        // id, or with none, overwrite each other and the last one stays.
        m[p.u_publicid] = std::move(p);
      }
      if (OnPlayerInfos.Count() > 0) OnPlayerInfos.Invoke(m);
    } else if (event == "onlineusers") {
      if (!a.is_array()) throw PayloadError("onlineusers is not an array");
      std::map<std::string, OnlineInfo> m;
      for (const auto& v : a) {
        OnlineInfo o = ParseOnlineInfo(v);
        m[o.u_publicid] = std::move(o);
      }
      if (OnOnlineUsers.Count() > 0) OnOnlineUsers.Invoke(m);
    } else if (event == "searchplayersresult") {
      std::vector<std::string> ids;
      const Value& res = pl::Req(a, "res");
      if (!res.is_array()) throw PayloadError("\"res\" is not an array");
      for (const auto& r : res) ids.push_back(pl::ReqString(r, "_id"));
      if (OnSearchPlayerResult.Count() > 0) OnSearchPlayerResult.Invoke(ids);
    } else if (event == "user_connected" || event == "user_disconnected" || event == "user_timeout") {
      const std::string id = pl::OptString(a, "u_pubid");
      auto& ev = event == "user_connected" ? OnUserConnected
                 : event == "user_disconnected" ? OnUserDisconnected
                                                : OnUserTimeout;
      if (ev.Count() > 0) ev.Invoke(id);
    } else if (event == "playerinfo_updated") {
      PlayerInfo p = ParsePlayerInfo(a);
      if (OnPlayerinfoUpdated.Count() > 0) OnPlayerinfoUpdated.Invoke(p);
    } else if (event == "sendfriendrequest_reply") {
      const std::string status = pl::OptString(a, "status"), message = pl::OptString(a, "message"),
                        id = pl::OptString(a, "u_publicid");
      if (OnSendFriendRequestReply.Count() > 0) OnSendFriendRequestReply.Invoke(status, message, id);
    } else if (event == "savedata") {
      // The empty callback means that a restore from this server does not set
      // NetworkMainMenu::gotSaveData.
      SaveData::SaveDataRestoreDict(a, {});
    } else if (event == "servertime") {
      GameState::ServerTime = pl::ReqNumber(a, "time");
      // The local clock reading is kept beside the server time, so the time elapsed since the
      // packet can be added later.
      GameState::ServerTimeChecked = engine::Time::realtimeSinceStartup;
    } else if (event == "chatinfo") {
      engine::Log::Info("NetworkFriends chatinfo " + pl::OptString(a, "info"));
    } else if (event == "dc") {
      engine::Log::Info("NetworkFriends dc " + net::json::Dump(a));
      CloseConnection();
    } else if (event == "disconnected") {
      engine::Log::Info("NetworkFriends disconnected " + net::json::Dump(a));
    }
  } catch (const std::exception& e) {
    engine::Log::Error(SocketErrorLogText("NetworkFriends ", kSocketHandlerException, "") + " " + event + ": " +
                       e.what());
  }
}

}  // namespace game
