#pragma once
// Player settings and the small audio layer: the rules of the stored values (the
// repairs of out-of-range ones, the mouse sensitivity in degrees per count), the
// graphics level, the window mode and size, the volumes, and the named sounds that
// honour the music and effects switches.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/audio/Audio.h"
#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/core/Instance.h"

namespace game {

namespace settings {

// The stored look sensitivity as each screen repairs it.
inline float RepairSensMenu(float v) { return v < 0.5f ? 1.0f : v; }
inline float RepairSensLevel(float v) { return v < 0.1f ? 1.0f : v; }
inline float RepairFov(float v) { return v < 10 ? 60.0f : v; }
inline constexpr float kSensMin = 0.1f, kSensMax = 10, kFovMin = 50, kFovMax = 120;

// Mouse sensitivity in the units bhop players carry between games: the view turns
// kBhopYaw degrees per mouse count at sensitivity 1.
inline constexpr float kBhopYaw = 0.022f;
// Degrees the view turns per mouse count at look sensitivity `sens` on a screen of
// w x h at `dpi` (the desktop look formula: drag share of the width times the
// screen's diagonal inches, × 20/3, × 7 × 0.25, × 5).
float YawPerCount(float sens, int w, int h, float dpi);
float SensFromBhop(float bhop, int w, int h, float dpi);
float BhopFromSens(float sens, int w, int h, float dpi);
// Centimetres of mouse travel for a full turn at `mouseDpi` counts per inch.
float CmPer360(float yawPerCount, float mouseDpi);

// Graphics level by the engine's level name ("Fastest" … "Fantastic"), stored under
// "opt_quality"; levels 0 and 1 switch shadows off. False for an unknown name.
bool SetQuality(const std::string& name);
std::string StoredQuality();  // empty before the player chose one
void SetShadows(bool on);     // Prefs::Golge and the renderer's switch
void SetAntiAliasing(int samples);

// Volumes 0..1 of the two mixer groups ("opt_musicVolume", "opt_fxVolume").
float MusicVolume();
float EffectsVolume();
void SetMusicVolume(float v);
void SetEffectsVolume(float v);
// The switches as the audio layer reads them: exactly "True" plays.
bool MusicOn();
bool EffectsOn();

// Window mode and size ("opt_fullscreen", "opt_width", "opt_height"). The window
// layer installs `applyDisplay`; without it (headless) the choice is only stored.
struct Resolution {
  int width, height;
};
const std::vector<Resolution>& Resolutions();
bool Fullscreen();
Resolution WindowSize();  // the stored size, 1280x720 before a choice
void SetDisplay(bool fullscreen, Resolution size);
inline std::function<void(bool fullscreen, int width, int height)> applyDisplay;

// Frame pacing of the window: wait for the display's refresh (vsync), or pace to a
// frame rate (0: as fast as it goes). The window layer installs the two hooks;
// without them (headless) a choice is only stored.
struct FramePacing {
  bool vsync = true;
  int targetFrameRate = 60;
  bool operator==(const FramePacing&) const = default;
};
inline std::function<FramePacing()> readFramePacing;
inline std::function<void(FramePacing)> applyFramePacing;
// The player's frame-rate choice, stored as "opt_fps": -1 vsync, 0 unlimited, N a cap
// of N frames a second. Absent until the player chose (the command line's pacing stays).
inline constexpr int kFrameRateChoices[] = {-1, 30, 60, 144, 240, 0};
std::optional<int> StoredFrameRate();
void SetFrameRate(int choice);  // stores and applies; a value not in the list is refused
FramePacing PacingFor(int choice, FramePacing current);

// Applies every stored setting to the engine (quality, shadows, anti-aliasing,
// volumes, display). Runs when the menu and the level shell load.
void ApplyStored();

}  // namespace settings

// One named sound of the audio layer.
struct Sound {
  std::string soundName;
  std::string soundClip;  // content name, "sounds/claim"
  float soundVolume = 1;
  float soundPitch = 1;
  bool soundLoop = false;
  bool music = false;  // played in the music group
  engine::Ref<engine::audio::AudioSource> soundSource;
};

// Plays named sounds; music only while the music switch reads "True", effects only
// while the effects switch does. A name no entry carries does nothing.
class AudioManager : public engine::Component, public engine::Instance<AudioManager> {
 public:
  std::vector<Sound> listSounds;
  void Awake() override;
  void Start() override;
  void OnDestroy() override { ClearInstance(this); }
  void soundMusic(const std::string& name, bool randomStart = false);
  void soundSfx(const std::string& name);
  void soundStop(const std::string& name);
  // The game's own list (claim, open, click, menusong, ambient, caseopen).
  static std::vector<Sound> DefaultSounds();

 private:
  Sound* Find(const std::string& name);
  void Prepare();
  bool prepared_ = false;
};

// Lowers the frame rate while it is not needed and restores it: remembers the
// pacing when it starts, SetFrameRate turns vsync off and paces to targetFPS,
// ResetFrameRate gives back what it remembered.
class FrameRateChanger : public engine::Component {
 public:
  int targetFPS = 10;
  settings::FramePacing remembered;
  void Start() override;
  void SetFrameRate();
  void ResetFrameRate();

 private:
  bool started_ = false;
};

// Raised when a settings screen shows or hides, for other screens to react.
struct SettingsCanvas {
  static inline engine::Event<> OnEnabled, OnDisabled;
};

class MainMenuScript;
// The main-menu settings screen (tabs: game, controls, keys, graphics, sound). It
// takes over the menu's Options panel.
void AddSettingsScreen(MainMenuScript& menu, engine::Transform* canvas);
// Adds the pause screen, restart key and stored-setting pass to every level shell.
void EnableSettingsInLevelShell();

}  // namespace game
