// Room traffic of the game-server client: positions out and in, the player list,
// finished runs, score board data, traps, chat and friend requests.
#include <chrono>
#include <cmath>
#include <random>

#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/core/Time.h"
#include "engine/platform/Services.h"
#include "game/config/Util.h"
#include "game/core/GameState.h"
#include "game/level/Ranks.h"
#include "game/level/TimeManager.h"
#include "game/online/Network.h"
#include "game/online/NetworkPlayer.h"
#include "game/profile/CachedPrefs.h"
#include "game/profile/Prefs.h"
#include "net/socketio/Client.h"

namespace game {

namespace pl = payload;
using Value = net::json::Value;

namespace {
float LocalTime() { return engine::Time::realtimeSinceStartup; }

// Matches at the very start only: "cape-12" without "cape-" becomes "12", and a string lacking the
// prefix comes back unchanged.
std::string StripPrefix(const std::string& s, const std::string& prefix) {
  return s.rfind(prefix, 0) == 0 ? s.substr(prefix.size()) : s;
}

// The run's demo token, drawn from a generator seeded from the clock at the call:
// the game's own random state is seeded alike in every headless client, and the
// service matches a demo to its score by this token alone.
std::string DemoName() {
  static const char* kChars = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::mt19937 rng(uint32_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^ std::random_device{}());
  // Both bounds are inclusive, so 0 to 35 covers exactly the 36 characters of kChars. Changing
  // that string means changing this range.
  std::uniform_int_distribution<int> pick(0, 35);
  std::string s(16, 'a');
  for (auto& c : s) c = kChars[pick(rng)];
  return s;
}

// Each float is widened to double, the form in which the other numbers of these payloads are
// stored.
Value FloatArray(const std::vector<float>& v) {
  Value a = Value::array();
  for (float f : v) a.push_back(double(f));
  return a;
}
}  // namespace

// ---------------------------------------------------------------- positions out

void Network::FillMove(Value& data, engine::Transform* t) {
  // World and local positions are both sent because the receiver glides in local space while on a
  // platform and in world space otherwise.
  const engine::Vec3 p = t->position();
  const engine::Vec3 l = t->localPosition();
  const engine::Quat q = t->rotation();
  data["x"] = double(p.x);
  data["y"] = double(p.y);
  data["z"] = double(p.z);
  data["lx"] = double(l.x);
  data["ly"] = double(l.y);
  data["lz"] = double(l.z);
  // Only y and w of the rotation travel. On_playersPos rebuilds the quaternion with x and z at
  // zero, which is exact for a turn about the vertical axis; any tilt is dropped.
  data["ry"] = double(q.y);
  data["rw"] = double(q.w);
  // The parent's object name is what the receiver looks up as a platform, and "-" tells it to
  // detach the body.
  data["pr"] = t->parent() ? t->parent()->gameObject()->name : std::string("-");
}

void Network::Move(engine::Transform* t) {
  if (!t || !Manager) return;
  const engine::Vec3 p = t->position();
  const engine::Quat q = t->rotation();
  auto same = [](float a, float b) { return std::fabs(a - b) <= 0.001f; };
  // The comparison is with the last position sent, not the last one seen, so slow drift adds up:
  // steps of 0.0004 are held back twice and go out on the third, at 0.0012. Updating the last_
  // values on a skipped call would lose such movement.
  if (same(p.x, last_x) && same(p.y, last_y) && same(p.z, last_z) && same(q.y, last_ry) && same(q.w, last_rw)) return;
  FillMove(moveData, t);
  last_x = p.x;
  last_y = p.y;
  last_z = p.z;
  last_ry = q.y;
  last_rw = q.w;
  // Positions are fire-and-forget: none are queued while the socket is down.
  Emit("move", moveData, true);
}

// Skips the unchanged test and leaves the last_ values alone, so the next Move still compares with
// its own last send and may repeat this position.
void Network::MoveForce(engine::Transform* t) {
  if (!t || !Manager) return;
  FillMove(moveForceData, t);
  Emit("move", moveForceData, true);
}

// ---------------------------------------------------------------- positions in

void Network::On_playersPos(const Value& a) {
  const float now = LocalTime();
  // An event that comes too soon after the last accepted one is dropped whole; the targets simply
  // wait for a later event. The time is stored before the payload is checked, so a malformed event
  // uses up the slot too.
  if (now - last_pos < ratelimit_pos) return;
  last_pos = now;
  const Value& res = pl::Req(a, "res");
  pl::Object(res, "res");
  auto inOwnIds = [this](const std::string& id) {
    return std::find(thisPlayerIds.begin(), thisPlayerIds.end(), id) != thisPlayerIds.end();
  };
  for (auto it = res.begin(); it != res.end(); ++it) {
    const std::string& id = it.key();
    if (id == thisPlayerId) continue;
    // thisPlayerIds holds further ids that count as this client's own, so they must not get a body
    // either.
    const bool own = inOwnIds(id);
    bool created = false;
    auto found = players.find(id);
    // The reference reads as null once its object has been destroyed elsewhere. Dropping the entry
    // lets the code below build a new body for the same id.
    if (found != players.end() && !found->second) {
      players.erase(found);
      found = players.end();
    }
    if (found == players.end() && !own) {
      // Skips this entry instead of leaving the loop, so known players later in the list still get
      // their update.
      if (players.size() >= kMaxRemotePlayers) continue;  // a room never holds that many
      NetworkPlayer* np = remotePlayerTemplate ? remotePlayerTemplate(engine::Vec3(0), engine::math::Identity())
                                               : NetworkPlayer::Create(engine::Vec3(0), engine::math::Identity());
      if (!np) continue;
      np->playerID = id;
      found = players.emplace(id, engine::Ref<NetworkPlayer>(np)).first;
      engine::Log::Info("yeni player eklendi " + id);
      created = true;
    }
    // An id can become one of our own after a body was made for it, in which case the body is
    // destroyed and forgotten.
    if (found != players.end() && own) {
      if (auto* p = found->second.get()) engine::Destroy(p->gameObject());
      players.erase(found);
      continue;
    }
    if (own || found == players.end()) continue;
    NetworkPlayer* np = found->second.get();
    engine::Transform* tr = np->transform();
    const Value& e = it.value();
    pl::Object(e, "playersPos entry");
    // The current transform supplies the default for each missing field, so an entry without
    // coordinates makes the body stay where it is now.
    const engine::Vec3 wp = tr->position(), lp = tr->localPosition();
    const engine::Quat wr = tr->rotation();
    const float x = float(pl::OptNumber(e, "x", wp.x)), y = float(pl::OptNumber(e, "y", wp.y)),
                z = float(pl::OptNumber(e, "z", wp.z));
    const float lx = float(pl::OptNumber(e, "lx", lp.x)), ly = float(pl::OptNumber(e, "ly", lp.y)),
                lz = float(pl::OptNumber(e, "lz", lp.z));
    const float ry = float(pl::OptNumber(e, "ry", wr.y)), rw = float(pl::OptNumber(e, "rw", wr.w));
    const std::string pr = pl::OptString(e, "pr", "-");
    // The constructor takes w first, matching the identity {1, 0, 0, 0} used for poses.
    const engine::Quat rot(rw, 0, ry, 0);
    // A new body is put straight at its target, so it does not first appear at the origin where it
    // was made.
    if (created) tr->SetPositionAndRotation(engine::Vec3(x, y, z), rot);
    np->targetPos = engine::Vec3(x, y, z);
    np->targetRot = rot;
    np->targetLocalPos = engine::Vec3(lx, ly, lz);
    // An entry without "pr" arrives here as "-", which detaches the body from its platform.
    np->SetParent(pr);
    np->gameObject()->SetActive(true);
  }
}

// ---------------------------------------------------------------- player list

void Network::On_playersinfo(const Value& a) {
  // Both lists are rebuilt from scratch, since PlayersTemizle reads allPlayerIDs as the full set
  // of players to keep.
  allPlayerIDs.clear();
  AllPlayers.clear();
  // The destructor runs the clean-up on each way out, also when a payload check throws part way;
  // the ids gathered up to then are the ones kept.
  struct Clean {
    Network* n;
    ~Clean() { n->PlayersTemizle(); }
  } clean{this};
  const Value& res = pl::Req(a, "res");
  pl::Object(res, "res");
  for (auto it = res.begin(); it != res.end(); ++it) {
    const std::string& id = it.key();
    // Own ids and very short ids are listed as well; the test further down only keeps them from
    // getting a body.
    allPlayerIDs.push_back(id);
    const Value& e = it.value();
    pl::Object(e, "playersinfo entry");
    RoomPlayer r;
    r.u_publicid = pl::OptString(e, "u_publicid", "");
    r.nick = pl::OptString(e, "nick", "");
    r.rank_str = pl::OptString(e, "rank_str", "");
    r.rank_id = pl::OptInt(e, "rank_id", 0);
    const int entryScore = pl::OptInt(e, "score", 0);
    r.flag_id = pl::OptString(e, "flag_id", "");
    // From here on a missing number is stored as -1, so that it can be told from a real 0; score
    // and rank_id default to 0 instead.
    r.avatar_id = pl::OptInt(e, "avatar_id", -1);
    r.inv_value = pl::OptInt(e, "inv_value", -1);
    r.knife_id = pl::OptInt(e, "knife_id", -1);
    r.glove_id = pl::OptInt(e, "glove_id", -1);
    AllPlayers.push_back(r);
    if (pl::Has(e, "cape_str")) {
      // This member is overwritten for each entry, so after the loop it holds the last player's
      // value. "cape-12" is stored as "12".
      cape_str = StripPrefix(pl::ReqString(e, "cape_str"), "cape-");
    } else {
      // A dash does not parse as a number, so CapeAyarla hides the cape.
      cape_str.assign(1, '-');  // (assign: GCC 12 warns falsely on = "-")
      engine::Log::Info(r.nick + " icin cape_str null");
    }
    if (pl::Has(e, "playereffect_str")) {
      playereffect_str = StripPrefix(pl::ReqString(e, "playereffect_str"), "playereffect-");
    } else {
      playereffect_str.assign(1, '-');
      engine::Log::Info(r.nick + " icin playereffect_str null");
    }
    const bool own = id == thisPlayerId ||
                     std::find(thisPlayerIds.begin(), thisPlayerIds.end(), id) != thisPlayerIds.end();
    if (own || id.size() < 2) continue;
    auto found = players.find(id);
    if (found == players.end() || !found->second) {
      if (players.size() >= kMaxRemotePlayers) continue;
      // The body waits at 10000 units until a position event arrives. On_playersPos then finds it
      // already known and does not place it directly; Update jumps the gap because it is far
      // larger than interpDistance.
      NetworkPlayer* np = remotePlayerTemplate
                              ? remotePlayerTemplate(engine::Vec3(10000), engine::math::Identity())
                              : NetworkPlayer::Create(engine::Vec3(10000), engine::math::Identity());
      if (!np) continue;
      // The id may still be present with a null reference, which emplace would leave in place;
      // insert_or_assign replaces it.
      found = players.insert_or_assign(id, engine::Ref<NetworkPlayer>(np)).first;
      engine::Log::Info("OnPlayersInfo yeni player ekleniyor...");
    }
    NetworkPlayer* np = found->second.get();
    np->playerID = id;
    np->CanvasAyarla(r.nick, r.rank_str, r.rank_id, entryScore);
    np->CapeAyarla(cape_str);
    np->PlayerEffectAyarla(playereffect_str);
  }
  // Listeners run before the clean-up object is destroyed, so the players map can still contain
  // people who have left, while AllPlayers is already up to date.
  if (OnPlayersInfoUpdated.Count() > 0) OnPlayersInfoUpdated.Invoke();
}

// Used for a leave event and for the clean-up after a player list. The object is switched off
// first, so the body disappears at once whenever the destruction itself takes place. An unknown id
// does nothing.
void Network::RemovePlayer(const std::string& id) {
  auto it = players.find(id);
  if (it == players.end()) return;
  if (auto* p = it->second.get()) {
    p->gameObject()->SetActive(false);
    engine::Destroy(p->gameObject());
  }
  players.erase(it);
}

void Network::PlayersTemizle() {
  // Ids are collected first because RemovePlayer erases from the map, which would invalidate the
  // iterator of a loop still running over it.
  std::vector<std::string> stale;
  for (auto& [id, ref] : players)
    if (std::find(allPlayerIDs.begin(), allPlayerIDs.end(), id) == allPlayerIDs.end()) stale.push_back(id);
  for (auto& id : stale) RemovePlayer(id);
}

void Network::On_leaveroom(const Value& a) { RemovePlayer(pl::ReqString(a, "id")); }

// ---------------------------------------------------------------- finished runs

void Network::SendLevelComplete(const std::string& nickIn, int runScore, float time) {
  if (GameState::raceMode) {
    engine::Log::Info("raceMode aktif, score gonderme yok");
    return;
  }
  const float now = LocalTime();
  // Zero means nothing has been sent yet, so a first run is never held back. Only accepted calls
  // store the time, so dropped repeats do not extend the one-second wait.
  if (last_SendLevelComplete != 0 && now - last_SendLevelComplete < 1.0f) {
    engine::Log::Info("SendLevelComplete iptal seri gonderme koruma");
    return;
  }
  last_SendLevelComplete = now;
  const float hud = TimeManager::hudTimeFloat;
  const double W = std::nearbyint(double(hud));  // halves to the even neighbour
  const std::string H = TimeManager::hudTime;
  std::string displayNick = nickIn, king = nickIn;
  // The time tag is added from a rounded time of 1 up: 0.5 rounds to 0 and keeps the plain nick,
  // while 0.6 rounds to 1 and gets the tag. Below that the nick is also left uncut.
  if (W >= 1) {
    const std::string cut = CutChars(nickIn, 15);
    // The king announcement uses the cut nick without the time tag.
    king = cut;
    displayNick = cut + " [" + H + "]";
  }
  // The time sent here is the caller's argument, while the newscore message below carries the HUD
  // time, so the two can differ.
  Emit("levelcomplete", Value{{"nick", displayNick}, {"score", runScore}, {"time", double(time)}});

  // Drawn once per run and stored, because the score message and the demo upload below must carry
  // the same token.
  demoRandom = DemoName();
  // Without a stats hook the message still goes out, filled with the default values of
  // NewScoreStats.
  const NewScoreStats s = NetworkHooks::runStats ? NetworkHooks::runStats() : NewScoreStats{};
  Value d = Value::object();
  d["nick"] = displayNick;
  d["score"] = runScore;
  d["time"] = double(hud);
  d["str_time"] = H;
  d["str_nick"] = Prefs::ServerNick();
  d["flag"] = Prefs::SelectedFlag();
  d["guid"] = Prefs::Guid();
  d["rank"] = GameManagerHelpers::RankBelirle();
  // Left empty when the player is not signed in, so the key is present in each message.
  d["sid"] = engine::SignIn::IsSignedIn() ? engine::SignIn::PlayerId() : std::string();
  d["m"] = meta;
  d["installerName"] = GameState::installerName;
  d["speed_array"] = FloatArray(s.speed_array);
  d["look_array"] = FloatArray(s.look_array);
  d["max_speed"] = double(s.max_speed);
  d["BunnyArtisHizi"] = double(s.BunnyArtisHizi);
  d["max_carpan"] = double(s.max_carpan);
  d["max_carpan1"] = double(s.max_carpan1);
  d["max_carpan2"] = double(s.max_carpan2);
  d["max_yfactor"] = double(s.max_yfactor);
  d["total_force"] = double(s.total_force);
  d["total_speed"] = double(s.total_speed);
  d["total_frame"] = double(s.total_frame);
  d["total_carpan"] = double(s.total_carpan);
  d["total_frame_carpan"] = double(s.total_frame_carpan);
  d["analog_bunny_mult"] = double(GameState::analog_bunny_mult);
  d["total_score_collision"] = s.total_score_collision;
  d["timescale"] = double(engine::Time::timeScale);
  d["gravity"] = double(s.gravity);
  d["jumpforce"] = double(s.jumpforce);
  d["controltype"] = CachedPrefs::GetInt(PInt::ControlType, 0);
  d["controltype_str"] = CachedPrefs::GetString(PString::ControlTypeStr, "");
  d["demoRandom"] = demoRandom;
  Emit("newscore", d);
  if (NetworkHooks::analyticsScore) NetworkHooks::analyticsScore();
  SendKing(king);
  if (NetworkHooks::uploadDemo) NetworkHooks::uploadDemo(hud, 3, demoRandom);
}

void Network::SendKing(const std::string& king) { Emit("chatking", Value{{"newking", king}}); }

void Network::SendTrapActivated(const std::string& n, int trapIdx) {
  Emit("trap", Value{{"nick", n}, {"trapIdx", trapIdx}});
}

void Network::SendMessage(const std::string& msg, const std::string& n) {
  Emit("chatmessage", Value{{"msg", msg}, {"nick", n}});
}

// An empty input sends nothing and leaves chatInputActive as it was; a sent message closes the
// input. The text is cleared in both cases.
void Network::ChatInputSend() {
  if (!chatInput.empty()) {
    SendMessage(chatInput, CutChars(Prefs::ServerNick(), 15));
    chatInputActive = false;
  }
  chatInput.clear();
}

void Network::ChatInputFocus() { chatInputActive = true; }

void Network::SendFriendsRequest(const std::string& id) { Emit("sendfriendrequest", Value{{"u_publicid", id}}); }
void Network::SendAcceptFriendsRequest(const std::string& id) {
  Emit("acceptfriendrequest", Value{{"u_publicid", id}});
}
void Network::SendDeleteFriend(const std::string& id, const std::string& deleteType) {
  Emit("deletefriend", Value{{"u_publicid", id}, {"deleteType", deleteType}});
}

// ---------------------------------------------------------------- room events in

void Network::On_levelcomplete(const Value& a) {
  // All three fields are read before the hook runs, so a payload that fails a check triggers
  // neither the end-of-level display nor the code below.
  const Value& res = pl::Object(pl::Req(a, "res"), "res");
  const std::string n = pl::ReqString(res, "nick");
  const double t = pl::ReqNumber(res, "time");
  const int s = pl::ReqInt(res, "score");
  if (NetworkHooks::multiLevelSonu) NetworkHooks::multiLevelSonu(n, t, s);
  // Tests for a prefix because a finisher's nick may carry a time: "abc [12.3]" still starts with
  // "abc". A nick that does not start with our own leads to the Olay_OyuncuDustu call.
  if (GameState::DieOnLevelComplete && n.rfind(Prefs::ServerNick(), 0) != 0)
    if (auto* gm = GameState::GameManager.get()) gm->Olay_OyuncuDustu(this, nullptr);
}

void Network::On_scores(const Value& a) {
  const Value& list = pl::Req(a, "scores");
  // Checked before anything is stored, so a payload of the wrong shape leaves the previous score
  // list in place.
  if (!list.is_array()) throw PayloadError("\"scores\" is not an array");
  scoresData2 = list;
  scoresChanged = true;
  scoresLimit = pl::ReqInt(a, "limit");
  scoresCount = pl::ReqInt(a, "count");
  worstTime = float(pl::ReqNumber(a, "worstTime"));
  // Set only after the limit, the count and the worst time have been read.
  scorestFetched = true;
  UpdateScoresDict();
}

// Rebuilds the lookup from guidsub to time. A bad row is logged and skipped so that the others
// survive, and if a guidsub occurs twice the later row wins.
void Network::UpdateScoresDict() {
  scoresDict.clear();
  if (!scoresData2.is_array()) return;
  for (const Value& sc : scoresData2) {
    if (!sc.is_object()) {
      engine::Log::Info("sc null");
      continue;
    }
    try {
      // C++17 evaluates the right side of an assignment first, so a row without "timef" throws
      // before the map can gain an entry for it.
      scoresDict[pl::ReqString(sc, "guidsub")] = float(pl::ReqNumber(sc, "timef"));
    } catch (const std::exception& e) {
      engine::Log::Info(std::string("UpdateScoresDict error:") + e.what());
    }
  }
}

void Network::On_ranking(const Value& a) {
  // The value is not used; the call only insists that the field is present. On_trap does the same
  // with "nick".
  pl::ReqString(a, "room");
  const std::string besttime = pl::ReqString(a, "besttime");
  const int rank = pl::ReqInt(a, "rank");
  const int count = pl::ReqInt(a, "count");
  if (NetworkHooks::updateRankingBox) NetworkHooks::updateRankingBox(rank, count, besttime);
  // A best time of "-" still updates the ranking box but is not passed on as a ranking.
  if (besttime != "-" && NetworkHooks::setRanking) NetworkHooks::setRanking(besttime, std::to_string(rank));
}

void Network::On_info(const Value& a) {
  const std::string msg = pl::ReqString(a, "msg");
  const double t = pl::ReqNumber(a, "time");
  const bool hide = pl::ReqBool(a, "hide");
  const std::string text = msg == "please login" ? "Please login to Google Play Game Services" : msg;
  if (NetworkHooks::infoGoster) NetworkHooks::infoGoster(text, t, hide);
}

void Network::On_trap(const Value& a) {
  const int idx = pl::ReqInt(a, "trapIdx");
  pl::ReqString(a, "nick");
  if (NetworkHooks::networkTrap) NetworkHooks::networkTrap(idx);
}

namespace {
// Common path for the chat events below. Kinds that have no sender or number leave those texts
// empty, and without a hook the line is dropped.
void AddChat(const std::string& kind, const std::string& text, const std::string& nick = {},
             const std::string& number = {}) {
  if (NetworkHooks::addChat) NetworkHooks::addChat(kind, text, nick, number);
}
}  // namespace

void Network::On_chatinfo(const Value& a) { AddChat("info", pl::ReqString(a, "info")); }
void Network::On_chatmessage(const Value& a) {
  // Text and nick are cut on arrival as well, so the chat's limits of 80 and 15 hold whatever
  // length the sender used.
  const std::string msg = CutChars(pl::ReqString(a, "msg"), 80);
  const std::string n = CutChars(pl::ReqString(a, "nick"), 15);
  const std::string numb = pl::ReqString(a, "numb");
  AddChat("msg", msg, n, numb);
}
void Network::On_chatking(const Value& a) { AddChat("king", CutChars(pl::ReqString(a, "newking"), 15)); }
void Network::On_notification(const Value& a) { AddChat("notification", pl::ReqString(a, "noti")); }

void Network::On_sendfriendrequest_reply(const Value& a) {
  const std::string status = pl::ReqString(a, "status");
  const std::string message = pl::ReqString(a, "message");
  const std::string id = pl::ReqString(a, "u_publicid");
  if (OnSendFriendRequestReply.Count() > 0) OnSendFriendRequestReply.Invoke(status, message, id);
}

// One handler serves three events, told apart by name. Both ids are read first, so a malformed
// payload reaches no listener.
void Network::On_friendrequest(const std::string& event, const Value& a) {
  const std::string from = pl::ReqString(a, "from");
  const std::string to = pl::ReqString(a, "to");
  // Events meant for other players can arrive here too; only those addressed to this player's
  // public id go further.
  if (to != CachedPrefs::GetString(PString::u_publicid, "")) {
    engine::Log::Info(event + " baska oyuncuya: " + to);
    return;
  }
  // Any name other than the first two ends up as a rejection, so a new friend event needs its own
  // case here.
  auto& ev = event == "friendrequestsent"       ? OnFriendRequestSent
             : event == "friendrequestaccepted" ? OnFriendRequestAccepted
                                                : OnFriendRequestRejected;
  if (ev.Count() > 0) ev.Invoke(from, to);
}

}  // namespace game
