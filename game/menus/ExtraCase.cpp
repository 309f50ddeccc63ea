/*
 * Offers free cases on a timer, through a button in the case scene and an optional banner.
 * ExtraCaseCheck runs every 0.1 s and recomputes kalanSure, the time left until the next grant,
 * which the click handlers rely on. Grant adds cases and restarts the wait; while cases are held,
 * a click on the button opens one through the openCase hook.
 */
#include "game/menus/ExtraCase.h"

#include "engine/core/Log.h"
#include "game/core/GameState.h"
#include "game/menus/Booster.h"
#include "game/menus/MenuClock.h"
#include "game/profile/Prefs.h"
#include "game/ui/Theme.h"

namespace game {

namespace th = theme;

namespace {
// Replaces the first mark only. With two marks, "__" must be filled before "_", which also matches
// the start of "__": "__ in _" with 2 and 5m becomes "2 in _", then "2 in 5m".
std::string Fill(std::string t, const std::string& mark, const std::string& with) {
  const auto at = t.find(mark);
  if (at != std::string::npos) t.replace(at, mark.size(), with);
  return t;
}
}  // namespace

void ExtraCaseManager::Awake() {
  SetInstance(this);
  for (auto* b : {btnFree.get(), btnBanner.get()})
    if (b) b->gameObject()->SetActive(false);
}

void ExtraCaseManager::Start() {
  engine::Log::Info(GameState::ExtraCaseEnabled ? "++ GameState.ExtraCaseEnabled true - extracase var"
                                                : "++ GameState.ExtraCaseEnabled false - extracase yok");
  InvokeRepeating(&ExtraCaseManager::ExtraCaseCheck, 0, 0.1f);
}

void ExtraCaseManager::Show(engine::ui::Button* b, engine::ui::Text* t, const std::string& text, bool active) {
  if (!b) return;
  if (t) t->text = text;
  // The passive colour only changes the look. The button stays clickable, so the click handlers
  // test kalanSure themselves.
  b->colors.normal = active ? activeColor : passiveColor;
  b->colors.highlighted = b->colors.normal;
  b->gameObject()->SetActive(true);
}

void ExtraCaseManager::ExtraCaseCheck() {
  BannerCheck();
  auto* b = btnFree.get();
  if (b) b->gameObject()->SetActive(false);
  if (!GameState::ExtraCaseEnabled) return;
  // With a last grant at 1000 and a wait of 300, 200 is left at 1100, and at 1301 the value is -1
  // and a grant is due. It is computed before the anim_ready test so that clicks see a current
  // value.
  kalanSure = int64_t(Prefs::ExtraCaseSonGosterilme()) + GameState::ExtraCaseTime - MenuClock::Now();
  if (!anim_ready) return;
  if (boosterShown && boosterShown()) return;  // booster cases are not bought, so not offered free
  const bool canPay = coinYeterli && coinYeterli();
  // Held cases come first, whatever the timer or the coins say. The two timed texts are for
  // players who cannot pay.
  const int extra = Prefs::ExtraCase();
  if (extra > 0)
    Show(b, txtFree.get(), Fill(tmplExtra, "_", std::to_string(extra)), true);
  else if (kalanSure < 0 && !canPay)
    Show(b, txtFree.get(), Fill(tmplGet, "_", std::to_string(GameState::ExtraCaseCount)), true);
  else if (kalanSure > 0 && !canPay)
    Show(b, txtFree.get(),
         Fill(Fill(tmplWait, "__", std::to_string(GameState::ExtraCaseCount)), "_", BoosterDurationText(kalanSure)),
         false);
}

void ExtraCaseManager::BannerCheck() {
  auto* b = btnBanner.get();
  if (!GameState::ExtraCaseEnabled || !b) return;
  kalanSure = int64_t(Prefs::ExtraCaseSonGosterilme()) + GameState::ExtraCaseTime - MenuClock::Now();
  const bool canPay = coinYeterli && coinYeterli();
  // Unlike the free button's timed offers, the banner wants a player who can pay or still holds a
  // case.
  if (Prefs::ExtraCase() > 0 || canPay) {
    if (kalanSure < 0)
      Show(b, txtBanner.get(), Fill(tmplGet, "_", std::to_string(GameState::ExtraCaseCount)), true);
    else if (kalanSure != 0 && anim_ready)
      Show(b, txtBanner.get(),
           Fill(Fill(tmplWait, "__", std::to_string(GameState::ExtraCaseCount)), "_", BoosterDurationText(kalanSure)),
           false);
    if (!anim_ready) b->gameObject()->SetActive(false);
  } else {
    b->gameObject()->SetActive(false);
  }
}

// Holding 1 case with a count of 2 gives 3. Both values are stored before the check, so it already
// draws the new count and the restarted wait.
void ExtraCaseManager::Grant() {
  Prefs::SetExtraCase(Prefs::ExtraCase() + GameState::ExtraCaseCount);
  Prefs::SetExtraCaseSonGosterilme(int(MenuClock::Now()));
  ExtraCaseCheck();
}

void ExtraCaseManager::On_FreeCase() {
  if (Prefs::ExtraCase() > 0) {
    if (openCase) openCase();
    return;
  }
  if (kalanSure <= 0) Grant();
}

void ExtraCaseManager::On_Banner() {
  if (kalanSure <= 0) Grant();
}

ExtraCaseManager* ExtraCaseManager::Build(engine::Transform* canvas) {
  auto* holder = engine::GameObject::Create("ExtraCase", canvas);
  holder->AddComponent<engine::ui::RectTransform>()->Stretch();
  auto* b = th::Button(holder->transform(), "btnFreeCase", "", th::kCenter, th::Vec2(0, -150), th::Vec2(460, 56),
                       th::ButtonKind::Primary, nullptr);
  auto* m = holder->AddComponent<ExtraCaseManager>();
  m->btnFree = b;
  m->txtFree = th::Caption(b);
  engine::Ref<ExtraCaseManager> self(m);
  b->onClick.AddListener([self] {
    if (auto* x = self.get()) x->On_FreeCase();
  });
  // btnFree is assigned after the component was added, so the button is hidden here rather than
  // left to Awake.
  b->gameObject()->SetActive(false);
  return m;
}

}  // namespace game
