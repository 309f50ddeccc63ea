#pragma once
// Diagnostic: prints the stored lifetime totals when its scene starts.
#include "engine/core/Component.h"

namespace game {

class DebugPuan : public engine::Component {
 public:
  void Start() override;
};

}  // namespace game
