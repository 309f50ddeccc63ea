// Gzipped demo reader (gunzip with its size bound, then the JSON reader): never
// crash, never grow past the bound, and a failure always says why.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "game/demos/DemoFiles.h"
#include "game/demos/DemoGzip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  std::string out, error;
  constexpr size_t kBound = size_t(1) << 20;
  if (game::GzipDecompress(in, out, error, kBound)) {
    if (out.size() > kBound) std::abort();
  } else if (error.empty() || !out.empty()) {
    std::abort();
  }
  game::DemoData d;
  if (!game::DecodeDemo(in, game::DemoForm::JsonGz, d, error) && error.empty()) std::abort();
  return 0;
}
