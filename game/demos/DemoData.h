#pragma once
// The demo record: a header naming the player, the map and the equipped cosmetics,
// and the samples of one run. Field order is the key order of the JSON forms and
// the member order of the binary form, so it must not change.
#include <cstdint>
#include <string>
#include <vector>

namespace game {

struct DemoFrame {
  float t = 0;          // seconds since the recording started
  int32_t x = 0, y = 0, z = 0;  // body position x 100000
  int32_t rx = 0;       // camera pitch in degrees [0, 360) x 100000
  int32_t ry = 0;       // body yaw in degrees [0, 360) x 100000
  int32_t s = 0;        // the speed read-out
  bool operator==(const DemoFrame&) const = default;
};

struct DemoData {
  std::string nick;
  std::string mapname;
  std::string flagId;
  int32_t avatarId = 0;
  int32_t knifeId = 0;
  int32_t capeId = 0;
  int32_t gloveId = 0;
  int32_t effectId = 0;
  int32_t time = 0;      // never filled by the recorder
  int32_t len = 0;       // number of frames
  int32_t distance = 0;  // never filled by the recorder
  std::vector<DemoFrame> frames;
  std::string rankStr;
  int32_t rankIdx = 0;
  float finishTime = 0;
  float screenWidth = 0, screenHeight = 0;
  std::string controlTypeStr;
  int32_t controlType = 0;
  std::string appVer;
  // The JSON text of the member "inputs" (DemoInputs.h), as written or read; empty
  // when the run has none. Only the JSON forms carry it.
  std::string inputs;
  bool operator==(const DemoData&) const = default;
};

// What every reader accepts at most: decoded text or binary bytes, and frames.
inline constexpr size_t kMaxDemoBytes = size_t(128) << 20;
inline constexpr size_t kMaxDemoFrames = size_t(1) << 20;

}  // namespace game
