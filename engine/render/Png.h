#pragma once
#include <cstdint>
#include <vector>

#include "engine/resources/Resources.h"

namespace engine::render {
// PNG bytes of a picture (1-4 channels); empty when the picture is malformed.
std::vector<uint8_t> EncodePng(const Picture& picture);
}  // namespace engine::render
