// The demo record's three forms: exact JSON text, round trips, gzip framing and
// byte-order marks, and bad input of every form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>

#include "game/demos/DemoBinary.h"
#include "game/demos/DemoFiles.h"
#include "game/demos/DemoGzip.h"
#include "game/demos/DemoInputs.h"
#include "game/demos/DemoJson.h"

namespace game {
namespace {

namespace fs = std::filesystem;

// Builds the record most tests here share. The frame count decides what it covers: x, z, ry and s
// are computed from the index, so they differ from frame to frame, and the eight special times
// need at least eight frames. Sample(3) has only the first three of those, while the default of
// 300 has them all.
DemoData Sample(size_t frames = 300) {
  DemoData d;
  // The nick mixes two-byte and three-byte UTF-8 letters, a symbol outside the 16-bit range,
  // quotes and a backslash, so every record built here also tests string escaping and byte-counted
  // lengths.
  d.nick = "Çağrı \"quoted\" \\ 𝄞 日本";
  d.mapname = "Surf-Deep";
  d.flagId = "tr";
  d.avatarId = 3;
  d.knifeId = 12;
  d.capeId = -1;
  d.gloveId = 2;
  d.effectId = INT32_MAX;
  d.rankStr = "Silver I";
  d.rankIdx = 1;
  d.finishTime = 29.987f;
  d.screenWidth = 2400;
  d.screenHeight = 1080;
  d.controlTypeStr = "Analog";
  d.controlType = 6;
  d.appVer = "1.0";
  // Times that are hard to carry as text: values that need an exponent, the largest finite float,
  // negative zero, the smallest normal and smallest subnormal values, and 16777217, which a float
  // can only hold as 16777216. Printing too few digits would change the bits on the way back.
  const float odd[] = {0.1f, 1e-7f, 3.4028235e38f, -0.0f, 1.17549435e-38f, 1.4e-45f, 0.33333334f, 16777217.0f};
  float t = 0;
  for (size_t k = 0; k < frames; ++k) {
    t += 1.0f / 60;
    DemoFrame f;
    // The running time t also grows during the first eight frames, so frame 8 gets about 9/60 =
    // 0.15. The times as a whole are not in rising order, and every form has to accept that.
    f.t = k < std::size(odd) ? odd[k] : t;
    f.x = int32_t(k * 1234567) - 900000000;
    f.y = -225000;
    f.z = INT32_MIN + int32_t(k);
    f.rx = 35000000;
    // Angles count 100000 to the degree, so ry turns one degree per frame and is back at 0 at
    // frame 360.
    f.ry = int32_t(k * 100000 % 36000000);
    f.s = int32_t(k % 700);
    d.frames.push_back(f);
  }
  d.len = int32_t(d.frames.size());
  return d;
}

TEST(DemoJson, ExactTextInDeclarationOrder) {
  DemoData d;
  d.nick = "Player00000";
  d.mapname = "Surf-Deep";
  d.avatarId = 3;
  d.knifeId = 12;
  d.gloveId = 2;
  d.len = 2;
  d.frames = {{0.02f, 150000, -225000, 10012345, 35000000, 9000000, 0},
              {0.04f, 150010, -225000, 10012400, 35000000, 9000000, 12}};
  d.rankStr = "Silver I";
  d.rankIdx = 1;
  d.screenWidth = 2400;
  d.screenHeight = 1080;
  d.controlTypeStr = "Analog";
  d.controlType = 6;
  d.appVer = "1.0";
  // The text is compared whole, so member order and number style both count. Floats such as
  // finishTime and screenWidth keep a decimal part even when whole (0.0, 2400.0), integers have
  // none, and 0.02f comes out as the short 0.02. The inputs member is absent because the record
  // has none.
  EXPECT_EQ(DemoJson(d),
            R"({"nick":"Player00000","mapname":"Surf-Deep","flagId":"","avatarId":3,"knifeId":12,"capeId":0,)"
            R"("gloveId":2,"effectId":0,"time":0,"len":2,"distance":0,"frames":[{"t":0.02,"x":150000,"y":-225000,)"
            R"("z":10012345,"rx":35000000,"ry":9000000,"s":0},{"t":0.04,"x":150010,"y":-225000,"z":10012400,)"
            R"("rx":35000000,"ry":9000000,"s":12}],"rankStr":"Silver I","rankIdx":1,"finishTime":0.0,)"
            R"("screenWidth":2400.0,"screenHeight":1080.0,"controlTypeStr":"Analog","controlType":6,"appVer":"1.0"})");
  // Control characters are escaped; invalid UTF-8 never reaches the text.
  DemoData e;
  e.nick = std::string("a\n\x01\xff", 4);
  // Newline has its short escape, byte 1 takes the six-character form, and the lone 0xFF is
  // replaced by U+FFFD, whose UTF-8 bytes are EF BF BD.
  EXPECT_TRUE(DemoJson(e).starts_with(R"({"nick":"a\n\u0001)" "\xEF\xBF\xBD\""));
}

TEST(DemoForms, EveryFormReadsBackTheSameRecord) {
  const DemoData d = Sample();
  for (DemoForm form : {DemoForm::Json, DemoForm::JsonGz, DemoForm::Binary}) {
    SCOPED_TRACE(DemoFormExtension(form));
    DemoData back;
    std::string error;
    ASSERT_TRUE(DecodeDemo(EncodeDemo(d, form), form, back, error)) << error;
    EXPECT_EQ(back, d);
    // The sign is compared separately because -0.0f == 0.0f is true for floats, so an equality
    // check alone would let a lost sign pass. Frame 3 carries the negative zero.
    for (size_t k = 0; k < d.frames.size(); ++k)  // bit for bit, -0.0 included
      ASSERT_EQ(std::signbit(back.frames[k].t), std::signbit(d.frames[k].t)) << k;
  }
  // An empty record too.
  DemoData empty, back;
  std::string error;
  for (DemoForm form : {DemoForm::Json, DemoForm::JsonGz, DemoForm::Binary}) {
    ASSERT_TRUE(DecodeDemo(EncodeDemo(empty, form), form, back, error)) << error;
    EXPECT_EQ(back, empty);
  }
}

DemoInputs SampleInputs(size_t frames = 200) {
  DemoInputs in;
  in.sens = 0.75f;
  in.control = 4;
  in.jumpForce = 1.25f;
  in.analogBunny = 1.5f;
  RunStartState& s = in.start;
  // The doubles have more digits than a float can hold, so a stream that narrowed them to float
  // would not compare equal afterwards.
  s.gameTime = 12.345678901234567;
  s.fixedTime = 12.34;
  s.accumulator = 0.005678901234567;
  s.levelLoadTime = 0.1;
  // Just below 2^53 (9,007,199,254,740,992), so the count is still exact if a reader takes it
  // through a double.
  s.frameCount = 9'007'199'254'740'000;
  s.timerStart = 12.3456789f;
  s.pos[0] = -1.5e-7f, s.pos[1] = 1.2f, s.pos[2] = 3.4028235e38f;
  s.rot[1] = 0.70710677f, s.rot[3] = 0.70710677f;
  s.cam[0] = -0.1f;
  s.vel[2] = 7.5f;
  s.kinematic = true;
  s.controlEnabled = false;
  // Negative zero in a double; the reading test looks for it by its sign bit, since == cannot tell
  // it from 0.0.
  s.levelLoadTime = -0.0;
  const float odd[] = {1.0f / 60, 0.0f, 0.33333334f, 1.4e-45f};
  for (size_t k = 0; k < frames; ++k) {
    InputFrame f;
    f.dt = odd[k % std::size(odd)];
    // Key masks stay within 0 to 511. The malformed cases below show that the reader refuses 512.
    f.in.keys = uint16_t(k % 512);
    if (k % 3 == 0) f.in.look_x = -0.123456789f * float(k);
    if (k % 7 == 0) f.in.tapX = 1;  // a zero in the middle stays
    in.frames.push_back(f);
  }
  in.scale = {{10, 0}, {20, 1}};
  in.traps = {{5, 3}};
  in.sensAt = {{7, 2.5f}};
  return in;
}

TEST(DemoInputsMember, ReadsBackBitForBitInTheJsonFormsAndTheBinaryFormLeavesItOut) {
  const DemoInputs in = SampleInputs();
  DemoInputs back;
  std::string error;
  ASSERT_TRUE(ParseDemoInputs(EncodeDemoInputs(in), back, error)) << error;
  EXPECT_EQ(back, in);
  EXPECT_TRUE(std::signbit(back.start.levelLoadTime));

  DemoData d = Sample(20);
  d.inputs = EncodeDemoInputs(in);
  for (DemoForm form : {DemoForm::Json, DemoForm::JsonGz}) {
    DemoData read;
    ASSERT_TRUE(DecodeDemo(EncodeDemo(d, form), form, read, error)) << error;
    EXPECT_EQ(read, d);
  }
  // The inputs are held as JSON text and written out unchanged as the last member, just before the
  // closing brace.
  EXPECT_TRUE(DemoJson(d).ends_with(",\"inputs\":" + d.inputs + "}"));
  // The binary form is byte for byte what it was without the member.
  DemoData without = d;
  without.inputs.clear();
  EXPECT_EQ(EncodeDemo(d, DemoForm::Binary), EncodeDemo(without, DemoForm::Binary));
  // Whitespace inside the member is kept as it came; the record reads the same.
  std::string spaced = DemoJson(without);
  // The insert position is one before the end, so the member lands inside the record's closing
  // brace. The frame gives only a time and a key mask; the numbers left off the end of a frame are
  // allowed to be missing.
  spaced.insert(spaced.size() - 1, R"(, "inputs" : { "v" : 1 , "frames" : [ [0.02, 4] ] } )");
  DemoData read;
  ASSERT_TRUE(ParseDemoJson(spaced, read, error)) << error;
  ASSERT_TRUE(ParseDemoInputs(read.inputs, back, error)) << error;
  ASSERT_EQ(back.frames.size(), 1u);
  EXPECT_EQ(back.frames[0].in.keys, InputSample::kFwd);
}

TEST(DemoInputsMember, MalformedStreamsAreErrorsAndTheDemoStillReads) {
  // Broken syntax breaks the demo text as a whole; a well-formed member of the wrong
  // shape leaves the demo readable and fails only when the stream is read.
  std::string base = DemoJson(Sample(3));
  // Drops the closing brace so that each case can append its own inputs member and close the
  // object again.
  base.pop_back();
  DemoData d;
  std::string error;
  EXPECT_FALSE(ParseDemoJson(base + R"(,"inputs":{"v":1,"frames":[)" + "}", d, error));
  // This is valid JSON, but the demo reader itself insists that inputs is an object, so an array
  // fails here and not only in ParseDemoInputs.
  EXPECT_FALSE(ParseDemoJson(base + R"(,"inputs":[1,2]})", d, error));
  // The why text must appear in the error, so a case cannot pass by failing for another reason.
  // For example 3.5 is no whole key mask, 512 is one past the largest mask, 1e39 is above the
  // float maximum of about 3.4e38, and pos with four values has one too many.
  const struct {
    const char* text;
    const char* why;
  } bad[] = {
      {R"({"frames":[]})", "version"},
      {R"({"v":2,"frames":[]})", "version"},
      {R"({"v":1,"frames":"many"})", "frames"},
      {R"({"v":1,"frames":[[0.02]]})", "keys"},
      {R"({"v":1,"frames":[[0.02,3.5]]})", "keys"},
      {R"({"v":1,"frames":[[0.02,512]]})", "keys"},
      {R"({"v":1,"frames":[[0.02,1,0,0,0,0,0,9]]})", "numbers"},
      {R"({"v":1,"frames":[[0.02,1,1e39]]})", "float"},
      {R"({"v":1,"traps":[[-1,2]]})", "frame index"},
      {R"({"v":1,"scale":[[1]]})", "pair"},
      {R"({"v":1,"start":{"frame":-3}})", "count"},
      {R"({"v":1,"start":{"pos":[1,2,3,4]}})", "numbers"},
      {R"({"v":1,"start":{"flags":[1,1,1]}})", "numbers"},
      {R"({"v":1} trailing)", "after"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.text);
    // The "after" case is let off here: its trailing word also breaks the demo text around it, so
    // only the stream reader's answer counts for that one.
    ASSERT_TRUE(ParseDemoJson(base + ",\"inputs\":" + c.text + "}", d, error) || std::string(c.why) == "after")
        << error;
    DemoInputs in;
    error.clear();
    EXPECT_FALSE(ParseDemoInputs(c.text, in, error));
    EXPECT_NE(error.find(c.why), std::string::npos) << error;
    // A failed read must leave the output at its defaults, even when members before the bad one
    // were already read.
    EXPECT_EQ(in, DemoInputs{});
  }
  // More frames than a reader takes.
  std::string many = R"({"v":1,"frames":[)";
  // The loop includes kMaxInputFrames itself, so the text holds one frame more than the limit.
  // Each frame is valid on its own, which leaves the count as the only ground for refusal.
  for (size_t k = 0; k <= kMaxInputFrames; ++k) many += k ? ",[0,0]" : "[0,0]";
  many += "]}";
  DemoInputs in;
  EXPECT_FALSE(ParseDemoInputs(many, in, error));
  EXPECT_NE(error.find("entries"), std::string::npos) << error;
}

TEST(DemoForms, UploadBytesHaveNoByteOrderMarkButLocalGzipFilesDo) {
  const DemoData d = Sample(5);
  std::string text, error;
  // GzipCompress packs the bytes it is given and adds nothing. The mark comes from EncodeDemo with
  // JsonGz, so code that needs bytes without it compresses the DemoJson text directly.
  ASSERT_TRUE(GzipDecompress(GzipCompress(DemoJson(d)), text, error)) << error;
  EXPECT_EQ(text, DemoJson(d));
  ASSERT_TRUE(GzipDecompress(EncodeDemo(d, DemoForm::JsonGz), text, error)) << error;
  EXPECT_EQ(text.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_EQ(text.substr(3), DemoJson(d));
  // A plain .json file has none; a reader of local files skips one, the bare parser does not.
  EXPECT_NE(EncodeDemo(d, DemoForm::Json)[0], '\xEF');
  DemoData back;
  // At this point text still starts with the three mark bytes. ParseDemoJson refuses them, while
  // DecodeDemo on the next line skips them and reads the same text.
  EXPECT_FALSE(ParseDemoJson(text, back, error));
  EXPECT_TRUE(DecodeDemo(text, DemoForm::Json, back, error)) << error;
}

TEST(DemoJson, ReaderTakesAnyKeyOrderSkipsUnknownKeysAndDefaultsMissingOnes) {
  DemoData d;
  std::string error;
  ASSERT_TRUE(ParseDemoJson(
      R"( { "appVer" : "2" , "extra":{"a":[1,{"b":null}],"c":true}, "frames":[{"ry":5,"t":1.5,"x":-7,"q":[]}],)"
      R"("nick":"\u00e7\ud834\udd1e","len":1.9,"controlType":-2.7,"finishTime":1e1,"rankIdx":null } )",
      d, error))
      << error;
  EXPECT_EQ(d.appVer, "2");
  EXPECT_EQ(d.nick, "ç𝄞");
  ASSERT_EQ(d.frames.size(), 1u);
  EXPECT_EQ(d.frames[0], (DemoFrame{1.5f, -7, 0, 0, 0, 5, 0}));  // no "s": 0
  EXPECT_EQ(d.len, 1);          // numbers for integers truncate toward zero
  EXPECT_EQ(d.controlType, -2);
  EXPECT_EQ(d.finishTime, 10.0f);
  EXPECT_EQ(d.controlTypeStr, "");  // missing
  EXPECT_EQ(d.rankIdx, 0);
  // The top-level x is an unknown key, so its size does not matter; the x and y inside the frame
  // are clamped. Reading into the used d also shows that old frames are replaced: frames[0] would
  // otherwise still hold x = -7.
  ASSERT_TRUE(ParseDemoJson(R"({"x":99999999999,"frames":[{"x":-99999999999,"y":1e300}]})", d, error)) << error;
  EXPECT_EQ(d.frames[0].x, INT32_MIN);  // saturated
  EXPECT_EQ(d.frames[0].y, INT32_MAX);
}

// Frames in our writer's exact layout take a one-pass reader; the same text with
// spaces between the tokens takes the general one. Both must read alike, errors too.
TEST(DemoJson, WriterLayoutAndSpacedTextReadAlike) {
  // Adds a space after every colon and comma, even inside strings. The strings of Sample contain
  // neither character, which is why its spaced text must still read back equal to the original.
  auto spaced = [](std::string text) {
    std::string out;
    for (char c : text) {
      out.push_back(c);
      if (c == ':' || c == ',') out.push_back(' ');
    }
    return out;
  };
  auto frameDoc = [](const std::string& frame) { return R"({"len":1,"frames":[)" + frame + "]}"; };
  const std::string frames[] = {
      R"({"t":0.02,"x":150000,"y":-225000,"z":10012345,"rx":35000000,"ry":9000000,"s":0})",
      R"({"t":1e-05,"x":0,"y":-0,"z":1,"rx":2,"ry":3,"s":4})",                          // exponent
      R"({"t":-0.0,"x":2147483647,"y":-2147483648,"z":9999999999,"rx":-9999999999,"ry":0,"s":1})",
      R"({"t":3.5,"x":1,"y":2,"z":3,"rx":4,"ry":5,"s":6.75})",                           // a fraction for an integer
      R"({"t":3.5,"x":1,"y":2,"z":3,"rx":4,"ry":5,"s":6,"extra":"},{"t":1"})",        // an unknown key
      R"({"t":3.5,"x":01,"y":2,"z":3,"rx":4,"ry":5,"s":6})",                             // leading zero: error
      R"({"t":.5,"x":1,"y":2,"z":3,"rx":4,"ry":5,"s":6})",                               // error
      R"({"t":1.,"x":1,"y":2,"z":3,"rx":4,"ry":5,"s":6})",                               // error
      R"({"t":1.5,"x":-,"y":2,"z":3,"rx":4,"ry":5,"s":6})",                              // error
      R"({"t":1.5,"x":1,"y":2,"z":3,"rx":4,"ry":5,"s":6)",                               // unclosed: error
  };
  for (const std::string& f : frames) {
    SCOPED_TRACE(f);
    DemoData a, b;
    std::string ea, eb;
    const bool okA = ParseDemoJson(frameDoc(f), a, ea), okB = ParseDemoJson(spaced(frameDoc(f)), b, eb);
    // Only agreement is asked for: both layouts accept or both refuse. The error texts may differ
    // and are just printed. On a refusal the two records are still compared, so both must end up
    // in the same state.
    ASSERT_EQ(okA, okB) << ea << " / " << eb;
    EXPECT_EQ(a, b);
    if (okA) {
      EXPECT_EQ(std::signbit(a.frames[0].t), std::signbit(b.frames[0].t));
    }
  }
  const DemoData d = Sample();
  DemoData a, b;
  std::string error;
  ASSERT_TRUE(ParseDemoJson(DemoJson(d), a, error)) << error;
  ASSERT_TRUE(ParseDemoJson(spaced(DemoJson(d)), b, error)) << error;
  EXPECT_EQ(a, d);
  EXPECT_EQ(b, d);
}

TEST(DemoJson, MalformedTextIsAnErrorNeverACrash) {
  const std::string good = DemoJson(Sample(3));
  // Each text breaks one rule. The hundred nested arrays are well-formed and sit under an unknown
  // key that would otherwise be skipped, so it is their depth that gets them refused. 1e39 is a
  // valid number but does not fit a float.
  const std::string cases[] = {
      "",
      "[]",
      "{",
      good.substr(0, good.size() / 2),
      good + "x",
      R"({"nick":5})",
      R"({"len":"5"})",
      R"({"frames":{}})",
      R"({"frames":[1]})",
      R"({"frames":[{"t":NaN}]})",
      R"({"frames":[{"t":1e39}]})",
      R"({"frames":[{"x":01}]})",
      R"({"nick":"a)" "\x01" R"("})",
      R"({"nick":"\x"})",
      R"({"a":)" + std::string(100, '[') + std::string(100, ']') + "}",
      R"({"nick":"a",})",
  };
  for (const auto& text : cases) {
    // Starts from a filled record, so the comparison with an empty one below proves that a failed
    // read clears old content as well.
    DemoData d = Sample(1);
    std::string error;
    EXPECT_FALSE(ParseDemoJson(text, d, error)) << text;
    EXPECT_FALSE(error.empty()) << text;
    EXPECT_EQ(d, DemoData{}) << text;  // nothing half-read is handed on
  }
}

TEST(DemoGzip, BrokenTruncatedAndBombStreamsAreErrors) {
  const std::string gz = GzipCompress(DemoJson(Sample(50)));
  std::string out, error;
  std::string flipped = gz;
  flipped[gz.size() / 2] = char(flipped[gz.size() / 2] ^ 0x55);
  std::string badCrc = gz;
  // A gzip stream ends with a four-byte checksum and a four-byte size. The sixth byte from the end
  // is inside the checksum, so the data unpacks in full and only the final check can catch the
  // change.
  badCrc[gz.size() - 6] = char(badCrc[gz.size() - 6] ^ 1);
  // Cutting nine bytes removes the whole eight-byte trailer and the last byte of compressed data.
  for (const std::string& bad : {std::string("plain text, not gzip"), gz.substr(0, gz.size() - 9),
                                 gz.substr(0, 20), flipped, badCrc}) {
    EXPECT_FALSE(GzipDecompress(bad, out, error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(out.empty());
  }
  // A bomb: a small stream that would grow past the limit stops at it.
  const std::string bomb = GzipCompress(std::string(size_t(4) << 20, '\0'), 9);
  EXPECT_LT(bomb.size(), 10000u);
  EXPECT_FALSE(GzipDecompress(bomb, out, error, size_t(1) << 20));
  EXPECT_NE(error.find("larger than"), std::string::npos) << error;
  EXPECT_TRUE(GzipDecompress(bomb, out, error, size_t(8) << 20)) << error;
  EXPECT_EQ(out.size(), size_t(4) << 20);
}

// Several members one after the other: the first one is the content, whether its
// size is below or above the one the last trailer names (one-call and streamed alike).
TEST(DemoGzip, OfSeveralMembersTheFirstIsRead) {
  const std::string shortText = DemoJson(Sample(2)), longText = DemoJson(Sample(400));
  // The last four bytes give the size of the second member. Used as the size of the output, they
  // would be too large in one order and too small in the other.
  for (const auto& [first, second] : {std::pair{shortText, longText}, std::pair{longText, shortText}}) {
    const std::string gz = GzipCompress(first) + GzipCompress(second);
    std::string one, streamed, error;
    ASSERT_TRUE(GzipDecompress(gz, one, error)) << error;
    ASSERT_TRUE(GzipDecompressStreamed(gz, streamed, error)) << error;
    EXPECT_EQ(one, first);
    EXPECT_EQ(streamed, first);
  }
}

TEST(DemoGzip, LargeDemosGoThroughTheSlicedEncoderAndBack) {
  DemoData big = Sample(36001);
  const std::string text = DemoJson(big);
  const std::string gz = GzipCompress(text);  // several slices, one gzip member
  std::string back, error;
  ASSERT_TRUE(GzipDecompress(gz, back, error)) << error;
  EXPECT_EQ(back, text);
  DemoData d;
  size_t n = 0;
  // The last argument receives the length of the unpacked JSON text, not the compressed size or
  // the frame count.
  ASSERT_TRUE(DecodeGzipDemo(gz, d, error, false, &n)) << error;
  EXPECT_EQ(n, text.size());
  EXPECT_EQ(d, big);
  // Damage, truncation and a trailer that lies about the size are errors.
  std::string bad = gz;
  bad[gz.size() / 3] = char(bad[gz.size() / 3] ^ 0x40);
  EXPECT_FALSE(DecodeGzipDemo(bad, d, error, false));
  EXPECT_NE(error.find("gzip"), std::string::npos) << error;
  // d held the full record from the successful read above, so this shows that it is emptied when a
  // later read fails.
  EXPECT_EQ(d, DemoData{});
  // Half of the stream is cut, but the genuine last four bytes are put back. The stated size is
  // therefore right, and the reader has to notice that the data itself stops short.
  EXPECT_FALSE(DecodeGzipDemo(gz.substr(0, gz.size() / 2) + gz.substr(gz.size() - 4), d, error, false));
  std::string small = gz;
  // Half the true size is written over the last four bytes, in the byte order of the host; gzip
  // stores this field little-endian. The compressed data stays intact.
  const uint32_t lie = uint32_t(text.size() / 2);
  std::memcpy(small.data() + small.size() - 4, &lie, 4);
  EXPECT_FALSE(DecodeGzipDemo(small, d, error, false)) << "the size check of the trailer still holds";
}

// Little builders for hand-made streams.
std::string I32(int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
// One length byte, then the text, so "nick" becomes \x04nick. This holds for strings of up to 127
// bytes; longer ones need a second length byte in this format.
std::string Lps(const std::string& s) { return std::string(1, char(s.size())) + s; }

TEST(DemoBinary, StreamLayoutIsTheSerializersOwn) {
  DemoData d = Sample(2);
  const std::string b = WriteDemoBinary(d);
  // Header (root 1, header -1, version 1.0), then the library record.
  EXPECT_EQ(b.substr(0, 17), std::string(1, '\0') + I32(1) + I32(-1) + I32(1) + I32(0));
  EXPECT_EQ(b[17], '\x0c');
  // The 20 members are the ones the JSON text has from nick to appVer. The inputs member is not
  // among them, in line with the binary form leaving it out.
  EXPECT_NE(b.find(Lps("DemoData") + I32(20) + Lps("nick") + Lps("mapname")), std::string::npos);
  EXPECT_NE(b.find(Lps("_items") + Lps("_size") + Lps("_version")), std::string::npos);
  EXPECT_NE(b.find(Lps("DemoFrame") + I32(7) + Lps("t") + Lps("x")), std::string::npos);
  EXPECT_EQ(b.back(), '\x0b');  // message end
}

TEST(DemoBinary, MalformedStreamsAreErrorsNeverCrashes) {
  const std::string good = WriteDemoBinary(Sample(3));
  DemoData d;
  std::string error;
  // Every truncation fails cleanly.
  for (size_t n = 0; n < good.size(); ++n) {
    ASSERT_FALSE(ReadDemoBinary(good.substr(0, n), d, error)) << n;
    ASSERT_FALSE(error.empty()) << n;
  }
  // Replaces the first match in a copy of the good stream, so each case differs from a readable
  // one in a single place. A pattern that is not found is reported as a fixture problem.
  auto patched = [&](const std::string& from, const std::string& to) {
    std::string s = good;
    auto at = s.find(from);
    EXPECT_NE(at, std::string::npos) << "fixture";
    s.replace(at, from.size(), to);
    return s;
  };
  const int32_t n = 3;
  // The overlong string count is five bytes of seven bits each, FF FF FF FF 07, which gives
  // 2147483647. The list case raises _size to 8 while the array still has 3 items, and the last
  // case swaps the message end byte for 0x2a.
  struct Case {
    const char* what;
    std::string bytes;
    const char* expect;
  } cases[] = {
      {"not NRBF", "{\"nick\":1}", "serialization header"},
      {"string count past the data", patched(Lps("Surf-Deep"), "\xff\xff\xff\xff\x07Surf-Deep"), "past the end"},
      {"member count past the data", patched(Lps("DemoData") + I32(20), Lps("DemoData") + I32(1 << 30)), "member count"},
      {"array length past the limit", patched(I32(1) + I32(n) + "\x04" + Lps("DemoFrame"),
                                              I32(1) + I32(1 << 30) + "\x04" + Lps("DemoFrame")), "array lengths"},
      {"list size past its array", patched(I32(n) + I32(n) + "\x07", I32(n + 5) + I32(n) + "\x07"), "_size past"},
      {"unknown record type", good.substr(0, good.size() - 1) + "\x2a", "unknown record type"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(ReadDemoBinary(c.bytes, d, error));
    EXPECT_NE(error.find(c.expect), std::string::npos) << error;
  }
  // The root must be a DemoData record; a wrong record kind where a string belongs is named.
  std::string root = std::string(1, '\0') + I32(1) + I32(-1) + I32(1) + I32(0) + "\x06" + I32(1) + Lps("hi") + "\x0b";
  EXPECT_FALSE(ReadDemoBinary(root, d, error));
  EXPECT_NE(error.find("not a DemoData"), std::string::npos) << error;
  // Puts a reference record (0x09) to object 99 in front of string object 3, so the reader meets a
  // reference where it expects the string.
  EXPECT_FALSE(ReadDemoBinary(patched(std::string("\x06") + I32(3), std::string("\x09") + I32(99) + "\x06" + I32(3)), d,
                              error));
  // A long chain of library records where a value belongs is read without recursing on it.
  std::string chain = good;
  // Each record takes 7 bytes, about 1.4 MB in all. A reader that called itself once per record
  // would go 200000 calls deep and could run out of stack.
  const std::string libs = [] {
    std::string l;
    for (int k = 0; k < 200000; ++k) l += std::string("\x0c") + I32(100 + k) + Lps("x");
    return l;
  }();
  chain.insert(chain.find(std::string("\x06") + I32(3)), libs);
  EXPECT_TRUE(ReadDemoBinary(chain, d, error)) << error;
  EXPECT_EQ(d.frames.size(), 3u);
  // NaN times are refused.
  DemoData nan = Sample(2);
  // The writer passes NaN through; the refusal comes from the reader, which names the frame and
  // member at fault.
  nan.frames[1].t = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(ReadDemoBinary(WriteDemoBinary(nan), d, error));
  EXPECT_NE(error.find("frames[1].t is not a finite number"), std::string::npos) << error;
}

TEST(DemoTool, ConvertsBetweenFormsAndRefusesBadInputWithoutWriting) {
  // The process id in the name keeps test runs that share the temporary directory apart.
  const fs::path dir = fs::temp_directory_path() / ("skarv_demo_tool_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string tool = std::string(SKARV_TEST_BIN_DIR) + "/bin/skarv-demo";
  const DemoData d = Sample(120);
  std::string error;
  ASSERT_TRUE(SaveDemoFile(dir / "a.bf", d, error)) << error;
  // std::system returns a wait status, so the exit code has to be taken out of it. Each run
  // overwrites out.txt with both output streams, so text() shows only the latest command.
  auto run = [&](const std::string& args) {
    return WEXITSTATUS(std::system((tool + " " + args + " >" + (dir / "out.txt").string() + " 2>&1").c_str()));
  };
  auto text = [&] {
    std::ifstream in(dir / "out.txt");
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  ASSERT_EQ(run("convert " + (dir / "a.bf").string() + " " + (dir / "b.json.gz").string()), 0) << text();
  ASSERT_EQ(run("convert " + (dir / "b.json.gz").string() + " " + (dir / "c.json").string()), 0) << text();
  DemoData back;
  ASSERT_TRUE(LoadDemoFile(dir / "c.json", back, error)) << error;
  EXPECT_EQ(back, d);
  ASSERT_EQ(run("info " + (dir / "c.json").string()), 0);
  EXPECT_NE(text().find("frames: 120"), std::string::npos) << text();
  // Sample sets s to k % 700, so 120 frames reach at most 119.
  EXPECT_NE(text().find("top speed: 119"), std::string::npos) << text();

  { std::ofstream(dir / "bad.json") << "{\"nick\":"; }
  // In order: broken JSON, an output extension that names no form, a missing input file, and info
  // on the broken file. Each has to end with exit code 2 and exactly one line of output.
  for (const std::string& args : {"convert " + (dir / "bad.json").string() + " " + (dir / "x.bf").string(),
                                  "convert " + (dir / "a.bf").string() + " " + (dir / "x.txt").string(),
                                  "convert " + (dir / "missing.bf").string() + " " + (dir / "x.bf").string(),
                                  "info " + (dir / "bad.json").string()}) {
    EXPECT_EQ(run(args), 2) << args;
    const std::string out = text();
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  }
  // The output must not even exist after a failure, so the tool has to read its input successfully
  // before it creates the file.
  EXPECT_FALSE(fs::exists(dir / "x.bf"));
  EXPECT_FALSE(fs::exists(dir / "x.txt"));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace game
