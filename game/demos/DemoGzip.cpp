#include "game/demos/DemoGzip.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace game {

std::string GzipCompress(std::string_view data, int level) {
  z_stream z{};
  // 15 window bits + 16: a gzip wrapper; memLevel 9 is zlib's fastest hash.
  if (deflateInit2(&z, level, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  std::string out;
  out.resize(deflateBound(&z, uLong(data.size())));
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = uInt(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  const int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) return {};
  return out;
}

bool GzipDecompress(std::string_view gz, std::string& out, std::string& error, size_t maxBytes) {
  out.clear();
  if (gz.size() > maxBytes) {
    error = "gzip stream larger than " + std::to_string(maxBytes >> 20) + " MiB";
    return false;
  }
  if (gz.size() < 18 || static_cast<unsigned char>(gz[0]) != 0x1f || static_cast<unsigned char>(gz[1]) != 0x8b) {
    error = "not a gzip stream";
    return false;
  }
  z_stream z{};
  if (inflateInit2(&z, 15 + 16) != Z_OK) {
    error = "gzip: cannot start the decompressor";
    return false;
  }
  // The trailer's size field (mod 2^32) is a good first guess of the output size.
  uint32_t isize;
  std::memcpy(&isize, gz.data() + gz.size() - 4, 4);
  // deflate shrinks by at most about 1032:1, so a lying trailer cannot make it huge.
  size_t cap = std::clamp<size_t>(std::min<size_t>(isize, gz.size() * 1032), 4096, maxBytes + 1);
  out.resize(cap);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  z.avail_in = uInt(gz.size());
  int rc = Z_OK;
  for (;;) {
    z.next_out = reinterpret_cast<Bytef*>(out.data() + z.total_out);
    z.avail_out = uInt(out.size() - z.total_out);
    rc = inflate(&z, Z_FINISH);
    if (rc == Z_STREAM_END) break;
    if (rc == Z_BUF_ERROR && z.avail_out == 0) {
      if (out.size() > maxBytes) break;
      out.resize(std::min(out.size() * 2, maxBytes + 1));
      continue;
    }
    break;
  }
  const size_t produced = z.total_out;
  const char* msg = z.msg;
  inflateEnd(&z);
  if (rc == Z_STREAM_END) {
    if (produced > maxBytes) {
      error = "gzip content larger than " + std::to_string(maxBytes >> 20) + " MiB";
      out.clear();
      return false;
    }
    out.resize(produced);
    return true;
  }
  out.clear();
  if (produced > maxBytes)
    error = "gzip content larger than " + std::to_string(maxBytes >> 20) + " MiB";
  else if (rc == Z_BUF_ERROR)
    error = "gzip stream truncated";
  else
    error = std::string("gzip stream damaged") + (msg ? std::string(": ") + msg : std::string());
  return false;
}

}  // namespace game
