/*
 * Plays one map or one race without a screen and prints a JSON report with the ghost and race
 * results added. The main function seeds the random numbers, settles the map, configuration and
 * account, and sets the race mode before linking ghosts into the level. RunHeadlessMap then drives
 * the run with three hooks: holdInput delays the first input, stopNow ends an abandoned race, and
 * afterRunEnd keeps the run going for opponents and uploads. The hooks copy results into local
 * variables while the scene's objects exist, and the report is built from those copies.
 */
#include "game/ghosts/HeadlessRace.h"

#include <chrono>
#include <iostream>
#include <sstream>
#include <thread>

#include "engine/core/Dispatcher.h"
#include "engine/core/GameObject.h"
#include "engine/core/Scene.h"
#include "engine/platform/Services.h"
#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/core/Time.h"
#include "game/config/ConfigApi.h"
#include "game/config/Util.h"
#include "game/config/WebReklamId.h"
#include "game/core/GameState.h"
#include "game/ghosts/GhostGenerator.h"
#include "game/ghosts/GhostRecorder.h"
#include "game/ghosts/GhostService.h"
#include "game/ghosts/GhostsLink.h"
#include "game/ghosts/Race.h"
#include "game/level/MapSceneList.h"
#include "game/online/OnlineLink.h"
#include "game/profile/CachedPrefs.h"
#include "game/social/NetworkMainMenu.h"
#include "net/json/Json.h"

namespace game {

using net::json::Value;

namespace {

// The main configuration document, applied as the configuration fetcher does.
bool FetchMainConfig(std::ostream& err) {
  auto pending = GameHttp().Get(ConfigApi::urlMainConfig());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // No frame loop runs yet, so the dispatcher is drained by hand while the request is pending. The
  // wait is given up after about 10 seconds.
  while (!pending.IsDone() && std::chrono::steady_clock::now() < deadline) {
    engine::MainThreadDispatcher::Get().Drain();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (!pending.IsDone() || !pending.Result().ok) {
    err << "The configuration host did not answer (" << (pending.IsDone() ? pending.Result().error : "time-out")
        << "); no ghost is recorded\n";
    return false;
  }
  std::string error;
  if (!WebReklamId::ApplyMainConfig(pending.Result().body, &error)) {
    err << "The main configuration was refused: " << error << "\n";
    return false;
  }
  return true;
}

struct Racer {
  int place = 0;
  std::string nick, type, timeText;
  bool player = false;
  float seconds = 0;
};

}  // namespace

int RunHeadlessGhosts(const GhostHeadlessOptions& o) { return RunHeadlessGhosts(o, std::cout, std::cerr); }

int RunHeadlessGhosts(const GhostHeadlessOptions& o, std::ostream& out, std::ostream& err) {
  GhostHeadlessOptions opt = o;
  // Seeded before the first draw, so the same seed and catalogue choose the same map.
  engine::Random::InitState(opt.run.seed);
  if (opt.run.map.empty()) {
    if (!opt.race) {
      err << "no map given\n";
      return 2;
    }
    // As the two race buttons choose: surf or speedrun, then a map of that mode.
    auto map = RaceFlow::DrawMap(engine::Random::Range(0, 2) == 0 ? OyunMode::Surf : OyunMode::Speedrun);
    if (!map) {
      err << "the map catalogue has no surf or speedrun map\n";
      return 2;
    }
    opt.run.map = map->serverMapName;
  }
  // The result is not used: without a configuration the run still goes on, and the function has
  // already written the reason to err.
  FetchMainConfig(err);
  // The account: uploads carry it, so the menu server's record exchange runs first.
  {
    std::string error;
    auto entry = ResolveMapEntry(opt.run.map, error);
    if (!entry) {
      err << error << "\n";
      return 2;
    }
    if (ChooseServerForMap(entry->serverMapName) != 0)
      err << "No game server named for " << entry->serverMapName << "; the last known one is used\n";
  }
  if (!engine::SignIn::IsSignedIn())
    engine::SignIn::Authenticate([](bool ok, const std::string& message) {
      engine::Log::Info(std::string("Social.localUser.Authenticate ") + (ok ? "ok: " : "failed: ") + message);
    });
  auto makeMenuClient = engine::SceneManager::sceneLoaded().Subscribe([](engine::Scene& s, engine::LoadSceneMode) {
    if (s.name() != GameState::GameSceneName || NetworkMainMenu::i()) return;
    engine::GameObject::Create("NetworkMainMenu")->AddComponent<NetworkMainMenu>()->waitForServerList = false;
  });
  auto hasAccount = [] { return !CachedPrefs::GetString(PString::u_key, "").empty(); };
  // The scene-loaded handler reads raceMode, so it is set before RunHeadlessMap loads the level.
  GameState::raceMode = opt.race;
  EnableGhostsInLevelShell();

  const auto wall0 = std::chrono::steady_clock::now();
  const double game0 = engine::Time::gameTime;
  // Until "GO" (a race) or until the recorder is armed, game time keeps to the wall
  // clock, so the service's answers arrive when the game expects them.
  auto pace = [&] {
    // With 3.0 s of game time against 2.2 s on the wall this sleeps 0.8 s; when game time is
    // behind it returns at once.
    const double ahead = (engine::Time::gameTime - game0) -
                         std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    if (ahead > 0) std::this_thread::sleep_for(std::chrono::duration<double>(ahead));
  };
  std::vector<Racer> racers;
  std::string status = opt.race ? "starting" : "";
  int ghosts = 0, requested = 0;
  double endedAt = -1;
  GhostData recorded;
  bool wroteGhost = false;
  // This subscription and the next are declared after the variables they capture by reference, so
  // they are destroyed before them.
  auto written = GhostRecorder::OnRecordingWritten.Subscribe([&](const GhostData& g) {
    recorded = g;
    wroteGhost = true;
  });
  auto abandoned = GhostGenerator::OnRaceAbandoned.Subscribe([&] { status = "abandoned"; });
  auto snapshot = [&] {
    if (auto* f = RaceFinishCanvas::i()) {
      racers.clear();
      for (auto& r : f->rows) racers.push_back({r.ranking, r.nickText, r.type, r.timeText, r.player, r.seconds});
    }
    if (auto* g = GhostGenerator::i()) {
      ghosts = int(g->AllGhosts.size());
      requested = g->requested;
    }
  };

  // True keeps the input held. A race lets go once the countdown has gone and there is an account,
  // or after 15 s of game time without one; before the countdown ends no time limit applies here,
  // and an abandoned race is ended by stopNow.
  opt.run.holdInput = [&] {
    if (opt.race) {
      auto* cd = RaceCountdown::i();
      if (cd && cd->went && (hasAccount() || engine::Time::gameTime - game0 > 15)) return false;
      pace();
      return true;
    }
    auto* rec = GhostRecorder::i();
    // A recorder with recordEnabled off is not waited for to become armed, so then only the
    // account counts.
    const bool waiting = rec && ((!rec->armed && rec->recordEnabled) || !hasAccount());
    if (!waiting) return false;
    pace();
    return engine::Time::gameTime - game0 < 15;  // a silent service does not hold the run for ever
  };
  opt.run.stopNow = [&] {
    snapshot();
    return status == "abandoned";
  };
  // True asks for more frames. endedAt is fixed on the first call, so racersWaitSeconds limits the
  // whole wait, uploads included.
  opt.run.afterRunEnd = [&] {
    snapshot();
    if (endedAt < 0) endedAt = engine::Time::gameTime;
    if (engine::Time::gameTime - endedAt > opt.racersWaitSeconds) return false;
    bool busy = GhostRecorder::endsPending > 0 || GhostUploader::inFlight > 0;
    if (opt.race)
      if (auto* g = GhostGenerator::i(); g && g->started && g->Alive() > 0) busy = true;
    // Only network work gets a real pause; running opponents need game frames, not wall time.
    if (busy && (GhostRecorder::endsPending > 0 || GhostUploader::inFlight > 0))
      std::this_thread::sleep_for(std::chrono::milliseconds(1));  // let the upload's answer arrive
    return busy;
  };

  std::ostringstream runReport;
  const int code = RunHeadlessMap(opt.run, runReport, err);
  GameState::raceMode = false;
  if (!opt.run.report) return code;
  auto parsed = net::json::Parse(runReport.str());
  if (!parsed || !parsed->is_object()) {
    // A report that is not a JSON object cannot take the extra fields and is passed on unchanged.
    out << runReport.str();
    return code;
  }
  Value r = *parsed;
  Value g = Value::object();
  g["recorded"] = wroteGhost;
  if (wroteGhost) {
    g["type"] = recorded.type;
    g["time"] = recorded.time;
    g["moves"] = recorded.moves.size();
    g["file"] = (GhostRecorder::Folder() / (recorded.mapid + ".json")).string();
  }
  r["ghost"] = g;
  if (opt.race) {
    // Only the abandoned event changes status during the run, so "starting" means that the race
    // was not called off.
    if (status == "starting") status = racers.empty() ? "no racers" : "raced";
    Value list = Value::array();
    for (auto& x : racers) {
      Value e = Value::object();
      e["place"] = x.place;
      e["nick"] = x.nick;
      e["player"] = x.player;
      e["result"] = x.type == "success" ? "finished" : "fell";
      e["time"] = x.seconds;
      e["timeText"] = x.timeText;
      list.push_back(std::move(e));
    }
    r["race"] = Value{{"status", status}, {"ghostsRequested", requested}, {"ghosts", ghosts}, {"racers", list}};
  }
  out << net::json::Dump(r) << std::endl;
  return code;
}

}  // namespace game
