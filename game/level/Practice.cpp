/*
 * Puts itself between the map elements and the level's mode manager. SetOn keeps the current
 * manager in mode_ and registers this one in GameState, so element events arrive here; starts, sky
 * and jump boxes are passed on to mode_, while score boxes are ignored and falls and finishes go
 * to BackToPoint. Save and Load copy the player's motion, view and run time to and from the slots,
 * and lastSlot links them to BackToPoint.
 */
#include "game/level/Practice.h"
#include "game/ui/Lang.h"

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "engine/physics/Rigidbody.h"
#include "game/core/LevelFlags.h"
#include "game/core/Pending.h"
#include "game/level/GameManager.h"
#include "game/level/TimeManager.h"
#include "game/movement/KeyBindings.h"
#include "game/movement/RigidbodyFirstPersonController.h"
#include "engine/input/Input.h"

namespace game {

using engine::Input;
using engine::Log;

bool PracticeMode::On() { return LevelFlags::Practice; }

void PracticeMode::OnDestroy() {
  // Practice belongs to one visit of a level.
  if (On()) {
    // Cleared directly instead of through SetOn(false), which would start a new run in a level
    // that is being left. The mode manager is put back only if this object is still the registered
    // one.
    LevelFlags::Practice = false;
    if (GameState::GameManager.get() == this) GameState::GameManager = mode_;
  }
  ClearInstance(this);
}

void PracticeMode::Update() {
  if (GameState::Paused) return;
  if (Input::GetKeyDown(KeyBindings::Get(KeyAction::Practice))) Toggle();
  if (!On()) return;
  for (int k = 0; k < kSlots; ++k) {
    if (Input::GetKeyDown(KeyBindings::Get(SaveSlotAction(k)))) Save(k);
    if (Input::GetKeyDown(KeyBindings::Get(LoadSlotAction(k)))) Load(k);
  }
}

bool PracticeMode::SetOn(bool on) {
  // Asking for the state already in force succeeds without restarting the run.
  if (on == On()) return true;
  if (on) {
    if (GameState::raceMode) return false;
    IGameManager* mode = GameState::GameManager.get();
    if (!mode || mode == this) return false;
    mode_ = InterfaceRef<IGameManager>(dynamic_cast<engine::Component*>(mode));
    // The run in progress is dropped as it stands: no run end, nothing kept of it.
    if (auto* d = pending::DemoRecorder::i()) d->EndRecording();
    LevelFlags::Practice = true;
    // Registered before the StartGame call below, which then reaches this object and is forwarded
    // to mode_. Switching off restores the mode manager first, so that call goes to it directly.
    GameState::GameManager = this;
    slots = {};
    lastSlot = -1;
    Log::Info("practice on");
  } else {
    LevelFlags::Practice = false;
    if (GameState::GameManager.get() == this) GameState::GameManager = mode_;
    Log::Info("practice off");
  }
  ShowLabel();
  // Either way the run starts again from the start; off, it is a normal run.
  if (auto* m = GameState::GameManager.get()) m->StartGame();
  return true;
}

bool PracticeMode::Save(int slot) {
  auto* gm = GameState::gameManagerSingle.get();
  auto* ctl = gm ? gm->controller.get() : nullptr;
  auto* rb = gm ? gm->rb.get() : nullptr;
  if (!On() || slot < 0 || slot >= kSlots || !ctl || !rb || !GameState::gameStarted) return false;
  Slot& s = slots[size_t(slot)];
  s.used = true;
  s.position = rb->position();
  s.velocity = rb->velocity();
  s.body = ctl->transform()->localRotation();
  s.camera = ctl->cam.get() ? ctl->cam.get()->localRotation() : engine::math::Identity();
  s.runTime = TimeManager::hudTimeFloat;
  lastSlot = slot;
  ShowLabel(lang::F("saved {0}", {std::to_string(slot + 1)}));
  return true;
}

bool PracticeMode::Load(int slot) {
  auto* gm = GameState::gameManagerSingle.get();
  auto* ctl = gm ? gm->controller.get() : nullptr;
  auto* rb = gm ? gm->rb.get() : nullptr;
  if (!On() || slot < 0 || slot >= kSlots || !slots[size_t(slot)].used || !ctl || !rb) return false;
  const Slot& s = slots[size_t(slot)];
  // Has to come before the restore, because a start may place the player and would overwrite the
  // saved pose.
  if (!GameState::gameStarted) StartGame();  // after a finish the body is frozen
  ctl->transform()->SetPosition(s.position);
  ctl->transform()->SetLocalRotation(s.body);
  if (auto* cam = ctl->cam.get()) cam->SetLocalRotation(s.camera);
  // The mouse look is given the saved view as well, so that it continues from there and not from
  // the view before loading.
  ctl->mouseLook.Init(s.body, s.camera);
  rb->SetPosition(s.position);
  rb->SetRotation(ctl->transform()->rotation());
  rb->SetVelocity(s.velocity);
  rb->SetAngularVelocity(engine::Vec3(0));
  if (auto* t = TimeManager::i()) {
    // Moves the timer's start back by the saved run time: loading 12.5 at engine time 100 sets
    // 87.5, so the run continues from 12.5.
    t->unixTime = engine::Time::time - s.runTime;
    t->Render();
  }
  lastSlot = slot;
  ShowLabel(lang::F("loaded {0}", {std::to_string(slot + 1)}));
  return true;
}

void PracticeMode::ShowLabel(const std::string& note) {
  auto* l = label.get();
  if (!l) return;
  l->gameObject()->SetActive(On());
  std::string t = lang::T("PRACTICE") + "  \xC2\xB7  ";
  if (note.empty()) {
    // The keys as bound: "F1-F4 save, F5-F8 load" with the defaults.
    auto range = [](KeyAction first, KeyAction last) {
      return KeyBindings::Shown(KeyBindings::Get(first)) + "-" + KeyBindings::Shown(KeyBindings::Get(last));
    };
    t += lang::F("{0} save, {1} load", {range(KeyAction::Save1, KeyAction::Save4), range(KeyAction::Load1, KeyAction::Load4)});
  } else {
    t += note;
  }
  l->SetText(t);
}

void PracticeMode::BackToPoint() {
  // Save sets lastSlot as well as Load, so a slot just saved counts. With no slot yet, or when
  // loading fails, the mode starts a run from the beginning.
  if (lastSlot < 0 || !Load(lastSlot))
    if (auto* m = mode_.get()) m->StartGame();
}

void PracticeMode::Olay_CarpismaSkorKutusu(engine::Component*, void*) {}

void PracticeMode::Olay_CarpismaZiplamaKutusu(engine::Component* s, void* v) {
  if (auto* m = mode_.get()) m->Olay_CarpismaZiplamaKutusu(s, v);
}

void PracticeMode::Olay_LevelTamamlandi(engine::Component*, void*) {
  // Read before BackToPoint, which can set the timer back. The label is written after it, since
  // Load puts its own note there.
  const float t = TimeManager::hudTimeFloat;
  BackToPoint();
  ShowLabel(lang::F("finish {0}", {RenderTimeMS(t)}));
}

void PracticeMode::Olay_OyuncuDustu(engine::Component*, void*) { BackToPoint(); }

void PracticeMode::baslangicAyarlama() {
  if (auto* m = mode_.get()) m->baslangicAyarlama();
}
void PracticeMode::SkyBoxAyarla() {
  if (auto* m = mode_.get()) m->SkyBoxAyarla();
}
void PracticeMode::StartGame() {
  if (auto* m = mode_.get()) m->StartGame();
}

}  // namespace game
