#pragma once
// The demo record to bytes and back, in the game's folder "/demo_records/" below
// the persistent data folder, and the download of a demo from the demo file store.
// Local files are for tooling; the game itself only compresses uploads and
// downloads demos.
#include <functional>
#include <memory>
#include <string>

#include "engine/core/Routine.h"
#include "game/demos/DemoData.h"

namespace game {

struct DemoLoadSave {
  static std::string FolderPath();  // persistent data folder + "/demo_records/"

  static bool SaveJson(const DemoData& d, const std::string& demoName);
  static bool LoadJson(const std::string& demoName, DemoData& out);
  static bool SaveJsonGzip(const DemoData& d, const std::string& demoName);
  static bool LoadJsonGzip(const std::string& demoName, DemoData& out);
  static bool SaveBinary(const DemoData& d, const std::string& demoName);
  static bool LoadBinary(const std::string& demoName, DemoData& out);

  // JSON text as bare UTF-8 (no byte-order mark), gzipped: what an upload sends.
  static std::string CompressDemo(const DemoData& d);
  static std::string Compress(const std::string& bytes);
  // Empty with an error logged when the bytes are not one whole gzip member.
  static std::string Decompress(const std::string& bytes);

  // The demo store's address for a remote file name: base + name, no separator added.
  static std::string DownloadUrl(const std::string& demoName);
  // Fetches and decodes a demo; cb runs only when it arrived whole and parsed.
  static engine::Routine DownloadJsonGz(std::string demoName, std::function<void(std::shared_ptr<DemoData>)> cb);
};

}  // namespace game
