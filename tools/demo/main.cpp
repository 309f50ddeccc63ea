// skarv-demo: converts demo files between their forms and shows what one holds.
//   skarv-demo convert IN OUT   (.json, .json.gz, .bf, chosen by each name's ending)
//   skarv-demo info FILE
// A file that cannot be read gives one line on stderr and exit status 2; nothing
// is written then.
#include <algorithm>
#include <cstdio>
#include <string>

#include "game/demos/DemoFiles.h"

namespace {

int Usage() {
  std::fputs("usage: skarv-demo convert IN OUT | skarv-demo info FILE\n"
             "  forms by file name: .json, .json.gz, .bf\n", stderr);
  return 2;
}

int Info(const std::string& path) {
  game::DemoData d;
  std::string error;
  if (!game::LoadDemoFile(path, d, error)) {
    std::fprintf(stderr, "skarv-demo: %s\n", error.c_str());
    return 2;
  }
  int top = 0;
  for (auto& f : d.frames) top = std::max(top, f.s);
  const float duration = d.frames.empty() ? 0.0f : d.frames.back().t;
  std::printf("nick: %s\nmap: %s\nflag: %s\navatar: %d\nknife: %d\ncape: %d\nglove: %d\neffect: %d\n", d.nick.c_str(),
              d.mapname.c_str(), d.flagId.c_str(), d.avatarId, d.knifeId, d.capeId, d.gloveId, d.effectId);
  std::printf("rank: %s (%d)\nfinish time: %.3f s\nscreen: %.0fx%.0f\ncontrol: %s (%d)\napp version: %s\n",
              d.rankStr.c_str(), d.rankIdx, double(d.finishTime), double(d.screenWidth), double(d.screenHeight),
              d.controlTypeStr.c_str(), d.controlType, d.appVer.c_str());
  std::printf("frames: %zu (len %d)\nduration: %.3f s\ntop speed: %d\n", d.frames.size(), d.len, double(duration), top);
  return 0;
}

int Convert(const std::string& in, const std::string& out) {
  if (!game::DemoFormFor(out)) {
    std::fprintf(stderr, "skarv-demo: %s: not a demo file name (.json, .json.gz or .bf)\n", out.c_str());
    return 2;
  }
  game::DemoData d;
  std::string error;
  if (!game::LoadDemoFile(in, d, error)) {
    std::fprintf(stderr, "skarv-demo: %s\n", error.c_str());
    return 2;
  }
  if (!game::SaveDemoFile(out, d, error)) {
    std::fprintf(stderr, "skarv-demo: %s\n", error.c_str());
    return 1;
  }
  std::printf("%s: %zu frames\n", out.c_str(), d.frames.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "info") return Info(argv[2]);
  if (argc == 4 && std::string(argv[1]) == "convert") return Convert(argv[2], argv[3]);
  return Usage();
}
