/*
 * Reads, repairs, stores and applies the player's settings, and plays the named sounds. A setter
 * writes the cached preferences and then updates the engine, directly or through a hook that is
 * skipped while unset; ApplyStored replays the stored values at load. The audio manager gives each
 * listed sound a child source on first use and asks the stored switches before playing, while
 * volume is set on the two mixer groups. FrameRateChanger uses the same pacing hooks to lower the
 * frame rate and restore it.
 */
#include "game/menus/Settings.h"

#include <algorithm>
#include <cmath>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/render/RenderSettings.h"
#include "game/movement/InputManager.h"
#include "game/profile/CachedPrefs.h"
#include "game/profile/Prefs.h"

namespace game {

namespace settings {

namespace {
constexpr const char* kQualityKey = "opt_quality";
constexpr const char* kMusicVolumeKey = "opt_musicVolume";
constexpr const char* kFxVolumeKey = "opt_fxVolume";
constexpr const char* kFullscreenKey = "opt_fullscreen";
constexpr const char* kWidthKey = "opt_width";
constexpr const char* kHeightKey = "opt_height";
constexpr const char* kFpsKey = "opt_fps";
}  // namespace

float YawPerCount(float sens, int w, int h, float dpi) {
  if (w <= 0) return 0;
  const float inch = InputManager::ScreenInch(w, h, dpi);
  // look_x = counts / w × inch × 20/3; mouse_x = look_x × sens × 7 × 0.25; yaw = mouse_x × 5.
  return sens * inch / float(w) * (20.0f / 3.0f) * 7.0f * 0.25f * 5.0f;
}

// Where one count turns 0.608 degrees, a bhop value of 10 gives 10 × 0.022 / 0.608, about 0.36.
// Without a usable width the result is the neutral 1.
float SensFromBhop(float bhop, int w, int h, float dpi) {
  const float one = YawPerCount(1, w, h, dpi);
  return one > 0 ? bhop * kBhopYaw / one : 1.0f;
}

float BhopFromSens(float sens, int w, int h, float dpi) { return YawPerCount(sens, w, h, dpi) / kBhopYaw; }

float CmPer360(float yawPerCount, float mouseDpi) {
  if (yawPerCount <= 0 || mouseDpi <= 0) return 0;
  // 0.022 degrees per count at 800 DPI: 16364 counts for a turn, 20.45 inches, about 51.95 cm.
  return 360.0f / yawPerCount / mouseDpi * 2.54f;
}

bool SetQuality(const std::string& name) {
  // The engine checks the name before anything is stored, so a refused name leaves the old choice
  // in place.
  if (!engine::render::QualitySettings::SetQualityLevel(name)) {
    engine::Log::Warning("Unknown graphics level \"" + name + "\"");
    return false;
  }
  CachedPrefs::SetStringDyna(kQualityKey, name);
  // This writes the shadow preference too, so going back to a higher level later does not bring
  // shadows back by itself.
  if (engine::render::QualitySettings::GetQualityLevel() <= 1) SetShadows(false);
  return true;
}

std::string StoredQuality() { return CachedPrefs::GetStringDyna(kQualityKey, ""); }

void SetShadows(bool on) {
  Prefs::SetGolge(on);
  engine::render::QualitySettings::shadowsEnabled = on;
}

void SetAntiAliasing(int samples) {
  CachedPrefs::SetInt(PInt::opt_aa, samples);
  engine::render::QualitySettings::SetAntiAliasing(samples);
}

// Clamped on reading as well as on writing, so a stored value outside 0..1 never reaches the mixer
// or the sliders.
float MusicVolume() { return std::clamp(CachedPrefs::GetFloatDyna(kMusicVolumeKey, 1), 0.0f, 1.0f); }
float EffectsVolume() { return std::clamp(CachedPrefs::GetFloatDyna(kFxVolumeKey, 1), 0.0f, 1.0f); }
void SetMusicVolume(float v) {
  v = std::clamp(v, 0.0f, 1.0f);
  CachedPrefs::SetFloatDyna(kMusicVolumeKey, v);
  engine::audio::Audio::SetGroupVolume(engine::audio::AudioGroup::Music, v);
}
void SetEffectsVolume(float v) {
  v = std::clamp(v, 0.0f, 1.0f);
  CachedPrefs::SetFloatDyna(kFxVolumeKey, v);
  engine::audio::Audio::SetGroupVolume(engine::audio::AudioGroup::Effects, v);
}
// A missing entry reads as empty and therefore counts as off.
bool MusicOn() { return CachedPrefs::GetString(PString::b_music, "") == "True"; }
bool EffectsOn() { return CachedPrefs::GetString(PString::b_fx, "") == "True"; }

const std::vector<Resolution>& Resolutions() {
  static const std::vector<Resolution> r{{1280, 720}, {1366, 768}, {1600, 900}, {1920, 1080}, {2560, 1440}};
  return r;
}

bool Fullscreen() { return CachedPrefs::GetIntDyna(kFullscreenKey, 0) == 1; }

Resolution WindowSize() {
  // Read with 0 for "never chosen": the cache keeps what a read returned, and ApplyStored
  // moves the window only for a size the player picked.
  const int w = CachedPrefs::GetIntDyna(kWidthKey, 0), h = CachedPrefs::GetIntDyna(kHeightKey, 0);
  // No choice yet, or a size outside what a desktop window can be: the default.
  if (w < 640 || h < 360 || w > 7680 || h > 4320) return {1280, 720};
  return {w, h};
}

void SetDisplay(bool fullscreen, Resolution size) {
  CachedPrefs::SetIntDyna(kFullscreenKey, fullscreen ? 1 : 0);
  CachedPrefs::SetIntDyna(kWidthKey, size.width);
  CachedPrefs::SetIntDyna(kHeightKey, size.height);
  // Read back through WindowSize so that the window gets the repaired size, even when the values
  // just stored are out of range.
  const Resolution r = WindowSize();
  if (applyDisplay) applyDisplay(fullscreen, r.width, r.height);
}

std::optional<int> StoredFrameRate() {
  // The default must lie outside kFrameRateChoices; -1 would already mean vsync.
  const int v = CachedPrefs::GetIntDyna(kFpsKey, -2);
  for (int c : kFrameRateChoices)
    if (c == v) return v;
  return std::nullopt;  // never chosen, or a value no build writes
}

// A negative choice turns vsync on and carries the current cap along; 144 gives {false, 144} and 0
// gives {false, 0}, unlimited.
FramePacing PacingFor(int choice, FramePacing current) {
  if (choice < 0) return {true, current.targetFrameRate};
  return {false, choice};
}

void SetFrameRate(int choice) {
  bool known = false;
  for (int c : kFrameRateChoices) known = known || c == choice;
  if (!known) return;
  CachedPrefs::SetIntDyna(kFpsKey, choice);
  if (applyFramePacing) applyFramePacing(PacingFor(choice, readFramePacing ? readFramePacing() : FramePacing{}));
}

void ApplyStored() {
  // Every player moves to the keyboard scheme once, whatever an older build stored.
  if (CachedPrefs::GetInt(PInt::controls160Reset, 0) == 0) {
    Prefs::SetControlType(ControlTypes::Standart);
    // Set once the scheme is reset, so a scheme the player picks later survives the next load.
    CachedPrefs::SetInt(PInt::controls160Reset, 1);
  }
  const std::string q = StoredQuality();
  if (!q.empty() && !engine::render::QualitySettings::SetQualityLevel(q))
    engine::Log::Warning("Stored graphics level \"" + q + "\" is unknown; keeping " +
                         engine::render::QualitySettings::current().name);
  // Keeps SetQuality's rule for a stored pair that disagrees. It runs after the level is set and
  // before the preference is copied to the renderer, so the renderer gets the corrected value.
  if (engine::render::QualitySettings::GetQualityLevel() <= 1 && Prefs::Golge()) Prefs::SetGolge(false);
  engine::render::QualitySettings::shadowsEnabled = Prefs::Golge();
  const int aa = CachedPrefs::GetInt(PInt::opt_aa, 0);
  engine::render::QualitySettings::SetAntiAliasing(aa > 0 ? aa : -1);
  engine::audio::Audio::SetGroupVolume(engine::audio::AudioGroup::Music, MusicVolume());
  engine::audio::Audio::SetGroupVolume(engine::audio::AudioGroup::Effects, EffectsVolume());
  static bool displayApplied = false;  // the window follows the stored mode once per process
  // Only a choice the player made moves the window; otherwise the command line's size stays.
  if (applyDisplay && !displayApplied && CachedPrefs::GetIntDyna(kWidthKey, 0) > 0) {
    // Set only when a size is really applied, so a call made before the hook or a choice exists
    // does not use up the one time.
    displayApplied = true;
    const Resolution r = WindowSize();
    applyDisplay(Fullscreen(), r.width, r.height);
  }
  if (auto fps = StoredFrameRate(); fps && applyFramePacing)
    applyFramePacing(PacingFor(*fps, readFramePacing ? readFramePacing() : FramePacing{}));
}

}  // namespace settings

// ---- AudioManager

std::vector<Sound> AudioManager::DefaultSounds() {
  std::vector<Sound> s;
  auto add = [&](const char* name, const char* clip, float volume, bool loop, bool music) {
    Sound e;
    e.soundName = name;
    e.soundClip = clip;
    e.soundVolume = volume;
    e.soundLoop = loop;
    e.music = music;
    s.push_back(std::move(e));
  };
  add("claim", "sounds/claim", 1, false, false);
  add("open", "sounds/case_open", 1, false, false);
  add("click", "sounds/landing", 0.6f, false, false);
  add("menusong", "sounds/menu_song", 0.8f, true, true);
  add("caseopen", "sounds/case_prize", 0.8f, false, true);
  add("ambient", "sounds/ambient", 0.7f, true, true);
  return s;
}

void AudioManager::Awake() {
  SetInstance(this);
  // A list filled before Awake is kept; the defaults only replace an empty one.
  if (listSounds.empty()) listSounds = DefaultSounds();
}

void AudioManager::Start() { Prepare(); }

// Runs once, from Start or from the first Find, so a sound can be asked for before Start. Entries
// added to listSounds afterwards get no source and stay silent.
void AudioManager::Prepare() {
  if (prepared_) return;
  prepared_ = true;
  for (auto& s : listSounds) {
    auto* g = engine::GameObject::Create("sound_" + s.soundName, transform());
    auto* src = g->AddComponent<engine::audio::AudioSource>();
    src->clip = engine::audio::AudioClip::Load(s.soundClip);
    src->volume = s.soundVolume;
    src->pitch = s.soundPitch;
    src->loop = s.soundLoop;
    src->group = s.music ? engine::audio::AudioGroup::Music : engine::audio::AudioGroup::Effects;
    s.soundSource = src;
  }
}

// The pointer goes into listSounds and is valid only until that vector changes.
Sound* AudioManager::Find(const std::string& name) {
  Prepare();
  for (auto& s : listSounds)
    if (s.soundName == name) return &s;
  return nullptr;
}

void AudioManager::soundMusic(const std::string& name, bool randomStart) {
  if (!settings::MusicOn()) return;
  Sound* s = Find(name);
  auto* src = s ? s->soundSource.get() : nullptr;
  if (!src) return;
  src->Play();
  if (randomStart && src->clip) src->SetTime(engine::Random::Range(0.0f, src->clip->length()));
}

void AudioManager::soundSfx(const std::string& name) {
  if (!settings::EffectsOn()) return;
  Sound* s = Find(name);
  if (auto* src = s ? s->soundSource.get() : nullptr) src->Play();
}

// Does not ask the switches, so a sound that is still playing can be stopped after its switch went
// off.
void AudioManager::soundStop(const std::string& name) {
  Sound* s = Find(name);
  if (auto* src = s ? s->soundSource.get() : nullptr) src->Stop();
}

}  // namespace game

namespace game {

void FrameRateChanger::Start() {
  if (settings::readFramePacing) remembered = settings::readFramePacing();
  started_ = true;
}

void FrameRateChanger::SetFrameRate() {
  if (!started_) Start();
  if (settings::applyFramePacing) settings::applyFramePacing({false, targetFPS});
}

void FrameRateChanger::ResetFrameRate() {
  // Until started_ is set, remembered holds only the struct's defaults, and applying those would
  // replace the window's real pacing.
  if (started_ && settings::applyFramePacing) settings::applyFramePacing(remembered);
}

}  // namespace game
