/*
 * Loads content by name from a throwaway folder built afresh for every test. SetUp fills it with
 * good, damaged and out-of-bounds files and points the process-wide content root at it; the tests
 * then check both what each load returns and which lines reach the captured log. The last test
 * walks through the sources of the root in order of priority.
 */
#include <gtest/gtest.h>

#include "engine/resources/Resources.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include <cstdlib>
#include <fstream>

#include "engine/core/Log.h"

namespace fs = std::filesystem;
using engine::Resources;

namespace {

class ResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Log::SetConsole(false);
    std::string tmpl = (fs::temp_directory_path() / "skarv-res-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable buffer; the local string
    // provides one.
    base = mkdtemp(tmpl.data());
    root = base / "content";
    fs::create_directories(root / "nicknames");
    Write(root / "nicknames" / "3.txt", "Kestrel\nMarten\n");
    Write(root / "doc.json", R"({"maps": ["a", "b"], "v": 2})");
    Write(root / "broken.json", R"({"maps": [)");
    // The length of 3 is given because the data starts with a zero byte, where a plain C string
    // would end.
    Write(root / "blob.bytes", std::string("\x00\x01\xff", 3));
    Write(root / "notapng.png", "hello");
    const unsigned char rgba[] = {255, 0, 0, 255, 0, 0, 255, 128};  // 2x1: red, half-blue
    stbi_write_png((root / "pic.png").c_str(), 2, 1, 4, rgba, 8);
    Write(base / "secret.txt", "outside");
    // The link lies inside the root but leads out of it, so its name alone looks harmless and only
    // its target shows the escape.
    fs::create_symlink(base / "secret.txt", root / "link.txt");
    Resources::SetContentRoot(root);
  }
  void TearDown() override {
    Resources::SetContentRoot({});
    fs::remove_all(base);
  }
  static void Write(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
  }
  fs::path base, root;
};

TEST_F(ResourcesTest, LoadsEachKindByNameWithOrWithoutExtension) {
  engine::LogCapture log;
  EXPECT_EQ(Resources::LoadText("nicknames/3"), "Kestrel\nMarten\n");
  EXPECT_EQ(Resources::LoadText("nicknames/3.txt"), "Kestrel\nMarten\n");
  auto doc = Resources::LoadJson("doc");
  ASSERT_TRUE(doc);
  EXPECT_EQ((*doc)["maps"][1], "b");
  EXPECT_EQ(Resources::LoadText("doc"), R"({"maps": ["a", "b"], "v": 2})");
  EXPECT_EQ(Resources::LoadBytes("blob"), (std::vector<uint8_t>{0, 1, 255}));

  auto pic = Resources::LoadPicture("pic");
  ASSERT_TRUE(pic);
  EXPECT_EQ(pic->width, 2);
  EXPECT_EQ(pic->height, 1);
  EXPECT_EQ(pic->pixels, (std::vector<uint8_t>{255, 0, 0, 255, 0, 0, 255, 128}));
  EXPECT_TRUE(log.Lines().empty());
}

TEST_F(ResourcesTest, MissingOrBrokenResourcesGiveNothingAndOneLineEach) {
  engine::LogCapture log;
  // Three rounds make twelve failing loads, yet they leave three lines: one per name, with the
  // text and picture requests for "nicknames/99" sharing theirs. The folder below adds the fourth.
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(Resources::LoadText("nicknames/99"));
    EXPECT_FALSE(Resources::LoadPicture("nicknames/99"));
    EXPECT_FALSE(Resources::LoadJson("broken"));
    EXPECT_FALSE(Resources::LoadPicture("notapng"));
  }
  EXPECT_FALSE(Resources::LoadText("nicknames"));  // a folder is not a resource
  ASSERT_EQ(log.Lines().size(), 4u);
  EXPECT_EQ(log.Count("\"nicknames/99\""), 1u);
  EXPECT_TRUE(log.Contains("missing \"nicknames/99\""));
  EXPECT_EQ(log.Count("\"broken\""), 1u);
  EXPECT_EQ(log.Count("\"notapng\""), 1u);
  EXPECT_EQ(log.Count("\"nicknames\""), 1u);
}

TEST_F(ResourcesTest, NamesThatLeaveTheContentFolderAreRefused) {
  const std::string outside = (base / "secret").string();
  engine::LogCapture log;
  for (const std::string& name : std::vector<std::string>{
           "../secret", "../secret.txt", "nicknames/../../secret", outside, outside + ".txt", "link"}) {
    EXPECT_FALSE(Resources::LoadText(name)) << name;
    EXPECT_FALSE(Resources::LoadBytes(name + ".txt")) << name;
    EXPECT_TRUE(log.Contains("refused \"" + name + "\"")) << name;
  }
  EXPECT_TRUE(Resources::LoadText("nicknames/./3"));  // harmless dots stay allowed
}

TEST_F(ResourcesTest, RootComesFromTheCallThenTheEnvironmentThenTheBuild) {
  EXPECT_EQ(Resources::ContentRoot(), root);
  Resources::SetContentRoot({});
  // With no root set by call, the variable decides. The root is now base itself, so secret.txt
  // becomes an ordinary resource.
  setenv("SKARV_CONTENT", base.c_str(), 1);
  EXPECT_EQ(Resources::ContentRoot(), base);
  EXPECT_EQ(Resources::LoadText("secret"), "outside");
  // Unsetting it exposes the built-in folder and keeps the variable from leaking into later tests.
  unsetenv("SKARV_CONTENT");
  EXPECT_EQ(Resources::ContentRoot(), fs::path(SKARV_CONTENT_DIR));
}

}  // namespace
