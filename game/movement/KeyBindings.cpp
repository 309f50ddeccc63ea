#include "game/movement/KeyBindings.h"

#include <array>
#include <string>

#include "game/profile/CachedPrefs.h"

namespace game {

using engine::KeyCode;

namespace {

struct ActionInfo {
  std::string_view name, title;
  KeyCode key;
};
constexpr std::array<ActionInfo, kKeyActionCount> kActions{{
    {"forward", "Forward", KeyCode::W},
    {"back", "Back", KeyCode::S},
    {"left", "Left", KeyCode::A},
    {"right", "Right", KeyCode::D},
    {"up", "Up (ladders, flying)", KeyCode::Q},
    {"down", "Down", KeyCode::E},
    {"jump", "Jump", KeyCode::Space},
    {"run", "Run", KeyCode::LeftShift},
    {"restart", "Restart run", KeyCode::R},
    {"pause", "Pause / settings", KeyCode::Escape},
    {"practice", "Practice on/off", KeyCode::P},
    {"save1", "Save slot 1", KeyCode::F1},
    {"save2", "Save slot 2", KeyCode::F2},
    {"save3", "Save slot 3", KeyCode::F3},
    {"save4", "Save slot 4", KeyCode::F4},
    {"load1", "Load slot 1", KeyCode::F5},
    {"load2", "Load slot 2", KeyCode::F6},
    {"load3", "Load slot 3", KeyCode::F7},
    {"load4", "Load slot 4", KeyCode::F8},
}};

// The keys as read from the store; filled on first use and after every change, so
// the per-frame reads neither parse nor allocate.
struct Cache {
  std::array<KeyCode, kKeyActionCount> keys{};
  bool loaded = false;
};
Cache& C() {
  static Cache c;
  return c;
}

std::string StoreKey(KeyAction a) { return "key_" + std::string(kActions[size_t(a)].name); }

KeyCode Read(KeyAction a) {
  const std::string stored = CachedPrefs::GetStringDyna(StoreKey(a), "");
  if (stored.empty()) return kActions[size_t(a)].key;
  const KeyCode k = engine::KeyFromName(stored);
  // A name the game does not know (hand-edited or from a newer build) falls back.
  return k == KeyCode::None ? kActions[size_t(a)].key : k;
}

}  // namespace

void KeyBindings::Reload() {
  auto& c = C();
  for (int k = 0; k < kKeyActionCount; ++k) c.keys[size_t(k)] = Read(KeyAction(k));
  // Stored bindings that clash (two actions on one key) keep the first; the later
  // action goes back to its default when that is free, else stays unbound.
  for (int k = 0; k < kKeyActionCount; ++k)
    for (int j = 0; j < k; ++j)
      if (c.keys[size_t(k)] == c.keys[size_t(j)]) {
        c.keys[size_t(k)] = KeyCode::None;
        const KeyCode d = kActions[size_t(k)].key;
        bool free = true;
        for (int m = 0; m < kKeyActionCount; ++m)
          if (c.keys[size_t(m)] == d) free = false;
        if (free) c.keys[size_t(k)] = d;
        break;
      }
  c.loaded = true;
}

KeyCode KeyBindings::Get(KeyAction a) {
  if (a == KeyAction::Count) return KeyCode::None;
  if (!C().loaded) Reload();
  return C().keys[size_t(a)];
}

KeyCode KeyBindings::Default(KeyAction a) { return a == KeyAction::Count ? KeyCode::None : kActions[size_t(a)].key; }
std::string_view KeyBindings::ActionName(KeyAction a) { return a == KeyAction::Count ? "" : kActions[size_t(a)].name; }
std::string_view KeyBindings::ActionTitle(KeyAction a) {
  return a == KeyAction::Count ? "" : kActions[size_t(a)].title;
}

bool KeyBindings::Rebind(KeyAction a, KeyCode k, KeyAction* clash) {
  if (a == KeyAction::Count || k == KeyCode::None || k >= KeyCode::Count) return false;
  if (k == KeyCode::Escape && a != KeyAction::Pause) return false;  // Escape always frees the pointer
  for (int j = 0; j < kKeyActionCount; ++j)
    if (KeyAction(j) != a && Get(KeyAction(j)) == k) {
      if (clash) *clash = KeyAction(j);
      return false;
    }
  CachedPrefs::SetStringDyna(StoreKey(a), engine::KeyName(k));
  C().keys[size_t(a)] = k;
  return true;
}

std::string KeyBindings::Shown(KeyCode k) {
  std::string s(engine::KeyName(k));
  for (size_t i = 0; i < s.size(); ++i)
    if ((i == 0 || s[i - 1] == ' ') && s[i] >= 'a' && s[i] <= 'z') s[i] = char(s[i] - 'a' + 'A');
  return s;
}

void KeyBindings::ResetAll() {
  for (int k = 0; k < kKeyActionCount; ++k)
    CachedPrefs::SetStringDyna(StoreKey(KeyAction(k)), engine::KeyName(kActions[size_t(k)].key));
  Reload();
}

}  // namespace game
