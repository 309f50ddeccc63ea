// Map file reader. Any text either parses or is refused with an error naming the
// file; a parsed map never exceeds the loader's nesting and object limits.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "game/level/MapFile.h"

using namespace game;

namespace {
long long Count(const std::vector<ObjectDef>& objects, int depth, int& deepest) {
  deepest = std::max(deepest, depth);
  long long n = 0;
  for (auto& o : objects) n += 1 + Count(o.children, depth + 1, deepest);
  return n;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string error;
  auto def = MapFile::Parse(text, "fuzz.json", error);
  if (!def) {
    if (error.rfind("fuzz.json", 0) != 0) std::abort();  // every refusal names the file
    return 0;
  }
  int deepest = 0;
  long long n = Count(def->objects, 0, deepest) + Count(def->manager.content, 0, deepest) +
                Count(def->manager.column, 0, deepest);
  if (n > MapFile::kMaxObjects || deepest > MapFile::kMaxChildDepth + 1) std::abort();
  return 0;
}
