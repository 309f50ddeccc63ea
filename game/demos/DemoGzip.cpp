#include "game/demos/DemoGzip.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace game {

namespace {

std::string CompressOne(std::string_view data, int level) {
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

// One slice of a parallel deflate: raw deflate primed with the 32 KiB before it,
// ending on a byte boundary (sync flush) unless it is the last.
struct Slice {
  std::string_view in, dict;
  bool last = false;
  std::string out;
  uLong crc = 0;
  bool ok = false;
};

void CompressSlice(Slice& s, int level) {
  s.crc = crc32(0L, reinterpret_cast<const Bytef*>(s.in.data()), uInt(s.in.size()));
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) return;
  if (!s.dict.empty())
    deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(s.dict.data()), uInt(s.dict.size()));
  s.out.resize(deflateBound(&z, uLong(s.in.size())) + 16);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(s.in.data()));
  z.avail_in = uInt(s.in.size());
  z.next_out = reinterpret_cast<Bytef*>(s.out.data());
  z.avail_out = uInt(s.out.size());
  const int rc = deflate(&z, s.last ? Z_FINISH : Z_SYNC_FLUSH);
  s.ok = s.last ? rc == Z_STREAM_END : (rc == Z_OK && z.avail_in == 0);
  s.out.resize(z.total_out);
  deflateEnd(&z);
}

void Le32(std::string& out, uint32_t v) {
  for (int k = 0; k < 4; ++k) out.push_back(char((v >> (8 * k)) & 0xFF));
}

}  // namespace

std::string GzipCompress(std::string_view data, int level) {
  // Large buffers are deflated in slices on several threads (each slice primed with
  // the data before it, so the ratio barely moves) and joined into one gzip member.
  constexpr size_t kSlice = size_t(256) << 10;
  const unsigned cores = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
  if (data.size() < 2 * kSlice || cores < 2) return CompressOne(data, level);
  const size_t n = std::min<size_t>(cores * 2, (data.size() + kSlice - 1) / kSlice);
  const size_t step = (data.size() + n - 1) / n;
  std::vector<Slice> slices(n);
  for (size_t k = 0; k < n; ++k) {
    const size_t from = k * step, to = std::min(data.size(), from + step);
    slices[k].in = data.substr(from, to - from);
    slices[k].dict = data.substr(from - std::min<size_t>(from, 32768), std::min<size_t>(from, 32768));
    slices[k].last = k + 1 == n;
  }
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t k; (k = next.fetch_add(1)) < n;) CompressSlice(slices[k], level);
  };
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < std::min<size_t>(cores, n); ++t) pool.emplace_back(work);
  work();
  for (auto& t : pool) t.join();

  std::string out = {'\x1f', '\x8b', '\x08', '\0', '\0', '\0', '\0', '\0', '\0', '\x03'};
  size_t total = out.size() + 8;
  for (auto& s : slices) {
    if (!s.ok) return CompressOne(data, level);
    total += s.out.size();
  }
  out.reserve(total);
  uLong crc = slices[0].crc;
  for (size_t k = 0; k < n; ++k) {
    out += slices[k].out;
    if (k > 0) crc = crc32_combine(crc, slices[k].crc, z_off_t(slices[k].in.size()));
  }
  Le32(out, uint32_t(crc));
  Le32(out, uint32_t(data.size()));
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
  // A demo is one member whose trailer names its size, so the whole buffer is
  // inflated in one call into a buffer of exactly that size (libdeflate: about
  // twice zlib's speed). A trailer that lies, a size past the bound or past what
  // deflate can expand to, and any damage go the streamed way below, which also
  // says precisely what is wrong.
  uint32_t isize;
  std::memcpy(&isize, gz.data() + gz.size() - 4, 4);
  if (isize <= maxBytes && isize <= gz.size() * 1032) {
    if (libdeflate_decompressor* dc = libdeflate_alloc_decompressor()) {
      out.resize(isize);
      size_t used = 0, produced = 0;
      const libdeflate_result rc =
          libdeflate_gzip_decompress_ex(dc, gz.data(), gz.size(), out.data(), out.size(), &used, &produced);
      libdeflate_free_decompressor(dc);
      if (rc == LIBDEFLATE_SUCCESS) {
        out.resize(produced);  // a first member shorter than the last one's size (several members)
        return true;
      }
      out.clear();
    }
  }
  return GzipDecompressStreamed(gz, out, error, maxBytes);
}

bool GzipDecompressStreamed(std::string_view gz, std::string& out, std::string& error, size_t maxBytes) {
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
