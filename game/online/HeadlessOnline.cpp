#include "game/online/HeadlessOnline.h"

#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>

#include "engine/core/GameObject.h"
#include "engine/core/Headless.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/core/Time.h"
#include "game/config/ConfigApi.h"
#include "game/config/Util.h"
#include "game/core/GameState.h"
#include "game/level/MapSceneList.h"
#include "game/online/InfoServer.h"
#include "game/online/Network.h"
#include "game/online/NetworkPlayer.h"
#include "game/profile/Prefs.h"

namespace game {

namespace {

struct Waypoint {
  double t;
  engine::Vec3 p;
  float yaw;
};

bool ReadPath(const std::string& file, std::vector<Waypoint>& out, std::string& error) {
  std::ifstream f(file);
  if (!f) {
    error = "cannot read " + file;
    return false;
  }
  std::string line;
  int n = 0;
  while (std::getline(f, line)) {
    ++n;
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    Waypoint w{};
    if (!(s >> w.t >> w.p.x >> w.p.y >> w.p.z)) {
      error = file + ":" + std::to_string(n) + ": expected \"seconds x y z [yaw]\"";
      return false;
    }
    if (!(s >> w.yaw)) w.yaw = 0;
    out.push_back(w);
  }
  return true;
}

// Moves the body along the path (linear between waypoints).
class PathDriver : public engine::Component {
 public:
  std::vector<Waypoint> path;
  engine::Ref<engine::Transform> body;
  void Update() override {
    auto* b = body.get();
    if (!b || path.empty()) return;
    const double t = engine::Time::timeSinceLevelLoad;
    size_t i = 0;
    while (i + 1 < path.size() && path[i + 1].t <= t) ++i;
    const Waypoint& a = path[i];
    const Waypoint& c = i + 1 < path.size() ? path[i + 1] : a;
    const float f = c.t > a.t ? float(std::clamp((t - a.t) / (c.t - a.t), 0.0, 1.0)) : 0.0f;
    b->SetPositionAndRotation(engine::math::Lerp(a.p, c.p, f), engine::math::Euler(0, a.yaw + (c.yaw - a.yaw) * f, 0));
  }
};

// Asks the information service for the map's server, then loads the level.
class OnlineBoot : public engine::Component {
 public:
  std::string map;
  int* result = nullptr;
  void Start() override { StartRoutine(Ask()); }
  engine::Routine Ask() {
    net::http::Request www;
    www.url = ConfigApi::InfoServerMapURL() + map;
    Util::AddInfoHeaders(www);
    auto pending = GameHttp().Send(std::move(www));
    net::http::Response r = co_await engine::Await(pending);
    MapInfoResult info;
    std::string err;
    if (!r.ok || !ParseMapInfoResult(r.body, info, &err)) {
      engine::Log::Warning("headless online: map information failed (" + (r.ok ? err : r.error) +
                           "), joining " + GameState::ServerURL);
    } else if (info.mapinfos.empty()) {
      engine::Log::Error("All servers full for " + map);
      *result = 3;
      engine::RequestQuit(3);
      co_return;
    } else {
      UseMapInfo(info.mapinfos.front());
    }
    engine::SceneManager::LoadScene(GameState::GameSceneName);
  }
};

}  // namespace

int RunHeadlessOnline(const OnlineHeadlessOptions& o) { return RunHeadlessOnline(o, std::cout); }

int RunHeadlessOnline(const OnlineHeadlessOptions& o, std::ostream& report) {
  auto* list = MapSceneList::i();
  const MapScene* m = list->FindSceneByServerMapName(o.map);
  if (!m)
    for (auto& s : list->scenes)
      if (s.listingMapName == o.map || s.sceneName == o.map) m = &s;
  if (!m) {
    engine::Log::Error("headless online: unknown map '" + o.map + "'");
    return 2;
  }
  std::vector<Waypoint> path;
  std::string err;
  if (!o.inputFile.empty() && !ReadPath(o.inputFile, path, err)) {
    engine::Log::Error("headless online: " + err);
    return 2;
  }
  GameState::i()->ActiveMapScene = *m;
  if (!o.nick.empty()) Prefs::SetServerNick(o.nick);

  int result = 0;
  engine::SceneManager::RegisterBuilder("online-boot", [&](engine::Scene&) {
    auto* b = engine::GameObject::Create("OnlineBoot")->AddComponent<OnlineBoot>();
    b->map = m->serverMapName;
    b->result = &result;
  });
  auto previous = engine::SceneManager::HasBuilder(GameState::GameSceneName);
  if (!previous || o.buildLevel) {
    engine::SceneManager::RegisterBuilder(GameState::GameSceneName, [&o, &path](engine::Scene& scene) {
      engine::GameObject::Create("Network")->AddComponent<Network>();
      engine::Transform* body = nullptr;
      if (o.buildLevel) body = o.buildLevel(scene);
      if (!body) body = engine::GameObject::Create("Player")->transform();
      auto* driver = engine::GameObject::Create("PathDriver")->AddComponent<PathDriver>();
      driver->path = path;
      driver->body = body;
      engine::GameObject::Create("NetworkTransformUpdate")->AddComponent<NetworkTransformUpdate>()->player = body;
    });
  }

  engine::HeadlessOptions h;
  h.scene = "online-boot";
  h.seconds = o.seconds;
  h.dt = o.dt;
  const int code = engine::RunHeadless(h);
  if (result == 0 && code != 0) result = code;

  if (o.report) {
    net::json::Value r = net::json::Value::object();
    r["map"] = m->serverMapName;
    r["server"] = GameState::ServerName;
    r["url"] = GameState::ServerURL;
    Network* n = Network::i();
    r["room"] = n ? n->joinedRoom : "";
    net::json::Value players = net::json::Value::array();
    if (n) {
      for (auto& [id, ref] : n->players) {
        auto* p = ref.get();
        if (!p) continue;
        const engine::Vec3 pos = p->transform()->position();
        players.push_back({{"id", id}, {"nick", p->nick}, {"position", {pos.x, pos.y, pos.z}}});
      }
      r["sent"] = n->counters.sent;
      r["received"] = n->counters.received;
      r["bytesSent"] = n->counters.bytesSent;
      r["bytesReceived"] = n->counters.bytesReceived;
    }
    r["players"] = players;
    r["status"] = result;
    report << net::json::Dump(r) << std::endl;
  }
  return result;
}

}  // namespace game
