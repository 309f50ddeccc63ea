#pragma once
// The keyboard keys of the player's actions, rebindable and kept in the preference
// store (free-form keys "key_" + the action's name holding the key's name). One key
// serves one action: a rebinding onto a key another action holds is refused.
#include <string>
#include <string_view>

#include "engine/input/Input.h"

namespace game {

enum class KeyAction {
  Forward,
  Back,
  Left,
  Right,
  Up,
  Down,
  Jump,
  Run,
  Restart,
  Pause,
  Practice,  // practice on and off, then its four save and four load slots
  Save1,
  Save2,
  Save3,
  Save4,
  Load1,
  Load2,
  Load3,
  Load4,
  Count
};
inline constexpr int kKeyActionCount = int(KeyAction::Count);

// The practice slot keys by slot number (0..3).
inline KeyAction SaveSlotAction(int slot) { return KeyAction(int(KeyAction::Save1) + slot); }
inline KeyAction LoadSlotAction(int slot) { return KeyAction(int(KeyAction::Load1) + slot); }

class KeyBindings {
 public:
  static engine::KeyCode Get(KeyAction a);  // the stored key, or the default
  static engine::KeyCode Default(KeyAction a);
  static std::string_view ActionName(KeyAction a);   // "forward", "jump" … (the stored key's suffix)
  static std::string_view ActionTitle(KeyAction a);  // "Forward", "Restart run" …
  // Binds `k` to `a`. Refused (false, nothing stored) when `k` is None, Escape for
  // another action than Pause, or held by another action (named in `clash`).
  static bool Rebind(KeyAction a, engine::KeyCode k, KeyAction* clash = nullptr);
  static void ResetAll();
  // A key's name as the HUD and hints show it: each word capitalised ("F5", "Left Shift").
  static std::string Shown(engine::KeyCode k);  // every action back to its default
  // Re-reads the store (after a restore or a store swap in tests).
  static void Reload();
};

}  // namespace game
