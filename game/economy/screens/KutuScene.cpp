// The case scene "kutu": tabs for every case kind with its price, the reel, the
// open and extra-case buttons, and the prize in the 3D showcase.
#include <chrono>
#include <cmath>

#include "engine/audio/Audio.h"
#include "game/ui/Lang.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "engine/input/Input.h"
#include "engine/platform/Settings.h"
#include "engine/render/Components.h"
#include "engine/render/Texture.h"
#include "game/core/GameState.h"
#include "game/economy/screens/EconomyScreens.h"
#include "game/presentation/Showcase.h"
#include "game/profile/Prefs.h"
#include "game/ui/Theme.h"

namespace game {

namespace th = theme;
namespace ui = engine::ui;
using engine::GameObject;
using engine::Vec2;
using engine::Vec4;

namespace {

constexpr Vec4 kOpenGreen{0.10980392f, 0.70980394f, 0.23921569f, 1};
constexpr Vec4 kInactive{0, 0, 0, 0.1f};
// The other reel heights derive from this: cards are 190 high, the strip 210, and the panel and
// its marker 226.
constexpr float kReelHeight = 210;

// An empty name gives no sprite instead of a load attempt.
std::shared_ptr<engine::render::Texture2D> Picture(const std::string& name) {
  return name.empty() ? nullptr : engine::render::Texture2D::Load(name);
}

// One reel entry: black card, picture, upper and lower line.
GameObject* ReelCard(engine::Transform* content, int k, const KutuItemBilgi& item) {
  auto* card = GameObject::Create("KutuItem" + std::to_string(k), content);
  // Card k starts k pitches along the strip and never moves by itself; PlaceReel moves the strip
  // as a whole. Spacing and scrolling both come from KutuReelGeometry, so a pitch changed just
  // here would make the reel stop beside the prize.
  th::Place(card, Vec2(0, 0.5f), Vec2(float(k) * KutuReelGeometry::kPitch, 0),
            Vec2(KutuReelGeometry::kCard, kReelHeight - 20), Vec2(0, 0.5f));
  auto* bg = card->AddComponent<ui::Image>();
  bg->color = Vec4(0, 0, 0, 1);
  bg->cornerRadius = th::kRadius;
  // Currency cards get the plain border and everything else gold, so item prizes stand out while
  // the reel turns.
  bg->outlineColor = item.tip == KutuItemTipi::Sv ? th::kPanelBorder : th::kGold;
  bg->outlineWidth = 2;
  auto* pic = GameObject::Create("resim", card->transform());
  th::Place(pic, th::kTop, Vec2(0, -8), Vec2(120, 120));
  auto* img = pic->AddComponent<ui::Image>();
  img->sprite = Picture(item.resim);
  img->preserveAspect = true;
  auto* upper = th::Label(card->transform(), "isimBase", item.isimBase, th::kBody, ui::TextAnchor::MiddleCenter, th::kBottom,
                          Vec2(0, 38), Vec2(KutuReelGeometry::kCard - 16, 26), item.tip == KutuItemTipi::Sv ? th::kText : th::kGold);
  upper->bold = true;
  th::FitText(upper);
  auto* lower = th::Label(card->transform(), "isim", item.isim, th::kSmall, ui::TextAnchor::MiddleCenter, th::kBottom,
                          Vec2(0, 12), Vec2(KutuReelGeometry::kCard - 16, 22), th::kTextDim);
  th::FitText(lower);
  return card;
}

}  // namespace

void KutuAcManager::Awake() {
  SetInstance(this);
  GameState::kutuManager = engine::Ref<engine::Component>(this);
  rng.Seed(uint32_t(std::chrono::steady_clock::now().time_since_epoch().count()));
}

void KutuAcManager::OnDestroy() {
  ClearInstance(this);
  // Clears the shared reference only if it still points here, so a manager that registered later
  // keeps its place.
  if (GameState::kutuManager.get() == this) GameState::kutuManager = nullptr;
}

void KutuAcManager::Start() {
  // Has to come before SetKind, which returns at once without a catalogue. rules_ would then stay
  // null and no case could be opened.
  if (!InventoryHelpers::itemBilgi()) InventoryHelpers::RuntimeInit();
  if (auto* s = KutuBicakSahneManager::i())
    if (auto* p = PanelBicakGoster::i()) {
      s->txtName = p->txtName;
      s->txtBaseName = p->txtBaseName;
    }
  // A recognised developer setting replaces the stored kind. Otherwise the kind last chosen, kept
  // in GameState, is shown again when the scene is reopened.
  if (auto k = KutuCesidiFromText(engine::Settings::GetString("dev.kutuKind"))) GameState::KutuCesidi_ = *k;
  SetKind(GameState::KutuCesidi_);
  InvokeRepeating(&KutuAcManager::CountSecond, 1, 1);
  // Developer switch for screenshots and benches: open one case after this many seconds.
  const int autoOpenMs = engine::Settings::GetInt("dev.kutuAutoOpenMs", -1);
  // The setting is in milliseconds and Invoke takes seconds: 1500 becomes 1.5. The default of -1
  // leaves it off.
  if (autoOpenMs >= 0) Invoke(&KutuAcManager::KutuAc, float(autoOpenMs) / 1000.0f);
}

// Ignored while the reel turns, because it would replace the rules and the strip under a prize
// still being revealed. rules_ is renewed before Reload and BtnKutuAcYenile, which draw the strip
// and the price from it. The kind's number also indexes the case images and the tabs, so their
// order has to match the enum.
void KutuAcManager::SetKind(KutuCesidi kind) {
  const ItemBilgi* c = InventoryHelpers::itemBilgi();
  if (!c || reelRunning()) return;
  GameState::KutuCesidi_ = kind;
  rules_ = std::make_unique<KutuKurallari>(*c, kind);
  if (auto* t = txtHeader.get()) t->text = KutuHeader(kind);
  if (auto* img = caseImage.get()) img->sprite = Picture(c->CaseImages[size_t(kind)]);
  const bool booster = kind == KutuCesidi::Booster;
  if (auto* g = normalButtons.get()) g->SetActive(!booster);
  if (auto* img = currencyImage.get()) img->gameObject()->SetActive(!booster);
  for (size_t k = 0; k < kindButtons.size(); ++k)
    if (auto* b = kindButtons[k].get())
      if (auto* img = b->gameObject()->GetComponent<ui::Image>()) img->color = k == size_t(kind) ? th::kAccent : th::kSecondary;
  // An item prize leaves the showcase and panel open with the reel hidden, so changing the tab has
  // to undo all three.
  if (auto* s = KutuBicakSahneManager::i()) s->Hide();
  if (auto* p = PanelBicakGoster::i()) p->gameObject()->SetActive(false);
  if (auto* g = reelPanel.get()) g->SetActive(true);
  Reload();
  BtnKutuAcYenile();
}

// A prize is already stored when the reel starts, so the raw balance would give the result away.
// With 1500 stored and a currency prize of 500, the label shows 1000 until the reel stops.
void KutuAcManager::ShowBalance() {
  int coin = Prefs::coin();
  // While the reel turns, a currency prize is not yet shown in the balance.
  if (reelRunning() && secilenItem.tip == KutuItemTipi::Sv) coin -= secilenItem.sv;
  if (auto* t = txtCoin.get()) t->text = std::to_string(coin) + " SV";
}

void KutuAcManager::KutuAcBosalt() {
  if (auto* c = reelContent.get())
  {
    // The children are copied because destroying them changes the list being walked.
    std::vector<engine::Transform*> old(c->children().begin(), c->children().end());
    // Last first: the scene finds the newest objects quickest.
    for (auto it = old.rbegin(); it != old.rend(); ++it) engine::DestroyImmediate((*it)->gameObject());
  }
}

void KutuAcManager::ShowReel(const KutuReel& r) {
  KutuAcBosalt();
  auto* content = reelContent.get();
  if (!content) return;
  for (size_t k = 0; k < r.entries.size(); ++k) ReelCard(content, int(k), r.entries[k]);
}

void KutuAcManager::KutuAcHazirla() {
  if (!rules_) return;
  // Fills the strip before a case is opened; secilenItem is left alone, so this awards nothing.
  // The game:: prefix is required, since the plain name would find this member function instead of
  // the free one.
  reel_ = game::KutuAcHazirla(*rules_, rng, true);
  ShowReel(reel_);
  PlaceReel(0);
}

void KutuAcManager::Reload() {
  ShowBalance();
  KutuAcHazirla();
}

// t runs from 0 at the start to 1 at the final stop. The position is negated because the strip
// moves left under a fixed marker: a scroll of 300 puts it at x = -300.
void KutuAcManager::PlaceReel(float t) {
  if (auto* c = reelContent.get())
    if (auto* rt = c->gameObject()->GetComponent<ui::RectTransform>())
      rt->anchoredPosition = Vec2(-KutuReelGeometry::ScrollAt(reel_.offset, t), 0);
}

// The free function settles the prize first, and the animation merely plays back that result. A
// second call during the animation is ignored, so a double tap opens one case.
void KutuAcManager::KutuAc() {
  if (!rules_ || reelRunning()) return;
  auto opened = game::KutuAc(*rules_, rng);
  // No case was opened, so the reel, the counters and the shown item stay as they were. Only the
  // buttons are refreshed.
  if (!opened) {
    BtnKutuAcYenile();
    return;
  }
  ++say_kutu;
  if (freeCaseOffer) freeCaseOffer(false);
  // From here until KutuAcAnimasyonBitti the controls are hidden or disabled. Whatever is locked
  // here has to be released there, or it stays locked after the reel stops.
  if (auto* b = btnOpen.get()) b->gameObject()->SetActive(false);
  if (auto* b = btnExtra.get()) b->gameObject()->SetActive(false);
  for (auto& k : kindButtons)
    if (auto* b = k.get()) th::SetInteractable(b, false);
  if (auto* s = KutuBicakSahneManager::i()) s->Hide();
  if (auto* p = PanelBicakGoster::i()) p->gameObject()->SetActive(false);
  if (auto* g = reelPanel.get()) g->SetActive(true);
  reel_ = opened->reel;
  secilenItem = reel_.secilenItem;
  reelT_ = 0;
  opened_ = true;
  ShowReel(reel_);
  PlaceReel(0);
  // Comes after the prize and the reel state are set, because ShowBalance needs both to hold back
  // a currency prize.
  ShowBalance();
  if (auto clip = engine::audio::AudioClip::Load("sounds/case_open")) {
    auto* src = gameObject()->GetComponent<engine::audio::AudioSource>();
    // The audio source is added at the first opening and reused afterwards.
    if (!src) src = gameObject()->AddComponent<engine::audio::AudioSource>();
    src->PlayOneShot(clip);
  }
  switch (secilenItem.tip) {
    case KutuItemTipi::Knife: ++toplam_bicak; break;
    case KutuItemTipi::Glove: ++toplam_glove; break;
    case KutuItemTipi::Sv: toplam_coin = secilenItem.sv; break;
    default: break;
  }
}

void KutuAcManager::Update() {
  if (engine::Input::GetKeyDown(engine::KeyCode::Escape)) {
    On_BtnClose();
    return;
  }
  if (!reelRunning()) return;
  // Progress is a fraction of reelSeconds: with 5 seconds, a frame of 0.02 adds 0.004. The clamp
  // makes the last step land on exactly 1, so the strip stops at its end position even after a
  // long frame.
  reelT_ = std::min(1.0f, reelT_ + engine::Time::deltaTime / reelSeconds);
  PlaceReel(reelT_);
  // Checked again after the step, so the end is handled once, in the frame that reaches it. Later
  // frames leave at the check above.
  if (!reelRunning()) KutuAcAnimasyonBitti();
}

void KutuAcManager::KutuAcAnimasyonBitti() {
  // Cleared first, so the ShowBalance call below sees a stopped reel and shows the full amount.
  opened_ = false;
  auto* show = KutuBicakSahneManager::i();
  if (secilenItem.tip != KutuItemTipi::Sv && playMusic) playMusic("caseopen");
  if (secilenItem.tip == KutuItemTipi::Knife && show) {
    show->Degistir(secilenItem.isim, secilenItem.isimBase, secilenItem.id);
  } else if (secilenItem.tip == KutuItemTipi::Glove && show) {
    show->DegistirEldiven(secilenItem.isim, secilenItem.id);
  }
  if (secilenItem.tip != KutuItemTipi::Sv) {
    if (auto* p = PanelBicakGoster::i()) {
      const ItemBilgi* c = InventoryHelpers::itemBilgi();
      // The catalogue price is looked up by overall id, while a glove prize carries its index
      // among the gloves. Glove 3 is therefore looked up as itemid::kGlove + 3. If there is no
      // price, 0 makes SetPrice hide the price line.
      const int id = secilenItem.tip == KutuItemTipi::Glove ? itemid::kGlove + secilenItem.id : secilenItem.id;
      p->SetPrice(c ? c->Price(id).value_or(0) : 0);
      p->ShowShare(true);
    }
    // Item prizes make room for the showcase. A currency prize leaves the reel on screen, with the
    // winning card under the marker.
    if (auto* g = reelPanel.get()) g->SetActive(false);
  }
  ShowBalance();
  BtnKutuAcYenile();
  if (auto* b = btnOpen.get()) b->gameObject()->SetActive(true);
  // The opening hid this button for every kind, so it is brought back here for all but boosters.
  if (auto* b = btnExtra.get()) b->gameObject()->SetActive(GameState::KutuCesidi_ != KutuCesidi::Booster);
  for (auto& k : kindButtons)
    if (auto* b = k.get()) th::SetInteractable(b, true);
  if (freeCaseOffer) freeCaseOffer(true);
}

// Sets the text, colour and state of the opening buttons from the current profile values. It has
// to run after anything that changes the balance, the extra cases or the kind. Boosters depend on
// their own count and timer, the other kinds on the price.
void KutuAcManager::BtnKutuAcYenile() {
  if (!rules_) return;
  auto* b = btnOpen.get();
  auto* img = b ? b->gameObject()->GetComponent<ui::Image>() : nullptr;
  bool active;
  if (rules_->kind() == KutuCesidi::Booster) {
    if (auto* t = txtOpen.get()) th::SetText(t, BoosterText(Prefs::BoostCaseCount(), Prefs::BoostCaseTimer()));
    active = Prefs::BoostCaseCount() > 0;
  } else {
    active = Prefs::coin() >= rules_->KutuFiyat();
    if (auto* t = txtOpen.get()) t->text = active ? lang::T("OPEN") + "  " + std::to_string(rules_->KutuFiyat()) + " SV"
                                                  : std::to_string(rules_->KutuFiyat()) + "  ";
  }
  if (img) img->color = active ? kOpenGreen : kInactive;
  // Wider than the colour suggests: with a price of 500, a balance of 200 and one extra case, the
  // button looks inactive but still reacts, because an extra case can be opened. Boosters do not
  // take extra cases into account.
  if (b) b->interactable = active || (rules_->kind() != KutuCesidi::Booster && Prefs::ExtraCase() > 0);
  if (auto* e = btnExtra.get()) {
    const int extra = Prefs::ExtraCase();
    if (auto* t = txtExtra.get()) t->text = lang::F("{0}x EXTRA CASE", {std::to_string(extra)});
    th::SetInteractable(e, extra > 0);
  }
}

void KutuAcManager::On_BtnClose() {
  // The prize is already stored; leaving mid-reel loses nothing.
  if (engine::SceneManager::HasBuilder(GameState::MainMenuSceneName))
    engine::SceneManager::LoadScene(GameState::MainMenuSceneName);
  else
    engine::Log::Info("KutuAcManager: no main menu in this build");
}

// ---------------------------------------------------------------- the scene

namespace {

void BuildKutuScene(engine::Scene&) {
  namespace r = engine::render;
  auto* camGo = GameObject::Create("KutuCamera");
  camGo->tag = "MainCamera";
  auto* cam = camGo->AddComponent<r::Camera>();
  cam->clearFlags = r::ClearFlags::SolidColor;
  cam->backgroundColor = Vec4(0.05f, 0.06f, 0.1f, 1);
  cam->fieldOfView = 50;
  auto* sun = GameObject::Create("KutuLight");
  sun->transform()->SetEulerAngles(engine::Vec3(35, -30, 0));
  auto* light = sun->AddComponent<r::Light>();
  light->shadows = r::LightShadows::None;
  light->intensity = 1.2f;
  auto* stage = KutuBicakSahneManager::FindOrCreate(engine::Vec3(0, 0.3f, 3.0f));

  auto* canvas = th::Canvas("KutuCanvas");
  auto* ct = canvas->transform();
  auto* mgrGo = GameObject::Create("KutuAcManager");
  auto* m = mgrGo->AddComponent<KutuAcManager>();
  engine::Ref<KutuAcManager> ref(m);

  // Header, balance, back.
  auto* top = GameObject::Create("pnlTop", ct);
  th::Place(top, th::kTop, Vec2(0, 0), Vec2(1280, 120));
  th::BackButton(top->transform(), [ref] {
    if (auto* k = ref.get()) k->On_BtnClose();
  });
  m->txtHeader = th::Label(top->transform(), "txtHeader", "KNIFE CASE", th::kTitle, ui::TextAnchor::MiddleCenter, th::kTop,
                           Vec2(0, -16), Vec2(600, 50));
  m->txtHeader.get()->bold = true;
  auto* coinIcon = GameObject::Create("imgCoin", top->transform());
  th::Place(coinIcon, th::kTopRight, Vec2(-196, -22), Vec2(36, 36));
  auto* coinImg = coinIcon->AddComponent<ui::Image>();
  coinImg->sprite = Picture("art/ui/coin");
  m->currencyImage = coinImg;
  m->txtCoin = th::Label(top->transform(), "txtCoin", "0 SV", th::kHeading, ui::TextAnchor::MiddleRight, th::kTopRight,
                         Vec2(-20, -22), Vec2(170, 40), th::kGold);
  // One tab per case kind with its price.
  const ItemBilgi* c = InventoryHelpers::itemBilgi();
  // The position in this list is cast to KutuCesidi, so the order has to match the enum. SetKind
  // also uses that number to highlight the tab.
  const char* names[] = {"Knife", "Glove", "Spinner", "Booster"};
  for (int k = 0; k < 4; ++k) {
    std::string caption = lang::T(names[k]);
    // Boosters, the fourth kind, have no price on their tab. Without a loaded catalogue the other
    // three show just their names.
    if (c && k < 3) caption += "  " + std::to_string(KutuKurallari(*c, KutuCesidi(k)).KutuFiyat()) + " SV";
    // The tabs are centred at -435, -145, 145 and 435. With a width of 270 that leaves gaps of 20
    // and keeps the row symmetrical.
    auto* b = th::Button(ct, std::string("btnKind") + names[k], "", th::kTop, Vec2(-435 + 290.0f * float(k), -84),
                         Vec2(270, 44), th::ButtonKind::Secondary, [ref, k] {
                           if (auto* s = ref.get()) s->SetKind(KutuCesidi(k));
                         });
    th::SetText(th::Caption(b), caption);
    m->kindButtons.push_back(b);
  }
  // The reel: a clipped strip with a marker in the middle.
  auto* reel = th::Panel(ct, "pnlReel", th::kCenter, Vec2(0, 90), Vec2(1240, kReelHeight + 16));
  reel->AddComponent<ui::ScrollRect>();  // clips the strip to the panel
  m->reelPanel = reel;
  auto* strip = GameObject::Create("reelContent", reel->transform());
  th::Place(strip, th::kCenter, Vec2(0, 0), Vec2(10, kReelHeight));
  m->reelContent = strip->transform();
  auto* marker = GameObject::Create("marker", reel->transform());
  th::Place(marker, th::kCenter, Vec2(0, 0), Vec2(4, kReelHeight + 16));
  marker->AddComponent<ui::Image>()->color = th::kGold;
  // Bottom: case picture, open and extra-case buttons.
  auto* bottom = GameObject::Create("pnlBottom", ct);
  th::Place(bottom, th::kBottom, Vec2(0, 0), Vec2(1280, 150));
  auto* caseGo = GameObject::Create("imgCase", bottom->transform());
  th::Place(caseGo, th::kBottomLeft, Vec2(30, 14), Vec2(120, 120));
  auto* caseImg = caseGo->AddComponent<ui::Image>();
  caseImg->preserveAspect = true;
  m->caseImage = caseImg;
  auto* open = th::Button(bottom->transform(), "btnOpen", "OPEN", th::kBottom, Vec2(0, 40), Vec2(360, 64),
                          th::ButtonKind::Primary, [ref] {
                            if (auto* s = ref.get()) s->KutuAc();
                          });
  m->btnOpen = open;
  m->txtOpen = th::Caption(open);
  auto* normal = GameObject::Create("pnlNormalButtons", bottom->transform());
  th::Place(normal, th::kBottomRight, Vec2(0, 0), Vec2(400, 150));
  m->normalButtons = normal;
  auto* extra = th::Button(normal->transform(), "btnExtraCase", "EXTRA CASE", th::kBottomRight, Vec2(-30, 46),
                           Vec2(300, 52), th::ButtonKind::Secondary, [ref] {
                             // The count is read again at the click, since it may have changed
                             // after the button was last drawn. The call is the same one the main
                             // button makes and does not pass on which button was pressed.
                             if (Prefs::ExtraCase() > 0)
                               if (auto* s = ref.get()) s->KutuAc();
                           });
  m->btnExtra = extra;
  m->txtExtra = th::Caption(extra);

  // The inspection panel under the showcase.
  auto* inspect = th::Panel(ct, "PanelBicakGoster", th::kBottom, Vec2(0, 110), Vec2(760, 150));
  auto* p = inspect->AddComponent<PanelBicakGoster>();
  // Has to run before the labels are handed to the stage below, because Build creates them.
  p->Build();
  stage->panel = inspect;
  stage->txtName = p->txtName;
  stage->txtBaseName = p->txtBaseName;
  // There is no separate inspection layer in this scene, so closing the prize means clearing the
  // showcase and bringing back the reel that the prize had hidden.
  p->onClose = [ref] {
    if (auto* s = KutuBicakSahneManager::i()) s->Hide();
    if (auto* k = ref.get())
      if (auto* g = k->reelPanel.get()) g->SetActive(true);
  };
  // Hidden until there is a prize. i() still finds the panel, because Build has already registered
  // it.
  inspect->SetActive(false);
}

}  // namespace

// Only stores the builders under their names; a scene is put together when it is loaded. The name
// "inventory" is also compared in On_PanelInventoryKapatClicked, so renaming it in one place would
// stop the close button from leading to the menu.
void RegisterEconomyScenes() {
  engine::SceneManager::RegisterBuilder("kutu", BuildKutuScene);
  engine::SceneManager::RegisterBuilder("inventory", [](engine::Scene&) {
    namespace r = engine::render;
    auto* camGo = GameObject::Create("InventoryCamera");
    camGo->tag = "MainCamera";
    auto* cam = camGo->AddComponent<r::Camera>();
    cam->clearFlags = r::ClearFlags::SolidColor;
    cam->backgroundColor = Vec4(0.05f, 0.06f, 0.1f, 1);
    cam->fieldOfView = 50;
    auto* sun = GameObject::Create("InventoryLight");
    sun->transform()->SetEulerAngles(engine::Vec3(35, -30, 0));
    sun->AddComponent<r::Light>()->shadows = r::LightShadows::None;
    BuildInventoryScreen();
  });
}

}  // namespace game
