#pragma once
// Game mode of a map. Servers get the number, usage reports the name; never renumber.
#include <cstdint>
#include <optional>
#include <string_view>

namespace game {

enum class OyunMode : int32_t {
  Casual = 0,
  Competitive = 1,
  Surf = 2,
  Showcase = 3,
  Parkour = 4,
  Infinite = 5,
  Speedrun = 6,
  CasualNew = 7,
  Kz = 8,
};

std::string_view OyunModeName(OyunMode m);
// "Surf" -> Surf; nullopt for an unknown name.
std::optional<OyunMode> OyunModeFromName(std::string_view name);

}  // namespace game
