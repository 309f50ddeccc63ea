/*
 * Holds what the service calls share: the identifying headers, one lazily created HTTP client, a
 * byte-wise text comparison and typed readers for JSON payloads. The readers report bad input by
 * throwing PayloadError, so callers wrap a whole document in one try block. The Opt readers check
 * with Has and then pass present values to the Req readers.
 */
#include "game/config/Util.h"

#include <memory>
#include <mutex>

#include "engine/core/Dispatcher.h"
#include "engine/platform/Application.h"
#include "game/config/ConfigApi.h"
#include "game/core/ExtensionMath.h"

namespace game {

net::http::Headers Util::InfoHeaders() {
  const auto& f = engine::Application::Facts();
  return {{"x-app-version", f.version},
          {"x-app-installerName", f.installerName},
          {"x-app-installMode", std::string(engine::InstallModeName(f.installMode))},
          {"x-app-platform", f.platformName},
          {"x-app-identifier", ConfigApi::Settings().appIdentifier}};
}

// Appends without looking for existing entries, so a second call on the same request repeats the
// headers.
net::http::Request& Util::AddInfoHeaders(net::http::Request& www) {
  for (auto& h : InfoHeaders()) www.headers.push_back(std::move(h));
  return www;
}

namespace {
std::mutex httpMu;
std::unique_ptr<net::http::Client>& HttpSlot() {
  static std::unique_ptr<net::http::Client> c;
  return c;
}
}  // namespace

// The lock covers creation and lookup but not use of the returned reference, which must not be
// used once ShutdownGameHttp has destroyed the client. A call after that creates a new one.
net::http::Client& GameHttp() {
  std::lock_guard lock(httpMu);
  auto& c = HttpSlot();
  if (!c) {
    net::http::ClientOptions o;
    // Hands the client's work to the main thread dispatcher instead of running it on the calling
    // thread.
    o.executor = [](std::function<void()> work) { engine::MainThreadDispatcher::Get().Post(std::move(work)); };
    c = std::make_unique<net::http::Client>(std::move(o));
  }
  return *c;
}

void ShutdownGameHttp() {
  std::unique_ptr<net::http::Client> c;
  {
    std::lock_guard lock(httpMu);
    // Takes the client out under the lock but shuts it down after release, so a GameHttp call made
    // meanwhile does not wait on the shutdown.
    c = std::move(HttpSlot());
  }
  if (c) c->Shutdown();
}

int CompareOrdinal(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // Compared as unsigned, so bytes from 0x80 up sort after ASCII even where char is signed.
    const auto ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
    if (ca != cb) return int(ca) - int(cb);
  }
  return int(a.size()) - int(b.size());
}

namespace payload {

namespace {
std::string K(std::string_view key) { return std::string(key); }
const char* TypeName(const Value& v) { return v.type_name(); }
}  // namespace

const Value& Object(const Value& v, std::string_view what) {
  if (!v.is_object()) throw PayloadError(std::string(what) + " is " + TypeName(v) + ", not an object");
  return v;
}

// A null value counts as absent, whereas Req returns it and the typed Req readers then reject it.
bool Has(const Value& o, std::string_view key) {
  if (!o.is_object()) return false;
  auto it = o.find(K(key));
  return it != o.end() && !it->is_null();
}

const Value& Req(const Value& o, std::string_view key) {
  Object(o);
  auto it = o.find(K(key));
  if (it == o.end()) throw PayloadError("key \"" + K(key) + "\" is missing");
  return *it;
}

std::string ReqString(const Value& o, std::string_view key) {
  const Value& v = Req(o, key);
  if (!v.is_string()) throw PayloadError("\"" + K(key) + "\" is " + TypeName(v) + ", not a string");
  return v.get<std::string>();
}
double ReqNumber(const Value& o, std::string_view key) {
  const Value& v = Req(o, key);
  if (!v.is_number()) throw PayloadError("\"" + K(key) + "\" is " + TypeName(v) + ", not a number");
  return v.get<double>();
}
int ReqInt(const Value& o, std::string_view key) { return ToInt(ReqNumber(o, key)); }
bool ReqBool(const Value& o, std::string_view key) {
  const Value& v = Req(o, key);
  if (!v.is_boolean()) throw PayloadError("\"" + K(key) + "\" is " + TypeName(v) + ", not a boolean");
  return v.get<bool>();
}

// Falls back to def for a missing or null key, but a present value of the wrong type still throws.
// Object(o) makes a non-object throw too, where Has alone would just answer false.
std::string OptString(const Value& o, std::string_view key, std::string def) {
  return Has(Object(o), key) ? ReqString(o, key) : def;
}
double OptNumber(const Value& o, std::string_view key, double def) {
  return Has(Object(o), key) ? ReqNumber(o, key) : def;
}
int OptInt(const Value& o, std::string_view key, int def) { return Has(Object(o), key) ? ReqInt(o, key) : def; }
bool OptBool(const Value& o, std::string_view key, bool def) { return Has(Object(o), key) ? ReqBool(o, key) : def; }

}  // namespace payload
}  // namespace game
