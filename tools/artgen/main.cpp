// skarv-artgen: writes the game's generated pictures and sounds into content/.
//   skarv-artgen [--out DIR] [--pictures-only | --sounds-only] [--sheet FILE.png]
// --sheet also writes one contact sheet of every picture family, for looking at.
#include <cstdio>
#include <string>

#include "engine/render/Renderer.h"
#include "tools/artgen/ArtGen.h"
#include "tools/artgen/Raster.h"

namespace {

// Parses the options, writes the contact sheet if one was asked for, then hands the content
// directory and the two switches to WriteAll. Sheet pastes pictures at fixed positions onto an
// opaque background through Blit, which drops pixels outside the target and mixes colour by the
// source's alpha. Blit leaves the target's alpha alone, so the target should start opaque, and
// both pictures must have four bytes per pixel. Bad usage exits with 2, a failed write with 1.
void Blit(engine::Picture& dst, const engine::Picture& src, int ox, int oy) {
  for (int y = 0; y < src.height; ++y)
    for (int x = 0; x < src.width; ++x) {
      int dx = ox + x, dy = oy + y;
      if (dx < 0 || dy < 0 || dx >= dst.width || dy >= dst.height) continue;
      const uint8_t* s = &src.pixels[(size_t(y) * size_t(src.width) + size_t(x)) * 4];
      uint8_t* d = &dst.pixels[(size_t(dy) * size_t(dst.width) + size_t(dx)) * 4];
      float a = float(s[3]) / 255.0f;
      for (int k = 0; k < 3; ++k) d[k] = uint8_t(float(s[k]) * a + float(d[k]) * (1 - a));
    }
}

engine::Picture Sheet() {
  using namespace artgen;
  engine::Picture sheet{1400, 1000, 4, std::vector<uint8_t>(size_t(1400) * 1000 * 4, 0)};
  for (size_t i = 0; i < sheet.pixels.size(); i += 4) {
    sheet.pixels[i] = 32, sheet.pixels[i + 1] = 36, sheet.pixels[i + 2] = 44, sheet.pixels[i + 3] = 255;
  }
  // Ten to a row: picture 13 lands in column 3, row 1, at x = 418, y = 142.
  for (int i = 0; i < kRankCount; ++i) Blit(sheet, RankPicture(i), 10 + (i % 10) * 136, 10 + (i / 10) * 132);
  for (int i = 0; i < 24; ++i) Blit(sheet, FlagPicture(i), 10 + (i % 12) * 104, 280 + (i / 12) * 72);
  for (int i = 0; i < 10; ++i) Blit(sheet, AvatarPicture(i), 10 + i * 136, 430);
  // Samples the knives across their range: 0, 5, 8, 13 and so on up to 37.
  for (int i = 0; i < 10; ++i) Blit(sheet, KnifePicture(i * 4 + (i % 2)), 10 + i * 136, 566);
  for (int i = 0; i < 4; ++i) Blit(sheet, GlovePicture(i), 10 + i * 136, 700);
  for (int i = 0; i < 3; ++i) Blit(sheet, CapePicture(i), 554 + i * 136, 700);
  for (int i = 0; i < 3; ++i) Blit(sheet, EffectPicture(i * 2 + 1), 962 + i * 136, 700);
  for (int i = 0; i < 3; ++i) Blit(sheet, CasePicture(i), 10 + i * 166, 834);
  for (int i = 0; i < 3; ++i) Blit(sheet, RaceAnimPicture(i), 510 + i * 136, 840);
  engine::Picture wheel = WheelPicture();
  engine::Picture small{160, 160, 4, std::vector<uint8_t>(size_t(160) * 160 * 4)};
  // Shrinks the wheel by taking the nearest source pixel: x = 159 reads column 508. The 512 is
  // fixed here, so the wheel picture must stay 512 pixels wide with four channels.
  for (int y = 0; y < 160; ++y)
    for (int x = 0; x < 160; ++x)
      for (int k = 0; k < 4; ++k)
        small.pixels[(size_t(y) * 160 + size_t(x)) * 4 + size_t(k)] =
            wheel.pixels[(size_t(y * 512 / 160) * 512 + size_t(x * 512 / 160)) * 4 + size_t(k)];
  Blit(sheet, small, 930, 834);
  Blit(sheet, CoinPicture(), 1110, 850);
  Blit(sheet, StarPicture(true), 1190, 850);
  Blit(sheet, StarPicture(false), 1270, 850);
  return sheet;
}

}  // namespace

int main(int argc, char** argv) {
  std::string out = SKARV_CONTENT_DIR, sheet;
  bool pictures = true, sounds = true;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // An option given last without its value fails this test and ends in the usage message.
    if (a == "--out" && i + 1 < argc) out = argv[++i];
    else if (a == "--sheet" && i + 1 < argc) sheet = argv[++i];
    else if (a == "--pictures-only") sounds = false;
    else if (a == "--sounds-only") pictures = false;
    else {
      std::fprintf(stderr, "usage: skarv-artgen [--out DIR] [--pictures-only|--sounds-only] [--sheet FILE.png]\n");
      return 2;
    }
  }
  // Runs before the content is written and whatever the two switches say; a failure here ends the
  // run with no content written.
  if (!sheet.empty() && !engine::render::WritePng(sheet, Sheet())) return 1;
  std::string err;
  if (!artgen::WriteAll(out, pictures, sounds, &err)) {
    std::fprintf(stderr, "skarv-artgen: %s\n", err.c_str());
    return 1;
  }
  std::printf("skarv-artgen: wrote content to %s\n", out.c_str());
  return 0;
}
