// skarv-mappics: writes the overview picture of every catalogue map to
// content/art/maps/<scene>.png (the menu's map tiles show them).
//   skarv-mappics [--out DIR]
#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/render/Renderer.h"
#include "engine/resources/Resources.h"
#include "game/level/MapFile.h"
#include "game/level/MapSceneList.h"
#include "tools/artgen/MapOverview.h"

// Loads each map in the scene list, draws its overview and saves it as a PNG named after the
// scene. A map that fails to load or save is reported, counted and skipped, so the rest still get
// their pictures.
int main(int argc, char** argv) {
  std::string out = SKARV_CONTENT_DIR;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--out" && i + 1 < argc) {
      out = argv[++i];
    } else {
      std::fprintf(stderr, "usage: skarv-mappics [--out DIR]\n");
      return 2;
    }
  }
  // Stays on the built-in content directory even with --out, which moves only the pictures. It is
  // set before the first map is loaded.
  engine::Resources::SetContentRoot(SKARV_CONTENT_DIR);
  int written = 0, failed = 0;
  for (const game::MapScene& m : game::MapSceneList::i()->scenes) {
    std::string error;
    auto def = game::MapFile::Load(m.sceneName, error);
    if (!def) {
      std::fprintf(stderr, "skarv-mappics: %s\n", error.c_str());
      ++failed;
      continue;
    }
    const std::filesystem::path file = std::filesystem::path(out) / "art" / "maps" / (m.sceneName + ".png");
    std::error_code ec;
    // With `ec` a failure does not throw; a missing directory then shows up as a failed WritePng.
    std::filesystem::create_directories(file.parent_path(), ec);
    if (!engine::render::WritePng(file, artgen::MapOverview(*def))) {
      std::fprintf(stderr, "skarv-mappics: cannot write %s\n", file.string().c_str());
      ++failed;
      continue;
    }
    ++written;
  }
  std::printf("skarv-mappics: %d pictures written to %s/art/maps\n", written, out.c_str());
  // One failed map is enough for a non-zero exit status, even though the other pictures were
  // written.
  return failed ? 1 : 0;
}
