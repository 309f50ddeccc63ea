#pragma once
// Scene builders of the menus: "preinit" (privacy acceptance), "init" (sign-in and
// loading), "mainmenu", "wheel" and the persistent "DontDestroys".
#include <functional>
#include <string>

namespace game {

struct MenuScenes {
  static constexpr const char* PreInit = "preinit";
  static constexpr const char* Init = "init";
  static constexpr const char* MainMenu = "mainmenu";
  static constexpr const char* Wheel = "wheel";
  static constexpr const char* Kutu = "kutu";
  static constexpr const char* DontDestroys = "DontDestroys";

  // The persistent scene also carries the online configuration objects (the
  // fetcher, update check, online totals, menu-server client). Off for offline play.
  static inline bool online = false;
  // Bench marks ("timing <step> <ms>"), set by `skarv --timing`.
  static inline std::function<void(const std::string&)> timingMark;
  // True once "DontDestroys" was asked for in this process.
  static inline bool dontDestroysLoaded = false;

  // Loads "DontDestroys" additively, once per process.
  static void LoadDontDestroys();
  // Whether a scene of that name can be loaded (buttons to scenes not built stay hidden).
  static bool Exists(const std::string& name);
  static void ResetForTests();
};

// Registers every menu scene with engine::SceneManager (and links the shop, wheel
// and race buttons to the item catalogue and races when they are in the build).
void RegisterMenuScenes();
void LinkMenuSubsystems();

}  // namespace game
