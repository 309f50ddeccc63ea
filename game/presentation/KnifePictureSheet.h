#pragma once
// The knife picture sheet, a content tool: a grid of knife views in picture mode
// (one model, a run of finishes) under a camera looking down, for making and
// checking item pictures. The scene "knife_pics" builds it; tools/knife-sheet.sh
// writes it to a PNG.
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/core/Object.h"

namespace game {

class KnifeController;

class BicakResimManager : public engine::Component {
 public:
  int modelId = 1;                   // the knife model shown in every cell
  int fromIndex = 10, toIndex = 19;  // finishes (knife material indices), inclusive
  float startX = 0;
  float viewScale = 12;  // a knife is about 0.3 long; cells are 5 apart
  std::vector<engine::Ref<KnifeController>> views;

  void Start() override;
  // Where view k (0-based) of the run stands: x from startX in steps of 5, wrapping
  // at 25 onto the next row 5 further down in z.
  static engine::Vec3 CellPosition(float startX, int k);
};

// Registers "knife_pics" (settings knifePics.model, .from, .to, .startX).
void RegisterKnifePictureScene();

}  // namespace game
