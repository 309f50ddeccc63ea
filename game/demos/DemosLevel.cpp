/*
 * Attaches the recorder, the uploader and the score board to one manager object, builds the demo
 * view around the board's canvas, and then fills the hooks through which other code reaches the
 * recorder.
 */
#include "game/demos/DemosLevel.h"

#include "engine/core/GameObject.h"
#include "game/core/Pending.h"
#include "game/demos/DemoPlayer.h"
#include "game/demos/DemoRecorder.h"
#include "game/demos/DemoUploader.h"
#include "game/demos/ScoreBoard.h"
#include "game/movement/RigidbodyFirstPersonController.h"

namespace game {

ScoreBoardManager* AddDemosToLevel(engine::GameObject* managers, engine::GameObject* player,
                                   engine::GameObject* mainCamera, std::vector<engine::GameObject*> hud) {
  auto* rec = managers->AddComponent<DemoRecorder>();
  rec->player = player->transform();
  if (mainCamera) rec->playerCam = mainCamera->transform();
  rec->fpsChar = player->GetComponent<RigidbodyFirstPersonController>();
  managers->AddComponent<DemoUploader>();
  auto* board = BuildScoreBoard(managers);
  BuildDemoView(mainCamera, std::move(hud), board->scoreboardCanvas.get());

  using L = pending::DemoRecorderLink;
  // The hooks look the recorder up when called, so without a live recorder present answers false
  // and start and end do nothing.
  L::present = [] { return DemoRecorder::i() != nullptr; };
  L::start = [] {
    if (auto* r = DemoRecorder::i()) r->StartNewRecording();
  };
  L::end = [] {
    if (auto* r = DemoRecorder::i()) r->EndRecording();
  };
  LinkDemosToOnline();
  return board;
}

}  // namespace game
