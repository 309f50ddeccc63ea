// The main menu's doors to the other screens (shop, wheel, cases) and its small
// offers: the score booster in the top bar, the booster-case progress, the return gift.
#include "engine/audio/Audio.h"
#include "engine/core/Scene.h"
#include "game/menus/Booster.h"
#include "game/menus/MainMenuScript.h"
#include "game/menus/MenuBuild.h"
#include "game/menus/MenuScenes.h"
#include "game/menus/ReturnReward.h"
#include "game/menus/Shop.h"

namespace game {

namespace th = theme;
namespace ui = engine::ui;
using engine::GameObject;
using th::Vec2;
using th::Vec4;

// Creates the shop button, the wheel button, the two case buttons, the progress row and the
// booster box, in that order. A button whose screen is unavailable is still created and then
// switched off, so the references stored in the menu are filled either way. The click handlers
// hold a Ref and test it on each click, so a click does nothing once the menu no longer resolves.
void AddMenuExtras(MainMenuScript& menu, engine::Transform* nav, float) {
  engine::Ref<MainMenuScript> ref(&menu);
  auto* shop = MenuButton(nav, "btnShop", "Shop", 0, [] {
    // The shop is looked up at click time instead of being captured, so this button does not need
    // the shop to exist yet when the column is built.
    if (auto* s = ShopManager::i()) s->Open();
  });
  shop->gameObject()->SetActive(ShopLink::Ready());  // nothing to sell without the item catalogue
  auto* wheel = MenuButton(nav, "btnWheel", "Lucky wheel", 0, [ref] {
    if (auto* s = ref.get()) s->loadKutuScene("wheel");
  });
  menu.btnWheel = wheel->gameObject();
  wheel->gameObject()->SetActive(MenuScenes::Exists(MenuScenes::Wheel));
  // Asked once for both case buttons. RegisterMenuScenes registers no builder under this name, so
  // they stay hidden unless one has been registered elsewhere before the menu is built.
  const bool cases = MenuScenes::Exists(MenuScenes::Kutu);
  struct {
    const char* name;
    const char* caption;
    const char* kind;
  } kinds[] = {{"btnCaseKnife", "Cases", "knife"}, {"btnCaseBooster", "Booster case", "booster"}};
  for (auto& k : kinds) {
    // The handler captures its own string copy, because the kinds array is local and gone by the
    // time of a click.
    std::string kind = k.kind;
    auto* b = MenuButton(nav, k.name, k.caption, 0, [ref, kind] {
      if (auto* s = ref.get()) s->loadKutuScene(kind);
    });
    // Stored in table order: index 0 opens "knife", index 1 "booster".
    menu.caseButtons.emplace_back(b->gameObject());
    b->gameObject()->SetActive(cases);
  }

  // Booster-case progress: a thin bar that fills over an hour of run time, and the count.
  auto* row = GameObject::Create("BoostCase", nav);
  th::Place(row, th::kTop, Vec2(0), Vec2(226, 40));
  // The count label and the bar are assigned further down, so neither is set yet while the
  // component is being added.
  auto* widget = row->AddComponent<BoostCaseManager>();
  th::Label(row->transform(), "lblBoostCase", "Next booster case", th::kSmall, ui::TextAnchor::UpperLeft, th::kTopLeft,
            Vec2(2, 0), Vec2(170, 22), th::kTextDim);
  widget->txtCount = th::Label(row->transform(), "txtBoostCaseCount", "0x", th::kSmall, ui::TextAnchor::UpperRight,
                               th::kTopRight, Vec2(-2, 0), Vec2(50, 22), th::kGold);
  auto* track = GameObject::Create("track", row->transform());
  // The track sits 4 above the row's bottom and is 8 high, so it ends at 12. With the 22 high
  // labels at the top of the 40 high row, 6 units stay free between them.
  th::Place(track, th::kBottomLeft, Vec2(0, 4), Vec2(226, 8));
  auto* trackImg = track->AddComponent<ui::Image>();
  trackImg->color = th::kPanelRaised;
  trackImg->cornerRadius = 4;
  trackImg->raycastTarget = false;
  auto* fill = GameObject::Create("bar", track->transform());
  // Created at the track's full width of 226 and placed at its left edge, so a smaller width
  // leaves the gap on the right. The widget receives this transform, not the image, because
  // progress is a matter of size.
  auto* fillRt = th::Place(fill, th::kLeft, Vec2(0), Vec2(226, 8));
  auto* fillImg = fill->AddComponent<ui::Image>();
  fillImg->color = th::kGold;
  fillImg->cornerRadius = 4;
  fillImg->raycastTarget = false;
  widget->progressBar = fillRt;

  // Score booster: a row of the navigation column.
  auto* booster = BuildBoosterBox(nav, th::kTop, Vec2(0), 226);
  // Only the menu's box gets this extra component, which shares the header label with the manager.
  // Other callers of BuildBoosterBox get the box without it.
  booster->gameObject()->AddComponent<MainMenuBoosterText>()->text = booster->txtHeader;
}

// Builds the box at the given width and returns its manager, so a caller can add to the same
// object. The lower row limits the width: the duration label ends at 118 and the button starts at
// width - 106. At 226 that is 120, leaving 2 units; below 224 the two would overlap.
BoosterManager* BuildBoosterBox(engine::Transform* parent, Vec2 anchor, Vec2 position, float width) {
  auto* box = GameObject::Create("BoosterBox", parent);
  th::Place(box, anchor, position, Vec2(width, 70));
  auto* boxImg = box->AddComponent<ui::Image>();
  boxImg->color = th::kPanelRaised;
  boxImg->cornerRadius = th::kRadius * 0.6f;
  boxImg->raycastTarget = false;
  auto* booster = box->AddComponent<BoosterManager>();
  // The container is the manager's own object, so switching it off switches the manager off with
  // it.
  booster->container = box;
  auto* bt = box->transform();
  booster->txtHeader = th::Label(bt, "txtBoosterHeader", "Activate your booster", th::kSmall,
                                 ui::TextAnchor::MiddleLeft, th::kTopLeft, Vec2(8, -2), Vec2(width - 50, 24),
                                 th::kTextDim);
  th::FitText(booster->txtHeader.get());
  booster->txtFactor = th::Label(bt, "txtBoosterFactor", "3x", th::kHeading, ui::TextAnchor::MiddleLeft,
                                 th::kBottomLeft, Vec2(8, 6), Vec2(46, 30), th::kGold);
  booster->txtDuration = th::Label(bt, "txtBoosterDuration", "10:00", th::kBody, ui::TextAnchor::MiddleLeft,
                                   th::kBottomLeft, Vec2(54, 6), Vec2(64, 30), th::kText);
  engine::Ref<BoosterManager> bref(booster);
  booster->boosterButton = th::Button(bt, "btnBooster", "Activate", th::kBottomRight, Vec2(-6, 6), Vec2(100, 34),
                                      th::ButtonKind::Primary, [bref] {
                                        if (auto* b = bref.get()) b->On_BoosterButton();
                                      })
                               ->gameObject();
  // Takes the same corner and width as the Activate button, so the two must not be shown together.
  booster->txtRemaining = th::Label(bt, "txtBoosterRemaining", "", th::kHeading, ui::TextAnchor::MiddleRight,
                                    th::kBottomRight, Vec2(-8, 6), Vec2(100, 30), th::kGood);
  booster->txtRemainingInfo = th::Label(bt, "txtBoosterActive", "ON", th::kSmall, ui::TextAnchor::MiddleRight,
                                        th::kTopRight, Vec2(-8, -2), Vec2(36, 22), th::kGood);
  return booster;
}

// Adds the shop, then the gift panel and the manager that holds it. The gift gets no onClose, so
// PopPanel adds no Close button of its own; the one added below goes through the reward component
// instead.
void AddMenuPanels(MainMenuScript& menu, engine::Transform* canvas) {
  AddShop(menu, canvas);

  // The return gift.
  auto* gift = PopPanel(canvas, "pnlReturnGift", "Welcome back!", Vec2(560, 330), nullptr);
  gift->tag = "Untagged";  // the other pop-ups never hide it
  auto* gp = PanelOf(gift)->transform();
  auto* reward = gift->AddComponent<NotificationRewardCanvas>();
  gift->AddComponent<engine::audio::AudioSource>();
  th::Label(gp, "txtGiftText", "Here is a gift for coming back:", th::kBody, ui::TextAnchor::MiddleCenter, th::kTop,
            Vec2(0, -70), Vec2(500, 36), th::kTextDim);
  reward->txtAmount = th::Label(gp, "txtGiftAmount", "", th::kTitle + 8, ui::TextAnchor::MiddleCenter, th::kCenter,
                                Vec2(0, 10), Vec2(400, 70), th::kGold);
  reward->txtAmount->bold = true;
  engine::Ref<NotificationRewardCanvas> rref(reward);
  reward->btnClaim = th::Button(gp, "btnGiftClaim", "Claim", th::kBottom, Vec2(0, 28), Vec2(220, 54),
                                th::ButtonKind::Primary, [rref] {
                                  if (auto* r = rref.get()) r->On_Claim();
                                })
                         ->gameObject();
  // Occupies exactly the same rectangle as the Claim button, so only one of them may be active at
  // a time.
  reward->btnReceived = th::Button(gp, "btnGiftReceived", "Received!", th::kBottom, Vec2(0, 28), Vec2(220, 54),
                                   th::ButtonKind::Primary, [rref] {
                                     if (auto* r = rref.get()) r->On_Received();
                                   })
                            ->gameObject();
  // Closing runs the same handler as the Received button, so both ways out of the panel have the
  // same effect.
  reward->btnClose = th::BackButton(gp, [rref] {
                       if (auto* r = rref.get()) r->On_Received();
                     }, "Close")->gameObject();
  // Sits on the canvas and not on the gift panel, which starts hidden, so the manager does not
  // depend on the panel being active.
  auto* notes = canvas->gameObject()->AddComponent<NotificationsManager>();
  notes->notifyRewCanvas = gift;
  (void)menu;
}

}  // namespace game
