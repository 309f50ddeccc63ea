#pragma once
// The client information headers, the game's one HTTP client (completions on the
// main thread) and the guarded payload readers every network handler uses.
#include <stdexcept>
#include <string>
#include <string_view>

#include "net/http/Client.h"
#include "net/json/Json.h"

namespace game {

struct Util {
  // Adds, in this order: x-app-version, x-app-installerName, x-app-installMode,
  // x-app-platform, x-app-identifier. Returns the same request.
  static net::http::Request& AddInfoHeaders(net::http::Request& www);
  static net::http::Headers InfoHeaders();
};

// The process-wide HTTP client; its completions run on the engine's main thread.
net::http::Client& GameHttp();
// Ends transfers in flight (bounded) and drops the client; the next use makes a new one.
void ShutdownGameHttp();

// Ordinal text comparison: character codes from the left, then the length decides.
int CompareOrdinal(std::string_view a, std::string_view b);

// A payload that does not have the shape a handler needs.
struct PayloadError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

namespace payload {
using Value = net::json::Value;
// The value must be a JSON object.
const Value& Object(const Value& v, std::string_view what = "payload");
// Required keys: missing or of the wrong type throws PayloadError.
const Value& Req(const Value& o, std::string_view key);
std::string ReqString(const Value& o, std::string_view key);
double ReqNumber(const Value& o, std::string_view key);
int ReqInt(const Value& o, std::string_view key);  // truncated toward zero, saturating
bool ReqBool(const Value& o, std::string_view key);
// Keys with a default: missing (or null) gives the default; a wrong type still throws.
std::string OptString(const Value& o, std::string_view key, std::string def = {});
double OptNumber(const Value& o, std::string_view key, double def = 0);
int OptInt(const Value& o, std::string_view key, int def = 0);
bool OptBool(const Value& o, std::string_view key, bool def = false);
bool Has(const Value& o, std::string_view key);  // present and not null
}  // namespace payload

}  // namespace game
