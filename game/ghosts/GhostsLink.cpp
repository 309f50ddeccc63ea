/*
 * Adds the ghost objects to the level when its scene loads. EnableGhostsInLevelShell subscribes
 * once to the scene-loaded event; for the game scene the handler creates a manager object with the
 * recorder and uploader, and in race mode calls BuildRace to add the race components, build their
 * canvases and connect the two. RegisterGhostScenes is separate: it registers a builder that fills
 * the finish screen with generated racers, without a race being run.
 */
#include "game/core/TimeTexts.h"
#include "game/ghosts/GhostsLink.h"

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/core/Scene.h"
#include "engine/core/Transform.h"
#include "game/core/GameState.h"
#include "game/ghosts/GhostGenerator.h"
#include "game/ghosts/GhostPlayer.h"
#include "game/ghosts/GhostRecorder.h"
#include "game/ghosts/GhostService.h"
#include "game/ghosts/Race.h"
#include "game/level/GameManager.h"
#include "game/level/MapSceneList.h"
#include "game/profile/Identity.h"
#include "game/profile/IdentityScreens.h"
#include "game/ui/Theme.h"

namespace game {

namespace th = theme;
namespace ui = engine::ui;
using engine::GameObject;
using engine::Vec2;

namespace {

void BuildRace(engine::GameObject* managers) {
  managers->AddComponent<GenAvatar>();
  managers->AddComponent<GhostFetcher>();
  auto* gen = managers->AddComponent<GhostGenerator>();
  managers->AddComponent<GhostIdFetcher>();

  auto* canvas = th::Canvas("RaceCanvas", 20);
  auto* ct = canvas->transform();
  // Countdown in the middle of the view, the opponents' avatars beneath it.
  auto* countdown = GameObject::Create("countdownObj", ct);
  countdown->AddComponent<ui::RectTransform>()->Stretch();
  auto* number = th::HudLabel(countdown->transform(), "countdownText", "", 150, ui::TextAnchor::MiddleCenter,
                              th::kCenter, Vec2(0, 60), Vec2(420, 200), false);
  number->bold = true;
  th::HudLabel(countdown->transform(), "getReady", "Get ready to race", th::kHeading, ui::TextAnchor::MiddleCenter,
               th::kCenter, Vec2(0, -70), Vec2(520, 48));
  // The opponents' avatars, shown once the race is on.
  auto* lobby = AvatarPanel::Build(countdown->transform(), th::kCenter, Vec2(0, -140), false);
  lobby->gameObject()->SetActive(false);
  static engine::Subscription lobbySub;
  // The handle is static and so outlives the level, while the panel does not; the handler
  // therefore holds a Ref and does nothing once the panel is gone. Each race level assigns its own
  // handler to the same handle.
  lobbySub = GhostGenerator::OnRaceLobby.Subscribe([p = engine::Ref<AvatarPanel>(lobby)] {
    if (auto* a = p.get()) {
      a->gameObject()->SetActive(true);
      a->StartRaceLoadAvatars();
    }
  });
  // Built hidden; RaceCountdown gets the object below. The lobby panel is its child and is
  // switched on separately by the event above.
  countdown->SetActive(false);

  // Too few ghosts: the fail screen; the generator goes back to the menu 3 s later.
  auto* fail = GameObject::Create("ghostFailCanvas", ct);
  fail->AddComponent<ui::RectTransform>()->Stretch();
  th::Backdrop(fail->transform());
  auto* fp = th::Panel(fail->transform(), "panel", th::kCenter, Vec2(0), Vec2(620, 260), "No race right now");
  th::Label(fp->transform(), "why", "Not enough racers were found for this map.", th::kBody,
            ui::TextAnchor::MiddleCenter, th::kCenter, Vec2(0, 10), Vec2(560, 40), th::kTextDim);
  // The button goes through a Ref because the generator may be gone by the time of the click.
  th::Button(fp->transform(), "btnMenu", "Main menu", th::kBottom, Vec2(0, th::kPad), Vec2(220, th::kButtonHeight),
             th::ButtonKind::Primary, [g = engine::Ref<GhostGenerator>(gen)] {
               if (auto* x = g.get()) x->OpenMenu();
             });
  fail->SetActive(false);
  gen->ghostFailCanvas = fail;

  auto* cd = managers->AddComponent<RaceCountdown>();
  cd->countdownObj = countdown;
  cd->countdownText = number;

  auto* finish = RaceFinishCanvas::Build(ct);
  auto* race = managers->AddComponent<GhostRace>();
  race->raceFinishCanvas = finish;
  if (auto* gm = GameState::gameManagerSingle.get()) {
    gm->raceFinishCanvas = finish->gameObject();
    gm->mainCanvas = GameObject::Find("HUD");
  }
}

}  // namespace

void EnableGhostsInLevelShell() {
  static engine::Subscription sub;
  static bool linked = false;
  if (linked) return;
  // A second subscription would give each level two recorders, both writing the same map's file.
  linked = true;
  sub = engine::SceneManager::sceneLoaded().Subscribe([](engine::Scene& s, engine::LoadSceneMode) {
    if (s.name() != GameState::GameSceneName) return;
    auto* managers = GameObject::Create("GhostManagers");
    managers->AddComponent<GhostRecorder>();
    managers->AddComponent<GhostUploader>();
    // raceMode is read at load time, so a caller has to set it before the level scene loads.
    if (GameState::raceMode) BuildRace(managers);
  });
}

void RegisterGhostScenes() {
  // The finish screen with a made-up field of racers, for looking at it.
  engine::SceneManager::RegisterBuilder("race_finish_preview", [](engine::Scene&) {
    if (!GameState::i()->ActiveMapScene && !MapSceneList::i()->scenes.empty())
      GameState::i()->ActiveMapScene = MapSceneList::i()->scenes.back();
    auto* canvas = th::Canvas("RaceCanvas", 20);
    auto* f = RaceFinishCanvas::Build(canvas->transform());
    f->gameObject()->SetActive(true);
    if (auto* k = f->Kursu.get()) k->SetActive(true);
    auto* gen = GameObject::Create("GenAvatar")->AddComponent<GenAvatar>();
    gen->Awake();  // the builder's objects wake only once it returns; the lists are needed now
    const char* types[] = {"success", "success", "fail", "success", "success", "fail", "success", "success", "success",
                           "success"};
    float t = 31.2f;
    for (int i = 0; i < 10; ++i) {
      GhostInfoData d = gen->GetRandomGhostInfoData();
      // The gap grows by 0.3 s per row, so the times rise down the table: 32.0, 33.1, 34.5 and so
      // on.
      t += 0.8f + 0.3f * float(i);
      // Row 1 stands for the player. The other numbers are patterns that vary the rows: the i % 3
      // term gives 1, 4, 7 and 10 at rows 0, 3, 6 and 9 and 0 elsewhere, and (i * 4 + 2) % 12
      // cycles through 2, 6 and 10.
      f->AddScoreboardItem(d.flagSprite, d.rankSprite, i == 1 ? "You" : d.nick, RenderTimeMS(t), types[i], i == 1,
                           i % 3 == 0 ? 1 + i : 0, i % 2, (i * 4 + 2) % 12, t);
    }
  });
}

}  // namespace game
