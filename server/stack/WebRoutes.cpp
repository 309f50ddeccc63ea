/*
 * Serves the web pages and the board, demo and map data behind them, with headers that restrict
 * what a page may load. Requests pass through Guard, which adds those headers through Harden and
 * answers an exception with a 500. Page files are found by a name that WebPageType must accept
 * first; the data routes ask the WebBoards object. That object is kept by pointer and must outlive
 * the server, while the folder paths are copied into the handlers.
 */
#include "server/stack/WebRoutes.h"

#include "engine/core/Log.h"
#include "server/core/Text.h"

namespace server {
namespace {

using net::http::Request;
using net::http::Response;

// Every answer of the pages says what it is and may only load from this origin.
Response Harden(Response r) {
  r.headers.emplace_back("X-Content-Type-Options", "nosniff");
  r.headers.emplace_back("Cache-Control", "no-cache");
  // Tests only the start of the type, so "text/html; charset=utf-8" matches; JSON, scripts and
  // styles go out without this policy.
  if (r.contentType.rfind("text/html", 0) == 0)
    r.headers.emplace_back("Content-Security-Policy",
                           "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
                           "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
  return r;
}

Response NotFound(const char* why) {
  Response r = Response::Error(404, "not found");
  r.reason = why;
  return r;
}

template <class F>
net::http::Handler Guard(const char* what, F f) {
  return [what, f](const Request& r) -> Response {
    try {
      return Harden(f(r));
    } catch (const std::exception& e) {
      engine::Log::Errorf("http {}: {}", what, e.what());
      return Response::Error(500, "internal error");
    }
  };
}

Response Page(const std::filesystem::path& root, const std::string& name) {
  const std::string type = WebPageType(name);
  if (type.empty()) return NotFound("not a page name");
  // The name is checked above; File still refuses anything outside the folder.
  Response r = Response::File(root, name);
  // Only a found file gets the page type; an error answer keeps its own.
  if (r.status == 200) r.contentType = type;
  return r;
}

}  // namespace

// Gives the content type, or an empty string for a refused name. The part before the last dot must
// be 1 to 64 characters of a-z, 0-9, _ or -: "top-10.html" passes, while ".html", "Top.js",
// "a.b.js" and names with a slash do not.
std::string WebPageType(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot > 64) return {};
  for (char c : name.substr(0, dot))
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')) return {};
  const std::string_view ext = name.substr(dot);
  if (ext == ".html") return "text/html; charset=utf-8";
  if (ext == ".js") return "text/javascript; charset=utf-8";
  if (ext == ".css") return "text/css; charset=utf-8";
  return {};
}

void AddWebRoutes(net::http::Server& http, WebBoards& boards, const WebFolders& folders) {
  WebBoards* b = &boards;
  // The slash matters: relative links in the page resolve under /web/ only when the address ends
  // with it.
  http.Get("/web", Guard("web", [](const Request&) {
             Response r;
             r.status = 301;
             r.headers.emplace_back("Location", "/web/");
             return r;
           }));
  http.Get("/web/", Guard("web", [root = folders.pages](const Request&) { return Page(root, "index.html"); }));
  http.Get("/web/{file}", Guard("web", [root = folders.pages](const Request& r) { return Page(root, r.params.at("file")); }));

  http.Get("/api/boards", Guard("api boards", [b](const Request&) { return Response::Json(b->Boards()); }));
  http.Get("/api/boards/{map}", Guard("api boards", [b](const Request& r) {
             Json one = b->Board(r.params.at("map"));
             return one.is_null() ? NotFound("not a board name") : Response::Json(one);
           }));
  http.Get("/api/demos", Guard("api demos", [b](const Request& r) {
             const std::string map = r.Query("map").value_or("");
             // An absent map goes on to Demos as an empty string; a malformed one gets an empty
             // list, not a 404.
             if (!map.empty() && !IsRoomName(map)) return Response::Json(Json{{"demos", Json::array()}});
             return Response::Json(b->Demos(map));
           }));
  http.Get("/api/maps", Guard("api maps", [b](const Request&) { return Response::Json(b->Catalogue()); }));
  http.Get("/api/maps/{scene}", Guard("api maps", [b, root = folders.maps](const Request& r) {
             // Only the catalogue's own scene names become file names.
             const CatalogueMap* c = b->Scene(r.params.at("scene"));
             if (!c) return NotFound("not a catalogue map");
             Response res = Response::File(root, c->scene + ".json");
             if (res.status == 200) res.contentType = "application/json";
             return res;
           }));
}

}  // namespace server
