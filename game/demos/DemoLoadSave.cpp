/*
 * Turns demo records into files and back in three forms (binary, JSON, gzipped JSON) and fetches
 * gzipped demos over HTTP. The public save and load calls pick a form, while the shared Save and
 * Load build the path, move the bytes and leave the format to EncodeDemo and DecodeDemo. A failed
 * save or load logs the error and returns false; a failed download logs it and ends without
 * calling back.
 */
#include "game/demos/DemoLoadSave.h"

#include "engine/core/Log.h"
#include "engine/platform/Application.h"
#include "game/config/ConfigApi.h"
#include "game/config/Util.h"
#include "game/demos/DemoBinary.h"
#include "game/demos/DemoFiles.h"
#include "game/demos/DemoGzip.h"
#include "game/demos/DemoJson.h"
#include "net/http/Client.h"

namespace game {

using engine::Log;

namespace {
std::string PathOf(const std::string& name, DemoForm f) { return DemoLoadSave::FolderPath() + name + DemoFormExtension(f); }

bool Save(const DemoData& d, const std::string& name, DemoForm f) {
  const std::string path = PathOf(name, f);
  std::string error;
  if (!WriteFileBytes(path, EncodeDemo(d, f), error)) {
    Log::Error(error);
    return false;
  }
  // Only the two text forms are announced; a successful binary save logs nothing.
  if (f != DemoForm::Binary) {
    Log::Info("demo recorded: " + path);
    Log::Info(path);
  }
  return true;
}

// `what` is the log label of the text forms. The binary form has its own fixed label, which is why
// LoadBinary passes an empty one.
bool Load(const std::string& name, DemoForm f, DemoData& out, const char* what) {
  const std::string path = PathOf(name, f);
  std::string bytes, error;
  if (!ReadFileBytes(path, bytes, error)) {
    Log::Error(error);
    return false;
  }
  if (f == DemoForm::Binary) {
    Log::Infof("demo file (binary) loaded: {}", bytes.size());
  } else if (f == DemoForm::Json) {
    Log::Infof("{}{}", what, bytes.size());
  }
  // A gzipped file is unpacked first and then takes the plain JSON path, so the size logged for it
  // is that of the text, not of the file.
  if (f == DemoForm::JsonGz) {
    std::string text;
    if (!GzipDecompress(bytes, text, error)) {
      Log::Error(path + ": " + error);
      return false;
    }
    Log::Infof("{}{}", what, text.size());
    bytes = std::move(text);
    f = DemoForm::Json;  // what is left is the text, byte-order mark and all
  }
  if (!DecodeDemo(bytes, f, out, error)) {
    Log::Error(path + ": " + error);
    return false;
  }
  return true;
}
}  // namespace

// The trailing slash belongs to the result because PathOf joins folder, name and extension by
// plain concatenation.
std::string DemoLoadSave::FolderPath() {
  return (engine::Application::PersistentDataPath() / "demo_records").string() + "/";
}

bool DemoLoadSave::SaveJson(const DemoData& d, const std::string& n) { return Save(d, n, DemoForm::Json); }
bool DemoLoadSave::SaveJsonGzip(const DemoData& d, const std::string& n) { return Save(d, n, DemoForm::JsonGz); }
bool DemoLoadSave::SaveBinary(const DemoData& d, const std::string& n) { return Save(d, n, DemoForm::Binary); }
bool DemoLoadSave::LoadJson(const std::string& n, DemoData& out) {
  return Load(n, DemoForm::Json, out, "demo file loaded: ");
}
bool DemoLoadSave::LoadJsonGzip(const std::string& n, DemoData& out) {
  return Load(n, DemoForm::JsonGz, out, "demo file (json.gz) loaded: ");
}
bool DemoLoadSave::LoadBinary(const std::string& n, DemoData& out) {
  return Load(n, DemoForm::Binary, out, "");
}

std::string DemoLoadSave::CompressDemo(const DemoData& d) { return GzipCompress(DemoJson(d)); }
std::string DemoLoadSave::Compress(const std::string& bytes) { return GzipCompress(bytes); }
std::string DemoLoadSave::Decompress(const std::string& bytes) {
  std::string out, error;
  if (!GzipDecompress(bytes, out, error)) Log::Error(error);
  return out;
}

std::string DemoLoadSave::DownloadUrl(const std::string& demoName) { return ConfigApi::urlDemoFilesBase() + demoName; }

// Both parameters are taken by value so that the coroutine owns them across the wait for the
// response, when the caller's own objects may be gone.
engine::Routine DemoLoadSave::DownloadJsonGz(std::string demoName, std::function<void(std::shared_ptr<DemoData>)> cb) {
  net::http::Request www;
  www.url = DownloadUrl(demoName);
  Log::Info("demo url: " + www.url);
  auto pending = GameHttp().Send(std::move(www));
  net::http::Response r = co_await engine::Await(pending);
  if (!r.ok) {
    Log::Error(r.error);
    co_return;
  }
  Log::Infof("demo downloaded total byte: {}", r.body.size());
  std::string error;
  size_t textBytes = 0;
  // Shared ownership lets the receiver keep the record after this coroutine has ended.
  auto d = std::make_shared<DemoData>();
  if (!DecodeGzipDemo(r.body, *d, error, false, &textBytes)) {
    Log::Error("demo download: " + error);
    co_return;
  }
  Log::Infof("demo decompressed total byte: {}", textBytes);
  Log::Infof("demo json total lenght: {}", textBytes);
  if (cb) cb(std::move(d));
}

}  // namespace game
