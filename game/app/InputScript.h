#pragma once
// Scripted input for headless runs and the waypoint bot. Both feed the engine's
// input queue (keys and mouse motion) exactly as a desktop player's devices do.
#include <string>
#include <vector>

#include "engine/core/Math.h"
#include "engine/input/Input.h"

namespace game {

struct ScriptEvent {
  float t = 0;
  enum Kind { Key, Tap, Look, Turn, Press, Release, Button } kind = Key;
  engine::KeyCode key = engine::KeyCode::None;
  bool down = true;
  float duration = 0;     // tap, look (seconds), turn (over)
  engine::Vec2 look{0};   // pixels per frame
  float degrees = 0;      // turn
  std::string name;       // on-screen direction or panel button
};

class InputScript {
 public:
  std::vector<ScriptEvent> events;
  // Reads a script file; false with "file: events[i].field: problem" on error.
  static bool Load(const std::string& file, InputScript& out, std::string& error);
  static bool Parse(const std::string& text, const std::string& file, InputScript& out, std::string& error);
  // Queues this frame's input for script time t (seconds since the run began).
  void Apply(float t);

 private:
  static bool ParseChecked(const std::string& text, const std::string& file, InputScript& out, std::string& error);
  struct Active {
    const ScriptEvent* e;
    float emitted = 0;  // turn degrees already sent
  };
  size_t next_ = 0;
  std::vector<Active> active_;
  std::vector<std::pair<float, engine::KeyCode>> releases_;
};

// Yaw degrees one pixel of look drag turns the body, with the current settings.
float DegreesPerLookPixel();

// Steers along the route in the map file's "bot" section with keys and look
// input only.
class WaypointBot {
 public:
  struct Waypoint {
    engine::Vec3 to{0};
    bool hop = false;      // hold jump (bunny-hop) on the way
    bool edge = false;     // jump where the ground ends ahead
    float radius = 3;      // reached within this horizontal distance
    float weave = 0;       // degrees of side-to-side yaw while hopping
    bool forward = true;   // hold forward
    bool vertical = false; // counts height too when reaching
    float maxSpeed = 0;    // > 0: let go of forward above this ground speed (m/s)
  };
  std::vector<Waypoint> route;
  int reached = 0;
  float maxTurnPerFrame = 8;
  float airTurnPerFrame = 0.3f;

  bool Init(const std::string& mapNameOrPath, std::string& error);
  void Steer(float t);

 private:
  bool InitChecked(const std::string& mapNameOrPath, std::string& error);
  bool fwd_ = false, jump_ = false;
  bool wasStarted_ = false;
  float lastWeave_ = 0;
  void Key(engine::KeyCode k, bool& state, bool want);
};

}  // namespace game
