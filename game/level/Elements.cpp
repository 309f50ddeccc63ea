/*
 * Turns contacts, timers and per-frame checks on map objects into game events. Most contact
 * handlers first ask IsPlayer, then act on the controller found through GameState, tell the
 * current mode manager, or do both. Finish and teleporter share BestTimeRecord, and traps go from
 * a trigger through an index in TrapManager to the trap itself. Much of the state is static or
 * kept in GameState and LevelFlags, so it is shared between objects and outlives a single contact.
 * TrapManager's list has to be filled before the triggers start, because they look up their index
 * there once.
 */
#include "game/level/Elements.h"
#include "game/ui/Lang.h"

#include <algorithm>
#include <cmath>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Physics.h"
#include "engine/physics/Rigidbody.h"
#include "game/core/GameState.h"
#include "game/core/LevelFlags.h"
#include "game/core/Pending.h"
#include "game/level/GameManager.h"
#include "game/level/MapSceneList.h"
#include "game/level/RunTrace.h"
#include "game/level/Splits.h"
#include "game/level/TimeManager.h"
#include "game/movement/RigidbodyFirstPersonController.h"
#include "game/profile/Prefs.h"

namespace game {

using engine::Vec3;

bool IsPlayer(const engine::GameObject* g) { return g && g->CompareTag("Player"); }
RigidbodyFirstPersonController* PlayerController() { return GameState::playerRigidBody.get(); }

namespace {
void Clear180() {
  if (auto* c = PlayerController()) c->aktif180Sifirla();
}
IGameManager* Mode() { return GameState::GameManager.get(); }
// Score and time fall back to 0 when their manager does not exist, so the senders below need no
// check of their own.
int RunScore() {
  auto* s = ScoreManager::i();
  return s ? s->Score() : 0;
}
int RunSeconds() {
  auto* t = TimeManager::i();
  return t ? t->Seconds() : 0;
}
}  // namespace

// ---- score platform ----

void ScoreCollision::OnCollisionEnter(const engine::Collision& c) {
  LastPlane = gameObject()->name;
  // LastTrigger is shared by all platforms and holds the one touched before. A landing counts only
  // when it comes from a different platform: touching A, A, B, A from a fresh start counts twice,
  // for B and for the return to A. The very first touch only sets the starting point.
  ScoreCollision* last = LastTrigger.get();
  if (last && last != this && IsPlayer(c.gameObject)) {
    GameState::LastPlane = gameObject()->name;
    GameState::goLastPlane = gameObject();
    ++totalScoreCollision;
    engine::Log::Infof("total_score_collision increased: {}", totalScoreCollision);
    Clear180();
    if (auto* m = Mode()) m->Olay_CarpismaSkorKutusu(this, nullptr);
    GameState::SurfSliding = gameObject()->CompareTag("surfslide");
    if (GameState::SurfSliding) engine::Log::Info("++ +surfslide");
  }
  LastTrigger = this;
  // Landing on a platform ends the lifted vertical limit that a jump pad with disableMaxHizY
  // switched on.
  LevelFlags::MaxHizYDisabled = false;
}

// ---- finish ----

void LevelSonu::OnCollisionEnter(const engine::Collision& c) {
  if (!IsPlayer(c.gameObject)) return;
  Clear180();
  // The mode manager handles the finish before the times are stored and the message is sent, so
  // both use the score and time as its handler leaves them.
  if (auto* m = Mode()) m->Olay_LevelTamamlandi(this, nullptr);
  BestTimeRecord();
  if (!GameState::raceMode && !LevelFlags::Practice)
    if (auto* n = pending::Network::i()) n->SendLevelComplete(Prefs::ServerNick(), RunScore(), float(RunSeconds()));
}

void LevelSonu::BestTimeRecord() {
  auto& a = GameState::i()->ActiveMapScene;
  if (!a || LevelFlags::Practice) return;
  float t = TimeManager::hudTimeFloat;
  // The last-run time is written for every recorded finish, the best time only for an improvement.
  Prefs::SetFloatDirect(a->mapLastrunPrefName(), t);
  float best = Prefs::GetFloatDirect(a->mapBestPrefName(), -1);
  engine::Log::Infof("time::: {}", t);
  // A missing best time reads as -1, so the first finish counts as an improvement. With 42.5
  // stored, 41.0 replaces it and another 42.5 does not.
  const bool improved = best < 0 || best > t;
  if (improved) {
    Prefs::SetFloatDirect(a->mapBestPrefName(), t);
    engine::Log::Info("best time changed");
  }
  // Splits and trace hear of slower runs too; the flag tells them whether this one is the new
  // best.
  if (auto* s = RunSplits::i()) s->OnFinish(t, improved);
  if (auto* r = RunTrace::i()) r->OnFinish(improved);
}

// ---- fall detector ----

void PlayerDownControl::Start() { InvokeRepeating(&PlayerDownControl::CheckHeight, 1.0f, 1.0f); }

void PlayerDownControl::Report() {
  if (auto* m = Mode()) m->Olay_OyuncuDustu(this, nullptr);
  Clear180();
}

void PlayerDownControl::CheckHeight() {
  // Being exactly at ResetY is not a fall. The check runs once a second, so a fall may be noticed
  // up to about a second late, and it is reported again each second while the player stays below.
  if (transform()->position().y < ResetY) Report();
}

void PlayerDownControl::OnCollisionEnter(const engine::Collision& c) {
  if (!c.gameObject || !c.gameObject->CompareTag("zemin")) return;
  float now = engine::Time::time;
  // A negative time means no floor contact yet. With a cooldown of 0.2, a contact at 10.0 reports,
  // one at 10.1 is dropped and one at 10.3 reports again. Dropped contacts do not prolong the
  // wait, since the time is stored only when reporting.
  if (lastCollisionTime >= 0 && now - lastCollisionTime <= collisionCooldown) return;
  lastCollisionTime = now;
  Report();
}

// ---- jump pad ----

void JumpForce::OnCollisionEnter(const engine::Collision& c) {
  if (!IsPlayer(c.gameObject)) return;
  auto* ctl = PlayerController();
  engine::Rigidbody* rb = ctl ? ctl->rb.get() : nullptr;
  if (rb) {
    rb->SetPosition(rb->position() + Vec3(0, 0.05f, 0));
    Vec3 v = rb->velocity();
    // The vertical speed is replaced, not kept, so the bounce does not depend on how hard the
    // player landed: with a power of 30 the player leaves at about 30.2 upward. The horizontal
    // speed stays as it was.
    rb->SetVelocity(Vec3(v.x, 0.2f, v.z));
    rb->AddForce(Vec3(0, JumpForcePower, 0), engine::ForceMode::VelocityChange);
  }
  Clear180();
  if (auto* m = Mode()) m->Olay_CarpismaZiplamaKutusu(this, nullptr);
  // A pad without the option leaves the flag alone. It stays set until a score platform is
  // touched, a pad starts or a new run begins.
  if (disableMaxHizY) LevelFlags::MaxHizYDisabled = true;
}

// ---- speed and slow walls ----

void WallMaxSpeed::OnCollisionStay(const engine::Collision& c) {
  if (!IsPlayer(c.gameObject)) return;
  // Called again for as long as the contact lasts; the header forwards the first contact here as
  // well.
  if (auto* ctl = PlayerController()) ctl->On_WallMaxSpeed(maxSpeed);
}

void SlowWall::OnCollisionStay(const engine::Collision& c) {
  if (!IsPlayer(c.gameObject)) return;
  if (auto* ctl = PlayerController()) ctl->On_OnSlowWallStay(slowDownRatio);
}

// ---- count-down wall ----

void WallCountDown::Start() {
  // The start value is shown at once, since the first tick comes a second later.
  Show();
  InvokeRepeating(&WallCountDown::Tick, 1.0f, 1.0f);
}
void WallCountDown::Show() {
  if (auto* l = txtWallCountDown.get()) l->SetText(std::to_string(CountDown));
}
void WallCountDown::Tick() {
  CountDown -= 1;
  Show();
  // A count of 3 shows 3, 2, 1, 0 and opens after three seconds. Testing for zero or less also
  // opens a wall whose count began at 0, on its first tick.
  if (CountDown <= 0) {
    animationEnabled = true;
    // The wall opens: it stops blocking.
    for (auto& comp : gameObject()->components())
      if (auto* col = dynamic_cast<engine::Collider*>(comp.get())) col->SetEnabled(false);
    // Without this the ticks would go on counting below zero and repeat the opening every second.
    CancelInvoke(&WallCountDown::Tick);
    // Our count-down label is on the HUD rather than on the wall: it goes with the wall.
    if (auto* l = txtWallCountDown.get()) l->SetEnabled(false);
  }
}

// ---- teleporter ----

void Teleporter::OnCollisionEnter(const engine::Collision& c) {
  if (IsPlayer(c.gameObject)) Teleport();
}
void Teleporter::OnTriggerEnter(engine::Collider& other) {
  if (IsPlayer(other.gameObject())) Teleport();
}

void Teleporter::Teleport() {
  auto* ctl = PlayerController();
  engine::Transform* target = TeleportTarget.get();
  // Without a controller or a target nothing happens at all: no option is applied and no time is
  // recorded.
  if (!ctl || !target) return;
  // Body and transform are both put at the target, so neither keeps the old place, and the zero
  // velocity makes the player arrive at rest.
  if (auto* rb = ctl->rb.get()) {
    rb->SetPosition(target->position());
    rb->SetRotation(target->rotation());
    rb->SetVelocity(Vec3(0));
  }
  ctl->transform()->SetPositionAndRotation(target->position(), target->rotation());
  // The option can only switch the flag on; GameManager::StartGame clears it for the next run.
  if (DieOnLevelComplete) GameState::DieOnLevelComplete = true;
  if (SendKing && !LevelFlags::Practice)
    if (auto* n = pending::Network::i(); n && n->IsSocketOpen()) {
      n->SendLevelComplete(Prefs::ServerNick(), RunScore(), float(RunSeconds()));
      engine::Log::Info("Teleporter SendKing");
    }
  // The time is recorded whatever SendKing says and whether or not a message went out.
  LevelSonu::BestTimeRecord();
}

// ---- portal ----

void Portal::OnTriggerEnter(engine::Collider& other) {
  if (!IsPlayer(other.gameObject())) return;
  // The frame of the last jump is shared by all portals, so arriving inside the target portal does
  // not send the player straight back. With a minimum of 10, a jump in frame 500 blocks entries up
  // to frame 509.
  int64_t diff = engine::Time::frameCount - lastTeleportFrame;
  if (float(diff) < minFrameDiff) {
    engine::Log::Infof("Player frame diff: {}", diff);
    return;
  }
  auto* ctl = PlayerController();
  engine::Transform* target = Target.get();
  if (!ctl || !target) return;
  // Stored only once the jump is certain, so an entry without controller or target does not block
  // the next one.
  lastTeleportFrame = engine::Time::frameCount;
  engine::Transform* pt = ctl->transform();
  auto* rb = ctl->rb.get();
  Vec3 v = rb ? rb->velocity() : Vec3(0);
  // The velocity has to be turned into the player's own axes before the player is rotated below.
  // It is then turned out again along the target's axes: 12 along the player's forward becomes 12
  // along the target's forward.
  Vec3 local = pt->InverseTransformDirection(v);
  // Local poses are copied, so player and target need the same parent space, for example both at
  // the scene root. The body then takes the resulting world pose.
  pt->SetLocalPosition(target->localPosition());
  pt->SetLocalRotation(target->localRotation());
  if (rb) {
    rb->SetPosition(pt->position());
    rb->SetRotation(pt->rotation());
    rb->SetVelocity(target->TransformDirection(local));
  }
}

void PortalManager::Awake() { GameState::portalManager = this; }

void PortalManager::Update() {
  if (GameState::Paused) return;
  // A reference to the engine's global time scale, so the changes below act on the whole game.
  float& s = engine::Time::timeScale;
  if (s < 1) {
    // Moves a share of the remaining way towards 1, using unscaled time so that the slow motion
    // does not slow its own end. With a frame of 0.05 s the share is 0.1, taking 0.5 to 0.55. The
    // clamp stops a long frame from overshooting, and the jump at 0.95 ends an approach that would
    // only creep closer.
    s += (1 - s) * std::clamp(2 * engine::Time::unscaledDeltaTime, 0.0f, 1.0f);
    if (s > 0.95f) {
      s = 1;
      engine::Log::Info("slow mo bitti");
    }
  }
}

// ---- moving platform catcher ----

void PlatformCatcher::Awake() { SetInstance(this); }
// Keyed by object name: of two platforms with the same name, the one that starts later takes the
// entry.
void PlatformCatcher::Start() { platforms[gameObject()->name] = this; }
void PlatformCatcher::OnDestroy() {
  ClearInstance(this);
  auto it = platforms.find(gameObject()->name);
  // The entry is removed only if it is still ours, so a namesake that replaced it stays
  // registered.
  if (it != platforms.end() && it->second.get() == this) platforms.erase(it);
}
void PlatformCatcher::OnTriggerEnter(engine::Collider& other) {
  // As a child of the platform the player is carried along; the world pose is kept, so nothing
  // jumps at the moment of contact.
  if (IsPlayer(other.gameObject())) other.gameObject()->transform()->SetParent(transform(), true);
}
void PlatformCatcher::OnTriggerExit(engine::Collider& other) {
  // Releases the player only while still our child. If another platform has taken over in the
  // meantime, leaving this one must not undo that.
  if (IsPlayer(other.gameObject()) && other.gameObject()->transform()->parent() == transform())
    other.gameObject()->transform()->SetParent(nullptr, true);
}

// ---- traps ----

void Trap::Start() { rest_ = transform()->localPosition(); }

// Playing again during a movement starts over from the rest position.
void Trap::Play() {
  animationEnabled = true;
  t_ = 0;  // restart from the beginning
  ++plays;
}

void Trap::Update() {
  // A negative time means idle, so a waiting trap never writes its position.
  if (t_ < 0) return;
  t_ += engine::Time::deltaTime;
  // The way out, the wait and the way back: with the defaults 0.5 + 1.5 + 0.5 = 2.5 seconds. The
  // factor k is 0.5 at 0.25 s, 1 from 0.5 to 2 s, and 0.5 again at 2.25 s.
  float total = duration * 2 + hold;
  float k;
  if (t_ < duration)
    k = t_ / std::max(duration, 1e-4f);
  else if (t_ < duration + hold)
    k = 1;
  else if (t_ < total)
    k = 1 - (t_ - duration - hold) / std::max(duration, 1e-4f);
  else {
    // The last frame still writes the position with k = 0, so the trap ends exactly at rest before
    // going idle.
    k = 0;
    t_ = -1;
  }
  transform()->SetLocalPosition(rest_ + offset * k);
}

void TrapTrigger::Start() {
  // The index is the trap's place in the manager's list, found by comparing pointers; it is what
  // goes over the network. A trap that is not listed leaves -1, which OnNetworkTrap ignores.
  TrapIdx = -1;
  if (auto* tm = TrapManager::i()) {
    for (size_t k = 0; k < tm->ListTraps.size(); ++k)
      if (tm->ListTraps[k].get() == trap.get()) TrapIdx = int(k);
  }
  animationEnabled = false;
}

void TrapTrigger::OnTriggerEnter(engine::Collider&) { Activate(); }
void TrapTrigger::OnCollisionEnter(const engine::Collision&) { Activate(); }

void TrapTrigger::Activate() {
  // Locks the trigger for ten seconds before doing anything else, so several contacts in a row
  // spring the trap once.
  if (aktiflesetirmeKoruma) return;
  aktiflesetirmeKoruma = true;
  Invoke(&TrapTrigger::Unlock, 10.0f);
  if (LevelFlags::Practice) {
    // Practice springs traps for this player only; the room hears nothing.
    if (auto* tm = TrapManager::i()) tm->OnNetworkTrap(TrapIdx);
    return;
  }
  ++sent;
  // With an open socket the trap is sent and fired here; with a network but no socket nothing
  // fires, though the ten-second lock still runs.
  if (auto* n = pending::Network::i()) {
    if (n->IsSocketOpen()) {
      n->SendTrapActivated(Prefs::ServerNick(), TrapIdx);
      // The room relays a trap to the other players only; the one who sprang it
      // sees it fire here, once, like everybody else.
      if (auto* tm = TrapManager::i()) tm->OnNetworkTrap(TrapIdx);
    } else
      engine::Log::Info("TrapTrigger Network Sorunu, Trap aktifleştirilmiyor");
  } else if (auto* tm = TrapManager::i()) {
    // Played alone, without a room: the trap fires here as the server would echo it.
    tm->OnNetworkTrap(TrapIdx);
  }
}

void TrapManager::OnNetworkTrap(int trapIdx) {
  // Negative values must go before the cast, which would turn them into huge indices. One index
  // serves both lists, so a trap and its trigger must stand at the same place in each.
  if (trapIdx < 0) return;
  auto k = size_t(trapIdx);
  if (k < ListTraps.size())
    if (auto* t = ListTraps[k].get()) t->Play();
  if (k < ListTrapsTriggers.size())
    if (auto* tr = ListTrapsTriggers[k].get()) tr->animationEnabled = true;
}

// ---- start box ----

void BaslangicKutu::Start() {
  if (!GameState::gameManagerSingle) {
    engine::Log::Info("gameManagerSingle null, BaslangicKutu disabled");
    SetEnabled(false);
    return;
  }
  Invoke(&BaslangicKutu::Choose, 0.001f);
}

void BaslangicKutu::Choose() {
  auto* ctl = PlayerController();
  if (!ctl) return;
  Vec3 p = ctl->transform()->position();
  BaslangicKutu* best = nullptr;
  float bestD = 1e30f;
  // Every started box runs this search and arrives at the same nearest one, so the repeats do no
  // harm. On equal distance the box found first stays.
  for (auto* b : engine::FindObjectsOfType<BaslangicKutu>()) {
    float dd = glm::distance(b->transform()->position(), p);
    engine::Log::Infof("BaslangicKutu: {} {}", b->gameObject()->name, dd);
    if (dd < bestD) bestD = dd, best = b;
  }
  if (best) {
    SetInstance(best);
    best->inside_.clear();
  }
}

bool BaslangicKutu::Contains(const Vec3& p) const {
  auto* box = GetComponent<engine::BoxCollider>();
  if (!box || !box->enabled()) return false;
  // The test is made in the object's own space, so it follows the box when the object is rotated
  // or scaled. A size of 4 gives a half of 2: a local offset of 2 is inside, 2.1 is not.
  const Vec3 local = transform()->InverseTransformPoint(p) - box->center();
  const Vec3 half = box->size() * 0.5f;
  return std::abs(local.x) <= half.x && std::abs(local.y) <= half.y && std::abs(local.z) <= half.z;
}

void BaslangicKutu::RemotePlayerAt(uint64_t who, const std::string& label, const Vec3& position) {
  BaslangicKutu* box = i();
  if (!box || !box->isActiveAndEnabled()) return;
  if (!box->Contains(position)) {
    // Forgetting a player who left makes the next entry count again.
    box->inside_.erase(who);
    return;
  }
  // The player is marked as inside even if the name is not known yet, so a name that arrives later
  // is not announced until the next entry.
  if (!box->inside_.insert(who).second) return;  // was already inside
  if (!label.empty() && label != "nickname") DeathControlPanel::AddDeath(label);
}

// ---- death panel ----

void DeathControlPanel::Start() {
  // The times are static and would otherwise carry over from an earlier level.
  for (auto& e : entries)
    if (auto* g = e.get()) engine::Destroy(g);
  entries.clear();
  last_DeathTimes.clear();
}

void DeathControlPanel::AddDeath(const std::string& nick) {
  auto* p = i();
  if (!p) return;
  float now = engine::Time::time;
  auto it = last_DeathTimes.find(nick);
  // The same name is taken once a second at most. A dropped call does not renew the stored time,
  // so calls at 5.0, 5.6 and 6.1 give two deaths.
  if (it != last_DeathTimes.end() && now - it->second < 1.0f) {
    engine::Log::Info("last_DeathTimes koruma -- " + nick);
    return;
  }
  last_DeathTimes[nick] = now;
  // The feed is about the others: the player knows when they fell themselves.
  if (nick == Prefs::ServerNick()) return;
  auto* entry = engine::GameObject::Create("death_" + nick, p->transform());
  auto* label = entry->AddComponent<TextLabel>();
  label->SetText(nick);
  label->suffix = "<color=#B3BFD9> " + lang::T("fell") + "</color>";
  label->anchor = engine::Vec2(1, 0);
  label->align = TextLabel::Align::Right;
  label->width = 360;
  // Eight slots of 28 units: the first entry stands at 110, the eighth at 306, the ninth at 110
  // again. Expired labels are not taken out of the list, so the slots keep going round.
  label->position = engine::Vec2(-16, 110 + 28 * float(p->entries.size() % 8));
  label->size = 20;
  p->entries.push_back(entry);
  engine::Destroy(entry, p->DestroyTime);
}

// ---- follower ----

void PlayeraTasi::Update() {
  if (auto* ctl = PlayerController()) transform()->SetPosition(ctl->transform()->position() + offset);
}

// ---- level physics ----

void LevelFizik::Apply(const LevelFizikConfig& c, RigidbodyFirstPersonController& ctl) {
  // Runs every frame from Update, so a value set on the controller elsewhere, such as MaxHizY in
  // GameManager::StartGame, lasts only until the next update in a level with settings.
  ctl.BunnyMaxHiz = c.BunnyMaxHiz;
  ctl.SurfMaxHiz = c.SurfMaxHiz;
  ctl.BunnyMaxHizTap = c.BunnyMaxHizTap;
  ctl.SurfSlideMaxSpeed = c.SurfSlideMaxSpeed;
  ctl.BunnyArtisHizi = c.BunnyArtisHizi;
  ctl.BunnysizYavaslamaHizi = c.BunnysizYavaslamaHizi;
  ctl.HavadaGazKesme = c.HavadaGazKesme;
  ctl.movementSettings.JumpForce = c.JumpForce;
  ctl.YerdeMaxHiz = c.YerdeMaxHiz;
  ctl.MaxHizY = c.MaxHizY;
  ctl.SurfMaxHizDikey = c.SurfMaxHizDikey;
  ctl.Don180MaxHiz = c.Don180MaxHiz;
  ctl.YerdeHizlanma = c.YerdeHizlanma;
  ctl.YerdeYavaslama = c.YerdeYavaslama;
}

void LevelFizik::Update() {
  // Both flags are cleared first, so a level without settings leaves neither surf mode on.
  GameState::b_SurfModeAnim = false;
  GameState::b_SurfModeFizik = false;
  if (!levelFizik) {
    engine::Scene* s = engine::SceneManager::GetActiveScene();
    engine::Log::Error("levelFizik == null " + (s ? s->name() : std::string()));
    return;
  }
  if (auto* ctl = PlayerController()) Apply(*levelFizik, *ctl);
  // Gravity is configured as a positive number and points down: 9.8 becomes (0, -9.8, 0). This
  // also takes the place of the gravity GameManager::Start chose.
  engine::Physics::SetGravity(Vec3(0, -levelFizik->Gravity, 0));
  GameState::b_SurfModeAnim = levelFizik->SurfModeAnim;
  GameState::b_SurfModeFizik = levelFizik->SurfModeFizik;
}

// ---- tutorial trigger ----

void TutorialCollusion::OnCollisionEnter(const engine::Collision& c) {
  if (IsPlayer(c.gameObject)) Touch();
}
void TutorialCollusion::OnTriggerEnter(engine::Collider& other) {
  if (IsPlayer(other.gameObject())) Touch();
}

}  // namespace game
