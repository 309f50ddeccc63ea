/*
 * Turns queued device events into per-frame key, mouse, touch and pad state that the query methods
 * read. The Queue methods only append; nothing they add is visible until Update, which clears last
 * frame's edges and deltas and then applies the queue in order. Install hooks this into the
 * runtime's pump, with the poller running just before Update so that its events count in the same
 * frame. With mouseAsTouch on, Update finally derives touches from the mouse state. Everything
 * lives in one static State, which Reset replaces.
 */
#include "engine/input/Input.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>

#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/core/Time.h"

namespace engine {
namespace {

constexpr int kKeys = int(KeyCode::Count);
constexpr int kPadButtons = int(PadButton::Count);
constexpr int kPadAxes = int(PadAxis::Count);
constexpr float kStickDeadZone = 0.19f;

// One queued device event; a flat record (kind + fields) keeps the queue simple.
enum class Ev { Key, Move, Motion, Scroll, TouchDown, TouchMove, TouchUp, TouchCancel, PadConn, PadButton, PadAxis, Text };
struct Event {
  Ev kind;
  int a = 0;         // key, finger id or pad
  int b = 0;         // pad button or axis
  bool on = false;   // key/button down, pad connected
  Vec2 v{0};         // position, delta, scroll; v.x is a pad axis value
  std::string text;
};

struct Pad {
  bool connected = false;
  std::array<bool, kPadButtons> held{}, down{}, up{};
  std::array<float, kPadAxes> axes{};
};

// held lasts from press to release, while down and up mark changes and last until the next Update.
// Deltas, scroll and text are per-frame sums, cleared at the same point.
struct State {
  std::array<bool, kKeys> held{}, down{}, up{};
  Vec2 mouse{0}, mouseDelta{0}, scroll{0};
  std::vector<Touch> touches;
  std::array<Pad, kMaxPads> pads;
  std::string text;
  std::vector<Event> queue;
  bool hooked = false;
  int hookId = -1;
  std::function<void()> poller;
  CursorLockMode lock = CursorLockMode::None;
  bool cursorVisible = true;
  // True from the press that starts the click touch until that touch has ended.
  bool clickTouchActive = false;
  // Tells whether a finger was the last device used: a touch down sets it; a key or pad button
  // press or real mouse movement clears it.
  bool touchInUse = false;
  std::set<std::string, std::less<>> unknownAxes;
};

State& S() {
  static State s;
  return s;
}

bool Valid(KeyCode k) { return int(k) > 0 && int(k) < kKeys; }
bool ValidPad(int pad) { return pad >= 0 && pad < kMaxPads; }

// The pointer goes into the touches vector, so a later push_back or erase invalidates it.
Touch* FindTouch(int id) {
  for (auto& t : S().touches)
    if (t.fingerId == id) return &t;
  return nullptr;
}

// Edges are set only on a real change, so a repeated down for a held key gives no second
// GetKeyDown. A press and release in one frame leaves held false with both down and up set.
void ApplyKey(KeyCode k, bool down) {
  if (!Valid(k)) return;
  auto& s = S();
  int i = int(k);
  if (down && !s.held[i]) { s.held[i] = true; s.down[i] = true; }
  if (!down && s.held[i]) { s.held[i] = false; s.up[i] = true; }
}

void TouchDown(int id, Vec2 p) {
  auto& s = S();
  if (Touch* t = FindTouch(id)) {
    // A finger reported down twice (lost up event): treat as a new touch.
    *t = Touch{};
    t->fingerId = id;
    t->position = t->rawPosition = p;
    return;
  }
  Touch t;
  t.fingerId = id;
  t.position = t.rawPosition = p;
  t.phase = TouchPhase::Began;
  s.touches.push_back(t);
}

void TouchMove(int id, Vec2 p) {
  Touch* t = FindTouch(id);
  if (!t || t->phase == TouchPhase::Ended || t->phase == TouchPhase::Canceled) return;
  // Deltas add up over the frame: moves from 10 to 14 and on to 20 give 10, not 6.
  t->deltaPosition += p - t->position;
  t->position = p;
  // A touch that began this frame keeps Began even if it has moved, or readers would miss its
  // start.
  if (t->phase != TouchPhase::Began) t->phase = TouchPhase::Moved;
}

// The touch stays in the list with its final phase until the next Update removes it, which gives
// readers one frame to see the end.
void TouchUp(int id, Vec2 p, bool cancel) {
  Touch* t = FindTouch(id);
  if (!t) return;
  t->deltaPosition += p - t->position;
  t->position = p;
  t->phase = cancel ? TouchPhase::Canceled : TouchPhase::Ended;
}

void Apply(const Event& e) {
  auto& s = S();
  switch (e.kind) {
    case Ev::Key:
      if (e.on) s.touchInUse = false;
      ApplyKey(KeyCode(e.a), e.on);
      break;
    case Ev::Move:
      if (e.v != s.mouse) s.touchInUse = false;
      s.mouseDelta += e.v - s.mouse;
      s.mouse = e.v;
      break;
    // Relative motion feeds only the delta; the stored mouse position stays where it was.
    case Ev::Motion:
      if (e.v != Vec2(0)) s.touchInUse = false;
      s.mouseDelta += e.v;
      break;
    case Ev::Scroll: s.scroll += e.v; break;
    case Ev::TouchDown:
      s.touchInUse = true;
      TouchDown(e.a, e.v);
      break;
    case Ev::TouchMove: TouchMove(e.a, e.v); break;
    case Ev::TouchUp: TouchUp(e.a, e.v, false); break;
    case Ev::TouchCancel: TouchUp(e.a, e.v, true); break;
    case Ev::PadConn:
      if (ValidPad(e.a)) {
        // Both connecting and disconnecting wipe the pad, so its held buttons and axes vanish
        // without up edges.
        s.pads[e.a] = Pad{};
        s.pads[e.a].connected = e.on;
      }
      break;
    case Ev::PadButton: {
      if (!ValidPad(e.a) || e.b < 0 || e.b >= kPadButtons) break;
      Pad& pad = s.pads[e.a];
      if (e.on) s.touchInUse = false;
      if (e.on && !pad.held[e.b]) { pad.held[e.b] = true; pad.down[e.b] = true; }
      if (!e.on && pad.held[e.b]) { pad.held[e.b] = false; pad.up[e.b] = true; }
      // The first 16 pad buttons also act as JoystickButton keys, one set shared by all pads,
      // which lets the key queries see them.
      if (e.b < 16) ApplyKey(KeyCode(int(KeyCode::JoystickButton0) + e.b), e.on);
      break;
    }
    // An infinite or NaN value reads as 0, and others are clamped: 1.5 becomes 1.
    case Ev::PadAxis:
      if (ValidPad(e.a) && e.b >= 0 && e.b < kPadAxes)
        s.pads[e.a].axes[e.b] = std::isfinite(e.v.x) ? std::clamp(e.v.x, -1.0f, 1.0f) : 0.0f;
      break;
    case Ev::Text: s.text += e.text; break;
  }
}

// Mouse as touch on the desktop: see Input::mouseAsTouch.
void EmulateTouches() {
  auto& s = S();
  bool locked = s.lock == CursorLockMode::Locked;
  Touch* look = FindTouch(Input::kLookTouchId);
  if (locked) {
    // The look touch stays parked here, at (960, 360) on a 1280x720 screen; only its delta
    // changes.
    Vec2 at(Screen::width * 0.75f, Screen::height * 0.5f);
    if (!look) {
      Touch t;
      t.fingerId = Input::kLookTouchId;
      t.position = t.rawPosition = at;
      t.deltaPosition = s.mouseDelta;
      t.phase = TouchPhase::Began;
      s.touches.push_back(t);
    } else if (look->phase != TouchPhase::Ended) {
      // Assigned rather than added, since mouseDelta is already the sum for the whole frame.
      look->deltaPosition = s.mouseDelta;
      look->phase = (s.mouseDelta.x != 0 || s.mouseDelta.y != 0) ? TouchPhase::Moved : TouchPhase::Stationary;
    }
  } else if (look && look->phase != TouchPhase::Ended && look->phase != TouchPhase::Canceled) {
    look->deltaPosition = Vec2(0);
    look->phase = TouchPhase::Ended;
  }

  int m0 = int(KeyCode::Mouse0);
  if (!s.clickTouchActive) {
    // Only the start is limited to the left half (x up to 640 at width 1280); once begun, a drag
    // may cross over.
    if (s.down[m0] && !locked && s.mouse.x <= float(Screen::width / 2)) {
      s.clickTouchActive = true;
      TouchDown(Input::kClickTouchId, s.mouse);
      if (!s.held[m0]) TouchUp(Input::kClickTouchId, s.mouse, false);  // press and release in one frame
    }
  } else if (Touch* t = FindTouch(Input::kClickTouchId)) {
    if (s.held[m0]) TouchMove(t->fingerId, s.mouse);
    else TouchUp(t->fingerId, s.mouse, false);
  }
  // Cleared in the frame the touch ends, so a press in the next frame can start a new one; Update
  // has removed the ended touch by then.
  if (Touch* t = FindTouch(Input::kClickTouchId);
      t && (t->phase == TouchPhase::Ended || t->phase == TouchPhase::Canceled))
    s.clickTouchActive = false;
}

// Cuts off without rescaling: 0.18 gives 0, but 0.2 stays 0.2.
float Stick(float v) { return std::fabs(v) < kStickDeadZone ? 0.0f : v; }

// Opposite directions cancel to 0, and two keys for the same direction still give 1.
float KeyAxis(KeyCode neg1, KeyCode neg2, KeyCode pos1, KeyCode pos2) {
  float v = 0;
  if (Input::GetKey(pos1) || Input::GetKey(pos2)) v += 1;
  if (Input::GetKey(neg1) || Input::GetKey(neg2)) v -= 1;
  return v;
}

struct NamedKey { KeyCode k; const char* name; };
// Names must be lower case, because KeyFromName lowers its input before comparing. Letters,
// digits, function keys and joystick buttons are filled in by KeyName.
const NamedKey kNames[] = {
  {KeyCode::Space, "space"}, {KeyCode::Return, "return"}, {KeyCode::Escape, "escape"},
  {KeyCode::Backspace, "backspace"}, {KeyCode::Tab, "tab"}, {KeyCode::Delete, "delete"},
  {KeyCode::Insert, "insert"}, {KeyCode::Home, "home"}, {KeyCode::End, "end"},
  {KeyCode::PageUp, "page up"}, {KeyCode::PageDown, "page down"}, {KeyCode::UpArrow, "up"},
  {KeyCode::DownArrow, "down"}, {KeyCode::LeftArrow, "left"}, {KeyCode::RightArrow, "right"},
  {KeyCode::LeftShift, "left shift"}, {KeyCode::RightShift, "right shift"},
  {KeyCode::LeftControl, "left ctrl"}, {KeyCode::RightControl, "right ctrl"},
  {KeyCode::LeftAlt, "left alt"}, {KeyCode::RightAlt, "right alt"},
  {KeyCode::Minus, "-"}, {KeyCode::Equals, "="}, {KeyCode::Comma, ","}, {KeyCode::Period, "."},
  {KeyCode::Slash, "/"}, {KeyCode::Backquote, "`"},
  {KeyCode::Mouse0, "mouse 0"}, {KeyCode::Mouse1, "mouse 1"}, {KeyCode::Mouse2, "mouse 2"},
};

}  // namespace

std::string_view KeyName(KeyCode k) {
  // Built once on first use and kept, so the returned views stay valid. The loops rely on each run
  // of enumerators, such as A to Z, being consecutive.
  static std::array<std::string, kKeys> names = [] {
    std::array<std::string, kKeys> n;
    for (int i = 0; i < 26; ++i) n[int(KeyCode::A) + i] = std::string(1, char('a' + i));
    for (int i = 0; i < 10; ++i) n[int(KeyCode::Alpha0) + i] = std::string(1, char('0' + i));
    for (int i = 0; i < 12; ++i) n[int(KeyCode::F1) + i] = "f" + std::to_string(i + 1);
    for (int i = 0; i < 16; ++i) n[int(KeyCode::JoystickButton0) + i] = "joystick button " + std::to_string(i);
    for (auto& nk : kNames) n[int(nk.k)] = nk.name;
    n[0] = "none";
    return n;
  }();
  return Valid(k) ? std::string_view(names[int(k)]) : std::string_view("none");
}

KeyCode KeyFromName(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  for (int i = 1; i < kKeys; ++i)
    if (KeyName(KeyCode(i)) == lower) return KeyCode(i);
  return KeyCode::None;
}

std::string_view TouchPhaseName(TouchPhase p) {
  switch (p) {
    case TouchPhase::Began: return "Began";
    case TouchPhase::Moved: return "Moved";
    case TouchPhase::Stationary: return "Stationary";
    case TouchPhase::Ended: return "Ended";
    case TouchPhase::Canceled: return "Canceled";
  }
  return "Began";
}

// Testing down as well catches a key pressed and released within one frame, when held is already
// false again.
bool Input::GetKey(KeyCode k) { return Valid(k) && (S().held[int(k)] || S().down[int(k)]); }
bool Input::GetKeyDown(KeyCode k) { return Valid(k) && S().down[int(k)]; }
bool Input::GetKeyUp(KeyCode k) { return Valid(k) && S().up[int(k)]; }
bool Input::anyKey() {
  for (int i = 1; i < kKeys; ++i)
    if (GetKey(KeyCode(i))) return true;
  return false;
}
bool Input::anyKeyDown() {
  for (int i = 1; i < kKeys; ++i)
    if (S().down[i]) return true;
  return false;
}

// Buttons outside 0 to 2 map to None, which Valid rejects, so the mouse queries answer false for
// them.
static KeyCode MouseKey(int b) { return (b >= 0 && b <= 2) ? KeyCode(int(KeyCode::Mouse0) + b) : KeyCode::None; }
bool Input::GetMouseButton(int b) { return GetKey(MouseKey(b)); }
bool Input::GetMouseButtonDown(int b) { return GetKeyDown(MouseKey(b)); }
bool Input::GetMouseButtonUp(int b) { return GetKeyUp(MouseKey(b)); }
Vec2 Input::mousePosition() { return S().mouse; }
Vec2 Input::mouseDelta() { return S().mouseDelta; }
Vec2 Input::mouseScrollDelta() { return S().scroll; }

int Input::touchCount() { return int(S().touches.size()); }
bool Input::touchInUse() { return S().touchInUse; }
Touch Input::GetTouch(int i) {
  auto& t = S().touches;
  return (i >= 0 && i < int(t.size())) ? t[size_t(i)] : Touch{};
}
const std::vector<Touch>& Input::touches() { return S().touches; }

// Reads the first pad only. Keys and stick are summed and clamped for the two movement axes: D
// with the stick at 0.5 gives 1, not 1.5. The mouse axes are scaled but not clamped, so a delta of
// 20 gives 2.
float Input::GetAxis(std::string_view name) {
  auto& s = S();
  const Pad& p0 = s.pads[0];
  float padLX = p0.connected ? Stick(p0.axes[int(PadAxis::LeftX)]) : 0;
  float padLY = p0.connected ? Stick(p0.axes[int(PadAxis::LeftY)]) : 0;
  float padRX = p0.connected ? Stick(p0.axes[int(PadAxis::RightX)]) : 0;
  float padRY = p0.connected ? Stick(p0.axes[int(PadAxis::RightY)]) : 0;
  if (name == "Horizontal")
    return std::clamp(KeyAxis(KeyCode::A, KeyCode::LeftArrow, KeyCode::D, KeyCode::RightArrow) + padLX, -1.f, 1.f);
  if (name == "Vertical")
    return std::clamp(KeyAxis(KeyCode::S, KeyCode::DownArrow, KeyCode::W, KeyCode::UpArrow) + padLY, -1.f, 1.f);
  if (name == "Mouse X") return s.mouseDelta.x * 0.1f + padRX;
  if (name == "Mouse Y") return s.mouseDelta.y * 0.1f + padRY;
  if (name == "Mouse ScrollWheel") return s.scroll.y * 0.1f;
  // insert reports true only for a new name, which limits the warning to one per name instead of
  // one per frame.
  if (s.unknownAxes.insert(std::string(name)).second)
    Log::Warning("Input axis not set up: " + std::string(name));
  return 0;
}

namespace {
// keyTest is the held, down or up query, so all three share one table of button names. Unknown
// names answer false without a warning.
template <class F>
bool ButtonQuery(std::string_view name, F keyTest, int padButton) {
  if (name == "Jump") return keyTest(KeyCode::Space) || keyTest(KeyCode(int(KeyCode::JoystickButton0) + padButton));
  if (name == "Fire1") return keyTest(KeyCode::Mouse0) || keyTest(KeyCode::LeftControl);
  if (name == "Fire2") return keyTest(KeyCode::Mouse1) || keyTest(KeyCode::LeftAlt);
  if (name == "Submit") return keyTest(KeyCode::Return);
  if (name == "Cancel") return keyTest(KeyCode::Escape);
  return false;
}
}  // namespace

// Button 0 of the first pad is "Jump"; JoystickButtonN of any pad counts, which on a
// single-pad desktop is the same thing.
bool Input::GetButton(std::string_view n) { return ButtonQuery(n, [](KeyCode k) { return GetKey(k); }, 0); }
bool Input::GetButtonDown(std::string_view n) { return ButtonQuery(n, [](KeyCode k) { return GetKeyDown(k); }, 0); }
bool Input::GetButtonUp(std::string_view n) { return ButtonQuery(n, [](KeyCode k) { return GetKeyUp(k); }, 0); }

bool Input::IsPadConnected(int pad) { return ValidPad(pad) && S().pads[pad].connected; }
bool Input::GetPadButton(int pad, PadButton b) {
  return ValidPad(pad) && int(b) >= 0 && int(b) < kPadButtons && S().pads[pad].held[int(b)];
}
bool Input::GetPadButtonDown(int pad, PadButton b) {
  return ValidPad(pad) && int(b) >= 0 && int(b) < kPadButtons && S().pads[pad].down[int(b)];
}
float Input::GetPadAxis(int pad, PadAxis a) {
  return (ValidPad(pad) && int(a) >= 0 && int(a) < kPadAxes) ? S().pads[pad].axes[int(a)] : 0.0f;
}
const std::string& Input::inputString() { return S().text; }

namespace {
void Push(Ev kind, int a = 0, int b = 0, bool on = false, Vec2 v = Vec2(0)) {
  S().queue.push_back(Event{kind, a, b, on, v, {}});
}
}  // namespace

void Input::QueueKey(KeyCode k, bool down) { Push(Ev::Key, int(k), 0, down); }
void Input::QueueMouseMove(Vec2 p) { Push(Ev::Move, 0, 0, false, p); }
void Input::QueueMouseMotion(Vec2 d) { Push(Ev::Motion, 0, 0, false, d); }
void Input::QueueMouseButton(int b, bool down) {
  if (MouseKey(b) != KeyCode::None) Push(Ev::Key, int(MouseKey(b)), 0, down);
}
void Input::QueueScroll(Vec2 s) { Push(Ev::Scroll, 0, 0, false, s); }
void Input::QueueTouchDown(int id, Vec2 p) { Push(Ev::TouchDown, id, 0, false, p); }
void Input::QueueTouchMove(int id, Vec2 p) { Push(Ev::TouchMove, id, 0, false, p); }
void Input::QueueTouchUp(int id, Vec2 p, bool cancelled) {
  Push(cancelled ? Ev::TouchCancel : Ev::TouchUp, id, 0, false, p);
}
void Input::QueuePadConnected(int pad, bool on) { Push(Ev::PadConn, pad, 0, on); }
void Input::QueuePadButton(int pad, PadButton b, bool down) { Push(Ev::PadButton, pad, int(b), down); }
void Input::QueuePadAxis(int pad, PadAxis a, float v) { Push(Ev::PadAxis, pad, int(a), false, Vec2(v, 0)); }
void Input::QueueText(std::string_view t) {
  Event e{Ev::Text};
  e.text = std::string(t);
  S().queue.push_back(std::move(e));
}

// Queues ordinary releases for what is held, so readers see normal up edges after the next Update.
void Input::QueueReleaseAll() {
  auto& s = S();
  // Joystick keys are skipped because the pad button releases queued below clear them too, through
  // Apply.
  for (int i = 1; i < kKeys; ++i)
    if (s.held[size_t(i)] && (i < int(KeyCode::JoystickButton0) || i > int(KeyCode::JoystickButton15)))
      Push(Ev::Key, i, 0, false);
  for (int p = 0; p < kMaxPads; ++p)
    for (int b = 0; b < kPadButtons; ++b)
      if (s.pads[size_t(p)].held[size_t(b)]) Push(Ev::PadButton, p, b, false);
  // The two mouse-driven touches are left to EmulateTouches, which ends the click touch once the
  // mouse button is released and the look touch when the cursor unlocks.
  for (const Touch& t : s.touches)
    if (t.fingerId != kLookTouchId && t.fingerId != kClickTouchId) Push(Ev::TouchCancel, t.fingerId, 0, false, t.position);
}

void Input::Update() {
  auto& s = S();
  s.down.fill(false);
  s.up.fill(false);
  for (auto& p : s.pads) { p.down.fill(false); p.up.fill(false); }
  s.mouseDelta = Vec2(0);
  s.scroll = Vec2(0);
  s.text.clear();
  // Touches that ended last frame go only now, before new events, so a reused finger id starts a
  // fresh entry.
  std::erase_if(s.touches, [](const Touch& t) {
    return t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled;
  });
  for (auto& t : s.touches) {
    // Assumes no movement; the events applied below overwrite this for touches that do change.
    t.phase = TouchPhase::Stationary;
    t.deltaPosition = Vec2(0);
    t.deltaTime = Time::unscaledDeltaTime;
  }
  auto q = std::move(s.queue);
  s.queue.clear();
  for (const auto& e : q) Apply(e);
  // Runs after the queue so that it works from this frame's final mouse position, delta and button
  // edges.
  if (mouseAsTouch) EmulateTouches();
}

void Input::SetPoller(std::function<void()> poller) { S().poller = std::move(poller); }

// May be called repeatedly: a non-empty poller replaces the current one, but the hook is added
// only once.
void Input::Install(std::function<void()> poller) {
  auto& s = S();
  if (poller) s.poller = std::move(poller);
  if (s.hooked) return;
  s.hooked = true;
  // The hook looks the poller up on each run, so SetPoller takes effect without hooking again.
  s.hookId = Runtime::Get().AddPumpHook([] {
    if (S().poller) S().poller();
    Input::Update();
  });
}

// The hook stays registered with the runtime, so its flag and id must outlive the reset. If hooked
// were lost, the next Install would add a second hook, and its extra Update would wipe the frame's
// edges before game code reads them.
void Input::Reset() {
  auto& s = S();
  bool hooked = s.hooked;
  int id = s.hookId;
  auto poller = std::move(s.poller);
  s = State{};
  s.hooked = hooked;
  s.hookId = id;
  s.poller = std::move(poller);
  mouseAsTouch = false;
}

void Screen::SetResolution(int w, int h, bool fullscreen) {
  if (w <= 0 || h <= 0) return;
  width = w;
  height = h;
  fullScreen = fullscreen;
  if (onSetResolution) onSetResolution(w, h, fullscreen);
}

CursorLockMode Cursor::lockState() { return S().lock; }
void Cursor::SetLockState(CursorLockMode m) {
  // Setting the same mode again does nothing, and the new value is stored before onChanged runs,
  // so a callback that repeats the call does not recurse.
  if (S().lock == m) return;
  S().lock = m;
  if (onChanged) onChanged(m, S().cursorVisible);
}
bool Cursor::visible() { return S().cursorVisible; }
void Cursor::SetVisible(bool v) {
  if (S().cursorVisible == v) return;
  S().cursorVisible = v;
  if (onChanged) onChanged(S().lock, v);
}

}  // namespace engine
