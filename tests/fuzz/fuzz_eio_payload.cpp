// Polling payload splitter and Engine.IO packet decoder: never crash, and whatever
// decodes re-encodes to a payload that decodes to the same packets.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "net/socketio/Packet.h"

using namespace net::socketio;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  auto payload = DecodePayload(in);
  if (payload) {
    auto again = DecodePayload(EncodePayload(*payload.value));
    if (!again || *again.value != *payload.value) std::abort();
  } else if (payload.error.empty()) {
    std::abort();
  }
  auto frame = DecodeEioFrame(in, false);
  if (frame && EncodeEioFrame(*frame.value) != in) std::abort();
  if (auto b = Base64Decode(in)) {
    if (Base64Decode(Base64Encode(*b)) != b) std::abort();
  }
  return 0;
}
