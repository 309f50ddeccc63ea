// The readers of what a ghost service sends (ghost file, id list, ghost count).
// Any text is read or refused with a reason; what is read stays within the limits
// and round-trips through the ghost file form.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "game/ghosts/GhostData.h"

using namespace game;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string error;
  if (auto f = ParseGhostFile(text, &error)) {
    if (f->ghost.moves.size() > GhostLimits::kMaxMoves) std::abort();
    if (f->ghost.type != "success" && f->ghost.type != "fail") std::abort();
    for (const auto& m : f->ghost.moves)
      if (std::llabs(m.x) > GhostLimits::kMaxCoordinate || std::llabs(m.rw) > GhostLimits::kMaxRotation) std::abort();
    auto again = GhostFromJson(GhostToJson(f->ghost), &error);
    if (!again || GhostFileText(*again) != GhostFileText(f->ghost)) std::abort();
  } else if (error.empty()) {
    std::abort();  // every refusal says why
  }
  error.clear();
  int skipped = 0;
  if (auto ids = ParseGhostIds(text, &error, &skipped)) {
    if (ids->size() > GhostLimits::kMaxIds) std::abort();
    for (const auto& i : *ids)
      if (i.id.empty() || i.id.find('/') != std::string::npos || i.id.find('.') != std::string::npos) std::abort();
  } else if (error.empty()) {
    std::abort();
  }
  error.clear();
  if (!ParseGhostCount(text, &error) && error.empty()) std::abort();
  (void)ParseUploadAnswer(text);
  return 0;
}
