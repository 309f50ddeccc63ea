// The server's WebSocket frame parser, fed in two pieces to exercise partial frames.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/socketio/ServerWebSocket.h"

using namespace net::socketio::ws;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The first byte picks the split. The remainder is at most size - 1, the length of all, so both
  // substr calls stay in range; size 1 gives cut 0 and an empty stream.
  const std::size_t cut = data[0] % (size);
  const std::string all(reinterpret_cast<const char*>(data) + 1, size - 1);
  FrameParser parser(4096);
  std::vector<Message> out;
  std::string in = all.substr(0, cut);
  if (!parser.Feed(in, out).empty()) return 0;
  in += all.substr(cut);
  const std::string err = parser.Feed(in, out);
  std::size_t total = 0;
  for (const auto& m : out) total += m.data.size();
  if (total > all.size()) std::abort();
  // In WebSocket terms 1002 is a protocol error and 1009 a message too big; a refusal must map to
  // one of them.
  if (!err.empty() && parser.ErrorCloseCode() != 1002 && parser.ErrorCloseCode() != 1009) std::abort();
  return 0;
}
