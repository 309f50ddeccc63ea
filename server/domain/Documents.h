#pragma once
// Operator-editable JSON documents served as they are: the configuration document
// and the update document. Each lives as a file in the data folder, written with
// every key on first start; edits are picked up on the next request.
#include <filesystem>
#include <mutex>
#include <string>

#include "server/core/Json.h"

namespace server {

Json DefaultConfigDocument(int roomCapacity);
Json DefaultUpdateDocument(const std::string& version);

class JsonDocument {
 public:
  JsonDocument(std::filesystem::path path, Json defaults);
  // The file's object over the defaults (a key the operator removed keeps its
  // default). An unreadable or invalid file keeps the last good content.
  Json Get();
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
  Json defaults_;
  std::mutex mu_;
  Json current_;
  std::filesystem::file_time_type seen_{};
};

}  // namespace server
