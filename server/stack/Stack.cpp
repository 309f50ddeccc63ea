/*
 * Builds, runs and tears down the services inside Stack::Impl. Start opens the store and the
 * domain objects, then StartAll brings up HTTP, the friends server, the game server and the health
 * listener, in that order. Socket events are posted to one worker per socket service, where the
 * logic runs on the shared domain objects and answers through its outbox; operator pushes and
 * run-check verdicts enter the game logic by the same queue. StopAll stops the listeners and
 * workers before it frees what they use, and also cleans up after a failed start.
 */
#include "server/stack/Stack.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include <fmt/format.h>

#include "engine/core/Log.h"
#include "net/http/Server.h"
#include "net/socketio/Packet.h"
#include "net/socketio/Server.h"
#include "server/core/Metrics.h"
#include "server/domain/Documents.h"
#include "server/domain/FileStore.h"
#include "server/domain/Registry.h"
#include "server/domain/Uploads.h"
#include "server/domain/Verifier.h"
#include "server/domain/WebBoards.h"
#include "server/services/FriendsLogic.h"
#include "server/services/GameLogic.h"
#include "server/stack/HttpApi.h"
#include "server/stack/SocketHost.h"
#include "server/stack/WebRoutes.h"
#include "server/store/Db.h"
#include "server/store/TimedDb.h"

namespace server {
namespace fs = std::filesystem;

namespace {

static_assert(kMaxJsonDepth == net::socketio::kMaxJsonDepth,
              "HTTP and Socket.IO payloads share one nesting cap");

// WireSocketLogic registers a handler for these names only, so a new event must be added here
// before GameLogic::OnEvent can see it.
const std::vector<std::string> kGameEvents = {
    "joinroom", "savedata", "playerinfo", "move", "updateinfo", "onlinecheck", "onlinecheckmenu",
    "levelcomplete", "newscore", "chatking", "trap", "chatmessage", "sendfriendrequest", "acceptfriendrequest",
    "deletefriend", "refcode", "deleterequest", "shortvideooffer"};
const std::vector<std::string> kFriendsEvents = {
    "savedata", "getplayerinfos", "getonlineinfos", "searchplayers", "sendfriendrequest", "acceptfriendrequest",
    "deletefriend", "onlinecheckmenu"};

net::socketio::ServerOptions SocketOptions(const Settings& s, int port) {
  net::socketio::ServerOptions o;
  o.address = s.bindAddress;
  o.port = std::uint16_t(port);
  o.maxPayload = 256 * 1024;  // the largest client message is a save-data record (64 KiB)
  o.threads = static_cast<unsigned>(s.socketThreads);
  o.maxConnectionsPerAddress = static_cast<std::size_t>(s.maxConnectionsPerAddress);
  return o;
}

}  // namespace

struct Stack::Impl {
  // Working copy. Start writes the bound ports, the friends address and the stats token into it,
  // and Stop does not undo that: a game port of 0 that was bound as 40123 is asked for as 40123 on
  // the next Start.
  Settings s;
  SystemClock systemClock;
  const Clock* clock = nullptr;
  std::string storePath;
  bool running = false;
  // Atomic because the starting or stopping thread writes them while worker ticks and the /health
  // handler read them.
  std::atomic<bool> gameReady{false}, friendsReady{false};  // ticks wait for the bound ports

  std::unique_ptr<Db> db;
  std::unique_ptr<Accounts> accounts;
  std::unique_ptr<Scores> scores;
  std::unique_ptr<Friends> friends;
  std::unique_ptr<Registry> registry;
  std::unique_ptr<FileStore> files;
  std::unique_ptr<Ghosts> ghosts;
  std::unique_ptr<Demos> demos;
  std::unique_ptr<Verifier> verifier;
  std::unique_ptr<JsonDocument> config, update;
  std::unique_ptr<StatsLog> stats;
  std::unique_ptr<WebBoards> web;
  WebFolders webFolders;

  std::unique_ptr<net::http::Server> http;
  std::unique_ptr<net::http::Server> ops;  // health and metrics

  std::unique_ptr<net::socketio::Server> friendsIo;
  std::unique_ptr<SocketOutbox> friendsOut;
  std::unique_ptr<FriendsLogic> friendsLogic;
  std::unique_ptr<Worker> friendsWorker;

  std::unique_ptr<net::socketio::Server> gameIo;
  std::unique_ptr<SocketOutbox> gameOut;
  std::unique_ptr<GameLogic> gameLogic;
  std::unique_ptr<Worker> gameWorker;

  Domain Dom() { return Domain{*accounts, *scores, *friends, *registry}; }

  void OpenStore() {
    std::error_code ec;
    // An existing folder is no error. The folder is needed with PostgreSQL too, since the file
    // store, both documents and the stats file live in it.
    fs::create_directories(s.dataDir, ec);
    if (ec) throw DbError("cannot create the data folder " + s.dataDir + ": " + ec.message());
    if (s.postgres.empty()) {
      storePath = (fs::path(s.dataDir) / "skarv.db").string();
      db = std::make_unique<TimedDb>(OpenSqlite(storePath));
    } else {
      storePath = "PostgreSQL";
      db = std::make_unique<TimedDb>(OpenPostgres(s.postgres));
    }
    MigrateSchema(*db);
    accounts = std::make_unique<Accounts>(*db, *clock);
    scores = std::make_unique<Scores>(*db, *clock, s.scoreLimit);
    friends = std::make_unique<Friends>(*db, *accounts, *clock);
    registry = std::make_unique<Registry>(*db, *clock);
    files = std::make_unique<FileStore>(fs::path(s.dataDir) / "store");
    std::string catalogue = s.mapCatalogue;
    // The setting wins, then a non-empty SKARV_CONTENT, then SKARV_CONTENT_DIR. With
    // SKARV_CONTENT=/srv/content the catalogue is /srv/content/maps/catalogue.json.
    if (catalogue.empty()) {
      const char* content = std::getenv("SKARV_CONTENT");
      catalogue = (fs::path(content && *content ? content : SKARV_CONTENT_DIR) / "maps" / "catalogue.json").string();
    }
    std::string mapsError;
    auto maps = LoadGhostMaps(catalogue, &mapsError);
    if (maps.empty())
      engine::Log::Warningf("skarv services: {}; ghost uploads are refused", mapsError.empty() ? "no ghost maps in " + catalogue : mapsError);
    ghosts = std::make_unique<Ghosts>(*db, *files, *clock, *accounts, std::move(maps), s.ghostsPerMap);
    demos = std::make_unique<Demos>(*db, *files, *scores, *clock);
    std::string catalogueError;
    web = std::make_unique<WebBoards>(*db, *scores, *clock, LoadCatalogueMaps(catalogue, &catalogueError));
    // The map files are looked for beside the catalogue, so a mapCatalogue setting moves both:
    // /srv/content/maps/catalogue.json gives /srv/content/maps.
    webFolders.maps = fs::path(catalogue).parent_path();
    webFolders.pages = s.webRoot;
    if (webFolders.pages.empty()) {
      const char* pages = std::getenv("SKARV_WEB");
      webFolders.pages = pages && *pages ? fs::path(pages) : fs::path(SKARV_WEB_DIR);
    }
    config = std::make_unique<JsonDocument>(fs::path(s.dataDir) / "skarv-config.json",
                                            DefaultConfigDocument(s.roomCapacity));
    update = std::make_unique<JsonDocument>(fs::path(s.dataDir) / "skarv-update.json", DefaultUpdateDocument(s.version));
    // Comes after demos and config, because it attaches the checker to the first and reads jump
    // values from the second.
    StartVerifier();
    s.statsToken = StatsToken(s.dataDir, s.statsToken);
    stats = std::make_unique<StatsLog>(fs::path(s.dataDir) / "stats.json", s.statsToken);
  }

  // Uploaded runs are played again by the checker program in worker threads; a
  // verdict changes the board of the run's room.
  void StartVerifier() {
    if (!s.runHttp || s.verifier == "off") return;
    Verifier::Options o;
    o.command = s.verifier.empty() ? Verifier::DefaultCommand() : s.verifier;
    if (o.command.empty()) {
      engine::Log::Warning("skarv services: no run checker (skarv-verify) found; runs stay unmarked");
      return;
    }
    if (const char* content = std::getenv("SKARV_CONTENT"); content && *content) o.content = content;
    o.threads = s.verifyThreads;
    // Read once: checks use these two values until the next Start. A key that gives no number
    // falls back to 1 or 1.5.
    const Json cfg = config->Get();
    o.jumpEasy = float(ReadNum(cfg, "JumpForceKolaylastir").value_or(1));
    o.analogBunny = float(ReadNum(cfg, "analog_bunny_mult").value_or(1.5));
    verifier = std::make_unique<Verifier>(o, [this](const VerifyJob& job, const VerifyResult& r) {
      const auto map = demos->Verdict(job, r);
      // gameLogic is null when the game server is off, and also before StartAll builds it, since
      // the checker is created earlier; the verdict then goes to demos without a push to the
      // rooms.
      if (map && gameLogic && gameWorker) {
        GameLogic* g = gameLogic.get();
        // BoardChanged must run on the game worker, the thread that runs the logic. The task holds
        // a raw pointer, which works because StopAll stops that worker before it frees gameLogic.
        gameWorker->Post([g, room = *map] { g->BoardChanged(room); });
      }
    });
    // Demos gets a plain pointer and does not own the checker; StopAll clears it before the
    // checker is destroyed.
    demos->SetVerifier(verifier.get());
  }

  // On false, or on an exception, some services may already be running; Start calls StopAll to end
  // them. Friends come before the game because the game logic's callbacks need the friends logic
  // and worker.
  bool StartAll(std::string* error) {
    if (s.runHttp) {
      net::http::ServerOptions o;
      o.address = s.bindAddress;
      o.port = std::uint16_t(s.httpPort);
      o.threads = s.httpThreads;
      o.maxConnectionsPerAddress = static_cast<std::size_t>(s.maxConnectionsPerAddress);
      o.maxBodyBytes = Demos::kMaxCompressed + 64 * 1024;  // a full demo plus its form fields
      o.onAnswer = [](int status) { Metrics::Global().HttpAnswer(status); };
      http = std::make_unique<net::http::Server>(o);
      AddHttpRoutes(*http, HttpDomain{*registry, *ghosts, *demos, *config, *update, *clock, *stats}, s);
      AddWebRoutes(*http, *web, webFolders);
      if (!http->Start(error)) return false;
      if (s.httpPort == 0) s.httpPort = http->Port();
    }
    if (s.runFriends) {
      friendsIo = std::make_unique<net::socketio::Server>(SocketOptions(s, s.friendsPort));
      // Each step needs the ones before it: the outbox takes the server's namespace, the logic
      // takes the outbox, and the wiring takes logic, outbox and worker.
      friendsOut = std::make_unique<SocketOutbox>(friendsIo->Root(), "friends");
      friendsLogic = std::make_unique<FriendsLogic>(s, Dom(), *clock, *friendsOut);
      friendsWorker = std::make_unique<Worker>([this] {
        if (!friendsReady) return;
        friendsLogic->Tick();
        // With a tick of 500 ms and a grace of 1 s, a connection marked for closing is closed
        // about 1 to 1.5 s later.
        friendsOut->Sweep();
      }, std::chrono::milliseconds(500));
      WireSocketLogic(*friendsIo, *friendsLogic, *friendsOut, *friendsWorker, kFriendsEvents, "friends");
      if (!friendsIo->Start(error)) return false;
      if (s.friendsPort == 0) s.friendsPort = friendsIo->Port();
      // Clients need a reachable address, so this uses publicHost and not bindAddress; it waits
      // for Start because a port of 0 is known only then.
      if (s.friendsIpport.empty()) s.friendsIpport = s.publicHost + ":" + std::to_string(s.friendsPort);
      friendsReady = true;
    }
    if (s.runGame) {
      // The advertised address needs the bound port: bind first, then build the logic.
      gameIo = std::make_unique<net::socketio::Server>(SocketOptions(s, s.gamePort));
      gameOut = std::make_unique<SocketOutbox>(gameIo->Root(), "game");
      gameLogic = std::make_unique<GameLogic>(s, Dom(), *clock, *gameOut);
      gameWorker = std::make_unique<Worker>([this] {
        if (!gameReady) return;
        gameLogic->Tick();
        gameOut->Sweep();
      }, std::chrono::milliseconds(GameLogic::kTickMs / 2), std::chrono::milliseconds(2));
      if (friendsLogic) {
        // Friend changes made in rooms reach the friends server's lists at once.
        FriendsLogic* fl = friendsLogic.get();
        Worker* fw = friendsWorker.get();
        // FriendsLogic runs on its own worker, so the change is posted and not called here. The
        // list is copied into the task because the caller's vector may be gone when it runs.
        // StopAll stops the game worker before it frees the friends worker, which keeps fl and fw
        // valid for these calls.
        gameLogic->onFriendsChanged = [fl, fw](const std::vector<std::string>& pubs) {
          fw->Post([fl, pubs] { fl->FriendsChanged(pubs); });
        };
        gameLogic->onAccountDeleted = [fl, fw](const std::string& pub, const std::vector<std::string>& contacts) {
          fw->Post([fl, pub, contacts] { fl->AccountDeleted(pub, contacts); });
        };
      }
      WireSocketLogic(*gameIo, *gameLogic, *gameOut, *gameWorker, kGameEvents, "game");
      if (!gameIo->Start(error)) return false;
      // With a fixed port this changes nothing; with port 0 no client knows the port yet.
      if (s.gamePort == 0) s.gamePort = gameIo->Port();
      // Listed by the information service from the first moment on.
      registry->Heartbeat(
          {s.serverName, s.publicHost + ":" + std::to_string(s.gamePort), s.roomCapacity, {}, s.version, {}});
      // Set only after the heartbeat went through: from here on ticks run, and StopAll knows there
      // is a registry entry to remove.
      gameReady = true;
    }
    if (s.metricsPort >= 0) StartOps();
    return true;
  }

  // Health and metrics: a listener of its own (loopback by default), so the public
  // HTTP services never show them. Not binding it is logged, not fatal.
  void StartOps() {
    net::http::ServerOptions o;
    o.address = s.metricsBind;
    o.port = std::uint16_t(s.metricsPort);
    o.maxBodyBytes = 1024;
    ops = std::make_unique<net::http::Server>(o);
    // The store is asked on each request and alone decides the code: with the friends server off,
    // friends is false but the answer is still 200.
    ops->Get("/health", [this](const net::http::Request&) {
      bool storeOk = true;
      try {
        db->Query("SELECT 1");
      } catch (const std::exception&) {
        storeOk = false;
      }
      const Json body{{"status", storeOk ? "ok" : "fail"},
                      {"store", storeOk ? "ok" : "unreachable"},
                      {"services", Json{{"game", gameReady.load()}, {"friends", friendsReady.load()}, {"http", http != nullptr}}}};
      return net::http::Response::Json(body, storeOk ? 200 : 503);
    });
    ops->Get("/metrics", [this](const net::http::Request&) {
      std::string g =
          "# HELP skarv_up 1 while the services run.\n# TYPE skarv_up gauge\nskarv_up 1\n"
          "# HELP skarv_connections Open Socket.IO connections, per service.\n# TYPE skarv_connections gauge\n";
      // Doubled braces are fmt's way to write one: 12 connections give
      // skarv_connections{service="game"} 12. A service that is not set up has no outbox and gets
      // no line.
      if (gameOut) g += fmt::format("skarv_connections{{service=\"game\"}} {}\n", gameOut->Connections());
      if (friendsOut) g += fmt::format("skarv_connections{{service=\"friends\"}} {}\n", friendsOut->Connections());
      g += "# HELP skarv_rooms Rooms with members (the menu room included), per service.\n# TYPE skarv_rooms gauge\n";
      if (gameOut) g += fmt::format("skarv_rooms{{service=\"game\"}} {}\n", gameOut->Rooms());
      if (friendsOut) g += fmt::format("skarv_rooms{{service=\"friends\"}} {}\n", friendsOut->Rooms());
      net::http::Response r;
      r.contentType = "text/plain; version=0.0.4; charset=utf-8";
      r.body = Metrics::Global().Text(g);
      return r;
    });
    std::string error;
    if (!ops->Start(&error)) {
      engine::Log::Warningf("skarv services: health and metrics not served ({}:{}: {})", s.metricsBind, s.metricsPort, error);
      ops.reset();
      return;
    }
    if (s.metricsPort == 0) s.metricsPort = ops->Port();
  }

  // Works on a partly built state, because Start also calls it after a failed step; hence the null
  // checks.
  void StopAll() {
    // Sockets first (no new work), then the workers, then HTTP, then the run checks
    // (a verdict reaches the store), then the store.
    if (ops) ops->Stop();
    ops.reset();
    if (gameIo) gameIo->Stop();
    if (friendsIo) friendsIo->Stop();
    if (gameWorker) gameWorker->Stop();
    if (friendsWorker) friendsWorker->Stop();
    if (gameReady && registry) {  // only a server that announced itself takes its entry away
      try {
        registry->Remove(s.serverName);
      } catch (const std::exception& e) {
        engine::Log::Warningf("could not unregister the game server: {}", e.what());
      }
    }
    gameReady = false;
    friendsReady = false;
    if (http) http->Stop();
    if (demos) demos->SetVerifier(nullptr);
    // The verdict callback uses demos, gameLogic and gameWorker, so the checker must be gone
    // before those three are.
    verifier.reset();
    gameIo.reset();
    friendsIo.reset();
    gameWorker.reset();
    friendsWorker.reset();
    gameLogic.reset();
    friendsLogic.reset();
    gameOut.reset();
    friendsOut.reset();
    http.reset();
    // Users go before what they were built on: demos before files and scores, friends before
    // accounts, and db last.
    web.reset();
    demos.reset();
    ghosts.reset();
    files.reset();
    registry.reset();
    friends.reset();
    scores.reset();
    accounts.reset();
    config.reset();
    update.reset();
    db.reset();
  }
};

Stack::Stack(Settings settings, const Clock* clock) : impl_(std::make_unique<Impl>()) {
  impl_->s = std::move(settings);
  impl_->clock = clock ? clock : &impl_->systemClock;
}

Stack::~Stack() { Stop(); }

// A second call while running changes nothing and gives true. Failures come either as false with a
// text or as an exception; both paths undo the partial start through StopAll.
bool Stack::Start(std::string* error) {
  if (impl_->running) return true;
  std::string err;
  try {
    impl_->OpenStore();
    if (!impl_->StartAll(&err)) {
      impl_->StopAll();
      if (error) *error = err;
      return false;
    }
  } catch (const std::exception& e) {
    impl_->StopAll();
    if (error) *error = e.what();
    return false;
  }
  impl_->running = true;
  const Settings& s = impl_->s;
  engine::Log::Infof("skarv services: data in {} (store: {})", fs::absolute(s.dataDir).string(), impl_->storePath);
  if (s.runGame) engine::Log::Infof("skarv services: game and menu server on {}:{} as \"{}\"", s.bindAddress, s.gamePort, s.serverName);
  if (s.runFriends) engine::Log::Infof("skarv services: friends server on {}:{}", s.bindAddress, s.friendsPort);
  if (s.runHttp) engine::Log::Infof("skarv services: HTTP services on {}:{}", s.bindAddress, s.httpPort);
  if (impl_->ops) engine::Log::Infof("skarv services: health and metrics on {}:{}", s.metricsBind, s.metricsPort);
  return true;
}

void Stack::Stop() {
  if (!impl_) return;
  const bool was = impl_->running;
  impl_->StopAll();
  impl_->running = false;
  if (was) engine::Log::Info("skarv services: stopped");
}

bool Stack::Running() const { return impl_->running; }
// The settings keep the port after Stop, so the server object is tested to give 0 for a service
// that is not up.
std::uint16_t Stack::GamePort() const { return impl_->gameIo ? std::uint16_t(impl_->s.gamePort) : 0; }
std::uint16_t Stack::FriendsPort() const { return impl_->friendsIo ? std::uint16_t(impl_->s.friendsPort) : 0; }
std::uint16_t Stack::HttpPort() const { return impl_->http ? std::uint16_t(impl_->s.httpPort) : 0; }
std::uint16_t Stack::MetricsPort() const { return impl_->ops ? std::uint16_t(impl_->s.metricsPort) : 0; }
const Settings& Stack::Effective() const { return impl_->s; }
std::string Stack::StorePath() const { return impl_->storePath; }

// Does nothing when the game server is not up. The text is copied into the task, which runs later
// on the game worker; the caller does not wait and gets no result.
void Stack::PushInfo(const std::string& msg, double seconds, bool hide) {
  if (!impl_->gameWorker) return;
  GameLogic* g = impl_->gameLogic.get();
  impl_->gameWorker->Post([g, msg, seconds, hide] { g->PushInfo(msg, seconds, hide); });
}

void Stack::PushChatInfo(const std::string& text) {
  if (!impl_->gameLogic || !impl_->gameWorker) return;
  GameLogic* g = impl_->gameLogic.get();
  impl_->gameWorker->Post([g, text] { g->PushChatInfo(text); });
}

// Runs on the caller's thread, not on a worker, and works without the game server as long as the
// store is open. A store failure gives false just as an unknown account does; only the log tells
// them apart.
bool Stack::ResetKey(const std::string& u_publicid) {
  if (!impl_->accounts) return false;
  try {
    return impl_->accounts->ResetKey(u_publicid);
  } catch (const std::exception& e) {
    engine::Log::Errorf("key reset failed: {}", e.what());
    return false;
  }
}

void Stack::PushNotification(const std::string& text) {
  if (!impl_->gameWorker) return;
  GameLogic* g = impl_->gameLogic.get();
  impl_->gameWorker->Post([g, text] { g->PushNotification(text); });
}

}  // namespace server
