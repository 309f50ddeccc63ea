/*
 * Shows whether the configuration, the server list and the menu server connection came up, and
 * lets the player run the start-up again. The results are static fields of WebReklamId and
 * NetworkMainMenu; ConnectionCheck::Read copies them each frame, and a change redraws the canvas.
 * CheckStart sets the starting states and opens the panel on failure or delay. ServerListChips
 * mirrors the server buttons as chips inside the panel. Build creates the objects and must wire
 * canvas, list and row, as the components skip the work that needs them when these are null.
 */
#include "game/menus/ConnectionCheck.h"
#include "game/ui/Lang.h"

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "game/core/GameState.h"
#include "game/menus/MenuBuild.h"
#include "game/menus/MenuScenes.h"
#include "game/online/OnlineLink.h"
#include "game/social/NetworkMainMenu.h"
#include "game/ui/Theme.h"

namespace game {

namespace th = game::theme;
namespace ui = engine::ui;
using engine::GameObject;
using engine::Vec2;

// ---- the panel

void ConnectionCheckCanvas::ConnectionStatusChanged(const ConnectionCheck& cc) {
  // The index ties each status to its error text and its row: 0 configuration, 1 server list, 2
  // menu server, the order in which Build fills icons and messages.
  const ConnectionStatus st[3] = {cc.statusConfig, cc.statusServers, cc.statusSocket};
  const std::string* err[3] = {&cc.errConfig, &cc.errServers, &cc.errSocket};
  for (int k = 0; k < 3; ++k) {
    auto* icon = icons[size_t(k)].get();
    auto* msg = messages[size_t(k)].get();
    if (!icon || !msg) continue;
    switch (st[k]) {
      case ConnectionStatus::Wait:
        icon->text = iconWait;
        icon->color = msg->color = colorWait;
        msg->text = lang::T("Waiting...");
        break;
      case ConnectionStatus::Success:
        icon->text = iconSuccess;
        icon->color = msg->color = colorSuccess;
        msg->text = lang::T("OK");
        break;
      case ConnectionStatus::Fail:
        icon->text = iconFail;
        icon->color = msg->color = colorFail;
        msg->text = *err[k];
        th::FitText(msg);
        break;
      case ConnectionStatus::Unset:
        icon->text.clear();
        icon->color = msg->color = engine::Vec4(0, 0, 0, 1);
        msg->text.clear();
        break;
    }
  }
  // Retry is offered while anything is still waiting too, not just after a failure.
  if (auto* r = btnRetry.get()) r->SetActive(!cc.allOK);
}

// Clears the texts alone; the statuses live in ConnectionCheck, so the rows stay blank until its
// next change redraws them.
void ConnectionCheckCanvas::ResetStatus() {
  for (int k = 0; k < 3; ++k) {
    if (auto* i = icons[size_t(k)].get()) i->text.clear();
    if (auto* m = messages[size_t(k)].get()) m->text.clear();
  }
}

void ConnectionCheckCanvas::Show() {
  if (auto* p = panel.get()) p->SetActive(true);
}

void ConnectionCheckCanvas::On_Close() {
  if (auto* p = panel.get()) p->SetActive(false);
}

void ConnectionCheckCanvas::On_Retry() {
  engine::Log::Info("ConnectionCheck: retry, the start-up runs again");
  // The configuration fetch and the menu client live across scenes: they are made
  // again so the whole start-up repeats, not only its scenes.
  if (auto* w = WebReklamId::i()) engine::Destroy(w->gameObject());
  // Static fields outlive the destroyed object; the old statuses and error texts would otherwise
  // stay until something overwrote them.
  WebReklamId::getConfigStatus = WebReklamId::getServersStatus = ConnectionStatus::Unset;
  WebReklamId::getConfigErrorMessage.clear();
  WebReklamId::getServersErrorMessage.clear();
  StartRoutine(Restart());
}

engine::Routine ConnectionCheckCanvas::Restart() {
  co_await engine::NextFrame{};  // the old objects are gone at the end of the frame
  // Must follow the frame wait, so that the new persistent objects are not made beside the old
  // ones.
  if (MenuScenes::online) AddPersistentOnlineObjects();
  if (!engine::SceneManager::LoadScene(MenuScenes::PreInit)) engine::Log::Error("ConnectionCheck: cannot load preinit");
}

// ---- the check

void ConnectionCheck::Start() { StartRoutine(CheckStart()); }

engine::Routine ConnectionCheck::CheckStart() {
  // 1. Everything waits, but what this process already has.
  WebReklamId::getConfigStatus = WebReklamId::randomReklam ? ConnectionStatus::Success : ConnectionStatus::Wait;
  WebReklamId::getServersStatus = !GameState::GameServers.empty() ? ConnectionStatus::Success : ConnectionStatus::Wait;
  // The menu client outlives the scene: a connection still open stays OK rather
  // than waiting for an answer that already came.
  auto* menu = NetworkMainMenu::i();
  if (!(menu && menu->IsOpen() && NetworkMainMenu::SocketConnStatus == ConnectionStatus::Success))
    NetworkMainMenu::SocketConnStatus = ConnectionStatus::Wait;
  Read();
  // Drawn without asking Read for a change: Read has just stored these values, so the next Update
  // would see nothing new in them.
  if (auto* c = canvas.get()) c->ConnectionStatusChanged(*this);
  // 2. A failure after one second shows the panel at once.
  co_await engine::Seconds{1};
  Read();
  if (isErr) {
    if (auto* c = canvas.get()) c->Show();
    // Fires only at this one-second check; a failure that comes later can open the panel below,
    // but without the event.
    if (OnErr.Count() > 0) OnErr.Invoke();
  }
  // 3. Anything not done after five seconds shows it too.
  co_await engine::Seconds{4};
  Read();
  // allOK is false for Wait and Unset as well as Fail, so a slow connection counts too.
  if (!allOK)
    if (auto* c = canvas.get()) c->Show();
}

// The comparison comes before the copy, or every call would report no change. Error texts count as
// well, so a new message under an unchanged Fail is redrawn. While something waits and nothing has
// failed, allOK and isErr are both false.
bool ConnectionCheck::Read() {
  const ConnectionStatus c = WebReklamId::getConfigStatus, s = WebReklamId::getServersStatus,
                         m = NetworkMainMenu::SocketConnStatus;
  const bool changed = c != statusConfig || s != statusServers || m != statusSocket ||
                       errSocket != NetworkMainMenu::SocketErrorMessage ||
                       errConfig != WebReklamId::getConfigErrorMessage ||
                       errServers != WebReklamId::getServersErrorMessage;
  statusConfig = c;
  statusServers = s;
  statusSocket = m;
  errConfig = WebReklamId::getConfigErrorMessage;
  errServers = WebReklamId::getServersErrorMessage;
  errSocket = NetworkMainMenu::SocketErrorMessage;
  waitConfig = c == ConnectionStatus::Wait;
  waitServers = s == ConnectionStatus::Wait;
  waitSocket = m == ConnectionStatus::Wait;
  okConfig = c == ConnectionStatus::Success;
  okServers = s == ConnectionStatus::Success;
  okSocket = m == ConnectionStatus::Success;
  failConfig = c == ConnectionStatus::Fail;
  failServers = s == ConnectionStatus::Fail;
  failSocket = m == ConnectionStatus::Fail;
  allOK = okConfig && okServers && okSocket;
  isErr = failConfig || failServers || failSocket;
  return changed;
}

// ---- the server chips

void ServerListChips::Start() {
  // The callback holds a Ref and tests it, since the list may be gone when the event fires.
  engine::Ref<ServerListPanelManager> ref = list;
  // The menu server confirmed this player: its button becomes the active one (and a
  // server it left is no longer shown as active).
  registered_ = NetworkMainMenu::OnRegistered.Subscribe([ref](const std::string&) {
    if (auto* m = ref.get()) {
      m->ButtonlariPasiflestir();
      m->AktifServerButonAktiflestir();
    }
  });
}

// Rebuilds the chips when the buttons differ in number, name or order, or when a chip's label is
// gone; on other frames it just recolours them.
void ServerListChips::LateUpdate() {
  auto* m = list.get();
  auto* r = row.get();
  if (!m || !r) return;
  const auto buttons = m->Buttons();
  bool same = buttons.size() == chips_.size();
  for (std::size_t k = 0; same && k < buttons.size(); ++k)
    same = chips_[k].name == buttons[k]->gameObject()->name && chips_[k].text.get();
  if (!same) {
    for (auto& c : chips_)
      if (auto* b = c.back.get()) {
        // A destroyed object lasts until the end of the frame, so the old chip is detached to
        // leave the row before its replacement is added.
        b->transform()->SetParent(nullptr);
        engine::Destroy(b->gameObject());
      }
    chips_.clear();
    // Counting at least one button avoids dividing by zero when the list is empty.
    const float gap = 8, n = float(std::max<std::size_t>(buttons.size(), 1));
    // Shares out what the gaps leave, up to 150: with a rowWidth of 580, five buttons get (580 -
    // 32) / 5 = 109.6 each, while three would get 188 and are capped.
    const float w = std::min(150.0f, (rowWidth - gap * (n - 1)) / n);
    for (std::size_t k = 0; k < buttons.size(); ++k) {
      auto* b = buttons[k];
      auto* label = b->txtName.get();
      if (label) label->SetEnabled(false);  // shown by the chip
      auto* g = GameObject::Create("chip-" + b->gameObject()->name, r->transform());
      th::Place(g, th::kTopLeft, Vec2(float(k) * (w + gap), 0), Vec2(w, 40));
      auto* img = g->AddComponent<ui::Image>();
      img->cornerRadius = th::kRadius;
      img->color = th::kPanelRaised;
      img->outlineWidth = 2;
      auto* t = th::Label(g->transform(), "caption", label ? label->text : "", th::kSmall,
                          ui::TextAnchor::MiddleCenter, th::kCenter, Vec2(0), Vec2(w - 12, 36));
      th::FitText(t);
      chips_.push_back({b->gameObject()->name, img, t});
    }
  }
  // Indexing buttons by k holds here because chips_ now matches it one to one.
  for (std::size_t k = 0; k < chips_.size(); ++k) {
    // The active server is recognised by its button's colour alone, so activeColor and
    // passiveColor must differ.
    const bool active = buttons[k]->color == m->activeColor;
    if (auto* t = chips_[k].text.get()) t->color = active ? th::kGood : th::kTextDim;
    if (auto* b = chips_[k].back.get()) b->outlineColor = active ? th::kGood : engine::Vec4(0, 0, 0, 0);
  }
}

void ConnectionCheck::Update() {
  if (Read())
    if (auto* c = canvas.get()) c->ConnectionStatusChanged(*this);
}

ConnectionCheck* ConnectionCheck::Build(engine::Transform* canvasT) {
  auto* pop = PopPanel(canvasT, "pnlConnection", "Connection", Vec2(900, 400), nullptr);
  pop->tag = "Untagged";  // opening another pop-up does not hide it
  // Both components sit on objects of their own under the canvas, not in the pop-up, so hiding the
  // panel does not stop their updates or routines.
  auto* cc = GameObject::Create("ConnectionCheck", canvasT)->AddComponent<ConnectionCheck>();
  auto* cv = GameObject::Create("ConnectionCheckCanvas", canvasT)->AddComponent<ConnectionCheckCanvas>();
  cv->panel = pop;
  cv->colorSuccess = th::kGood;
  cv->colorFail = th::kBad;
  cv->colorWait = th::kGold;
  cc->canvas = cv;
  auto* pt = PanelOf(pop)->transform();
  const char* lines[3] = {"Configuration", "Server list", "Menu server"};
  const char* names[3] = {"Config", "Servers", "Socket"};
  for (int k = 0; k < 3; ++k) {
    // The rows sit 64 apart at -80, -144 and -208; the game server line at -272 continues the
    // step.
    const float y = -80 - float(k) * 64;
    th::Label(pt, std::string("lbl") + names[k], lines[k], th::kBody, ui::TextAnchor::MiddleLeft, th::kTopLeft,
              Vec2(40, y), Vec2(190, 44), th::kText);
    cv->icons[size_t(k)] = th::Label(pt, std::string("icon") + names[k], "", th::kHeading,
                                     ui::TextAnchor::MiddleCenter, th::kTopLeft, Vec2(232, y), Vec2(44, 44));
    auto* msg = th::Label(pt, std::string("txt") + names[k], "", th::kBody, ui::TextAnchor::MiddleLeft,
                          th::kTopLeft, Vec2(284, y + 6), Vec2(580, 56));
    msg->wrap = true;  // error texts run long: two lines, then smaller
    cv->messages[size_t(k)] = msg;
  }
  // The game servers, the menu server's marked once it registered this player.
  th::Label(pt, "lblGameServers", "Game servers", th::kBody, ui::TextAnchor::MiddleLeft, th::kTopLeft,
            Vec2(40, -272), Vec2(230, 44), th::kText);
  auto* row = GameObject::Create("pnlServerList", pt);
  th::Place(row, th::kTopLeft, Vec2(284, -274), Vec2(580, 40));
  auto* servers = GameObject::Create("ServerListPanelManager", canvasT)->AddComponent<ServerListPanelManager>();
  // The real buttons are kept outside the pop-up; the chips in its row stand for them there.
  servers->panel = GameObject::Create("serverButtons", servers->transform());
  servers->activeColor = th::kGood;
  servers->passiveColor = th::kTextDim;
  auto* chips = servers->gameObject()->AddComponent<ServerListChips>();  // runs while the panel is shut
  chips->list = servers;
  chips->row = row;
  // The button callbacks capture a Ref rather than cv, so a press after the canvas component is
  // gone does nothing.
  engine::Ref<ConnectionCheckCanvas> ref(cv);
  cv->btnRetry = th::Button(pt, "btnRetry", "Retry", th::kBottomLeft, Vec2(40, 28), Vec2(220, 52),
                            th::ButtonKind::Primary, [ref] {
                              if (auto* c = ref.get()) c->On_Retry();
                            })
                     ->gameObject();
  cv->btnClose = th::Button(pt, "btnConnectionClose", "Close", th::kBottomRight, Vec2(-40, 28), Vec2(220, 52),
                            th::ButtonKind::Secondary, [ref] {
                              if (auto* c = ref.get()) c->On_Close();
                            })
                     ->gameObject();
  // Lies on the canvas outside the pop-up, so the panel can be opened again after Close.
  th::Button(canvasT, "btnConnection", "Status", th::kBottomRight, Vec2(-126, 8), Vec2(76, 32),
             th::ButtonKind::Secondary, [ref] {
               if (auto* c = ref.get()) c->Show();
             });
  return cc;
}

}  // namespace game
