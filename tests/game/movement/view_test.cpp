/*
 * Checks the view maths by direct calls on hand-filled structs, with no scene or frames. MapInput
 * turns an input record and tap value into a move vector for each scheme, TurnStep turns such a
 * vector into a signed turn, and LookRotation applies mouse movement as yaw on the body and
 * limited pitch on the camera.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "game/movement/ViewMath.h"

using namespace game;
using engine::Vec2;

TEST(InputMapping, SchemesTable) {
  // The analog values are filled in for every row, so a key scheme that wrongly read them would
  // fail.
  auto D = [](bool fwd, bool bck) {
    InputData d;
    d.fwd = fwd;
    d.bck = bck;
    d.analog_x = 0.3f;
    d.analog_y = -0.6f;
    return d;
  };
  struct {
    ControlTypes type;
    bool enabled, fwd, bck;
    float tap;
    Vec2 m;
  } cases[] = {
      {ControlTypes::Standart, true, true, false, 0, {0, 1}},
      {ControlTypes::Standart, true, true, true, 0, {0, -1}},  // back wins
      {ControlTypes::SplitTouch, true, false, true, 0, {0, -1}},
      {ControlTypes::Analog, true, true, false, 0, {0.3f, -0.6f}},
      {ControlTypes::Tap, true, false, false, 1, {1, 1}},       // automatic forward
      {ControlTypes::Tap, true, false, true, -1, {-1, 0}},      // back stops, never -1
      {ControlTypes::Autowalk, true, false, true, 0, {0, 0}},
      {ControlTypes::Autowalk, false, false, false, 0, {0, 0}},  // disabled controls stop autowalk
      {ControlTypes::Standart, false, true, false, 1, {0, 0}},
      {ControlTypes::Joystick, true, false, false, 0.5f, {0.5f, 0}},
  };
  for (auto& c : cases) {
    MappingTrace tr;
    Vec2 m = MapInput(c.enabled, D(c.fwd, c.bck), c.tap, int(c.type), tr);
    EXPECT_EQ(m, c.m) << ControlTypesName(c.type) << " fwd " << c.fwd << " bck " << c.bck;
    // The flag follows the tap value and not the scheme: the Joystick row with 0.5 sets it too.
    EXPECT_EQ(tr.setTapMode, c.enabled && c.tap != 0);
  }
}

TEST(ViewRotation, TurnStepStandingAndMoving) {
  TurnInputs in;
  in.m = {1, 0};
  in.s = 1;
  in.mag = 0;
  in.dt = 0.5f;  // frame rate does not matter when standing
  EXPECT_FLOAT_EQ(TurnStep(in), 5);
  in.dt = 0.001f;
  EXPECT_FLOAT_EQ(TurnStep(in), 5);
  // A nonzero mag selects the moving case even at bodySpeed 0. The rate then grows from 0.8 to
  // 1.5, so 0.02 s gives 1.6 and then 3.
  in.mag = 5;
  in.bodySpeed = 0;
  in.dt = 0.02f;
  EXPECT_FLOAT_EQ(TurnStep(in), 0.8f * 0.02f * 100);
  in.bodySpeed = 30;  // at BunnyMaxHiz and above
  EXPECT_FLOAT_EQ(TurnStep(in), 1.5f * 0.02f * 100);
  in.m = {1, -1};  // backwards with velocity along the input: turn flips
  in.ag = 10;
  EXPECT_FLOAT_EQ(TurnStep(in), -1.5f * 0.02f * 100);
  in.ag = 170;
  EXPECT_FLOAT_EQ(TurnStep(in), 1.5f * 0.02f * 100);
}

TEST(ViewRotation, PitchNeverLeavesNinetyDegrees) {
  MouseLook look;
  engine::Quat body(1, 0, 0, 0), cam(1, 0, 0, 0);
  look.mouse_y = -10;  // 50 degrees down per call
  // Five calls ask for 250 degrees, far past the limit of 90.
  for (int i = 0; i < 5; ++i) look.LookRotation(body, cam);
  float pitch = engine::math::ToEuler(cam).x;
  EXPECT_NEAR(pitch, 90, 0.01f);
  look.mouse_y = 10;
  for (int i = 0; i < 10; ++i) look.LookRotation(body, cam);
  EXPECT_NEAR(engine::math::ToEuler(cam).x, 270, 0.01f);  // -90 read in [0, 360)
  // Pitch input is cleared so that the last call only yaws, at 5 degrees per mouse unit.
  look.mouse_y = 0;
  look.mouse_x = 2;  // 10 degrees of yaw
  look.LookRotation(body, cam);
  EXPECT_NEAR(engine::math::ToEuler(body).y, 10, 1e-3);
}
