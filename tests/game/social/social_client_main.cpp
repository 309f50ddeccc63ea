// One headless game client for the social tests: its own preference store and data
// folder (so its own device and account), the menu and friends clients of the game,
// and optionally a room client in the level shell. It reads one JSON command per line
// on standard input, answers one JSON line, and steps frames in between.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/core/Scene.h"
#include "engine/platform/Application.h"
#include "engine/platform/PrefStore.h"
#include "engine/platform/Services.h"
#include "game/config/WebReklamId.h"
#include "game/core/GameState.h"
#include "game/level/TimeManager.h"
#include "game/online/Network.h"
#include "game/online/OnlineLink.h"
#include "game/profile/CachedPrefs.h"
#include "game/profile/Prefs.h"
#include "game/profile/SaveData.h"
#include "game/social/DeleteData.h"
#include "game/social/NetworkFriends.h"
#include "game/social/NetworkMainMenu.h"
#include "game/social/ui/RoomSocial.h"
#include "game/config/ConfigApi.h"
#include "game/ui/Theme.h"

using namespace game;
using Value = net::json::Value;

namespace {

// Everything the callbacks collect for the driver. Each answer repeats all of it: pushes, replies,
// chat and the other event lists only grow, so the driver must look for new entries at the end.
// The callbacks hold a reference to this object, so subs has to be cleared before it goes.
struct State {
  Value search = Value::array();
  Value online = Value::object();
  Value profiles = Value::object();
  Value replies = Value::array();
  Value pushes = Value::array();
  Value refcode = Value::array();
  Value deleteInfo = Value::array();
  Value chat = Value::array();
  Value roomRequests = Value::array();
  std::vector<engine::Subscription> subs;
};

Value List(const std::vector<std::string>& v) {
  Value a = Value::array();
  for (auto& s : v) a.push_back(s);
  return a;
}

// Builds the answer to a command from the current preferences, the live clients and the collected
// events. It only reads, so asking often does not change the client.
Value Snapshot(State& st) {
  Value r = Value::object();
  r["u_publicid"] = CachedPrefs::GetString(PString::u_publicid, "");
  r["userid"] = CachedPrefs::GetString(PString::userid, "");
  r["refcode"] = CachedPrefs::GetString(PString::refcode, "");
  r["coin"] = Prefs::coin();
  // Looks in the store itself, not in the cache, to show whether the account's keys are still
  // saved.
  r["storedKeys"] = CachedPrefs::Store().HasKey("u_publicid") || CachedPrefs::Store().HasKey("userid");
  // What a hostile peer would need to act as this account (the test checks that a
  // deleted account's pair opens nothing).
  r["guid"] = CachedPrefs::Store().HasKey("Guid") ? Prefs::Guid() : "";
  r["u_key"] = CachedPrefs::GetString(PString::u_key, "");
  r["menuOpen"] = NetworkMainMenu::i() && NetworkMainMenu::i()->IsOpen();
  r["friendsOpen"] = NetworkFriends::i() && NetworkFriends::i()->IsOpen();
  // The key is left out until a first list has arrived, so the driver can tell "no answer yet"
  // from "no friends".
  if (auto& l = NetworkFriends::latest_friendlist)
    r["friendlist"] = {{"friends", List(l->friends)}, {"sentRequests", List(l->sentRequests)},
                       {"receivedRequests", List(l->receivedRequests)}};
  r["search"] = st.search;
  r["online"] = st.online;
  r["profiles"] = st.profiles;
  r["replies"] = st.replies;
  r["pushes"] = st.pushes;
  r["refcoderesponse"] = st.refcode;
  r["deleteinfo"] = st.deleteInfo;
  r["chat"] = st.chat;
  r["roomRequests"] = st.roomRequests;
  r["roomcode"] = InviteUI::roomcode;
  auto* n = Network::i();
  r["room"] = n ? n->joinedRoom : "";
  Value players = Value::array();
  for (auto& p : Network::AllPlayers) players.push_back({{"nick", p.nick}, {"u_publicid", p.u_publicid}});
  r["players"] = players;
  return r;
}

void Subscribe(State& st) {
  st.subs.push_back(NetworkFriends::OnSearchPlayerResult.Subscribe([&st](std::vector<std::string> ids) {
    st.search = List(ids);
  }));
  st.subs.push_back(NetworkFriends::OnOnlineUsers.Subscribe([&st](std::map<std::string, OnlineInfo> m) {
    // Entries are merged by id, so a later answer updates the players it names and keeps the
    // others. The search result above is replaced as a whole instead.
    for (auto& [id, o] : m)
      st.online[id] = {{"room", o.room}, {"server", o.server}, {"servername", o.servername}};
  }));
  st.subs.push_back(NetworkFriends::OnPlayerInfos.Subscribe([&st](std::map<std::string, PlayerInfo> m) {
    for (auto& [id, p] : m) st.profiles[id] = {{"nick", p.nick}};
  }));
  st.subs.push_back(NetworkFriends::OnSendFriendRequestReply.Subscribe(
      [&st](std::string s, std::string m, std::string id) { st.replies.push_back({s, m, id}); }));
  // The three events share one handler and are told apart by address. name is captured by value,
  // which is enough because it points to a string literal.
  for (auto* ev : {&NetworkFriends::OnUserConnected, &NetworkFriends::OnUserDisconnected, &NetworkFriends::OnUserTimeout}) {
    const char* name = ev == &NetworkFriends::OnUserConnected      ? "user_connected"
                       : ev == &NetworkFriends::OnUserDisconnected ? "user_disconnected"
                                                                   : "user_timeout";
    st.subs.push_back(ev->Subscribe([&st, name](std::string id) { st.pushes.push_back({name, id}); }));
  }
  st.subs.push_back(NetworkMainMenu::OnRefCodeResponse.Subscribe([&st](std::string r) { st.refcode.push_back(r); }));
  st.subs.push_back(NetworkMainMenu::OnDeleteRequestInfo.Subscribe([&st](bool ack, int n, std::string e) {
    st.deleteInfo.push_back({ack, n, e});
  }));
  // This hook is a single function slot, not an event with subscriptions, so clearing subs does
  // not release it and main empties it separately.
  NetworkHooks::addChat = [&st](const std::string& kind, const std::string& text, const std::string& nick,
                                const std::string& numb) { st.chat.push_back({kind, text, nick, numb}); };
  st.subs.push_back(Network::OnFriendRequestSent.Subscribe([&st](std::string from, std::string to) {
    st.roomRequests.push_back({"sent", from, to});
  }));
  st.subs.push_back(Network::OnFriendRequestAccepted.Subscribe([&st](std::string from, std::string to) {
    st.roomRequests.push_back({"accepted", from, to});
  }));
}

// Anything that is not an array gives an empty list.
std::vector<std::string> Strings(const Value& a) {
  std::vector<std::string> v;
  if (a.is_array())
    for (auto& s : a) v.push_back(s.get<std::string>());
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  engine::Application::SetPersistentDataPath(dir / "data");
  // The process's output is the answer channel, so the console log is switched off.
  engine::Log::SetConsole(false);
  auto store = std::make_unique<engine::PrefStore>(dir / "prefs.sqlite");
  // The cache gets a raw pointer while main keeps ownership. The store is set before RuntimeInit
  // and anything else that touches preferences, and taken away again before it is destroyed.
  CachedPrefs::SetStore(store.get());
  CachedPrefs::RuntimeInit();
  engine::SignIn::Authenticate([](bool, const std::string&) {});
  WebReklamId::menuRandomSocketServerFetched = true;
  LinkOnlineToLevel();
  State st;
  Subscribe(st);
  engine::Ref<engine::GameObject> keep;
  // Only registered here; the "room" command loads the scene, and the room client does not exist
  // before that.
  engine::SceneManager::RegisterBuilder("game2", [](engine::Scene&) {
    engine::GameObject::Create("Network")->AddComponent<Network>();
    InviteUI::BuildRoomCode(theme::Canvas("SocialCanvas")->transform());
  });
  engine::SceneManager::RegisterBuilder("mainmenu", [](engine::Scene&) {});

  std::string line;
  // Flushes after every write. Through a pipe the answer would otherwise sit in the buffer while
  // the driver waits for it.
  std::cout.setf(std::ios::unitbuf);
  std::cout << "{\"ready\":true}\n";
  for (;;) {
    pollfd p{0, POLLIN, 0};
    // Waits at most 5 ms for input, then a frame runs either way, so the clients keep working
    // between commands. poll sees the descriptor and not what cin has already buffered, so the
    // driver should wait for each answer before it sends the next line.
    if (poll(&p, 1, 5) > 0) {
      // A closed input also wakes poll; getline then fails and the client shuts down as it does on
      // "quit".
      if (!std::getline(std::cin, line)) break;
      auto cmd = net::json::Parse(line);
      Value out = Value::object();
      if (!cmd || !cmd->is_object()) {
        std::cout << "{\"error\":\"bad command\"}\n";
        continue;
      }
      const Value& c = *cmd;
      const std::string name = c.value("cmd", "");
      // Null until the friends client exists. A command whose client is missing, or whose name is
      // unknown, matches no branch and still gets a snapshot, so any other name serves as a plain
      // status query.
      auto* f = NetworkFriends::i();
      if (name == "quit") break;
      if (name == "start") {
        // Nickname and server address are set before the menu client is created, and its own
        // options before the next frame, so that it connects with these values.
        Prefs::SetServerNick(c.value("nick", "Player"));
        GameState::ServerURL = c.value("menu", "");
        if (c.contains("http")) {
          ConfigApiSettings cs;
          cs.infoBase = cs.configService = c.value("http", "");
          ConfigApi::Configure(cs);
        }
        GameState::ServerName = c.value("name", "Local");
        auto* go = engine::GameObject::Create("OnlineConfig");
        auto* m = go->AddComponent<NetworkMainMenu>();
        m->waitForServerList = false;
        m->connectDelay = 0.1f;
        if (c.value("deletescreen", false)) DeleteData::Build(go->transform());
        // The menu client must survive the scene load of "room", since a client can be in the menu
        // and in a room at the same time.
        engine::DontDestroyOnLoad(go);
        keep = go;
      } else if (name == "search" && f) {
        // Emptied before sending, so that an old result is not taken for the new one.
        st.search = Value::array();
        f->SendFriendsSearch(c.value("text", ""));
      } else if (name == "request" && f) {
        f->SendFriendsRequest(c.value("id", ""));
      } else if (name == "accept" && f) {
        f->SendAcceptFriendRequest(c.value("id", ""));
      } else if (name == "deletefriend" && f) {
        f->SendDeleteFriend(c.value("id", ""), c.value("type", "friends"));
      } else if (name == "online" && f) {
        f->SendGetOnlineInfos(Strings(c.value("ids", Value::array())));
      } else if (name == "profiles" && f) {
        f->SendGetPlayerInfos(Strings(c.value("ids", Value::array())));
      } else if (name == "refcode" && NetworkMainMenu::i()) {
        NetworkMainMenu::i()->SendRefCode(c.value("code", ""));
      } else if (name == "deleteaccount" && DeleteData::i()) {
        DeleteData::i()->On_DeleteConfirmClicked();
      } else if (name == "room") {
        MapScene m;
        m.oyunMode = OyunMode::Surf;
        m.serverMapName = c.value("map", "Surf-Deep");
        // The map and the address must be in place before LoadScene, because the scene's builder
        // creates the room client that uses them. Without a url the previous address stays.
        GameState::i()->ActiveMapScene = m;
        GameState::ServerURL = c.value("url", GameState::ServerURL);
        engine::SceneManager::LoadScene("game2");
      } else if (name == "chat" && Network::i()) {
        Network::i()->SendMessage(c.value("text", ""), Prefs::ServerNick());
      } else if (name == "roomrequest" && Network::i()) {
        Network::i()->SendFriendsRequest(c.value("id", ""));
      } else if (name == "roomaccept" && Network::i()) {
        Network::i()->SendAcceptFriendsRequest(c.value("id", ""));
      } else if (name == "joincode") {
        auto* go = engine::GameObject::Create("JoinByCode");
        auto* inv = go->AddComponent<InviteUI>();
        inv->inMenu = true;
        inv->ConnectWithCode(c.value("code", ""));
      } else if (name == "finish" && Network::i()) {
        // The time of the last finish is static; zeroing it makes every finish count as the first.
        Network::last_SendLevelComplete = 0;
        TimeManager::hudTimeFloat = c.value("time", 40.5f);
        TimeManager::hudTime = "00:40.500";
        Network::i()->SendLevelComplete(Prefs::ServerNick(), 100, c.value("time", 40.5f));
      } else if (name == "resave" && NetworkMainMenu::i()) {
        NetworkMainMenu::i()->SendSaveData();
      }
      // Taken before the next frame, so a server's reply to this very command is not in it yet.
      // The driver has to ask again until it shows up.
      out = Snapshot(st);
      std::cout << net::json::Dump(out) << "\n";
    }
    engine::Runtime::Get().Frame(0.02f);
  }
  // Order matters: the hook and the subscriptions refer to st and go first, then the objects are
  // destroyed while the store is still set, and only then is the store detached.
  NetworkHooks::addChat = {};
  st.subs.clear();
  engine::Runtime::Get().Reset();
  CachedPrefs::SetStore(nullptr);
  return 0;
}
