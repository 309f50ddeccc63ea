/*
 * Fills a Settings from a text file. Each line is trimmed, split at its first "=" and given to the
 * setter listed for its key, which converts the value and checks its range. Reading stops at the
 * first bad line, and the lines before it have already changed the caller's object; keys the file
 * leaves out keep their values.
 */
#include "server/services/Settings.h"

#include <charconv>
#include <fstream>
#include <functional>
#include <map>

#include <fmt/format.h>

namespace server {
namespace {

std::string Trim(std::string s) {
  // The "\r" is included because getline leaves it on lines with Windows endings.
  const auto b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

bool ToInt(const std::string& v, int& out, int lo, int hi) {
  int x = 0;
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), x);
  // The whole text must be the number: "80x" stops early and is refused, as is an empty value.
  // `out` changes only on success.
  if (ec != std::errc() || p != v.data() + v.size() || x < lo || x > hi) return false;
  out = x;
  return true;
}

bool ToBool(const std::string& v, bool& out) {
  // Exact lower-case words only; "True" is refused.
  if (v == "true" || v == "1" || v == "yes") return out = true, true;
  if (v == "false" || v == "0" || v == "no") return out = false, true;
  return false;
}

}  // namespace

std::string LoadSettingsFile(const std::string& path, Settings& s) {
  std::ifstream f(path);
  if (!f) return fmt::format("cannot read settings file {}", path);
  using Setter = std::function<bool(const std::string&)>;
  // The setters write straight into the caller's fields through references.
  auto str = [](std::string& field) { return Setter([&field](const std::string& v) { field = v; return true; }); };
  auto num = [](int& field, int lo, int hi) { return Setter([&field, lo, hi](const std::string& v) { return ToInt(v, field, lo, hi); }); };
  auto flag = [](bool& field) { return Setter([&field](const std::string& v) { return ToBool(v, field); }); };
  // A field with no entry here cannot be set from a file.
  const std::map<std::string, Setter> setters = {
      {"data", str(s.dataDir)},
      {"bind", str(s.bindAddress)},
      {"public_host", str(s.publicHost)},
      {"game_port", num(s.gamePort, 0, 65535)},
      {"friends_port", num(s.friendsPort, 0, 65535)},
      {"http_port", num(s.httpPort, 0, 65535)},
      {"game", flag(s.runGame)},
      {"friends", flag(s.runFriends)},
      {"http", flag(s.runHttp)},
      {"server_name", str(s.serverName)},
      {"postgres", str(s.postgres)},
      {"friends_ipport", str(s.friendsIpport)},
      {"room_capacity", num(s.roomCapacity, 1, 1000)},
      {"score_limit", num(s.scoreLimit, 1, 100)},
      {"ghosts_per_map", num(s.ghostsPerMap, 0, 100000)},
      {"map_catalogue", str(s.mapCatalogue)},
      {"web_root", str(s.webRoot)},
      {"verifier", str(s.verifier)},
      {"verify_threads", num(s.verifyThreads, 1, 64)},
      {"metrics_bind", str(s.metricsBind)},
      {"metrics_port", num(s.metricsPort, -1, 65535)},
      {"demos", flag(s.demosEnabled)},
      {"meta", str(s.meta)},
      {"version", str(s.version)},
      {"stats_token", str(s.statsToken)},
      {"socket_threads", num(s.socketThreads, 1, 64)},
      {"max_connections_per_address", num(s.maxConnectionsPerAddress, 0, 1000000)},
  };
  std::string line;
  int n = 0;
  while (std::getline(f, line)) {
    // Counted before blank lines are skipped, so messages match the file's own numbering.
    ++n;
    line = Trim(line);
    if (line.empty() || line[0] == '#') continue;
    // Later "=" signs belong to the value: "postgres = host=db" gives "host=db".
    const auto eq = line.find('=');
    if (eq == std::string::npos) return fmt::format("{}:{}: expected key = value", path, n);
    const std::string key = Trim(line.substr(0, eq)), value = Trim(line.substr(eq + 1));
    // If a key is repeated, the last line wins.
    auto it = setters.find(key);
    if (it == setters.end()) return fmt::format("{}:{}: unknown setting \"{}\"", path, n, key);
    // The value is not echoed: it may be a connection string with a password.
    if (!it->second(value)) return fmt::format("{}:{}: bad value for \"{}\"", path, n, key);
  }
  return {};
}

}  // namespace server
