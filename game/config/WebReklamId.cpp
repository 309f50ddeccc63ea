/*
 * Downloads two JSON documents, the main configuration and the game server list, and copies their
 * values into the static fields of GameState, RemoteTunables, NetworkTunables and ConfigApi. Start
 * launches one routine per document; each sends its request, waits for the response and hands the
 * body to the matching Apply function. The Apply functions read the whole document into locals
 * before they write shared state, so a bad document changes none of it. Only a successful apply
 * sets that document's ready flag and raises its event, and a repeating check fetches again
 * whatever is not yet ready.
 */
#include "game/config/WebReklamId.h"

#include <fmt/format.h>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "game/config/ConfigApi.h"
#include "game/config/RemoteTunables.h"
#include "game/config/Util.h"
#include "game/core/GameState.h"
#include "game/profile/Prefs.h"

namespace game {

namespace {

using net::json::Value;
namespace pl = payload;

const char* TrueFalse(bool b) { return b ? "True" : "False"; }

// The result is clamped, so a supplied draw function cannot yield an index outside 0..n-1: a draw
// of 7 for n = 5 becomes 4. For n <= 0 the answer is 0 without a draw, which is no valid index, so
// callers must rule out the empty case themselves.
int Draw(const std::function<int(int)>& draw, int n) {
  if (n <= 0) return 0;
  int a = draw ? draw(n) : engine::Random::Range(0, n);
  return a < 0 ? 0 : (a >= n ? n - 1 : a);
}

// Text made only of whitespace returns early, because substr would throw when given npos as its
// start.
std::string Trimmed(std::string_view s) {
  const char* ws = " \t\r\n\f\v";
  auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(ws);
  return std::string(s.substr(b, e - b + 1));
}

// The main configuration document read by field name: a missing key is 0, false
// or empty; a value of the wrong type fails the whole read.
struct ResultReklamIds {
  int ads_max_prob = 0;
  std::vector<ResultReklamId> ids;
  int maxplayer = 0, wait = 0, waitfirst = 0;
  bool waitpause_scoreboard = false, waitpause_ingamedemo = false;
  float interstitial_freq = 0, interstitial_freq_android = 0, interstitial_freq_ios = 0;
  bool boost = false;
  int boosttime = 0;
  float boostfactor = 0;
  bool extracase = false;
  int extracasecount = 0, extracasetime = 0;
  bool SocketStatsEnabled = false;
  std::string SocketStatsUrl;
  float SocketStatsFreq = 0, ScoreboardReklamBekle = 0;
  bool forcecontrol = false;
  int controlid = 0;
  float JumpForceKolaylastir = 0;
  int JumpForceKolaylastirPuan = 0;
  bool tps_button_disabled = false, analytics_http_enabled = false;
  std::string url_stats_api;
  bool tutorial_enabled = false;
  float analog_bunny_mult = 0;
  bool reset_playerinfosent = false;
  float failtime = 0;
  bool demo_record_touches = false, demo_show_touches = false;
  bool waitreset_onsceneload = false, waitreset_onnonracemode_start = false;
  int bos_oda_deneme_max = 0;
  bool enableGhostRecordings = false;
  float ghostRecordingsRatio = 0;
  bool surfRaceModeActiveJson = false, speedrunRaceModeActiveJson = false;
  bool surfRaceModeActiveJson2 = false, speedrunRaceModeActiveJson2 = false;

  // Fills a local record and throws at the first value of the wrong type, so the caller gets
  // either a complete record or none.
  static ResultReklamIds Read(const Value& d) {
    pl::Object(d, "configuration");
    ResultReklamIds r;
    auto I = [&](const char* k) { return pl::OptInt(d, k, 0); };
    auto B = [&](const char* k) { return pl::OptBool(d, k, false); };
    auto F = [&](const char* k) { return float(pl::OptNumber(d, k, 0)); };
    auto S = [&](const char* k) { return pl::OptString(d, k, ""); };
    r.ads_max_prob = I("ads_max_prob");
    // A missing or null "ids" leaves the list empty, while one malformed entry rejects the whole
    // configuration.
    if (pl::Has(d, "ids")) {
      const Value& ids = d.at("ids");
      if (!ids.is_array()) throw PayloadError("\"ids\" is not an array");
      for (const Value& e : ids) {
        pl::Object(e, "ids entry");
        // freq2 is not part of the document; it stays 0 here until ApplyMainConfig computes the
        // running sum.
        ResultReklamId s;
        s.freq = pl::OptInt(e, "freq", 0);
        s.alias = pl::OptString(e, "alias", "");
        s.andbanner = pl::OptString(e, "andbanner", "");
        s.andinters = pl::OptString(e, "andinters", "");
        s.andreward = pl::OptString(e, "andreward", "");
        s.iosbanner = pl::OptString(e, "iosbanner", "");
        s.iosinters = pl::OptString(e, "iosinters", "");
        s.iosreward = pl::OptString(e, "iosreward", "");
        r.ids.push_back(std::move(s));
      }
    }
    r.maxplayer = I("maxplayer");
    r.wait = I("wait");
    r.waitfirst = I("waitfirst");
    r.waitpause_scoreboard = B("waitpause_scoreboard");
    r.waitpause_ingamedemo = B("waitpause_ingamedemo");
    r.interstitial_freq = F("interstitial_freq");
    r.interstitial_freq_android = F("interstitial_freq_android");
    r.interstitial_freq_ios = F("interstitial_freq_ios");
    r.boost = B("boost");
    r.boosttime = I("boosttime");
    r.boostfactor = F("boostfactor");
    r.extracase = B("extracase");
    r.extracasecount = I("extracasecount");
    r.extracasetime = I("extracasetime");
    r.SocketStatsEnabled = B("SocketStatsEnabled");
    r.SocketStatsUrl = S("SocketStatsUrl");
    r.SocketStatsFreq = F("SocketStatsFreq");
    r.ScoreboardReklamBekle = F("ScoreboardReklamBekle");
    r.forcecontrol = B("forcecontrol");
    r.controlid = I("controlid");
    r.JumpForceKolaylastir = F("JumpForceKolaylastir");
    r.JumpForceKolaylastirPuan = I("JumpForceKolaylastirPuan");
    r.tps_button_disabled = B("tps_button_disabled");
    r.analytics_http_enabled = B("analytics_http_enabled");
    r.url_stats_api = S("url_stats_api");
    r.tutorial_enabled = B("tutorial_enabled");
    r.analog_bunny_mult = F("analog_bunny_mult");
    r.reset_playerinfosent = B("reset_playerinfosent");
    r.failtime = F("failtime");
    r.demo_record_touches = B("demo_record_touches");
    r.demo_show_touches = B("demo_show_touches");
    r.waitreset_onsceneload = B("waitreset_onsceneload");
    r.waitreset_onnonracemode_start = B("waitreset_onnonracemode_start");
    r.bos_oda_deneme_max = I("bos_oda_deneme_max");
    r.enableGhostRecordings = B("enableGhostRecordings");
    r.ghostRecordingsRatio = F("ghostRecordingsRatio");
    r.surfRaceModeActiveJson = B("surfRaceModeActiveJson");
    r.speedrunRaceModeActiveJson = B("speedrunRaceModeActiveJson");
    r.surfRaceModeActiveJson2 = B("surfRaceModeActiveJson2");
    r.speedrunRaceModeActiveJson2 = B("speedrunRaceModeActiveJson2");
    return r;
  }
};

// Gives nullopt on a parse failure and fills the error text if the caller passed somewhere to put
// it. Trimming also removes form feeds and vertical tabs at the ends, which JSON does not count as
// whitespace.
std::optional<Value> ParseDocument(std::string_view body, std::string* error) {
  std::string perr;
  auto v = net::json::Parse(Trimmed(body), &perr);
  if (!v && error) *error = "parse error: " + perr;
  return v;
}

}  // namespace

// Everything that can reject the document happens before the first assignment. After that, a key
// missing from the document overwrites its target with 0, false or an empty string, except where a
// test for > 0 guards the assignment and the earlier value stays.
bool WebReklamId::ApplyMainConfig(std::string_view body, std::string* error, const std::function<int(int)>& draw) {
  auto doc = ParseDocument(body, error);
  if (!doc) return false;
  ResultReklamIds r;
  try {
    r = ResultReklamIds::Read(*doc);
  } catch (const std::exception& e) {
    if (error) *error = std::string("configuration: ") + e.what();
    return false;
  }
  skarvConfigFetched = true;
  engine::Log::Info("------");

  // Advertising unit set, drawn by weight.
  int sum = 0;
  // A zero or negative weight adds nothing, so that set shares its predecessor's running sum.
  // Weights 3, 0, 2 give freq2 values 3, 3, 5 and a total of 5.
  for (auto& s : r.ids) {
    sum += s.freq > 0 ? s.freq : 0;
    s.freq2 = sum;
    engine::Log::Infof("{} freq: {}", s.alias, s.freq);
  }
  // Copied only after the loop, so the stored sets carry their running sums.
  reklamIds = r.ids;
  // Cleared first, so that a document without a positive weight does not keep the choice made from
  // an earlier one.
  randomReklam.reset();
  if (sum > 0) {
    // The first set whose running sum exceeds the draw wins, which gives each set as many winning
    // draws as its weight. With sums 3, 3, 5, draws 0 to 2 pick the first set and 3 or 4 the
    // third; the second, of weight 0, cannot be reached.
    const int a = Draw(draw, sum);
    for (auto& s : r.ids)
      if (s.freq2 > a) {
        randomReklam = s;
        break;
      }
  }
  engine::Log::Info("randomReklam: " + (randomReklam ? randomReklam->alias : std::string()));
  engine::Log::Infof("ads_max_prob: {}", r.ads_max_prob);
  RemoteTunables::ads_max_prob = r.ads_max_prob;

  GameState::maxplayer = r.maxplayer;
  RemoteTunables::wait = r.wait;
  // The order of these two lines matters: on a first start a positive waitfirst replaces the
  // counter just set from wait. With wait 60 and waitfirst 120 the counter ends at 120 on the
  // first start and at 60 afterwards.
  if (r.wait > 0) GameState::set_reklam_sayac(r.wait);
  if (r.waitfirst > 0 && Prefs::FirstStart()) GameState::set_reklam_sayac(r.waitfirst);
  RemoteTunables::waitpause_scoreboard = r.waitpause_scoreboard;
  RemoteTunables::waitpause_ingamedemo = r.waitpause_ingamedemo;
  GameState::ReklamFreq = r.interstitial_freq;
  GameState::ReklamFreqAndroid = r.interstitial_freq_android;
  GameState::ReklamFreqIOS = r.interstitial_freq_ios;
  GameState::BoostEnabled = r.boost;
  GameState::BoostTime = r.boosttime;
  GameState::BoostFactor = r.boostfactor;
  GameState::ExtraCaseEnabled = r.extracase;
  GameState::ExtraCaseCount = r.extracasecount;
  GameState::ExtraCaseTime = r.extracasetime;
  GameState::SocketStatsEnabled = r.SocketStatsEnabled;
  GameState::SocketStatsUrl = r.SocketStatsUrl;
  if (r.SocketStatsFreq > 0) GameState::SocketStatsFreq = r.SocketStatsFreq;
  if (r.ScoreboardReklamBekle > 0) GameState::ScoreboardReklamBekle = r.ScoreboardReklamBekle;
  engine::Log::Warning(std::string("reklamIds.forcecontrol: ") + TrueFalse(r.forcecontrol));
  engine::Log::Warningf("reklamIds.controlid: {}", r.controlid);
  // The threshold decides for both values: if it is 0 or missing, neither is changed, even when
  // the document does give JumpForceKolaylastir.
  if (r.JumpForceKolaylastirPuan > 0) {
    GameState::JumpForceKolaylastirPuan = r.JumpForceKolaylastirPuan;
    GameState::JumpForceKolaylastir = r.JumpForceKolaylastir;
    engine::Log::Warningf("GameState.JumpForceKolaylastirPuan: {}", GameState::JumpForceKolaylastirPuan);
    engine::Log::Warningf("GameState.JumpForceKolaylastir: {}", GameState::JumpForceKolaylastir);
  }
  RemoteTunables::tps_button_disabled = r.tps_button_disabled;
  RemoteTunables::analytics_http_enabled = r.analytics_http_enabled;
  ConfigApi::urlStatsApi = r.url_stats_api;
  RemoteTunables::tutorial_enabled = r.tutorial_enabled;
  GameState::analog_bunny_mult = r.analog_bunny_mult;
  NetworkTunables::reset_playerinfosent = r.reset_playerinfosent;
  engine::Log::Info(std::string("Network.reset_playerinfosent: ") + TrueFalse(r.reset_playerinfosent));
  NetworkTunables::failtime = r.failtime;
  engine::Log::Infof("Network.failtime: {}", r.failtime);
  RemoteTunables::demo_record_touches = r.demo_record_touches;
  RemoteTunables::demo_show_touches = r.demo_show_touches;
  // Has no key of its own; it follows demo_show_touches.
  RemoteTunables::controlButtonsActive = r.demo_show_touches;
  RemoteTunables::waitreset_onsceneload = r.waitreset_onsceneload;
  RemoteTunables::waitreset_onnonracemode_start = r.waitreset_onnonracemode_start;
  NetworkTunables::BosOdaDenemeMax = r.bos_oda_deneme_max;
  RemoteTunables::enableGhostRecordingsJson = r.enableGhostRecordings;
  engine::Log::Info(std::string("enableGhostRecordings JSON: ") + TrueFalse(r.enableGhostRecordings));
  RemoteTunables::ghostRecordingsRatio = r.ghostRecordingsRatio;
  engine::Log::Infof("ghostRecordingsRatio: {}", r.ghostRecordingsRatio);
  RemoteTunables::surfRaceModeActiveJson = r.surfRaceModeActiveJson;
  RemoteTunables::speedrunRaceModeActiveJson = r.speedrunRaceModeActiveJson;
  RemoteTunables::surfRaceModeActiveJson2 = r.surfRaceModeActiveJson2;
  RemoteTunables::speedrunRaceModeActiveJson2 = r.speedrunRaceModeActiveJson2;
  engine::Log::Warningf("++++ WAIT: {}", r.wait);
  return true;
}

// An empty "servers" array is a valid answer: it empties GameServers and returns true, but leaves
// ServerURL and ServerName as they were. A missing or null "servers" is a failure and keeps the
// previous list.
bool WebReklamId::ApplyServerList(std::string_view body, std::string* error, const std::function<int(int)>& draw) {
  auto doc = ParseDocument(body, error);
  if (!doc) return false;
  std::vector<GameServerInfo> list;
  try {
    pl::Object(*doc, "server list");
    if (!pl::Has(*doc, "servers")) {
      engine::Log::Error("routineGetInfoServers resultServers.servers == null");
      // RoutineGetInfoServers compares against this exact text to avoid logging the same failure
      // twice, so change both places together.
      if (error) *error = "servers missing";
      return false;
    }
    const Value& arr = doc->at("servers");
    if (!arr.is_array()) throw PayloadError("\"servers\" is not an array");
    for (const Value& e : arr) {
      pl::Object(e, "server");
      // Missing fields become empty or 0 and do not reject the entry. friendsUrl is not read and
      // stays empty.
      GameServerInfo g;
      g.name = pl::OptString(e, "name");
      g.url = pl::OptString(e, "url");
      g.online = pl::OptInt(e, "online");
      list.push_back(std::move(g));
    }
  } catch (const std::exception& e) {
    if (error) *error = std::string("server list: ") + e.what();
    return false;
  }
  GameState::GameServers = list;
  for (auto& g : list) {
    engine::Log::Info("server name " + g.name);
    engine::Log::Info("server url " + g.url);
    engine::Log::Infof("server online {}", g.online);
  }
  // Must come before the pick, since Draw returns 0 for an empty list and that would index past
  // its end.
  if (list.empty()) return true;
  // The online count plays no part in the choice. The clamp in Draw keeps the index within the
  // list.
  const GameServerInfo& pick = list[size_t(Draw(draw, int(list.size())))];
  engine::Log::Info("random Server url: " + pick.url);
  engine::Log::Info("random Server name: " + pick.name);
  engine::Log::Infof("random Server online: {}", pick.online);
  GameState::ServerURL = pick.url;
  GameState::ServerName = pick.name;
  menuRandomSocketServerFetched = true;
  return true;
}

// The instance that registered first stays. A later one returns before SetInstance, so it does not
// take over the registration while it is being destroyed.
void WebReklamId::Awake() {
  if (auto* other = i(); other && other != this) {
    engine::Destroy(gameObject());
    return;
  }
  SetInstance(this);
  if (!transform()->parent()) engine::DontDestroyOnLoad(gameObject());
}

void WebReklamId::Start() {
  // Keeps a duplicate that Awake turned away from sending requests of its own.
  if (i() != this) return;
  getRandomReklam();
  getServers();
  // The first fetches have already begun above; this check is there to repeat those that did not
  // end in an applied document.
  InvokeRepeating(&WebReklamId::ReklamIdGetirKontrol, 10, 15);
}

void WebReklamId::OnDestroy() { ClearInstance(this); }

// The two documents are retried independently, so one that has arrived is not fetched again
// because the other failed.
void WebReklamId::ReklamIdGetirKontrol() {
  if (!ready) {
    engine::Log::Warning("ReklamIdGetirKontrol id yeniden cekiliyor - ready degil");
    getRandomReklam();
  } else {
    engine::Log::Warning("ReklamIdGetirKontrol zaten ready");
  }
  if (!ready2) {
    engine::Log::Warning("getServers cekiliyor - ready degil");
    getServers();
  } else {
    engine::Log::Warning("getServers zaten ready");
  }
  // No method here sets either flag back to false, so the check is not needed again once both are
  // true.
  if (ready && ready2) CancelInvoke(&WebReklamId::ReklamIdGetirKontrol);
}

// Stops the earlier routine first, so that two fetches of the same document do not run side by
// side and apply one after the other. An id of 0 means none was started; the id is not cleared
// when a routine finishes.
void WebReklamId::getRandomReklam() {
  if (configRoutine_) StopRoutine(configRoutine_);
  configRoutine_ = StartRoutine(RoutineGetConfig());
}

void WebReklamId::getServers() {
  if (serversRoutine_) StopRoutine(serversRoutine_);
  serversRoutine_ = StartRoutine(RoutineGetInfoServers());
}

// The status describes the transfer only. A response that arrives but cannot be applied leaves
// Success and an empty message, while ready stays false and so the repeating check tries again.
engine::Routine WebReklamId::RoutineGetConfig() {
  net::http::Request www;
  www.url = ConfigApi::urlMainConfig();
  Util::AddInfoHeaders(www);
  // Logged before the request is moved into Send, after which the contents of www can no longer be
  // relied on.
  engine::Log::Info("ConfigApi.urlMainConfig: " + www.url);
  auto pending = GameHttp().Send(std::move(www));
  net::http::Response r = co_await engine::Await(pending);
  if (!r.ok) {
    getConfigStatus = ConnectionStatus::Fail;
    getConfigErrorMessage = r.error;
    engine::Log::Error(r.error);
    co_return;
  }
  getConfigStatus = ConnectionStatus::Success;
  getConfigErrorMessage.clear();
  std::string err;
  if (!ApplyMainConfig(r.body, &err)) {
    engine::Log::Error("routineGetConfig " + err);
    co_return;
  }
  // Set before the event is raised, so listeners already see the configuration as ready.
  ready = true;
  if (OnJsonUpdated.Count() > 0) OnJsonUpdated.Invoke();
}

// Follows the same steps as RoutineGetConfig, with its own status, message, flag and event, so the
// two can finish in either order.
engine::Routine WebReklamId::RoutineGetInfoServers() {
  engine::Log::Info("server routineGetInfoServers www get");
  net::http::Request www;
  www.url = ConfigApi::urlServers();
  Util::AddInfoHeaders(www);
  auto pending = GameHttp().Send(std::move(www));
  net::http::Response r = co_await engine::Await(pending);
  if (!r.ok) {
    engine::Log::Error("routineGetInfoServers");
    engine::Log::Error(r.error);
    getServersStatus = ConnectionStatus::Fail;
    getServersErrorMessage = r.error;
    co_return;
  }
  getServersStatus = ConnectionStatus::Success;
  getServersErrorMessage.clear();
  std::string err;
  if (!ApplyServerList(r.body, &err)) {
    // ApplyServerList has already logged the missing list itself.
    if (err != "servers missing") engine::Log::Error("routineGetInfoServers " + err);
    co_return;
  }
  ready2 = true;
  if (OnServersUpdated.Count() > 0) OnServersUpdated.Invoke();
}

// Clears this class's static results only. The ready flags belong to the component, and event
// listeners and the values already applied to GameState and the tunables stay.
void WebReklamId::ResetForTests() {
  getConfigStatus = getServersStatus = ConnectionStatus::Unset;
  getConfigErrorMessage.clear();
  getServersErrorMessage.clear();
  skarvConfigFetched = menuRandomSocketServerFetched = false;
  randomReklam.reset();
  reklamIds.clear();
}

}  // namespace game
