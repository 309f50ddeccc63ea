/*
 * Runs the lucky wheel scene: a drawn disc of twelve segments, the spin, its prize and the
 * countdown to the next free credit. A click on the spin button takes one credit, picks a segment,
 * sets the target angle and hands out the prize at once. Update then turns the disc, and
 * LuckyWheelAnimasyonBitti shows what was won and frees the buttons. The segment texts in
 * WheelItemTipleri serve both as captions and as the rule for the prize, and spinElapsed_ below
 * zero means that the wheel stands still.
 */
#include "game/menus/Wheel.h"
#include "game/ui/Lang.h"

#include <imgui.h>

#include <charconv>
#include <cmath>

#include "engine/audio/Audio.h"
#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/core/Scene.h"
#include "engine/core/Time.h"
#include "engine/input/Input.h"
#include "engine/ui/UI.h"
#include "game/core/TimeTexts.h"
#include "game/level/Ranks.h"
#include "game/menus/LoadingManager.h"
#include "game/menus/MenuClock.h"
#include "game/menus/MenuBuild.h"
#include "game/menus/MenuScenes.h"
#include "game/menus/Settings.h"
#include "game/profile/Prefs.h"
#include "game/ui/Theme.h"

namespace game {

namespace th = theme;
namespace ui = engine::ui;
using th::Vec2;
using th::Vec4;

namespace {
constexpr float kPi = 3.14159265358979f;
int WheelCredit() { return CachedPrefs::GetInt(PInt::wheelcredit, 0); }
void SetWheelCredit(int v) { CachedPrefs::SetInt(PInt::wheelcredit, v); }
ImU32 U32(Vec4 c) { return ImGui::ColorConvertFloat4ToU32(ImVec4(c.r, c.g, c.b, c.a)); }
// Turns a segment text into what the disc shows: "sv500" becomes "500", the three item kinds
// become capitals, and other text passes through unchanged.
std::string SegmentCaption(const std::string& s) {
  if (s.rfind("sv", 0) == 0) return s.substr(2);
  if (s == "knife") return "KNIFE";
  if (s == "glove") return "GLOVE";
  if (s == "spinner") return "SPINNER";
  return s;
}
}  // namespace

void WheelDisc::Draw(ImDrawList& dl, const ui::Rect& r, const Vec4& tint) {
  const float H = float(engine::Screen::height);
  const float radius = std::min(r.width, r.height) * 0.5f;
  // UI rectangles measure y upwards from the bottom, ImGui downwards from the top, so the centre
  // is flipped. With H = 720, y = 100 and height 540 it lies at 720 - 370 = 350.
  const ImVec2 c(r.x + r.width * 0.5f, H - (r.y + r.height * 0.5f));
  // Before the labels are set, twelve blank segments are drawn.
  const int n = labels.empty() ? 12 : int(labels.size());
  // Used in turn by k % 4. With twelve segments the last one gets colour 3 and the first colour 0,
  // so neighbours differ at the seam too.
  const Vec4 colors[] = {th::kAccent, th::kSecondary, th::kGold * Vec4(0.8f, 0.8f, 0.8f, 1), th::kPanelRaised};
  // A screen direction for an angle clockwise from the top (degrees).
  auto dir = [](float deg) {
    const float a = deg * kPi / 180;
    return ImVec2(std::sin(a), -std::cos(a));
  };
  // The rim is a larger disc drawn first; the segments cover all but its outer 6 pixels.
  dl.AddCircleFilled(c, radius + 6, U32(th::kPanelBorder * tint), 96);
  for (int k = 0; k < n; ++k) {
    // angle is subtracted, so a growing angle turns the disc anticlockwise. With twelve segments
    // and angle 15, segment 0 runs from -15 to 15 and sits centred under the pointer.
    const float a0 = 360.0f * float(k) / float(n) - angle, a1 = 360.0f * float(k + 1) / float(n) - angle;
    const Vec4 col = (colors[k % 4]) * tint;
    constexpr int steps = 10;
    // Each slice is a fan: the centre, then eleven points along the arc. The convex fill needs
    // slices of at most 180 degrees, so at least two segments.
    dl.PathLineTo(c);
    for (int s = 0; s <= steps; ++s) {
      ImVec2 d = dir(a0 + (a1 - a0) * float(s) / steps);
      dl.PathLineTo(ImVec2(c.x + d.x * radius, c.y + d.y * radius));
    }
    dl.PathFillConvex(U32(Vec4(col.r, col.g, col.b, 1)));
    // One line at the start of each segment is enough, as its end is the start of the next.
    ImVec2 e = dir(a0);
    dl.AddLine(c, ImVec2(c.x + e.x * radius, c.y + e.y * radius), U32(Vec4(0, 0, 0, 0.5f)), 2);
    if (k < int(labels.size())) {
      const std::string text = SegmentCaption(labels[size_t(k)]);
      ImFont* font = ui::UI::Font(true, false);
      // Caption size follows the disc: a radius of 270 gives 29.7, and small discs stop at 10.
      const float size = std::max(10.0f, radius * 0.11f);
      ImVec2 m = dir((a0 + a1) * 0.5f);
      ImVec2 at(c.x + m.x * radius * 0.68f, c.y + m.y * radius * 0.68f);
      ImVec2 ext = font ? font->CalcTextSizeA(size, 1e9f, 0, text.c_str()) : ImVec2(0, 0);
      // A dark copy one pixel down and to the right goes first, as a shadow that keeps the caption
      // readable on any segment colour.
      dl.AddText(font, size, ImVec2(at.x - ext.x * 0.5f + 1, at.y - ext.y * 0.5f + 1), U32(Vec4(0, 0, 0, 0.8f)),
                 text.c_str());
      dl.AddText(font, size, ImVec2(at.x - ext.x * 0.5f, at.y - ext.y * 0.5f), U32(th::kText * tint), text.c_str());
    }
  }
  // The hub comes last so that it hides the point where the slices and lines meet.
  dl.AddCircleFilled(c, radius * 0.14f, U32(th::kPanel * tint), 48);
  dl.AddCircle(c, radius * 0.14f, U32(th::kPanelBorder * tint), 48, 2);
}

// Both lists need twelve entries, because LuckyWheelCevir reckons with 30 degrees per segment. The
// position in the list is the segment number, counted clockwise. Segments with items are used when
// WheelLink is ready to supply them.
std::vector<std::string> LuckyWheelManager::DefaultSegments(bool items) {
  if (items)
    return {"sv500", "knife", "sv1000", "glove", "sv250", "spinner", "sv2000", "knife", "sv750", "glove", "sv1500",
            "spinner"};
  return {"sv500", "sv100", "sv1000", "sv250", "sv300", "sv750", "sv2000", "sv150", "sv600", "sv400", "sv1500",
          "sv200"};
}

void LuckyWheelManager::Start() {
  GameState::luckyWheelManager = engine::Ref<engine::Component>(this);
  // A list that was set beforehand is kept; the default fills in for an empty one.
  if (WheelItemTipleri.empty()) WheelItemTipleri = DefaultSegments(WheelLink::Ready());
  if (auto* w = wheel.get()) {
    w->labels = WheelItemTipleri;
    w->angle = wheelRotation;
  }
  // Hides the free spin button and the countdown labels until KalanSureGuncelle below sets their
  // state.
  for (auto* g : {btnExtraSpin ? btnExtraSpin->gameObject() : nullptr,
                  txtNextBonus ? txtNextBonus->gameObject() : nullptr,
                  lblNextBonus ? lblNextBonus->gameObject() : nullptr})
    if (g) g->SetActive(false);
  // The stored flag makes this happen once; later visits keep the timer as it stands.
  if (!Prefs::FreeWheelSpended()) {
    Prefs::SetLuckyWheelTimer(kFirstVisitTimer);  // the first visit finds a free spin waiting
    Prefs::SetFreeWheelSpended(true);
  }
  ReloadCoinText();
  BtnKutuAcYenile();
  // Called directly because the repeat first fires after one second.
  KalanSureGuncelle();
  InvokeRepeating(&LuckyWheelManager::KalanSureGuncelle, 1, 1);
}

void LuckyWheelManager::OnDestroy() {
  // Clears the shared reference if it still points here, so a newer manager that has taken it over
  // is not dropped.
  if (GameState::luckyWheelManager.get() == this) GameState::luckyWheelManager.reset();
}

void LuckyWheelManager::Update() {
  if (engine::Input::GetKeyDown(engine::KeyCode::Escape)) On_BtnClose();
  // Negative means no spin is running; LuckyWheelCevir sets it to 0 to start one.
  if (spinElapsed_ < 0) return;
  spinElapsed_ += engine::Time::deltaTime;
  // The lower bound keeps a spinSeconds of zero from dividing by zero; such a spin ends almost at
  // once.
  const float t = std::min(1.0f, spinElapsed_ / std::max(0.01f, spinSeconds));
  // Fast at first, then slowing to a stop: at half the time the disc has covered 1 - 0.125 = 87.5
  // % of the way.
  const float ease = 1 - (1 - t) * (1 - t) * (1 - t);
  if (auto* w = wheel.get()) w->angle = spinFrom_ + (spinTo_ - spinFrom_) * ease;
  if (t >= 1) {
    spinElapsed_ = -1;
    // Drops the five full turns from the angle. The picture is the same, and the next spin starts
    // from a small number.
    if (auto* w = wheel.get()) w->angle = wheelRotation;
    LuckyWheelAnimasyonBitti();
  }
}

void LuckyWheelManager::ReloadCoinText() {
  if (auto* t = txtCoin.get()) t->text = std::to_string(Prefs::coin());
  if (auto* t = txtCredit.get()) t->text = lang::F("Wheel credits: {0}", {std::to_string(WheelCredit())});
}

// Without credit the button turns grey but can still be clicked; On_BtnLuckyWheel does the actual
// check.
void LuckyWheelManager::BtnKutuAcYenile() {
  auto* b = btnSpin.get();
  const bool none = WheelCredit() <= 0;
  if (b) {
    b->colors.normal = none ? Vec4(0.5f, 0.5f, 0.5f, 1) : Vec4(0.14901961f, 0.7058824f, 0.38431373f, 1);
    b->colors.highlighted = b->colors.normal * Vec4(1.1f, 1.1f, 1.1f, 1);
  }
  if (auto* t = txtSpin.get()) t->text = lang::T(none ? "NO WHEEL CREDIT" : "TURN THE WHEEL");
}

// r is the time left in seconds and turns negative once the timer has passed kBonusSeconds. The
// free spin button appears then, provided there is no credit left and the wheel is not turning.
// Start repeats this every second, and it also runs after each step that changes one of those
// conditions.
void LuckyWheelManager::KalanSureGuncelle() {
  const int r = kBonusSeconds - Prefs::LuckyWheelTimer();
  // No advertising on this platform: the extra spin is offered as soon as it is due.
  if (auto* b = btnExtraSpin.get()) b->gameObject()->SetActive(r < 0 && WheelCredit() <= 0 && !spinning);
  for (auto* t : {txtNextBonus.get(), lblNextBonus.get()})
    if (t) t->gameObject()->SetActive(true);
  if (auto* t = txtNextBonus.get()) t->text = GameUtils::KalanSureText(r);
  if (auto* t = txtBonusInfo.get())
    t->text = r > 0 ? lang::F("You must play {0} minutes to turn the wheel.", {GameManagerHelpers::FormatSeconds(r)}) : "";
}

// Grants the free credit and restarts the countdown from zero. It does not test whether the credit
// is due: that rests on KalanSureGuncelle showing the button at the right time. The last call
// hides the button again, as there is now a credit.
void LuckyWheelManager::OdulluVideoIzlendi() {
  Prefs::SetLuckyWheelTimer(0);
  SetWheelCredit(WheelCredit() + 1);
  CachedPrefs::SetInt(PInt::WheelCreditBonusSonEklenme, int(MenuClock::Now()));
  BtnKutuAcYenile();
  ReloadCoinText();
  KalanSureGuncelle();
}

void LuckyWheelManager::On_BtnLuckyWheel() {
  ReloadCoinText();
  // spinning blocks a second spin before the first has shown its prize, which would overwrite
  // secilenItem.
  if (WheelCredit() <= 0 || spinning) return;
  // Stays hidden during the spin; LuckyWheelAnimasyonBitti brings it back.
  if (auto* b = btnSpin.get()) b->gameObject()->SetActive(false);
  SetWheelCredit(WheelCredit() - 1);
  ReloadCoinText();
  spinning = true;
  if (auto* t = txtShowcase.get()) t->text = "";
  // drawSegment, when set, decides the segment in place of the random draw.
  const int k = drawSegment ? drawSegment() : engine::Random::Range(0, kSegments);
  // Both calls must get the same k, or the disc would stop on a segment other than the one that
  // pays.
  LuckyWheelCevir(k);
  SecilenItemBelirle(k);
  // The prize is the player's now, before the animation ends.
  switch (secilenItem.tip) {
    case WheelPrize::Tip::Knife:
    case WheelPrize::Tip::Spinner:
      if (WheelLink::inventoryAdd) WheelLink::inventoryAdd(secilenItem.id);
      break;
    case WheelPrize::Tip::Glove:
      // Gloves go into the inventory with 1000 added to their id, so a drawn glove 7 is added as
      // 1007.
      if (WheelLink::inventoryAdd) WheelLink::inventoryAdd(secilenItem.id + 1000);
      break;
    // The coin label is left alone here, so the new amount does not give the prize away before the
    // wheel stops.
    case WheelPrize::Tip::Sv: Prefs::Setcoin(Prefs::coin() + secilenItem.sv); break;
    case WheelPrize::Tip::None: break;
  }
  KalanSureGuncelle();
}

void LuckyWheelManager::LuckyWheelCevir(int k) {
  // The middle of segment k: k = 3 gives 105, and Draw then places that segment from -15 to 15
  // around the top.
  wheelRotation = 30.0f * float(k) + 15.0f;
  const float from = wheel ? wheel->angle : 0;
  // Reduced to less than one turn, so the way to the target does not shrink from spin to spin.
  // From 345 to segment 3 it is 1905 - 345 = 1560 degrees, and the disc turns forward whatever
  // segment comes next.
  spinFrom_ = std::fmod(from, 360.0f);
  spinTo_ = wheelRotation + 360.0f * 5;  // five turns, then segment k under the pointer
  spinElapsed_ = 0;
}

// Works out the prize from the segment's text. It starts from a fresh WheelPrize, which is what
// remains for an index outside the list, an item that could not be drawn or an amount that could
// not be read.
void LuckyWheelManager::SecilenItemBelirle(int carkid) {
  secilenItem = WheelPrize{};
  if (carkid < 0 || carkid >= int(WheelItemTipleri.size())) return;
  const std::string& s = WheelItemTipleri[size_t(carkid)];
  if (s == "knife" || s == "glove" || s == "spinner") {
    const KutuCesidi kind = s == "knife" ? KutuCesidi::Knife : s == "glove" ? KutuCesidi::Glove : KutuCesidi::Spinner;
    GameState::KutuCesidi_ = kind;
    if (WheelLink::drawItem)
      if (auto p = WheelLink::drawItem(kind)) {
        secilenItem = *p;
        // The tip is set from the segment, whatever drawItem filled in, so the prize is handed out
        // as the kind the wheel shows.
        secilenItem.tip = kind == KutuCesidi::Knife   ? WheelPrize::Tip::Knife
                          : kind == KutuCesidi::Glove ? WheelPrize::Tip::Glove
                                                      : WheelPrize::Tip::Spinner;
      }
    return;
  }
  if (s.rfind("sv", 0) == 0) {
    int v = 0;
    // Everything after "sv" must be one whole number that fits an int. "sv500" gives 500, while
    // "sv" or "sv5x" is logged and pays nothing.
    auto [p, ec] = std::from_chars(s.data() + 2, s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) {
      engine::Log::Error("Lucky wheel: bad segment text " + s);
      return;
    }
    secilenItem.tip = WheelPrize::Tip::Sv;
    secilenItem.sv = v;
  }
}

namespace {
// The prize music through the audio layer (made in the scene when it has none).
void PlayPrizeMusic() {
  auto* audio = AudioManager::i();
  if (!audio) audio = engine::GameObject::Create("AudioManager")->AddComponent<AudioManager>();
  audio->soundMusic("caseopen");
}
}  // namespace

// Shows the result and does not grant anything, since On_BtnLuckyWheel has already done so.
void LuckyWheelManager::LuckyWheelAnimasyonBitti() {
  auto show = [this](const std::string& text, const std::string& picture) {
    if (auto* t = txtShowcase.get()) t->text = text;
    if (auto* img = imgShowcase.get()) {
      img->sprite = picture.empty() ? nullptr : engine::render::Texture2D::Load(picture);
      // The picture is hidden when the prize names none or when loading it gives no texture.
      img->gameObject()->SetActive(img->sprite != nullptr);
    }
  };
  switch (secilenItem.tip) {
    case WheelPrize::Tip::Knife:
    case WheelPrize::Tip::Spinner:
      show("You won " + secilenItem.isimBase + " " + secilenItem.isim + "!", secilenItem.picture);
      PlayPrizeMusic();
      break;
    case WheelPrize::Tip::Glove:
      show("You won the glove " + secilenItem.isim + "!", secilenItem.picture);
      PlayPrizeMusic();
      break;
    case WheelPrize::Tip::Sv:
      show("You won " + std::to_string(secilenItem.sv) + " coins!", "art/ui/coin");
      ReloadCoinText();
      break;
    case WheelPrize::Tip::None: show("", ""); break;
  }
  // Has to come before KalanSureGuncelle, which keeps the free spin button hidden while spinning
  // is set.
  spinning = false;
  BtnKutuAcYenile();
  if (auto* b = btnSpin.get()) b->gameObject()->SetActive(true);
  KalanSureGuncelle();
}

// Can be used in the middle of a spin without losing the prize, which was granted at the start.
void LuckyWheelManager::On_BtnClose() {
  if (auto* l = loadingPanel.get()) l->SetActive(true);
  LoadingManager::ShowAndLoad(MenuScenes::MainMenu);
}

// ---- the scene

void BuildWheel(engine::Scene&) {
  MenuScenes::LoadDontDestroys();
  auto* canvas = th::Canvas("WheelCanvas");
  auto* ct = canvas->transform();
  ScreenBackground();
  auto* m = canvas->AddComponent<LuckyWheelManager>();
  engine::Ref<LuckyWheelManager> ref(m);
  // Makes a click callback from a member function. It goes through the Ref, so a click after the
  // manager is gone does nothing.
  auto act = [ref](void (LuckyWheelManager::*f)()) {
    return [ref, f] {
      if (auto* s = ref.get()) (s->*f)();
    };
  };
  auto* header = th::Panel(ct, "header", th::kTop, Vec2(0, -8), Vec2(1264, 72), "Lucky wheel");
  th::BackButton(header->transform(), act(&LuckyWheelManager::On_BtnClose));
  th::Picture(header->transform(), "imgCoin", "art/ui/coin", th::kRight, Vec2(-200, 0), Vec2(34, 34));
  m->txtCoin = th::Label(header->transform(), "txtCoin", "0", th::kHeading, ui::TextAnchor::MiddleRight, th::kRight,
                         Vec2(-20, 0), Vec2(170, 40), th::kGold);

  // The wheel and its pointer.
  auto* disc = engine::GameObject::Create("wheel", ct);
  th::Place(disc, th::kLeft, Vec2(60, -36), Vec2(540, 540), Vec2(0, 0.5f));
  m->wheel = disc->AddComponent<WheelDisc>();
  // The disc is just for show and does not catch clicks.
  m->wheel->raycastTarget = false;
  // A child of the disc, yet it stands still: a spin changes WheelDisc::angle, which is applied
  // while drawing, and leaves the transform alone.
  th::Picture(disc->transform(), "pointer", "art/wheel/pointer", th::kTop, Vec2(0, 26), Vec2(48, 60));

  // The side panel.
  auto* side = th::Panel(ct, "pnlWheelSide", th::kRight, Vec2(-24, -36), Vec2(560, 540));
  auto* st = side->transform();
  m->txtCredit = th::Label(st, "txtCredit", "", th::kHeading, ui::TextAnchor::MiddleCenter, th::kTop, Vec2(0, -26),
                           Vec2(500, 40));
  m->btnSpin = th::Button(st, "btnSpin", "TURN THE WHEEL", th::kTop, Vec2(0, -80), Vec2(360, 64),
                          th::ButtonKind::Primary, act(&LuckyWheelManager::On_BtnLuckyWheel));
  m->txtSpin = th::Caption(m->btnSpin.get());
  m->lblNextBonus = th::Label(st, "lblNextBonus", "Next free spin in", th::kBody, ui::TextAnchor::MiddleCenter,
                              th::kTop, Vec2(0, -170), Vec2(500, 30), th::kTextDim);
  m->txtNextBonus = th::Label(st, "txtNextBonus", "00:00:00", th::kHeading, ui::TextAnchor::MiddleCenter, th::kTop,
                              Vec2(0, -204), Vec2(500, 40), th::kText);
  m->txtBonusInfo = th::Label(st, "txtBonusInfo", "", th::kSmall, ui::TextAnchor::MiddleCenter, th::kTop,
                              Vec2(0, -250), Vec2(520, 26), th::kTextDim);
  // The click grants the credit directly through OdulluVideoIzlendi; no video comes first.
  m->btnExtraSpin = th::Button(st, "btnExtraSpin", "Take your free spin", th::kTop, Vec2(0, -290), Vec2(300, 50),
                               th::ButtonKind::Primary, act(&LuckyWheelManager::OdulluVideoIzlendi));
  m->imgShowcase = th::Picture(st, "imgShowcase", "", th::kBottom, Vec2(0, 80), Vec2(160, 110));
  // No picture is set yet, so it stays hidden until a prize has one to show.
  m->imgShowcase->gameObject()->SetActive(false);
  m->txtShowcase = th::Label(st, "txtShowcase", "", th::kHeading, ui::TextAnchor::MiddleCenter, th::kBottom,
                             Vec2(0, 24), Vec2(520, 44), th::kGold);
  th::FitText(m->txtBonusInfo.get());
}

}  // namespace game
