// Input script reader (headless runs). Any text either parses or is refused with
// an error naming the file; a parsed script is in time order with sane fields.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "game/app/InputScript.h"

using namespace game;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string error;
  InputScript script;
  if (!InputScript::Parse(text, "fuzz.json", script, error)) {
    if (error.rfind("fuzz.json", 0) != 0) std::abort();
    return 0;
  }
  float last = 0;
  for (auto& e : script.events) {
    if (!(e.t >= last) || e.duration < 0) std::abort();
    last = e.t;
  }
  return 0;
}
