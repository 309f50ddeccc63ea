#pragma once
// Surface properties of a collider. Shared between colliders through a shared_ptr;
// edits take effect on the next contact points the world creates.
#include <string>

namespace engine {

// How two surfaces' values combine. When the two materials ask for different modes,
// the higher one in this order wins: Average < Minimum < Multiply < Maximum.
enum class PhysicMaterialCombine { Average = 0, Multiply = 1, Minimum = 2, Maximum = 3 };

struct PhysicMaterial {
  std::string name;
  float dynamicFriction = 0.6f;  // while the surfaces slide
  float staticFriction = 0.6f;   // while they hold (not sliding, or landing slowly enough)
  float bounciness = 0.0f;
  PhysicMaterialCombine frictionCombine = PhysicMaterialCombine::Average;
  PhysicMaterialCombine bounceCombine = PhysicMaterialCombine::Average;

  static float Combine(float a, PhysicMaterialCombine ma, float b, PhysicMaterialCombine mb);
};

}  // namespace engine
