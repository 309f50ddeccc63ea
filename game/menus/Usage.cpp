/*
 * Counts how much the program is used and sends one start-up statistic. AnalyticsManager adds up
 * frame time, program starts and entries into the game scene; its session counters are static and
 * outlive the component, while the totals are kept through Prefs. Logz works apart from it: it
 * checks a JSON text, adds the token to the address and puts it to the listener from a routine,
 * with the outcome going to the log.
 */
#include "game/menus/Usage.h"

#include <fstream>

#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/core/Time.h"
#include "engine/platform/Application.h"
#include "engine/platform/Services.h"
#include "engine/platform/Settings.h"
#include "game/config/Util.h"
#include "game/config/WebReklamId.h"
#include "game/core/GameState.h"
#include "game/online/Network.h"
#include "game/profile/Prefs.h"

namespace game {

void AnalyticsManager::Awake() {
  SetInstance(this);
  GameState::AnalyticsManager = engine::Ref<engine::Component>(this);
  // Reads the static counter, so the hook stays valid after this component is destroyed.
  NetworkHooks::minuteSession = [] { return minute_session; };
}

void AnalyticsManager::OnDestroy() { ClearInstance(this); }

void AnalyticsManager::Start() {
  StartRoutine(WaitForConfig());
  // Matched by scene name, so loading the game scene again counts as another entry, even with the
  // same map.
  levelSub_ = engine::SceneManager::sceneLoaded().Subscribe([](engine::Scene& s, engine::LoadSceneMode) {
    if (s.name() == GameState::GameSceneName) MapEnter();
  });
}

engine::Routine AnalyticsManager::WaitForConfig() {
  // Polled until the configuration object exists and reports ready; ProgramStart waits for as long
  // as that takes.
  co_await engine::Until{[] { return WebReklamId::i() && WebReklamId::i()->ready; }};
  ProgramStart();
}

// Unscaled time, so pausing or slowing the game does not change the count.
void AnalyticsManager::Update() { CountFrame(engine::Time::unscaledDeltaTime); }

// Starting from 55, the first minute is counted once a little over 5 s have been added. The sum
// then restarts at 0 without carrying the rest over, and one call adds at most one minute however
// large dt is.
void AnalyticsManager::CountFrame(float dt) {
  time_session += dt;
  if (time_session > 60) {
    time_session = 0;
    minute_session += 1;
    Prefs::SetMinuteTotal(Prefs::MinuteTotal() + 1);
  }
}

void AnalyticsManager::ProgramStart() {
  deviceId = Prefs::DeviceID();
  language = engine::Application::Facts().systemLanguage;
  // Device id and language are read again on every call, but the stored session total rises once
  // per run.
  if (sessionCounted) return;
  sessionCounted = true;
  Prefs::SetTotalSession(Prefs::TotalSession() + 1);
}

// Counts and logs; no request is made here. Without an active map the name is logged as empty.
void AnalyticsManager::MapEnter() {
  Prefs::SetMapEnterTotal(Prefs::MapEnterTotal() + 1);
  ++mapenter_session;
  const auto& m = GameState::i()->ActiveMapScene;
  engine::Log::Info("MapEnter sent: " + (m ? m->serverMapName : std::string()) +
                    " totalentered: " + std::to_string(Prefs::MapEnterTotal()) +
                    " socialid: " + engine::SignIn::PlayerId());
}

// Restores the starting values of the static fields; the totals stored in Prefs stay as they are.
void AnalyticsManager::ResetForTests() {
  time_session = 55;
  minute_session = 0;
  mapenter_session = 0;
  sessionCounted = false;
  deviceId.clear();
  language.clear();
}

// ---- start-up statistic

std::string Logz::ListenerAddress() {
  return engine::Settings::GetString("services.logz", "http://127.0.0.1:60007/stats");
}

// The setting wins over the file. From the file the first line is taken, and a missing file gives
// an empty token.
std::string Logz::Token() {
  if (auto t = engine::Settings::Get("services.logzToken")) return *t;
  std::ifstream in(engine::Application::PersistentDataPath() / "services" / "stats-token");
  std::string t;
  if (in) std::getline(in, t);
  return t;
}

void Logz::Start() {
  if (startedSent) return;
  // Set before the request goes out, so a failed send is not repeated in this run.
  startedSent = true;
  SendStat(R"({"testdata": 100, "message": "logz io game started!", "statname": "game-started"})");
}

void Logz::SendStat(const std::string& statJson) {
  std::string err;
  auto doc = net::json::Parse(statJson, &err);
  // err stays empty when the text is valid JSON but has no "statname" string.
  if (!doc || !doc->is_object() || !doc->contains("statname") || !(*doc)["statname"].is_string()) {
    engine::Log::Error("Logz: not a statistic: " + err);
    return;
  }
  const std::string statname = (*doc)["statname"].get<std::string>();
  if (!doc->contains("message")) (*doc)["message"] = statname;
  const std::string address = ListenerAddress();
  engine::Log::Info("Logz started url: " + address);
  // The token is part of the address; it is never logged.
  const std::string url = address + "?token=" + Token() + "&type=" + kType;
  StartRoutine(Send(url, doc->dump(), statname));
}

// The strings are taken by value because the routine lives on after SendStat has returned.
engine::Routine Logz::Send(std::string url, std::string body, std::string statname) {
  net::http::Request www;
  www.method = net::http::Method::Put;
  www.url = std::move(url);
  www.body = std::move(body);
  www.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
  www.timeout = std::chrono::milliseconds(10000);
  auto pending = GameHttp().Send(std::move(www));
  // Suspends this routine until the reply or the 10 s timeout, while the game goes on running.
  net::http::Response r = co_await engine::Await(pending);
  if (!r.ok) {
    engine::Log::Error(statname + " ERROR send http stats error...");
    engine::Log::Error(r.error);
    engine::Log::Error(r.body);
    co_return;
  }
  engine::Log::Info(statname + " OK - stat sent!");
  engine::Log::Info(r.body);
}

}  // namespace game
