#pragma once
// The per-frame half of the controller in pure form: the scheme's move vector,
// the mouse-look rotation and the turn step.
#include "engine/core/Math.h"
#include "game/core/ControlTypes.h"
#include "game/movement/InputData.h"

namespace game {

struct MappingTrace {
  float tap_x = 0;
  float input_x = 0;
  float input_y = 0;
  float yy = 0;
  bool setTapMode = false;  // a tap zone gave a turn value
};

// GetInput: (turn, forward) for the control scheme.
engine::Vec2 MapInput(bool controlEnabled, const InputData& d, float tapX, int32_t controlType,
                      MappingTrace& trace);

struct MouseLook {
  float mouse_x = 0;
  float mouse_y = 0;
  float XSensitivity = 5;
  float YSensitivity = 5;
  bool clampVerticalRotation = true;
  float MinimumX = -90;
  float MaximumX = 90;
  engine::Quat m_CharacterTargetRot{1, 0, 0, 0};
  engine::Quat m_CameraTargetRot{1, 0, 0, 0};

  void Init(const engine::Quat& character, const engine::Quat& camera) {
    m_CharacterTargetRot = character;
    m_CameraTargetRot = camera;
  }
  // Applies this frame's look input to the two local rotations.
  void LookRotation(engine::Quat& characterLocal, engine::Quat& cameraLocal) const;
  // Pitch clamp on a camera rotation (normalised by w; pitch = 2 atan(x)).
  engine::Quat ClampRotationAroundXAxis(engine::Quat q) const;
};

struct TurnInputs {
  engine::Vec2 m{0};
  float s = 1;          // Prefs.Sensivity
  float mag = 0;        // last grounded horizontal speed
  float ag = 0;         // last step's angle between forward input and velocity
  float bodySpeed = 0;  // |body velocity|
  float dt = 0;         // frame duration
  float DonmeHizi = 100;
  float DonmeHizKatlayici = 1.5f;
  float BunnyMaxHiz = 15;
  float dururkenHizliDon = 5;
};
// Yaw step in degrees for this frame.
float TurnStep(const TurnInputs& in);

}  // namespace game
