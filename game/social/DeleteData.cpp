// The account-deletion screen: confirm, request, then wipe or show the error.
#include "game/social/DeleteData.h"
#include "game/ui/Lang.h"

#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/platform/PrefStore.h"
#include "engine/platform/Services.h"
#include "game/profile/CachedPrefs.h"
#include "game/profile/Prefs.h"
#include "game/social/NetworkMainMenu.h"
#include "game/ui/Theme.h"

namespace game {

namespace th = theme;
using engine::GameObject;
using engine::Transform;
using engine::Vec2;
namespace ui = engine::ui;

namespace {
// An empty reference is skipped, so callers need not check whether a panel has been built or still
// exists.
void Show(const engine::Ref<GameObject>& g, bool on) {
  if (auto* p = g.get()) p->SetActive(on);
}
}  // namespace

// Without a screen instance no deletion can be running, so the answer is false.
bool DeleteData::InProgress() {
  auto* d = i();
  return d && d->inprogess;
}

void DeleteData::Awake() { SetInstance(this); }
void DeleteData::OnDestroy() { ClearInstance(this); }

void DeleteData::SetInProgressStatus(bool status) { inprogess = status; }

void DeleteData::WaitDataConfirmButtons() {
  Show(btnConfirmOk, false);
  Show(btnConfirmClose, false);
  Show(pnlConfirm, true);
  // Drops a timer left from an earlier opening. Without this, closing after 1.5 seconds and
  // reopening would bring the buttons up half a second later instead of after the full two.
  CancelInvoke(&DeleteData::ShowConfirmButtons);
  Invoke(&DeleteData::ShowConfirmButtons, 2.0f);
}

void DeleteData::ShowConfirmButtons() {
  Show(btnConfirmOk, true);
  Show(btnConfirmClose, true);
}

void DeleteData::On_DeleteConfirmClicked() {
  // Raised before the request goes out: from here on SaveDataMayBeSent refuses, so no save can
  // follow the deletion and write the record back to the server.
  SetInProgressStatus(true);
  SendDeleteRequest();
  Show(pnlConfirm, false);
  Show(pnlInProgress, true);
}

void DeleteData::SendDeleteRequest() {
  auto* menu = NetworkMainMenu::i();
  // With no open menu connection no answer would ever arrive, so the failure is reported at once.
  if (!menu || !menu->IsOpen()) {
    OnAckFail("no connection to the server");
    return;
  }
  menu->SendDeleteRequest(CachedPrefs::GetString(PString::userid, ""), Prefs::DeviceID());
}

// The device's data is erased only here, once the server has confirmed. The in-progress flag stays
// set, which keeps saves blocked while the done panel is open.
void DeleteData::OnAckSuccess(int count_scores) {
  lastCountScores = count_scores;
  CachedPrefs::Store().DeleteAll();
  CachedPrefs::Store().Save();
  engine::Log::Info("DeleteData: the server removed " + std::to_string(count_scores) + " scores");
  Show(pnlInProgress, false);
  Show(pnlDone, true);
}

void DeleteData::OnAckFail(const std::string& error) {
  // Lets saves go out again; nothing on the device has been erased on this path.
  SetInProgressStatus(false);
  if (auto* t = txtError.get()) t->text = error;
  Show(pnlInProgress, false);
  Show(pnlError, true);
}

void DeleteData::On_CloseGame() {
  // Wiped a second time, because other code may have written preferences since the server's
  // answer.
  CachedPrefs::Store().DeleteAll();
  CachedPrefs::Store().Save();
  if (Hooks::quit) Hooks::quit();
  // Reached when there is no quit hook or the hook returns. The cache is reset before the init
  // scene loads, so the new start does not work with values of the erased account.
  CachedPrefs::ResetPrefCache();
  if (Hooks::loadInit)
    Hooks::loadInit();
  else
    engine::SceneManager::LoadScene("init");
}

DeleteData* DeleteData::Build(Transform* canvas) {
  auto* root = GameObject::Create("DeleteData", canvas);
  root->AddComponent<ui::RectTransform>()->Stretch();
  auto* d = root->AddComponent<DeleteData>();
  auto* rt = root->transform();
  // Shared frame for the four panels: a title and one wrapped text, created inactive so that each
  // appears only when its step is reached.
  auto panel = [&](const char* name, const char* title, const char* text, engine::Vec4 colour) {
    auto* p = th::Panel(rt, name, th::kCenter, Vec2(0), Vec2(560, 300), title);
    th::Label(p->transform(), "text", text, th::kBody, ui::TextAnchor::MiddleCenter, th::kCenter, Vec2(0, 20),
              Vec2(500, 110), colour)
        ->wrap = true;  // two or three lines
    p->SetActive(false);
    return p;
  };
  d->pnlConfirm = panel("pnlConfirm", "Delete account?",
                        "Your progress, friends and scores are erased on the servers and on this device. "
                        "This cannot be undone.",
                        th::kText);
  auto* buttons = GameObject::Create("buttons", d->pnlConfirm->transform());
  buttons->AddComponent<ui::RectTransform>()->Stretch();
  d->confirmButtons = buttons;
  // The handlers capture d as a raw pointer; the buttons are children of d's own object, so they
  // belong to the same hierarchy.
  d->btnConfirmOk = th::Button(buttons->transform(), "btnOk", "Delete", th::kBottom, Vec2(-120, th::kPad),
                               Vec2(200, th::kButtonHeight), th::ButtonKind::Danger,
                               [d] { d->On_DeleteConfirmClicked(); })
                        ->gameObject();
  d->btnConfirmClose = th::Button(buttons->transform(), "btnClose", "Keep", th::kBottom, Vec2(120, th::kPad),
                                  Vec2(200, th::kButtonHeight), th::ButtonKind::Secondary,
                                  [d] { d->pnlConfirm->SetActive(false); })
                           ->gameObject();
  d->pnlInProgress = panel("pnlInProgress", "Deleting", "Waiting for the server...", th::kTextDim);
  d->pnlDone = panel("pnlDone", "Account deleted", "Your data was erased. The game starts over.", th::kGood);
  th::Button(d->pnlDone->transform(), "btnCloseGame", "Close", th::kBottom, Vec2(0, th::kPad),
             Vec2(220, th::kButtonHeight), th::ButtonKind::Primary, [d] { d->On_CloseGame(); });
  d->pnlError = panel("pnlError", "Deletion failed", "", th::kBad);
  // Finds the label by the name "text" that the panel lambda gives it; renaming it there would
  // break this lookup, whose result is not checked for null.
  d->txtError = d->pnlError->transform()->Find("text")->gameObject()->GetComponent<ui::Text>();
  th::BackButton(d->pnlError->transform(), [d] { d->pnlError->SetActive(false); });
  return d;
}

// The gate to pass before sending a record: no deletion may be running and the player must be
// signed in. Each refusal is logged; who only labels the sign-in message and does not affect the
// result.
bool DeleteData::SaveDataMayBeSent(const std::string& who) {
  if (InProgress()) {
    engine::Log::Info("DeleteData.i.inprogess == true - savedata wont be sent");
    return false;
  }
  if (!engine::SignIn::IsSignedIn()) {
    engine::Log::Info(who + "SendSaveData: oturum acik degil, save gonderilmedi");
    return false;
  }
  return true;
}

}  // namespace game
