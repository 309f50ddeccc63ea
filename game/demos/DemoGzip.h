#pragma once
// gzip (RFC 1952) of whole buffers: one member with header, deflate data, CRC-32
// and size trailer. Decompression is bounded: a stream that would grow past the
// limit stops with an error instead of filling memory.
#include <cstdint>
#include <string>
#include <string_view>

#include "game/demos/DemoData.h"

namespace game {

// Compression level of zlib (1 fastest .. 9 smallest; 6 is zlib's default).
inline constexpr int kDemoGzipLevel = 6;

std::string GzipCompress(std::string_view data, int level = kDemoGzipLevel);
// Reads one gzip member to its end into out; false with an error text. A whole
// member whose trailer gives its size is inflated in one call (libdeflate);
// anything else goes through the streamed reader.
bool GzipDecompress(std::string_view gz, std::string& out, std::string& error, size_t maxBytes = kMaxDemoBytes);
// The same through zlib's streamed inflate, growing the output as it goes.
bool GzipDecompressStreamed(std::string_view gz, std::string& out, std::string& error,
                            size_t maxBytes = kMaxDemoBytes);

}  // namespace game
