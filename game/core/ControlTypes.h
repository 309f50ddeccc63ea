#pragma once
// Control schemes; the stored preference is the number, ControlTypeStr the name.
#include <cstdint>
#include <string_view>

namespace game {

enum class ControlTypes : int32_t {
  SplitTouch = 0,
  Joystick = 1,
  Tap = 2,
  Both = 3,
  Standart = 4,
  Autowalk = 5,
  Analog = 6,
};

inline std::string_view ControlTypesName(ControlTypes t) {
  switch (t) {
    case ControlTypes::SplitTouch: return "SplitTouch";
    case ControlTypes::Joystick: return "Joystick";
    case ControlTypes::Tap: return "Tap";
    case ControlTypes::Both: return "Both";
    case ControlTypes::Standart: return "Standart";
    case ControlTypes::Autowalk: return "Autowalk";
    case ControlTypes::Analog: return "Analog";
  }
  return "Unknown";  // a stored number outside the enumeration
}

}  // namespace game
