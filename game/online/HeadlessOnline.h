#pragma once
// Headless multi-client mode: joins the map's room through the information service
// as the windowed game does, moves the local body along a scripted path, and prints
// a JSON report with the room joined and every remote player seen (nick and last
// position). Several of these processes put several players into one room.
#include <functional>
#include <iosfwd>
#include <string>

namespace engine {
class Scene;
class Transform;
}  // namespace engine

namespace game {

struct OnlineHeadlessOptions {
  std::string map;        // server map name ("Surf-Deep") or listing name ("Deep")
  std::string nick;       // stored as the player's nickname when given
  std::string inputFile;  // optional path: lines "seconds x y z [yaw degrees]"
  double seconds = 20;    // run length in game time
  float dt = 1.0f / 60;
  bool report = true;
  // Builds the level around the online components (the map runner's scene) and
  // returns the local body; empty = a bare level with a body moved by inputFile.
  std::function<engine::Transform*(engine::Scene&)> buildLevel;
};

// 0 on a completed run, 2 for an unknown map or unreadable input, 3 when every
// server for the map is full.
int RunHeadlessOnline(const OnlineHeadlessOptions& options, std::ostream& report);
int RunHeadlessOnline(const OnlineHeadlessOptions& options);

}  // namespace game
