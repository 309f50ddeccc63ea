/*
 * Keeps uploaded bytes in files with random names, and packs, unpacks and checks gzip data. Put
 * returns the name it made, and Find, which Read and Remove go through, accepts a name only in
 * that same form. Gunzip returns the whole plain text, while CheckGzipJson feeds a JSON check from
 * InflateSource, which inflates one buffer at a time as InflateIterator asks for characters. Both
 * ways of inflating take a limit on the plain size.
 */
#include "server/domain/FileStore.h"

#include <zlib.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <system_error>

#include "server/core/Text.h"

namespace server {
namespace fs = std::filesystem;

FileStore::FileStore(fs::path root) : root_(std::move(root)) {
  std::error_code ec;
  fs::create_directories(root_, ec);
}

bool FileStore::IsOurName(const std::string& name, const std::string& ext) {
  // The length is tested first, so compare at offset 24 can't go out of range. With ext ".gz" a
  // name must have exactly 27 characters.
  if (name.size() != 24 + ext.size() || name.compare(24, ext.size(), ext) != 0) return false;
  return IsLowerAlnum(std::string_view(name).substr(0, 24));
}

std::optional<std::string> FileStore::Put(const std::string& kind, const std::string& ext, const std::string& bytes) {
  std::error_code ec;
  const fs::path dir = root_ / kind;
  fs::create_directories(dir, ec);
  for (int attempt = 0; attempt < 4; ++attempt) {
    const std::string name = RandomText(24) + ext;
    const fs::path final = dir / name;
    // A rename can replace an existing file, so a taken name costs one of the four attempts
    // instead.
    if (fs::exists(final, ec)) continue;
    // The leading dot and the longer name fail IsOurName for this ext, so Find can't return a file
    // that is still being written. Being in the same folder keeps the rename within one file
    // system.
    const fs::path tmp = dir / ("." + name + ".part");
    {
      std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
      if (!f) return std::nullopt;
      f.write(bytes.data(), std::streamsize(bytes.size()));
      if (!f) {
        fs::remove(tmp, ec);
        return std::nullopt;
      }
    }
    fs::rename(tmp, final, ec);
    if (ec) {
      fs::remove(tmp, ec);
      return std::nullopt;
    }
    return name;
  }
  return std::nullopt;
}

std::optional<fs::path> FileStore::Find(const std::string& kind, const std::string& name, const std::string& ext) const {
  if (!IsOurName(name, ext)) return std::nullopt;
  const fs::path p = root_ / kind / name;
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) return std::nullopt;
  return p;
}

std::optional<std::string> FileStore::Read(const std::string& kind, const std::string& name, const std::string& ext) const {
  auto p = Find(kind, name, ext);
  if (!p) return std::nullopt;
  std::ifstream f(*p, std::ios::binary);
  if (!f) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(f), {});
}

void FileStore::Remove(const std::string& kind, const std::string& name, const std::string& ext) {
  // A name that is malformed or not stored makes this a no-op.
  if (auto p = Find(kind, name, ext)) {
    std::error_code ec;
    fs::remove(*p, ec);
  }
}

std::optional<std::string> Gunzip(const std::string& in, std::size_t maxOut) {
  // A gzip member has at least a 10-byte header and an 8-byte trailer, and starts with these two
  // bytes.
  if (in.size() < 18 || (unsigned char)in[0] != 0x1f || (unsigned char)in[1] != 0x8b) return std::nullopt;
  z_stream zs{};
  // Adding 16 to the window bits makes zlib expect the gzip wrapper and verify its checksum and
  // length.
  if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return std::nullopt;
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = uInt(in.size());
  std::string out;
  char buf[64 * 1024];
  int rc = Z_OK;
  while (rc == Z_OK) {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    // Truncated input ends up here: with nothing left to read, inflate makes no progress and
    // returns Z_BUF_ERROR.
    if (rc != Z_OK && rc != Z_STREAM_END) break;
    out.append(buf, sizeof buf - zs.avail_out);
    // Checked after each chunk, so out passes the limit by at most one buffer. With maxOut 100000,
    // 65536 bytes pass and a second full chunk, 131072 in total, is refused. Exactly maxOut bytes
    // are accepted.
    if (out.size() > maxOut) {
      rc = Z_MEM_ERROR;
      break;
    }
  }
  inflateEnd(&zs);
  if (rc != Z_STREAM_END) return std::nullopt;
  return out;
}

namespace {

// One gzip member inflated on demand; the check reads it through InflateIterator.
class InflateSource {
 public:
  static constexpr std::size_t kChunk = 64 * 1024;

  // Keeps a pointer into `in`, which must outlive this object. On failure open_ stays false, so
  // Refill produces nothing and the destructor skips inflateEnd.
  InflateSource(const std::string& in, std::size_t maxOut) : maxOut_(maxOut) {
    if (in.size() < 18 || (unsigned char)in[0] != 0x1f || (unsigned char)in[1] != 0x8b ||
        inflateInit2(&zs_, 16 + MAX_WBITS) != Z_OK) {
      error_ = "not a gzip stream";
      return;
    }
    open_ = true;
    zs_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs_.avail_in = uInt(in.size());
  }
  ~InflateSource() {
    if (open_) inflateEnd(&zs_);
  }
  // A copy would share the zlib state, and both destructors would end it.
  InflateSource(const InflateSource&) = delete;
  InflateSource& operator=(const InflateSource&) = delete;

  // May inflate the next chunk, overwriting the consumed one. It is also true after an error, so a
  // reader sees a plain end and must ask Error for the difference.
  bool AtEnd() {
    if (pos_ < len_) return false;
    Refill();
    return pos_ >= len_;
  }
  char Peek() { return AtEnd() ? '\0' : buf_[pos_]; }
  void Advance() {
    if (!AtEnd()) ++pos_;
  }
  const std::string& Error() const { return error_; }
  bool Complete() const { return done_; }
  std::size_t Produced() const { return produced_; }

 private:
  void Refill() {
    pos_ = len_ = 0;
    // Loops because inflate can succeed without output, for example when it has consumed only
    // header bytes.
    while (len_ == 0 && open_ && !done_ && error_.empty()) {
      zs_.next_out = reinterpret_cast<Bytef*>(buf_);
      zs_.avail_out = kChunk;
      const int rc = inflate(&zs_, Z_NO_FLUSH);
      if (rc != Z_OK && rc != Z_STREAM_END) {
        error_ = zs_.avail_in == 0 && rc == Z_BUF_ERROR ? "gzip stream ends early" : "not a gzip stream";
        return;
      }
      len_ = kChunk - zs_.avail_out;
      produced_ += len_;
      // The chunk that crosses the limit is counted in produced_, but len_ is cleared so the
      // reader never sees its bytes.
      if (produced_ > maxOut_) {
        error_ = "inflates past its limit";
        len_ = 0;
        return;
      }
      // The last call may also deliver bytes. They are still read from the buffer, and the next
      // Refill finds done_ set and leaves it empty.
      if (rc == Z_STREAM_END) done_ = true;
      else if (len_ == 0 && zs_.avail_in == 0) error_ = "gzip stream ends early";
    }
  }

  z_stream zs_{};
  bool open_ = false, done_ = false;
  std::size_t maxOut_, produced_ = 0, pos_ = 0, len_ = 0;
  std::string error_;
  char buf_[kChunk];
};

// Single-pass: copies share one source, so advancing one moves them all.
struct InflateIterator {
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  InflateSource* src = nullptr;  // null: the end
  char operator*() const { return src->Peek(); }
  InflateIterator& operator++() {
    src->Advance();
    return *this;
  }
  // Compares only whether each side has ended, which is enough for a loop against the
  // default-constructed end; two unfinished iterators are equal whatever their position.
  bool operator==(const InflateIterator& o) const { return Ended() == o.Ended(); }
  bool operator!=(const InflateIterator& o) const { return !(*this == o); }
  bool Ended() const { return !src || src->AtEnd(); }
};

}  // namespace

GzipJsonCheck CheckGzipJson(const std::string& gz, std::size_t maxOut, const JsonLimits& limits,
                            std::string_view arrayKey) {
  GzipJsonCheck out;
  // On the heap because the object contains its 64 KiB buffer.
  auto src = std::make_unique<InflateSource>(gz, maxOut);
  JsonShapeCheck check(limits, arrayKey);
  const JsonFault fault = check.Run(InflateIterator{src.get()}, InflateIterator{});
  out.inflated = src->Produced();
  // The source's error takes precedence, since a stream that stops early would otherwise be
  // reported as faulty JSON.
  if (!src->Error().empty()) out.why = src->Error();
  else if (fault != JsonFault::None) out.why = ToString(fault);
  else if (!src->Complete()) out.why = "gzip stream ends early";
  out.ok = out.why.empty();
  return out;
}

std::string Gzip(const std::string& in) {
  z_stream zs{};
  deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // deflateBound depends on the settings made by deflateInit2, so it comes after it. The room it
  // gives lets one Z_FINISH call write everything, and total_out then trims the rest.
  std::string out(deflateBound(&zs, uLong(in.size())) + 32, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = uInt(in.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = uInt(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

}  // namespace server
