#pragma once
// The HTTP services on one net::http::Server: information (servers, map lookup,
// totals, room codes, date), configuration and update documents, ghosts, demos and
// the claim endpoint. Each route is independent, so each service can be moved to
// its own host by pointing its base address elsewhere.
#include "net/http/Server.h"
#include "server/domain/Documents.h"
#include "server/domain/Registry.h"
#include "server/domain/StatsLog.h"
#include "server/domain/Uploads.h"
#include "server/services/Settings.h"

namespace server {

struct HttpDomain {
  Registry& registry;
  Ghosts& ghosts;
  Demos& demos;
  JsonDocument& config;
  JsonDocument& update;
  const Clock& clock;
  StatsLog& stats;
};

void AddHttpRoutes(net::http::Server& http, HttpDomain d, const Settings& settings);

}  // namespace server
