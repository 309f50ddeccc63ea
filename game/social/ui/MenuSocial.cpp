// The main menu's friends panel, search, friends buttons, room-code keypad and
// referral screen.
#include "game/social/ui/MenuSocial.h"
#include "game/ui/Lang.h"

#include <algorithm>

#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/platform/Services.h"
#include "game/core/GameState.h"
#include "game/level/MapSceneList.h"
#include "game/profile/CachedPrefs.h"
#include "game/profile/Identity.h"
#include "game/profile/Prefs.h"
#include "game/social/NetworkMainMenu.h"
#include "game/ui/Theme.h"

namespace game {

namespace th = theme;
namespace ui = engine::ui;
using engine::GameObject;
using engine::Transform;
using engine::Vec2;
using engine::Vec4;

namespace {
// Shared by the friend rows and the search result rows, so the two lists line up.
constexpr float kItemWidth = 600;
constexpr Vec4 kRequestColour{1.0f, 0.80f, 0.25f, 1.0f};

// Read from the prefs on every call and never kept, so an id stored later is picked up by the next
// call. It is empty while none is stored.
std::string OwnId() { return CachedPrefs::GetString(PString::u_publicid, ""); }

// An unset Ref or one whose object is gone is ignored, so callers can pass optional parts without
// testing them first.
void ShowGo(const engine::Ref<GameObject>& g, bool on) {
  if (auto* p = g.get()) p->SetActive(on);
}
}  // namespace

// Falls back to the room name as the server sent it when there is no map list or no map in it
// matches, so the label never ends up blank for a named room.
std::string RoomDisplayName(const std::string& room) {
  if (auto* l = MapSceneList::i())
    if (const MapScene* m = l->FindSceneByServerMapName(room)) return m->listingMapName;
  return room;
}

// ---------------------------------------------------------------- item

void FriendsUIItem::SetType(FriendItemType t) {
  // Stored first because Apply and the delete button's callback later read itemType to tell a
  // friend row from a request row.
  itemType = t;
  ShowGo(btnAccept, t == FriendItemType::ReceivedRequest);
  ShowGo(btnDelete, true);
  // One button serves all three kinds of row; only its caption changes here, and FriendsUI::Delete
  // picks the matching list from the type.
  if (auto* b = btnDelete.get())
    th::SetText(th::Caption(b->GetComponent<ui::Button>()), lang::T(t == FriendItemType::Friend            ? "Remove"
                                                                    : t == FriendItemType::ReceivedRequest ? "Reject"
                                                                                                           : "Cancel"));
  if (t == FriendItemType::Friend) {
    // A new friend row starts as offline, which also hides its map and join button. OnOnlineUsers
    // or OnPresence turns it on later.
    SetOnline(false);
  } else {
    // Request rows have no presence: the panel passes online events only to friendsDict, so the
    // "Received" or "Sent" text set here is not overwritten by them.
    ShowGo(btnJoin, false);
    if (auto* m = txtMap.get()) m->gameObject()->SetActive(false);
    if (auto* s = txtStatus.get()) {
      s->text = lang::T(t == FriendItemType::ReceivedRequest ? "Received" : "Sent");
      s->color = kRequestColour;
    }
  }
}

// Sets everything that depends on presence in one place. It reads last_onlineinfo, so a caller
// with fresh room data must store that before the call, as ApplyOnline does.
void FriendsUIItem::SetOnline(bool online) {
  status = online ? OnlineStatus::Online : OnlineStatus::Offline;
  if (auto* s = txtStatus.get()) {
    s->text = lang::T(online ? "Online" : "Offline");
    s->color = online ? th::kGood : th::kTextDim;
  }
  if (auto* bg = background.get()) bg->color = online ? th::kPanelRaised : th::kPanel;
  // Being online is not enough to show a map: until an OnlineInfo has arrived there is no room to
  // name.
  if (auto* m = txtMap.get()) m->gameObject()->SetActive(online && last_onlineinfo);
  // A friend in the room "menu" is online and shows a map text but gets no join button, since
  // there is no game to join. With any other known room the button appears.
  ShowGo(btnJoin, online && last_onlineinfo && last_onlineinfo->room != "menu");
}

// Fills the row from the player's record. It can run again for every later record, so each branch
// sets the visible and the hidden state explicitly.
void FriendsUIItem::Apply(const PlayerInfo& p) {
  playerInfoSet = true;
  if (auto* t = txtNick.get()) {
    // A player without a nickname is shown by public id, so the row can still be told apart.
    t->text = p.nick.empty() ? p.u_publicid : p.nick;
    th::FitText(t);
  }
  const auto& avatars = IdentityArt::Avatars();
  // The sign is tested before the cast to size_t, since a negative id would turn into a huge
  // index. With 10 avatars, ids 0 to 9 pass and 10 is out of range.
  if (p.avatar_id < 0 || size_t(p.avatar_id) >= avatars.size()) {
    engine::Log::Warning("friend avatar out of range: " + std::to_string(p.avatar_id));
    // The picture is hidden, because the row would otherwise keep the avatar set earlier and show
    // the wrong one.
    if (auto* a = imgAvatar.get()) a->gameObject()->SetActive(false);
  } else if (auto* a = imgAvatar.get()) {
    a->gameObject()->SetActive(true);
    th::SetPicture(a, IdentityArt::AvatarPicture(p.avatar_id));
  }
  th::SetPicture(imgFlag.get(), IdentityArt::FlagPicture(p.flag_id));
  if (auto* r = imgRank.get()) {
    // Rank 0 and below means no picture, and the count itself is already past the end: with a
    // count of 5, ranks 1 to 4 are shown.
    const bool has = p.rank_id > 0 && p.rank_id < IdentityArt::RankPictureCount();
    r->gameObject()->SetActive(has);
    if (has) th::SetPicture(r, IdentityArt::RankPicture(p.rank_id));
  }
  if (itemType != FriendItemType::Friend)
    if (auto* m = txtMap.get()) m->gameObject()->SetActive(false);
}

void FriendsUIItem::ApplyOnline(const OnlineInfo& o) {
  // The info and the map text are set before SetOnline, which decides from last_onlineinfo whether
  // the map and the join button show.
  last_onlineinfo = o;
  if (auto* m = txtMap.get()) m->text = o.room == "menu" ? lang::T("In the menu") : RoomDisplayName(o.room);
  SetOnline(true);
}

// ---------------------------------------------------------------- panel

void FriendsUI::Awake() { SetInstance(this); }
// The subscriptions capture this directly, so they have to be gone before the object is.
void FriendsUI::OnDestroy() {
  subs_.clear();
  ClearInstance(this);
}

void FriendsUI::OnEnable() {
  // Cleared before subscribing again, so enabling the panel twice in a row cannot leave two
  // handlers for one event.
  subs_.clear();
  subs_.push_back(NetworkFriends::OnFriendList.Subscribe([this](FriendListPacket p) { OnFriendList(p); }));
  subs_.push_back(NetworkFriends::OnPlayerInfos.Subscribe(
      [this](std::map<std::string, PlayerInfo> m) { OnPlayerInfos(m, true); }));
  // A single update is wrapped in a one-entry map to share OnPlayerInfos. With remember false it
  // repaints the rows but is not stored in playerinfos.
  subs_.push_back(NetworkFriends::OnPlayerinfoUpdated.Subscribe(
      [this](PlayerInfo p) { OnPlayerInfos({{p.u_publicid, p}}, false); }));
  subs_.push_back(NetworkFriends::OnOnlineUsers.Subscribe([this](std::map<std::string, OnlineInfo> m) { OnOnlineUsers(m); }));
  subs_.push_back(NetworkFriends::OnUserConnected.Subscribe([this](std::string id) { OnPresence(id, true); }));
  subs_.push_back(NetworkFriends::OnUserDisconnected.Subscribe([this](std::string id) { OnPresence(id, false); }));
  subs_.push_back(NetworkFriends::OnUserTimeout.Subscribe([this](std::string id) { OnPresence(id, false); }));
  subs_.push_back(NetworkFriends::OnSearchPlayerResult.Subscribe([this](std::vector<std::string> v) { OnSearchResult(v); }));
  // Only "fail" opens the pop-up; any other status needs no message here, as the lists themselves
  // change through OnFriendList.
  subs_.push_back(NetworkFriends::OnSendFriendRequestReply.Subscribe([this](const std::string& s, const std::string& m, const std::string&) {
    if (s == "fail") ShowPop(m);
  }));
  if (auto* t = txtOwnId.get()) t->text = lang::F("Your id: {0}", {OwnId()});
  // What arrived while the panel was hidden.
  if (NetworkFriends::latest_friendlist) OnFriendList(*NetworkFriends::latest_friendlist);
  // Presence events are not received while the panel is disabled, so the rows may be out of date.
  // Asking for every friend again brings them up to date.
  if (auto* f = NetworkFriends::i(); f && !friendsDict.empty()) {
    std::vector<std::string> ids;
    for (auto& [id, item] : friendsDict) ids.push_back(id);
    f->SendGetOnlineInfos(ids);
  }
  // Comes last so that rows created just above are shown or hidden for the tab that was open
  // before.
  Select(listingType);
}

void FriendsUI::OnDisable() { subs_.clear(); }

// Builds one row with its buttons and returns it, or null when the list does not exist. The caller
// enters it in the right dictionary.
FriendsUIItem* FriendsUI::MakeItem(const std::string& id, FriendItemType t) {
  auto* parent = listParent.get();
  if (!parent) return nullptr;
  auto* row = th::Row(parent, "item-" + id, kItemWidth, false, 64);
  // Created as the first child of the list.
  for (auto* older : std::vector<Transform*>(parent->children()))
    if (older != row->transform()) {
      // Detaching and attaching again puts an older row behind the new one. With children A, B and
      // new row R: moving A gives B, R, A, then moving B gives R, A, B. The loop runs over a copy
      // of the child list, because SetParent changes the real one.
      older->SetParent(nullptr, false);
      older->SetParent(parent, false);
    }
  auto* it = row->AddComponent<FriendsUIItem>();
  auto* rt = row->transform();
  it->u_publicid = id;
  it->background = row->GetComponent<ui::Image>();
  it->imgAvatar = th::Picture(rt, "avatar", IdentityArt::AvatarPicture(0), th::kLeft, Vec2(8, 0), Vec2(52, 52));
  it->imgFlag = th::Picture(rt, "flag", IdentityArt::FlagPicture(""), th::kLeft, Vec2(66, 0), Vec2(40, 26));
  it->imgRank = th::Picture(rt, "rank", "", th::kLeft, Vec2(110, 0), Vec2(52, 32));
  // Hidden until Apply finds a rank that has a picture.
  it->imgRank->gameObject()->SetActive(false);
  it->txtNick = th::Label(rt, "nick", id, th::kBody, ui::TextAnchor::MiddleLeft, th::kTopLeft, Vec2(168, -4),
                          Vec2(200, 30));
  it->txtStatus = th::Label(rt, "status", "", th::kSmall, ui::TextAnchor::MiddleLeft, th::kBottomLeft, Vec2(168, 4),
                            Vec2(80, 24));
  it->txtMap = th::Label(rt, "map", "", th::kSmall, ui::TextAnchor::MiddleLeft, th::kBottomLeft, Vec2(250, 4),
                         Vec2(130, 24), th::kTextDim);
  th::FitText(it->txtMap.get());
  // The button callbacks hold Refs and test them on each click, since the panel or the row may
  // have been destroyed by then.
  engine::Ref<FriendsUI> self(this);
  engine::Ref<FriendsUIItem> item(it);
  // The room is read at the moment of the click and not captured here, so the join goes to the
  // latest room received for this friend.
  it->btnJoin = th::Button(rt, "btnJoin", "Join", th::kRight, Vec2(-116, 0), Vec2(96, 42), th::ButtonKind::Primary,
                           [self, item] {
                             auto* s = self.get();
                             auto* i2 = item.get();
                             if (s && i2 && i2->last_onlineinfo) s->JoinRoom(*i2->last_onlineinfo);
                           })->gameObject();
  // The id is captured by value: the parameter is a reference that does not outlive this call.
  it->btnAccept = th::Button(rt, "btnAccept", "Accept", th::kRight, Vec2(-116, 0), Vec2(96, 42),
                             th::ButtonKind::Primary, [self, id] {
                               if (auto* s = self.get()) s->Accept(id);
                             })->gameObject();
  it->btnDelete = th::Button(rt, "btnDelete", "Remove", th::kRight, Vec2(-10, 0), Vec2(100, 42),
                             th::ButtonKind::Danger, [self, item] {
                               auto* s = self.get();
                               auto* i2 = item.get();
                               if (s && i2) s->Delete(i2->u_publicid, i2->itemType);
                             })->gameObject();
  // SetType needs the labels and buttons assigned above, and Apply needs the itemType it stores,
  // so the order of these steps matters. The captions given at creation are replaced here where
  // the type calls for it.
  it->SetType(t);
  // A player already known from an earlier answer gets nickname and pictures at once, without
  // waiting for the server.
  if (auto p = playerinfos.find(id); p != playerinfos.end()) it->Apply(p->second);
  return it;
}

// Brings the three dictionaries in line with the packet and leaves unchanged rows alone. With rows
// a and b and a packet of b and c, a is destroyed, b keeps its state and c is created. An id that
// moves from a request to the friends loses its old row and gets a new one of the other type.
void FriendsUI::OnFriendList(const FriendListPacket& p) {
  std::vector<std::string> fresh;
  auto sync = [&](std::map<std::string, engine::Ref<FriendsUIItem>>& dict, const std::vector<std::string>& ids,
                  FriendItemType t) {
    for (auto it = dict.begin(); it != dict.end();) {
      if (std::find(ids.begin(), ids.end(), it->first) == ids.end()) {
        if (auto* item = it->second.get()) engine::Destroy(item->gameObject());
        // erase returns the next valid iterator, which is why the loop header does not advance it.
        it = dict.erase(it);
      } else {
        ++it;
      }
    }
    for (const auto& id : ids)
      if (!dict.count(id))
        if (auto* item = MakeItem(id, t)) {
          // An id is recorded only when its row was really made, so without a list parent the next
          // packet tries again. The entry also keeps an id repeated in the packet from getting two
          // rows.
          dict[id] = item;
          fresh.push_back(id);
        }
  };
  sync(friendsDict, p.friends, FriendItemType::Friend);
  sync(receivedRequestsDict, p.receivedRequests, FriendItemType::ReceivedRequest);
  sync(sentRequestsDict, p.sentRequests, FriendItemType::SentRequest);
  // Only received requests wait for an answer from this player, so sent ones do not raise the
  // marker.
  ShowGo(markerRequests, !p.receivedRequests.empty());
  if (auto* f = NetworkFriends::i(); f && !fresh.empty()) {
    // Only new ids are asked for, so a repeated packet with the same lists causes no traffic.
    // Online infos are asked for friends alone, as request rows show no presence.
    f->SendGetPlayerInfos(fresh);
    std::vector<std::string> newFriends;
    for (auto& id : fresh)
      if (friendsDict.count(id)) newFriends.push_back(id);
    if (!newFriends.empty()) f->SendGetOnlineInfos(newFriends);
  }
  // New rows may belong to the tab that is not open, and the empty text depends on the new counts.
  ApplyVisibility();
}

// Passes each record to the row of that player in whichever list it is, and ignores players
// without a row. With remember set, the record is also kept for rows made later.
void FriendsUI::OnPlayerInfos(const std::map<std::string, PlayerInfo>& m, bool remember) {
  for (const auto& [id, p] : m) {
    if (remember) playerinfos[id] = p;
    for (auto* dict : {&friendsDict, &receivedRequestsDict, &sentRequestsDict})
      if (auto it = dict->find(id); it != dict->end())
        if (auto* item = it->second.get()) item->Apply(p);
  }
}

// Marks the listed friends as online with their rooms. Friends missing from the map are left as
// they are; they go offline through OnPresence.
void FriendsUI::OnOnlineUsers(const std::map<std::string, OnlineInfo>& m) {
  for (const auto& [id, o] : m)
    if (auto it = friendsDict.find(id); it != friendsDict.end())
      if (auto* item = it->second.get()) item->ApplyOnline(o);
  Reorder();
}

void FriendsUI::OnPresence(const std::string& id, bool online) {
  if (auto it = friendsDict.find(id); it != friendsDict.end())
    if (auto* item = it->second.get()) {
      // The event carries only an id, so the row is switched first and the room is then asked for;
      // the answer fills in the map and the join button through ApplyOnline.
      item->SetOnline(online);
      if (online)
        if (auto* f = NetworkFriends::i()) f->SendGetOnlineInfos({id});
    }
  Reorder();
}

// Moves each friend row to the front in turn, so the last one moved ends on top. That is why
// offline friends are handled first. With a online, b offline and c online, b goes to the front,
// then a, then c, which gives c, a, b.
void FriendsUI::Reorder() {
  auto* parent = listParent.get();
  if (!parent) return;
  // Online friends above offline ones.
  for (auto want : {OnlineStatus::Offline, OnlineStatus::Online})
    for (auto& [id, ref] : friendsDict)
      if (auto* item = ref.get(); item && item->status == want) {
        auto* t = item->transform();
        // As in MakeItem, the loop needs a copy of the children because reattaching them changes
        // the list.
        for (auto* other : std::vector<Transform*>(parent->children()))
          if (other != t) {
            other->SetParent(nullptr, false);
            other->SetParent(parent, false);
          }
      }
}

// The button of the open tab is disabled, which also marks it as the current one. Changing the tab
// always closes the search panel.
void FriendsUI::Select(ListingType t) {
  listingType = t;
  if (auto* b = btnFriends.get()) th::SetInteractable(b, t != ListingType::Friends);
  if (auto* b = btnRequests.get()) th::SetInteractable(b, t != ListingType::Requests);
  ShowGo(searchPanel, false);
  ApplyVisibility();
}

// Rows of the other tab are only deactivated, so they keep receiving updates and are current when
// their tab is opened.
void FriendsUI::ApplyVisibility() {
  const bool friends = listingType == ListingType::Friends;
  for (auto& [id, r] : friendsDict)
    if (auto* i2 = r.get()) i2->gameObject()->SetActive(friends);
  for (auto* dict : {&receivedRequestsDict, &sentRequestsDict})
    for (auto& [id, r] : *dict)
      if (auto* i2 = r.get()) i2->gameObject()->SetActive(!friends);
  if (auto* e = emptyText.get()) {
    e->text = lang::T(friends ? "No friends yet: find players with Add friend" : "No open requests");
    e->gameObject()->SetActive(VisibleItems() == 0);
  }
}

// Counts dictionary entries and not active objects, so the result does not depend on whether the
// rows have been shown yet.
size_t FriendsUI::VisibleItems() const {
  return listingType == ListingType::Friends ? friendsDict.size()
                                             : receivedRequestsDict.size() + sentRequestsDict.size();
}

// Only sends the answer and changes the tab. The row moves to the friends when the next friend
// list arrives, so nothing is shown as accepted ahead of the server.
void FriendsUI::Accept(const std::string& id) {
  if (auto* f = NetworkFriends::i()) f->SendAcceptFriendRequest(id);
  Select(ListingType::Friends);
}

// The server is told which list to remove the id from. The row stays until a friend list without
// that id arrives.
void FriendsUI::Delete(const std::string& id, FriendItemType t) {
  const char* list = t == FriendItemType::Friend ? "friends"
                     : t == FriendItemType::ReceivedRequest ? "receivedRequests"
                                                            : "sentRequests";
  if (auto* f = NetworkFriends::i()) f->SendDeleteFriend(id, list);
}

void FriendsUI::JoinRoom(const OnlineInfo& o) {
  // The map is looked up before anything is written, so an unknown room leaves the current server
  // and map choice untouched.
  const MapScene* m = MapSceneList::i() ? MapSceneList::i()->FindSceneByServerMapName(o.room) : nullptr;
  if (!m) {
    engine::Log::Info("map not found: " + o.room);
    return;
  }
  // EIO=4 names the Engine.IO protocol revision, and transport=websocket opens the socket directly
  // without starting on HTTP polling. Server, name and map are all stored before either way of
  // loading runs.
  GameState::ServerURL = "ws://" + o.server + "/socket.io/?EIO=4&transport=websocket";
  GameState::ServerName = o.servername;
  GameState::i()->ActiveMapScene = *m;
  // When set, the hook replaces the plain scene load entirely.
  if (JoinHooks::loadRoom)
    JoinHooks::loadRoom(*m);
  else
    engine::SceneManager::LoadScene(GameState::GameSceneName);
}

void FriendsUI::ShowPop(const std::string& message) {
  if (auto* t = txtFriendsPop.get()) t->text = message;
  ShowGo(friendsPop, true);
}

void FriendsUI::CopyOwnId() {
  engine::Clipboard::SetText(OwnId());
  if (auto* t = txtCopied.get()) t->gameObject()->SetActive(true);
  // A second click restarts the wait: copying at 0 and again at 2 seconds keeps the text until 5,
  // where the first timer would have hidden it at 3.
  CancelInvoke(&FriendsUI::HideCopied);
  Invoke(&FriendsUI::HideCopied, 3);
}

void FriendsUI::HideCopied() {
  if (auto* t = txtCopied.get()) t->gameObject()->SetActive(false);
}

// Searches on every change once the text is long enough: "ab" clears the results, "abc" sends a
// search.
void FriendsUI::OnSearchInputChanged(const std::string& text) {
  if (text.size() > 2) {
    if (auto* f = NetworkFriends::i()) f->SendFriendsSearch(text);
  } else {
    OnSearchResult({});
  }
}

// Rebuilds the results from nothing; an empty list is the way to clear them. Old rows go first,
// even when there is no parent to put new ones in.
void FriendsUI::OnSearchResult(const std::vector<std::string>& ids) {
  for (auto& [id, g] : resultsDict)
    if (auto* go = g.get()) engine::Destroy(go);
  resultsDict.clear();
  auto* parent = resultsParent.get();
  if (!parent) return;
  const auto& l = NetworkFriends::latest_friendlist;
  const std::string own = OwnId();
  std::vector<std::string> shown;
  for (const auto& id : ids) {
    // Skips the player's own id and repeats within one answer.
    if (id == own || resultsDict.count(id)) continue;
    // Players who are already friends or have an open request cannot be added again. Before the
    // first friend list has arrived there is nothing to compare with and nobody is left out.
    if (l && (l->IsFriend(id) || l->HasSent(id) || l->HasReceived(id))) continue;
    auto* row = th::Row(parent, "result-" + id, kItemWidth, false, 52);
    const std::string nick = playerinfos.count(id) ? playerinfos[id].nick : id;
    th::Label(row->transform(), "nick", nick, th::kBody, ui::TextAnchor::MiddleLeft, th::kLeft, Vec2(14, 0),
              Vec2(300, 36));
    th::Label(row->transform(), "id", id, th::kSmall, ui::TextAnchor::MiddleLeft, th::kLeft, Vec2(320, 0),
              Vec2(140, 30), th::kTextDim);
    engine::Ref<FriendsUI> self(this);
    th::Button(row->transform(), "btnAdd", "Add", th::kRight, Vec2(-10, 0), Vec2(100, 40), th::ButtonKind::Primary,
               [self, id] {
                 if (auto* s = self.get()) s->SendRequestFromSearch(id);
               });
    resultsDict[id] = row;
    shown.push_back(id);
  }
  // These records reach playerinfos through OnPlayerInfos, so a later result list can show
  // nicknames in place of ids.
  if (auto* f = NetworkFriends::i(); f && !shown.empty()) f->SendGetPlayerInfos(shown);
}

// The id is a reference into the callback of the clicked row, and OnSearchResult({}) destroys that
// row. It is therefore sent first and must not be used after the clearing.
void FriendsUI::SendRequestFromSearch(const std::string& id) {
  if (auto* f = NetworkFriends::i()) f->SendFriendsRequest(id);
  if (auto* in = searchInput.get()) in->SetText("");
  OnSearchResult({});
  Select(ListingType::Requests);
}

FriendsUI* FriendsUI::Build(Transform* panel) {
  // The component is added before its parts exist. Its methods test each Ref before use, so those
  // that run in between skip what is not there yet.
  auto* f = panel->gameObject()->AddComponent<FriendsUI>();
  engine::Ref<FriendsUI> self(f);
  auto* pt = panel;
  f->btnFriends = th::Button(pt, "btnFriends", "Friends", th::kTopLeft, Vec2(170, -64), Vec2(160, 44),
                             th::ButtonKind::Secondary, [self] {
                               if (auto* s = self.get()) s->Select(ListingType::Friends);
                             });
  f->btnRequests = th::Button(pt, "btnRequests", "Requests", th::kTopLeft, Vec2(340, -64), Vec2(160, 44),
                              th::ButtonKind::Secondary, [self] {
                                if (auto* s = self.get()) s->Select(ListingType::Requests);
                              });
  auto* marker = th::Label(f->btnRequests->transform(), "marker", "!", th::kBody, ui::TextAnchor::MiddleCenter,
                           th::kTopRight, Vec2(-4, -2), Vec2(22, 22), th::kGold);
  f->markerRequests = marker->gameObject();
  // OnFriendList shows it once there are received requests.
  marker->gameObject()->SetActive(false);
  th::Button(pt, "btnAddFriend", "Add friend", th::kTopRight, Vec2(-th::kPad, -64), Vec2(170, 44),
             th::ButtonKind::Primary, [self] {
               auto* s = self.get();
               if (!s) return;
               // The panel is activated before its input field is given the focus, as a field
               // inside an inactive panel could not take it.
               ShowGo(s->searchPanel, true);
               if (auto* in = s->searchInput.get()) in->ActivateInputField();
             });
  auto list = th::MakeScrollList(pt, "list", th::kTop, Vec2(0, -120), Vec2(640, 330), "");
  f->listParent = list.content;
  f->emptyText = list.empty;
  f->txtOwnId = th::Label(pt, "txtOwnId", "", th::kSmall, ui::TextAnchor::MiddleLeft, th::kBottomLeft,
                          Vec2(th::kPad, 22), Vec2(330, 30), th::kTextDim);
  th::Button(pt, "btnCopyId", "Copy id", th::kBottomLeft, Vec2(360, 16), Vec2(130, 40), th::ButtonKind::Secondary,
             [self] {
               if (auto* s = self.get()) s->CopyOwnId();
             });
  f->txtCopied = th::Label(pt, "txtCopied", "Copied", th::kSmall, ui::TextAnchor::MiddleLeft, th::kBottomLeft,
                           Vec2(500, 22), Vec2(100, 30), th::kGood);
  f->txtCopied->gameObject()->SetActive(false);

  // Search, over the list.
  auto* search = th::Panel(pt, "AddFriendPanel", th::kTop, Vec2(0, -116), Vec2(660, 400), "Find players");
  // Closing only hides the panel; the typed text and the results are still there when it is opened
  // again.
  th::BackButton(search->transform(), [self] {
    if (auto* s = self.get()) ShowGo(s->searchPanel, false);
  }, "Close");
  auto* field = th::TextField(search->transform(), "input", "Nickname or player id", th::kTop, Vec2(0, -64),
                              Vec2(600, 48));
  field->characterLimit = 32;
  field->onValueChanged.AddListener([self](const std::string& t) {
    if (auto* s = self.get()) s->OnSearchInputChanged(t);
  });
  f->searchInput = field;
  auto results = th::MakeScrollList(search->transform(), "results", th::kTop, Vec2(0, -122), Vec2(620, 260),
                                    "Type three letters or more");
  f->resultsParent = results.content;
  search->SetActive(false);
  f->searchPanel = search;

  // Error pop-up.
  auto* pop = th::Panel(pt, "FriendsPop", th::kCenter, Vec2(0), Vec2(460, 180), "Friend request");
  f->txtFriendsPop = th::Label(pop->transform(), "text", "", th::kBody, ui::TextAnchor::MiddleCenter, th::kCenter,
                               Vec2(0, 0), Vec2(420, 60), th::kBad);
  th::Button(pop->transform(), "btnOk", "OK", th::kBottom, Vec2(0, 14), Vec2(160, 44), th::ButtonKind::Primary,
             [self] {
               if (auto* s = self.get()) ShowGo(s->friendsPop, false);
             });
  // ShowPop sets the text and shows it.
  pop->SetActive(false);
  f->friendsPop = pop;
  return f;
}

// ---------------------------------------------------------------- friends buttons

void FriendsHideShow::Start() {
  // Both groups stay hidden until the outcome is known, so the wrong buttons do not flash up.
  for (auto* l : {&showFriends, &showNoFriends})
    for (auto& g : *l) ShowGo(g, false);
  subs_.push_back(NetworkFriends::OnConnected.Subscribe([this] { Decide(true); }));
  subs_.push_back(NetworkFriends::OnError.Subscribe([this] { Decide(false); }));
  subs_.push_back(NetworkMainMenu::OnErr.Subscribe([this] { Decide(false); }));
  subs_.push_back(NetworkMainMenu::OnNoServerFriends.Subscribe([this] { Decide(false); }));
  // The connection may already be open, in which case OnConnected was raised before the
  // subscription above and would not be seen here.
  if (auto* f = NetworkFriends::i(); f && f->IsOpen()) {
    Decide(true);
    return;
  }
  // If neither a connection nor an error is reported in time, the menu settles on the version
  // without friends.
  Invoke(&FriendsHideShow::DecideLate, checkSeconds);
}

void FriendsHideShow::OnDestroy() { subs_.clear(); }

void FriendsHideShow::DecideLate() { Decide(false); }

// The pending timer is cancelled so that it cannot overrule an outcome already reported. Later
// events still can: after a timeout decided false, a connection switches the groups over.
void FriendsHideShow::Decide(bool connected) {
  CancelInvoke(&FriendsHideShow::DecideLate);
  decided = true;
  friendsConnected = connected;
  for (auto& g : showFriends) ShowGo(g, connected);
  for (auto& g : showNoFriends) ShowGo(g, !connected);
}

// ---------------------------------------------------------------- keypad

void JoinCanvas::numpadNum(const std::string& num) {
  // Deleting from an empty code does nothing, as pop_back on an empty string is undefined.
  if (num == "del") {
    if (!code.empty()) code.pop_back();
  } else if (num == "ok") {
    // The code is sent as it stands, even when empty, and is not cleared; judging it is left to
    // the subscriber.
    OnJoinRoomIdSendEvent.Invoke(code);
    // Nine digits are the limit, so a tenth is ignored, as is any key name that is not a single
    // digit.
    return;
  } else if (num.size() == 1 && num[0] >= '0' && num[0] <= '9' && code.size() < 9) {
    code += num;
  }
  if (auto* t = txtCode.get()) t->text = code;
}

void JoinCanvas::ClearRoomId() {
  code.clear();
  if (auto* t = txtCode.get()) t->text = "";
  // The title is shared with InviteUI through Build, so it is reset along with the code.
  if (auto* t = txtTitle.get()) t->text = lang::T("ENTER ROOM ID");
}

JoinCanvas* JoinCanvas::Build(Transform* panel, InviteUI* invite) {
  auto* j = panel->gameObject()->AddComponent<JoinCanvas>();
  j->txtTitle = th::Label(panel, "txtTitle", "ENTER ROOM ID", th::kBody, ui::TextAnchor::MiddleCenter, th::kTop,
                          Vec2(0, -66), Vec2(400, 34));
  th::FitText(j->txtTitle.get());
  auto* plate = th::Picture(panel, "codePlate", "", th::kTop, Vec2(0, -110), Vec2(300, 54));
  plate->color = th::kPanelRaised;
  j->txtCode = th::Label(panel, "txtCode", "", th::kTitle, ui::TextAnchor::MiddleCenter, th::kTop, Vec2(0, -110),
                         Vec2(300, 54), th::kGold);
  engine::Ref<JoinCanvas> self(j);
  const char* keys[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "del", "0", "ok"};
  for (int k = 0; k < 12; ++k) {
    const std::string key = keys[k];
    // Three columns 110 apart around the centre and rows 62 apart, with k / 3 as a whole-number
    // division. Key 0 lands at (-110, -184) and key 11, "ok", at (110, -370).
    const Vec2 at(float(k % 3 - 1) * 110, -184 - float(k / 3) * 62);
    th::Button(panel, "key-" + key, key == "del" ? "Del" : key == "ok" ? "Join" : key, th::kTop, at, Vec2(100, 54),
               key == "ok" ? th::ButtonKind::Primary : th::ButtonKind::Secondary, [self, key] {
                 if (auto* s = self.get()) s->numpadNum(key);
               });
  }
  // Without an InviteUI the keypad still works, but pressing "ok" has no subscriber from here.
  if (invite) {
    invite->txtJoinTitle = j->txtTitle;
    engine::Ref<InviteUI> inv(invite);
    j->sub_ = j->OnJoinRoomIdSendEvent.Subscribe([inv](std::string code) {
      if (auto* i2 = inv.get()) i2->ConnectWithCode(code);
    });
  }
  return j;
}

// ---------------------------------------------------------------- referral screen

void RefCanvas::Awake() { SetInstance(this); }
void RefCanvas::OnDestroy() {
  sub_.Reset();
  ClearInstance(this);
}

void RefCanvas::OnEnable() {
  sub_ = NetworkMainMenu::OnRefCodeResponse.Subscribe([this](std::string m) { OnSocketResult(m); });
  // The hook is process-wide, so it looks the screen up through RefCanvas::i() on each call and
  // does not hold on to this object. OnDisable empties it again.
  Prefs::SaveDataRefcodeUpdate = [] {
    if (auto* r = RefCanvas::i()) r->Refresh();
  };
  Refresh();
}

void RefCanvas::OnDisable() {
  sub_.Reset();
  Prefs::SaveDataRefcodeUpdate = {};
}

void RefCanvas::Refresh() {
  const std::string own = CachedPrefs::GetString(PString::refcode, "");
  if (auto* t = txtOwnCode.get()) t->text = own.empty() ? "------" : own;
  if (auto* t = txtCoin.get()) t->text = lang::F("{0} coins", {std::to_string(Prefs::coin())});
  // A code can be entered only if none was used before and toplam_oyun() is at most 5: at 5 the
  // box still shows, at 6 it is gone.
  const bool mayEnter = CachedPrefs::GetString(PString::refcode_used, "").empty() && Prefs::toplam_oyun() <= 5;
  ShowGo(enterPop, mayEnter);
}

void RefCanvas::Enter() {
  auto* in = input.get();
  std::string code = in ? in->text() : "";
  const auto b = code.find_first_not_of(" \t\r\n");
  // Trims blanks at both ends. For " AB12 " b is 1 and the last kept index is 4, so substr takes 4
  // - 1 + 1 = 4 characters, "AB12". All-blank text is handled apart, since substr at npos would
  // throw.
  code = b == std::string::npos ? "" : code.substr(b, code.find_last_not_of(" \t\r\n") - b + 1);
  // Disabled before sending so that one code cannot be sent twice while the answer is awaited. The
  // failures that allow another try enable it again.
  if (auto* btn = btnEnter.get()) th::SetInteractable(btn, false);
  if (auto* m = NetworkMainMenu::i(); m && m->IsOpen()) {
    m->SendRefCode(code);
  } else {
    if (auto* t = txtResult.get()) t->text = lang::T("Not connected to the server. Try again later.");
    if (auto* btn = btnEnter.get()) th::SetInteractable(btn, true);
  }
}

void RefCanvas::OnSocketResult(const std::string& message) {
  auto* t = txtResult.get();
  auto* btn = btnEnter.get();
  if (message == "self_refcode") {
    // Both rejections enable the button for another code. After success it stays disabled, because
    // the code has been accepted.
    if (t) t->text = lang::T("You cannot enter your own referral code.");
    if (btn) th::SetInteractable(btn, true);
  } else if (message == "invalid_refcode") {
    if (t) t->text = lang::T("The referral code you entered is invalid.");
    if (btn) th::SetInteractable(btn, true);
  } else if (message == "refcode_success") {
    if (t) t->text = lang::T("Referral code applied successfully!");
    ShowGo(btnReceived, true);
  }
}

void RefCanvas::Copy() {
  if (auto* t = txtOwnCode.get()) engine::Clipboard::SetText(t->text);
}

void RefCanvas::Share() {
  // Works on a copy, so the template keeps its placeholder for the next share. "Use {0}" with the
  // code AB12 becomes "Use AB12"; a text without "{0}" is shared unchanged.
  std::string text = shareText;
  const std::string own = CachedPrefs::GetString(PString::refcode, "");
  if (auto p = text.find("{0}"); p != std::string::npos) text.replace(p, 3, own);
  engine::ShareSheet::Share({}, "Skarvane", text);
}

RefCanvas* RefCanvas::Build(Transform* panel) {
  auto* r = panel->gameObject()->AddComponent<RefCanvas>();
  r->root = panel->gameObject();
  engine::Ref<RefCanvas> self(r);
  th::Label(panel, "caption", "Your referral code", th::kBody, ui::TextAnchor::MiddleCenter, th::kTop, Vec2(0, -66),
            Vec2(500, 30), th::kTextDim);
  r->txtOwnCode = th::Label(panel, "txtOwnCode", "", th::kTitle, ui::TextAnchor::MiddleCenter, th::kTop,
                            Vec2(0, -104), Vec2(400, 50), th::kGold);
  th::Button(panel, "btnCopy", "Copy", th::kTop, Vec2(-90, -166), Vec2(160, 46), th::ButtonKind::Secondary, [self] {
    if (auto* s = self.get()) s->Copy();
  });
  th::Button(panel, "btnShare", "Share", th::kTop, Vec2(90, -166), Vec2(160, 46), th::ButtonKind::Secondary, [self] {
    if (auto* s = self.get()) s->Share();
  });
  th::Label(panel, "hint", "Each friend who plays with your code brings you 50000 coins.", th::kSmall,
            ui::TextAnchor::MiddleCenter, th::kTop, Vec2(0, -222), Vec2(560, 26), th::kTextDim);
  r->txtCoin = th::Label(panel, "txtCoin", "", th::kBody, ui::TextAnchor::MiddleCenter, th::kTop, Vec2(0, -252),
                         Vec2(400, 30), th::kGold);
  // Holds everything for entering a code, the result text included, so Refresh can hide it all
  // with one object.
  auto* pop = GameObject::Create("enterPop", panel);
  th::Place(pop, th::kBottom, Vec2(0, 16), Vec2(600, 150));
  auto* pt = pop->transform();
  th::Label(pt, "caption", "Got a code from a friend?", th::kBody, ui::TextAnchor::MiddleCenter, th::kTop, Vec2(0, 0),
            Vec2(560, 30));
  auto* field = th::TextField(pt, "input", "Referral code", th::kTopLeft, Vec2(40, -38), Vec2(330, 50));
  field->characterLimit = 16;
  r->input = field;
  r->btnEnter = th::Button(pt, "btnEnter", "Enter", th::kTopRight, Vec2(-40, -38), Vec2(180, 50),
                           th::ButtonKind::Primary, [self] {
                             if (auto* s = self.get()) s->Enter();
                           });
  r->txtResult = th::Label(pt, "txtResult", "", th::kSmall, ui::TextAnchor::MiddleCenter, th::kBottom, Vec2(0, 6),
                           Vec2(560, 40));
  r->txtResult->wrap = true;
  r->enterPop = pop;
  // A child of the panel and not of enterPop, so it stays reachable when Refresh hides the entry
  // box after a code was used. Its click closes the whole screen through root.
  auto* received = th::Button(panel, "btnReceived", "Done", th::kTopRight, Vec2(-th::kPad, -th::kPad), Vec2(120, 44),
                              th::ButtonKind::Secondary, [self] {
                                if (auto* s = self.get()) ShowGo(s->root, false);
                              });
  received->gameObject()->SetActive(false);
  r->btnReceived = received->gameObject();
  return r;
}

}  // namespace game
