#pragma once
// The input record of one frame: keys, mouse, touches, game pads and screen facts.
//
// Devices never write the record directly. They queue events (the desktop window
// does it from SDL, a bot or a test does it by hand, at any time between frames);
// Input::Update() applies the queue once per frame, at the start of the frame's
// pump step, so every reader in a frame sees the same record. Install() registers
// that step as a Runtime pump hook; the window's device poller runs inside it first.
//
// Coordinates: mouse and touch positions are pixels with the origin at the bottom
// left of the screen and y growing upward (a drag upward has a positive delta).
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Math.h"

namespace engine {

enum class KeyCode : int {
  None = 0,
  A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
  Alpha0, Alpha1, Alpha2, Alpha3, Alpha4, Alpha5, Alpha6, Alpha7, Alpha8, Alpha9,
  Space, Return, Escape, Backspace, Tab, Delete, Insert, Home, End, PageUp, PageDown,
  UpArrow, DownArrow, LeftArrow, RightArrow,
  LeftShift, RightShift, LeftControl, RightControl, LeftAlt, RightAlt,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  Minus, Equals, Comma, Period, Slash, Backquote,
  Mouse0, Mouse1, Mouse2,  // left, right, middle button
  JoystickButton0, JoystickButton1, JoystickButton2, JoystickButton3, JoystickButton4,
  JoystickButton5, JoystickButton6, JoystickButton7, JoystickButton8, JoystickButton9,
  JoystickButton10, JoystickButton11, JoystickButton12, JoystickButton13, JoystickButton14,
  JoystickButton15,
  Count
};

// Key name as written in settings and scripts ("a", "space", "left shift", "mouse 0",
// "joystick button 0"); None for an unknown name.
KeyCode KeyFromName(std::string_view name);
std::string_view KeyName(KeyCode k);

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };
std::string_view TouchPhaseName(TouchPhase p);  // "Began", "Moved", ...

struct Touch {
  int fingerId = 0;
  Vec2 position{0};
  Vec2 rawPosition{0};     // where it began
  Vec2 deltaPosition{0};   // movement since the previous frame
  float deltaTime = 0;     // time since its previous change
  TouchPhase phase = TouchPhase::Began;
  int tapCount = 1;
};

enum class CursorLockMode { None, Locked, Confined };

// Buttons and axes of a game pad (SDL game controller layout).
enum class PadButton : int {
  South = 0, East, West, North, Back, Guide, Start, LeftStick, RightStick,
  LeftShoulder, RightShoulder, DpadUp, DpadDown, DpadLeft, DpadRight, Count
};
enum class PadAxis : int { LeftX = 0, LeftY, RightX, RightY, LeftTrigger, RightTrigger, Count };
constexpr int kMaxPads = 4;

class Input {
 public:
  // ---- reading (valid for the whole frame) ----
  static bool GetKey(KeyCode k);      // held (also true in the frame it went down)
  static bool GetKeyDown(KeyCode k);  // went down this frame
  static bool GetKeyUp(KeyCode k);    // went up this frame
  static bool anyKey();
  static bool anyKeyDown();

  static bool GetMouseButton(int button);  // 0 left, 1 right, 2 middle
  static bool GetMouseButtonDown(int button);
  static bool GetMouseButtonUp(int button);
  static Vec2 mousePosition();
  static Vec2 mouseDelta();        // pixels moved this frame (relative motion when locked)
  static Vec2 mouseScrollDelta();  // wheel steps this frame, y positive away from the user

  static int touchCount();
  // The player's last input came from a touch screen: a finger went down (queued,
  // not the desktop's mouse emulation) and no key, button or mouse movement since.
  static bool touchInUse();
  static Touch GetTouch(int index);  // index in [0, touchCount); a zero touch otherwise
  static const std::vector<Touch>& touches();

  // Named axes: "Horizontal" / "Vertical" (A/D, W/S, arrows, left stick) in [-1, 1],
  // "Mouse X" / "Mouse Y" (mouse delta × 0.1, right stick added), "Mouse ScrollWheel".
  // Unknown names read 0 and log once.
  static float GetAxis(std::string_view name);
  static float GetAxisRaw(std::string_view name) { return GetAxis(name); }
  // Named buttons: "Jump" (Space or button 0 of the first pad), "Fire1" (left mouse,
  // left control), "Submit" (Return), "Cancel" (Escape).
  static bool GetButton(std::string_view name);
  static bool GetButtonDown(std::string_view name);
  static bool GetButtonUp(std::string_view name);

  static bool IsPadConnected(int pad);
  static bool GetPadButton(int pad, PadButton b);
  static bool GetPadButtonDown(int pad, PadButton b);
  static float GetPadAxis(int pad, PadAxis a);  // sticks in [-1, 1] (y up), triggers [0, 1]

  // Characters typed this frame (UTF-8), for text fields.
  static const std::string& inputString();

  // ---- feeding (queued; applied by Update) ----
  static void QueueKey(KeyCode k, bool down);
  static void QueueMouseMove(Vec2 position);            // absolute, bottom-left origin
  static void QueueMouseMotion(Vec2 delta);             // relative motion
  static void QueueMouseButton(int button, bool down);  // button 0..2
  static void QueueScroll(Vec2 steps);
  // A finger: began when the id is new, moved otherwise; ended/cancelled by the calls below.
  static void QueueTouchDown(int fingerId, Vec2 position);
  static void QueueTouchMove(int fingerId, Vec2 position);
  static void QueueTouchUp(int fingerId, Vec2 position, bool cancelled = false);
  static void QueuePadConnected(int pad, bool connected);
  static void QueuePadButton(int pad, PadButton b, bool down);
  static void QueuePadAxis(int pad, PadAxis a, float value);
  static void QueueText(std::string_view utf8);
  // Everything held goes up (the window lost focus: no key stays stuck down).
  static void QueueReleaseAll();

  // Applies queued events and advances the per-frame edges. Runs once per frame.
  static void Update();
  // Registers Update as a Runtime pump hook (once); `poller` (the window's event
  // pump) runs first inside it, every frame. An empty poller keeps the one set.
  static void Install(std::function<void()> poller = {});
  static void SetPoller(std::function<void()> poller);  // replaces (or clears) it
  // Clears every state, queue and setting except the screen facts (tests).
  static void Reset();

  // Desktop emulation: while the pointer is locked, mouse motion is reported as a
  // touch (id kLookTouchId) on the right half moving by the mouse delta; with the
  // pointer free, a left click that starts on the left half is a touch (id
  // kClickTouchId) that follows the mouse until released.
  static inline bool mouseAsTouch = false;
  static constexpr int kLookTouchId = 1000;
  static constexpr int kClickTouchId = 1001;
};

struct Screen {
  static inline int width = 1280;
  static inline int height = 720;
  static inline float dpi = 96;
  static inline bool fullScreen = false;
  // Called when the game asks for a mode change (the window installs it).
  static inline std::function<void(int, int, bool)> onSetResolution;
  static void SetResolution(int w, int h, bool fullscreen);
};

class Cursor {
 public:
  static CursorLockMode lockState();
  static void SetLockState(CursorLockMode m);
  static bool visible();
  static void SetVisible(bool v);
  // The window applies these to the device (relative mouse mode, cursor shown).
  static inline std::function<void(CursorLockMode, bool)> onChanged;
};

}  // namespace engine
