/*
 * Builds and runs the identity screens: the avatar and flag pickers, the PIN panel, the top bar
 * and the row of avatars. A tap in a picker goes to Identity, which stores the choice and raises
 * an event; the bar, and for avatars the row, then read Prefs again. The static Build methods
 * create the widgets and fill references the other methods use, so they come first. Pickers are
 * hidden and shown again with their tiles kept. The row can also follow the room's players or fill
 * with random avatars for a race.
 */
#include "game/profile/IdentityScreens.h"
#include "game/ui/Lang.h"

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/core/Scene.h"
#include "engine/core/Transform.h"
#include "engine/platform/PrefStore.h"
#include "engine/render/Texture.h"
#include "game/core/GameState.h"
#include "game/level/Ranks.h"
#include "game/profile/Identity.h"
#include "game/profile/Prefs.h"
#include "game/ui/Theme.h"

namespace game {

namespace th = theme;
namespace ui = engine::ui;
using engine::GameObject;
using engine::Transform;
using engine::Vec2;

namespace {

// An empty name, or a load that yields nothing, leaves no sprite, and the panel colour is used
// instead of white. Callers pass references that may be null.
void SetPicture(ui::Image* img, const std::string& picture) {
  if (!img) return;
  img->sprite = picture.empty() ? nullptr : engine::render::Texture2D::Load(picture);
  img->color = img->sprite ? engine::Vec4(1) : th::kPanelRaised;
}

// Sets both states, so passing over all tiles also clears the earlier choice.
void MarkSelected(ui::Button* tile, bool on) {
  if (!tile) return;
  if (auto* bg = tile->gameObject()->GetComponent<ui::Image>()) {
    bg->outlineColor = on ? th::kAccent : th::kPanelBorder;
    bg->outlineWidth = on ? 3.0f : 1.0f;
  }
}

constexpr Vec2 kPickerSize{900, 560};

// A modal picker window: backdrop, titled panel, back button, grid list.
GameObject* PickerWindow(Transform* canvas, const std::string& name, const std::string& title, Vec2 cell,
                         std::function<void()> onBack, Transform** content, engine::Ref<ui::Text>* empty) {
  auto* root = GameObject::Create(name, canvas);
  root->AddComponent<ui::RectTransform>()->Stretch();
  th::Backdrop(root->transform());
  auto* panel = th::Panel(root->transform(), "panel", th::kCenter, Vec2(0), kPickerSize, title);
  th::BackButton(panel->transform(), std::move(onBack));
  auto list = th::MakeGridList(panel->transform(), "list", th::kBottom, Vec2(0, th::kPad),
                               kPickerSize - Vec2(2 * th::kPad, th::kHeading * 1.6f + th::kBackButtonSize.y), cell,
                               "No pictures");
  *content = list.content;
  *empty = list.empty;
  root->SetActive(false);
  return root;
}

}  // namespace

// ---- avatars ----

void AvatarSelectCanvas::Open() {
  // The stored choice may have changed while hidden, so the outlines are renewed before the window
  // shows.
  Rebuild();
  if (auto* w = window.get()) w->SetActive(true);
}
void AvatarSelectCanvas::Close() {
  if (auto* w = window.get()) w->SetActive(false);
}

void AvatarSelectCanvas::Rebuild() {
  auto* c = content.get();
  if (!c) return;
  const int selected = Prefs::SelectedAvatar();
  // Tiles are made once and later calls only move the outline. They were added in list order, so
  // the index in items is the avatar id; a stored -1 matches none.
  if (!items.empty()) {
    for (size_t i = 0; i < items.size(); ++i) MarkSelected(items[i].get(), int(i) == selected);
    return;
  }
  const auto& all = IdentityArt::Avatars();
  for (size_t i = 0; i < all.size(); ++i) {
    const int id = int(i);
    items.emplace_back(th::PictureTile(c, "avatar_" + std::to_string(i), all[i], Vec2(120), id == selected,
                                       [this, id] { On_AvatarSelectItemClicked(id); }));
  }
  if (auto* e = emptyText.get()) e->gameObject()->SetActive(items.empty());
}

void AvatarSelectCanvas::On_AvatarSelectItemClicked(int avatarId) {
  Identity::On_AvatarSelectItemClicked(avatarId);
  SetPicture(settingsAvatarImage.get(), IdentityArt::AvatarPicture(avatarId));
  Close();
}

AvatarSelectCanvas* AvatarSelectCanvas::Build(Transform* canvas) {
  auto* holder = GameObject::Create("AvatarSelectCanvas", canvas);
  holder->AddComponent<ui::RectTransform>()->Stretch();
  // The component sits on the holder, which stays active while the window below it is shown and
  // hidden.
  auto* a = holder->AddComponent<AvatarSelectCanvas>();
  Transform* content = nullptr;
  a->window = PickerWindow(holder->transform(), "window", "Choose your avatar", Vec2(120), [a] { a->Close(); },
                           &content, &a->emptyText);
  // Must be set before Rebuild, which returns without making tiles when there is no content.
  a->content = content;
  a->window.get()->AddComponent<th::EscapeCloses>()->onEscape = [a] { a->Close(); };
  a->Rebuild();
  return a;
}

// ---- flags ----

std::string FlagsSelectCanvas::getFlagSpriteFromName(const std::string& name) {
  return IdentityArt::FlagPicture(name);
}

void FlagsSelectCanvas::Open() {
  Rebuild();
  if (auto* w = window.get()) w->SetActive(true);
}
void FlagsSelectCanvas::Close() {
  if (auto* w = window.get()) w->SetActive(false);
}

void FlagsSelectCanvas::Rebuild() {
  auto* c = content.get();
  if (!c) return;
  const std::string selected = Prefs::SelectedFlag();
  if (!items.empty()) {
    // Flag tiles are found by object name, not index, since flag numbers may have gaps and the
    // first tile is the no-flag one. That tile is named with an empty string, which matches an
    // empty choice.
    for (auto& r : items)
      if (auto* b = r.get()) MarkSelected(b, b->gameObject()->name == selected);
    return;
  }
  items.emplace_back(th::PictureTile(c, "", IdentityArt::kEmptyFlag, Vec2(96, 64), selected.empty(),
                                     [this] { On_FlagClicked(""); }));
  for (const auto& name : IdentityArt::FlagNames())
    items.emplace_back(th::PictureTile(c, name, getFlagSpriteFromName(name), Vec2(96, 64), name == selected,
                                       [this, name] { On_FlagClicked(name); }));
  if (auto* e = emptyText.get()) e->gameObject()->SetActive(items.empty());
}

void FlagsSelectCanvas::RegisterFlagImage(ui::Image* image) {
  if (!image) return;
  flagBtnImages.emplace_back(image);
  SetPicture(image, getFlagSpriteFromName(Prefs::SelectedFlag()));
}

void FlagsSelectCanvas::ReloadFlagImages() {
  const std::string picture = getFlagSpriteFromName(Prefs::SelectedFlag());
  for (auto& r : flagBtnImages) SetPicture(r.get(), picture);
}

void FlagsSelectCanvas::On_FlagClicked(const std::string& flagName) {
  // Must run first: it stores the name that ReloadFlagImages then reads from Prefs.
  Identity::On_FlagClicked(flagName);
  ReloadFlagImages();
  Close();
}

FlagsSelectCanvas* FlagsSelectCanvas::Build(Transform* canvas) {
  auto* holder = GameObject::Create("FlagsSelectCanvas", canvas);
  holder->AddComponent<ui::RectTransform>()->Stretch();
  auto* f = holder->AddComponent<FlagsSelectCanvas>();
  Transform* content = nullptr;
  f->window = PickerWindow(holder->transform(), "window", "Choose your flag", Vec2(96, 64), [f] { f->Close(); },
                           &content, &f->emptyText);
  f->content = content;
  f->window.get()->AddComponent<th::EscapeCloses>()->onEscape = [f] { f->Close(); };
  f->Rebuild();
  return f;
}

// ---- PIN ----

void PanelUserPin::PinControl() {
  auto* in = input.get();
  const std::string typed = in ? in->text() : "";
  // The stored value itself, not a cached copy.
  const int pin = CachedPrefs::Store().GetInt(KeyName(PInt::UserPin), 0);
  if (PinCheck::Matches(typed, pin)) {
    if (auto* p = panel.get()) p->SetActive(false);
    if (auto* s = openOnSuccess.get()) s->SetActive(true);
    // The confirm buttons stay hidden for two seconds after the next panel opens, so a quick
    // second tap cannot reach them. Build does not assign confirmButtons; while unset, these steps
    // do nothing.
    if (auto* b = confirmButtons.get()) b->SetActive(false);
    CancelInvoke(&PanelUserPin::ShowConfirmButtons);
    Invoke(&PanelUserPin::ShowConfirmButtons, 2.0f);
  } else {
    if (auto* w = wrongMsg.get()) w->SetActive(true);
    // A pending hide is cancelled so the newest attempt gets its full second: wrong at 0.0 and
    // again at 0.6 hides the message at 1.6.
    CancelInvoke(&PanelUserPin::CloseWrongMsg);
    Invoke(&PanelUserPin::CloseWrongMsg, 1.0f);
  }
}

void PanelUserPin::CloseWrongMsg() {
  if (auto* w = wrongMsg.get()) w->SetActive(false);
}

void PanelUserPin::ShowConfirmButtons() {
  if (auto* b = confirmButtons.get()) b->SetActive(true);
}

PanelUserPin* PanelUserPin::Build(Transform* canvas, GameObject* openOnSuccess) {
  auto* root = GameObject::Create("PanelUserPin", canvas);
  root->AddComponent<ui::RectTransform>()->Stretch();
  auto* p = root->AddComponent<PanelUserPin>();
  th::Backdrop(root->transform());
  auto* panel = th::Panel(root->transform(), "panel", th::kCenter, Vec2(0), Vec2(520, 300), "Enter your PIN");
  th::BackButton(panel->transform(), [root] { root->SetActive(false); });
  th::Label(panel->transform(), "hint", "Your PIN is shown in the settings.", th::kSmall, ui::TextAnchor::MiddleCenter,
            th::kTop, Vec2(0, -100), Vec2(460, 30), th::kTextDim);
  auto* field = th::TextField(panel->transform(), "input", "PIN", th::kCenter, Vec2(0, -10), Vec2(260, 52));
  field->contentType = ui::ContentType::IntegerNumber;
  // Six digits is the length of the PINs made by EnsurePin, 100000 to 999998.
  field->characterLimit = 6;
  p->input = field;
  auto* wrong = th::Label(panel->transform(), "wrongMsg", "Wrong PIN", th::kBody, ui::TextAnchor::MiddleCenter,
                          th::kCenter, Vec2(0, -55), Vec2(300, 30), th::kBad);
  wrong->gameObject()->SetActive(false);
  p->wrongMsg = wrong->gameObject();
  th::Button(panel->transform(), "btnConfirm", "Confirm", th::kBottom, Vec2(0, th::kPad), Vec2(220, th::kButtonHeight),
             th::ButtonKind::Danger, [p] { p->PinControl(); });
  p->panel = root;
  p->openOnSuccess = openOnSuccess;
  root->AddComponent<th::EscapeCloses>();  // Escape is the Back button
  return p;
}

// ---- top bar ----

void StaticCanvas::Start() {
  avatarSub_ = Identity::OnPlayerAvatarChanged.Subscribe([this] { ReloadPlayerData(); });
  flagSub_ = Identity::OnPlayerFlagChanged.Subscribe([this] { ReloadPlayerData(); });
  // EnsureAvatar raises no event when it draws one, so the explicit reload must follow it.
  Identity::EnsureAvatar();
  ReloadPlayerData();
}

// The events are static and outlive the bar, and their handlers capture this, so they are dropped
// before it goes.
void StaticCanvas::OnDestroy() {
  avatarSub_.Reset();
  flagSub_.Reset();
}

void StaticCanvas::ReloadPlayerData() {
  SetPicture(avatarImage.get(), IdentityArt::AvatarPicture(Prefs::SelectedAvatar()));
  SetPicture(flagImage.get(), IdentityArt::FlagPicture(Prefs::SelectedFlag()));
  // The rank title is turned into an index for the badge. RankPicture clamps it, so an index
  // outside the pictures shows the nearest one. An empty title reads Unranked.
  const std::string rank = GameManagerHelpers::RankBelirle();
  const int rankId = GameManagerHelpers::RankIndexBul(rank);
  SetPicture(rankImage.get(), IdentityArt::RankPicture(rankId));
  if (auto* t = rankText.get()) {
    t->text = rank.empty() ? lang::T("Unranked") : rank;
    th::FitText(t);
  }
  if (auto* t = nickText.get()) {
    t->text = Prefs::ServerNick();
    th::FitText(t);
  }
  if (auto* t = coinText.get()) t->text = std::to_string(Prefs::coin()) + " sv";
}

void StaticCanvas::CloseAllCanvas() {
  for (auto& w : windows)
    if (auto* g = w.get()) g->SetActive(false);
}

StaticCanvas* StaticCanvas::Build(Transform* canvas, AvatarSelectCanvas* avatars, FlagsSelectCanvas* flags) {
  auto* bar = th::Panel(canvas, "StaticCanvas", th::kTop, Vec2(0, -6), Vec2(1260, 72));
  auto* s = bar->AddComponent<StaticCanvas>();
  auto* bt = bar->transform();
  // Avatar (opens the picker), nickname with rank title beneath, rank badge, flag, coins.
  auto* avatarBtn = th::PictureTile(bt, "btnAvatar", "", Vec2(60), false, [avatars] {
    if (avatars) avatars->Open();
  });
  th::Place(avatarBtn->gameObject(), th::kLeft, Vec2(10, 0), Vec2(60));
  // Relies on the tile's picture being its first child; a change in PictureTile's child order
  // would break this and the flag below.
  s->avatarImage = avatarBtn->transform()->children()[0]->gameObject()->GetComponent<ui::Image>();
  s->nickText = th::Label(bt, "txtNick", "", th::kHeading, ui::TextAnchor::MiddleLeft, th::kTopLeft, Vec2(82, -4),
                          Vec2(330, 38));
  s->nickText.get()->bold = true;
  s->rankText = th::Label(bt, "txtRank", "", th::kSmall, ui::TextAnchor::MiddleLeft, th::kBottomLeft, Vec2(82, 6),
                          Vec2(330, 24), th::kTextDim);
  s->rankImage = th::Picture(bt, "imgRank", "", th::kLeft, Vec2(420, 0), Vec2(96, 56));
  auto* flagBtn = th::PictureTile(bt, "btnFlag", "", Vec2(84, 56), false, [flags] {
    if (flags) flags->Open();
  });
  th::Place(flagBtn->gameObject(), th::kLeft, Vec2(530, 0), Vec2(84, 56));
  s->flagImage = flagBtn->transform()->children()[0]->gameObject()->GetComponent<ui::Image>();
  if (flags) flags->RegisterFlagImage(s->flagImage.get());
  s->coinText = th::Label(bt, "txtCoin", "", th::kHeading, ui::TextAnchor::MiddleRight, th::kRight, Vec2(-20, 0),
                          Vec2(260, 44), th::kGold);
  if (avatars) s->windows.emplace_back(avatars->window.get());
  if (flags) s->windows.emplace_back(flags->window.get());
  return s;
}

// ---- avatar panel ----

void AvatarPanel::Start() {
  Identity::EnsureAvatar();
  avatarSub_ = Identity::OnPlayerAvatarChanged.Subscribe([this] { ReloadActiveAvatar(); });
  // Start does not read the room's list, so the player's own avatar stays up until the first room
  // update.
  if (followRoom_) roomSub_ = Identity::OnRoomPlayersUpdated.Subscribe([this] { ReloadContent(); });
  ReloadActiveAvatar();
}

void AvatarPanel::OnDestroy() {
  avatarSub_.Reset();
  roomSub_.Reset();
}

void AvatarPanel::ReloadActiveAvatar() {
  SetPicture(mainAvatar.get(), IdentityArt::AvatarPicture(Prefs::SelectedAvatar()));
}

void AvatarPanel::ClearItems() {
  for (auto& r : items)
    if (auto* g = r.get()) engine::Destroy(g);
  // AddItem derives the offset from the list's size, so it must be empty for the next row to begin
  // at the edge.
  items.clear();
}

void AvatarPanel::AddItem(int avatarId) {
  auto* p = panel.get();
  if (!p) return;
  // Each place is one avatar plus half a gap from the last. With fromRight the offset is negative,
  // so the row grows leftwards from the right edge: at size 40 the third avatar sits 80 and one
  // full gap in.
  const float step = float(items.size()) * (itemSize + th::kGap * 0.5f);
  auto* img = th::Picture(p, "avatar", IdentityArt::AvatarPicture(avatarId), fromRight ? th::kRight : th::kLeft,
                          Vec2(fromRight ? -step : step, 0), Vec2(itemSize));
  img->cornerRadius = th::kRadius * 0.5f;
  items.emplace_back(img->gameObject());
}

void AvatarPanel::ReloadContent() {
  // Both tests leave the row as it is: no function set, or no room client. An empty list is
  // different and clears the row.
  if (!Identity::roomAvatarIds) return;
  auto ids = Identity::roomAvatarIds();
  if (!ids) return;
  ShowAvatars(*ids);
}

void AvatarPanel::ShowAvatars(const std::vector<int>& avatarIds) {
  if (auto* m = mainAvatar.get()) m->gameObject()->SetActive(false);
  ClearItems();
  const int count = int(IdentityArt::Avatars().size());
  for (int id : avatarIds) {
    // The limit counts avatars shown, so negative ids, which are skipped, use no place. With 10
    // pictures, ids 3, -1 and 12 show avatars 3 and 0.
    if (int(items.size()) >= MaxAvatarCount) break;
    if (id < 0) continue;
    AddItem(id < count ? id : 0);
  }
}

void AvatarPanel::StartRaceLoadAvatars() {
  if (auto* m = mainAvatar.get()) m->gameObject()->SetActive(false);
  ClearItems();
  raceAdded_ = 0;
  // Cancelling first keeps a second call from leaving two timers running. Avatars then come at 0.0
  // to 0.5 seconds, and the seventh call ends the timer.
  CancelInvoke(&AvatarPanel::AddRandom);
  InvokeRepeating(&AvatarPanel::AddRandom, 0.0f, 0.1f);
}

void AvatarPanel::AddRandom() {
  // A separate counter ends this even when AddItem adds nothing because the panel is gone.
  if (raceAdded_ >= 6) {
    CancelInvoke(&AvatarPanel::AddRandom);
    return;
  }
  const int count = int(IdentityArt::Avatars().size());
  AddItem(count > 0 ? engine::Random::Range(0, count) : 0);
  ++raceAdded_;
}

AvatarPanel* AvatarPanel::Build(Transform* parent, Vec2 anchor, Vec2 position, bool followRoom) {
  auto* root = GameObject::Create("AvatarPanel", parent);
  th::Place(root, anchor, position, Vec2(8 * 62, 60));
  auto* a = root->AddComponent<AvatarPanel>();
  a->followRoom_ = followRoom;
  a->panel = root->transform();
  auto* main = th::Picture(root->transform(), "mainAvatar", "", th::kLeft, Vec2(0), Vec2(56));
  main->cornerRadius = th::kRadius * 0.5f;
  a->mainAvatar = main;
  return a;
}

void EnableRoomAvatarsInLevelShell() {
  static engine::Subscription sub;
  if (sub.active()) return;
  sub = engine::SceneManager::sceneLoaded().Subscribe([](engine::Scene& scene, engine::LoadSceneMode) {
    // raceMode is read when the scene loads, so it must be set before that.
    if (scene.name() != GameState::GameSceneName || GameState::raceMode) return;
    // Under the HUD, so it hides with it (finish screens, the hide-interface switch).
    auto* hud = GameObject::Find("HUD");
    auto* canvas = th::Canvas("RoomAvatarsCanvas", 15, hud ? hud->transform() : nullptr);
    auto* a = AvatarPanel::Build(canvas->transform(), th::kTopRight, Vec2(-16, -100));
    // Size and side are set before any avatar is added, as AddItem reads them. The main avatar was
    // placed at the left by Build and is moved to match.
    a->itemSize = 40;
    a->fromRight = true;
    if (auto* m = a->mainAvatar.get()) th::Place(m->gameObject(), th::kRight, Vec2(0), Vec2(a->itemSize));
  });
}

// ---- preview scenes ----

namespace {
void BuildPreview(const char* open) {
  // Drawn before the pickers are built, so their first outline already marks it.
  Identity::EnsureAvatar();
  auto* canvas = th::Canvas("IdentityCanvas");
  auto* ct = canvas->transform();
  auto* avatars = AvatarSelectCanvas::Build(ct);
  auto* flags = FlagsSelectCanvas::Build(ct);
  StaticCanvas::Build(ct, avatars, flags);
  std::string what = open;
  if (what == "avatars") avatars->Open();
  if (what == "flags") flags->Open();
  // Unlike the pickers, the PIN panel starts visible. The confirm panel stands hidden until
  // PinControl accepts the PIN.
  if (what == "pin") {
    auto* confirm = th::Panel(ct, "pnlDeleteConfirm", th::kCenter, Vec2(0), Vec2(520, 240), "Delete account?");
    confirm->SetActive(false);
    PanelUserPin::Build(ct, confirm);
  }
}
}  // namespace

void RegisterIdentityScenes() {
  // The scenes differ only in what BuildPreview opens over the same bar and pickers.
  engine::SceneManager::RegisterBuilder("identity_avatars", [](engine::Scene&) { BuildPreview("avatars"); });
  engine::SceneManager::RegisterBuilder("identity_flags", [](engine::Scene&) { BuildPreview("flags"); });
  engine::SceneManager::RegisterBuilder("identity_pin", [](engine::Scene&) { BuildPreview("pin"); });
}

}  // namespace game
