/*
 * Turns the bytes of a client's WebSocket stream into whole messages, and builds the frames and
 * the handshake accept key for the other direction. Feed takes whatever has arrived, consumes
 * complete frames and leaves a partial one for the next call. A fragmented message gathers in
 * partial_ across calls while inMessage_ and messageKind_ remember that it is open and its type,
 * so one parser serves one connection, fed in order. The builders keep no state.
 */
#include "net/socketio/ServerWebSocket.h"

#include <boost/beast/websocket/detail/hybi13.hpp>

namespace net::socketio::ws {

std::string FrameParser::Feed(std::string& in, std::vector<Message>& out) {
  std::string error;
  in.erase(0, Feed(std::string_view(in), out, error));
  return error;
}

// Returns the bytes consumed; the caller must present the rest again, followed by newer bytes. On
// an error, messages completed earlier stay in out and the count stops at the offending frame.
std::size_t FrameParser::Feed(std::string_view in, std::vector<Message>& out, std::string& error) {
  std::size_t pos = 0;
  while (true) {
    const std::size_t avail = in.size() - pos;
    if (avail < 2) break;
    const auto b0 = static_cast<unsigned char>(in[pos]);
    const auto b1 = static_cast<unsigned char>(in[pos + 1]);
    const bool fin = b0 & 0x80;
    const auto op = static_cast<Opcode>(b0 & 0x0f);
    const bool masked = b1 & 0x80;
    std::uint64_t len = b1 & 0x7f;
    std::size_t header = 2;
    if (b0 & 0x70) { error = "reserved bits set"; break; }
    if (!masked) { error = "unmasked client frame"; break; }
    if (len == 126) {
      if (avail < 4) break;
      len = (static_cast<unsigned char>(in[pos + 2]) << 8) | static_cast<unsigned char>(in[pos + 3]);
      header = 4;
    } else if (len == 127) {
      if (avail < 10) break;
      len = 0;
      for (int i = 0; i < 8; ++i) len = (len << 8) | static_cast<unsigned char>(in[pos + 2 + i]);
      header = 10;
      // With the top bit clear, the size sums below cannot wrap around.
      if (len >> 63) { error = "bad frame length"; break; }
    }
    const bool control = static_cast<std::uint8_t>(op) >= 8;
    if (control) {
      if (op != Opcode::Close && op != Opcode::Ping && op != Opcode::Pong) { error = "unknown opcode"; break; }
      if (!fin || len > 125) { error = "bad control frame"; break; }
    } else if (op != Opcode::Continuation && op != Opcode::Text && op != Opcode::Binary) {
      error = "unknown opcode";
      break;
    } else if (op == Opcode::Continuation && !inMessage_) {
      error = "continuation without a message";
      break;
    } else if (op != Opcode::Continuation && inMessage_) {
      error = "new message inside a fragmented one";
      break;
    }
    // Checked from the header alone, before the payload is buffered, and summed over fragments:
    // with max_ 1000, 600 bytes held plus a 500-byte fragment is refused.
    if (!control && partial_.size() + len > max_) {
      tooBig_ = true;
      error = "message too big";
      break;
    }
    // No message state has changed yet, so an incomplete frame is simply parsed again from its
    // header.
    if (avail < header + 4 + len) break;
    const unsigned char* mask = reinterpret_cast<const unsigned char*>(in.data() + pos + header);
    const char* payload = in.data() + pos + header + 4;
    std::string* dest;
    Message control_msg;
    // Control frames may come between fragments, so they get their own buffer and leave partial_
    // intact.
    if (control) {
      control_msg.kind = op;
      dest = &control_msg.data;
    } else {
      if (op != Opcode::Continuation) {
        messageKind_ = op;
        inMessage_ = true;
      }
      dest = &partial_;
    }
    const std::size_t start = dest->size();
    dest->resize(start + len);
    char* d = dest->data() + start;
    for (std::size_t i = 0; i < len; ++i) d[i] = static_cast<char>(payload[i] ^ mask[i & 3]);
    pos += header + 4 + len;
    if (control) {
      out.push_back(std::move(control_msg));
    } else if (fin) {
      out.push_back(Message{messageKind_, std::move(partial_)});
      partial_ = std::string();  // a big message's buffer is not kept for the next one
      inMessage_ = false;
    }
  }
  return pos;
}

std::string BuildFrame(Opcode op, std::string_view payload) {
  std::string f;
  const std::size_t n = payload.size();
  f.reserve(n + 10);
  f += static_cast<char>(0x80 | static_cast<std::uint8_t>(op));
  if (n < 126) {
    f += static_cast<char>(n);
  } else if (n <= 0xffff) {
    f += static_cast<char>(126);
    f += static_cast<char>((n >> 8) & 0xff);
    f += static_cast<char>(n & 0xff);
  } else {
    f += static_cast<char>(127);
    // Big-endian, eight bytes: 65536 becomes 0 0 0 0 0 1 0 0.
    for (int i = 7; i >= 0; --i) f += static_cast<char>((static_cast<std::uint64_t>(n) >> (8 * i)) & 0xff);
  }
  f.append(payload.data(), payload.size());
  return f;
}

std::string BuildClose(std::uint16_t code) {
  std::string p;
  if (code == kCloseNoStatus) return BuildFrame(Opcode::Close, p);  // 1005 never goes on the wire
  // High byte first: 1000 goes out as 0x03 0xE8.
  p += static_cast<char>(code >> 8);
  p += static_cast<char>(code & 0xff);
  return BuildFrame(Opcode::Close, p);
}

std::string AcceptKey(std::string_view clientKey) {
  boost::beast::websocket::detail::sec_ws_accept_type accept;
  boost::beast::websocket::detail::make_sec_ws_accept(accept, boost::beast::string_view(clientKey.data(), clientKey.size()));
  return std::string(accept.data(), accept.size());
}

}  // namespace net::socketio::ws
