/*
 * Finds the game server for a map and feeds the menu's online counts and server list. A query
 * sends one HTTP request, parses the answer and hands the entries to a callback; the callbacks
 * here take the first entry and store its address and name in GameState before a level loads,
 * because Network reads them when it starts. The menu panels work by events instead: new totals
 * refresh the map panels, which in turn announce the change so that the summed counters can
 * recount. The server buttons are rebuilt from GameState::GameServers in the same way.
 */
#include "game/online/InfoServer.h"

#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "game/config/ConfigApi.h"
#include "game/config/UpdateControlManager.h"
#include "game/config/Util.h"
#include "game/config/WebReklamId.h"
#include "game/core/GameState.h"
#include "game/level/MapSceneList.h"

namespace game {

namespace pl = payload;
using net::json::Value;

std::string GameServerUrl(const std::string& ipport) {
  return "ws://" + ipport + "/socket.io/?EIO=4&transport=websocket";
}

// Failures throw inside the try block and come out as false plus the reason. The old contents of
// `out` go only once the root has passed the object check, so an unreadable body leaves them
// alone, while a bad later entry leaves the entries before it. An object without "mapinfos"
// succeeds with an empty list.
bool ParseMapInfoResult(const std::string& body, MapInfoResult& out, std::string* error) {
  const char* ws = " \t\r\n\f\v";
  auto b = body.find_first_not_of(ws);
  // A body of nothing but whitespace has no first character to find, and substr would throw on
  // npos, so it becomes an empty string. For "  {}" followed by a newline, b is 2, the last index
  // is 3 and the length is 2.
  std::string trimmed = b == std::string::npos ? "" : body.substr(b, body.find_last_not_of(ws) - b + 1);
  std::string err;
  auto doc = net::json::Parse(trimmed, &err);
  try {
    if (!doc) throw PayloadError(err);
    pl::Object(*doc, "map information");
    out.mapinfos.clear();
    if (pl::Has(*doc, "mapinfos")) {
      const Value& arr = doc->at("mapinfos");
      if (!arr.is_array()) throw PayloadError("\"mapinfos\" is not an array");
      for (const Value& e : arr) {
        pl::Object(e, "mapinfos entry");
        MapInfo m;
        m.map = pl::OptString(e, "map");
        m.ipport = pl::OptString(e, "ipport");
        m.server = pl::OptString(e, "server");
        m.user = pl::OptInt(e, "user");
        out.mapinfos.push_back(std::move(m));
      }
    }
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return false;
  }
  return true;
}

// Both parameters are taken by value because the coroutine outlives the caller's statement: they
// must still exist when it resumes after the await.
engine::Routine MapInfoQuery(std::string map, std::function<void(const MapInfoResult&)> callback) {
  net::http::Request www;
  www.url = ConfigApi::InfoServerMapURL() + map;
  Util::AddInfoHeaders(www);
  auto pending = GameHttp().Send(std::move(www));
  net::http::Response r = co_await engine::Await(pending);
  if (!r.ok) {
    engine::Log::Error("MapInfoGetir " + map + ": " + r.error);
    co_return;
  }
  MapInfoResult result;
  std::string err;
  if (!ParseMapInfoResult(r.body, result, &err)) {
    engine::Log::Error("MapInfoGetir " + map + ": " + err);
    co_return;
  }
  for (auto& m : result.mapinfos) engine::Log::Infof("mapinfo {} {} {} users {}", m.map, m.server, m.ipport, m.user);
  // An empty list is also a readable answer and gets here, so a callback must test mapinfos before
  // it calls front().
  if (callback) callback(result);
}

// Call this before loading the game scene: Network::StartSequence connects to ServerURL, and
// SendOnlineCheck reports ServerName.
void UseMapInfo(const MapInfo& m) {
  GameState::ServerURL = GameServerUrl(m.ipport);
  GameState::ServerName = m.server;
}

void InfoServer::Start() {
  if (!getInfoOnStart) return;
  const std::string map = MapIsimHelpers::ServerMapIsimGetir();
  // The map name is captured by value because the answer arrives after Start has returned.
  MapInfoGetir(map, [map](const MapInfoResult& r) {
    if (!r.mapinfos.empty())
      UseMapInfo(r.mapinfos.front());
    else
      engine::Log::Info("Uygun Sunucu Bulunamadi: " + map);
  });
}

void InfoServer::MapInfoGetir(const std::string& map, std::function<void(const MapInfoResult&)> callback) {
  StartRoutine(MapInfoQuery(map, std::move(callback)));
}

// A filled dictMapOnline is the sign to ask for a server first. With no counts the level loads at
// once and ServerURL keeps its present value.
void MenuLoadGame::loadGame(engine::Component& owner) {
  const std::string map = MapIsimHelpers::ServerMapIsimGetir();
  // infoBox is a static member, so this lambda captures nothing and can be copied into the
  // callback that runs later.
  auto box = [](const std::string& text) {
    engine::Log::Info(text);
    if (infoBox) infoBox(text);
  };
  if (!GameState::dictMapOnline.empty()) {
    box("looking for best server please wait");
    owner.StartRoutine(MapInfoQuery(map, [map, box](const MapInfoResult& r) {
      if (r.mapinfos.empty()) {
        engine::Log::Info("Uygun Sunucu Bulunamadi");
        box("All servers full for " + map);
        return;
      }
      const MapInfo& first = r.mapinfos.front();
      box("Connecting to " + first.server + " " + map);
      // The address must be set before LoadScene, since the Network of the new scene reads it in
      // its start sequence.
      UseMapInfo(first);
      engine::SceneManager::LoadScene(GameState::GameSceneName);
    }));
    return;
  }
  if (showLoadingPanel) showLoadingPanel();
  engine::SceneManager::LoadScene(GameState::GameSceneName);
}

// Per-map online counters.

void OnlineSayManager::Awake() { SetInstance(this); }

void OnlineSayManager::Start() {
  if (auto* t = txtTotal.get()) t->gameObject()->SetActive(false);
  if (panels.empty())
    for (auto* p : engine::FindObjectsOfType<PnlOnlineSay>(true)) panels.push_back(p);
  // Panels that are gone or have no server map name can't be matched to a count. Removing them
  // here is also what lets the next loop use r-> without a null check.
  std::erase_if(panels, [](const engine::Ref<PnlOnlineSay>& r) {
    auto* p = r.get();
    return !p || !p->mapScene || p->mapScene->serverMapName.empty();
  });
  for (auto& r : panels) r->gameObject()->SetActive(false);
  totals_ = OnlineInfoApiManager::OnOnlineTotals.Subscribe([this] { ReloadPanels(); });
}

// Matches panels to counts by serverMapName. A count of 12 gives the text "12 Players", an
// onlineCounter of 12 and a visible panel; a map missing from the table hides its panel.
void OnlineSayManager::ReloadPanels() {
  if (auto* t = txtTotal.get()) {
    t->SetText(std::to_string(GameState::totalOnline) + " GAMERS ONLINE");
    t->gameObject()->SetActive(true);
  }
  for (auto& r : panels) {
    auto* p = r.get();
    if (!p || !p->mapScene) continue;
    auto it = GameState::dictMapOnline.find(p->mapScene->serverMapName);
    if (it == GameState::dictMapOnline.end()) {
      p->gameObject()->SetActive(false);
    } else if (it->second > 0) {
      if (auto* t = p->text.get()) t->SetText(std::to_string(it->second) + " Players");
      p->onlineCounter = it->second;
      p->gameObject()->SetActive(true);
    }
  }
  // Raised after the loop because ContentOnlineCounter::Recount sums the onlineCounter values
  // written there.
  if (OnOnlineInfoUpdated.Count() > 0) OnOnlineInfoUpdated.Invoke();
}

// Hides the panels but keeps them in the list, so the next ReloadPanels can show them again.
void OnlineSayManager::EmptyPanels() {
  if (auto* t = txtTotal.get()) {
    t->SetText("---");
    t->gameObject()->SetActive(false);
  }
  for (auto& r : panels)
    if (auto* p = r.get()) p->gameObject()->SetActive(false);
}

void ContentOnlineCounter::Start() {
  if (panels.empty())
    if (auto* c = content.get()) {
      std::vector<PnlOnlineSay*> found;
      c->GetComponentsInChildren(found, true);
      for (auto* p : found) panels.push_back(p);
    }
  Recount();
}

// Paired with the Reset in OnDisable, so the counter follows updates only while it is enabled.
void ContentOnlineCounter::OnEnable() {
  sub_ = OnlineSayManager::OnOnlineInfoUpdated.Subscribe([this] { Recount(); });
}

// Adds up the stored counters, not the label texts: panels with 12 and 5 give "17 GAMERS ONLINE".
void ContentOnlineCounter::Recount() {
  int sum = 0;
  for (auto& r : panels)
    if (auto* p = r.get()) sum += p->onlineCounter;
  if (auto* t = text.get()) t->SetText(std::to_string(sum) + " GAMERS ONLINE");
}

// Server list panel.

void ServerListPanelManager::Start() {
  // Subscribing and then building at once covers both cases: a list that is already there and one
  // that comes later.
  servers_ = WebReklamId::OnServersUpdated.Subscribe([this] { ReloadServerButtons(); });
  ReloadServerButtons();
}

// Without a panel the result is empty, so callers can loop over it unchecked.
std::vector<ServerListPanelButton*> ServerListPanelManager::Buttons() const {
  std::vector<ServerListPanelButton*> out;
  if (auto* p = panel.get()) p->GetComponentsInChildren(out, true);
  return out;
}

// Replaces only the buttons marked autoGen; those placed by hand stay. An empty server list
// therefore leaves no generated buttons.
void ServerListPanelManager::ReloadServerButtons() {
  for (auto* b : Buttons())
    if (b->autoGen) {
      // Detached first, so Buttons() can't find the old button under the panel even if its
      // destruction comes later.
      b->gameObject()->transform()->SetParent(nullptr);
      engine::Destroy(b->gameObject());
    }
  if (GameState::GameServers.empty()) return;
  auto* p = panel.get();
  if (!p) return;
  for (const auto& s : GameState::GameServers) {
    auto* go = engine::GameObject::Create("btnServer-" + s.name, p->transform());
    auto* label = go->AddComponent<TextLabel>();
    label->SetText(s.name);
    auto* b = go->AddComponent<ServerListPanelButton>();
    // This mark is what lets the next reload find and remove the button.
    b->autoGen = true;
    b->txtName = label;
    b->serverUrl = s.url;
  }
}

// Colours exact matches of ServerURL and leaves the rest as they are, so run ButtonlariPasiflestir
// first when the active server changes.
void ServerListPanelManager::AktifServerButonAktiflestir() {
  for (auto* b : Buttons())
    if (b->serverUrl == GameState::ServerURL) b->color = activeColor;
}

void ServerListPanelManager::ButtonlariPasiflestir() {
  for (auto* b : Buttons()) b->color = passiveColor;
  // buttonImages can hold buttons outside the panel, which Buttons() doesn't reach.
  for (auto& r : buttonImages)
    if (auto* b = r.get()) b->color = passiveColor;
}

}  // namespace game
