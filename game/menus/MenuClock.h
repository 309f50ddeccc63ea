#pragma once
// The Unix clock (whole UTC seconds) the menu's timed offers read; tests set it.
#include <cstdint>
#include <functional>

#include "game/core/TimeTexts.h"

namespace game {

struct MenuClock {
  static inline std::function<int64_t()> fake;
  static int64_t Now() { return fake ? fake() : int64_t(GameUtils::unixTime()); }
};

}  // namespace game
