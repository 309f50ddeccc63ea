/*
 * Hands each object a slot in a static table and resolves handles by comparing generations.
 * Construction takes a freed slot or appends one, destruction retires the generation and frees the
 * slot, and Resolve returns null on a mismatch. Nothing here locks.
 */
#include "engine/core/Object.h"

#include <vector>

namespace engine {
namespace {
struct Slot {
  Object* ptr = nullptr;
  uint32_t generation = 1;
};
// Slot 0 is never used, so a default handle is always null.
std::vector<Slot>& Slots() {
  static std::vector<Slot> s(1);
  return s;
}
std::vector<uint32_t>& FreeList() {
  static std::vector<uint32_t> f;
  return f;
}
size_t gLive = 0;
}  // namespace

Object::Object() {
  auto& slots = Slots();
  auto& free = FreeList();
  uint32_t idx;
  // The slot freed last is reused first.
  if (!free.empty()) {
    idx = free.back();
    free.pop_back();
  } else {
    idx = static_cast<uint32_t>(slots.size());
    slots.emplace_back();
  }
  slots[idx].ptr = this;
  handle_ = {idx, slots[idx].generation};
  ++gLive;
}

Object::~Object() {
  auto& slots = Slots();
  Slot& s = slots[handle_.index];
  s.ptr = nullptr;
  // With slot 5 at generation 1, destruction makes it 2: handle {5, 1} now resolves to null, while
  // the next owner gets {5, 2}.
  ++s.generation;
  FreeList().push_back(handle_.index);
  --gLive;
}

Object* Object::Resolve(ObjectHandle h) {
  if (h.index == 0) return nullptr;
  auto& slots = Slots();
  if (h.index >= slots.size()) return nullptr;
  const Slot& s = slots[h.index];
  return s.generation == h.generation ? s.ptr : nullptr;
}

size_t Object::LiveCount() { return gLive; }

}  // namespace engine
