// The room's chat feed, player list, friend-request pop-up and room code.
#include "game/social/ui/RoomSocial.h"
#include "game/ui/Lang.h"

#include <algorithm>
#include <cctype>

#include "engine/core/Dispatcher.h"
#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/core/Scene.h"
#include "engine/input/Input.h"
#include "engine/platform/Settings.h"
#include "game/config/ConfigApi.h"
#include "game/config/Util.h"
#include "game/core/GameState.h"
#include "game/level/MapSceneList.h"
#include "game/profile/CachedPrefs.h"
#include "game/profile/Identity.h"
#include "game/profile/Prefs.h"
#include "game/social/NetworkFriends.h"
#include "game/ui/Theme.h"
#include "net/http/Client.h"

namespace game {

namespace th = theme;
namespace ui = engine::ui;
using engine::GameObject;
using engine::Transform;
using engine::Vec2;
using engine::Vec4;

namespace {

// Builds and drives the social overlay of the level: chat lines, a Tab-toggled player list with
// friend buttons, a friend-request pop-up and the code under which others can join the room.
// Network events and the shared Network::AllPlayers feed the widgets, and button presses go back
// out through Network. The cached friend list decides what a player's row offers, and replies are
// written into it so that later rebuilds agree. Room codes travel over HTTP, with answers posted
// to the main thread before they touch widgets or GameState. Joining by code fills GameState first
// and loads the scene last.
std::string OwnId() { return CachedPrefs::GetString(PString::u_publicid, ""); }

// The search resumes behind the inserted text, so a replacement that itself contains the pattern
// is not expanded again. The pattern must not be empty.
std::string Replace(std::string s, const std::string& from, const std::string& to) {
  for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size())) s.replace(p, from.size(), to);
  return s;
}

// Percent-encodes byte by byte, so multi-byte UTF-8 characters become several escapes. A space,
// 0x20, gives high nibble 2 and low nibble 0, hence "%20". The loop variable is unsigned because a
// negative char would be an invalid argument for isalnum and a wrong index into the hex digits.
std::string UrlPart(const std::string& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(char(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

// Text made only of blanks gives an empty string. Otherwise both ends are kept inclusively, hence
// the + 1: for "  ab\n" the first kept index is 2 and the last is 3, so two characters are copied.
std::string Trimmed(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// A line that removes itself after its time.
class ChatTextItem : public engine::Component {
 public:
  engine::Ref<ui::Text> text;
};

}  // namespace

// ---------------------------------------------------------------- chat

std::string ChatLineText(const std::string& type, const std::string& data, const std::string& nick,
                         const std::string& numb) {
  // The kind picks the coloured prefix, and only "msg" uses nick and numb: nick "Ada", numb "7"
  // and data "hi" show as "Ada#7: hi". An unknown kind falls through to an empty string, which
  // AddChat shows as "...".
  if (type == "notification") return "<color=#0066ffff>Notification:</color>" + data;
  if (type == "info") return "<color=#18ff00FF>Info:</color>" + data;
  if (type == "king") return "<color=#FFCD00FF>New King:</color> " + data;
  if (type == "msg") return "<color=#ff00baFF>" + nick + "</color><color=#000000ff>#" + numb + ":</color> " + data;
  return {};
}

void ChatCanvas::Awake() { SetInstance(this); }
// The instance has to be compared before ClearInstance runs, since afterwards it could no longer
// tell whether this feed was the current one.
void ChatCanvas::OnDestroy() {
  // A newer feed may have taken over already.
  if (i() == this) NetworkHooks::addChat = {};
  ClearInstance(this);
}

void ChatCanvas::Start() {
  if (auto* c = content.get())
    for (auto* child : c->transform()->children()) engine::Destroy(child->gameObject());
  // The hook captures nothing and goes through the static AddChat, which looks up the current
  // instance on each call. It therefore holds no pointer to a particular feed.
  NetworkHooks::addChat = [](const std::string& kind, const std::string& text, const std::string& nick,
                             const std::string& numb) { AddChat(kind, text, nick, numb); };
}

void ChatCanvas::AddChat(const std::string& type, const std::string& data, const std::string& nick,
                         const std::string& numb) {
  // Callers need not know whether a feed exists: without an instance or its content object the
  // line is dropped silently.
  auto* self = i();
  auto* c = self ? self->content.get() : nullptr;
  if (!c) return;
  const std::string text = ChatLineText(type, data, nick, numb);
  auto* t = th::Label(c->transform(), "line", text.empty() ? "..." : text, th::kSmall, ui::TextAnchor::MiddleLeft,
                      th::kTopLeft, Vec2(0), Vec2(520, 26));
  t->wrap = true;
  t->gameObject()->AddComponent<ChatTextItem>()->text = t;
  t->shadowColor = th::kOutline;
  // Newest first: the older lines move behind it, one line height down each.
  for (auto* older : std::vector<Transform*>(c->transform()->children()))
    if (older != t->transform()) {
      older->SetParent(nullptr, false);
      older->SetParent(c->transform(), false);
    }
  self->Relayout();
  // Lines share one lifetime while DestroyTime is unchanged, so the oldest, at the bottom, goes
  // first. The lines above it keep their places and no new layout is needed.
  engine::Destroy(t->gameObject(), self->DestroyTime);
}

// Positions follow child order, so this has to run after the children are reordered. Three lines
// land at y 0, -28 and -56; the step leaves 2 units between labels that are 26 high.
void ChatCanvas::Relayout() {
  auto* c = content.get();
  if (!c) return;
  float y = 0;
  for (auto* line : c->transform()->children())
    if (auto* rt = line->gameObject()->GetComponent<ui::RectTransform>()) {
      rt->anchoredPosition = Vec2(0, y);
      y -= 28;
    }
}

size_t ChatCanvas::LineCount() const {
  auto* c = content.get();
  return c ? c->transform()->children().size() : 0;
}

// Whether the input field is active is the whole state of the chat box: Return opens a hidden
// field and sends from a visible one, while Escape discards the text and hides it.
void ChatCanvas::Update() {
  auto* in = input.get();
  if (!in) return;
  if (engine::Input::GetKeyDown(engine::KeyCode::Return)) {
    if (!in->gameObject()->activeSelf()) {
      in->gameObject()->SetActive(true);
      in->ActivateInputField();
      if (auto* n = Network::i()) n->ChatInputFocus();
    } else {
      SendInput();
    }
  } else if (engine::Input::GetKeyDown(engine::KeyCode::Escape) && in->gameObject()->activeSelf()) {
    in->SetText("");
    in->gameObject()->SetActive(false);
  }
}

void ChatCanvas::SendInput() {
  auto* in = input.get();
  if (!in) return;
  // The text is handed over through Network's chatInput, which must be set before ChatInputSend is
  // called. Without a Network the text is discarded, and the field closes either way.
  if (auto* n = Network::i()) {
    n->chatInput = in->text();
    n->ChatInputSend();
  }
  in->SetText("");
  in->DeactivateInputField();
  in->gameObject()->SetActive(false);
}

ChatCanvas* ChatCanvas::Build(Transform* canvas) {
  auto* root = GameObject::Create("ChatCanvas", canvas);
  th::Place(root, th::kBottomLeft, Vec2(16, 120), Vec2(540, 300));
  auto* c = root->AddComponent<ChatCanvas>();
  auto* lines = GameObject::Create("lines", root->transform());
  th::Place(lines, th::kTopLeft, Vec2(0), Vec2(540, 250));
  c->content = lines;
  auto* field = th::TextField(root->transform(), "chatInput", "Say something (Enter sends)", th::kBottomLeft, Vec2(0),
                              Vec2(540, 40));
  field->characterLimit = 80;
  // The field starts hidden because Update takes an active field to mean that the player is
  // typing.
  field->gameObject()->SetActive(false);
  c->input = field;
  return c;
}

// ---------------------------------------------------------------- player list

RowFriendState FriendStateOf(const std::string& id) {
  // Later checks override earlier ones, so the order sets the priority: Myself, then Received,
  // Sent, Friend and last Offer. A player found in both the sent and the received requests is
  // reported as Received. Without a cached list even the own id yields NoList.
  const auto& l = NetworkFriends::latest_friendlist;
  if (!l) return RowFriendState::NoList;
  RowFriendState s = RowFriendState::Offer;
  if (l->IsFriend(id)) s = RowFriendState::Friend;
  if (l->HasSent(id)) s = RowFriendState::Sent;
  if (l->HasReceived(id)) s = RowFriendState::Received;
  if (id == OwnId()) s = RowFriendState::Myself;
  return s;
}

void PlayerListCanvas::Start() {
  // Hiding comes first; the developer switch then opens the list through Open, so cursor and
  // subscriptions are set up as for a key press.
  if (auto* p = panel.get()) p->SetActive(false);
  // Developer switch "dev.playerList": the list opens with the level (screenshots).
  if (engine::Settings::GetBool("dev.playerList", false)) Open();
}

void PlayerListCanvas::OnDestroy() {
  infoSub_.Reset();
  replySub_.Reset();
}

bool PlayerListCanvas::IsOpen() const { return panel && panel->activeSelf(); }

void PlayerListCanvas::Update() {
  if (engine::Input::GetKeyDown(engine::KeyCode::Tab)) {
    if (IsOpen())
      On_CloseButton();
    else
      Open();
  }
}

// The list listens to Network only while it is open. Changes made in the meantime are missed,
// which is why ReloadContent has to run here as well as on each update event. On_CloseButton
// undoes the subscriptions and the cursor state, so the panel should not be hidden by other means.
void PlayerListCanvas::Open() {
  if (auto* p = panel.get()) p->SetActive(true);
  engine::Cursor::SetLockState(engine::CursorLockMode::None);
  engine::Cursor::SetVisible(true);
  infoSub_ = Network::OnPlayersInfoUpdated.Subscribe([this] { ReloadContent(); });
  replySub_ = Network::OnSendFriendRequestReply.Subscribe(
      [this](std::string s, std::string m, std::string id) { OnReply(s, m, id); });
  ReloadContent();
  if (OnEnabled.Count() > 0) OnEnabled.Invoke();
}

void PlayerListCanvas::On_CloseButton() {
  if (auto* p = panel.get()) p->SetActive(false);
  infoSub_.Reset();
  replySub_.Reset();
  engine::Cursor::SetLockState(engine::CursorLockMode::Locked);
  engine::Cursor::SetVisible(false);
  if (OnDisabled.Count() > 0) OnDisabled.Invoke();
}

// Adjusts a freshly built row to the cached friend state. Offer changes nothing, so the row keeps
// its active button and the id as secondary text. Sent keeps the button visible but disabled, as a
// sign that the request is out; the remaining states hide it.
void PlayerListCanvas::friends_cache_ui_refresh(Row& r, const std::string& id) {
  auto* b = r.friendButton.get();
  auto* t = r.txtSecondary.get();
  const RowFriendState s = FriendStateOf(id);
  auto hide = [&](const char* text) {
    if (b) b->gameObject()->SetActive(false);
    if (t) t->text = text;
  };
  switch (s) {
    // Without a list it is unknown whether this player is already a friend, so no request is
    // offered and the secondary text is blanked.
    case RowFriendState::NoList: hide(""); break;
    case RowFriendState::Offer: break;
    case RowFriendState::Friend: hide("Already friends"); break;
    case RowFriendState::Received: hide("Received Req"); break;
    case RowFriendState::Myself: hide("Myself"); break;
    case RowFriendState::Sent:
      if (b) {
        th::SetInteractable(b, false);
        th::SetText(th::Caption(b), lang::T("Sent"));
        th::Caption(b)->color = Vec4(0, 0.851f, 0.141f, 1);
      }
      if (t) t->text = lang::T("Request Sent");
      break;
  }
}

void PlayerListCanvas::ReloadContent() {
  auto* c = content.get();
  if (!c) return;
  if (auto* t = txtPlayerCount.get()) t->text = lang::F("{0} Players", {std::to_string(Network::AllPlayers.size())});
  // Rows are rebuilt from scratch rather than updated. The loop runs over a copy of the children
  // because destroying them may alter the original, and the dictionary is cleared along with them
  // because its entries refer to the old rows.
  for (auto* child : std::vector<Transform*>(c->children())) engine::Destroy(child->gameObject());
  dictPlayerListItems.clear();
  if (auto* e = emptyText.get()) e->gameObject()->SetActive(Network::AllPlayers.empty());
  int n = 1;
  const std::string own = OwnId();
  for (const RoomPlayer& p : Network::AllPlayers) {
    // The own row is marked only when the own id is known; otherwise players without an id would
    // match the empty string and be marked too.
    auto* row = th::Row(c, "row", 700, !own.empty() && p.u_publicid == own, 56);
    auto* rt = row->transform();
    th::Label(rt, "order", std::to_string(n), th::kBody, ui::TextAnchor::MiddleCenter, th::kLeft, Vec2(6, 0),
              Vec2(36, 40), th::kTextDim);
    th::Picture(rt, "avatar", IdentityArt::AvatarPicture(p.avatar_id), th::kLeft, Vec2(46, 0), Vec2(46, 46));
    th::Picture(rt, "flag", IdentityArt::FlagPicture(p.flag_id), th::kLeft, Vec2(98, 0), Vec2(46, 30));
    // Rank pictures are requested for 0 to 18 only; a value such as -1 or 19 falls back to 0.
    const int rank = p.rank_id >= 0 && p.rank_id <= 18 ? p.rank_id : 0;
    th::Picture(rt, "rank", IdentityArt::RankPicture(rank), th::kLeft, Vec2(150, 0), Vec2(60, 36));
    const std::string nick =
        p.nick.empty() ? "Player" + std::to_string(engine::Random::Range(12000, 99999)) : p.nick;
    Row r;
    r.row = row;
    r.txtNick = th::Label(rt, "nick", nick, th::kBody, ui::TextAnchor::MiddleLeft, th::kTopLeft, Vec2(220, -2),
                          Vec2(250, 30));
    th::FitText(r.txtNick.get());
    th::Label(rt, "rankText", p.rank_str, th::kSmall, ui::TextAnchor::MiddleLeft, th::kBottomLeft, Vec2(220, 2),
              Vec2(250, 22), th::kTextDim);
    r.txtSecondary = th::Label(rt, "secondary", p.u_publicid, th::kSmall, ui::TextAnchor::MiddleRight, th::kRight,
                               Vec2(-150, 0), Vec2(170, 30), th::kTextDim);
    const std::string id = p.u_publicid;
    // The click handler keeps a Ref and the id instead of pointers to the list or the row, and
    // looks both up when pressed. By then the list may be gone or the row replaced by a rebuild.
    engine::Ref<PlayerListCanvas> self(this);
    r.friendButton = th::Button(rt, "btnFriend", "Add friend", th::kRight, Vec2(-8, 0), Vec2(136, 40),
                                th::ButtonKind::Primary, [self, id] {
                                  auto* s = self.get();
                                  auto* net = Network::i();
                                  if (!s || !net) return;
                                  net->SendFriendsRequest(id);
                                  auto it = s->dictPlayerListItems.find(id);
                                  if (it != s->dictPlayerListItems.end())
                                    if (auto* b = it->second.friendButton.get()) th::SetInteractable(b, false);
                                });
    r.txtError = th::Label(rt, "error", "", th::kSmall, ui::TextAnchor::MiddleRight, th::kBottomRight, Vec2(-150, 0),
                           Vec2(300, 18), th::kBad);
    r.txtError->gameObject()->SetActive(false);
    // A player without an id cannot be sent a request, so the button is hidden. Such a row also
    // stays out of the dictionary, where replies are matched by id.
    if (id.empty()) r.friendButton->gameObject()->SetActive(false);
    friends_cache_ui_refresh(r, id);
    // Comes after the friend-state refresh so that a request which failed earlier hides the button
    // even where the state is still Offer.
    if (sentRequestsFailed.count(id)) r.friendButton->gameObject()->SetActive(false);
    if (!id.empty()) dictPlayerListItems[id] = r;
    ++n;
  }
}

void PlayerListCanvas::OnReply(const std::string& status, const std::string& message, const std::string& id) {
  // The outcome is recorded before the row is looked up, so it counts even if the player has left
  // the list. The next rebuild reads it back through FriendStateOf or sentRequestsFailed. HasSent
  // keeps a repeated reply from adding the id twice.
  if (status == "ok") {
    // Without a cached list there is nothing to record the request in; the next list brings it.
    if (auto& l = NetworkFriends::latest_friendlist; l && !l->HasSent(id)) l->sentRequests.push_back(id);
  } else if (status == "fail") {
    sentRequestsFailed.insert(id);
  }
  auto it = dictPlayerListItems.find(id);
  if (it == dictPlayerListItems.end()) {
    engine::Log::Info("On_SendFriendRequestReply not found: " + id);
    return;
  }
  Row& r = it->second;
  if (auto* t = r.txtSecondary.get()) t->text = message;
  if (auto* b = r.friendButton.get()) {
    const bool ok = status == "ok";
    th::SetText(th::Caption(b), lang::T(ok ? "Sent" : "Failed"));
    th::Caption(b)->color = ok ? Vec4(0, 1, 0, 1) : Vec4(1, 0, 0, 1);
    th::SetInteractable(b, false);
  }
  if (status == "fail")
    if (auto* e = r.txtError.get()) {
      e->text = message;
      e->gameObject()->SetActive(true);
    }
}

PlayerListCanvas* PlayerListCanvas::Build(Transform* canvas) {
  // The component sits on a holder that stays active and only the panel inside is switched, so
  // Update can still see Tab while the list is closed.
  auto* holder = GameObject::Create("PlayerListCanvas", canvas);
  holder->AddComponent<ui::RectTransform>()->Stretch();
  auto* l = holder->AddComponent<PlayerListCanvas>();
  auto* panel = th::Panel(holder->transform(), "panel", th::kCenter, Vec2(0), Vec2(760, 560), "Players in this room");
  engine::Ref<PlayerListCanvas> self(l);
  th::BackButton(panel->transform(), [self] {
    if (auto* s = self.get()) s->On_CloseButton();
  }, "Close");
  l->txtPlayerCount = th::Label(panel->transform(), "txtPlayerCount", "0 Players", th::kBody,
                                ui::TextAnchor::MiddleRight, th::kTopRight, Vec2(-th::kPad, -16), Vec2(200, 36),
                                th::kTextDim);
  auto list = th::MakeScrollList(panel->transform(), "list", th::kTop, Vec2(0, -70), Vec2(720, 470),
                                 "Nobody else is here yet");
  l->content = list.content;
  l->emptyText = list.empty;
  l->panel = panel;
  return l;
}

// ---------------------------------------------------------------- friend request pop-up

void FriendRequestsIngame::Start() {
  subs_.push_back(Network::OnFriendRequestSent.Subscribe([this](std::string f, std::string t) { ShowRequest(f, t); }));
  subs_.push_back(
      Network::OnFriendRequestAccepted.Subscribe([this](std::string f, std::string t) { ShowResult(f, t, true); }));
  subs_.push_back(
      Network::OnFriendRequestRejected.Subscribe([this](std::string f, std::string t) { ShowResult(f, t, false); }));
  if (auto* p = panel.get()) p->SetActive(false);
}

void FriendRequestsIngame::OnDestroy() { subs_.clear(); }

// Filters the events down to those addressed to this player from someone in the room; a null
// result makes the callers ignore the event. The pointer leads into Network::AllPlayers and must
// not be kept, as a change to that list can invalidate it.
const RoomPlayer* FriendRequestsIngame::Sender(const std::string& from, const std::string& to) const {
  if (to != OwnId() || from.empty()) return nullptr;
  for (const auto& p : Network::AllPlayers)
    if (p.u_publicid == from) return &p;
  return nullptr;
}

void FriendRequestsIngame::ShowRequest(const std::string& from, const std::string& to) {
  const RoomPlayer* p = Sender(from, to);
  if (!p) return;
  // Cancels the timer of an earlier pop-up, which would otherwise close this one early. The new
  // request then gets its full 15 seconds.
  CancelInvoke(&FriendRequestsIngame::Hide);
  // Accept and Reject act on this id, so a newer request replaces the one on display.
  u_publicid = from;
  if (auto* t = txtNick.get()) t->text = lang::F("{0} wants to be your friend", {p->nick});
  if (auto* t = txtMessage.get()) t->gameObject()->SetActive(false);
  th::SetPicture(imgAvatar.get(), IdentityArt::AvatarPicture(p->avatar_id));
  if (auto* b = btnAccept.get()) b->SetActive(true);
  if (auto* b = btnReject.get()) b->SetActive(true);
  if (auto* g = panel.get()) g->SetActive(true);
  Invoke(&FriendRequestsIngame::Hide, 15);
}

void FriendRequestsIngame::ShowResult(const std::string& from, const std::string& to, bool accepted) {
  const RoomPlayer* p = Sender(from, to);
  if (!p) return;
  CancelInvoke(&FriendRequestsIngame::Hide);
  th::SetPicture(imgAvatar.get(), IdentityArt::AvatarPicture(p->avatar_id));
  if (auto* t = txtMessage.get()) {
    t->text = lang::F(accepted ? "{0} accepted friend request" : "{0} rejected friend request", {p->nick});
    t->gameObject()->SetActive(true);
  }
  // Both labels occupy the same rectangle, so the nick line has to go while the result is shown.
  // Hide brings it back.
  if (auto* t = txtNick.get()) t->gameObject()->SetActive(false);
  if (auto* b = btnAccept.get()) b->SetActive(false);
  if (auto* b = btnReject.get()) b->SetActive(false);
  if (auto* g = panel.get()) g->SetActive(true);
  Invoke(&FriendRequestsIngame::Hide, 5);
}

void FriendRequestsIngame::Accept() {
  if (auto* n = Network::i()) n->SendAcceptFriendsRequest(u_publicid);
  Hide();
}

void FriendRequestsIngame::Reject() {
  // Rejecting is a delete from the "receivedRequests" list; there is no separate reject call here.
  if (auto* n = Network::i()) n->SendDeleteFriend(u_publicid, "receivedRequests");
  Hide();
}

void FriendRequestsIngame::Hide() {
  // Hide can be reached by a button as well as by the timer, so the pending call is cancelled to
  // keep it from closing a later pop-up.
  CancelInvoke(&FriendRequestsIngame::Hide);
  if (auto* g = panel.get()) g->SetActive(false);
  if (auto* t = txtNick.get()) t->gameObject()->SetActive(true);
  if (auto* t = txtMessage.get()) t->gameObject()->SetActive(false);
}

FriendRequestsIngame* FriendRequestsIngame::Build(Transform* canvas) {
  auto* holder = GameObject::Create("FriendRequestsIngame", canvas);
  holder->AddComponent<ui::RectTransform>()->Stretch();
  auto* f = holder->AddComponent<FriendRequestsIngame>();
  auto* p = th::Panel(holder->transform(), "FriendRequestPanel", th::kTopRight, Vec2(-16, -90), Vec2(420, 150));
  auto* pt = p->transform();
  f->imgAvatar = th::Picture(pt, "avatar", IdentityArt::AvatarPicture(0), th::kTopLeft, Vec2(14, -14), Vec2(64, 64));
  f->txtNick = th::Label(pt, "nick", "", th::kBody, ui::TextAnchor::MiddleLeft, th::kTopLeft, Vec2(90, -14),
                         Vec2(316, 64));
  f->txtNick->wrap = true;
  f->txtMessage = th::Label(pt, "message", "", th::kBody, ui::TextAnchor::MiddleLeft, th::kTopLeft, Vec2(90, -14),
                            Vec2(316, 64), th::kGood);
  f->txtMessage->wrap = true;
  engine::Ref<FriendRequestsIngame> self(f);
  f->btnAccept = th::Button(pt, "btnAccept", "Accept", th::kBottomLeft, Vec2(14, 14), Vec2(186, 48),
                            th::ButtonKind::Primary, [self] {
                              if (auto* s = self.get()) s->Accept();
                            })->gameObject();
  f->btnReject = th::Button(pt, "btnReject", "Reject", th::kBottomRight, Vec2(-14, 14), Vec2(186, 48),
                            th::ButtonKind::Secondary, [self] {
                              if (auto* s = self.get()) s->Reject();
                            })->gameObject();
  f->panel = p;
  return f;
}

// ---------------------------------------------------------------- room codes

void InviteUI::Awake() { SetInstance(this); }
void InviteUI::OnDestroy() { ClearInstance(this); }

void InviteUI::Start() { StartRoutine(StartRoutineCodes()); }

// Runs across frames: the server name is read at once, the room name one frame later, and both are
// checked after another frame. In the menu only the code is reset, since there is no room to ask
// about. Otherwise the code is requested after 1 second and then every 60 seconds.
engine::Routine InviteUI::StartRoutineCodes() {
  if (GameState::raceMode) {
    engine::Log::Info("Race mode InviteUI iptal");
    co_return;
  }
  roomcode = "---";
  if (inMenu) co_return;
  if (auto* b = roomCodeBox.get()) b->SetActive(false);
  ServerName = GameState::ServerName;
  co_await engine::NextFrame{};
  RoomName = Network::i() ? Network::i()->serverMapIsim : "";
  co_await engine::NextFrame{};
  if (ServerName.empty() || RoomName.empty()) {
    engine::Log::Info("InviteUI: no server or room, no code");
    co_return;
  }
  servername = ServerName;
  roomname = RoomName;
  InvokeRepeating(&InviteUI::On_GetCode, 1, 60);
}

void InviteUI::On_GetCode() {
  // The names are read again for each request, so the code follows a change of server or room.
  // Without a Network the last room name is kept.
  servername = GameState::ServerName;
  roomname = Network::i() ? Network::i()->serverMapIsim : roomname;
  net::http::Request www;
  // The names are encoded before they are inserted. A server name containing "{1}" becomes
  // "%7B1%7D" and so cannot be mistaken for the second placeholder.
  www.url = Replace(Replace(ConfigApi::urlGetCode(), "{0}", UrlPart(servername)), "{1}", UrlPart(roomname));
  www.timeout = std::chrono::milliseconds(8000);
  Util::AddInfoHeaders(www);
  ++requests_;
  engine::Ref<InviteUI> self(this);
  GameHttp().Send(std::move(www), [self](const net::http::Response& r) {
    // The widgets are touched only in the posted function, on the main thread. The Ref is checked
    // there because the component may have been destroyed while the request was under way.
    engine::MainThreadDispatcher::Get().Post([self, r] {
      auto* s = self.get();
      if (!s) return;
      if (!r.ok) {
        engine::Log::Warning("GetCode failed: " + r.error);
        return;
      }
      auto v = net::json::Parse(Trimmed(r.body));
      // doc points into v, so v has to stay alive while doc is read. An answer that is not JSON,
      // not an object or lacks "doc" ends up as null here.
      const net::json::Value* doc = v && v->is_object() && v->contains("doc") ? &(*v)["doc"] : nullptr;
      if (!doc || !doc->is_object() || !doc->contains("_id") || !(*doc)["_id"].is_number()) {
        engine::Log::Warning("GetCode: no code in the answer");
        return;
      }
      // The number is read as a double and cut to an integer, so 4821 and 4821.0 both show as
      // "4821" without decimals.
      const std::string code = std::to_string(int64_t((*doc)["_id"].get<double>()));
      if (auto* b = s->roomCodeBox.get()) b->SetActive(true);
      if (auto* t = s->txtRoomCode.get()) t->text = lang::F("ROOM CODE: {0}", {code});
      if (auto* t = s->txtServer.get()) t->text = "serv: " + s->servername;
      if (auto* t = s->txtRoom.get()) t->text = "room: " + s->roomname;
      s->roomCode = roomcode = code;
      ChatCanvas::AddChat("notification", " " + lang::F("Room code to join: {0}", {code}));
    });
  });
}

// The code has to be stored first, because On_GetRoom takes it from roomcode rather than as an
// argument.
void InviteUI::ConnectWithCode(const std::string& code) {
  roomcode = code;
  On_GetRoom();
}

// Turns an error key into a readable title: "map-not-found" becomes "MAP NOT FOUND". The
// upper-casing runs over the whole string, colour tag included.
std::string InviteUI::ErrorTitle(const std::string& error) {
  std::string t = "<color=\"#E31734FF\">" + Replace(error, "-", " ") + "</color>";
  for (auto& ch : t) ch = char(std::toupper(static_cast<unsigned char>(ch)));
  return t;
}

void InviteUI::On_GetRoom() {
  if (auto* t = txtLoading.get()) t->text = lang::T("Connecting to Room");
  if (auto* t = txtJoinTitle.get()) t->text = lang::T("CONNECTING...");
  net::http::Request www;
  www.url = Replace(ConfigApi::urlJoinCode(), "{0}", UrlPart(roomcode));
  www.timeout = std::chrono::milliseconds(8000);
  Util::AddInfoHeaders(www);
  engine::Ref<InviteUI> self(this);
  GameHttp().Send(std::move(www), [self](const net::http::Response& r) {
    engine::MainThreadDispatcher::Get().Post([self, r] {
      auto* s = self.get();
      if (!s) return;
      if (!r.ok) {
        engine::Log::Warning("GetRoom failed: " + r.error);
        return;
      }
      auto v = net::json::Parse(Trimmed(r.body));
      if (!v || !v->is_object()) {
        engine::Log::Warning("GetRoom: the answer is not an object");
        return;
      }
      const auto& o = *v;
      s->error = o.contains("error") && o["error"].is_string() ? o["error"].get<std::string>() : "";
      // A missing or non-object "doc" becomes an empty object, so the reads below give empty
      // strings instead of failing.
      const net::json::Value doc = o.contains("doc") && o["doc"].is_object() ? o["doc"] : net::json::Value::object();
      auto str = [&doc](const char* k) {
        return doc.contains(k) && doc[k].is_string() ? doc[k].get<std::string>() : std::string();
      };
      s->ipport = str("ipport");
      s->room = str("room");
      // The server's own error is handled before the map lookup; otherwise it would be covered by
      // "map-not-found", as an error answer may carry no room.
      if (!s->error.empty()) {
        engine::Log::Info("GetRoom error: " + s->error);
        if (auto* t = s->txtJoinTitle.get()) t->text = ErrorTitle(s->error);
        return;
      }
      const MapScene* m = MapSceneList::i() ? MapSceneList::i()->FindSceneByServerMapName(s->room) : nullptr;
      if (!m || s->ipport.empty()) {
        engine::Log::Info("map not found: " + s->room);
        if (auto* t = s->txtJoinTitle.get()) t->text = ErrorTitle("map-not-found");
        return;
      }
      // GameState must be complete before the scene is loaded, as this is where the server
      // address, server name and chosen map are handed over. Nothing is written until both the map
      // and the address are known, so a failed join leaves the current values alone.
      ServerName = str("server");
      RoomName = s->room;
      GameState::ServerURL = "ws://" + s->ipport + "/socket.io/?EIO=4&transport=websocket";
      GameState::ServerName = ServerName;
      GameState::i()->ActiveMapScene = *m;
      if (JoinHooks::loadRoom)
        JoinHooks::loadRoom(*m);
      else
        engine::SceneManager::LoadScene(GameState::GameSceneName);
    });
  });
}

InviteUI* InviteUI::BuildRoomCode(Transform* canvas) {
  // The code on top, the server and the room each on a full-width line of their own
  // beneath it: a long map name shrinks less and never runs into the server's name.
  // The box ends above the avatar panel in the same corner.
  constexpr float width = 250, inset = 6, codeLine = th::kBody + 6, line = th::kSmall + 3;
  // The inner width is 250 - 2 * 6 = 238. The box height adds the two insets, one code line and
  // two small lines, matching the label offsets below.
  constexpr float inner = width - 2 * inset;
  auto* box = th::Panel(canvas, "roomCodeBox", th::kTopRight, Vec2(-16, -16),
                        Vec2(width, 2 * inset + codeLine + 2 * line));
  auto* u = box->AddComponent<InviteUI>();
  u->txtRoomCode = th::Label(box->transform(), "txtRoomCode", "ROOM CODE: ---", th::kBody, ui::TextAnchor::MiddleCenter,
                             th::kTop, Vec2(0, -inset), Vec2(inner, codeLine), th::kGold);
  u->txtServer = th::Label(box->transform(), "txtServer", "", th::kSmall, ui::TextAnchor::MiddleLeft, th::kTopLeft,
                           Vec2(inset, -inset - codeLine), Vec2(inner, line), th::kTextDim);
  u->txtRoom = th::Label(box->transform(), "txtRoom", "", th::kSmall, ui::TextAnchor::MiddleLeft, th::kTopLeft,
                         Vec2(inset, -inset - codeLine - line), Vec2(inner, line), th::kTextDim);
  th::FitText(u->txtServer.get());
  th::FitText(u->txtRoom.get());
  // The box stays on (the component lives on it); its content shows once a code came.
  u->roomCodeBox = u->txtRoomCode->gameObject();
  return u;
}

// ---------------------------------------------------------------- level shell

void EnableSocialInLevelShell() {
  static engine::Subscription sub;
  // Calling this again has no effect while the subscription is active, so the canvas is not built
  // twice for one scene load. The subscription is static because it has to outlive this call.
  if (sub.active()) return;
  sub = engine::SceneManager::sceneLoaded().Subscribe([](engine::Scene& scene, engine::LoadSceneMode) {
    // An existing ChatCanvas stands for the whole set: if there is one, none of the four parts is
    // built again.
    if (scene.name() != GameState::GameSceneName || ChatCanvas::i()) return;
    auto* canvas = th::Canvas("SocialCanvas", 20);
    auto* ct = canvas->transform();
    ChatCanvas::Build(ct);
    if (!GameState::raceMode) InviteUI::BuildRoomCode(ct);  // a race joins no room
    PlayerListCanvas::Build(ct);
    FriendRequestsIngame::Build(ct);  // over the list
  });
}

}  // namespace game
