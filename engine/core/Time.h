#pragma once
// Clocks of the frame loop. Game time is scaled and stands still at time scale 0;
// realtimeSinceStartup follows the unscaled frame time fed to Runtime::Frame.
// Inside FixedUpdate, time and deltaTime read the fixed-step values.
#include <cstdint>

namespace engine {

struct Time {
  static inline float time = 0;
  static inline float deltaTime = 0;
  static inline float unscaledDeltaTime = 0;
  static inline float unscaledTime = 0;
  static inline float fixedDeltaTime = 0.02f;
  static inline float fixedTime = 0;
  static inline float timeScale = 1;
  static inline float maximumDeltaTime = 1.0f / 3.0f;
  static inline float realtimeSinceStartup = 0;
  static inline int64_t frameCount = 0;
  static inline bool inFixedTimeStep = false;
  static inline float timeSinceLevelLoad = 0;

  static void Reset();
  // Precise clocks (double) the loop keeps; the float fields are views of these.
  static inline double gameTime = 0;
  static inline double fixedGameTime = 0;
  static inline double realTime = 0;
  static inline double levelLoadTime = 0;
};

}  // namespace engine
