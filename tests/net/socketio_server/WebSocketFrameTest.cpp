/*
 * Checks the server's WebSocket framing without a socket. ClientFrame builds the bytes a client
 * would send, FrameParser consumes them from a string buffer and appends whole messages to a
 * vector, and the builders for the opposite direction are compared with literal bytes.
 */
#include <gtest/gtest.h>

#include "net/socketio/ServerWebSocket.h"

using namespace net::socketio::ws;

namespace {
// A masked client frame.
std::string ClientFrame(std::uint8_t first, std::string_view payload, bool mask = true) {
  std::string f;
  f += static_cast<char>(first);
  const std::size_t n = payload.size();
  const char m = mask ? '\x80' : 0;
  // The length takes one of three forms: up to 125 in the second byte itself, 126 there followed
  // by two bytes, or 127 followed by eight, high byte first. The mask flag is the top bit of that
  // same byte.
  if (n < 126) {
    f += static_cast<char>(m | static_cast<char>(n));
  } else if (n <= 0xffff) {
    f += static_cast<char>(m | 126);
    f += static_cast<char>(n >> 8);
    f += static_cast<char>(n & 0xff);
  } else {
    f += static_cast<char>(m | 127);
    for (int i = 7; i >= 0; --i) f += static_cast<char>((static_cast<std::uint64_t>(n) >> (8 * i)) & 0xff);
  }
  const char key[4] = {'\x12', '\x34', '\x56', '\x78'};
  if (mask) f.append(key, 4);
  for (std::size_t i = 0; i < n; ++i) f += mask ? static_cast<char>(payload[i] ^ key[i & 3]) : payload[i];
  return f;
}
}  // namespace

TEST(ServerWebSocketFrames, ReassemblesFragmentsAcrossPartialReads) {
  // More than 65535 bytes, so ClientFrame must use the eight-byte length.
  const std::string big(70000, 'z');
  std::string wire = ClientFrame(0x01, "4hel") /* text, not final */;
  wire[0] = 0x01;
  wire += ClientFrame(0x89, "p");  // a ping between fragments
  wire += ClientFrame(0x80, "lo");  // final continuation
  wire += ClientFrame(0x82, big);   // binary with a 64-bit length
  FrameParser parser(100000);
  std::vector<Message> out;
  std::string in;
  // Feed one byte at a time: partial frames must wait for the rest.
  for (char c : wire) {
    in += c;
    ASSERT_EQ(parser.Feed(in, out), "");
  }
  EXPECT_TRUE(in.empty());
  ASSERT_EQ(out.size(), 3u);
  // The ping was sent after the first text fragment but comes out first, because the text message
  // is complete only with its final continuation.
  EXPECT_EQ(out[0].kind, Opcode::Ping);
  EXPECT_EQ(out[1].kind, Opcode::Text);
  EXPECT_EQ(out[1].data, "4hello");
  EXPECT_EQ(out[2].kind, Opcode::Binary);
  EXPECT_EQ(out[2].data, big);
}

TEST(ServerWebSocketFrames, RefusesProtocolViolations) {
  // Each parser below allows 100 bytes. The limit holds for one frame (101) and also for the sum
  // of fragments: 60 + 60 = 120 is refused though each part fits.
  const std::pair<std::string, const char*> cases[] = {
      {ClientFrame(0x81, "4x", false), "unmasked client frame"},
      {ClientFrame(0xC1, "4x"), "reserved bits set"},
      {ClientFrame(0x83, "4x"), "unknown opcode"},
      {ClientFrame(0x80, "4x"), "continuation without a message"},
      {ClientFrame(0x09, "p"), "bad control frame"},  // fragmented ping
      {ClientFrame(0x89, std::string(126, 'p')), "bad control frame"},
      {ClientFrame(0x01, "a") + ClientFrame(0x81, "b"), "new message inside a fragmented one"},
      {ClientFrame(0x81, std::string(101, 'x')), "message too big"},
      {ClientFrame(0x01, std::string(60, 'x')) + ClientFrame(0x80, std::string(60, 'x')), "message too big"},
  };
  for (const auto& [wire, error] : cases) {
    FrameParser parser(100);
    std::vector<Message> out;
    std::string in = wire;
    EXPECT_EQ(parser.Feed(in, out), error);
  }
  FrameParser parser(100);
  std::vector<Message> out;
  std::string in = ClientFrame(0x81, std::string(101, 'x'));
  parser.Feed(in, out);
  EXPECT_EQ(parser.ErrorCloseCode(), 1009);
}

TEST(ServerWebSocketFrames, BuildsServerFramesAndAcceptKey) {
  EXPECT_EQ(BuildFrame(Opcode::Text, "2"), std::string("\x81\x01" "2"));
  const std::string mid = BuildFrame(Opcode::Binary, std::string(300, 'a'));
  // 300 is 0x012c, so the length byte is 126 (0x7e) with no mask bit, then 01 2c.
  EXPECT_EQ(mid.substr(0, 4), std::string("\x82\x7e\x01\x2c"));
  // 2 header bytes + 8 length bytes + 70000 of payload; server frames carry no mask key.
  EXPECT_EQ(BuildFrame(Opcode::Text, std::string(70000, 'a')).size(), 70010u);
  // The payload is the close code in two bytes, high byte first: 1009 is 0x03f1.
  EXPECT_EQ(BuildClose(1009), std::string("\x88\x02\x03\xf1"));
  // The example key of RFC 6455.
  EXPECT_EQ(AcceptKey("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}
