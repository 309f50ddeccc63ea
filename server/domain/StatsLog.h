#pragma once
// The log listener the game sends its start-up statistic to: PUT
// /stats?token=…&type=… with a small JSON object. The token is checked, the body is
// capped, and the service keeps one count per type and stat name in a file of the
// data folder.
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "server/domain/Uploads.h"

namespace server {

class StatsLog {
 public:
  static constexpr std::size_t kMaxBody = 4096;
  static constexpr std::size_t kMaxNames = 256;  // distinct (type, stat name) pairs kept

  // `token` empty: nothing is accepted.
  StatsLog(std::filesystem::path file, std::string token);

  // One statistic: 401 for a wrong token, 413 for a body over kMaxBody, 400 for a
  // body that is not a JSON object or a bad type or stat name; 200 with the new count.
  ApiAnswer Record(std::string_view token, std::string_view type, const std::string& body);
  std::int64_t Count(const std::string& type, const std::string& statname) const;

 private:
  void Save();  // under mu_
  std::filesystem::path file_;
  std::string token_;
  mutable std::mutex mu_;
  std::map<std::string, std::int64_t> counts_;  // "type/statname"
};

// The token of a data folder: the setting when given, else the one kept in
// `dataDir`/stats-token (made once, readable by the owner only).
std::string StatsToken(const std::filesystem::path& dataDir, const std::string& setting);

}  // namespace server
