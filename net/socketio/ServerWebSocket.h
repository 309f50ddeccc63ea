#pragma once
// WebSocket framing for the Socket.IO server (RFC 6455, no extensions). The server
// does its own framing after the handshake so one frame buffer can be shared by
// every peer an event is relayed to and several frames go out in one write.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace net::socketio::ws {

enum class Opcode : std::uint8_t { Continuation = 0, Text = 1, Binary = 2, Close = 8, Ping = 9, Pong = 10 };

struct Message {
  Opcode kind = Opcode::Text;  // Text, Binary, Close, Ping or Pong
  std::string data;
};

// Reassembles client frames into messages. Client frames must be masked; control
// frames must be short and unfragmented; a message above maxMessage is refused.
class FrameParser {
 public:
  explicit FrameParser(std::size_t maxMessage) : max_(maxMessage) {}
  // Consumes whole frames from the front of `in` (partial frames stay) and appends
  // complete messages to `out`. Returns an error text, empty when all is well.
  // After an error the parser must not be fed again.
  std::string Feed(std::string& in, std::vector<Message>& out);
  // The same on a view: returns how many bytes of `in` it consumed (the rest is a
  // partial frame the caller keeps); `error` is set as above.
  std::size_t Feed(std::string_view in, std::vector<Message>& out, std::string& error);
  // Close code for the last error: 1009 for a message too big, else 1002.
  std::uint16_t ErrorCloseCode() const { return tooBig_ ? 1009 : 1002; }

 private:
  std::size_t max_;
  bool inMessage_ = false;
  Opcode messageKind_ = Opcode::Text;
  std::string partial_;
  bool tooBig_ = false;
};

// One unmasked, final server frame.
std::string BuildFrame(Opcode op, std::string_view payload);
// A close frame with a status code; kCloseNoStatus gives one without (empty body).
constexpr std::uint16_t kCloseNoStatus = 1005;
std::string BuildClose(std::uint16_t code);

// Sec-WebSocket-Accept for a client key.
std::string AcceptKey(std::string_view clientKey);

}  // namespace net::socketio::ws
