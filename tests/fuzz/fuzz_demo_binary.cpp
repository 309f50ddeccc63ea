// Binary (MS-NRBF) demo reader: never crash; what reads re-encodes to bytes that
// read back to the same record, and a failure always says why.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "game/demos/DemoBinary.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  game::DemoData d, again;
  std::string error;
  if (game::ReadDemoBinary(in, d, error)) {
    if (!game::ReadDemoBinary(game::WriteDemoBinary(d), again, error) || !(again == d)) std::abort();
  } else if (error.empty()) {
    std::abort();
  }
  return 0;
}
