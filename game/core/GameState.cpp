/*
 * Answers questions about the current mode and platform, converts modes to names and back, and
 * applies the developer server switches. The mode queries read ActiveMapScene through i() on each
 * call, so they follow a change of map at once.
 */
#include "game/core/GameState.h"

#include "engine/core/Log.h"
#include "engine/platform/Application.h"

namespace game {

namespace {
// One table serves both directions of the lookup; a mode left out of it reads as "Unknown" and
// cannot be found by name.
const std::pair<OyunMode, std::string_view> kModeNames[] = {
    {OyunMode::Casual, "Casual"},     {OyunMode::Competitive, "Competitive"}, {OyunMode::Surf, "Surf"},
    {OyunMode::Showcase, "Showcase"}, {OyunMode::Parkour, "Parkour"},         {OyunMode::Infinite, "Infinite"},
    {OyunMode::Speedrun, "Speedrun"}, {OyunMode::CasualNew, "CasualNew"},     {OyunMode::Kz, "Kz"},
};
}  // namespace

std::string_view OyunModeName(OyunMode m) {
  for (auto& [mode, name] : kModeNames)
    if (mode == m) return name;
  return "Unknown";
}

// The match is exact and case-sensitive: "Kz" is found, "kz" gives nullopt.
std::optional<OyunMode> OyunModeFromName(std::string_view name) {
  for (auto& [mode, n] : kModeNames)
    if (n == name) return mode;
  return std::nullopt;
}

GameState* GameState::i() {
  static GameState instance;
  return &instance;
}

OyunMode GameState::ActiveMode() {
  auto& a = i()->ActiveMapScene;
  return a ? a->oyunMode : OyunMode::Casual;
}
bool GameState::ActiveModeIs(OyunMode m) { return i()->ActiveMapScene && i()->ActiveMapScene->oyunMode == m; }

// An active Surf map turns this on whatever the flag says; the flag can only add surf physics to
// other modes.
bool GameState::SurfModeFizik() { return ActiveModeIs(OyunMode::Surf) || b_SurfModeFizik; }
bool GameState::SurfModeAnim() { return ActiveModeIs(OyunMode::Surf) || b_SurfModeAnim; }

// Searches the system description and writes a log line on each call, so keep the result if it is
// needed often.
bool GameState::iOS() {
  const std::string& os = engine::Application::Facts().operatingSystem;
  bool ios = os.find("iPhone OS") != std::string::npos || os.find("iOS") != std::string::npos;
  engine::Log::Info(ios ? "iOS true" : "iOS false");
  return ios;
}

int GameState::reklam_sayac() { return reklam_sayac_; }
void GameState::set_reklam_sayac(int v) {
  reklam_sayac_ = v;
  engine::Log::Infof("reklam_sayac set to: {}", v);
}

// Restores only the fields listed; server addresses, booster settings and the reklam_sayac
// counter, among others, keep their values between tests.
void GameState::ResetForTests() {
  i()->ActiveMapScene.reset();
  raceMode = false;
  mapIdx = 12;
  downRandomSky = -1;
  b_SurfModeFizik = b_SurfModeAnim = false;
  gameStarted = b_levelTamamlandi = b_casualBaslangicAyarlandi = Paused = false;
  DieOnLevelComplete = SurfSliding = TapMode = scoreBoardRewarded = false;
  LastPlane.reset();
  goLastPlane.reset();
  JumpForceCarpan = 1;
  JumpForceKolaylastir = 1;
  JumpForceKolaylastirPuan = 5000;
  playerRigidBody.reset();
  GameManager.reset();
  gameManagerSingle.reset();
  ServerScore = 0;
  ActiveBoost = 0;
  ControlTypeCache = 0;
  analog_bunny_mult = 1.5f;
}

GameConfig* GameConfig::i() {
  static GameConfig config;
  return &config;
}

// Overwrites the address in force at the time of the call. A non-empty server list applied later
// replaces ServerURL again, but not FriendsServerURL.
void GameConfig::Apply() const {
  if (editorLocalGameServer) {
    GameState::ServerURL = LocalGameServer;
    engine::Log::Info("Using Debug Game Server: " + LocalGameServer);
  }
  if (editorLocalFriendsServer) {
    GameState::FriendsServerURL = LocalFriendsServer;
    engine::Log::Info("Using Debug Friends Server: " + LocalFriendsServer);
  }
}

}  // namespace game
