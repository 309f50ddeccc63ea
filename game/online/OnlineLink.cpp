/*
 * Joins the room client to the level code and creates that client and its helpers. Calls go both
 * ways through assignable hooks that look up Network::i() or the level objects at the moment of
 * the call, so either side may come and go between levels. A load of the level shell creates a
 * Network unless one already exists, and a blocking query can choose the server for a map and
 * leave it in GameState.
 */
#include "game/online/OnlineLink.h"

#include <chrono>
#include <thread>

#include "engine/core/Dispatcher.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/physics/Physics.h"
#include "engine/platform/Services.h"
#include "game/config/ConfigApi.h"
#include "game/config/UpdateControlManager.h"
#include "game/config/Util.h"
#include "game/config/WebReklamId.h"
#include "game/core/GameState.h"
#include "game/core/Pending.h"
#include "game/level/Elements.h"
#include "game/level/GameManager.h"
#include "game/movement/RigidbodyFirstPersonController.h"
#include "game/online/InfoServer.h"
#include "game/online/Network.h"
#include "game/online/NetworkPlayer.h"
#include "game/profile/Identity.h"
#include "game/profile/Prefs.h"
#include "game/social/NetworkMainMenu.h"

namespace game {

// Nothing is captured here: without a Network the send hooks do nothing and isOpen gives false, so
// callers need no check of their own.
void LinkOnlineToLevel() {
  using L = pending::NetworkLink;
  L::present = [] { return Network::i() != nullptr; };
  L::syncAnims = [] {
    if (auto* n = Network::i()) n->SyncAnims();
  };
  L::isOpen = [] {
    auto* n = Network::i();
    return n && n->IsOpen();
  };
  L::sendLevelComplete = [](const std::string& nick, int score, float time) {
    if (auto* n = Network::i()) n->SendLevelComplete(nick, score, time);
  };
  L::sendTrapActivated = [](const std::string& nick, int idx) {
    if (auto* n = Network::i()) n->SendTrapActivated(nick, idx);
  };
  // Once the menu server has answered the record, the account key is stored: the
  // open room hears the record again so it scores this player's runs.
  static engine::Subscription saveDataSub;
  // The subscription is held in a static so that it outlives this call.
  saveDataSub = NetworkMainMenu::OnSaveDataHandled.Subscribe([] {
    if (auto* n = Network::i(); n && n->IsOpen()) n->SendSaveData();
  });
  // The running level's total wins; the saved one counts only while no game manager is alive.
  NetworkHooks::coin = [] {
    if (auto* g = GameState::gameManagerSingle.get()) return g->totalcoin;
    return Prefs::coin();
  };
  // An avatar or flag chosen in a level goes to the room at once.
  Identity::sendPlayerInfo = [] {
    if (auto* n = Network::i(); n && n->IsOpen()) n->SendPlayerInfo();
  };
  // Remote players riding a moving platform follow the map's platform of that name.
  NetworkPlayer::PlatformCatcher = [](const std::string& name) -> engine::Transform* {
    // find adds no entry for an unknown name, and a name with no live object yields null.
    auto it = PlatformCatcher::platforms.find(name);
    auto* c = it != PlatformCatcher::platforms.end() ? it->second.get() : nullptr;
    return c ? c->transform() : nullptr;
  };
  // nullopt means there is no room client, an empty list a client that knows of no players.
  Identity::roomAvatarIds = []() -> std::optional<std::vector<int>> {
    if (!Network::i()) return std::nullopt;
    std::vector<int> ids;
    for (const auto& p : Network::AllPlayers) ids.push_back(p.avatar_id);
    return ids;
  };
  static engine::Subscription roomPlayersSub;
  roomPlayersSub = Network::OnPlayersInfoUpdated.Subscribe([] { Identity::OnRoomPlayersUpdated.Invoke(); });
  // RoomTrap listeners hear the index before the manager acts on it; without a TrapManager the
  // message is dropped.
  NetworkHooks::networkTrap = [](int idx) {
    if (auto* t = TrapManager::i()) {
      TrapManager::RoomTrap.Invoke(idx);
      t->OnNetworkTrap(idx);
    }
  };
  // If the game manager or the player body is gone, its fields keep the defaults of NewScoreStats;
  // the collision total and gravity are read in every case.
  NetworkHooks::runStats = [] {
    NewScoreStats s;
    if (auto* g = GameState::gameManagerSingle.get()) {
      s.speed_array = g->speedList;
      s.look_array = g->lookList;
    }
    if (auto* c = GameState::playerRigidBody.get()) {
      const RunStats& r = c->stats;
      s.max_speed = r.max_speed;
      s.max_carpan = r.max_carpan;
      s.max_carpan1 = r.max_carpan1;
      s.max_carpan2 = r.max_carpan2;
      s.max_yfactor = r.max_yfactor;
      s.total_force = r.total_force;
      s.total_speed = r.total_speed;
      s.total_frame = r.total_frame;
      s.total_carpan = r.total_carpan;
      s.total_frame_carpan = r.total_frame_carpan;
      s.BunnyArtisHizi = c->BunnyArtisHizi;
      s.jumpforce = c->movementSettings.JumpForce;
    }
    s.total_score_collision = ScoreCollision::totalScoreCollision;
    s.gravity = engine::Physics::gravity().y;
    return s;
  };
}

void EnableOnlineInLevelShell() {
  static engine::Subscription sub;
  // An active subscription means an earlier call has already hooked the scene loads.
  if (sub.active()) return;
  sub = engine::SceneManager::sceneLoaded().Subscribe([](engine::Scene& scene, engine::LoadSceneMode) {
    if (scene.name() != GameState::GameSceneName) return;
    if (Network::i()) return;  // the shell brought its own
    engine::GameObject::Create("Network")->AddComponent<Network>();
    auto* sender = engine::GameObject::Create("NetworkTransformUpdate")->AddComponent<NetworkTransformUpdate>();
    // Without a tagged body the sender is still made, with its player left unset.
    if (auto* body = engine::GameObject::FindWithTag("Player")) sender->player = body->transform();
  });
}

void AddPersistentOnlineObjects() {
  // A living WebReklamId stands for the whole set, so the set is not built twice.
  if (WebReklamId::i()) return;
  auto* go = engine::GameObject::Create("OnlineConfig");
  go->AddComponent<WebReklamId>();
  go->AddComponent<UpdateControlManager>();
  go->AddComponent<OnlineInfoApiManager>();
  go->AddComponent<ApibaseReload>();
  // The menu-server client: it sends the record only for a signed-in user.
  if (!engine::SignIn::IsSignedIn())
    engine::SignIn::Authenticate([](bool ok, const std::string& message) {
      engine::Log::Info(std::string("Social.localUser.Authenticate ") + (ok ? "ok: " : "failed: ") + message);
      // The client is added further down, so it is looked up when the answer arrives; a failed
      // sign-in or a missing client ends here.
      if (auto* m = NetworkMainMenu::i(); ok && m) m->OnSignedIn();
    });
  go->AddComponent<NetworkMainMenu>();
  engine::DontDestroyOnLoad(go);
}

int ChooseServerForMap(const std::string& map, double timeoutSeconds) {
  net::http::Request www;
  www.url = ConfigApi::InfoServerMapURL() + map;
  // Seconds to whole milliseconds: 2.5 becomes 2500.
  www.timeout = std::chrono::milliseconds(int64_t(timeoutSeconds * 1000));
  Util::AddInfoHeaders(www);
  auto pending = GameHttp().Send(std::move(www));
  // One second longer than the request's own timeout, so a slow request can report its own error
  // first: with 10 the loop gives up after 11 seconds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds + 1);
  while (!pending.IsDone() && std::chrono::steady_clock::now() < deadline) {
    // This loop holds up its thread, so queued main-thread work is run here between the 5 ms
    // sleeps.
    engine::MainThreadDispatcher::Get().Drain();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // IsDone is tested first, so the result is read only once there is one; after the loop's
  // deadline the warning carries no error text.
  if (!pending.IsDone() || !pending.Result().ok) {
    engine::Log::Warning("MapInfoGetir " + map + " failed" +
                         (pending.IsDone() ? ": " + pending.Result().error : std::string()) + "; using " +
                         GameState::ServerURL);
    return 1;
  }
  MapInfoResult r;
  std::string err;
  if (!ParseMapInfoResult(pending.Result().body, r, &err)) {
    engine::Log::Warning("MapInfoGetir " + map + ": " + err + "; using " + GameState::ServerURL);
    return 1;
  }
  // An answer that parses but lists no server means all are full, which callers can tell from a
  // failure by the 3.
  if (r.mapinfos.empty()) {
    engine::Log::Info("Uygun Sunucu Bulunamadi");
    engine::Log::Info("All servers full for " + map);
    return 3;
  }
  engine::Log::Info("Connecting to " + r.mapinfos.front().server + " " + map);
  UseMapInfo(r.mapinfos.front());
  return 0;
}

}  // namespace game
