#pragma once
// The input stream of one run: what the player's movement read in every rendered
// frame (the frame's duration and the input record), with the state the run started
// from, so the same map and these inputs give the same run again. It travels in
// the JSON forms of a demo as the member "inputs" (game/demos/README.md); the
// binary form has no place for it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace game {

// The part of the input record that comes from the player (the rest is derived).
struct InputSample {
  enum Key : uint16_t {
    kLeft = 1, kRight = 2, kFwd = 4, kBck = 8, kJump = 16, kRun = 32, kUp = 64, kDown = 128,
    kJumpButton = 256,  // the "Jump" button or the pad's south button held
  };
  uint16_t keys = 0;
  float look_x = 0, look_y = 0, analog_x = 0, analog_y = 0;
  float tapX = 0;  // the tap scheme's turn (-1, 0, 1 or the slider's value)
  bool operator==(const InputSample&) const = default;
};

struct InputFrame {
  float dt = 0;     // the rendered frame's duration as the loop was given it
  InputSample in;   // the record the frame's fixed steps and the controller read
  bool operator==(const InputFrame&) const = default;
};

struct FrameValue {
  int32_t frame = 0;
  float value = 0;  // a time scale or a look sensitivity from this frame on, or a trap index
  bool operator==(const FrameValue&) const = default;
};

// Everything the run's first recorded frame starts from.
struct RunStartState {
  double gameTime = 0, fixedTime = 0, accumulator = 0, levelLoadTime = 0;
  int64_t frameCount = 0;
  float timerStart = 0;  // the run timer's start on the game clock
  float pos[3] = {0, 0, 0};
  float rot[4] = {0, 0, 0, 1};  // body, world (x, y, z, w)
  float cam[4] = {0, 0, 0, 1};  // camera, local
  float vel[3] = {0, 0, 0}, angVel[3] = {0, 0, 0};
  bool kinematic = false;
  float lookBody[4] = {0, 0, 0, 1}, lookCam[4] = {0, 0, 0, 1};  // the mouse look's targets
  bool controlEnabled = true;
  bool operator==(const RunStartState&) const = default;
};

struct DemoInputs {
  static constexpr int32_t kVersion = 1;
  int32_t version = kVersion;
  float sens = 1;          // look sensitivity setting
  int32_t control = 0;     // control scheme
  float jumpForce = 1;     // the jump multiplier of the run
  float analogBunny = 1.5f;
  RunStartState start;
  std::vector<InputFrame> frames;
  std::vector<FrameValue> scale;  // time scale changes
  std::vector<FrameValue> traps;  // room traps sprung by others, by index
  std::vector<FrameValue> sensAt; // look sensitivity changes (the in-level options)
  bool operator==(const DemoInputs&) const = default;
};

// What a reader takes at most.
inline constexpr size_t kMaxInputFrames = 216'000;   // an hour at 60 frames a second
inline constexpr size_t kMaxInputEvents = 20'000;    // of each sparse list

// The JSON text of the member's value.
std::string EncodeDemoInputs(const DemoInputs& in);
// Parses the member's value; false with an error text (never throws).
bool ParseDemoInputs(std::string_view text, DemoInputs& out, std::string& error);

}  // namespace game
