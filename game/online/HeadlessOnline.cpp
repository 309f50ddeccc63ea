/*
 * Runs a scripted map as a room client and merges what it saw into the map runner's report. The
 * map is resolved, the online parts are linked and a server is chosen first; then sign-in and the
 * menu client are started where needed, and RunHeadlessMap plays the level. An OnlineProbe, made
 * when the level scene loads, paces the frames and copies room, players and counters into Last(),
 * which is read after the runner has returned.
 */
#include "game/online/HeadlessOnline.h"

#include <chrono>
#include <iostream>
#include <sstream>
#include <thread>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/core/Time.h"
#include "engine/platform/Services.h"
#include "game/core/GameState.h"
#include "game/online/Network.h"
#include "game/online/NetworkPlayer.h"
#include "game/online/OnlineLink.h"
#include "game/profile/Prefs.h"
#include "game/social/NetworkMainMenu.h"

namespace game {

namespace {

struct Seen {
  std::string id, nick;
  engine::Vec3 position{0};
};
struct Snapshot {
  std::string room;
  std::vector<Seen> players;
  Network::Counters counters;
};
Snapshot& Last() {
  static Snapshot s;
  return s;
}

// Keeps game time from running ahead of the wall clock and copies what the room
// client knows after every frame (the level is gone when the runner returns).
class OnlineProbe : public engine::Component {
 public:
  bool realtime = true;
  void Start() override {
    wall0_ = std::chrono::steady_clock::now();
    game0_ = engine::Time::realTime;
  }
  void LateUpdate() override {
    // Once the room client is gone, the last copy stays as it was.
    if (auto* n = Network::i()) {
      Snapshot& s = Last();
      s.room = n->joinedRoom;
      s.counters = n->counters;
      s.players.clear();
      // Players whose object no longer exists are left out.
      for (auto& [id, ref] : n->players)
        if (auto* p = ref.get()) s.players.push_back({id, p->nick, p->transform()->position()});
    }
    if (!realtime) return;
    // Both clocks count from Start. Game time at 2.0 s with 1.9 s on the wall sleeps 0.1 s; a run
    // that has fallen behind does not sleep until it is ahead again.
    const double ahead = (engine::Time::realTime - game0_) -
                         std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0_).count();
    if (ahead > 0) std::this_thread::sleep_for(std::chrono::duration<double>(ahead));
  }

 private:
  std::chrono::steady_clock::time_point wall0_;
  double game0_ = 0;
};

}  // namespace

int RunHeadlessOnline(const OnlineHeadlessOptions& o) { return RunHeadlessOnline(o, std::cout, std::cerr); }

int RunHeadlessOnline(const OnlineHeadlessOptions& o, std::ostream& out, std::ostream& err) {
  std::string error;
  auto entry = ResolveMapEntry(o.run.map, error);
  if (!entry) {
    err << error << "\n";
    return 2;
  }
  if (!o.nick.empty()) Prefs::SetServerNick(o.nick);
  GameState::i()->ActiveMapScene = *entry;
  LinkOnlineToLevel();
  EnableOnlineInLevelShell();
  // The snapshot is static, so without this a second run in the same process could report the
  // players of the first.
  Last() = {};

  const int chosen = ChooseServerForMap(entry->serverMapName);
  if (chosen == 3) {
    err << "All servers full for " << entry->serverMapName << "\n";
    // The map runner does not start on this path, so this short object is the whole report.
    if (o.run.report)
      out << net::json::Dump({{"map", entry->serverMapName}, {"online", {{"status", "full"}}}}) << std::endl;
    return 3;
  }

  // The menu-server client on the map's server: its record exchange brings the
  // account key, so the room scores this run's finish.
  if (!engine::SignIn::IsSignedIn())
    engine::SignIn::Authenticate([](bool ok, const std::string& message) {
      engine::Log::Info(std::string("Social.localUser.Authenticate ") + (ok ? "ok: " : "failed: ") + message);
    });
  if (!NetworkMainMenu::i()) {
    auto* menuObject = engine::GameObject::Create("NetworkMainMenu");
    menuObject->AddComponent<NetworkMainMenu>()->waitForServerList = false;
    engine::DontDestroyOnLoad(menuObject);
  }

  // Must stay alive while RunHeadlessMap loads the level; the Reset after it keeps later scene
  // loads from adding a probe.
  static engine::Subscription probeSub;
  const bool realtime = o.realtime;
  probeSub = engine::SceneManager::sceneLoaded().Subscribe([realtime](engine::Scene& s, engine::LoadSceneMode) {
    if (s.name() != GameState::GameSceneName) return;
    engine::GameObject::Create("OnlineProbe")->AddComponent<OnlineProbe>()->realtime = realtime;
  });

  // Caught in a string so that "online" can be added before a single JSON object goes out; errors
  // go straight to err.
  std::ostringstream runReport;
  const int code = RunHeadlessMap(o.run, runReport, err);
  probeSub.Reset();

  if (o.run.report) {
    auto parsed = net::json::Parse(runReport.str());
    // Output that is not a JSON object is replaced by an empty one, so "online" is still reported.
    net::json::Value r = parsed && parsed->is_object() ? *parsed : net::json::Value::object();
    const Snapshot& s = Last();
    net::json::Value players = net::json::Value::array();
    for (auto& p : s.players)
      players.push_back({{"id", p.id}, {"nick", p.nick}, {"position", {p.position.x, p.position.y, p.position.z}}});
    r["online"] = {{"room", s.room},
                   {"server", GameState::ServerName},
                   {"url", GameState::ServerURL},
                   {"serverChoice", chosen == 0 ? "info service" : "last known"},
                   {"players", players},
                   {"sent", s.counters.sent},
                   {"received", s.counters.received},
                   {"bytesSent", s.counters.bytesSent},
                   {"bytesReceived", s.counters.bytesReceived}};
    out << net::json::Dump(r) << std::endl;
  }
  return code;
}

}  // namespace game
