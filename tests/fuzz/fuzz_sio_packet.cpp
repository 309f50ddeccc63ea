// Socket.IO packet decoder and binary reconstruction. The input is a sequence of
// records split on 0x1e; a record starting with 'B' is a binary attachment, the
// rest are text packets. Decoded packets must re-encode and decode back equal.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "net/socketio/Packet.h"

using namespace net::socketio;

namespace {
void CheckRoundTrip(const SioPacket& p) {
  auto enc = EncodeSio(p);
  SioDecoder d;
  auto r = d.FeedText(enc.text);
  if (!r) std::abort();
  for (const auto& a : enc.attachments) {
    if (r.value->has_value()) std::abort();
    r = d.FeedBinary(a);
    if (!r) std::abort();
  }
  if (!r.value->has_value()) std::abort();
  const SioPacket& back = **r.value;
  if (back.nsp != p.nsp || back.ackId != p.ackId || back.data != p.data) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  SioDecoder decoder;
  while (true) {
    const std::size_t sep = in.find('\x1e');
    const std::string_view rec = in.substr(0, sep);
    Result<std::optional<SioPacket>> r;
    if (!rec.empty() && rec[0] == 'B') {
      r = decoder.FeedBinary(std::string(rec.substr(1)));
    } else {
      r = decoder.FeedText(rec);
    }
    if (!r) {
      if (r.error.empty()) std::abort();
      decoder.Reset();
    } else if (r.value->has_value()) {
      if (!ValidateSio(**r.value).empty()) std::abort();
      CheckRoundTrip(**r.value);
    }
    if (sep == std::string_view::npos) break;
    in.remove_prefix(sep + 1);
  }
  return 0;
}
