// skarv-frontdemo: opens one of the front end's own scenes, for looking at the
// renderer and widgets without the game (the game's `skarv` does the same for all
// scenes). skarv-frontdemo [--scene render_demo] [--frames N] [--screenshot F.png]
// [--quality Good] [--sky Day|Sunset|Night|Overcast|Dawn|Nebula] [--size 1280x720]
// [--headless] [--list-scenes]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/render/RenderSettings.h"
#include "engine/window/FrontEnd.h"

int main(int argc, char** argv) {
  using namespace engine;
  window::FrontEndOptions o;
  window::RunOptions run;
  std::string scene = "render_demo", sky;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "%s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--scene") scene = next();
    else if (a == "--frames") run.frames = std::atoi(next().c_str());
    else if (a == "--screenshot") run.screenshot = next();
    else if (a == "--quality") o.quality = next();
    else if (a == "--sky") sky = next();
    else if (a == "--headless") o.headless = true;
    else if (a == "--size") {
      std::string s = next();
      if (std::sscanf(s.c_str(), "%dx%d", &o.window.width, &o.window.height) != 2) {
        std::fprintf(stderr, "--size wants WIDTHxHEIGHT\n");
        return 2;
      }
    } else if (a == "--list-scenes") {
      std::puts("render_demo\nrender_test");
      return 0;
    } else {
      std::fprintf(stderr, "unknown option %s\n", a.c_str());
      return 2;
    }
  }
  window::RegisterDemoScenes();
  o.window.vsync = false;
  if (!window::FrontEnd::Start(o)) return 1;
  if (!SceneManager::LoadScene(scene)) return 1;
  SceneManager::ProcessPendingLoads();
  if (!sky.empty()) {
    render::RenderSettings::skybox = render::SkyMaterial::Preset(sky);
    if (!render::RenderSettings::skybox) Log::Warning("No sky named " + sky);
  }
  int rc = window::FrontEnd::Run(run);
  Log::Infof("median frame {:.2f} ms", window::FrontEnd::lastRunMedianFrameSeconds() * 1000.0);
  window::FrontEnd::Shutdown();
  return rc;
}
