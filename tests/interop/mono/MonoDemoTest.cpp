// The binary demo form against the platform serializer itself: Mono's
// BinaryFormatter (Debian mono-mcs, mono-runtime) reads what the game writes, field
// for field, and the game reads what it writes. The C# peer is compiled here.
#include <gtest/gtest.h>

#include <unistd.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "game/demos/DemoBinary.h"
#include "game/demos/DemoFiles.h"

namespace game {
namespace {

namespace fs = std::filesystem;

// Checks the binary demo format in both directions against a small C# program run under Mono. The
// suite compiles that program once into a temporary directory, and each test runs it through
// Peer() with a file in that directory. In one direction the game saves a demo and the program's
// text dump must equal a dump built here; in the other the program writes a demo with known values
// and the game loads it. A failed setup is kept in why_, which makes each test fail in SetUp.
class MonoDemo : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id keeps test runs going on at the same time out of each other's files.
    dir_ = fs::temp_directory_path() / ("skarv_mono_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    if (std::system("command -v mcs >/dev/null 2>&1 && command -v mono >/dev/null 2>&1") != 0) {
      why_ = "mcs/mono not found (scripts/install-deps.sh installs mono-mcs and mono-runtime)";
      return;
    }
    const std::string cmd = "mcs -nologo -out:" + (dir_ / "DemoPeer.exe").string() + " " SKARV_SOURCE_DIR
                            "/tests/interop/mono/DemoPeer.cs >" + (dir_ / "mcs.log").string() + " 2>&1";
    if (std::system(cmd.c_str()) != 0) why_ = "DemoPeer.cs did not compile; see " + (dir_ / "mcs.log").string();
  }
  static void TearDownTestSuite() {
    // With an error code, remove_all reports a failure there instead of throwing during teardown.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  void SetUp() override {
    // The peer is a fixture of this suite: without it the suite must fail, not pass.
    ASSERT_TRUE(why_.empty()) << why_;
  }
  static std::string Peer(const std::string& args) {
    const fs::path out = dir_ / "peer.out";
    // Both output streams go to one file, so a failed run shows the exception text in the test
    // message. It also means that a stray warning would end up in the text that the read test
    // compares.
    const std::string cmd = "mono " + (dir_ / "DemoPeer.exe").string() + " " + args + " >" + out.string() + " 2>&1";
    const int rc = std::system(cmd.c_str());
    std::ifstream in(out, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(rc, 0) << text;
    return text;
  }
  static inline fs::path dir_;
  static inline std::string why_;
};

// Prints the bit pattern of a float as an integer, so the comparison doesn't depend on how C++ and
// C# format decimals. 42.125f is 0x42288000 and prints as 1109950464.
std::string Bits(float f) { return std::to_string(std::bit_cast<int32_t>(f)); }

TEST_F(MonoDemo, BinaryFormatterReadsWhatTheGameWritesFieldForField) {
  DemoData d;
  // Mixes characters of one to four UTF-8 bytes; the rabbit also takes two UTF-16 units in a .NET
  // string.
  d.nick = "Şükrü 🐇 Øre – ñandú";
  d.mapname = "Surf-Deep";
  d.flagId = "tr";
  d.avatarId = 5;
  d.knifeId = 31;
  d.capeId = 2;
  d.gloveId = 9;
  d.effectId = 1;
  d.rankStr = "Gold Nova II";
  d.rankIdx = 7;
  d.finishTime = 42.125f;
  d.screenWidth = 1920;
  d.screenHeight = 1080;
  d.controlTypeStr = "Standart";
  d.controlType = 4;
  d.appVer = "0.1.0";
  // The values reach for the edges of int32: y starts at the minimum, z at the maximum, and x
  // changes sign between k = 243 (-165) and k = 244 (12180).
  for (int k = 0; k < 450; ++k)
    d.frames.push_back({float(k) / 60 + 0.001f, k * 12345 - 3000000, INT32_MIN + k, INT32_MAX - k, 35000000 - k,
                        k * 80000 % 36000000, k % 613});
  // len is a field of its own in the file, so it has to be set to match the frame list.
  d.len = int32_t(d.frames.size());
  std::string error;
  ASSERT_TRUE(SaveDemoFile(dir_ / "game.bf", d, error)) << error;

  // Must match the peer's output character for character, including labels, order and line ends.
  // Fields not set above, such as time and distance, are compared at their defaults.
  std::ostringstream want;
  want << "nick=" << d.nick << "\nmapname=" << d.mapname << "\nflagId=" << d.flagId << "\n";
  want << "ints=" << d.avatarId << "," << d.knifeId << "," << d.capeId << "," << d.gloveId << "," << d.effectId << ","
       << d.time << "," << d.len << "," << d.distance << "," << d.rankIdx << "," << d.controlType << "\n";
  want << "rankStr=" << d.rankStr << "\ncontrolTypeStr=" << d.controlTypeStr << "\nappVer=" << d.appVer << "\n";
  want << "floats=" << Bits(d.finishTime) << "," << Bits(d.screenWidth) << "," << Bits(d.screenHeight) << "\n";
  want << "frames=" << d.frames.size() << "\n";
  for (auto& f : d.frames)
    want << Bits(f.t) << "," << f.x << "," << f.y << "," << f.z << "," << f.rx << "," << f.ry << "," << f.s << "\n";
  EXPECT_EQ(Peer("read " + (dir_ / "game.bf").string()), want.str());
}

TEST_F(MonoDemo, GameReadsWhatBinaryFormatterWrites) {
  // 640 is the number of frames to write; it comes back below both as len and as the size of the
  // frame list.
  Peer("write " + (dir_ / "mono.bf").string() + " 640");
  DemoData d;
  std::string error;
  ASSERT_TRUE(LoadDemoFile(dir_ / "mono.bf", d, error)) << error;
  EXPECT_EQ(d.nick, "Ünïcødé ✓ 忍者");
  EXPECT_EQ(d.mapname, "Speedrun-Starlight");
  EXPECT_EQ(d.flagId, "");
  EXPECT_EQ(d.controlTypeStr, "");
  EXPECT_EQ(d.rankStr, "");  // null in the stream
  EXPECT_EQ(d.appVer, "mono");
  EXPECT_EQ((std::vector<int32_t>{d.avatarId, d.knifeId, d.capeId, d.gloveId, d.effectId, d.len, d.rankIdx,
                                  d.controlType}),
            (std::vector<int32_t>{7, 4, -1, 3, 2, 640, 18, 4}));
  EXPECT_EQ(d.finishTime, 61.25f);
  EXPECT_EQ(d.screenWidth, 1280.0f);
  EXPECT_EQ(d.screenHeight, 720.0f);
  ASSERT_EQ(d.frames.size(), 640u);
  for (int k = 0; k < 640; ++k) {
    // Rebuilds frame k from the formula the peer is expected to use. For k = 639, x is 589000, y
    // is -639 and the last field is 639 % 500 = 139.
    const DemoFrame want{float(k + 1) / 60.0f, k * 1000 - 50000, -k, INT32_MAX - k, 35000000, k * 7, k % 500};
    ASSERT_EQ(d.frames[size_t(k)], want) << k;
  }
  // And it reads back through the game's writer unchanged.
  DemoData again;
  ASSERT_TRUE(ReadDemoBinary(WriteDemoBinary(d), again, error)) << error;
  // The null rankStr already became an empty string on loading, so this compares two loaded forms
  // and not the bytes of the two files.
  EXPECT_EQ(again, d);
}

}  // namespace
}  // namespace game
