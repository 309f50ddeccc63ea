#pragma once
// The web pages on the HTTP services: a flat folder of HTML, JS and CSS under
// /web/, and the JSON they read under /api/ (boards, stored demos, the map
// catalogue and its map files). Demo files themselves stay at /demos/{file}.
#include <filesystem>

#include "net/http/Server.h"
#include "server/domain/WebBoards.h"

namespace server {

struct WebFolders {
  std::filesystem::path pages;  // the web folder (index.html, ...)
  std::filesystem::path maps;   // the game's maps folder (<scene>.json)
};

// The content type of a page file name, or empty when the name is not one the web
// folder serves: 1-64 of [a-z0-9_-] and ".html", ".js" or ".css", nothing else.
std::string WebPageType(std::string_view name);

void AddWebRoutes(net::http::Server& http, WebBoards& boards, const WebFolders& folders);

}  // namespace server
