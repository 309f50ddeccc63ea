/*
 * Owns the single SDL window with its OpenGL context and translates SDL events into queued Input
 * calls. Create opens both, publishes the window through gWindow and installs the cursor,
 * resolution and clipboard hooks; Close undoes the hooks and releases the handles. PumpEvents is
 * the path from devices to the game, using the mapping helpers and the pad table. Drawable size
 * lives in the shared Screen values, which UpdateScreenFacts refreshes and the pointer conversions
 * read, so those values must be current before positions are converted.
 */
#include "engine/window/Window.h"

#include <SDL2/SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <unordered_map>

#include "engine/core/Log.h"
#include "engine/input/Input.h"
#include "engine/platform/Services.h"

namespace engine::window {
namespace {

Window* gWindow = nullptr;
// Maps SDL's joystick instance id to the player slot and the open controller handle. Each handle
// here is closed either on removal or in Close.
std::unordered_map<SDL_JoystickID, std::pair<int, SDL_GameController*>> gPads;

// Letters, 1 to 9 and F1 to F12 are mapped by offset, which needs both enums to keep those runs
// consecutive: SDL_SCANCODE_C is A + 2, so it becomes KeyCode::A + 2. Scancodes name physical
// positions, so the result does not follow the keyboard layout. Keys without a mapping give None,
// which PumpEvents drops.
KeyCode FromScancode(SDL_Scancode sc) {
  if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return KeyCode(int(KeyCode::A) + (sc - SDL_SCANCODE_A));
  if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9) return KeyCode(int(KeyCode::Alpha1) + (sc - SDL_SCANCODE_1));
  if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12) return KeyCode(int(KeyCode::F1) + (sc - SDL_SCANCODE_F1));
  switch (sc) {
    // SDL places 0 after 9, so it falls outside the offset range above.
    case SDL_SCANCODE_0: return KeyCode::Alpha0;
    case SDL_SCANCODE_SPACE: return KeyCode::Space;
    case SDL_SCANCODE_RETURN: case SDL_SCANCODE_KP_ENTER: return KeyCode::Return;
    case SDL_SCANCODE_ESCAPE: return KeyCode::Escape;
    case SDL_SCANCODE_BACKSPACE: return KeyCode::Backspace;
    case SDL_SCANCODE_TAB: return KeyCode::Tab;
    case SDL_SCANCODE_DELETE: return KeyCode::Delete;
    case SDL_SCANCODE_INSERT: return KeyCode::Insert;
    case SDL_SCANCODE_HOME: return KeyCode::Home;
    case SDL_SCANCODE_END: return KeyCode::End;
    case SDL_SCANCODE_PAGEUP: return KeyCode::PageUp;
    case SDL_SCANCODE_PAGEDOWN: return KeyCode::PageDown;
    case SDL_SCANCODE_UP: return KeyCode::UpArrow;
    case SDL_SCANCODE_DOWN: return KeyCode::DownArrow;
    case SDL_SCANCODE_LEFT: return KeyCode::LeftArrow;
    case SDL_SCANCODE_RIGHT: return KeyCode::RightArrow;
    case SDL_SCANCODE_LSHIFT: return KeyCode::LeftShift;
    case SDL_SCANCODE_RSHIFT: return KeyCode::RightShift;
    case SDL_SCANCODE_LCTRL: return KeyCode::LeftControl;
    case SDL_SCANCODE_RCTRL: return KeyCode::RightControl;
    case SDL_SCANCODE_LALT: return KeyCode::LeftAlt;
    case SDL_SCANCODE_RALT: return KeyCode::RightAlt;
    case SDL_SCANCODE_MINUS: return KeyCode::Minus;
    case SDL_SCANCODE_EQUALS: return KeyCode::Equals;
    case SDL_SCANCODE_COMMA: return KeyCode::Comma;
    case SDL_SCANCODE_PERIOD: return KeyCode::Period;
    case SDL_SCANCODE_SLASH: return KeyCode::Slash;
    case SDL_SCANCODE_GRAVE: return KeyCode::Backquote;
    default: return KeyCode::None;
  }
}

// Face buttons map by position, not by label. Count stands for "no match" and must not be queued
// as a button.
PadButton FromPadButton(Uint8 b) {
  switch (b) {
    case SDL_CONTROLLER_BUTTON_A: return PadButton::South;
    case SDL_CONTROLLER_BUTTON_B: return PadButton::East;
    case SDL_CONTROLLER_BUTTON_X: return PadButton::West;
    case SDL_CONTROLLER_BUTTON_Y: return PadButton::North;
    case SDL_CONTROLLER_BUTTON_BACK: return PadButton::Back;
    case SDL_CONTROLLER_BUTTON_GUIDE: return PadButton::Guide;
    case SDL_CONTROLLER_BUTTON_START: return PadButton::Start;
    case SDL_CONTROLLER_BUTTON_LEFTSTICK: return PadButton::LeftStick;
    case SDL_CONTROLLER_BUTTON_RIGHTSTICK: return PadButton::RightStick;
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: return PadButton::LeftShoulder;
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: return PadButton::RightShoulder;
    case SDL_CONTROLLER_BUTTON_DPAD_UP: return PadButton::DpadUp;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return PadButton::DpadDown;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return PadButton::DpadLeft;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return PadButton::DpadRight;
    default: return PadButton::Count;
  }
}

// Returns the lowest unused slot, so a reconnected pad fills the first gap: with 0 and 2 taken the
// result is 1. Gives -1 when all kMaxPads slots are in use.
int FreePadSlot() {
  std::array<bool, kMaxPads> used{};
  for (auto& [id, p] : gPads) used[size_t(p.first)] = true;
  for (int i = 0; i < kMaxPads; ++i)
    if (!used[size_t(i)]) return i;
  return -1;
}

// Reads the size in pixels, which on a high-DPI display can exceed the window size. The minimum of
// 1 keeps later divisions by these values valid, for example while a window reports zero size.
// When SDL cannot tell the DPI, the earlier value stays.
void UpdateScreenFacts(SDL_Window* w) {
  int dw = 0, dh = 0;
  SDL_GL_GetDrawableSize(w, &dw, &dh);
  Screen::width = std::max(1, dw);
  Screen::height = std::max(1, dh);
  float ddpi = 0;
  if (SDL_GetDisplayDPI(std::max(0, SDL_GetWindowDisplayIndex(w)), &ddpi, nullptr, nullptr) == 0 && ddpi > 0)
    Screen::dpi = ddpi;
}

// Window coordinates (top-left origin, window units) to input pixels (bottom-left, drawable).
Vec2 ToInput(SDL_Window* w, float x, float y) {
  int ww = 1, wh = 1;
  SDL_GetWindowSize(w, &ww, &wh);
  float sx = float(Screen::width) / float(std::max(1, ww));
  float sy = float(Screen::height) / float(std::max(1, wh));
  // With a 1280x720 window and a 2560x1440 drawable, (100, 50) scales to (200, 100) and flips to
  // (200, 1340).
  return {x * sx, float(Screen::height) - y * sy};
}

}  // namespace

Window* Window::Get() { return gWindow; }

// An already open window is returned as it is and the new options are ignored. On a failed step
// after the window was made, the context and window are released before returning nullptr, and
// gWindow is set only once both are usable.
Window* Window::Create(const WindowOptions& o) {
  if (gWindow) return gWindow;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS) != 0) {
    Log::Error(std::string("Window: SDL could not start video: ") + SDL_GetError());
    return nullptr;
  }
  // SDL reads these attributes when it creates the window and context, so they must be set before
  // either.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
  if (o.resizable) flags |= SDL_WINDOW_RESIZABLE;
  if (o.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  flags |= o.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
  SDL_Window* w = SDL_CreateWindow(o.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   std::max(64, o.width), std::max(64, o.height), flags);
  if (!w) {
    Log::Error(std::string("Window: could not open the window: ") + SDL_GetError());
    return nullptr;
  }
  SDL_GLContext ctx = SDL_GL_CreateContext(w);
  if (!ctx) {
    Log::Error(std::string("Window: no OpenGL 3.3 core context: ") + SDL_GetError());
    SDL_DestroyWindow(w);
    return nullptr;
  }
  // The version query below, glGetString and the swap interval all work on the current context, so
  // this has to come first.
  SDL_GL_MakeCurrent(w, ctx);
  // epoxy encodes the version as major * 10 + minor, so 3.3 is 33.
  if (epoxy_gl_version() < 33) {
    Log::Error("Window: OpenGL 3.3 is needed, the driver offers " + std::to_string(epoxy_gl_version()));
    SDL_GL_DeleteContext(ctx);
    SDL_DestroyWindow(w);
    return nullptr;
  }
  auto* win = new Window();
  win->window_ = w;
  win->context_ = ctx;
  win->fullscreen_ = o.fullscreen;
  gWindow = win;
  win->SetVsync(o.vsync);
  UpdateScreenFacts(w);
  Screen::fullScreen = o.fullscreen;
  Log::Info(std::string("Window: ") + reinterpret_cast<const char*>(glGetString(GL_RENDERER)) + ", OpenGL " +
            reinterpret_cast<const char*>(glGetString(GL_VERSION)) + ", " + std::to_string(Screen::width) + "x" +
            std::to_string(Screen::height));

  // Devices: the pointer lock and visibility, the system clipboard, fullscreen requests.
  Cursor::onChanged = [](CursorLockMode m, bool visible) {
    // Relative mode is also what PumpEvents checks to choose between motion deltas and absolute
    // positions.
    SDL_SetRelativeMouseMode(m == CursorLockMode::Locked ? SDL_TRUE : SDL_FALSE);
    SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
  };
  Screen::onSetResolution = [](int width, int height, bool fs) {
    if (!gWindow) return;
    gWindow->SetFullscreen(fs);
    // The size matters only when windowed; fullscreen takes the desktop's size. Leaving fullscreen
    // comes first so that the new size applies to the normal window.
    if (!fs) SDL_SetWindowSize(static_cast<SDL_Window*>(gWindow->window_), width, height);
  };
  Clipboard::SetHook({[](const std::string& t) { SDL_SetClipboardText(t.c_str()); },
                      [] {
                        char* t = SDL_GetClipboardText();
                        // The text is copied before the release because SDL allocates the buffer
                        // and expects it back through SDL_free.
                        std::string s = t ? t : "";
                        SDL_free(t);
                        return s;
                      }});
  Input::mouseAsTouch = true;
  // Turns on SDL_TEXTINPUT events, which PumpEvents forwards as typed text apart from the key
  // events.
  SDL_StartTextInput();
  return win;
}

Window::~Window() { Close(); }

// May be called more than once: a null window_ marks the window as closed, and the destructor
// calls this too. Controllers are closed while their SDL subsystem still runs, and the hooks are
// cleared so that later cursor or resolution changes do not reach a destroyed window.
void Window::Close() {
  if (!window_) return;
  for (auto& [id, p] : gPads) SDL_GameControllerClose(p.second);
  gPads.clear();
  Cursor::onChanged = nullptr;
  Screen::onSetResolution = nullptr;
  Clipboard::SetHook({});
  Input::mouseAsTouch = false;
  SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context_));
  SDL_DestroyWindow(static_cast<SDL_Window*>(window_));
  window_ = nullptr;
  context_ = nullptr;
  if (gWindow == this) gWindow = nullptr;
  SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER);
}

// Drains the whole SDL queue in order, so presses and releases reach Input in the order they
// happened. The quit flag is sticky: after SDL_QUIT or RequestQuit each further call returns
// false, though events are still processed.
bool Window::PumpEvents() {
  auto* w = static_cast<SDL_Window*>(window_);
  if (!w) return false;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_QUIT: quit_ = true; break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) UpdateScreenFacts(w);
        // Key releases made while another window has focus never arrive here, so held keys would
        // otherwise stay down.
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) Input::QueueReleaseAll();
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        // Auto-repeat is dropped, so a held key gives one press; it also keeps a held F11 from
        // toggling again and again.
        if (e.key.repeat) break;
        KeyCode k = FromScancode(e.key.keysym.scancode);
        if (k != KeyCode::None) Input::QueueKey(k, e.type == SDL_KEYDOWN);
        // F11 and Alt+Return toggle fullscreen in every scene.
        if (e.type == SDL_KEYDOWN && (k == KeyCode::F11 || (k == KeyCode::Return && (e.key.keysym.mod & KMOD_ALT))))
          ToggleFullscreen();
        break;
      }
      case SDL_TEXTINPUT: Input::QueueText(e.text.text); break;
      case SDL_MOUSEMOTION:
        // SDL can synthesize mouse events from touches. Those are skipped because the finger cases
        // below already report the same contact.
        if (e.motion.which == SDL_TOUCH_MOUSEID) break;
        if (SDL_GetRelativeMouseMode()) {
          int ww = 1;
          SDL_GetWindowSize(w, &ww, nullptr);
          float s = float(Screen::width) / float(std::max(1, ww));
          // A locked pointer has no useful position, so only deltas are sent. They get the same
          // pixel scale and upward y as positions: moving 10 units down at scale 2 gives y = -20.
          Input::QueueMouseMotion({float(e.motion.xrel) * s, -float(e.motion.yrel) * s});
        } else {
          Input::QueueMouseMove(ToInput(w, float(e.motion.x), float(e.motion.y)));
        }
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        if (e.button.which == SDL_TOUCH_MOUSEID) break;
        // Input numbers the buttons left 0, right 1, middle 2, while SDL numbers the middle one
        // before the right. Extra buttons become -1 and are not queued.
        int b = e.button.button == SDL_BUTTON_LEFT ? 0 : e.button.button == SDL_BUTTON_RIGHT ? 1
              : e.button.button == SDL_BUTTON_MIDDLE ? 2 : -1;
        // The position is queued ahead of the button, so a click lands where it happened even
        // without a preceding motion event.
        if (!SDL_GetRelativeMouseMode()) Input::QueueMouseMove(ToInput(w, float(e.button.x), float(e.button.y)));
        if (b >= 0) Input::QueueMouseButton(b, e.type == SDL_MOUSEBUTTONDOWN);
        break;
      }
      case SDL_MOUSEWHEEL: Input::QueueScroll({float(e.wheel.x), float(e.wheel.y)}); break;
      case SDL_FINGERDOWN:
      case SDL_FINGERMOTION:
      case SDL_FINGERUP: {
        // Finger coordinates run from 0 to 1 with the origin at the top left. On a 1280x720
        // drawable, (0.25, 0.25) becomes (320, 540).
        Vec2 p(e.tfinger.x * float(Screen::width), (1.0f - e.tfinger.y) * float(Screen::height));
        // SDL's finger id is 64 bits wide. Keeping the low 31 bits gives a non-negative int, and
        // down, move and up all use the same reduction so that they match.
        int id = int(e.tfinger.fingerId & 0x7fffffff);
        if (e.type == SDL_FINGERDOWN) Input::QueueTouchDown(id, p);
        else if (e.type == SDL_FINGERMOTION) Input::QueueTouchMove(id, p);
        else Input::QueueTouchUp(id, p);
        break;
      }
      case SDL_CONTROLLERDEVICEADDED: {
        int slot = FreePadSlot();
        if (slot < 0) break;
        // For this event "which" is a device index, while the other controller events carry the
        // instance id. The table is therefore keyed by the id read from the opened device.
        if (SDL_GameController* c = SDL_GameControllerOpen(e.cdevice.which)) {
          SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c));
          // SDL may announce a pad that is already open. Opening it again only raises SDL's
          // reference count, so this close balances it and the pad keeps its slot.
          if (gPads.count(id)) { SDL_GameControllerClose(c); break; }
          gPads[id] = {slot, c};
          Input::QueuePadConnected(slot, true);
          Log::Info(std::string("Game pad connected: ") + (SDL_GameControllerName(c) ? SDL_GameControllerName(c) : "?"));
        }
        break;
      }
      case SDL_CONTROLLERDEVICEREMOVED: {
        auto it = gPads.find(e.cdevice.which);
        if (it == gPads.end()) break;
        // Queued before the erase, because the slot number is read from the entry that is about to
        // go.
        Input::QueuePadConnected(it->second.first, false);
        SDL_GameControllerClose(it->second.second);
        gPads.erase(it);
        break;
      }
      case SDL_CONTROLLERBUTTONDOWN:
      case SDL_CONTROLLERBUTTONUP: {
        auto it = gPads.find(e.cbutton.which);
        PadButton b = FromPadButton(e.cbutton.button);
        if (it != gPads.end() && b != PadButton::Count)
          Input::QueuePadButton(it->second.first, b, e.type == SDL_CONTROLLERBUTTONDOWN);
        break;
      }
      case SDL_CONTROLLERAXISMOTION: {
        auto it = gPads.find(e.caxis.which);
        if (it == gPads.end() || e.caxis.axis >= SDL_CONTROLLER_AXIS_MAX) break;
        // Scales full deflection to 1: 32767 gives 1.0 and 16384 about 0.5.
        float v = float(e.caxis.value) / 32767.0f;
        // SDL's stick y grows downward; ours grows upward like the screen.
        if (e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY || e.caxis.axis == SDL_CONTROLLER_AXIS_RIGHTY) v = -v;
        // The cast relies on PadAxis listing its axes in SDL's order.
        Input::QueuePadAxis(it->second.first, PadAxis(e.caxis.axis), v);
        break;
      }
      default: break;
    }
  }
  return !quit_;
}

void Window::Swap() {
  if (window_) SDL_GL_SwapWindow(static_cast<SDL_Window*>(window_));
}

// The stored state changes only after SDL accepts the switch, so after a failure ToggleFullscreen
// still asks for the right direction. The drawable size is read again because the switch usually
// changes it.
void Window::SetFullscreen(bool on) {
  if (!window_) return;
  if (SDL_SetWindowFullscreen(static_cast<SDL_Window*>(window_), on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
    Log::Warning(std::string("Window: fullscreen switch failed: ") + SDL_GetError());
    return;
  }
  fullscreen_ = on;
  Screen::fullScreen = on;
  UpdateScreenFacts(static_cast<SDL_Window*>(window_));
}

void Window::SetSize(int width, int height) {
  if (!window_ || width <= 0 || height <= 0) return;
  auto* w = static_cast<SDL_Window*>(window_);
  SDL_SetWindowSize(w, width, height);
  SDL_SetWindowPosition(w, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
  UpdateScreenFacts(w);
}

// When the driver refuses vsync, vsync_ goes back to false, which is what lets FrontEnd::Run pace
// by targetFrameRate. A refusal to turn it off is not reported.
void Window::SetVsync(bool on) {
  vsync_ = on;
  if (!window_) return;
  if (SDL_GL_SetSwapInterval(on ? 1 : 0) != 0 && on) {
    Log::Warning("Window: the driver refused vsync; pacing to the target frame rate instead");
    vsync_ = false;
  }
}

void Window::SetTitle(const std::string& title) {
  if (window_) SDL_SetWindowTitle(static_cast<SDL_Window*>(window_), title.c_str());
}

// Both sizes come from the shared Screen values, so they are as fresh as the last
// UpdateScreenFacts call.
int Window::drawableWidth() const { return Screen::width; }
int Window::drawableHeight() const { return Screen::height; }

}  // namespace engine::window
