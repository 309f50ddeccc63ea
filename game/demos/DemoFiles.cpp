#include "game/demos/DemoFiles.h"

#include <zlib.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>

#include "game/demos/DemoBinary.h"
#include "game/demos/DemoGzip.h"
#include "game/demos/DemoJson.h"

namespace game {

namespace fs = std::filesystem;

std::optional<DemoForm> DemoFormFor(const fs::path& path) {
  const std::string n = path.filename().string();
  if (n.ends_with(".json.gz")) return DemoForm::JsonGz;
  if (n.ends_with(".json")) return DemoForm::Json;
  if (n.ends_with(".bf")) return DemoForm::Binary;
  return std::nullopt;
}

const char* DemoFormExtension(DemoForm f) {
  switch (f) {
    case DemoForm::Json: return ".json";
    case DemoForm::JsonGz: return ".json.gz";
    case DemoForm::Binary: return ".bf";
  }
  return "";
}

std::string EncodeDemo(const DemoData& d, DemoForm form) {
  switch (form) {
    case DemoForm::Json: return DemoJson(d);
    case DemoForm::JsonGz: {
      // The local writer goes through a UTF-8 text writer, which starts with a BOM.
      std::string text = "\xEF\xBB\xBF";
      WriteDemoJson(d, text);
      return GzipCompress(text);
    }
    case DemoForm::Binary: return WriteDemoBinary(d);
  }
  return {};
}

bool DecodeDemo(std::string_view bytes, DemoForm form, DemoData& out, std::string& error) {
  switch (form) {
    case DemoForm::Json: return ParseDemoJson(bytes, out, error, true);
    case DemoForm::JsonGz: return DecodeGzipDemo(bytes, out, error, true);
    case DemoForm::Binary: return ReadDemoBinary(bytes, out, error);
  }
  return false;
}

bool DecodeGzipDemo(std::string_view gz, DemoData& out, std::string& error, bool allowBom, size_t* textBytes) {
  auto sequential = [&] {
    std::string text;
    if (!GzipDecompress(gz, text, error)) {
      out = DemoData{};
      return false;
    }
    if (textBytes) *textBytes = text.size();
    return ParseDemoJson(text, out, error, allowBom);
  };
  // Small inputs, and any whose trailer does not promise a sensible size, go the
  // plain way; so does anything the overlapped pass stumbles on.
  constexpr size_t kMin = size_t(1) << 20;
  if (gz.size() < 18 || gz.size() > kMaxDemoBytes || static_cast<unsigned char>(gz[0]) != 0x1f ||
      static_cast<unsigned char>(gz[1]) != 0x8b)
    return sequential();
  uint32_t isize;
  std::memcpy(&isize, gz.data() + gz.size() - 4, 4);
  if (isize < kMin || isize > kMaxDemoBytes || isize / 1032 > gz.size()) return sequential();

  const size_t cap = isize;
  std::unique_ptr<char[]> buf(new char[cap]);
  std::atomic<size_t> avail{0};
  std::atomic<uint64_t> seq{0};
  std::atomic<int> state{0};  // 0 inflating, 1 done, 2 damaged, 3 larger than promised
  std::string gzError;
  std::thread producer([&] {
    z_stream z{};
    int st = 2;
    if (inflateInit2(&z, 15 + 16) == Z_OK) {
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
      z.avail_in = uInt(gz.size());
      constexpr size_t kStep = size_t(128) << 10;
      for (;;) {
        const size_t have = z.total_out;
        if (have == cap) {
          st = 3;
          break;
        }
        z.next_out = reinterpret_cast<Bytef*>(buf.get() + have);
        z.avail_out = uInt(std::min(kStep, cap - have));
        const int rc = inflate(&z, Z_NO_FLUSH);
        avail.store(z.total_out, std::memory_order_release);
        seq.fetch_add(1, std::memory_order_release);
        seq.notify_all();
        if (rc == Z_STREAM_END) {
          st = 1;
          break;
        }
        if (rc != Z_OK) {
          gzError = rc == Z_BUF_ERROR ? "gzip stream truncated"
                                      : std::string("gzip stream damaged") + (z.msg ? std::string(": ") + z.msg : "");
          break;
        }
      }
      inflateEnd(&z);
    }
    state.store(st, std::memory_order_release);
    seq.fetch_add(1, std::memory_order_release);
    seq.notify_all();
  });
  auto grow = [&](const char* p, size_t need) -> const char* {
    const size_t at = size_t(p - buf.get());
    const size_t target = need > cap - at ? cap : at + need;
    for (int spins = 0;; ++spins) {
      const uint64_t s0 = seq.load(std::memory_order_acquire);
      const size_t a = avail.load(std::memory_order_acquire);
      if (a >= target || state.load(std::memory_order_acquire) != 0) return buf.get() + a;
      // The next step is usually a few dozen microseconds away: look again a
      // little before sleeping on it.
      if (spins < 64)
        std::this_thread::yield();
      else
        seq.wait(s0, std::memory_order_acquire);
    }
  };
  DemoData d;
  std::string parseError;
  const bool parsed = ParseDemoJsonGrowing(buf.get(), cap, grow, d, parseError, allowBom);
  producer.join();
  const int st = state.load();
  if (st == 2) {
    error = gzError.empty() ? "gzip stream damaged" : gzError;
    out = DemoData{};
    return false;
  }
  if (st == 3) return sequential();
  if (textBytes) *textBytes = avail.load();
  if (!parsed) return ParseDemoJson(std::string_view(buf.get(), avail.load()), out, error, allowBom);
  out = std::move(d);
  return true;
}

bool ReadFileBytes(const fs::path& path, std::string& out, std::string& error, size_t maxBytes) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) {
    error = path.string() + ": no such file";
    return false;
  }
  const auto size = fs::file_size(path, ec);
  if (ec) {
    error = path.string() + ": " + ec.message();
    return false;
  }
  if (size > maxBytes) {
    error = path.string() + ": larger than " + std::to_string(maxBytes >> 20) + " MiB";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  out.resize(size_t(size));
  if (!in || !in.read(out.data(), std::streamsize(size))) {
    error = path.string() + ": cannot be read";
    return false;
  }
  return true;
}

bool WriteFileBytes(const fs::path& path, std::string_view bytes, std::string& error) {
  std::error_code ec;
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
  fs::path tmp = path;
  tmp += ".part";
  {
    std::ofstream o(tmp, std::ios::binary | std::ios::trunc);
    if (!o || !o.write(bytes.data(), std::streamsize(bytes.size())) || !o.flush()) {
      error = path.string() + ": cannot be written";
      o.close();
      fs::remove(tmp, ec);
      return false;
    }
  }
  fs::rename(tmp, path, ec);
  if (ec) {
    error = path.string() + ": " + ec.message();
    fs::remove(tmp, ec);
    return false;
  }
  return true;
}

bool LoadDemoFile(const fs::path& path, DemoData& out, std::string& error) {
  auto form = DemoFormFor(path);
  if (!form) {
    error = path.string() + ": not a demo file name (.json, .json.gz or .bf)";
    return false;
  }
  std::string bytes;
  if (!ReadFileBytes(path, bytes, error)) return false;
  if (!DecodeDemo(bytes, *form, out, error)) {
    error = path.string() + ": " + error;
    return false;
  }
  return true;
}

bool SaveDemoFile(const fs::path& path, const DemoData& d, std::string& error) {
  auto form = DemoFormFor(path);
  if (!form) {
    error = path.string() + ": not a demo file name (.json, .json.gz or .bf)";
    return false;
  }
  return WriteFileBytes(path, EncodeDemo(d, *form), error);
}

}  // namespace game
