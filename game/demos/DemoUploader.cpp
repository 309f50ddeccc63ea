/*
 * Decides whether a finished run's demo is worth sending, sends it, puts the stored file's name on
 * the player's scoreboard row and, if the answer says the check is pending, polls for the verdict.
 * UploadDemo starts UploadStep, which goes through the refusals first, takes the record from the
 * recorder, waits, and then awaits coUploadDemo and AwaitVerdict in turn. The decision, the answer
 * parsers and the verdict address are free functions that work on their arguments alone.
 * LinkDemosToOnline ties the network hooks to the components here and on the scoreboard.
 */
#include "game/demos/DemoUploader.h"
#include "game/ui/Lang.h"

#include <chrono>
#include <random>

#include "engine/core/Log.h"
#include "game/config/ConfigApi.h"
#include "game/config/Util.h"
#include "game/core/GameState.h"
#include "game/demos/DemoLoadSave.h"
#include "game/demos/DemoRecorder.h"
#include "game/demos/ScoreBoard.h"
#include "game/level/MapSceneList.h"
#include "game/online/Network.h"
#include "game/profile/Prefs.h"
#include "net/http/Client.h"

namespace game {

using engine::Log;

// The checks run from the strongest refusal down, and the first that applies decides. The reason
// goes to why, which may be null.
bool ShouldUploadFor(const ScoreTable& t, const std::string& guidSub, float demoTime, std::string* why) {
  auto say = [why](std::string s) {
    if (why) *why = std::move(s);
  };
  if (!t.fetched) {
    say("Scoreboard gelmemis, offline vs. olabilir. demo yuklenmemeli");
    return false;
  }
  // The player's own best is checked before free places: with 30.0 stored, a run of 30.0 or slower
  // is refused even when the board has room.
  if (auto it = t.bestByGuidSub.find(guidSub); it != t.bestByGuidSub.end() && demoTime >= it->second) {
    say("Player (" + guidSub + ") in daha iyi skoru var, demo yuklenmeyecek");
    return false;
  }
  if (t.count < t.limit) {
    say("Scoreboard henuz dolmamis, listeye girecek, demo yuklenmeli");
    return true;
  }
  // The board is full here, so the run must strictly beat its worst time: against 42.5, a run of
  // 42.4 goes up and one of 42.5 does not.
  if (demoTime < t.worstTime) {
    say("Demo scoreboarddaki en kotu sureden iyi, demo yuklenecek");
    return true;
  }
  say("Sure kurtarmiyor, demo yuklenmeyecek");
  return false;
}

bool ParseDemoUploadResult(const std::string& body, DemoUploadResult& out, std::string& error) {
  auto v = net::json::Parse(body, &error);
  if (!v || !v->is_object()) {
    if (error.empty()) error = "the answer is not a JSON object";
    return false;
  }
  out.status = net::json::GetString(*v, "status").value_or("");
  out.message = net::json::GetString(*v, "message").value_or("");
  out.fileName = net::json::GetString(*v, "fileName").value_or("");
  // An answer without this field reads as "none", and since UploadStep polls only on "pending", no
  // polling follows.
  out.verify = net::json::GetString(*v, "verify").value_or("none");
  return true;
}

bool ParseDemoVerdict(const std::string& body, DemoVerdict& out, std::string& error) {
  auto v = net::json::Parse(body, &error);
  if (!v || !v->is_object()) {
    if (error.empty()) error = "the answer is not a JSON object";
    return false;
  }
  out.fileName = net::json::GetString(*v, "fileName").value_or("");
  out.verify = net::json::GetString(*v, "verify").value_or("");
  out.message = net::json::GetString(*v, "message").value_or("");
  // Unlike in the upload answer, a missing verdict is a failure here, and it ends the polling in
  // AwaitVerdict.
  if (out.verify.empty()) {
    error = "the answer names no verdict";
    return false;
  }
  return true;
}

// Replaces the last part of the upload path: api/upload and the file a1 give api/demoverdict/a1.
// Without a slash the whole string is kept as the base, so upload gives upload/demoverdict/a1.
std::string DemoVerdictUrl(const std::string& uploadUrl, const std::string& fileName) {
  const auto slash = uploadUrl.rfind('/');
  const std::string base = slash == std::string::npos ? uploadUrl + "/" : uploadUrl.substr(0, slash + 1);
  return base + "demoverdict/" + fileName;
}

std::string DemoUploader::RandomString(int length) {
  static const char* kChars = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::mt19937 rng(uint32_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^ std::random_device{}());
  // Both ends are included, so 0 to 35 covers exactly the 26 letters and 10 digits of kChars.
  std::uniform_int_distribution<int> pick(0, 35);
  // A negative length becomes 0 before the cast, which would otherwise turn it into a huge size.
  std::string s(size_t(std::max(0, length)), 'a');
  for (auto& c : s) c = kChars[pick(rng)];
  return s;
}

void DemoUploader::Start() {
  playerGuidSub = Prefs::GuidSub();
  roomGuid = MapIsimHelpers::ServerMapIsim() + "~" + Prefs::Guid();
  demoRandom = RandomString(16);
}

// Reads the demoTime member, so UploadStep must store the run's time there before it calls this.
bool DemoUploader::ShouldUpload() const {
  ScoreTable t;
  if (auto* n = Network::i()) {
    t.fetched = n->scorestFetched;
    t.bestByGuidSub = n->scoresDict;
    t.count = n->scoresCount;
    t.limit = n->scoresLimit;
    t.worstTime = n->worstTime;
  }
  std::string why;
  const bool yes = ShouldUploadFor(t, playerGuidSub, demoTime, &why);
  Log::Info(why);
  return yes;
}

void DemoUploader::UploadDemo(float time, float wait, const std::string& token) {
  demoRandom = token;
  StartRoutine(UploadStep(time, wait));
}

engine::Routine DemoUploader::UploadStep(float time, float wait) {
  Log::Info("UploadDemo");
  if (!DemoRecorder::meta2Enabled) {
    Log::Info("DemoRecorder demo2 disabled, upload yok");
    co_return;
  }
  if (GameState::raceMode) {
    Log::Info("raceMode aktif, upload yok");
    co_return;
  }
  Log::Infof("UploadDemo demoTime: {}", time);
  demoTime = time;
  if (!ShouldUpload()) co_return;
  auto* rec = DemoRecorder::i();
  if (!rec) co_return;
  rec->demoData->finishTime = time;
  // Taken before the wait: a run started in those seconds puts a fresh record into the recorder,
  // while this pointer keeps the finished one.
  std::shared_ptr<const DemoData> demo = rec->EndRecording();
  if (!demo) co_return;
  // Copied before the wait, because another UploadDemo call would replace demoRandom in the
  // meantime.
  const std::string token = demoRandom;
  co_await engine::Seconds{wait};
  Log::Infof("UploadDemo waited: {}", wait);
  // The callback is a plain function and can't await, so it only notes the file name here.
  // Capturing this local by reference works because the routine's frame lives on while
  // coUploadDemo is awaited.
  std::string pending;
  co_await coUploadDemo(demo, token, [&pending](const DemoUploadResult& r) {
    ScoreBoxItem::SetPlayerDemoFile(r.fileName);
    if (auto* g = GameScoreBoard::i()) g->UpdateScores(Network::scoresData2);
    ScoreBoxItem::SetPlayerDemoFile(r.fileName);
    Log::Info("SetDemoFile success: " + r.fileName);
    if (r.verify == "pending") pending = r.fileName;
  });
  if (!pending.empty()) co_await AwaitVerdict(pending);
}

engine::Routine DemoUploader::AwaitVerdict(std::string fileName) {
  const std::string url = DemoVerdictUrl(ConfigApi::urlDemoUpload(), fileName);
  // Each try waits first. A failed request uses up its try and the loop goes on, while an
  // unreadable answer ends it. With 10 polls 3 seconds apart, for example, the routine would give
  // up after 30 seconds plus the request times, without raising OnVerdict.
  for (int k = 0; k < verdictPolls; ++k) {
    co_await engine::Seconds{verdictPollSeconds};
    auto pending = GameHttp().Get(url);
    net::http::Response r = co_await engine::Await(pending);
    if (!r.ok) {
      Log::Warning("run check: " + r.error);
      continue;
    }
    DemoVerdict v;
    std::string error;
    if (!ParseDemoVerdict(r.body, v, error)) {
      Log::Error("run check: " + error);
      co_return;
    }
    if (v.verify == "pending") continue;
    Log::Info("run check: " + v.verify + ": " + v.message);
    // Raised for whatever final verdict arrives, even when no scoreboard exists; the messages
    // below are shown only for "verified" and "rejected".
    OnVerdict.Invoke(v);
    if (auto* m = ScoreBoardManager::i()) {
      m->ReloadOnNextScores();  // the room's next board carries the mark (or leaves the run out)
      if (v.verify == "verified") m->InfoGoster(lang::F("Run verified: {0}", {v.message}), 5, true);
      else if (v.verify == "rejected") m->InfoGoster(lang::F("Run rejected and taken off the board: {0}", {v.message}), 15, true);
    }
    co_return;
  }
}

// The demo and the token are taken by value, so the routine's frame owns them across the await.
// The callback runs only when the request succeeded, the answer parsed and a stored file was
// named; otherwise the routine logs and ends without telling the caller.
engine::Routine DemoUploader::coUploadDemo(std::shared_ptr<const DemoData> demo, std::string token,
                                           std::function<void(const DemoUploadResult&)> cb) {
  net::http::Request www;
  www.method = net::http::Method::Post;
  www.url = ConfigApi::urlDemoUpload();
  www.form.push_back(net::http::FormField::Text("demoRandom", token));
  www.form.push_back(net::http::FormField::Text("roomGuid", roomGuid));
  www.form.push_back(net::http::FormField::File("demoData", "demo.json.gz", DemoLoadSave::CompressDemo(*demo)));
  // Counts attempts, so uploads that fail later are included.
  ++uploads;
  auto pending = GameHttp().Send(std::move(www));
  net::http::Response r = co_await engine::Await(pending);
  if (!r.ok) {
    Log::Warning("UploadDemo error!");
    Log::Error(r.error);
    co_return;
  }
  Log::Warning("UploadDemo complete!");
  Log::Info(r.body);
  DemoUploadResult res;
  std::string error;
  if (!ParseDemoUploadResult(r.body, res, error)) {
    Log::Error("UploadDemo: " + error);
    co_return;
  }
  // Without a stored name the row would get a demo button that leads nowhere.
  if (res.fileName.empty()) {
    Log::Error("UploadDemo: the answer names no stored file");
    co_return;
  }
  if (cb) cb(res);
}

// The hooks look up their component at the time of each call, so they can be set before those
// components exist, and a call made while one is absent does nothing.
void LinkDemosToOnline() {
  NetworkHooks::uploadDemo = [](float time, float wait, const std::string& token) {
    if (auto* u = DemoUploader::i()) u->UploadDemo(time, wait, token);
  };
  NetworkHooks::multiLevelSonu = [](const std::string& nick, double time, int score) {
    if (auto* m = ScoreBoardManager::i()) m->MultiLevelSonuAyarla(nick, time, score);
  };
  NetworkHooks::updateRankingBox = [](int rank, int count, const std::string& besttime) {
    if (auto* m = ScoreBoardManager::i()) m->UpdateRankingBox(rank, count, besttime);
  };
  NetworkHooks::setRanking = [](const std::string& besttime, const std::string& rank) {
    if (auto* p = ScoreBoxPlayerItem::i()) p->SetRanking(besttime, rank);
  };
  NetworkHooks::infoGoster = [](const std::string& text, double seconds, bool hide) {
    if (auto* m = ScoreBoardManager::i()) m->InfoGoster(text, float(seconds), hide);
  };
}

}  // namespace game
