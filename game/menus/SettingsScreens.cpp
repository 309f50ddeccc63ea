/*
 * Builds the main menu's settings panel and handles its clicks. AddSettingsScreen replaces the
 * menu's options panel, lays out five pages and wires their widgets to OptionsManager, KeyCapture
 * and the settings functions. Data runs in a circle: a callback stores one value, then Refresh
 * reads the stored state back and redraws the widgets, so the pages need no copy of the settings.
 * Sliders are set without notification, which keeps that circle from feeding itself. Callbacks
 * hold engine::Ref handles and test them when they run, because the component may be gone by then.
 */
#include "game/menus/SettingsScreens.h"
#include "game/movement/StrafeMeter.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/input/Input.h"
#include "engine/platform/Settings.h"
#include "engine/render/RenderSettings.h"
#include "game/core/GameState.h"
#include "game/menus/LanguageSystem.h"
#include "game/menus/LoadingManager.h"
#include "game/menus/MainMenuScript.h"
#include "game/menus/MenuBuild.h"
#include "game/menus/Settings.h"
#include "game/movement/InputManager.h"
#include "game/online/Network.h"
#include "game/profile/Prefs.h"
#include "game/ui/Lang.h"
#include "game/ui/Theme.h"

namespace game {

namespace th = game::theme;
namespace ui = engine::ui;
using engine::GameObject;
using engine::KeyCode;
using engine::Vec2;

namespace {

std::string F2(float v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.2f", double(v));
  return b;
}

// Calls SetActive only when the state changes, and accepts null so that callers can pass a
// handle's pointer untested.
void Show(engine::GameObject* g, bool on) {
  if (g && g->activeSelf() != on) g->SetActive(on);
}

// Both states write the outline and the caption colour, so running it over a whole group also
// clears the mark of the previous choice.
void Mark(ui::Button* b, bool current) {
  if (!b) return;
  if (auto* img = b->GetComponent<ui::Image>()) img->outlineColor = current ? th::kGold : th::Vec4(0);
  if (auto* img = b->GetComponent<ui::Image>()) img->outlineWidth = current ? 3.0f : 0.0f;
  if (auto* t = th::Caption(b)) t->color = current ? th::kGold : th::kText;
}

// Positions count from the page's top left and y is negative downwards, so rows further down have
// lower numbers.
ui::Text* RowLabel(engine::Transform* p, const std::string& name, const std::string& text, Vec2 at, float w = 260) {
  return th::Label(p, name, text, th::kBody, ui::TextAnchor::MiddleLeft, th::kTopLeft, at, Vec2(w, 44), th::kText);
}

ui::Text* Value(engine::Transform* p, const std::string& name, Vec2 at, float w = 120) {
  return th::Label(p, name, "", th::kBody, ui::TextAnchor::MiddleRight, th::kTopLeft, at, Vec2(w, 44), th::kGold);
}

// The schemes a desktop player can use; the touch ones stay choosable for testing layouts.
constexpr ControlTypes kSchemes[] = {ControlTypes::Standart, ControlTypes::Autowalk, ControlTypes::Both,
                                     ControlTypes::Joystick, ControlTypes::Tap,      ControlTypes::SplitTouch,
                                     ControlTypes::Analog};

}  // namespace

// ---- shared pieces

void ControlTypeButtons::Refresh() const {
  // The stored scheme is compared with each button's own, so at most the buttons of one scheme are
  // marked.
  const int current = int(Prefs::ControlType());
  for (auto& [type, ref] : buttons) Mark(ref.get(), int(type) == current);
}

// Starting another capture while one is pending just replaces the awaited action; Refresh then
// moves the "…" to the new button.
void KeyCapture::Begin(KeyAction a) {
  waiting = a;
  if (auto* t = txtMessage.get()) t->text = lang::F("Press a key for {0} (Escape cancels)", {lang::T(KeyBindings::ActionTitle(a))});
  Refresh();
}

void KeyCapture::Refresh() {
  // keyTexts is indexed by action number, so the captions must have been added in the order of
  // KeyAction. The size test lets it run while fewer captions exist.
  for (int k = 0; k < kKeyActionCount && k < int(keyTexts.size()); ++k)
    if (auto* t = keyTexts[size_t(k)].get())
      t->text = KeyAction(k) == waiting ? "…" : KeyBindings::Shown(KeyBindings::Get(KeyAction(k)));
}

void KeyCapture::Update() {
  // KeyAction::Count stands for "no capture pending".
  if (waiting == KeyAction::Count) return;
  // Scans in the order of the enum from 1, so when two keys go down in the same frame the lower
  // code wins.
  for (int k = 1; k < int(KeyCode::Count); ++k) {
    const auto key = KeyCode(k);
    if (!engine::Input::GetKeyDown(key)) continue;
    // As a result the left mouse button cannot be bound from this screen.
    if (key == KeyCode::Mouse0) continue;  // the click that started the capture
    const KeyAction a = waiting;
    // Cleared before the outcome is known: one key press ends the capture even when it is refused,
    // and the Refresh below shows the binding again instead of "…".
    waiting = KeyAction::Count;
    auto* msg = txtMessage.get();
    // Escape cancels for every action except Pause, where it is taken as the new key.
    if (key == KeyCode::Escape && a != KeyAction::Pause) {
      if (msg) msg->text = lang::T("Unchanged.");
    } else {
      KeyAction clash = KeyAction::Count;
      // clash is read only after a refusal, to name the action that already holds the key.
      if (KeyBindings::Rebind(a, key, &clash)) {
        if (msg) msg->text = lang::T(KeyBindings::ActionTitle(a)) + ": " + std::string(engine::KeyName(key));
      } else if (msg) {
        msg->text = lang::F("{0} is already {1}; choose another key.",
                            {engine::KeyName(key), lang::T(KeyBindings::ActionTitle(clash))});
      }
    }
    Refresh();
    return;
  }
}

// ---- OptionsManager (main menu)

void OptionsManager::OnEnable() {
  // Picks up values that changed while the panel was hidden.
  Refresh();
  SettingsCanvas::OnEnabled.Invoke();
}

void OptionsManager::OnDisable() {
  // Hiding the panel drops a pending capture; otherwise the first key pressed after reopening it
  // would be bound.
  if (auto* k = GetComponent<KeyCapture>()) k->waiting = KeyAction::Count;
  SettingsCanvas::OnDisabled.Invoke();
}

// Page and tab share one index, so both lists must be filled in the same order. A number outside
// the range hides all pages.
void OptionsManager::ShowPage(int page) {
  for (size_t k = 0; k < pages.size(); ++k) Show(pages[k].get(), int(k) == page);
  for (size_t k = 0; k < tabs.size(); ++k) Mark(tabs[k].get(), int(k) == page);
  Refresh();
}

// The one place that redraws the screen from the stored values. It changes no setting itself, so
// callbacks can run it after each change, whichever page is showing.
void OptionsManager::Refresh() {
  const float s = Prefs::Sensivity();
  if (auto* t = txtSens.get()) t->text = F2(s);
  // A notifying set would call OnSensChanged, which stores the value and calls Refresh again.
  if (auto* sl = sldSens.get()) sl->SetValueWithoutNotify(s);
  const float bhop = settings::BhopFromSens(s, engine::Screen::width, engine::Screen::height, engine::Screen::dpi);
  if (auto* sl = sldBhop.get()) {
    // The slider starts where the level's repair floor lies on this screen.
    sl->minValue = settings::BhopFromSens(settings::kSensMin, engine::Screen::width, engine::Screen::height,
                                          engine::Screen::dpi);
    // The top is ten times the floor, which is sensitivity 1 because the floor is 0.1, or the
    // current value when that is higher. Where sensitivity 1 equals 27.62 in bhop units, the
    // slider runs from 2.76 to 27.62; at sensitivity 2 the top grows to 55.24 so that the handle
    // still fits.
    sl->maxValue = std::max(sl->minValue * 10, bhop);
    sl->SetValueWithoutNotify(bhop);
  }
  if (auto* t = txtBhop.get()) {
    const float yaw = settings::YawPerCount(s, engine::Screen::width, engine::Screen::height, engine::Screen::dpi);
    char b[96];
    char cm[32];
    std::snprintf(b, sizeof b, "%.2f", double(bhop));
    // Always worked out for 800 DPI, whatever mouse is connected. A yaw of 0.608 degrees per count
    // gives 360 / 0.608 / 800 × 2.54, shown as 1.9.
    std::snprintf(cm, sizeof cm, "%.1f", double(settings::CmPer360(yaw, 800)));
    t->text = lang::F("{0}  ({1} cm/360 at 800 DPI)", {b, cm});
  }
  // The repair is for display only: a stored value below 10 shows as 60 and is not written back
  // here.
  const float fov = settings::RepairFov(Prefs::Fov());
  if (auto* sl = sldFov.get()) sl->SetValueWithoutNotify(fov);
  if (auto* t = txtFov.get()) t->text = F2(fov);
  if (auto* sl = sldMusic.get()) sl->SetValueWithoutNotify(settings::MusicVolume());
  if (auto* sl = sldFx.get()) sl->SetValueWithoutNotify(settings::EffectsVolume());
  // The 0.5 rounds to the nearest whole percent before the cut to int: 0.456 becomes 46.1 and
  // shows as 46.
  if (auto* t = txtMusicVol.get()) t->text = std::to_string(int(settings::MusicVolume() * 100 + 0.5f)) + " %";
  if (auto* t = txtFxVol.get()) t->text = std::to_string(int(settings::EffectsVolume() * 100 + 0.5f)) + " %";
  if (auto* t = txtShadows.get()) t->text = lang::T(Prefs::Golge() ? "Shadows On" : "Shadows Off");
  if (auto* t = txt180.get()) t->text = lang::T(Prefs::btn180Enabled() ? "180 On" : "180 Off");
  if (auto* t = txtTrainer.get()) t->text = lang::T(StrafeTrainerOn() ? "Trainer On" : "Trainer Off");
  // Left alone while focused, because other controls also cause a refresh and it would overwrite
  // what the player is typing.
  if (auto* f = inputNick.get(); f && !f->isFocused()) f->SetText(Prefs::ServerNick());
  controlButtons.Refresh();
  const std::string level = engine::render::QualitySettings::current().name;
  for (auto& [name, ref] : qualityButtons) Mark(ref.get(), name == level);
  const int aa = CachedPrefs::GetInt(PInt::opt_aa, 0);
  // The button names are the sample counts as text, so "0" marks Off; a stored count without a
  // button marks none.
  for (auto& [name, ref] : aaButtons) Mark(ref.get(), name == std::to_string(aa));
  // Before a choice the window paces as started: vsync unless told otherwise.
  const int fps = settings::StoredFrameRate().value_or(
      settings::readFramePacing && !settings::readFramePacing().vsync ? settings::readFramePacing().targetFrameRate : -1);
  // A rate no button offers, such as a start-up cap of 100, leaves the whole row unmarked.
  for (auto& [choice, ref] : fpsButtons) Mark(ref.get(), choice == fps);
  const auto size = settings::WindowSize();
  const bool full = settings::Fullscreen();
  // Mode and size buttons share this list, so two marks can show together: a stored 1920x1080
  // without fullscreen marks both "window" and "1920x1080". A size that is not on offer marks the
  // mode alone.
  for (auto& [name, ref] : displayButtons) {
    bool current = name == "fullscreen" ? full
                   : name == "window"   ? !full
                                        : name == std::to_string(size.width) + "x" + std::to_string(size.height);
    Mark(ref.get(), current);
  }
  const std::string code = LanguageSystem::ActiveCode();
  for (auto& [c, ref] : langButtons) Mark(ref.get(), c == code);
  if (auto* k = GetComponent<KeyCapture>()) k->Refresh();
}

void OptionsManager::OnNickChanged(const std::string& text) {
  // An emptied field keeps the stored nickname, and the next Refresh puts it back into the field.
  if (text.empty()) return;
  Prefs::SetServerNick(text);
}

void OptionsManager::On_UserPinClicked() {
  // The PIN shows only to a registered player (a user id of at least two characters).
  if (CachedPrefs::GetString(PString::userid, "").size() < 2) return;
  if (auto* t = txtPin.get()) t->text = lang::F("PIN: {0}", {std::to_string(Prefs::UserPin())});
}

// The refresh also moves the mouse slider, since both show the same stored sensitivity in
// different units.
void OptionsManager::OnSensChanged(float v) {
  Prefs::SetSensivity(v);
  Refresh();
}

void OptionsManager::OnBhopChanged(float bhop) {
  const float s = settings::SensFromBhop(bhop, engine::Screen::width, engine::Screen::height, engine::Screen::dpi);
  // The level's repair would turn a value below its floor into 1: stop at the floor.
  Prefs::SetSensivity(std::max(s, settings::kSensMin));
  Refresh();
}

void OptionsManager::On_ResetSens() {
  Prefs::SetSensivity(1);
  Refresh();
}

void OptionsManager::OnFovChanged(float v) {
  Prefs::SetFov(v);
  Refresh();
}

void OptionsManager::ControlTypeDegistir(ControlTypes c) {
  Prefs::SetControlType(c);
  Refresh();
}

void OptionsManager::On_TrainerClicked() {
  SetStrafeTrainerOn(!StrafeTrainerOn());
  Refresh();
}

void OptionsManager::On_180Clicked() {
  Prefs::Setbtn180Enabled(!Prefs::btn180Enabled());
  Refresh();
}

void OptionsManager::On_GolgeClicked() {
  const bool on = !Prefs::Golge();
  // The two lowest levels draw no shadows at all.
  settings::SetShadows(on && engine::render::QualitySettings::GetQualityLevel() > 1);
  Refresh();
}

// The text is the button's name, "0", "2", "4" or "8", not its caption.
void OptionsManager::On_OptionsAADegistir(const std::string& text) {
  int samples = 0;
  try {
    // stoi throws both for text without a number and for one too large for int; either way the
    // stored setting stays as it was.
    samples = std::stoi(text);
  } catch (const std::exception&) {
    engine::Log::Error("On_OptionsAADegistir: not a number: " + text);
    return;
  }
  settings::SetAntiAliasing(samples);
  Refresh();
}

void OptionsManager::GrafikAyarla(const std::string& name) {
  // Kept in a field because the delayed call takes no argument. A second click within the delay
  // overwrites it, so the later level is the one applied.
  wantedLevel_ = name;
  if (auto* l = LoadingManager::i()) {
    l->SetText(lang::T("Graphics settings changing, please wait."));
    l->Goster();
  }
  // The short delay gives the loading notice time to appear before the level changes.
  Invoke(&OptionsManager::ApplyLevel, 0.1f);
}

void OptionsManager::ApplyLevel() {
  settings::SetQuality(wantedLevel_);
  if (auto* l = LoadingManager::i()) l->Gizle();
  // Marks the level the engine really has, so a refused name leaves the mark on the old one.
  Refresh();
}

void OptionsManager::SetDisplay(bool fullscreen, int width, int height) {
  // Stores and applies in one call; the refresh then reads the size back through WindowSize and so
  // marks the repaired one.
  settings::SetDisplay(fullscreen, {width, height});
  Refresh();
}

void AddSettingsScreen(MainMenuScript& menu, engine::Transform* canvas) {
  // The menu's own Options panel gives way to this one.
  if (auto* old = menu.pnlOptions.get()) {
    // The new panel takes the name "pnlOptions" within the same frame; without the renaming a
    // lookup by name could still find the old one.
    old->name = "pnlOptionsReplaced";  // destruction waits for the frame's end
    old->SetActive(false);
    engine::Destroy(old);
  }
  engine::Ref<MainMenuScript> menuRef(&menu);
  auto* pop = PopPanel(canvas, "pnlOptions", "Settings", Vec2(1060, 640), nullptr);
  auto* om = pop->AddComponent<OptionsManager>();
  // Sits on the same object as OptionsManager, because OnDisable and Refresh look it up there with
  // GetComponent.
  auto* capture = pop->AddComponent<KeyCapture>();
  om->panel = pop;
  engine::Ref<OptionsManager> ref(om);
  auto* pt = PanelOf(pop)->transform();
  // Closing only deactivates the panel, so its widgets and the open page are kept for the next
  // time, and OnDisable runs.
  th::BackButton(PanelOf(pop)->transform(), [ref] {
    if (auto* o = ref.get()) o->panel.get()->SetActive(false);
  }, "Close");

  const char* tabNames[] = {"Game", "Controls", "Keys", "Graphics", "Sound"};
  // Tab and page are appended in the same pass, which gives them the common index ShowPage needs.
  // Steps of 176 leave a gap of 10 between tabs 166 wide.
  for (int k = 0; k < 5; ++k) {
    om->tabs.emplace_back(th::Button(pt, std::string("tab") + tabNames[k], tabNames[k], th::kTopLeft,
                                     Vec2(170 + float(k) * 176, -64), Vec2(166, 44), th::ButtonKind::Secondary,
                                     [ref, k] {
                                       if (auto* o = ref.get()) o->ShowPage(k);
                                     }));
    auto* page = GameObject::Create(std::string("page") + tabNames[k], pt);
    th::Place(page, th::kTopLeft, Vec2(0, -120), Vec2(1060, 500));
    om->pages.emplace_back(page);
  }
  // Turns a member function without parameters into a click callback that does nothing once the
  // manager is gone. The handle is copied into each callback.
  auto act = [ref](auto f) {
    return [ref, f] {
      if (auto* o = ref.get()) (o->*f)();
    };
  };
  const float x0 = 40, xv = 330;

  // Game: nickname, PIN, hints, privacy and reset.
  {
    auto* p = om->pages[0].get()->transform();
    RowLabel(p, "lblNick", "Nickname", Vec2(x0, -10));
    om->inputNick = th::TextField(p, "inputNick", "Your name", th::kTopLeft, Vec2(xv - 30, -10), Vec2(300, 44));
    om->inputNick.get()->characterLimit = 20;
    // Listens to the end of the edit, so the nickname is stored once and not with every character
    // typed.
    om->inputNick.get()->onEndEdit.AddListener([ref](const std::string& t) {
      if (auto* o = ref.get()) o->OnNickChanged(t);
    });
    auto* pin = th::Button(p, "btnUserPin", "Show PIN", th::kTopLeft, Vec2(x0, -70), Vec2(200, 44),
                           th::ButtonKind::Secondary, act(&OptionsManager::On_UserPinClicked));
    (void)pin;
    om->txtPin = Value(p, "txtPin", Vec2(xv - 30, -70), 200);
    RowLabel(p, "lblHints", "Hints in levels", Vec2(x0, -130));
    // The caption is handed to the menu script, whose On_Hints takes the click;
    // OptionsManager::Refresh does not write it.
    menu.txtHints = th::Caption(th::Button(p, "btnHints", "On", th::kTopLeft, Vec2(xv - 30, -130), Vec2(140, 44),
                                           th::ButtonKind::Secondary, [menuRef] {
                                             if (auto* m = menuRef.get()) m->On_Hints();
                                           }));
    RowLabel(p, "lbl180", "180° turn button", Vec2(x0, -190));
    om->txt180 = th::Caption(th::Button(p, "btn180", "180 Off", th::kTopLeft, Vec2(xv - 30, -190), Vec2(140, 44),
                                        th::ButtonKind::Secondary, act(&OptionsManager::On_180Clicked)));
    th::Button(p, "btnPrivacy", "Privacy policy", th::kTopLeft, Vec2(x0, -300), Vec2(220, 48),
               th::ButtonKind::Secondary, [menuRef] {
                 if (auto* m = menuRef.get()) m->On_Privacy();
               });
    th::Button(p, "btnReset", "Reset progress", th::kTopLeft, Vec2(x0 + 240, -300), Vec2(220, 48),
               th::ButtonKind::Danger, [menuRef] {
                 auto* m = menuRef.get();
                 // Only opens the confirmation panel, and only if the scene has one; the click
                 // itself resets nothing.
                 if (auto* c = GameObject::Find("pnlResetConfirm"); m && c) m->MenuPopGoster(c);
               });
    // Each language by its own name, two rows.
    RowLabel(p, "lblLanguage", "Language", Vec2(x0, -370));
    // Six buttons to a row, with integer division choosing the row: the eighth language, k = 7,
    // lands in column 1 of row 1, at x 300 + 120 = 420 and y -370 - 52 = -422.
    for (size_t k = 0; k < LanguageSystem::activeLangs.size(); ++k) {
      const std::string code = LanguageSystem::activeLangs[k];
      auto* b = th::Button(p, "btnLang_" + code, "", th::kTopLeft,
                           Vec2(xv - 30 + float(k % 6) * 120, -370 - float(k / 6) * 52), Vec2(112, 44),
                           th::ButtonKind::Secondary, [ref, k] {
                             // ChangeLang gets the position in activeLangs while the marks compare
                             // codes, so the order of that list must not change while the panel
                             // lives.
                             LanguageSystem::ChangeLang(int(k));
                             if (auto* o = ref.get()) o->Refresh();
                           });
      th::SetText(th::Caption(b), LanguageSystem::NativeName(code));
      om->langButtons.emplace_back(code, b);
    }
  }
  // Controls: sensitivity (both units), field of view, scheme.
  {
    auto* p = om->pages[1].get()->transform();
    RowLabel(p, "lblSens", "Sensivty:", Vec2(x0, -10), 240);
    // The start value 1 is provisional: the ShowPage call at the end refreshes the slider from the
    // store.
    om->sldSens = th::Slider(p, "sldSens", th::kTopLeft, Vec2(x0 + 250, -10), Vec2(340, 44), settings::kSensMin,
                             settings::kSensMax, 1, [ref](float v) {
                               if (auto* o = ref.get()) o->OnSensChanged(v);
                             });
    om->txtSens = Value(p, "txtSens", Vec2(x0 + 600, -10), 90);
    th::Button(p, "btnResetSens", "Reset Sensivity", th::kTopLeft, Vec2(x0 + 720, -10), Vec2(220, 44),
               th::ButtonKind::Secondary, act(&OptionsManager::On_ResetSens));
    RowLabel(p, "lblBhop", "Mouse (0.022°/count)", Vec2(x0, -70), 240);
    // The range 1 to 40 is provisional too, as Refresh sets both ends from the screen's size and
    // DPI.
    om->sldBhop = th::Slider(p, "sldBhop", th::kTopLeft, Vec2(x0 + 250, -70), Vec2(340, 44), 1, 40, 2,
                             [ref](float v) {
                               if (auto* o = ref.get()) o->OnBhopChanged(v);
                             });
    om->txtBhop = Value(p, "txtBhop", Vec2(x0 + 610, -70), 360);
    om->txtBhop.get()->alignment = ui::TextAnchor::MiddleLeft;
    RowLabel(p, "lblFov", "Field of view", Vec2(x0, -130), 240);
    om->sldFov = th::Slider(p, "sldFov", th::kTopLeft, Vec2(x0 + 250, -130), Vec2(340, 44), settings::kFovMin,
                            settings::kFovMax, 60, [ref](float v) {
                              if (auto* o = ref.get()) o->OnFovChanged(v);
                            });
    om->txtFov = Value(p, "txtFov", Vec2(x0 + 600, -130), 90);
    RowLabel(p, "lblControls", "Control type", Vec2(x0, -200));
    int k = 0;
    // Four to a row: the sixth scheme, k = 5, sits at x 40 + 240 = 280 and y -250 - 56 = -306.
    for (ControlTypes c : kSchemes) {
      auto* b = th::Button(p, "btnControl" + std::string(ControlTypesName(c)), std::string(ControlTypesName(c)),
                           th::kTopLeft, Vec2(x0 + float(k % 4) * 240, -250 - float(k / 4) * 56), Vec2(226, 46),
                           th::ButtonKind::Secondary, [ref, c] {
                             if (auto* o = ref.get()) o->ControlTypeDegistir(c);
                           });
      om->controlButtons.buttons.emplace_back(c, b);
      ++k;
    }
    RowLabel(p, "lblTrainer", "Strafe trainer", Vec2(x0, -380));
    om->txtTrainer = th::Caption(th::Button(p, "btnTrainer", "Trainer Off", th::kTopLeft, Vec2(x0 + 250, -380),
                                            Vec2(226, 44), th::ButtonKind::Secondary,
                                            act(&OptionsManager::On_TrainerClicked)));
    th::FitText(th::Label(p, "txtTrainerNote", "Per jump: speed gained or lost, sync, the keys held.", th::kSmall,
                          ui::TextAnchor::MiddleLeft, th::kTopLeft, Vec2(x0 + 490, -380), Vec2(480, 44), th::kTextDim));
  }
  // Keys: one row per action, three columns of seven.
  {
    auto* p = om->pages[2].get()->transform();
    for (int k = 0; k < kKeyActionCount; ++k) {
      const auto a = KeyAction(k);
      // k / 7 is the column and k % 7 the row: action 9 gets column 1, row 2, so x = 40 + 340 =
      // 380 and y = -10 - 104 = -114.
      const float x = x0 + float(k / 7) * 340, y = -10 - float(k % 7) * 52;
      th::FitText(RowLabel(p, "lblKey_" + std::string(KeyBindings::ActionName(a)),
                       std::string(KeyBindings::ActionTitle(a)), Vec2(x, y), 175));
      engine::Ref<KeyCapture> cref(capture);
      auto* b = th::Button(p, "btnKey_" + std::string(KeyBindings::ActionName(a)), "", th::kTopLeft,
                           Vec2(x + 180, y), Vec2(140, 44), th::ButtonKind::Secondary, [cref, a] {
                             if (auto* c = cref.get()) c->Begin(a);
                           });
      // Appended in the order of the actions, which is the index KeyCapture::Refresh uses;
      // skipping an action here would shift the captions after it.
      capture->keyTexts.emplace_back(th::Caption(b));
    }
    capture->txtMessage = th::Label(p, "txtKeyMessage", "Click an action, then press its new key.", th::kBody,
                                    ui::TextAnchor::MiddleLeft, th::kTopLeft, Vec2(x0, -386), Vec2(760, 44),
                                    th::kTextDim);
    th::Button(p, "btnKeysDefault", "Defaults", th::kTopLeft, Vec2(x0 + 800, -386), Vec2(170, 46),
               th::ButtonKind::Secondary, [ref] {
                 KeyBindings::ResetAll();
                 // OptionsManager::Refresh passes on to KeyCapture, so the key captions follow the
                 // reset.
                 if (auto* o = ref.get()) o->Refresh();
               });
  }
  // Graphics: level, shadows, anti-aliasing, window.
  {
    auto* p = om->pages[3].get()->transform();
    RowLabel(p, "lblQuality", "Graphic Quality", Vec2(x0, -10));
    int k = 0;
    // The engine's level name serves as caption, as the argument for SetQuality and as the key
    // Refresh compares, so it must be passed on unchanged.
    for (const auto& name : engine::render::QualitySettings::names()) {
      auto* b = th::Button(p, "Button" + name, name, th::kTopLeft, Vec2(x0 + float(k) * 162, -60), Vec2(152, 46),
                           th::ButtonKind::Secondary, [ref, name] {
                             if (auto* o = ref.get()) o->GrafikAyarla(name);
                           });
      om->qualityButtons.emplace_back(name, b);
      ++k;
    }
    RowLabel(p, "lblShadows", "Shadows", Vec2(x0, -130));
    om->txtShadows = th::Caption(th::Button(p, "btnShadows", "Shadows On", th::kTopLeft, Vec2(xv - 30, -130),
                                            Vec2(200, 46), th::ButtonKind::Secondary,
                                            act(&OptionsManager::On_GolgeClicked)));
    RowLabel(p, "lblAA", "Anti Aliasing", Vec2(x0, -190));
    k = 0;
    // The plain number is the button's identity: the click handler parses it and Refresh compares
    // it. "Off" and "2x" are captions only.
    for (const char* n : {"0", "2", "4", "8"}) {
      const std::string name = n;
      auto* b = th::Button(p, name, name == "0" ? "Off" : name + "x", th::kTopLeft, Vec2(xv - 30 + float(k) * 110, -190),
                           Vec2(100, 46), th::ButtonKind::Secondary, [ref, name] {
                             if (auto* o = ref.get()) o->On_OptionsAADegistir(name);
                           });
      om->aaButtons.emplace_back(name, b);
      ++k;
    }
    RowLabel(p, "lblDisplay", "Display", Vec2(x0, -250));
    for (auto [name, caption, full] : {std::tuple{"window", "Window", false}, {"fullscreen", "Fullscreen", true}}) {
      const bool f = full;
      auto* b = th::Button(p, std::string("btnDisplay_") + name, caption, th::kTopLeft,
                           Vec2(xv - 30 + (f ? 170.0f : 0.0f), -250), Vec2(160, 46), th::ButtonKind::Secondary,
                           [ref, f] {
                             // Read at the click, not when the screen is built, so switching the
                             // mode keeps the size chosen last.
                             const auto r = settings::WindowSize();
                             if (auto* o = ref.get()) o->SetDisplay(f, r.width, r.height);
                           });
      // The keys "window" and "fullscreen" are the strings Refresh tests for; any other key in
      // this list is taken as a size.
      om->displayButtons.emplace_back(name, b);
    }
    k = 0;
    for (const auto& r : settings::Resolutions()) {
      // Refresh builds the same width, "x", height text to find the current size, so both places
      // must keep one format.
      const std::string name = std::to_string(r.width) + "x" + std::to_string(r.height);
      const int w = r.width, h = r.height;
      auto* b = th::Button(p, "btnRes_" + name, name, th::kTopLeft, Vec2(x0 + float(k) * 190, -310), Vec2(180, 46),
                           th::ButtonKind::Secondary, [ref, w, h] {
                             // The counterpart of the mode buttons: the size changes and the
                             // stored mode stays.
                             if (auto* o = ref.get()) o->SetDisplay(settings::Fullscreen(), w, h);
                           });
      om->displayButtons.emplace_back(name, b);
      ++k;
    }
    th::FitText(th::Label(p, "txtDisplayNote", "Fullscreen fills the desktop; the size sets the window.", th::kSmall,
                          ui::TextAnchor::MiddleLeft, th::kTopLeft, Vec2(x0, -366), Vec2(900, 30), th::kTextDim));
    RowLabel(p, "lblFps", "Frame rate", Vec2(x0, -410));
    k = 0;
    // -1 becomes "VSync", 0 "Unlimited" and 144 "144". The buttons follow the order of
    // kFrameRateChoices, the same list SetFrameRate checks, so no button here offers a rate it
    // refuses.
    for (int c : settings::kFrameRateChoices) {
      const std::string caption = c < 0 ? "VSync" : c == 0 ? "Unlimited" : std::to_string(c);
      auto* b = th::Button(p, "btnFps_" + (c < 0 ? std::string("vsync") : std::to_string(c)), caption, th::kTopLeft,
                           Vec2(xv - 30 + float(k) * 110, -410), Vec2(100, 46), th::ButtonKind::Secondary, [ref, c] {
                             settings::SetFrameRate(c);
                             if (auto* o = ref.get()) o->Refresh();
                           });
      th::FitText(th::Caption(b));
      om->fpsButtons.emplace_back(c, b);
      ++k;
    }
  }
  // Sound: the two switches and the two volumes.
  {
    auto* p = om->pages[4].get()->transform();
    RowLabel(p, "lblMusic", "Music", Vec2(x0, -10));
    // As with the hints, the switch belongs to the menu script, so it receives the caption to
    // write; the volume below is handled here.
    menu.txtMusic = th::Caption(th::Button(p, "btnMusic", "On", th::kTopLeft, Vec2(xv - 30, -10), Vec2(140, 44),
                                           th::ButtonKind::Secondary, [menuRef] {
                                             if (auto* m = menuRef.get()) m->On_Music();
                                           }));
    RowLabel(p, "lblFx", "Effects", Vec2(x0, -70));
    menu.txtFx = th::Caption(th::Button(p, "btnFx", "On", th::kTopLeft, Vec2(xv - 30, -70), Vec2(140, 44),
                                        th::ButtonKind::Secondary, [menuRef] {
                                          if (auto* m = menuRef.get()) m->On_Fx();
                                        }));
    RowLabel(p, "lblMusicVol", "Music volume", Vec2(x0, -130));
    om->sldMusic = th::Slider(p, "sldMusicVolume", th::kTopLeft, Vec2(xv - 30, -130), Vec2(420, 44), 0, 1, 1,
                              [ref](float v) {
                                // Each move of the slider stores the volume and sets it on the
                                // mixer group, so the change is heard at once; the refresh updates
                                // the percentage.
                                settings::SetMusicVolume(v);
                                if (auto* o = ref.get()) o->Refresh();
                              });
    om->txtMusicVol = Value(p, "txtMusicVolume", Vec2(xv + 400, -130), 100);
    RowLabel(p, "lblFxVol", "Effects volume", Vec2(x0, -190));
    om->sldFx = th::Slider(p, "sldFxVolume", th::kTopLeft, Vec2(xv - 30, -190), Vec2(420, 44), 0, 1, 1,
                           [ref](float v) {
                             settings::SetEffectsVolume(v);
                             if (auto* o = ref.get()) o->Refresh();
                           });
    om->txtFxVol = Value(p, "txtFxVolume", Vec2(xv + 400, -190), 100);
  }
  // From here on the menu's own handle leads to this panel instead of the one destroyed above.
  menu.pnlOptions = pop;
  // Developer switch "dev.settingsPage" (game, controls, keys, graphics, sound): the
  // page the screen opens on, for screenshots.
  int first = 0;
  const std::string want = engine::Settings::GetString("dev.settingsPage");
  for (int k = 0; k < 5; ++k)
    if (want.size() && want[0] == char(std::tolower(static_cast<unsigned char>(tabNames[k][0])))) first = k;
  // Needed even for the first page: the pages were created without hiding any, and this call
  // leaves one visible, marks its tab and fills the widgets from the store.
  om->ShowPage(first);
}

}  // namespace game
