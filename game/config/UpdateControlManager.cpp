/*
 * Runs the update check, the repeating poll of online totals and the probe of alternative info
 * service bases. Each one sends its request from a routine that waits for the response, logs
 * failures and gives up on that request without retrying it. The update and totals bodies go to
 * static Apply functions that parse them and write the results to GameState, after which the
 * routine updates the panel or raises the event. The probe keeps its results in the static
 * activeWebApis.
 */
#include "game/config/UpdateControlManager.h"

#include <charconv>

#include "engine/core/Log.h"
#include "engine/platform/Application.h"
#include "engine/platform/Services.h"
#include "game/config/ConfigApi.h"
#include "game/config/Util.h"
#include "game/core/GameState.h"

namespace game {

namespace pl = payload;
using net::json::Value;

namespace {
std::string Trim(const std::string& s) {
  const char* ws = " \t\r\n\f\v";
  auto b = s.find_first_not_of(ws);
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}
}  // namespace

// Returns 0 both for a failed parse and for equal versions, so a caller that must tell them apart
// passes parsed, which turns true only once every field has been read.
int UpdateControlManager::ApplyUpdateDocument(const std::string& body, const std::string& appVersion, bool* parsed) {
  if (parsed) *parsed = false;
  std::string err;
  auto doc = net::json::Parse(Trim(body), &err);
  SkarvaneVersionInfo v;
  try {
    if (!doc) throw PayloadError(err);
    pl::Object(*doc, "update document");
    v.android_version = pl::OptString(*doc, "android_version");
    v.android_url = pl::OptString(*doc, "android_url");
    v.android_message = pl::OptString(*doc, "android_message");
    v.ios_version = pl::OptString(*doc, "ios_version");
    v.ios_url = pl::OptString(*doc, "ios_url");
    v.ios_message = pl::OptString(*doc, "ios_message");
    v.chartboost_ratio = pl::OptString(*doc, "chartboost_ratio");
  } catch (const std::exception& e) {
    engine::Log::Error(std::string("UpdateKontrol ") + e.what());
    return 0;
  }
  if (parsed) *parsed = true;
  // Assigned after the try block, so a body with a wrongly typed field leaves the previous
  // document and the other GameState values untouched.
  GameState::Json = v;
  {
    float ratio = 0;
    const char* b = v.chartboost_ratio.data();
    const char* e = b + v.chartboost_ratio.size();
    auto res = std::from_chars(b, e, ratio);
    // The number must use up the whole text: "0.5" is stored, while "0.5x" or an empty string
    // keeps the current ratio.
    if (!v.chartboost_ratio.empty() && res.ec == std::errc() && res.ptr == e) GameState::ChartboostGosterimOran = ratio;
  }
  // Positive when the offered text sorts after the running one: "1.4.1" against "1.4" gives 2, the
  // difference in length.
  const int updatedurum = CompareOrdinal(v.android_version, appVersion);
  engine::Log::Infof("updatedurum: {}", updatedurum);
  GameState::UpdateDurum = updatedurum;
  updateLink = v.android_url;
  return updatedurum;
}

void UpdateControlManager::Start() {
  if (updateChecked) return;
  // Set before the request goes out, so a later Start in the same process sends no second check,
  // even if this one fails.
  updateChecked = true;
  StartRoutine(UpdateKontrol());
}

engine::Routine UpdateControlManager::UpdateKontrol() {
  engine::Log::Info("UpdateKontrol");
  net::http::Request www;
  www.url = ConfigApi::urlUpdateCheck();
  Util::AddInfoHeaders(www);
  auto pending = GameHttp().Send(std::move(www));
  net::http::Response r = co_await engine::Await(pending);
  if (!r.ok) {
    engine::Log::Error(r.error);
    co_return;
  }
  engine::Log::Info(r.body);
  bool parsed = false;
  const int updatedurum = ApplyUpdateDocument(r.body, engine::Application::Version(), &parsed);
  // Past this point GameState::Json holds the document just applied, which the dereferences below
  // rely on.
  if (!parsed || updatedurum <= 0) co_return;
  if (auto* t = txtMessage.get()) t->SetText(GameState::Json->android_message);
  if (auto* t = txtVersion.get()) t->SetText(GameState::Json->android_version);
  if (auto* p = pnlUpdate.get()) {
    p->transform()->SetLocalPosition(engine::Vec3(0));
    p->SetActive(true);
  }
}

void UpdateControlManager::UpdateSkarvane() {
  engine::Log::Info("UpdateSkarvane: " + updateLink);
  engine::Url::Open(updateLink);
}

// Collects everything in locals and writes GameState last, so one bad entry rejects the whole body
// and changes nothing there. A missing or null "mapstotal" is accepted and results in an empty
// map.
bool OnlineInfoApiManager::ApplyTotals(const std::string& body, std::string* error) {
  std::string err;
  auto doc = net::json::Parse(Trim(body), &err);
  try {
    if (!doc) throw PayloadError(err);
    pl::Object(*doc, "online totals");
    const int total = pl::OptInt(*doc, "totaluser");
    const int limit = pl::OptInt(*doc, "roomlimit");
    std::map<std::string, int> maps;
    if (pl::Has(*doc, "mapstotal")) {
      const Value& arr = doc->at("mapstotal");
      if (!arr.is_array()) throw PayloadError("\"mapstotal\" is not an array");
      for (const Value& e : arr) {
        pl::Object(e, "mapstotal entry");
        // A repeated map name keeps its first count.
        maps.emplace(pl::OptString(e, "map"), pl::OptInt(e, "online"));
      }
    }
    GameState::totalOnline = total;
    GameState::dictMapOnline = std::move(maps);
    GameState::maxplayer = limit;
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return false;
  }
  return true;
}

void OnlineInfoApiManager::Start() { InvokeRepeating(&OnlineInfoApiManager::GetOnlineInfo, 0, 5); }

void OnlineInfoApiManager::GetOnlineInfo() { StartRoutine(Fetch()); }

engine::Routine OnlineInfoApiManager::Fetch() {
  // The per-map counts are dropped before the request, so they stay empty while it is pending and
  // after a failure. totalOnline and maxplayer keep their last values until a body is applied.
  GameState::dictMapOnline.clear();
  net::http::Request www;
  www.url = ConfigApi::urlInfoTotal();
  Util::AddInfoHeaders(www);
  auto pending = GameHttp().Send(std::move(www));
  net::http::Response r = co_await engine::Await(pending);
  if (!r.ok) {
    engine::Log::Error("OnlineInfoApiManager " + r.error);
    co_return;
  }
  engine::Log::Info(r.body);
  std::string err;
  if (!ApplyTotals(r.body, &err)) {
    engine::Log::Error("OnlineInfoApiManager " + err);
    co_return;
  }
  if (OnOnlineTotals.Count() > 0) OnOnlineTotals.Invoke();
}

void ApibaseReload::Awake() {
  if (WebApiUrls.empty()) {
    const std::string& host = ConfigApi::Settings().infoProbeHost;
    for (int port : {60007, 60009, 60008}) WebApiUrls.push_back("http://" + host + ":" + std::to_string(port));
  }
}

void ApibaseReload::UpdateWebApiUrls() {
  engine::Log::Info("ApibaseReload");
  // Ends a probe still under way first, because two of them would clear and fill the same
  // activeWebApis.
  StopAllRoutines();
  StartRoutine(Probe());
}

engine::Routine ApibaseReload::Probe() {
  activeWebApis.clear();
  // The loop walks a copy because WebApiUrls is public and could change while the routine is
  // suspended, which would invalidate the iterators.
  const auto bases = WebApiUrls;
  for (const auto& base : bases) {
    net::http::Request www;
    www.url = base + "/infototal";
    // Bases are tried one after another, so with three silent hosts the probe takes about 9
    // seconds. Those that answer are added as they do, so readers can see a partial list
    // meanwhile.
    www.timeout = std::chrono::milliseconds(3000);
    auto pending = GameHttp().Send(std::move(www));
    net::http::Response r = co_await engine::Await(pending);
    if (r.ok) {
      engine::Log::Info("request success: " + base);
      engine::Log::Info(r.body);
      activeWebApis.push_back(base);
    } else {
      engine::Log::Warning(r.error + " " + base);
    }
  }
}

}  // namespace game
