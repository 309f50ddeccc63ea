#pragma once
// Level-wide flags shared by the map elements and the controller.
namespace game {

struct LevelFlags {
  // A jump pad switched the vertical caps off until the next score platform.
  static inline bool MaxHizYDisabled = false;
  // Practice is on (PracticeMode): nothing of the run counts, records or posts.
  static inline bool Practice = false;
};

}  // namespace game
