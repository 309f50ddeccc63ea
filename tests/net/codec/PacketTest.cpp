/*
 * Pins the wire format of the Engine.IO and Socket.IO codecs against literal strings, and decodes
 * encoded packets again to show what survives the trip. The Engine.IO tests cover polling payloads
 * and WebSocket frames; the Socket.IO tests sit one layer above and deal in text plus separate
 * binary attachments. Decode results convert to bool and carry a value or an error text, so
 * success is asserted before a value is dereferenced. SioDecoder keeps state between calls: it
 * takes a packet's text first, then its attachments.
 */
#include "net/socketio/Packet.h"

#include <gtest/gtest.h>

using namespace net::socketio;

namespace {
Json Bin(std::string_view s) { return Json::binary(std::vector<std::uint8_t>(s.begin(), s.end())); }
}  // namespace

// Text and binary packets share one body, so both must survive the same split on the 0x1e
// separator. The empty binary packet has to come back as a packet and not vanish between two
// separators.
TEST(EngineIoCodec, PollingPayloadRoundTripsTextAndBinary) {
  const std::vector<EioPacket> packets = {
      EioPacket::Text(EioType::Open, R"({"sid":"x"})"), EioPacket::Text(EioType::Ping),
      EioPacket::Text(EioType::Message, "2[\"é\",\"\\u001e\"]"), EioPacket::Binary(std::string("\x00\x01\xff\x1e", 4)),
      EioPacket::Binary(""), EioPacket::Binary("ab"), EioPacket::Text(EioType::Noop)};
  const std::string body = EncodePayload(packets);
  EXPECT_EQ(body.substr(0, 13), "0{\"sid\":\"x\"}\x1e");
  // The bytes 00 01 ff 1e become AAH/Hg== behind a 'b' marker, which hides the raw 0x1e that would
  // otherwise split the packet. The literal is in two pieces because 'b' and 'A' are hex digits
  // and would extend the escape.
  EXPECT_NE(body.find("\x1e" "bAAH/Hg==\x1e"), std::string::npos);
  auto back = DecodePayload(body);
  ASSERT_TRUE(back) << back.error;
  EXPECT_EQ(*back.value, packets);
}

TEST(EngineIoCodec, WebSocketFramesCarryRawBinary) {
  EXPECT_EQ(EncodeEioFrame(EioPacket::Text(EioType::Message, "hi")), "4hi");
  EXPECT_EQ(EncodeEioFrame(EioPacket::Binary("\x01\x02")), "\x01\x02");
  // The flag says the frame arrived as binary, so the leading '4' is data; in the text frame
  // below, the '3' is taken off as the type.
  auto b = DecodeEioFrame("4hi", true);
  ASSERT_TRUE(b);
  EXPECT_TRUE(b.value->binary);
  EXPECT_EQ(b.value->data, "4hi");
  auto t = DecodeEioFrame("3probe", false);
  ASSERT_TRUE(t);
  EXPECT_EQ(t.value->type, EioType::Pong);
  EXPECT_EQ(t.value->data, "probe");
}

TEST(EngineIoCodec, MalformedInputIsAnError) {
  // In order: an empty body, an unknown type, a non-digit, a trailing and a leading separator that
  // leave an empty packet, characters outside the base64 alphabet, and a lone base64 character
  // whose six bits cannot fill a byte.
  for (std::string_view bad : {std::string_view(""), std::string_view("7"), std::string_view("x"),
                               std::string_view("4a\x1e"), std::string_view("\x1e" "4a"),
                               std::string_view("b!!!!"), std::string_view("bA")}) {
    auto r = DecodePayload(bad);
    EXPECT_FALSE(r) << "accepted: " << bad;
    EXPECT_FALSE(r.error.empty());
  }
}

TEST(Base64, MatchesKnownVectorsAndToleratesMissingPadding) {
  const std::pair<const char*, const char*> cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
                                                       {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
  for (auto [plain, enc] : cases) {
    EXPECT_EQ(Base64Encode(plain), enc);
    // The fallback text keeps a failed decode apart from a valid empty result, which the first
    // case expects.
    EXPECT_EQ(Base64Decode(enc).value_or("<fail>"), plain);
  }
  EXPECT_EQ(Base64Decode("Zg").value_or("<fail>"), "f");
}

TEST(SocketIoCodec, EncodesTheWireForm) {
  struct Case { SioPacket p; const char* wire; };
  // The root namespace is left out; another one ends in a comma even with nothing after it.
  // 212[...] reads as type 2, ack id 12, data, and 3/custom,3[] as type 3, namespace, ack id 3,
  // empty array.
  const Case cases[] = {
      {{SioType::Connect, "/", std::nullopt, std::nullopt}, "0"},
      {{SioType::Connect, "/custom", std::nullopt, Json{{"token", "abc"}}}, "0/custom,{\"token\":\"abc\"}"},
      {{SioType::Disconnect, "/admin", std::nullopt, std::nullopt}, "1/admin,"},
      {{SioType::Event, "/", 12, Json::array({"hello", 1})}, "212[\"hello\",1]"},
      {{SioType::Ack, "/custom", 3, Json::array({})}, "3/custom,3[]"},
      {{SioType::ConnectError, "/x", std::nullopt, Json{{"message", "Invalid namespace"}}},
       "4/x,{\"message\":\"Invalid namespace\"}"},
  };
  for (const auto& c : cases) {
    auto enc = EncodeSio(c.p);
    EXPECT_EQ(enc.text, c.wire);
    EXPECT_TRUE(enc.attachments.empty());
    auto back = DecodeSio(enc.text);
    ASSERT_TRUE(back) << c.wire << ": " << back.error;
    EXPECT_EQ(back.value->type, c.p.type);
    EXPECT_EQ(back.value->nsp, c.p.nsp);
    EXPECT_EQ(back.value->ackId, c.p.ackId);
    EXPECT_EQ(back.value->data, c.p.data);
  }
}

TEST(SocketIoCodec, BinaryAttachmentsRoundTripThroughPlaceholders) {
  SioPacket p{SioType::Event, "/custom", 7, Json::array({"upload", Bin("\x00\x01"), Json{{"nested", {Bin("zz"), 3}}}})};
  auto enc = EncodeSio(p);
  ASSERT_EQ(enc.attachments.size(), 2u);
  // Type 5, two attachments, a dash, the namespace, ack id 7: binary values in the data turned the
  // Event into a binary event.
  EXPECT_EQ(enc.text.substr(0, 13), "52-/custom,7[");
  EXPECT_NE(enc.text.find(R"({"_placeholder":true,"num":0})"), std::string::npos);

  SioDecoder dec;
  auto first = dec.FeedText(enc.text);
  ASSERT_TRUE(first) << first.error;
  // Success has two forms: an empty optional means attachments are still due, a filled one holds
  // the finished packet.
  EXPECT_FALSE(first.value->has_value());
  EXPECT_TRUE(dec.Reconstructing());
  ASSERT_TRUE(dec.FeedBinary(enc.attachments[0]));
  auto done = dec.FeedBinary(enc.attachments[1]);
  ASSERT_TRUE(done) << done.error;
  ASSERT_TRUE(done.value->has_value());
  const SioPacket& got = **done.value;
  EXPECT_EQ(got.type, SioType::BinaryEvent);
  EXPECT_EQ(got.ackId, 7u);
  EXPECT_EQ(got.data, p.data);
  EXPECT_FALSE(dec.Reconstructing());

  // An ack with binary becomes BINARY_ACK.
  auto ack = EncodeSio({SioType::Ack, "/", 1, Json::array({Bin("a")})});
  EXPECT_EQ(ack.text, R"(61-1[{"_placeholder":true,"num":0}])");
}

TEST(SocketIoCodec, RefusesMalformedAndInvalidPackets) {
  const char* bad[] = {
      "",                     // empty
      "7",                    // unknown type
      "x[]",                  // not a digit
      "2",                    // event without data
      "2[]",                  // empty event array
      "2{}",                  // not an array
      "2[1]",                 // name not a string
      "2[\"connect\"]",       // reserved name
      "2[\"disconnecting\"]", // reserved name
      "2[\"a\"",              // truncated JSON
      "2[\"a\"]x",            // trailing garbage
      "0[]",                  // connect payload not an object
      "1{}",                  // disconnect with payload
      "4[1]",                 // connect_error payload neither string nor object
      "3[]",                  // ack without id
      "31{}",                 // ack payload not an array
      "5[\"a\"]",             // binary without count
      "50-[\"a\"]",           // zero attachments
      "5x-[\"a\"]",           // bad count
      "511-[\"a\"]",          // too many attachments
      "21234567890123456[\"a\"]",  // ack id too long
  };
  for (const char* b : bad) {
    auto r = DecodeSio(b);
    EXPECT_FALSE(r) << "accepted: " << b;
    EXPECT_FALSE(r.error.empty());
  }
  // Extreme nesting must end as an ordinary refusal; a parser that recursed once per bracket could
  // run out of stack.
  std::string deep(5000, '[');
  EXPECT_FALSE(DecodeSio("2[\"a\"," + deep));
}

TEST(SocketIoCodec, DecoderRefusesOutOfOrderAndBadPlaceholders) {
  SioDecoder dec;
  EXPECT_FALSE(dec.FeedBinary("x"));  // binary with no packet waiting
  // The text alone is accepted although num 4 has no attachment. The range is checked once the
  // single announced attachment is in, and that failure also drops the waiting packet, so the next
  // text is accepted.
  ASSERT_TRUE(dec.FeedText(R"(51-["a",{"_placeholder":true,"num":4}])"));
  auto r = dec.FeedBinary("x");
  EXPECT_FALSE(r);  // placeholder out of range
  EXPECT_FALSE(dec.Reconstructing());
  ASSERT_TRUE(dec.FeedText(R"(51-["a",{"_placeholder":true,"num":0}])"));
  EXPECT_FALSE(dec.FeedText(R"(2["a"])"));  // text while waiting for attachments
  dec.Reset();
  // Each attachment in exactly one place: repeats would multiply on re-encoding.
  const std::vector<std::string> two = {"x", "y"};
  const Json ph0 = {{"_placeholder", true}, {"num", 0}}, ph1 = {{"_placeholder", true}, {"num", 1}};
  // Three placeholders claim two attachments here, and the next line leaves attachment 1
  // unclaimed. The last call shows that order and nesting depth are free.
  EXPECT_FALSE(Reconstruct(Json::array({"a", ph0, ph0, ph1}), two));
  EXPECT_FALSE(Reconstruct(Json::array({"a", ph0}), two));
  EXPECT_TRUE(Reconstruct(Json::array({"a", ph1, {{"k", ph0}}}), two));
}

TEST(SocketIoCodec, NamespaceWithoutCommaAndUnicodeSurvive) {
  auto r = DecodeSio("0/custom");
  ASSERT_TRUE(r) << r.error;
  EXPECT_EQ(r.value->nsp, "/custom");
  EXPECT_FALSE(r.value->data);
  const Json data = Json::array({"message", {{"k", "ÆØÅ 🐦 \u0000"}}});
  auto enc = EncodeSio({SioType::Event, "/", std::nullopt, data});
  auto back = DecodeSio(enc.text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back.value->data, data);
  // Invalid UTF-8 inside a string never throws on encode.
  EXPECT_NO_THROW(EncodeSio({SioType::Event, "/", std::nullopt, Json::array({"m", std::string("\xff\xfe")})}));
}

TEST(SocketIoCodec, ObjectKeysKeepTheOrderTheyArrivedIn) {
  // Neither a, s, o nor z, b is in alphabetical order, so a JSON type that sorts its keys would
  // fail the byte comparison.
  const std::string wire = "2[\"message\",{\"a\":1,\"s\":\"x\",\"o\":{\"z\":1,\"b\":2}}]";
  auto back = DecodeSio(wire);
  ASSERT_TRUE(back) << back.error;
  EXPECT_EQ(EncodeSio(*back.value).text, wire);
}

// JavaScript peers write lone surrogates as escapes; they read as U+FFFD, pairs and
// escaped backslashes stay as they are.
TEST(SocketIoCodec, LoneSurrogatesReadAsTheReplacementCharacter) {
  const std::pair<const char*, const char*> cases[] = {
      {R"("\ud800")", "\xEF\xBF\xBD"},
      {R"("a\uDBFFb")", "a\xEF\xBF\xBD" "b"},
      {R"("\udc00\ud800")", "\xEF\xBF\xBD\xEF\xBF\xBD"},           // low before high: both lone
      {R"("\ud800\u0041")", "\xEF\xBF\xBD" "A"},                    // high followed by no low
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},                    // a pair: one character
      {R"("\ud800\ud83d\ude00\udfff")", "\xEF\xBF\xBD\xF0\x9F\x98\x80\xEF\xBF\xBD"},
      {R"("\\ud800")", "\\ud800"},                                  // an escaped backslash, no escape
      {R"("\\\ud800")", "\\\xEF\xBF\xBD"},
  };
  for (auto [str, want] : cases) {
    // The string is placed both as an array element and as an object value, so the replacement has
    // to work at either depth.
    const std::string wire = std::string("2[\"m\",") + str + ",{\"k\":" + str + "}]";
    auto r = DecodeSio(wire);
    ASSERT_TRUE(r) << wire << ": " << r.error;
    EXPECT_EQ((*r.value->data)[1], want) << wire;
    EXPECT_EQ((*r.value->data)[2]["k"], want) << wire;
  }
  // A surrogate escape that is cut short stays an error.
  EXPECT_FALSE(DecodeSio(R"(2["m","\ud8"])"));
  // This escape is whole but its string never closes, so replacing the surrogate must not hide the
  // truncation.
  EXPECT_FALSE(DecodeSio(R"(2["m","\ud800)"));
}
