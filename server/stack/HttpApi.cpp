/*
 * Turns HTTP requests into calls on the domain objects of HttpDomain and their results into JSON,
 * text or file answers. AddHttpRoutes registers the handlers; each one picks out the path
 * parameters, query values or form fields it needs and wraps what the domain gives back. Handlers
 * wrapped in Guard answer an exception with a 500. The handlers copy HttpDomain, whose members are
 * references, so the domain objects must outlive the server that holds the routes.
 */
#include "server/stack/HttpApi.h"

#include <charconv>
#include <fstream>
#include <iterator>

#include "engine/core/Log.h"
#include "net/http/Multipart.h"
#include "server/core/Text.h"

namespace server {
namespace {

using net::http::Request;
using net::http::Response;

// Passes the domain's own status through, so a refusal decided there reaches the client with its
// code and not as a 200.
Response Answer(const ApiAnswer& a) { return Response::Json(a.body, a.status); }

// Accepts a value only if the whole text is one int in range: "12" gives 12 and "-3" gives -3,
// while "12x", "+5", an empty value or an overflowing number gives the fallback. Callers get no
// sign that a value was refused.
int QueryInt(const Request& r, std::string_view key, int fallback) {
  auto v = r.Query(key);
  if (!v) return fallback;
  int x = fallback;
  auto [p, ec] = std::from_chars(v->data(), v->data() + v->size(), x);
  return ec == std::errc() && p == v->data() + v->size() ? x : fallback;
}

// Every handler answers; a store failure becomes a 500 with a short text, logged once.
template <class F>
net::http::Handler Guard(const char* what, F f) {
  // The handler keeps the pointer what, not a copy of the text, so callers must pass a string that
  // lives as long as the route, such as a literal.
  return [what, f](const Request& r) -> Response {
    try {
      return f(r);
    } catch (const std::exception& e) {
      engine::Log::Errorf("http {}: {}", what, e.what());
      return Response::Error(500, "internal error");
    }
  };
}

}  // namespace

void AddHttpRoutes(net::http::Server& http, HttpDomain d, const Settings& settings) {
  // Configuration host.
  http.Get("/skarv-config.json", Guard("config", [d](const Request&) { return Response::Json(d.config.Get()); }));

  // Information service.
  http.Get("/servers", Guard("servers", [d](const Request&) { return Response::Json(d.registry.Servers()); }));
  // The capacity is copied at registration, so the handler does not depend on the settings
  // reference; a later change to the settings does not show here.
  http.Get("/infototal", Guard("infototal", [d, cap = settings.roomCapacity](const Request&) {
             return Response::Json(d.registry.InfoTotal(cap));
           }));
  http.Get("/skarv-update.json", Guard("update", [d](const Request&) { return Response::Json(d.update.Get()); }));
  http.Get("/map/{name}", Guard("map", [d](const Request& r) {
             const std::string& map = r.params.at("name");
             // A name that fails the check gets an ordinary answer with an empty list, and the
             // registry is not asked.
             if (!IsRoomName(map)) return Response::Json(Json{{"mapinfos", Json::array()}});
             return Response::Json(d.registry.MapInfo(map));
           }));
  http.Get("/code/{server}/{room}", Guard("code", [d](const Request& r) {
             return Response::Json(d.registry.CodeAnswer(r.params.at("server"), r.params.at("room"), r.remoteAddress));
           }));
  http.Get("/room/{code}", Guard("room", [d](const Request& r) {
             return Response::Json(d.registry.RoomAnswer(r.params.at("code"), r.remoteAddress));
           }));
  http.Get("/date", [d](const Request&) { return Response::Text(UtcDateText(d.clock.NowMs())); });

  // Ghost service and ghost file store.
  http.Get("/ghostcount/{map}", Guard("ghostcount", [d](const Request& r) {
             return Response::Json(d.ghosts.Count(r.params.at("map")));
           }));
  http.Post("/ghostupload", Guard("ghostupload", [d](const Request& r) {
              return Answer(d.ghosts.Upload(r.body, r.remoteAddress));
            }));
  http.Get("/ghostids/{map}", Guard("ghostids", [d](const Request& r) {
             return Response::Json(d.ghosts.Ids(r.params.at("map"), QueryInt(r, "failCount", 0),
                                                QueryInt(r, "successCount", 0), QueryInt(r, "rankid", 0)));
           }));
  http.Get("/ghostfiles/{id}", Guard("ghostfiles", [d](const Request& r) {
             auto g = d.ghosts.File(r.params.at("id"));
             if (!g) return Response::Error(404, "no such ghost");
             Response res;
             res.contentType = "application/json";
             res.body = std::move(*g);
             return res;
           }));

  // Demo upload service and demo file store.
  http.Post("/demoupload", Guard("demoupload", [d](const Request& r) {
              std::string error;
              auto form = net::http::ParseMultipart(r, &error);
              if (!form) return Response::Json(Json{{"status", "fail"}, {"message", "not a multipart form"}, {"fileName", ""}}, 400);
              const auto* token = form->Find("demoRandom");
              const auto* roomGuid = form->Find("roomGuid");
              const auto* data = form->Find("demoData");
              // Find gives null for a missing field, so all three are tested before any is read.
              // Both refusals use the keys status, message and fileName with code 400.
              if (!token || !roomGuid || !data)
                return Response::Json(
                    Json{{"status", "fail"}, {"message", "demoRandom, roomGuid and demoData are required"}, {"fileName", ""}},
                    400);
              return Answer(d.demos.Upload(token->data, roomGuid->data, data->data));
            }));
  // The run check's verdict on a stored demo ("pending" until the check ran).
  http.Get("/demoverdict/{file}", Guard("demoverdict", [d](const Request& r) {
             auto v = d.demos.VerdictOf(r.params.at("file"));
             if (!v) return Response::Error(404, "no such demo");
             return Response::Json(*v);
           }));
  http.Get("/demos/{file}", Guard("demos", [d](const Request& r) {
             // Only names the store made and recorded are answered; no request text reaches a path.
             auto path = d.demos.Find(r.params.at("file"));
             if (!path) return Response::Error(404, "no such demo");
             std::ifstream in(*path, std::ios::binary);
             // The store knows the name but the file cannot be opened; the client sees the same
             // 404 as for an unknown name.
             if (!in) return Response::Error(404, "no such demo");
             Response res;
             res.contentType = "application/gzip";
             // Reads the whole file into memory; binary mode above keeps the gzip bytes unchanged
             // on every platform.
             res.body.assign(std::istreambuf_iterator<char>(in), {});
             return res;
           }));

  // Log listener of the game's start-up statistic (token in the query, small JSON body).
  http.Put("/stats", Guard("stats", [d](const Request& r) {
             return Answer(d.stats.Record(r.Query("token").value_or(""), r.Query("type").value_or(""), r.body));
           }));

  // Claim endpoint of the return reward; the answer is not read by the game.
  auto claim = [](const Request&) { return Response::Json(Json{{"status", "ok"}}); };
  http.Get("/claim/", claim);
  http.Get("/claim", claim);
}

}  // namespace server
