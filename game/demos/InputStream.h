#pragma once
// The input stream of a run on the live level (DemoInputs): the recorder takes the
// state a run starts from and every frame's input record; a re-simulation sets the
// same back before each frame. Between frames only.
#include "game/demos/DemoInputs.h"

namespace game {

// The record the player's movement reads this frame, with the scheme's tap turn;
// the jump button is added from InputManager::JumpButton() once the devices are in.
InputSample CurrentInputSample();
// Sets the record (and the tap turn, and the recorded jump button) the next frame reads.
void ApplyInputSample(const InputSample& s);

// The clocks, the player's pose, body, view and timer; false without a player.
bool CaptureRunStart(RunStartState& out);
void RestoreRunStart(const RunStartState& s);

// The header of a stream: the settings the run was played with.
void CaptureRunSettings(DemoInputs& out);

}  // namespace game
